/*
 * Makes a top-level window with a RootView at its centre and a menu bar, and keeps its frame
 * within the screen. Menu commands run a callback from Actions, trigger a workspace entry or post
 * a named notification that listeners pick up. The Workspace menu is built from the user defaults
 * and made again when one of its shortcut keys changes. Show, move and resize events lead to one
 * queued fitting step, and the first show also runs the launch task.
 */
#include "LauncherWindow.h"

#include "RootView.h"
#include "core/app/AppUpdater.h"
#include "core/app/WorkspaceCommands.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <algorithm>

namespace vantorel {

namespace {

// RootView.cpp listens for this same string; changing only one of the two leaves the Help command
// without effect.
const QString kShowKeyboardShortcuts = QStringLiteral("vantorel.showKeyboardShortcuts");

void addEntries(QMenu *menu, const QList<WorkspaceMenuEntry> &entries)
{
    for (const WorkspaceMenuEntry &entry : entries) {
        switch (entry.kind) {
        case WorkspaceMenuEntry::Kind::separator:
            menu->addSeparator();
            break;
        case WorkspaceMenuEntry::Kind::submenu:
            addEntries(menu->addMenu(entry.title), entry.children);
            break;
        case WorkspaceMenuEntry::Kind::item: {
            QAction *action = menu->addAction(entry.title);
            if (entry.shortcut)
                action->setShortcut(QKeySequence(*entry.shortcut));
            // The lambda holds its own copy of the entry, because the list is a temporary in
            // rebuildWorkspaceMenu() and is gone before the user clicks. With the action as
            // context, deleting the action also ends the connection.
            QObject::connect(action, &QAction::triggered, action, [entry] { entry.trigger(); });
            break;
        }
        }
    }
}

// Searches depth first and compares an action before entering its submenu, so the first match in
// menu order wins, and a submenu can itself be found by its title. The whole text must match,
// including the "…" of "Settings…".
QAction *findIn(const QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == title)
            return action;
        if (QMenu *sub = action->menu()) {
            if (QAction *found = findIn(sub, title))
                return found;
        }
    }
    return nullptr;
}

} // namespace

LauncherWindow::LauncherWindow(ModelContainer *container, UserDefaults &defaults,
                               AppUpdater *updater, Actions actions, QWidget *parent)
    : QMainWindow(parent), m_defaults(defaults), m_updater(updater), m_actions(std::move(actions))
{
    setWindowTitle(QStringLiteral("Vantorel"));
    // Closing deletes the window, so it must be made with new, and a plain pointer to it dangles
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    if (const QScreen *shown = screen())
        resize(defaultSize(shown->availableGeometry()));
    else
        resize(kDefaultWidth, kDefaultHeight);
    m_root = new RootView(container, defaults, this);
    setCentralWidget(m_root);
    buildMenus();

    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (workspaceMenuShortcutKeys().contains(key))
            rebuildWorkspaceMenu();
    });
    // Every window asks for the check the menu command posts.
    connect(&AppNotifications::instance(), &AppNotifications::posted, this,
            [this](const QString &name) {
                if (name == AppUpdater::checkForUpdatesNotification && m_updater)
                    m_updater->checkForUpdates();
            });
}

// Width and height are limited separately: an available area of 1920 × 1040 gives 1280 × 820, and
// one of 1280 × 760 gives 1280 × 760.
QSize LauncherWindow::defaultSize(const QRect &available)
{
    // A window taller than a small screen (1280 × 800) loses its bottom edge off it.
    return QSize(kDefaultWidth, kDefaultHeight).boundedTo(available.size());
}

void LauncherWindow::buildMenus()
{
    QMenuBar *bar = menuBar();
    m_appMenu = bar->addMenu(QStringLiteral("Vantorel"));
    QAction *newWindow = m_appMenu->addAction(QStringLiteral("New Window"));
    // Ctrl+N belongs to "New connection" on the home screen.
    newWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    connect(newWindow, &QAction::triggered, this, [this] {
        if (m_actions.newWindow)
            m_actions.newWindow();
    });
    m_appMenu->addSeparator();
    // A build without a feed address has nothing to check, so it offers no check.
    if (m_updater && m_updater->canCheckForUpdates()) {
        QAction *check = m_appMenu->addAction(QStringLiteral("Check for Updates…"));
        connect(check, &QAction::triggered, this,
                [] { AppNotifications::instance().post(AppUpdater::checkForUpdatesNotification); });
        m_appMenu->addSeparator();
    }
    QAction *settings = m_appMenu->addAction(QStringLiteral("Settings…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, [this] {
        if (m_actions.showSettings)
            m_actions.showSettings();
    });
    m_appMenu->addSeparator();
    QAction *quit = m_appMenu->addAction(QStringLiteral("Quit Vantorel"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    // Asks the windows to close instead of leaving the event loop directly, so a window that
    // refuses its close event can stop the quit.
    connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);

    m_workspaceMenu = bar->addMenu(QStringLiteral("Workspace"));
    rebuildWorkspaceMenu();

    m_helpMenu = bar->addMenu(QStringLiteral("Help"));
    QAction *shortcuts = m_helpMenu->addAction(QStringLiteral("Keyboard Shortcuts"));
    // Ctrl+Shift+/ arrives as Ctrl+? on the keyboards where ? is shifted /.
    shortcuts->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Question));
    connect(shortcuts, &QAction::triggered, this,
            [] { AppNotifications::instance().post(kShowKeyboardShortcuts); });
}

