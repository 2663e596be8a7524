/*
 * Shows the workspace's console entries to Qt views newest first, while keeping its copy oldest
 * first as the workspace does. Each change signal compares the ids last shown with the current
 * ones and yields row removals and insertions, or a reset. Views are answered from the copy, so
 * they see the old rows until the matching begin call.
 */
#include "ConsoleListModel.h"

namespace vantorel {

namespace {

QList<QUuid> idsOf(const QList<ConsoleEntry> &entries)
{
    QList<QUuid> ids;
    ids.reserve(entries.size());
    for (const ConsoleEntry &entry : entries)
        ids.append(entry.id);
    return ids;
}

// How many of the oldest shown entries are gone and how many new ones follow the rest, when
// the new list is the old one with its head dropped and entries appended; nullopt otherwise.
struct Shift
{
    qsizetype dropped = 0;
    qsizetype appended = 0;
};

// Anchors on the last old id: before [a b c d] and after [c d e] give kept 2, dropped 2 and
// appended 1, once c and d have matched in order.
std::optional<Shift> shiftBetween(const QList<QUuid> &before, const QList<QUuid> &after)
{
    if (before.isEmpty())
        return Shift {0, after.size()};
    const qsizetype kept = after.indexOf(before.constLast()) + 1;
    // With the anchor gone, an empty new list is a plain removal of all rows; any other list has
    // to be reset.
    if (kept == 0)
        return after.isEmpty() ? std::optional<Shift>(Shift {before.size(), 0}) : std::nullopt;
    const qsizetype dropped = before.size() - kept;
    // More entries up to the anchor than the old list held cannot come from dropping its head.
    if (dropped < 0)
        return std::nullopt;
    for (qsizetype i = 0; i < kept; ++i) {
        if (after.at(i) != before.at(dropped + i))
            return std::nullopt;
    }
    return Shift {dropped, after.size() - kept};
}

} // namespace

ConsoleListModel::ConsoleListModel(WorkspaceStatePtr state, QObject *parent)
    : QAbstractListModel(parent),
      m_state(std::move(state)),
      m_entries(m_state->consoleEntries()),
      m_shown(idsOf(m_entries))
{
    connect(m_state.get(), &WorkspaceState::consoleEntriesChanged, this, &ConsoleListModel::follow);
}

int ConsoleListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

const ConsoleEntry &ConsoleListModel::entryAt(int row) const
{
    // With 3 entries, row 0 is index 2 and row 2 is index 0. The row must be in range, as it is
    // not checked here.
    return m_entries.at(m_entries.size() - 1 - row);
}

QVariant ConsoleListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ConsoleEntry &entry = entryAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return entry.message;
    case KindRole:
        return int(entry.kind);
    case TimestampRole:
        return entry.timestamp;
    case RowCountRole:
        return entry.rowCount ? QVariant(*entry.rowCount) : QVariant();
    case DurationRole:
        return entry.durationMS ? QVariant(*entry.durationMS) : QVariant();
    case IDRole:
        return entry.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> ConsoleListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KindRole, "kind");
    names.insert(TimestampRole, "timestamp");
    names.insert(RowCountRole, "rowCount");
    names.insert(DurationRole, "durationMS");
    names.insert(IDRole, "id");
    return names;
}

void ConsoleListModel::clear()
{
    // The rows are not touched here; the workspace's change signal brings the removal about
    // through follow.
    m_state->setConsoleEntries({});
}

void ConsoleListModel::follow()
{
    QList<QUuid> now = idsOf(m_state->consoleEntries());
    const std::optional<Shift> shift = shiftBetween(m_shown, now);
    if (!shift) {
        beginResetModel();
        m_shown = std::move(now);
        m_entries = m_state->consoleEntries();
        endResetModel();
        return;
    }
    // Rows are newest first: the dropped oldest entries are the last rows.
    if (shift->dropped > 0) {
        const int last = int(m_shown.size()) - 1;
        // With 5 rows shown and 2 dropped, rows 3 to 4 go.
        beginRemoveRows({}, last - int(shift->dropped) + 1, last);
        m_shown.remove(0, shift->dropped);
        m_entries.remove(0, shift->dropped);
        endRemoveRows();
    }
    if (shift->appended > 0) {
        beginInsertRows({}, 0, int(shift->appended) - 1);
        m_shown = std::move(now);
        m_entries = m_state->consoleEntries();
        endInsertRows();
    }
}

} // namespace vantorel
