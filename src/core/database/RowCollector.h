#pragma once

#include "CellText.h"
#include "MemoryRows.h"
#include "RowStore.h"

#include <memory>
#include <span>

namespace vantorel {

class SpilledResultWriter;

// When a driver moves a result from memory to a spill file, and where it stops keeping rows.
struct RowCollectorLimits
{
    // Spill once the rows in memory number more than this...
    qint64 spillRowThreshold = 5000;
    // ...or their cell texts hold more than this many UTF-8 bytes.
    qint64 spillByteThreshold = 4194304;
    // Rows kept at most; the next row sets truncated and ends the capture.
    qint64 rowCap = 40000000;
    // Drivers that keep every result in memory turn spilling off.
    bool spillEnabled = true;
};

// Gathers a statement's rows as a driver receives them: in compact memory while the result is
// small, then every row into a spill file. Used by one task at a time.
class RowCollector
{
public:
    RowCollector();
    explicit RowCollector(const RowCollectorLimits &limits);
    ~RowCollector();
    RowCollector(const RowCollector &) = delete;
    RowCollector &operator=(const RowCollector &) = delete;

    // Takes one row. Answers false when the cap is already reached: the row is dropped,
    // truncated() is set and the caller stops reading. Throws UserFacingError when the spill
    // file cannot be created or written; the collector has then discarded its rows.
    bool append(std::span<const CellBytes> cells);
    bool append(const Row &row);

    qint64 count() const { return m_count; }
    bool truncated() const { return m_truncated; }
    bool isSpilled() const { return m_writer != nullptr; }
    const RowCollectorLimits &limits() const { return m_limits; }

    // The rows: on disk when the result spilled, else in memory. Throws UserFacingError when
    // the spill file cannot be finished. The collector is not used afterwards.
    RowStore finish();
    // Drops what was collected; a spill file begun is finished and so deleted. Also what
    // happens to a collector destroyed unfinished (a failed or cancelled statement).
    void discard();

private:
    void spill();

    RowCollectorLimits m_limits;
    MemoryRows m_memory;
    std::unique_ptr<SpilledResultWriter> m_writer;
    qint64 m_count = 0;
    bool m_truncated = false;
};

} // namespace vantorel
