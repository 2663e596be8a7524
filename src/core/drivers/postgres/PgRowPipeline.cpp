/*
 * Moves rows from a reading thread to a storing thread through a bounded queue of batches. push()
 * fills the current batch, enqueue() hands it over and blocks while the queue is full, and store()
 * feeds the collector. One mutex and one condition variable serve both directions. A failure while
 * storing is kept and rethrown to the reading thread.
 */
#include "PgRowPipeline.h"

#include "core/database/RowCollector.h"

namespace vantorel {

PgRowPipeline::PgRowPipeline(RowCollector &collector, int width, int batchRows, int maxBatches)
    : m_collector(collector),
      m_width(width),
      m_batchRows(std::max(1, batchRows)),
      m_maxBatches(size_t(std::max(1, maxBatches)))
{
    // Started in the body, once the other members are ready for store() to use.
    m_thread = std::thread([this] { store(); });
}

PgRowPipeline::~PgRowPipeline()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void PgRowPipeline::push(QByteArrayView text, const qsizetype *ends)
{
    // Ends are rebased from the row to the batch: with 10 bytes already there, {3, -1, 5} is
    // stored as {13, -1, 15}.
    const qsizetype base = m_current.text.size();
    m_current.text.append(text.data(), text.size());
    for (int c = 0; c < m_width; ++c)
        m_current.ends.push_back(ends[c] < 0 ? -1 : base + ends[c]);
    if (++m_current.rows == m_batchRows)
        enqueue();
}

void PgRowPipeline::enqueue()
{
    std::unique_lock lock(m_mutex);
    // A failure also ends the wait, as the storing thread is gone by then and would never empty a
    // full queue.
    m_changed.wait(lock, [this] { return m_failure || m_queue.size() < m_maxBatches; });
    if (m_failure) {
        lock.unlock();
        rethrowFailure();
    }
    m_queue.push_back(std::move(m_current));
    lock.unlock();
    m_changed.notify_all();
    m_current = Batch();
    m_current.text.reserve(64 * 1024);
    m_current.ends.reserve(size_t(m_batchRows) * size_t(m_width));
}

void PgRowPipeline::finish()
{
    if (m_current.rows > 0)
        enqueue();
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
    // May be called once only, because a joined thread cannot be joined again. If enqueue() throws
    // above, the destructor does the join.
    m_thread.join();
    rethrowFailure();
}

void PgRowPipeline::rethrowFailure()
{
    std::exception_ptr failure;
    {
        std::lock_guard lock(m_mutex);
        failure = m_failure;
    }
    if (failure)
        std::rethrow_exception(failure);
}

void PgRowPipeline::store()
{
    std::vector<CellBytes> cells;
    cells.resize(size_t(m_width));
    for (;;) {
        Batch batch;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_closing || m_done || !m_queue.empty(); });
            // After finish() the queue is drained before the thread ends; closing leaves at once
            // and drops what is queued.
            if (m_closing || m_queue.empty())
                return;
            batch = std::move(m_queue.front());
            m_queue.pop_front();
        }
        m_changed.notify_all();
        try {
            const char *data = batch.text.constData();
            // Runs on across rows, since ends count from the batch's start. A NULL leaves it in
            // place, and an empty text has its end equal to start, which keeps the two apart.
            qsizetype start = 0;
            for (int r = 0; r < batch.rows; ++r) {
                for (int c = 0; c < m_width; ++c) {
                    const qsizetype end = batch.ends[size_t(r) * size_t(m_width) + size_t(c)];
                    if (end < 0) {
                        cells[size_t(c)] = std::nullopt;
                    } else {
                        // A view into batch.text, valid only until this batch is destroyed.
                        cells[size_t(c)] = QByteArrayView(data + start, end - start);
                        start = end;
                    }
                }
                // At the cap the collector marks the result truncated and drops the row.
                m_collector.append(std::span<const CellBytes>(cells.data(), cells.size()));
            }
        } catch (...) {
            {
                std::lock_guard lock(m_mutex);
                // An exception leaving the thread's function would terminate the process, so it is
                // stored for the reading thread.
                m_failure = std::current_exception();
            }
            m_changed.notify_all();
            return;
        }
    }
}

} // namespace vantorel
