#include "ExportWriter.h"

#include "CSVExportWriter.h"
#include "JSONExportWriter.h"
#include "MarkdownExportWriter.h"

#include "core/database/MemoryRows.h"
#include "core/database/RowStore.h"
#include "core/platform/CancellationToken.h"

namespace vantorel {

namespace {

// How many rows go between two looks at the cancellation token.
constexpr qint64 kRowsPerCancelCheck = 1024;

} // namespace

std::unique_ptr<ExportWriter> ExportWriter::create(ExportFormat format,
                                                   const QStringList &columnNames, ByteSink sink)
{
    switch (format) {
    case ExportFormat::markdown:
        return std::make_unique<MarkdownExportWriter>(columnNames, std::move(sink));
    case ExportFormat::csv:
        return std::make_unique<CSVExportWriter>(columnNames, std::move(sink));
    case ExportFormat::json:
        break;
    }
    return std::make_unique<JSONExportWriter>(columnNames, std::move(sink));
}

ExportWriter::ExportWriter(const QStringList &columnNames, ByteSink sink) : m_sink(std::move(sink))
{
    m_columnNames.reserve(size_t(columnNames.size()));
    for (const QString &name : columnNames)
        m_columnNames.push_back(name.toUtf8());
    m_buffer.reserve(kChunkBytes + kChunkBytes / 4);
}

ExportWriter::~ExportWriter() = default;

void ExportWriter::startIfNeeded()
{
    if (m_started)
        return;
    m_started = true;
    writeHeader();
}

void ExportWriter::flushIfFull()
{
    if (m_buffer.size() < kChunkBytes)
        return;
    m_sink(m_buffer);
    m_buffer.resize(0);
}

void ExportWriter::writeRow(std::span<const CellBytes> cells)
{
    Q_ASSERT(!m_finished);
    startIfNeeded();
    const size_t columns = m_columnNames.size();
    if (cells.size() == columns) {
        writeShapedRow(cells);
    } else {
        m_shaped.assign(columns, std::nullopt);
        std::copy_n(cells.begin(), std::min(cells.size(), columns), m_shaped.begin());
        writeShapedRow(m_shaped);
    }
    flushIfFull();
}

void ExportWriter::writeRow(const Row &row)
{
    const Utf8Row utf8(row);
    writeRow(utf8.cells());
}

void ExportWriter::writeRows(const QList<Row> &rows)
{
    for (const Row &row : rows)
        writeRow(row);
}

void ExportWriter::writeRows(const RowStore &rows, const CancellationToken *token)
{
    const qint64 count = rows.count();
    // Rows held in memory are already UTF-8: they go out without a detour through QString.
    const MemoryRows *memory = rows.memoryRows();
    for (qint64 i = 0; i < count; ++i) {
        if (token && i % kRowsPerCancelCheck == 0)
            token->throwIfCancelled();
        if (memory)
            writeRow(memory->rowBytes(i));
        else
            writeRow(rows.row(i));
    }
}

void ExportWriter::finish()
{
    if (m_finished)
        return;
    startIfNeeded();
    writeTrailer();
    m_finished = true;
    if (!m_buffer.isEmpty())
        m_sink(m_buffer);
    m_buffer = QByteArray();
}

} // namespace vantorel
