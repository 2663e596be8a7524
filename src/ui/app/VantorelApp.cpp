/*
 * Ties the process together: it settles which services to use, runs startup to get the store
 * container, and hands both to the windows it opens. Launcher windows and the Settings window have
 * no parent and are tracked by QPointer, so closed ones read as null and the destructor deletes
 * the rest. The update prompt instead belongs to one launcher window and is made again on another
 * when that window is destroyed.
 */
#include "VantorelApp.h"

#include "LauncherWindow.h"
#include "UpdatePrompt.h"
#include "core/app/AppStartup.h"
#include "core/app/AppUpdater.h"
#include "core/app/DailyUsageReporter.h"
#include "core/mcp/SharedMCPServer.h"
#include "core/platform/UserDefaults.h"
#include "core/store/ModelContainer.h"
#include "core/store/StoreStatus.h"
#include "ui/connections/ContentView.h"
#include "ui/settings/SettingsView.h"

#include <QApplication>
#include <QMessageBox>

namespace vantorel {

VantorelApp::VantorelApp(StoreLocator locator, Services services, QObject *parent)
    : QObject(parent),
      m_defaults(services.defaults ? *services.defaults : UserDefaults::standard()),
      m_reporter(services.reporter ? *services.reporter : DailyUsageReporter::shared())
{
    // The checker exists before anything else, so every window and command finds it.
    if (!services.updater)
        m_ownUpdater = std::make_unique<AppUpdater>();
    // Points either at the caller's updater, which is not owned, or at the one in m_ownUpdater. It
    // is set before any window is made, since windows and the prompt use it without a check.
    m_updater = services.updater ? services.updater : m_ownUpdater.get();
    m_container = AppStartup::run(locator, StoreStatus::shared());
    ContentView::installAsHome();
    connect(&m_defaults, &UserDefaults::writeFailed, this, &VantorelApp::tellSettingsNotSaved);
}

void VantorelApp::tellSettingsNotSaved(const QString &folder)
{
    QWidget *parent = QApplication::activeWindow();
    // With no active window the most recently opened one is the parent. If that one is already
    // gone the pointer is null and the box stands alone.
    if (!parent && !m_windows.isEmpty())
        parent = m_windows.last();
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Settings can't be saved"),
                                QStringLiteral("Vantorel can't write its settings"),
                                QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("settingsNotSaved"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QStringLiteral("The folder %1 can't be written to. Settings changed "
                                           "now, such as finishing the welcome window, are lost "
                                           "when you quit.")
                                .arg(folder));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

VantorelApp::~VantorelApp()
{
    // Deleted here, while the container and the app's own updater still exist, because the windows
    // hold pointers to them. The destroyed handler in ensurePrompt() only queues its work, so
    // m_windows does not change during this loop.
    for (const QPointer<LauncherWindow> &window : m_windows)
        delete window.data();
    delete m_settings.data();
}

LauncherWindow *VantorelApp::openWindow()
{
    LauncherWindow::Actions actions;
    actions.newWindow = [this] {
        openWindow();
    };
    actions.showSettings = [this] {
        showSettings();
    };
    actions.launchTask = [this](LauncherWindow &) {
        AppStartup::launchTask(*m_updater, m_defaults, m_reporter);
    };
    auto *window = new LauncherWindow(m_container.get(), m_defaults, m_updater, actions);
    // Drops the entries of windows deleted since the last call, so the list does not grow with
    // each window opened and closed.
    m_windows.removeAll(nullptr);
    m_windows.append(window);
    ensurePrompt(window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void VantorelApp::ensurePrompt(LauncherWindow *window)
{
    // One prompt for the process, so a check asked for by several windows reports once; it
    // moves to a new window when its own closes.
    if (m_prompt)
        return;
    m_prompt = new UpdatePrompt(*m_updater, window);
    // destroyed is emitted before the window's children are deleted, so the prompt still exists at
    // this moment. Queuing the step lets it go first and m_prompt turn null. With windows A, B and
    // C open and the prompt on A, closing A moves it to B.
    connect(window, &QObject::destroyed, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_windows.removeAll(nullptr);
                if (!m_prompt && !m_windows.isEmpty())
                    ensurePrompt(m_windows.first());
            },
            Qt::QueuedConnection);
    });
}

void VantorelApp::showSettings()
{
    // The window deletes itself on close, which makes m_settings null, so the next request builds
    // and places a new one. One that is still open skips this block and is only raised, staying
    // where the user put it.
    if (!m_settings) {
        // Opens over the window it was asked from (the active one), not where the platform
        // puts a new window.
        QWidget *caller = QApplication::activeWindow();
        if (!caller && !windows().isEmpty())
            caller = windows().constFirst();
        m_settings = new SettingsView(
            {&m_defaults, &SharedMCPServer::shared(), &StoreStatus::shared(), m_updater});
        m_settings->setAttribute(Qt::WA_DeleteOnClose);
        // Placed by its contents' rectangle: move() would place the frame, whose size is not
        // known before the window is shown.
        if (caller) {
            QRect placed(QPoint(), m_settings->size());
            // For a caller of 1000 by 700 at (100, 100) the centre is (599, 449), so a 600 by 400
            // settings window is placed at (300, 250).
            placed.moveCenter(caller->geometry().center());
            m_settings->setGeometry(placed);
        }
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

SettingsView *VantorelApp::settingsWindow() const
{
    return m_settings;
}

QList<LauncherWindow *> VantorelApp::windows() const
{
    QList<LauncherWindow *> open;
    for (const QPointer<LauncherWindow> &window : m_windows) {
        // Closed windows can stay in m_windows as null entries until the next purge, so callers
        // get only the living ones.
        if (window)
            open.append(window);
    }
    return open;
}

} // namespace vantorel
