#pragma once

#include "core/workspace/ConnectionLauncher.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace vantorel {

class Connection;
class ConnectionFailedView;
class ConnectionGridView;
class ConnectionGroup;
class ConnectingOverlay;
class ConnectionsHome;
class GroupEditSheet;
class ModelContext;
class NewConnectionSheet;
class SegmentedPicker;
class StyledButton;
class UserDefaults;
class WorkspaceHub;

// The connections home of one window: the toolbar, the empty state or the filter and the
// connections as cards or rows, the sheets it presents, and the connecting and failure
// screens over it. Its state is a ConnectionsHome; this view only draws it.
class ContentView : public QWidget
{
    Q_OBJECT
public:
    // What the selection, grouping, ordering and per-connection actions do; each is left
    // empty until its feature fills it in, except that disconnect, duplicate, copy as URL and
    // delete fall back to the home's own operations.
    struct Actions
    {
        std::function<void(Connection &)> shiftSelect;
        std::function<void(Connection &)> cmdSelect;
        std::function<void(Connection &)> toggleSelect;
        std::function<void(Connection &)> disconnect;
        std::function<void(Connection &)> duplicate;
        std::function<void(Connection &)> copyURL;
        std::function<void(Connection &)> remove;
        std::function<void(Connection &, ConnectionGroup *)> move;
        std::function<void(Connection &, const QUuid &)> dropBefore;
    };

    ContentView(ModelContext &context, WorkspaceHub &hub, UserDefaults &defaults,
                ConnectionLauncherPtr launcher = {}, QWidget *parent = nullptr);
    ~ContentView() override;

    // Makes every window's root view show a fresh home over its own hub while no workspace
    // is active.
    static void installAsHome();

    ConnectionsHome &home() const { return *m_home; }
    void setActions(Actions actions);

    SegmentedPicker *viewPicker() const { return m_picker; }
    QToolButton *newGroupButton() const { return m_newGroup; }
    QToolButton *newConnectionButton() const { return m_newConnection; }
    QStackedWidget *pages() const { return m_pages; }
    QWidget *emptyState() const { return m_empty; }
    StyledButton *connectFirstButton() const { return m_connectFirst; }
    QWidget *listing() const { return m_listing; }
    QLineEdit *filterEdit() const { return m_filter; }
    QToolButton *clearFilterButton() const { return m_clearFilter; }
    ConnectionGridView *grid() const { return m_grid; }
    QWidget *noMatchNotice() const { return m_noMatch; }
    QLabel *noMatchLabel() const { return m_noMatchText; }
    ConnectingOverlay *connectingOverlay() const;
    ConnectionFailedView *failureView() const;
    QLabel *copyToast() const { return m_toast; }
    NewConnectionSheet *newConnectionSheet() const;
    NewConnectionSheet *editSheet() const;
    GroupEditSheet *groupSheet() const;

    static constexpr int kFadeMs = 250;
    static constexpr int kStripFadeMs = 180;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildToolbar();
    QWidget *buildEmptyState();
    QWidget *buildListing();
    void refresh();
    void refreshItems();
    // The items for the content state the caller has just decided.
    void refreshItemsFor(int content);
    void syncOverlay();
    void syncFailure();
    void syncSheets();
    void syncToast();
    Actions withHomeActions(Actions actions) const;
    void putOnClipboard(const QString &text, bool holdsPassword);
    void placeLayers();
    void fadeIn(QWidget *widget, int ms);
    void fadeOut(QWidget *widget, int ms);

    ConnectionsHome *m_home;
    Actions m_actions;
    bool m_connectionDrag = false;

    SegmentedPicker *m_picker = nullptr;
    QToolButton *m_newGroup = nullptr;
    QToolButton *m_newConnection = nullptr;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_empty = nullptr;
    StyledButton *m_connectFirst = nullptr;
    QWidget *m_listing = nullptr;
    QLineEdit *m_filter = nullptr;
    QToolButton *m_clearFilter = nullptr;
    QStackedWidget *m_results = nullptr;
    ConnectionGridView *m_grid = nullptr;
    QWidget *m_noMatch = nullptr;
    QLabel *m_noMatchText = nullptr;
    QPointer<ConnectingOverlay> m_overlay;
    QUuid m_overlayFor;
    QPointer<ConnectionFailedView> m_failure;
    QUuid m_failureID;
    QLabel *m_toast = nullptr;
    QPointer<NewConnectionSheet> m_newSheet;
    QPointer<NewConnectionSheet> m_editSheet;
    QPointer<Connection> m_editSheetFor;
    QPointer<GroupEditSheet> m_groupSheet;
};

} // namespace vantorel
