#pragma once

#include "ConnectionCardItem.h"
#include "core/connections/ConnectionOrdering.h"
#include "core/workspace/ConnectionLauncher.h"

#include <QHash>
#include <QList>

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMessageBox;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace vantorel {

class Connection;
class ConnectionFailedView;
class ConnectionGridView;
class ConnectionGroup;
class ConnectionSection;
class ConnectingOverlay;
class ConnectionsHome;
class ContentViewSections;
class ContentViewSheets;
class GroupEditSheet;
class ModelContext;
class NewConnectionSheet;
class SegmentedPicker;
class SelectionBar;
class StyledButton;
class UserDefaults;
class WorkspaceHub;

// The connections home of one window: the toolbar, the empty state or the filter and the
// connections as cards or rows, the sheets it presents, and the connecting and failure
// screens over it. Its state is a ConnectionsHome; this view only draws it, its group sections
// kept by a ContentViewSections and its sheets presented by a ContentViewSheets.
class ContentView : public QWidget
{
    Q_OBJECT
public:
    // What the clicks, selection, grouping, ordering and menu entries of the cards do; each
    // one left empty falls back to the home's own operation. One set serves all the cards.
    using Actions = ConnectionCardActions;
    using ActionsPtr = std::shared_ptr<const ConnectionCardActions>;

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
    // The one container shown while no group exists.
    ConnectionGridView *grid() const { return m_grid; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The sections shown while groups exist, top to bottom.
    const QList<ConnectionSection *> &sections() const;
    ConnectionSection *section(const QString &key) const;
    QWidget *noMatchNotice() const { return m_noMatch; }
    QLabel *noMatchLabel() const { return m_noMatchText; }
    ConnectingOverlay *connectingOverlay() const;
    ConnectionFailedView *failureView() const;
    QLabel *copyToast() const { return m_toast; }
    SelectionBar *selectionBar() const { return m_selectionBar; }
    QMessageBox *groupDeleteDialog() const;
    QMessageBox *bulkDeleteDialog() const;
    QAction *selectAllAction() const { return m_selectAll; }
    QAction *deleteSelectedAction() const { return m_deleteSelected; }
    QAction *clearSelectionAction() const { return m_clearSelection; }
    NewConnectionSheet *newConnectionSheet() const;
    NewConnectionSheet *editSheet() const;
    GroupEditSheet *groupSheet() const;

    static constexpr int kFadeMs = 250;
    static constexpr int kStripFadeMs = 180;
    // A drag this close to the top or bottom of the list scrolls it, a step every tick.
    static constexpr int kDragScrollEdge = 32;
    static constexpr int kDragScrollStep = 18;
    static constexpr int kDragScrollTickMs = 40;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildToolbar();
    QWidget *buildEmptyState();
    QWidget *buildListing();
    void buildCommands();
    void refresh();
    void refreshItems();
    // The items for the content state the caller has just decided.
    void refreshItemsFor(int content);
    // The selection commands act on the list: never in the filter field or under a cover.
    void syncCommands(const QWidget *focused);
    void syncSelectionBar();
    void syncOverlay();
    void syncFailure();
    void syncToast();
    Actions withHomeActions(Actions actions) const;
    void placeLayers();
    // Drags over the list scroll it near its edges; each widget that takes drops reports them.
    void watchDrags(QWidget *widget);
    void dragScrollAt(const QPoint &global);
    void fadeIn(QWidget *widget, int ms);
    void fadeOut(QWidget *widget, int ms);

    ConnectionsHome *m_home;
    ActionsPtr m_actions;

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
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    ConnectionGridView *m_grid = nullptr;
    ContentViewSections *m_sections = nullptr;
    QWidget *m_noMatch = nullptr;
    QLabel *m_noMatchText = nullptr;
    QPointer<ConnectingOverlay> m_overlay;
    QUuid m_overlayFor;
    QPointer<ConnectionFailedView> m_failure;
    QUuid m_failureID;
    QLabel *m_toast = nullptr;
    SelectionBar *m_selectionBar = nullptr;
    QAction *m_selectAll = nullptr;
    QAction *m_deleteSelected = nullptr;
    QAction *m_clearSelection = nullptr;
    QTimer *m_dragScroll = nullptr;
    int m_dragScrollStep = 0;
    ContentViewSheets *m_sheets = nullptr;
};

} // namespace vantorel
