/*
 * Builds a whole export in memory by running an ExportWriter whose sink appends to one byte array.
 * Both row forms pass through the same template, which picks the matching writeRows overload, and
 * the QString forms decode the finished UTF-8 bytes. The helpers named after a format only fix the
 * format argument.
 */
#include "ExportText.h"

#include "ExportWriter.h"

#include "core/database/RowStore.h"

namespace vantorel {

namespace {

template<typename Rows>
QByteArray render(ExportFormat format, const QStringList &columnNames, const Rows &rows)
{
    QByteArray text;
    // The sink keeps a reference to the local text, so the writer must not outlive this call.
    auto writer = ExportWriter::create(format, columnNames,
                                       [&text](QByteArrayView bytes) { text.append(bytes); });
    writer->writeRows(rows);
    // Needed before text is returned: the last bytes still sit in the writer's buffer until now,
    // and with no rows even the header is first written here.
    writer->finish();
    return text;
}

} // namespace

QByteArray renderExportBytes(ExportFormat format, const QStringList &columnNames,
                             const QList<Row> &rows)
{
    return render(format, columnNames, rows);
}

QByteArray renderExportBytes(ExportFormat format, const QStringList &columnNames,
                             const RowStore &rows)
{
    return render(format, columnNames, rows);
}

QString renderExport(ExportFormat format, const QStringList &columnNames, const QList<Row> &rows)
{
    // The bytes are decoded once, as a whole, so for a moment the export is held both as UTF-8 and
    // as UTF-16.
    return QString::fromUtf8(renderExportBytes(format, columnNames, rows));
}

QString renderExport(ExportFormat format, const QStringList &columnNames, const RowStore &rows)
{
    return QString::fromUtf8(renderExportBytes(format, columnNames, rows));
}

QString markdownText(const QStringList &columnNames, const QList<Row> &rows)
{
    return renderExport(ExportFormat::markdown, columnNames, rows);
}

QString markdownText(const QStringList &columnNames, const RowStore &rows)
{
    return renderExport(ExportFormat::markdown, columnNames, rows);
}

QString csvText(const QStringList &columnNames, const QList<Row> &rows)
{
    return renderExport(ExportFormat::csv, columnNames, rows);
}

QString csvText(const QStringList &columnNames, const RowStore &rows)
{
    return renderExport(ExportFormat::csv, columnNames, rows);
}

QString jsonText(const QStringList &columnNames, const QList<Row> &rows)
{
    return renderExport(ExportFormat::json, columnNames, rows);
}

QString jsonText(const QStringList &columnNames, const RowStore &rows)
{
    return renderExport(ExportFormat::json, columnNames, rows);
}

} // namespace vantorel
