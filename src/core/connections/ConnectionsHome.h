#pragma once

#include "ConnectionOrdering.h"
#include "ConnectionsViewMode.h"
#include "GroupEditMode.h"
#include "core/workspace/ConnectionLauncher.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <chrono>
#include <optional>

namespace vantorel {

class Connection;
class ConnectionGroup;
class DatabaseService;
class FetchObserver;
class ModelContext;
class UserDefaults;
class WorkspaceHub;

// The state of one window's connections home: the two live queries, the filter, the sheets it
// presents, the selection, and its own launcher through which every connection is opened. It
// lives as long as the home is shown; only the view mode is kept (in the user defaults).
class ConnectionsHome : public QObject
{
    Q_OBJECT
public:
    enum class Content { empty, listing, noMatch };
    // What the running drag carries, as far as the home knows.
    enum class DragKind { group, connection };

    static inline const QString kViewModeKey = QStringLiteral("connections.viewMode");
    static inline const QString kNewConnectionRequested
        = QStringLiteral("vantorel.newConnectionRequested");

    static inline const QString kURLCopied = QStringLiteral("URL copied to clipboard");
    static inline const QString kURLCopiedNoPassword = QStringLiteral("URL copied (no password)");
    static inline const QString kSecretNotRemoved
        = QStringLiteral("Couldn't remove a saved password from the keyring.");
    // Followed by the store's reason.
    static inline const QString kDeleteNotSaved = QStringLiteral("Couldn't delete the connection.");
    static inline const QString kDeleteManyNotSaved
        = QStringLiteral("Couldn't delete the connections.");
    static inline const QString kDuplicateNotSaved
        = QStringLiteral("Couldn't duplicate the connection.");
    static constexpr std::chrono::milliseconds kCopyConfirmationDuration {1800};

    ConnectionsHome(ModelContext &context, WorkspaceHub &hub, UserDefaults &defaults,
                    ConnectionLauncherPtr launcher = {}, QObject *parent = nullptr,
                    std::chrono::milliseconds copyConfirmationDuration = kCopyConfirmationDuration);
    ~ConnectionsHome() override;

    ModelContext &context() const { return m_context; }
    WorkspaceHub &hub() const { return m_hub; }
    ConnectionLauncher &launcher() const { return *m_launcher; }

    // Every stored connection, newest first, as of the last save.
    const QList<Connection *> &connections() const { return m_connectionList; }
    // Every group, by sortOrder.
    const QList<ConnectionGroup *> &groups() const { return m_groupList; }

    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    bool isFiltering() const;
    bool matches(const Connection &connection) const;
    // The text a filter is matched with: trimmed of spaces and tabs, not of line breaks.
    static QString filterText(const QString &searchText);
    static bool matches(const Connection &connection, const QString &searchText);
    // The same with the filter text already made: a list is filtered with one needle.
    static bool matchesNeedle(const Connection &connection, const QString &needle);
    // The connections shown, in section order: sortOrder ascending, ties newest first.
    QList<Connection *> listedConnections() const;
    Content content() const;

    QString viewModeRaw() const;
    ConnectionsViewMode viewMode() const { return connectionsViewMode(viewModeRaw()); }
    void setViewMode(ConnectionsViewMode mode);

    bool showingNewConnection() const { return m_showingNewConnection; }
    void setShowingNewConnection(bool showing);
    Connection *editingConnection() const { return m_editingConnection; }
    void setEditingConnection(Connection *connection);
    const std::optional<GroupEditMode> &groupSheet() const { return m_groupSheet; }
    void setGroupSheet(std::optional<GroupEditMode> sheet);
    const std::optional<QString> &copyConfirmation() const { return m_copyConfirmation; }
    void setCopyConfirmation(std::optional<QString> text);

    // Sections: computed afresh from the queries, the filter and the groups on every call.
    QList<Connection *> sectionConnections(const ConnectionGroup *group) const;
    QList<ConnectionOrdering::Section> sections() const;
    const QSet<QString> &collapsed() const { return m_collapsed; }
    void toggleCollapsed(const QString &key);
    const std::optional<QString> &targetedSection() const { return m_targetedSection; }
    // A drop hovers over the section with this key.
    void targetSection(const QString &key);
    // The drop left that section: cleared only while it is still the targeted one.
    void untargetSection(const QString &key);
    std::optional<DragKind> dragKind() const { return m_dragKind; }
    void setDragKind(std::optional<DragKind> kind);

    // A section's drop: true when taken. dragKind is cleared either way.
    bool dropOnSection(const QStringList &items, ConnectionGroup *group);
    // A card's drop: the dropped connection goes before it, in its section.
    void dropBefore(Connection &target, const QUuid &dropped);
    // Moves save once; a failed save is logged and otherwise ignored.
    void moveGroup(const QUuid &id, std::optional<QUuid> before);
    void moveConnection(const QUuid &id, ConnectionGroup *group, Connection *before = nullptr);
    void moveConnections(const QList<Connection *> &connections, ConnectionGroup *group);

