/*
 * Holds a result's rows behind one interface, whether they lie in memory, in a spill file, or are
 * seen through a view that replaces or reorders rows of another store. A store is a shared pointer
 * to a constant node, so copies are cheap and a view leaves its base unchanged. Views can be
 * stacked: reads follow the chain from the outermost node inwards, translating the row position on
 * the way. Range reads take shortcuts for rows on disk, and the stored form flattens the whole
 * chain to plain cells.
 */
#include "RowStore.h"

#include "DecodingError.h"
#include "MemoryRows.h"
#include "SpilledResultStore.h"

#include <QCborValue>
#include <variant>

namespace vantorel {

struct RowStore::Node
{
    struct Overlay
    {
        RowStore base;
        // Keyed by position in this view, which is also the position in base, since an overlay
        // moves no rows.
        QHash<qint64, Row> patches;
    };
    struct Reordered
    {
        RowStore base;
        // Entry i is the position in base of the row shown at i. The list may be shorter than
        // base, which then hides the rest.
        QList<qint64> order;
    };

    // The order of the alternatives must match the order of Backing's values, because backing()
    // casts the variant's index straight to the enum.
    std::variant<MemoryRows, std::shared_ptr<SpilledResultStore>, Overlay, Reordered> payload;

    Backing backing() const { return Backing(payload.index()); }
};

RowStore::RowStore(std::shared_ptr<const Node> node) : m_node(std::move(node)) { }

RowStore::RowStore() : m_node(emptyNode()) { }

const std::shared_ptr<const RowStore::Node> &RowStore::emptyNode()
{
    // Every empty store shares one node, so default-made results allocate nothing.
    static const std::shared_ptr<const Node> node
        = std::make_shared<const Node>(Node {MemoryRows()});
    return node;
}

RowStore RowStore::fromRows(const QList<Row> &rows)
{
    MemoryRows memory;
    for (const Row &row : rows)
        memory.append(row);
    memory.squeeze();
    return fromMemory(std::move(memory));
}

RowStore RowStore::fromMemory(MemoryRows rows)
{
    return RowStore(std::make_shared<const Node>(Node {std::move(rows)}));
}

RowStore RowStore::fromDisk(std::shared_ptr<SpilledResultStore> store)
{
    Q_ASSERT(store);
    return RowStore(std::make_shared<const Node>(Node {std::move(store)}));
}

RowStore RowStore::overlay(RowStore base, QHash<qint64, Row> patches)
{
    return RowStore(
        std::make_shared<const Node>(Node {Node::Overlay {std::move(base), std::move(patches)}}));
}

RowStore RowStore::reordered(RowStore base, QList<qint64> order)
{
    return RowStore(
        std::make_shared<const Node>(Node {Node::Reordered {std::move(base), std::move(order)}}));
}

RowStore::Backing RowStore::backing() const
{
    return m_node->backing();
}

qint64 RowStore::count() const
{
    // Overlays are passed through because they add no rows, but a reordering answers by its own
    // length: an order of 3 entries over 100 rows counts 3.
    const Node *node = m_node.get();
    for (;;) {
        switch (node->backing()) {
        case Backing::memory:
            return std::get<MemoryRows>(node->payload).count();
        case Backing::disk:
            return std::get<std::shared_ptr<SpilledResultStore>>(node->payload)->count();
        case Backing::overlay:
            node = std::get<Node::Overlay>(node->payload).base.m_node.get();
            continue;
        case Backing::reordered:
            return std::get<Node::Reordered>(node->payload).order.size();
        }
    }
}

// Walks the chain of views down to what answers position index: a patch row of an overlay, or
// the innermost store with the position translated through every reordering.
RowStore::Resolved RowStore::resolve(qint64 index) const
{
    // Example: an overlay with a patch at 0, over the order 4, 2, over a memory store. Position 0
    // stops at the patch; position 1 has none, becomes 2 in the reordering, and is read from
    // memory row 2. The pointers returned are borrowed from the nodes and last only as long as a
    // store keeps those alive.
    const Node *node = m_node.get();
    for (;;) {
        switch (node->backing()) {
        case Backing::memory: {
            const MemoryRows &rows = std::get<MemoryRows>(node->payload);
            Q_ASSERT_X(index >= 0 && index < rows.count(), "RowStore", "index out of range");
            // The assertion vanishes in release builds, so this check is what then turns a bad
            // position into an empty answer.
            if (index < 0 || index >= rows.count())
                return {};
            return {&rows, nullptr, nullptr, index};
        }
        case Backing::disk:
            // No bounds check is made here; the position goes to the spilled store as it is.
            return {nullptr, std::get<std::shared_ptr<SpilledResultStore>>(node->payload).get(),
                    nullptr, index};
        case Backing::overlay: {
            const auto &overlay = std::get<Node::Overlay>(node->payload);
            if (!overlay.patches.isEmpty()) {
                // The lookup uses the position as translated so far, so an overlay beneath a
                // reordering is asked for base positions, not the displayed ones.
                const auto it = overlay.patches.constFind(index);
                if (it != overlay.patches.constEnd())
                    return {nullptr, nullptr, &*it, index};
            }
            node = overlay.base.m_node.get();
            continue;
        }
        case Backing::reordered: {
            const auto &reordered = std::get<Node::Reordered>(node->payload);
            Q_ASSERT_X(index >= 0 && index < reordered.order.size(), "RowStore",
                       "index out of range");
            if (index < 0 || index >= reordered.order.size())
                return {};
            index = reordered.order.at(index);
            node = reordered.base.m_node.get();
            continue;
        }
        }
    }
}

Row RowStore::row(qint64 index) const
{
    const Resolved at = resolve(index);
    if (at.patch)
        return *at.patch;
    if (at.memory)
        return at.memory->row(at.index);
    if (at.disk)
        return at.disk->row(at.index);
    return {};
}

CellText RowStore::cell(qint64 index, qsizetype column) const
{
    const Resolved at = resolve(index);
    // A column past the end of the patch row reads as null.
    if (at.patch)
        return at.patch->value(column, std::nullopt);
    if (at.memory)
        return at.memory->cell(at.index, column);
    // The whole row is fetched to give one cell, so reading many cells of a spilled row is cheaper
    // through row().
    if (at.disk)
        return at.disk->row(at.index).value(column, std::nullopt);
    return std::nullopt;
}

namespace {

// Rows start ..< end of a reordering of spilled rows. Positions that follow one another in the
// file, up or down (a sort by a column in the order the rows arrived), are read as one range;
// any other position is read on its own.
QList<Row> reorderedSpilledRows(const SpilledResultStore &store, const QList<qint64> &order,
                                qint64 start, qint64 end)
{
    QList<Row> rows;
    rows.reserve(end - start);
    // Example: order 7, 6, 5, 9. From 7 the step is -1 and the run reaches 5, so length is 3 and
    // low is 7 - 3 + 1 = 5; rows 5 ..< 8 are read at once and appended backwards. Then 9 stands
    // alone and is read singly. A repeated position gives step 0 and is also read singly.
    for (qint64 i = start; i < end;) {
        const qint64 from = order.at(i);
        const qint64 step = i + 1 < end ? order.at(i + 1) - from : 0;
        qint64 next = i + 1;
        if (step == 1 || step == -1) {
            while (next < end && order.at(next) - order.at(next - 1) == step)
                ++next;
        }
        const qint64 length = next - i;
        const qint64 low = step == -1 ? from - length + 1 : from;
        QList<Row> run = length > 1 ? store.rows(low, low + length) : QList<Row>();
        // Taken for a run of one, and also when the range read returned fewer rows than asked, so
        // the output still has one row for each position.
        if (run.size() != length) {
            for (qint64 k = i; k < next; ++k)
                rows.append(store.row(order.at(k)));
        } else if (step == -1) {
            rows.append(QList<Row>(run.crbegin(), run.crend()));
        } else {
            rows.append(std::move(run));
        }
        i = next;
    }
    return rows;
}

} // namespace

QList<Row> RowStore::rowsInRange(qint64 start, qint64 end) const
{
    Q_ASSERT_X(start >= 0 && start <= end && end <= count(), "RowStore::rowsInRange",
               "range out of bounds");
    QList<Row> rows;
    // Without assertions, an empty or reversed range gives no rows; a range past the end is not
    // caught here.
    if (start >= end)
        return rows;
    if (m_node->backing() == Backing::disk)
        return std::get<std::shared_ptr<SpilledResultStore>>(m_node->payload)->rows(start, end);
    // Only a reordering directly over a spilled store gets range reads. Other stacks, such as an
    // overlay above it, use the row-by-row loop below, which applies patches.
    if (const auto *reordered = std::get_if<Node::Reordered>(&m_node->payload);
        reordered && reordered->base.backing() == Backing::disk)
        return reorderedSpilledRows(
            *std::get<std::shared_ptr<SpilledResultStore>>(reordered->base.m_node->payload),
            reordered->order, start, end);
    rows.reserve(end - start);
    for (qint64 i = start; i < end; ++i)
        rows.append(row(i));
    return rows;
}

bool RowStore::isSpilled() const
{
    const Node *node = m_node.get();
    for (;;) {
        switch (node->backing()) {
        case Backing::memory:
            return false;
        case Backing::disk:
            return true;
        case Backing::overlay:
            node = std::get<Node::Overlay>(node->payload).base.m_node.get();
            continue;
        case Backing::reordered:
            node = std::get<Node::Reordered>(node->payload).base.m_node.get();
            continue;
        }
    }
}

RowStore RowStore::base() const
{
    // Peels off one layer only; the store returned may itself be a view. A store that is no view
    // answers with an empty one.
    if (const auto *overlay = std::get_if<Node::Overlay>(&m_node->payload))
        return overlay->base;
    if (const auto *reordered = std::get_if<Node::Reordered>(&m_node->payload))
        return reordered->base;
    return {};
}

QHash<qint64, Row> RowStore::patches() const
{
    if (const auto *overlay = std::get_if<Node::Overlay>(&m_node->payload))
        return overlay->patches;
    return {};
}

QList<qint64> RowStore::order() const
{
    if (const auto *reordered = std::get_if<Node::Reordered>(&m_node->payload))
        return reordered->order;
    return {};
}

std::shared_ptr<SpilledResultStore> RowStore::spilledStore() const
{
    // Looks at the outermost node alone, so a view over spilled rows gives null here although
    // isSpilled() is true.
    if (const auto *store = std::get_if<std::shared_ptr<SpilledResultStore>>(&m_node->payload))
        return *store;
    return nullptr;
}

const MemoryRows *RowStore::memoryRows() const
{
    return std::get_if<MemoryRows>(&m_node->payload);
}

bool RowStore::operator==(const RowStore &other) const
{
    if (m_node == other.m_node)
        return true;
    // Stores are compared by structure, not by the rows they show: the same rows in memory and on
    // disk are unequal, as are a sorted view and a flat copy of it.
    if (backing() != other.backing())
        return false;
    switch (backing()) {
    case Backing::memory:
        return std::get<MemoryRows>(m_node->payload) == std::get<MemoryRows>(other.m_node->payload);
    case Backing::disk:
        // Compares pointers, so two files with the same contents count as different and no rows
        // are read.
        return spilledStore() == other.spilledStore();
    case Backing::overlay: {
        const auto &a = std::get<Node::Overlay>(m_node->payload);
        const auto &b = std::get<Node::Overlay>(other.m_node->payload);
        return a.patches == b.patches && a.base == b.base;
    }
    case Backing::reordered: {
        const auto &a = std::get<Node::Reordered>(m_node->payload);
        const auto &b = std::get<Node::Reordered>(other.m_node->payload);
        return a.order == b.order && a.base == b.base;
    }
    }
    return false;
}

QCborArray RowStore::toCbor() const
{
    QCborArray rows;
    const qint64 n = count();
    for (qint64 i = 0; i < n; ++i) {
        QCborArray cells;
        // A null cell and an empty text are stored differently, so the distinction survives the
        // round trip.
        for (const CellText &cell : row(i))
            cells.append(cell ? QCborValue(*cell) : QCborValue(QCborValue::Null));
        rows.append(cells);
    }
    return rows;
}

RowStore RowStore::fromCbor(const QCborValue &value)
{
    if (!value.isArray())
        throw DecodingError(QStringLiteral("rows: expected a list of rows"));
    // The result is backed by memory whatever the stored rows came from, and rows may differ in
    // length, as no column count is checked.
    MemoryRows memory;
    const QCborArray rows = value.toArray();
    for (const QCborValue &rowValue : rows) {
        if (!rowValue.isArray())
            throw DecodingError(QStringLiteral("rows: expected a list of cells"));
        Row row;
        for (const QCborValue &cell : rowValue.toArray()) {
            if (cell.isNull())
                row.append(std::nullopt);
            else if (cell.isString())
                row.append(cell.toString());
            else
                throw DecodingError(QStringLiteral("rows: a cell is neither text nor null"));
        }
        memory.append(row);
    }
    memory.squeeze();
    return fromMemory(std::move(memory));
}

} // namespace vantorel
