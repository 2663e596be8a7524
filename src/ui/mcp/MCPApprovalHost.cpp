/*
 * Keeps one approval sheet in step with the request waiting in the center. A pending change, the
 * root being shown and construction itself all lead to follow, which closes a sheet that no longer
 * fits and opens one on the root's window. The sheet's callbacks answer the center directly, while
 * closing a sheet from here resolves nothing.
 */
#include "MCPApprovalHost.h"

#include "ui/app/LauncherWindow.h"
#include "ui/app/RootView.h"

#include <QApplication>
#include <QEvent>

namespace vantorel {

MCPApprovalHost::MCPApprovalHost(QWidget &root, MCPApprovalCenter &center,
                                 std::chrono::milliseconds approveDelay, QObject *parent)
    : QObject(parent), m_root(&root), m_center(&center), m_approveDelay(approveDelay)
{
    connect(&center, &MCPApprovalCenter::pendingChanged, this, &MCPApprovalHost::follow);
    // A window shown while a request waits shows its sheet too.
    root.installEventFilter(this);
    // A request may already wait when the window opens.
    QMetaObject::invokeMethod(this, &MCPApprovalHost::follow, Qt::QueuedConnection);
}

MCPApprovalHost::~MCPApprovalHost()
{
    closeSheet();
}

void MCPApprovalHost::install()
{
    RootView::setApprovalHostFactory([](RootView &root) -> QObject * {
        return new MCPApprovalHost(root, MCPApprovalCenter::shared());
    });
    MCPApprovalCenter::shared().setBringForward(&MCPApprovalHost::bringForward);
}

// Prefers the active launcher window, then the first visible one; null when there is neither.
QWidget *MCPApprovalHost::launcherWindow()
{
    if (auto *active = qobject_cast<LauncherWindow *>(QApplication::activeWindow()))
        return active;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (qobject_cast<LauncherWindow *>(window) && window->isVisible())
            return window;
    }
    return nullptr;
}

void MCPApprovalHost::bringForward()
{
    QWidget *window = launcherWindow();
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
    // A window manager may refuse the activation; alert then still asks for attention.
    QApplication::alert(window);
}

void MCPApprovalHost::follow()
{
    if (!m_center || !m_root)
        return;
    const std::optional<MCPApprovalCenter::Request> &pending = m_center->pending();
    // A sheet for the same request is kept. One for another id is closed here, and its successor
    // can open below in the same call.
    if (m_sheet && (!pending || pending->id != m_sheet->request().id))
        closeSheet();
    QWidget *window = m_root->window();
    if (!pending || m_sheet || !window || !window->isVisible())
        return;
    // The callbacks hold the center and not this host, so an answer needs no host and does nothing
    // once the center is gone.
    QPointer<MCPApprovalCenter> center = m_center;
    m_sheet = new MCPApprovalSheet(
        *pending,
        [center] {
            if (center)
                center->resolve(true);
        },
        [center] {
            if (center)
                center->resolve(false);
        },
        m_approveDelay, window);
    // The window closing under the sheet is no answer: the request goes on waiting elsewhere.
    if (m_watchedWindow != window) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        window->installEventFilter(this);
        m_watchedWindow = window;
    }
    m_sheet->open();
}

// A filter sees Show before the root handles it, so follow is queued to run afterwards.
bool MCPApprovalHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Close)
        closeSheet();
    else if (watched == m_root && event->type() == QEvent::Show)
        QMetaObject::invokeMethod(this, &MCPApprovalHost::follow, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void MCPApprovalHost::closeSheet()
{
    if (MCPApprovalSheet *sheet = m_sheet) {
        // Cleared first, so a call that comes back here during dismiss finds no sheet to close
        // again. Deletion is deferred because this may run inside one of the sheet's own
        // callbacks.
        m_sheet = nullptr;
        sheet->dismiss();
        sheet->deleteLater();
    }
}

} // namespace vantorel
