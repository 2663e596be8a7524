#pragma once

#include "CellText.h"

#include <QByteArray>
#include <cstdint>
#include <span>
#include <vector>

namespace vantorel {

// Rows held compactly in memory: the UTF-8 bytes of all cells back to back, with one 32-bit
// end offset (and null mark) per cell and one cell index per row. Grids read a cell for every
// visible cell on every repaint, so a cell costs four bytes beside its text, not a QString.
// Rows live in chunks of at most 4096 rows so offsets stay 32-bit for any result size.
class MemoryRows
{
public:
    MemoryRows() = default;

    qint64 count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    // Bytes of present cell texts appended so far.
    qint64 textBytes() const { return m_textBytes; }
    // Heap bytes held, for measurements.
    qint64 memoryUsage() const;

    // index must lie in 0 ..< count().
    qsizetype cellCount(qint64 index) const;
    Row row(qint64 index) const;
    // A column past the row's end reads as absent.
    CellText cell(qint64 index, qsizetype column) const;
    CellBytes cellBytes(qint64 index, qsizetype column) const;
    // The row's cells as views into this store; valid while the store lives unchanged.
    std::vector<CellBytes> rowBytes(qint64 index) const;

    void append(std::span<const CellBytes> cells);
    void append(const Row &row);
    // Gives back spare capacity; call once the last row is in.
    void squeeze();

    // Same rows, cell by cell.
    bool operator==(const MemoryRows &other) const;

private:
    static constexpr qint64 kRowsPerChunkShift = 12;
    static constexpr qint64 kRowsPerChunk = qint64(1) << kRowsPerChunkShift;
    static constexpr quint32 kNullMark = 0x80000000u;
    static constexpr qint64 kMaxChunkBytes = 0x7fffffff;

    struct Chunk
    {
        QByteArray bytes;
        std::vector<quint32> cellEnd; // end offset in bytes; kNullMark set for absent
        std::vector<quint32> rowFirstCell {0}; // one more entry than rows
        qint64 rows() const { return qint64(rowFirstCell.size()) - 1; }
    };

    struct Location
    {
        const Chunk *chunk;
        qint64 row;
    };

    Location locate(qint64 index) const;
    Chunk &chunkFor(qint64 rowBytes);
    static CellBytes cellIn(const Chunk &chunk, quint32 cellIndex);

    std::vector<Chunk> m_chunks;
    std::vector<qint64> m_chunkFirstRow;
    qint64 m_count = 0;
    qint64 m_textBytes = 0;
    // Every chunk but the last holds exactly kRowsPerChunk rows, so a shift finds a row.
    bool m_uniform = true;
};

} // namespace vantorel
