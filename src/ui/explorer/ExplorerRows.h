/*
 * Holds the rows of a list as a model that a delegate can read directly through row(), while
 * data() offers just the label as text. The row type supplies an explorerRowKey() overload for its
 * identity, a label() overload and an equality test. setRows() matches old and new rows by key,
 * and replaceAt() then uses equality to report a kept row only if its content changed.
 */
#pragma once

#include "core/explorer/BrowseNode.h"
#include "core/explorer/ObjectHit.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

namespace vantorel {

inline BrowseNodeID explorerRowKey(const BrowseNode &node)
{
    return node.id;
}
inline QString explorerRowKey(const ObjectHit &hit)
{
    return hit.id();
}

// The rows of an explorer list, keyed by their identity. A new list is applied as a diff
// (removes, moves, inserts, changes), never a reset, so the view keeps its scroll position
// and the rows that stay keep their place in it.
template<typename Row>
class ExplorerRows : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return label(m_rows.at(index.row()));
        return {};
    }
    const Row &row(int index) const { return m_rows.at(index); }
    const QList<Row> &rows() const { return m_rows; }

    // Drops the rows whose key is gone, then walks the new list so that rows before i already
    // match it. From A B C D to D B E: C and A are removed, D moves to 0, B stays, E is inserted
    // at 2. Keys must be unique within a list, since a surplus row with a wanted key is not
    // removed. An empty list removes everything in one run.
    void setRows(const QList<Row> &next)
    {
        using Key = decltype(explorerRowKey(next.first()));
        QHash<Key, qsizetype> wanted;
        wanted.reserve(next.size());
        for (qsizetype i = 0; i < next.size(); ++i)
            wanted.insert(explorerRowKey(next.at(i)), i);
        for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
            if (wanted.contains(explorerRowKey(m_rows.at(i))))
                continue;
            // Remove the whole run of gone rows ending here at once.
            qsizetype first = i;
            while (first > 0 && !wanted.contains(explorerRowKey(m_rows.at(first - 1))))
                --first;
            // Each change to m_rows sits between its begin and end call, which lets views and
            // persistent indexes follow it.
            beginRemoveRows({}, int(first), int(i));
            m_rows.remove(first, i - first + 1);
            endRemoveRows();
            i = first;
        }
        for (qsizetype i = 0; i < next.size(); ++i) {
            const Key key = explorerRowKey(next.at(i));
            if (i < m_rows.size() && explorerRowKey(m_rows.at(i)) == key) {
                replaceAt(i, next.at(i));
                continue;
            }
            qsizetype found = -1;
            for (qsizetype j = i + 1; j < m_rows.size(); ++j) {
                if (explorerRowKey(m_rows.at(j)) == key) {
                    found = j;
                    break;
                }
            }
            if (found >= 0) {
                // The row always moves up, since the search starts after i. That makes Qt's
                // "insert before row i" and the list's "end up at i" the same place.
                beginMoveRows({}, int(found), int(found), {}, int(i));
                m_rows.move(found, i);
                endMoveRows();
                replaceAt(i, next.at(i));
            } else {
                beginInsertRows({}, int(i), int(i));
                m_rows.insert(i, next.at(i));
                endInsertRows();
            }
        }
    }

private:
    static QString label(const BrowseNode &node) { return node.label; }
    static QString label(const ObjectHit &hit) { return hit.object.name(); }

    void replaceAt(qsizetype i, const Row &row)
    {
        if (m_rows.at(i) == row)
            return;
        m_rows[i] = row;
        const QModelIndex changed = index(int(i));
        Q_EMIT dataChanged(changed, changed);
    }

    QList<Row> m_rows;
};

} // namespace vantorel
