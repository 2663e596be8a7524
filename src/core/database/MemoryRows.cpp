/*
 * Packs appended rows into chunks and finds them again by row number. An append picks a chunk,
 * copies the cell bytes to its end and records where each cell and the row stop; a read locates
 * the chunk and cuts views out of those offsets. Text is decoded only in cell and row, while the
 * byte readers hand out views into the chunk.
 */
#include "MemoryRows.h"
#include "core/platform/Utf8Text.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vantorel {

qint64 MemoryRows::memoryUsage() const
{
    qint64 total = qint64(m_chunks.capacity() * sizeof(Chunk))
        + qint64(m_chunkFirstRow.capacity() * sizeof(qint64));
    for (const Chunk &chunk : m_chunks) {
        total += chunk.bytes.capacity();
        total += qint64(chunk.cellEnd.capacity() * sizeof(quint32));
        total += qint64(chunk.rowFirstCell.capacity() * sizeof(quint32));
    }
    return total;
}

MemoryRows::Location MemoryRows::locate(qint64 index) const
{
    Q_ASSERT_X(index >= 0 && index < m_count, "MemoryRows", "row index out of range");
    // With full chunks, row 5000 is chunk 5000 >> 12 = 1, row 5000 - 4096 = 904.
    if (m_uniform) {
        const qint64 chunk = index >> kRowsPerChunkShift;
        return {&m_chunks[size_t(chunk)], index & (kRowsPerChunk - 1)};
    }
    // The first chunk starting after index is one too far, hence the minus one. With first rows 0,
    // 100 and 4196, index 150 stops at entry 2, so it is chunk 1, row 50.
    const auto it = std::upper_bound(m_chunkFirstRow.begin(), m_chunkFirstRow.end(), index);
    const size_t chunk = size_t(it - m_chunkFirstRow.begin()) - 1;
    return {&m_chunks[chunk], index - m_chunkFirstRow[chunk]};
}

CellBytes MemoryRows::cellIn(const Chunk &chunk, quint32 cellIndex)
{
    const quint32 end = chunk.cellEnd[cellIndex];
    if (end & kNullMark)
        return std::nullopt;
    // An absent cell still stores the offset it stands at, so the mark is masked off before use.
    // Cells ab, absent, c store 2, 2 with the mark, and 3; the third then begins at 2.
    const quint32 begin = cellIndex == 0 ? 0 : (chunk.cellEnd[cellIndex - 1] & ~kNullMark);
    return QByteArrayView(chunk.bytes.constData() + begin, qsizetype(end - begin));
}

qsizetype MemoryRows::cellCount(qint64 index) const
{
    const Location at = locate(index);
    return qsizetype(at.chunk->rowFirstCell[size_t(at.row) + 1]
                     - at.chunk->rowFirstCell[size_t(at.row)]);
}

CellBytes MemoryRows::cellBytes(qint64 index, qsizetype column) const
{
    const Location at = locate(index);
    const quint32 first = at.chunk->rowFirstCell[size_t(at.row)];
    const quint32 end = at.chunk->rowFirstCell[size_t(at.row) + 1];
    if (column < 0 || qint64(column) >= qint64(end - first))
        return std::nullopt;
    return cellIn(*at.chunk, first + quint32(column));
}

CellText MemoryRows::cell(qint64 index, qsizetype column) const
{
    const CellBytes bytes = cellBytes(index, column);
    if (!bytes)
        return std::nullopt;
    return textFromUtf8(*bytes);
}

Row MemoryRows::row(qint64 index) const
{
    const Location at = locate(index);
    const quint32 first = at.chunk->rowFirstCell[size_t(at.row)];
    const quint32 end = at.chunk->rowFirstCell[size_t(at.row) + 1];
    Row row;
    row.reserve(qsizetype(end - first));
    for (quint32 c = first; c < end; ++c) {
        const CellBytes bytes = cellIn(*at.chunk, c);
        row.append(bytes ? CellText(textFromUtf8(*bytes)) : std::nullopt);
    }
    return row;
}

std::vector<CellBytes> MemoryRows::rowBytes(qint64 index) const
{
    const Location at = locate(index);
    const quint32 first = at.chunk->rowFirstCell[size_t(at.row)];
    const quint32 end = at.chunk->rowFirstCell[size_t(at.row) + 1];
    std::vector<CellBytes> cells;
    cells.reserve(end - first);
    for (quint32 c = first; c < end; ++c)
        cells.push_back(cellIn(*at.chunk, c));
    return cells;
}

MemoryRows::Chunk &MemoryRows::chunkFor(qint64 rowBytes)
{
    // Offsets must stay below the bit of kNullMark. The check comes before any change, so a
    // refused row leaves the store as it was.
    if (rowBytes > kMaxChunkBytes)
        throw std::length_error("row too large to hold in memory");
    if (!m_chunks.empty()) {
        Chunk &last = m_chunks.back();
        if (last.rows() < kRowsPerChunk && last.bytes.size() + rowBytes <= kMaxChunkBytes)
            return last;
        // A chunk closed early by its byte size breaks the shift arithmetic for all later rows, so
        // locate has to search from now on.
        if (last.rows() != kRowsPerChunk)
            m_uniform = false;
        // No row is added to this chunk again, so its spare capacity can go.
        last.bytes.squeeze();
        last.cellEnd.shrink_to_fit();
        last.rowFirstCell.shrink_to_fit();
    }
    m_chunkFirstRow.push_back(m_count);
    m_chunks.emplace_back();
    return m_chunks.back();
}

void MemoryRows::append(std::span<const CellBytes> cells)
{
    qint64 rowBytes = 0;
    for (const CellBytes &cell : cells) {
        if (cell)
            rowBytes += cell->size();
    }
    Chunk &chunk = chunkFor(rowBytes);
    // One resize a row (it grows the buffer geometrically) and a plain copy a cell.
    qsizetype end = chunk.bytes.size();
    chunk.bytes.resize(end + qsizetype(rowBytes));
    char *bytes = chunk.bytes.data();
    for (const CellBytes &cell : cells) {
        if (cell) {
            // An empty but present cell may have a null data pointer, which memcpy must not get
            // even for zero bytes.
            if (!cell->isEmpty())
                std::memcpy(bytes + end, cell->data(), size_t(cell->size()));
            end += cell->size();
            chunk.cellEnd.push_back(quint32(end));
        } else {
            // The unchanged end is stored, so the next cell starts at the right byte.
            chunk.cellEnd.push_back(quint32(end) | kNullMark);
        }
    }
    // This closes the row and is also the first cell of the next one, so a row without cells has
    // two equal entries.
    chunk.rowFirstCell.push_back(quint32(chunk.cellEnd.size()));
    m_textBytes += rowBytes;
    ++m_count;
}

void MemoryRows::append(const Row &row)
{
    append(Utf8Row(row).cells());
}

void MemoryRows::squeeze()
{
    // Earlier chunks gave back their spare capacity when the next one was opened.
    if (m_chunks.empty())
        return;
    Chunk &last = m_chunks.back();
    last.bytes.squeeze();
    last.cellEnd.shrink_to_fit();
    last.rowFirstCell.shrink_to_fit();
}

bool MemoryRows::operator==(const MemoryRows &other) const
{
    if (m_count != other.m_count)
        return false;
    for (qint64 i = 0; i < m_count; ++i) {
        // Compares content, not chunk layout; an absent cell differs from an empty one.
        if (rowBytes(i) != other.rowBytes(i))
            return false;
    }
    return true;
}

} // namespace vantorel
