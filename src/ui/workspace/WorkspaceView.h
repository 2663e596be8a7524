#pragma once

#include "core/workspace/WorkspaceState.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QShortcut;
class QSplitter;
class QVariantAnimation;

namespace vantorel {

class CardChrome;
class ChatResizeHandle;
class Connection;
class ConsolePanel;
class EditorTabsContainer;
class ModelContext;
class UserDefaults;
class WorkspaceHeader;
class WorkspaceNotifications;
class WorkspaceStatusBar;

// How long the view's animated changes take (0: at once).
struct WorkspaceViewDurations
{
    int drawerMS = 350; // the card sliding over the explorer drawer
    int chatMS = 340; // the chat column coming and going
    int defaultMS = 250;
};

// The main content of a window while a workspace is active: the card (header, the editor
// column of tabs over the optional console beside the optional row side pane, the status bar)
// over the explorer drawer it uncovers by sliding down, and the assistant chat column with
// its drag handle. It presents the saved-queries and boards sheets, receives the workspace
// notifications and carries the explorer's shortcut. Everything that outlives it lives in the
// workspace or the shared user defaults; a fresh view is made for each workspace shown.
class WorkspaceView : public QWidget
{
    Q_OBJECT
public:
    using Durations = WorkspaceViewDurations;

    static constexpr int leadingMargin = 10;
    static constexpr int margin = 8;
    static constexpr int viewMinimumHeight = 600;
    static constexpr int revealHeight = 520;
    static constexpr int searchGap = 14;
    static constexpr int drawerHeight = revealHeight - searchGap;
    static constexpr int editorColumnMinimum = 738;
    static constexpr int editorColumnMinimumBesidePane = 438;
    static constexpr int editorColumnIdealBesidePane = 720;
    static constexpr int sidePaneMinimum = 300;
    static constexpr int sidePaneIdeal = 360;
    static constexpr int sidePaneMaximum = 560;
    static constexpr int tabsMinimumHeight = 200;
    static constexpr int consoleMinimumHeight = 120;
    static constexpr int consoleIdealHeight = 180;

    WorkspaceView(WorkspaceStatePtr state, Connection *connection, UserDefaults &defaults,
                  Durations durations = {}, QWidget *parent = nullptr);
    ~WorkspaceView() override;

    const WorkspaceStatePtr &state() const { return m_state; }
    // Where the views inside find the connection's saved queries and the user defaults.
    ModelContext *modelContext() const;
    UserDefaults *defaults() const;

    QWidget *card() const { return m_card; }
    CardChrome *chrome() const { return m_chrome; }
    WorkspaceHeader *header() const { return m_header; }
    EditorTabsContainer *tabsContainer() const { return m_tabs; }
    QSplitter *splitArea() const { return m_split; }
    QSplitter *editorColumn() const { return m_editorColumn; }
    // Null until the console was first shown.
    ConsolePanel *consolePanel() const { return m_console; }
    bool showsConsole() const;
    // The insert pane or the inspector (with its close button), null while neither applies.
    QWidget *sidePane() const { return m_sidePaneContent; }
    QWidget *sidePaneColumn() const { return m_sidePane; }
    WorkspaceStatusBar *statusBar() const { return m_statusBar; }
    QWidget *drawer() const { return m_drawer; }
    QWidget *chatColumn() const { return m_chatFrame; }
    QWidget *chatView() const { return m_chat; }
    ChatResizeHandle *resizeHandle() const { return m_handle; }
    QShortcut *explorerShortcut() const { return m_shortcut; }
    WorkspaceNotifications *notifications() const { return m_notifications; }

    // The width of the row the card and the chat share.
    int available() const;
    // The chat column is wanted and a tab is open.
    bool chatColumnVisible() const;
    // The chat width shown: the stored wish clamped to the row.
    double chatWidth() const;
    // Where the card is now: revealHeight while the drawer is open, 0 otherwise.
    int cardOffset() const { return m_cardOffset; }

    bool showingSavedQueries() const { return m_showingSavedQueries; }
    bool showingBoards() const { return m_showingBoards; }
    void setShowingSavedQueries(bool showing);
    void setShowingBoards(bool showing);
    QDialog *savedQueriesSheet() const { return m_savedQueriesSheet; }
    QDialog *boardsSheet() const { return m_boardsSheet; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildCard();
    void placeChildren();
    void followDefaults(const QString &key);
    void updateConsole();
    void updateSidePane();
    // The console's and the side pane's ideal sizes, once their splitters have room.
    void applyIdealSizes();
    QWidget *makeInspector();
    void updateChatColumn();
    void setChatFrameWidth(double width);
    void drawerChanged();
    void setCardOffset(int offset);
    void closeDrawerAtOnce();
    void rebuildShortcut();
    void presentSavedQueries();
    void presentBoards();
    bool animates(int durationMS) const;

    WorkspaceStatePtr m_state;
    QPointer<Connection> m_connection;
    QPointer<UserDefaults> m_defaults;
    Durations m_durations;

    QWidget *m_drawer = nullptr;
    QWidget *m_card = nullptr;
    CardChrome *m_chrome = nullptr;
    WorkspaceHeader *m_header = nullptr;
    QSplitter *m_split = nullptr;
    QSplitter *m_editorColumn = nullptr;
    EditorTabsContainer *m_tabs = nullptr;
    ConsolePanel *m_console = nullptr;
    QWidget *m_sidePane = nullptr;
    QPointer<QWidget> m_sidePaneContent;
    QString m_sidePaneKey;
    bool m_consoleSizesPending = false;
    bool m_sidePaneSizesPending = false;
    WorkspaceStatusBar *m_statusBar = nullptr;
    QWidget *m_chatFrame = nullptr;
    QWidget *m_chat = nullptr;
    ChatResizeHandle *m_handle = nullptr;
    QShortcut *m_shortcut = nullptr;
    WorkspaceNotifications *m_notifications = nullptr;

    int m_cardOffset = 0;
    QVariantAnimation *m_cardAnimation = nullptr;
    bool m_chatVisible = false;
    double m_chatFrameWidth = 0;
    QVariantAnimation *m_chatAnimation = nullptr;

    bool m_showingSavedQueries = false;
    bool m_showingBoards = false;
    QPointer<QDialog> m_savedQueriesSheet;
    QPointer<QDialog> m_boardsSheet;
};

} // namespace vantorel
