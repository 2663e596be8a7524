#pragma once

#include "CellText.h"

#include <QCborArray>
#include <QHash>
#include <QList>
#include <iterator>
#include <memory>

namespace vantorel {

class MemoryRows;
class SpilledResultStore;

// The rows of one query result: an immutable value, one reference wide, that reads rows in
// memory, rows spilled to disk, or a cheap view over another store (an overlay of edited rows,
// or a reordering). Views copy no rows. Safe to hand between threads.
class RowStore
{
public:
    enum class Backing { memory, disk, overlay, reordered };

    // An empty in-memory store.
    RowStore();
    static RowStore fromRows(const QList<Row> &rows);
    static RowStore fromMemory(MemoryRows rows);
    // Shares the store: the spill file goes when the last RowStore reaching it goes.
    static RowStore fromDisk(std::shared_ptr<SpilledResultStore> store);
    // base's rows, except that a position in patches shows the patch row instead.
    static RowStore overlay(RowStore base, QHash<qint64, Row> patches);
    // Row i is base's row at order[i].
    static RowStore reordered(RowStore base, QList<qint64> order);

    Backing backing() const;

    qint64 count() const;
    bool isEmpty() const { return count() == 0; }
    // For memory and reordered layers index must lie in 0 ..< count(); a disk store answers
    // any other position with an empty row.
    Row row(qint64 index) const;
    // One cell without building the row; a column past the row's end reads as absent.
    CellText cell(qint64 index, qsizetype column) const;
    // Rows start ..< end, both within 0 ... count().
    QList<Row> rowsInRange(qint64 start, qint64 end) const;
    // The innermost store, below any overlay and reordering, is on disk.
    bool isSpilled() const;

    // Layers, for code that rebuilds a view. Empty values for other backings.
    RowStore base() const;
    QHash<qint64, Row> patches() const;
    QList<qint64> order() const;
    std::shared_ptr<SpilledResultStore> spilledStore() const;
    const MemoryRows *memoryRows() const;

    // Same backing case and: equal rows (memory), the same store object (disk), equal bases
    // and patches (overlay), equal bases and orders (reordered).
    bool operator==(const RowStore &other) const;

    // The stored form: a list of rows, each a list of texts and nulls, of what the store shows.
    QCborArray toCbor() const;
    // Always gives a memory store; throws DecodingError for any other shape.
    static RowStore fromCbor(const QCborValue &value);

    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Row;
        using difference_type = qint64;
        using pointer = void;
        using reference = Row;

        const_iterator() = default;
        const_iterator(const RowStore *store, qint64 index) : m_store(store), m_index(index) { }
        Row operator*() const { return m_store->row(m_index); }
        Row operator[](qint64 n) const { return m_store->row(m_index + n); }
        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            auto old = *this;
            ++m_index;
            return old;
        }
        const_iterator &operator--()
        {
            --m_index;
            return *this;
        }
        const_iterator operator--(int)
        {
            auto old = *this;
            --m_index;
            return old;
        }
        const_iterator &operator+=(qint64 n)
        {
            m_index += n;
            return *this;
        }
        const_iterator &operator-=(qint64 n)
        {
            m_index -= n;
            return *this;
        }
        const_iterator operator+(qint64 n) const { return {m_store, m_index + n}; }
        friend const_iterator operator+(qint64 n, const const_iterator &it) { return it + n; }
        const_iterator operator-(qint64 n) const { return {m_store, m_index - n}; }
        qint64 operator-(const const_iterator &other) const { return m_index - other.m_index; }
        bool operator==(const const_iterator &other) const { return m_index == other.m_index; }
        auto operator<=>(const const_iterator &other) const { return m_index <=> other.m_index; }

    private:
        const RowStore *m_store = nullptr;
        qint64 m_index = 0;
    };

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, count()}; }

private:
    struct Node;
    struct Resolved
    {
        const MemoryRows *memory = nullptr;
        const SpilledResultStore *disk = nullptr;
        const Row *patch = nullptr;
        qint64 index = 0;
    };

    explicit RowStore(std::shared_ptr<const Node> node);
    Resolved resolve(qint64 index) const;
    static const std::shared_ptr<const Node> &emptyNode();

    std::shared_ptr<const Node> m_node;
};

} // namespace vantorel
