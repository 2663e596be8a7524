/*
 * Runs the format-specific writers: the base class shapes each row, collects the bytes the
 * subclass appends and passes them to the sink in pieces. The header goes out before the first row
 * or, without rows, in finish, which then adds the trailer and the rest of the buffer. The other
 * row overloads end in the span form of writeRow, which also notes the columns that held
 * unsupported-value text.
 */
#include "ExportWriter.h"

#include "CSVExportWriter.h"
#include "JSONExportWriter.h"
#include "MarkdownExportWriter.h"

#include "core/database/RowStore.h"
#include "core/database/RowStoreScan.h"
#include "core/database/UnsupportedValueText.h"
#include "core/platform/CancellationToken.h"
#include "core/platform/Utf8Text.h"

#include <algorithm>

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
    m_unsupported.assign(m_columnNames.size(), false);
    // The buffer is checked only between rows, so the extra quarter leaves room for the row that
    // crosses the limit: 65536 + 16384 = 81920 bytes. A longer row makes it grow.
    m_buffer.reserve(kChunkBytes + kChunkBytes / 4);
}

ExportWriter::~ExportWriter() = default;

// The header waits for the first row or finish because writeHeader is pure virtual and cannot be
// reached from the base constructor, when the subclass does not exist yet.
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
    // The sink sees a view of the buffer, which is reused right after, so it must take the bytes
    // before it returns.
    m_sink(m_buffer);
    m_buffer.resize(0);
}

void ExportWriter::writeRow(std::span<const CellBytes> cells)
{
    Q_ASSERT(!m_finished);
    startIfNeeded();
    const size_t columns = m_columnNames.size();
    // Cells beyond the last column are not looked at, as they are not written; once a column is
    // marked, its later cells skip the text test.
    for (size_t i = 0; i < std::min(cells.size(), columns); ++i) {
        if (!m_unsupported[i] && cells[i] && isUnsupportedValueText(*cells[i]))
            m_unsupported[i] = true;
    }
    if (cells.size() == columns) {
        writeShapedRow(cells);
    } else {
        // Refilled with NULLs for each such row, so nothing stays from an earlier one. With three
        // columns, a row of two cells gains a NULL and a row of five keeps its first three.
        m_shaped.assign(columns, std::nullopt);
        std::copy_n(cells.begin(), std::min(cells.size(), columns), m_shaped.begin());
        writeShapedRow(m_shaped);
    }
    flushIfFull();
}

QStringList ExportWriter::unsupportedValueColumns() const
{
    QStringList names;
    for (size_t i = 0; i < m_columnNames.size(); ++i) {
        if (m_unsupported[i])
            names.append(QString::fromUtf8(m_columnNames[i]));
    }
    return names;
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

namespace {

// A spill file keeps the bytes a driver delivered, and its rows read back as texts, invalid
// UTF-8 turned into U+FFFD: an export writes what those texts would give. Valid cells, nearly
// all of them, go out as stored.
std::span<const CellBytes> asDecodedTexts(std::span<const CellBytes> cells,
                                          std::vector<CellBytes> &scratch,
                                          std::vector<QByteArray> &repaired)
{
    const auto invalid = [](const CellBytes &cell) { return cell && !cell->isValidUtf8(); };
    if (std::none_of(cells.begin(), cells.end(), invalid))
        return cells;
    // The returned cells only view the repaired bytes, so these live in the caller's vector and
    // hold until the next call that repairs a row clears it.
    repaired.clear();
    repaired.reserve(cells.size());
    scratch.assign(cells.begin(), cells.end());
    for (CellBytes &cell : scratch) {
        if (invalid(cell)) {
            repaired.push_back(textFromUtf8(*cell).toUtf8());
            cell = QByteArrayView(repaired.back());
        }
    }
    return scratch;
}

} // namespace

void ExportWriter::writeRows(const RowStore &rows, const CancellationToken *token)
{
    const bool fromSpillFile = rows.backing() == RowStore::Backing::disk;
    std::vector<CellBytes> scratch;
    std::vector<QByteArray> repaired;
    scanRowBytes(rows, 0, rows.count(), [&](qint64 i, std::span<const CellBytes> cells) {
        // Looked at before rows 0, 1024, 2048 and so on, so a token cancelled beforehand stops the
        // export before its first row, and one cancelled during row 1025 is noticed at row 2048.
        if (token && i % kRowsPerCancelCheck == 0)
            token->throwIfCancelled();
        writeRow(fromSpillFile ? asDecodedTexts(cells, scratch, repaired) : cells);
        return true;
    });
}

void ExportWriter::finish()
{
    if (m_finished)
        return;
    startIfNeeded();
    writeTrailer();
    // Set before the last sink call, so if the sink throws, another finish does not send the rest
    // again.
    m_finished = true;
    if (!m_buffer.isEmpty())
        m_sink(m_buffer);
    m_buffer = QByteArray();
}

} // namespace vantorel
