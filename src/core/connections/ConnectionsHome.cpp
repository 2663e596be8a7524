/*
 * Holds the state behind one connections home and turns user actions and app notifications into
 * launches, sheets and signals. Two fetch observers feed reload(), which refreshes the cached
 * lists that filtering, lookup and content() read. Setters store a value and emit the matching
 * signal, whereas the view mode goes through the user defaults and comes back as their change
 * signal. Opening, retrying and cancelling all go through the launcher, whose own signals are
 * passed on.
 */
#include "ConnectionsHome.h"

#include "core/app/WorkspaceCommands.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/BlankText.h"
#include "core/platform/UserDefaults.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/FetchObserver.h"
#include "core/store/ModelContext.h"
#include "core/workspace/WorkspaceHub.h"

#include <algorithm>

namespace vantorel {

// m_service is taken from the launcher, so m_launcher has to stay declared before it: members are
// initialised in declaration order. Without a launcher passed in, the home creates its own. Both
// observers are children of this object and are deleted with it.
ConnectionsHome::ConnectionsHome(ModelContext &context, WorkspaceHub &hub, UserDefaults &defaults,
                                 ConnectionLauncherPtr launcher, QObject *parent,
                                 std::chrono::milliseconds copyConfirmationDuration)
    : QObject(parent),
      m_context(context),
      m_hub(hub),
      m_defaults(defaults),
      m_launcher(launcher ? std::move(launcher) : ConnectionLauncher::create()),
      m_service(m_launcher->service()),
      m_connections(new FetchObserver(
          &context, FetchDescriptor::of<Connection>().sortedBy(Connection::Field::createdAt, false),
          this)),
      m_groups(new FetchObserver(
          &context,
          FetchDescriptor::of<ConnectionGroup>().sortedBy(ConnectionGroup::Field::sortOrder), this)),
      m_copyConfirmationDuration(copyConfirmationDuration)
{
    connect(m_connections, &FetchObserver::changed, this, &ConnectionsHome::reload);
    connect(m_groups, &FetchObserver::changed, this, &ConnectionsHome::reload);
    // Fills the lists at once, so connections() and groups() are usable before the first change
    // signal.
    reload();
    connect(m_launcher.get(), &ConnectionLauncher::connectingIDChanged, this,
            &ConnectionsHome::connectingChanged);
    connect(m_launcher.get(), &ConnectionLauncher::failureChanged, this,
            &ConnectionsHome::failureChanged);
    // The signal hangs on the stored value and not on setViewMode(), so a change written elsewhere
    // through the same defaults object is noticed too.
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == kViewModeKey)
            Q_EMIT viewModeChanged();
    });
    connect(&AppNotifications::instance(), &AppNotifications::posted, this,
            &ConnectionsHome::handleNotification);
}

ConnectionsHome::~ConnectionsHome() = default;

void ConnectionsHome::reload()
{
    m_connectionList = m_connections->typedResults<Connection>();
    m_groupList = m_groups->typedResults<ConnectionGroup>();
    // Comes after the lists are replaced, since it checks against them, and before the signal, so
    // listeners don't see selected ids that are gone.
    pruneSelection();
    Q_EMIT connectionsChanged();
}

void ConnectionsHome::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
}

QString ConnectionsHome::filterText(const QString &searchText)
{
    return trimmedOfSpacesAndTabs(searchText);
}

bool ConnectionsHome::isFiltering() const
{
    return !filterText(m_searchText).isEmpty();
}

bool ConnectionsHome::matches(const Connection &connection, const QString &searchText)
{
    return matchesNeedle(connection, filterText(searchText));
}

bool ConnectionsHome::matchesNeedle(const Connection &connection, const QString &needle)
{
    // An empty needle lets everything through, so a search of only spaces or tabs behaves like no
    // search.
    if (needle.isEmpty())
        return true;
    // Letter case is ignored, accents still count.
    return connection.name().contains(needle, Qt::CaseInsensitive)
        || connection.host().contains(needle, Qt::CaseInsensitive);
}

bool ConnectionsHome::matches(const Connection &connection) const
{
    return matches(connection, m_searchText);
}

QList<Connection *> ConnectionsHome::listedConnections() const
{
    QList<Connection *> listed;
    const QString needle = filterText(m_searchText);
    for (Connection *connection : connections()) {
        if (matchesNeedle(*connection, needle))
            listed.append(connection);
    }
    ConnectionOrdering::sortInSectionOrder(listed);
    return listed;
}

ConnectionsHome::Content ConnectionsHome::content() const
{
    const QList<Connection *> all = connections();
    // Tested before the filter, so a home with nothing stored reports empty, not noMatch, even
    // while a search text is set.
    if (all.isEmpty())
        return Content::empty;
    const QString needle = filterText(m_searchText);
    if (needle.isEmpty())
        return Content::listing;
    const bool any = std::any_of(all.begin(), all.end(),
                                 [&needle](const Connection *c) { return matchesNeedle(*c, needle); });
    return any ? Content::listing : Content::noMatch;
}