    const QSet<QUuid> &selection() const { return m_selection; }
    const std::optional<QUuid> &selectionAnchor() const { return m_selectionAnchor; }
    void setSelection(const QSet<QUuid> &selection, std::optional<QUuid> anchor);
    // The connections shown top to bottom: sections in order, collapsed ones left out.
    QList<Connection *> visibleConnections() const;
    void toggleSelection(Connection &connection);
    void extendSelection(Connection &connection);
    void selectAll();
    void clearSelection();
    bool showingBulkDeleteConfirm() const { return m_showingBulkDeleteConfirm; }
    void requestBulkDelete();
    void setShowingBulkDeleteConfirm(bool showing);
    // The selected stored connections go (one save) or move, and the selection empties;
    // with none stored, nothing happens.
    void deleteSelected();
    void moveSelected(ConnectionGroup *group);

    ConnectionGroup *groupPendingDelete() const;
    void setGroupPendingDelete(ConnectionGroup *group);
    // The "Delete group?" dialog's destructive button.
    void confirmGroupDelete();

    // The connection the overlay shows: the listed one the launcher is connecting, if any.
    Connection *connectingConnection() const;
    // The connection's session is registered and connected; asking registers nothing.
    bool isConnected(const Connection &connection) const;

    // A card's open action: the selection is emptied first.
    void open(Connection &connection);
    void cancelConnecting();
    // The failure screen's three actions; each first clears the failure.
    void retry();
    void editFailed();
    void dismissFailure();
    // Opens the connection with this id: listed, else fetched, else nothing.
    void openConnection(const QUuid &id);

    // The per-connection actions. Keychain calls run off the main thread; the store changes
    // follow on it, and an action whose connection went meanwhile does nothing more.
    void duplicate(Connection &connection);
    void copyURL(Connection &connection);
    // Shows the text, and clears whatever shows when the duration ends.
    void showCopyConfirmation(const QString &text);
    void deleteConnection(Connection &connection);
    // Each in list order, with one save at the end.
    void deleteConnections(const QList<Connection *> &connections);
    // Disconnects the connection's registered session; registers none.
    void disconnect(Connection &connection);
    // The group goes; its connections stay, ungrouped.
    void deleteGroup(ConnectionGroup &group);
    // Actions still waiting on the keychain.
    int pendingActions() const { return m_pendingActions; }

Q_SIGNALS:
    // The stored connections or groups changed.
    void connectionsChanged();
    void searchTextChanged();
    void viewModeChanged();
    // A sheet or one of the two confirmation dialogs (group, bulk deletion) opened or closed.
    void sheetsChanged();
    void copyConfirmationChanged();
    void selectionChanged();
    // Collapsed sections, the targeted section or the drag kind changed.
    void sectionsChanged();
    void connectingChanged();
    void failureChanged();
    // Copy as URL's text for the clipboard; holdsPassword tells clipboard histories to skip it.
    void urlCopied(const QString &text, bool holdsPassword);
    // An action's keychain calls and store changes are done.
    void actionFinished();

private:
    void handleNotification(const QString &name, const QVariantMap &payload);
    // Reads both queries again; they change only when the store is saved.
    void reload();
    QCoro::Task<> duplicateTask(QPointer<Connection> source);
    QCoro::Task<> copyURLTask(QPointer<Connection> connection);
    QCoro::Task<> deleteTask(QList<QUuid> ids);
    void finishAction();
    // Answers whether the save went through.
    bool saveQuietly();
    // A move's one save; the sections are redrawn even when it failed.
    void saveMove();
    // Drops ids of connections no longer stored, so counts say what a deletion removes.
    void pruneSelection();
    void applySelection(const ConnectionOrdering::Selection &selection);

    ModelContext &m_context;
    WorkspaceHub &m_hub;
    UserDefaults &m_defaults;
    ConnectionLauncherPtr m_launcher;
    DatabaseService &m_service;
    FetchObserver *m_connections;
    FetchObserver *m_groups;
    QList<Connection *> m_connectionList;
    QList<ConnectionGroup *> m_groupList;
    QString m_searchText;
    bool m_showingNewConnection = false;
    QPointer<Connection> m_editingConnection;
    std::optional<GroupEditMode> m_groupSheet;
    std::optional<QString> m_copyConfirmation;
    QSet<QUuid> m_selection;
    std::optional<QUuid> m_selectionAnchor;
    bool m_showingBulkDeleteConfirm = false;
    QPointer<ConnectionGroup> m_groupPendingDelete;
    QSet<QString> m_collapsed;
    std::optional<QString> m_targetedSection;
    std::optional<DragKind> m_dragKind;
    std::chrono::milliseconds m_copyConfirmationDuration;
    int m_pendingActions = 0;
};

} // namespace vantorel
