/*
 * Collects rows one by one and hands them over as a RowStore. Rows go to memory until a limit is
 * passed; then those held are copied to a spill file, and later rows go straight there. Whether
 * m_writer is set decides the path in both append and finish.
 */
#include "RowCollector.h"

#include "SpilledResultStore.h"
#include "SpilledResultWriter.h"

namespace vantorel {

RowCollector::RowCollector() : RowCollector(RowCollectorLimits()) { }

RowCollector::RowCollector(const RowCollectorLimits &limits) : m_limits(limits) { }

RowCollector::~RowCollector()
{
    discard();
}

void RowCollector::discard()
{
    m_memory = MemoryRows();
    // Moving the writer out first leaves m_writer null, so a second discard, such as the
    // destructor's, finds nothing to finish.
    if (auto writer = std::move(m_writer)) {
        try {
            writer->finish(); // the store it gives is dropped at once, deleting the file
        } catch (...) {
            // The file stays for the next start-up to clear.
        }
    }
}

bool RowCollector::append(std::span<const CellBytes> cells)
{
    if (m_count >= m_limits.rowCap) {
        m_truncated = true;
        return false;
    }
    try {
        if (m_writer) {
            m_writer->append(cells);
        } else {
            m_memory.append(cells);
            // Tested after the row is added: with a threshold of 5000, row 5001 starts the spill
            // and is copied along with the rest.
            if (m_limits.spillEnabled
                && (m_memory.count() > m_limits.spillRowThreshold
                    || m_memory.textBytes() > m_limits.spillByteThreshold))
                spill();
        }
    } catch (...) {
        discard();
        throw;
    }
    ++m_count;
    return true;
}

bool RowCollector::append(const Row &row)
{
    return append(Utf8Row(row).cells());
}

void RowCollector::spill()
{
    m_writer = SpilledResultWriter::create();
    const qint64 n = m_memory.count();
    for (qint64 i = 0; i < n; ++i)
        m_writer->append(m_memory.rowBytes(i));
    m_memory = MemoryRows();
}

RowStore RowCollector::finish()
{
    if (m_writer) {
        auto writer = std::move(m_writer);
        return RowStore::fromDisk(writer->finish());
    }
    m_memory.squeeze();
    return RowStore::fromMemory(std::exchange(m_memory, MemoryRows()));
}

} // namespace vantorel