void LauncherWindow::rebuildWorkspaceMenu()
{
    // clear() does not delete submenus, which are child widgets of this menu and would pile up
    // with each rebuild. They are collected first, while the actions still lead to them.
    // deleteLater() keeps a submenu alive until control is back in the event loop, in case one of
    // its own actions led here.
    for (QAction *action : m_workspaceMenu->actions()) {
        if (QMenu *sub = action->menu())
            sub->deleteLater();
    }
    m_workspaceMenu->clear();
    addEntries(m_workspaceMenu, workspaceMenuEntries(m_defaults));
}

// Returns null when no title matches. An action from the Workspace menu is valid only until the
// next rebuildWorkspaceMenu().
QAction *LauncherWindow::findAction(const QString &title) const
{
    for (QMenu *menu : {m_appMenu, m_workspaceMenu, m_helpMenu}) {
        if (QAction *found = findIn(menu, title))
            return found;
    }
    return nullptr;
}

void LauncherWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // The window manager moves a window as it frames it, so the frame is known by then; later
    // moves are the user's own.
    if (!m_placedInFrame)
        scheduleKeepOnScreen();
}

void LauncherWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    scheduleKeepOnScreen();
}

void LauncherWindow::scheduleKeepOnScreen()
{
    // One pending check serves a whole burst of moves and resizes and sees their final geometry.
    if (m_keepOnScreenScheduled || !isVisible())
        return;
    m_keepOnScreenScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the check, so that a resize made by keepOnScreen() can schedule another
        // one. That one finds the size already fitted and ends the chain.
        m_keepOnScreenScheduled = false;
        keepOnScreen();
    });
}

void LauncherWindow::keepOnScreen()
{
    const QScreen *shown = screen();
    if (!shown || isMaximized() || isFullScreen())
        return;
    const QRect frame = frameGeometry();
    // What the frame adds around the window: a 1280 × 800 window in a 1282 × 837 frame gives 2 ×
    // 37.
    const QSize extra = frame.size() - size();
    // Without a frame the default size already fits the screen.
    if (extra.width() <= 0 && extra.height() <= 0)
        return;
    const QRect available = shown->availableGeometry();
    // With those numbers and an available area of 1280 × 800, the window shrinks to 1278 × 763, so
    // that the frame fills the area exactly. The minimum size wins where the area is smaller
    // still.
    const QSize fitted = size().boundedTo((available.size() - extra).expandedTo(minimumSize()));
    QRect placed(frame.topLeft(), fitted + extra);
    // Right and bottom are corrected first, left and top last, so a frame too large for the screen
    // keeps its top left corner visible. For example, a 1280 × 800 frame at (10, 20) on a 1280 ×
    // 800 area at the origin moves to (0, 0).
    placed.moveRight(std::min(placed.right(), available.right()));
    placed.moveBottom(std::min(placed.bottom(), available.bottom()));
    placed.moveLeft(std::max(placed.left(), available.left()));
    placed.moveTop(std::max(placed.top(), available.top()));
    if (fitted != size())
        resize(fitted);
    // Moved back only as it is first framed: a window the user drags partly off the screen
    // stays where it was put.
    if (!m_placedInFrame && placed.topLeft() != frame.topLeft())
        move(placed.topLeft());
    // From here on, moves schedule no check and later checks change only the size. The early
    // returns above leave this unset, so an unframed window is still placed once its frame
    // appears.
    m_placedInFrame = true;
}

void LauncherWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    scheduleKeepOnScreen();
    if (m_launchTaskRuns > 0)
        return;
    // Raised before the task runs, so a task that hides and shows the window does not start itself
    // again.
    ++m_launchTaskRuns;
    if (m_actions.launchTask)
        m_actions.launchTask(*this);
}

} // namespace vantorel
