#pragma once

#include <QMainWindow>
#include <functional>

class QMenu;
class QAction;

namespace vantorel {

class AppUpdater;
class ModelContainer;
class RootView;
class UserDefaults;

// One launcher window: its own root view and its own menu bar ("Vantorel" with New Window,
// Check for Updates… when the updater can check, and Settings…, the Workspace menu, and Help
// with Keyboard Shortcuts).
// The menu commands only post notifications; open windows act on them.
class LauncherWindow : public QMainWindow
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> newWindow;
        std::function<void()> showSettings;
        // Run once when the window is first shown.
        std::function<void(LauncherWindow &)> launchTask;
    };

    LauncherWindow(ModelContainer *container, UserDefaults &defaults, AppUpdater *updater,
                   Actions actions, QWidget *parent = nullptr);

    static constexpr int kDefaultWidth = 1280;
    static constexpr int kDefaultHeight = 820;
    // The size a new window opens at on a screen with this available area.
    static QSize defaultSize(const QRect &available);

    RootView *rootView() const { return m_root; }
    QMenu *applicationMenu() const { return m_appMenu; }
    QMenu *workspaceMenu() const { return m_workspaceMenu; }
    QMenu *helpMenu() const { return m_helpMenu; }
    // The menu-bar action with this title, searched through every menu and submenu.
    QAction *findAction(const QString &title) const;
    int launchTaskRuns() const { return m_launchTaskRuns; }

protected:
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildMenus();
    // Under a window manager the frame adds to the size: a window whose frame runs off the
    // screen is made smaller (not below its minimum), and moved onto it when first framed.
    void scheduleKeepOnScreen();
    void keepOnScreen();
    void rebuildWorkspaceMenu();

    UserDefaults &m_defaults;
    AppUpdater *m_updater;
    Actions m_actions;
    RootView *m_root = nullptr;
    QMenu *m_appMenu = nullptr;
    QMenu *m_workspaceMenu = nullptr;
    QMenu *m_helpMenu = nullptr;
    int m_launchTaskRuns = 0;
    bool m_keepOnScreenScheduled = false;
    bool m_placedInFrame = false;
};

} // namespace vantorel
