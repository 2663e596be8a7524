#pragma once

#include "WorkspaceState.h"

#include <QAbstractListModel>
#include <QUuid>

namespace vantorel {

// The workspace's console entries as a list, newest first. Follows the workspace: entries
// appended at the end (and the oldest dropped at the cap) become row insertions at the top and
// removals at the bottom, so a view keeps its scroll position; any other change resets.
class ConsoleListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // int of ConsoleEntry::Kind
        TimestampRole, // QDateTime
        RowCountRole, // qint64, invalid when absent
        DurationRole, // qint64 milliseconds, invalid when absent
        IDRole, // QUuid
    };

    explicit ConsoleListModel(WorkspaceStatePtr state, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The entry shown at row, newest first.
    const ConsoleEntry &entryAt(int row) const;
    // Empties the workspace's console in one change.
    void clear();

private:
    void follow();

    WorkspaceStatePtr m_state;
    // The entries as last shown (a shared copy), in the workspace's order, and their ids.
    QList<ConsoleEntry> m_entries;
    QList<QUuid> m_shown;
};

} // namespace vantorel
