/*
 * Writes a header and rows as comma-separated fields, each line ended by CRLF, into the buffer
 * out() returns. Header names and cells share appendField, which quotes only where a field needs
 * it.
 */
#include "CSVExportWriter.h"

namespace vantorel {

namespace {

bool needsQuotes(QByteArrayView text)
{
    for (const char c : text) {
        if (c == ',' || c == '"' || c == '\n' || c == '\r')
            return true;
    }
    return false;
}

void appendField(QByteArray &out, QByteArrayView text)
{
    if (!needsQuotes(text)) {
        out.append(text);
        return;
    }
    out.append('"');
    // Each quote inside the field is doubled: say "hi" becomes "say ""hi""". The callback must
    // advance p past the quote it replaced.
    ExportWriterEscaping::appendEscaped(
        out, text, [](char c) { return c == '"'; },
        [](QByteArray &o, const char *&p, const char *) {
            o.append("\"\"", 2);
            ++p;
        });
    out.append('"');
}

} // namespace

CSVExportWriter::CSVExportWriter(const QStringList &columnNames, ByteSink sink)
    : ExportWriter(columnNames, std::move(sink))
{ }

void CSVExportWriter::writeHeader()
{
    QByteArray &o = out();
    bool first = true;
    for (const QByteArray &name : columnNames()) {
        if (!first)
            o.append(',');
        first = false;
        appendField(o, name);
    }
    o.append("\r\n", 2);
}

void CSVExportWriter::writeShapedRow(std::span<const CellBytes> cells)
{
    QByteArray &o = out();
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            o.append(',');
        // An absent cell adds nothing but keeps its comma, as in a,,b; an empty text looks the
        // same.
        if (cells[i])
            appendField(o, *cells[i]);
    }
    o.append("\r\n", 2);
}

} // namespace vantorel
