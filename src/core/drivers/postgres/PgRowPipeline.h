#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vantorel {

class RowCollector;

// Hands converted rows from the thread that reads them off the connection to a thread of
// its own that stores them, in batches, so receiving and converting overlap with writing a
// spill file. The collector is touched only by the storing thread until finish() returns.
class PgRowPipeline
{
public:
    PgRowPipeline(RowCollector &collector, int width, int batchRows = 512, int maxBatches = 8);
    // Stops the storing thread, dropping rows not yet stored.
    ~PgRowPipeline();
    PgRowPipeline(const PgRowPipeline &) = delete;
    PgRowPipeline &operator=(const PgRowPipeline &) = delete;

    // One row: its present cells' texts back to back in text; ends[c] is where cell c ends in
    // text, or -1 for NULL. Throws the storing thread's failure.
    void push(QByteArrayView text, const qsizetype *ends);
    // Waits until every row is stored; throws the storing thread's failure.
    void finish();

private:
    struct Batch
    {
        QByteArray text;
        std::vector<qsizetype> ends;
        int rows = 0;
    };

    void enqueue();
    void store();
    void rethrowFailure();

    RowCollector &m_collector;
    const int m_width;
    const int m_batchRows;
    const size_t m_maxBatches;
    Batch m_current;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_queue;
    bool m_done = false;
    bool m_closing = false;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

} // namespace vantorel