QString ConnectionsHome::viewModeRaw() const
{
    return m_defaults.stringValue(kViewModeKey, QStringLiteral("list"));
}

void ConnectionsHome::setViewMode(ConnectionsViewMode mode)
{
    m_defaults.setValue(kViewModeKey, rawValue(mode));
}

void ConnectionsHome::setShowingNewConnection(bool showing)
{
    if (m_showingNewConnection == showing)
        return;
    m_showingNewConnection = showing;
    Q_EMIT sheetsChanged();
}

void ConnectionsHome::setEditingConnection(Connection *connection)
{
    if (m_editingConnection == connection)
        return;
    m_editingConnection = connection;
    Q_EMIT sheetsChanged();
}

// Emits on every call, without comparing first as the neighbouring setters do.
void ConnectionsHome::setGroupSheet(std::optional<GroupEditMode> sheet)
{
    m_groupSheet = sheet;
    Q_EMIT sheetsChanged();
}

void ConnectionsHome::setCopyConfirmation(std::optional<QString> text)
{
    if (m_copyConfirmation == text)
        return;
    m_copyConfirmation = std::move(text);
    Q_EMIT copyConfirmationChanged();
}

void ConnectionsHome::setSelection(const QSet<QUuid> &selection, std::optional<QUuid> anchor)
{
    // Ids and anchor are compared and set as a pair, so a change of the anchor alone still emits,
    // and a change of both emits once.
    if (m_selection == selection && m_selectionAnchor == anchor)
        return;
    m_selection = selection;
    m_selectionAnchor = anchor;
    Q_EMIT selectionChanged();
}

Connection *ConnectionsHome::connectingConnection() const
{
    const std::optional<QUuid> &id = m_launcher->connectingID();
    if (!id)
        return nullptr;
    // The launcher may be connecting something that isn't in the list, such as a connection
    // openConnection() fetched directly; the answer is then null.
    for (Connection *connection : connections()) {
        if (connection->id() == *id)
            return connection;
    }
    return nullptr;
}

bool ConnectionsHome::isConnected(const Connection &connection) const
{
    const DatabaseSessionPtr session = m_service.existingSession(connection.id());
    // A session that exists but is in another state, such as still connecting, doesn't count.
    return session && session->state().kind == DatabaseSession::State::Kind::connected;
}

void ConnectionsHome::open(Connection &connection)
{
    setSelection({}, std::nullopt);
    m_launcher->launch(connection, m_hub, m_context);
}

void ConnectionsHome::cancelConnecting()
{
    if (Connection *connection = connectingConnection())
        m_launcher->cancel(*connection);
}

void ConnectionsHome::retry()
{
    // Copied by value, because the launcher's failure is cleared below while the connection in it
    // is still needed.
    const std::optional<ConnectionLauncher::Failure> failure = m_launcher->failure();
    if (!failure)
        return;
    // Cleared before the launch, so that a failure the new attempt reports isn't wiped. If the
    // failure has no connection, clearing it is all that happens.
    m_launcher->setFailure(std::nullopt);
    if (failure->connection)
        m_launcher->launch(*failure->connection, m_hub, m_context);
}

void ConnectionsHome::editFailed()
{
    const std::optional<ConnectionLauncher::Failure> failure = m_launcher->failure();
    if (!failure)
        return;
    m_launcher->setFailure(std::nullopt);
    // A null connection here means no edit sheet is shown.
    setEditingConnection(failure->connection);
}

void ConnectionsHome::dismissFailure()
{
    if (m_launcher->failure())
        m_launcher->setFailure(std::nullopt);
}

// Looks in the cached list first and asks the store only when the id isn't there. Unlike open(),
// it leaves the selection as it is.
void ConnectionsHome::openConnection(const QUuid &id)
{
    if (id.isNull())
        return;
    for (Connection *connection : connections()) {
        if (connection->id() == id) {
            m_launcher->launch(*connection, m_hub, m_context);
            return;
        }
    }
    // Saved a moment ago, perhaps not in the live query yet.
    QList<Connection *> fetched;
    try {
        fetched = m_context.fetch<Connection>(FetchDescriptor::of<Connection>().where(
            Connection::Field::id, QVariant::fromValue(id)));
    } catch (const std::exception &) {
        // A failed fetch is treated like an unknown id: nothing opens and nothing is reported.
        return;
    }
    if (!fetched.isEmpty())
        m_launcher->launch(*fetched.first(), m_hub, m_context);
}

void ConnectionsHome::handleNotification(const QString &name, const QVariantMap &payload)
{
    if (name == kNewConnectionRequested) {
        setShowingNewConnection(true);
        return;
    }
    if (name != WorkspaceNotification::openConnection)
        return;
    const QVariant object = payload.value(WorkspaceNotification::objectKey);
    // The type is compared exactly because value<QUuid>() would also convert a string. A missing
    // key gives an invalid variant and ends here too.
    if (object.metaType() != QMetaType::fromType<QUuid>())
        return;
    openConnection(object.value<QUuid>());
}

} // namespace vantorel
