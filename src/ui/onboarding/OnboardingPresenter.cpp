/*
 * Shows the onboarding window on its own and brings the other windows back when it ends. present()
 * creates the window, hides the visible top-level windows and remembers them in m_hidden; the
 * window's ended signal leads to restore(), which shows them again and, if a connection was
 * chosen, posts a request to open it. install() connects this to RootView through the shared
 * instance.
 */
#include "OnboardingPresenter.h"

#include "OnboardingWindow.h"
#include "core/ai/OllamaService.h"
#include "core/app/WorkspaceCommands.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"
#include "core/store/ModelContainer.h"
#include "ui/ai/AISetupView.h"
#include "ui/app/RootView.h"

#include <QApplication>
#include <QScreen>

namespace vantorel {

OnboardingPresenter &OnboardingPresenter::shared()
{
    // Created on first use and never deleted, so no destructor runs at exit after the application
    // object has gone.
    static auto *presenter = new OnboardingPresenter;
    return *presenter;
}

void OnboardingPresenter::install()
{
    RootView::setOnboardingPresenter(
        [](ModelContainer *container) { shared().present(container); });
}

OnboardingPresenter::OnboardingPresenter(OnboardingPresenterServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

OnboardingPresenter::~OnboardingPresenter()
{
    delete m_window;
}

OnboardingWindow *OnboardingPresenter::window() const
{
    return m_window;
}

// Windows destroyed in the meantime have become null pointers and are left out.
QList<QWidget *> OnboardingPresenter::hiddenWindows() const
{
    QList<QWidget *> windows;
    for (const QPointer<QWidget> &window : m_hidden) {
        if (window)
            windows.append(window);
    }
    return windows;
}

void OnboardingPresenter::present(ModelContainer *container)
{
    // A second request brings the open window forward and ignores its container, so m_hidden is
    // not overwritten.
    if (m_window) {
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    if (!container)
        return;
    AISetupServices assistant = AISetupView::withAppCatalogue(m_services.assistant);
    UserDefaults &defaults = m_services.defaults ? *m_services.defaults : UserDefaults::standard();
    const OllamaService &ollama = m_services.ollama ? *m_services.ollama : OllamaService::shared();
    m_window = new OnboardingWindow(container->mainContext(), defaults, std::move(assistant), ollama);
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_window, &OnboardingWindow::ended, this, &OnboardingPresenter::restore);

    // This comes after m_window is set, because the new window is recognised by that pointer and
    // must not be hidden with the rest.
    hideOtherWindows();
    // The size has to be final before centring: 800 by 600 on a 1920 by 1080 area gives a top left
    // corner of (560, 240).
    m_window->adjustSize();
    if (const QScreen *screen = QApplication::primaryScreen()) {
        QRect frame = m_window->rect();
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void OnboardingPresenter::hideOtherWindows()
{
    m_hidden.clear();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // Windows already hidden are skipped, or restore() would show them unasked. Dialogs,
        // popups and tool windows have other window types and are left alone.
        if (widget == m_window || !widget->isVisible() || widget->windowType() != Qt::Window)
            continue;
        m_hidden.append(widget);
        widget->hide();
    }
}

void OnboardingPresenter::restore(bool, const std::optional<QUuid> &connectionID)
{
    // The list is emptied before any window is shown, so a repeated call finds nothing to show.
    const QList<QPointer<QWidget>> hidden = std::exchange(m_hidden, {});
    for (const QPointer<QWidget> &window : hidden) {
        if (window)
            window->show();
    }
    // This comes last, when the windows are visible again. Without an ID nothing is posted.
    if (connectionID)
        AppNotifications::instance().post(
            WorkspaceNotification::openConnection,
            {{WorkspaceNotification::objectKey, QVariant::fromValue(*connectionID)}});
}

} // namespace vantorel
