/*
 * Keeps the view beside the sidebar in step with the hub's active workspace. When the active id
 * changes, the workspace is looked up in the hub and its stored connection in the model context,
 * and a view is built if both are found. The minimum width is then worked out again, as it is when
 * the shown workspace's tabs or the right pane preference change.
 */
#include "WorkspaceShell.h"

#include "WorkspaceSidebar.h"
#include "WorkspaceView.h"
#include "core/app/RootViewLayout.h"
#include "core/platform/UserDefaults.h"
#include "core/store/Connection.h"
#include "core/store/FetchDescriptor.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelContext.h"
#include "core/workspace/WorkspaceHub.h"
#include "core/workspace/WorkspacePreferences.h"
#include "ui/app/RootView.h"

#include <QDialog>
#include <QHBoxLayout>

namespace vantorel {

// The defaults are held by reference and must outlive the shell, while the hub and the context are
// guarded pointers that turn null if they go first.
WorkspaceShell::WorkspaceShell(WorkspaceHub &hub, ModelContext *context, UserDefaults &defaults,
                               QWidget *parent)
    : QWidget(parent),
      m_hub(&hub),
      m_context(context),
      m_defaults(defaults),
      m_sidebar(new WorkspaceSidebar(&hub, context, this)),
      m_row(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("WorkspaceShell"));
    // On Linux the window manager draws the title bar, so the content starts under it.
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_row->addWidget(m_sidebar, 0, Qt::AlignLeft);
    connect(&hub, &WorkspaceHub::activeConnectionIDChanged, this,
            &WorkspaceShell::showActiveWorkspace);
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == WorkspacePreferences::showRightPaneKey)
            applyMinimumWidth();
    });
    showActiveWorkspace();
}

WorkspaceShell::~WorkspaceShell() = default;

// Defined here because turning the QPointer into a plain pointer needs the complete WorkspaceView
// type, which the header just forward-declares.
WorkspaceView *WorkspaceShell::view() const
{
    return m_view;
}

Connection *WorkspaceShell::storedConnection(const QUuid &id) const
{
    if (!m_context)
        return nullptr;
    // The descriptor asks for Connection objects, which is what makes the static_cast below valid.
    for (PersistentModel *object : m_context->fetch(FetchDescriptor::of<Connection>())) {
        auto *connection = static_cast<Connection *>(object);
        if (connection->id() == id)
            return connection;
    }
    return nullptr;
}

void WorkspaceShell::showActiveWorkspace()
{
    const std::optional<QUuid> active = m_hub ? m_hub->activeConnectionID() : std::nullopt;
    const WorkspaceStatePtr state = active ? m_hub->workspace(*active) : nullptr;
    // With no view up, the same workspace is tried again, so a connection that was missing last
    // time can be found now.
    if (state && m_view && m_shown.lock() == state)
        return;
    if (m_view) {
        // A fresh view per workspace: nothing of the old one's local state carries over.
        m_view->hide();
        m_row->removeWidget(m_view);
        m_view->deleteLater();
        m_view = nullptr;
    }
    // The previous workspace may still be open in the hub, and its tab changes must no longer
    // drive this width.
    disconnect(m_tabsWatch);
    m_shown = state;
    Connection *connection = state ? storedConnection(state->connectionID()) : nullptr;
    if (state && connection) {
        m_view = new WorkspaceView(state, connection, m_defaults, {}, this);
        m_row->addWidget(m_view, 1);
        m_view->show();
        m_tabsWatch = connect(state.get(), &WorkspaceState::tabsChanged, this,
                              &WorkspaceShell::applyMinimumWidth);
    }
    applyMinimumWidth();
}

void WorkspaceShell::applyMinimumWidth()
{
    const WorkspaceStatePtr state = m_shown.lock();
    const bool pane = m_defaults.boolValue(WorkspacePreferences::showRightPaneKey,
                                           WorkspacePreferences::showRightPaneDefault);
    const std::optional<int> width = RootViewLayout::workspaceMinWidth(
        state != nullptr, pane, state ? int(state->tabs().size()) : 0);
    // No value from the layout rule becomes 0, which drops the explicit minimum set earlier.
    setMinimumWidth(width.value_or(0));
}

void WorkspaceShell::install()
{
    RootView::setWorkspaceFactory([](RootView &root) -> QWidget * {
        ModelContext *context = root.container() ? &root.container()->mainContext() : nullptr;
        return new WorkspaceShell(root.hub(), context, root.defaults());
    });
}

} // namespace vantorel
