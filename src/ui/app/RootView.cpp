/*
 * Shows either the connections home or the workspace shell below a banner, and keeps theme,
 * content and window sizes in step with the hub, the store and the settings. Changes in the hub
 * pass through followHub() to setActiveWorkspace(); changes in the store or the right-pane setting
 * go straight to refresh(). Both paths end in refresh(), which swaps the content, then the theme,
 * then applies the window rules. The factories and hooks are shared by the whole process and
 * should be set before the first root view is made.
 */
#include "RootView.h"

#include "KeyboardShortcutsSheet.h"
#include "StoreHealthBanner.h"
#include "WindowChrome.h"
#include "core/app/RootViewLayout.h"
#include "core/kit/ConnectionTheme.h"
#include "core/onboarding/OnboardingFlow.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"
#include "core/store/Connection.h"
#include "core/store/FetchObserver.h"
#include "core/store/ModelContainer.h"
#include "core/store/StoreStatus.h"
#include "core/workspace/ConnectionLauncher.h"
#include "core/workspace/WorkspaceHub.h"
#include "ui/kit/KitGradient.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace vantorel {

namespace {

// LauncherWindow.cpp posts this same string from its Help menu; the two must stay equal.
const QString kShowKeyboardShortcuts = QStringLiteral("vantorel.showKeyboardShortcuts");
const QString kShowRightPane = QStringLiteral("workspace.showRightPane");

// A static inside a function is made on first use, so a factory can be set during static
// initialisation in another file without depending on the order.
RootView::ContentFactory &homeFactory()
{
    static RootView::ContentFactory factory;
    return factory;
}

RootView::ContentFactory &workspaceFactory()
{
    static RootView::ContentFactory factory;
    return factory;
}

RootView::WindowHook &agentHook()
{
    static RootView::WindowHook hook;
    return hook;
}

RootView::ApprovalHostFactory &approvalHostFactory()
{
    static RootView::ApprovalHostFactory factory;
    return factory;
}

RootView::OnboardingPresenter &onboardingPresenter()
{
    static RootView::OnboardingPresenter presenter;
    return presenter;
}

QWidget *placeholder(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("Vantorel"), parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 2);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

} // namespace

// A root view that already shows its home keeps it; the new factory is used the next time a home
// is made.
void RootView::setHomeFactory(ContentFactory factory)
{
    homeFactory() = std::move(factory);
}

void RootView::setWorkspaceFactory(ContentFactory factory)
{
    workspaceFactory() = std::move(factory);
}

void RootView::setAgentHook(WindowHook hook)
{
    agentHook() = std::move(hook);
}

void RootView::setApprovalHostFactory(ApprovalHostFactory factory)
{
    approvalHostFactory() = std::move(factory);
}

void RootView::setOnboardingPresenter(OnboardingPresenter presenter)
{
    onboardingPresenter() = std::move(presenter);
}

RootView::RootView(ModelContainer *container, UserDefaults &defaults, QWidget *parent)
    : QWidget(parent), m_container(container), m_defaults(defaults)
{
    setObjectName(QStringLiteral("RootView"));
    m_backdrop = new KitGradient(ConnectionTheme::defaultTheme(), this);
    // The backdrop lies outside the layout, beneath the other children; resizeEvent() gives it its
    // size.
    m_backdrop->lower();
    // refresh() sets a theme only when the ID differs from this one, so it has to name the theme
    // the backdrop was made with.
    m_themeID = QStringLiteral("default");

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_banner = new StoreHealthBanner(StoreStatus::shared(), this);
    layout->addWidget(m_banner);

    m_hub = new WorkspaceHub(DatabaseService::shared(), {}, this);
    // Not the home's launcher: the home goes while a workspace shows, and a workspace's Retry
    // must still reach the saved connection then.
    if (m_container)
        m_hub->setReconnect(
            ConnectionLauncher::create()->savedConnectionReconnect(m_container->mainContext()));
    // One switch in the hub may raise both signals. followHub() reads the state afresh each time,
    // and setActiveWorkspace() ignores a value it already has, so a second call does no harm.
    connect(m_hub, &WorkspaceHub::workspacesChanged, this, &RootView::followHub);
    connect(m_hub, &WorkspaceHub::activeConnectionIDChanged, this, &RootView::followHub);

    // Without a container there is no observer, no connection counts as stored, and the view stays
    // on the home.
    if (m_container) {
        m_connections = new FetchObserver(&m_container->mainContext(),
                                          FetchDescriptor::of<Connection>(), this);
        connect(m_connections, &FetchObserver::changed, this, &RootView::refresh);
    }
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == kShowRightPane)
            refresh();
    });
    connect(&AppNotifications::instance(), &AppNotifications::posted, this,
            [this](const QString &name) {
                if (name == kShowKeyboardShortcuts)
                    showShortcutSheet();
            });
    // Comes before the approval host is made, so its factory receives a view that already has its
    // content.
    refresh();
    if (const ApprovalHostFactory &factory = approvalHostFactory()) {
        m_approvalHost = factory(*this);
        if (m_approvalHost)
            m_approvalHost->setParent(this);
    }
}

RootView::~RootView() = default;

// Null until applyWindowRules() has found a top-level window around this view.
WindowChrome *RootView::chrome() const
{
    return m_chrome;
}

KeyboardShortcutsSheet *RootView::shortcutSheet() const
{
    return m_sheet;
}

void RootView::setActiveWorkspace(std::optional<ActiveWorkspace> workspace)
{
    if (m_active == workspace)
        return;
    // The hook is told of a change of connection, not of tabs. Going from connection A with 1 tab
    // to A with 2 tabs only refreshes, since the tab count feeds the minimum width; going to
    // connection B, or to none, also calls the hook. Before the first show it stays silent,
    // because showEvent() makes the first call.
    const bool connectionChanged = (m_active ? std::optional(m_active->connectionID) : std::nullopt)
        != (workspace ? std::optional(workspace->connectionID) : std::nullopt);
    m_active = workspace;
    refresh();
    if (connectionChanged && m_shownOnce && agentHook())
        agentHook()(*this, false);
}

void RootView::followHub()
{
    // Dropped first, so that a tab change in a workspace that is no longer active cannot make it
    // the active one again.
    disconnect(m_activeTabsWatch);
    const std::optional<QUuid> &id = m_hub->activeConnectionID();
    const WorkspaceStatePtr active = id ? m_hub->workspace(*id) : nullptr;
    if (!active) {
        setActiveWorkspace(std::nullopt);
        return;
    }
    // The connection belongs to the workspace, so a shared pointer held in its lambda would keep
    // the workspace alive for as long as the connection lasts.
    const std::weak_ptr<WorkspaceState> weak = active;
    m_activeTabsWatch = connect(active.get(), &WorkspaceState::tabsChanged, this, [this, weak] {
        if (const WorkspaceStatePtr workspace = weak.lock())
            setActiveWorkspace(
                ActiveWorkspace {workspace->connectionID(), int(workspace->tabs().size())});
    });
    setActiveWorkspace(ActiveWorkspace {active->connectionID(), int(active->tabs().size())});
}

// Also decides whether a workspace is shown: without a stored connection for it there is no value.
// Removing the connection from the store therefore brings the home back at the next refresh, even
// while the hub still has the workspace active.
std::optional<QString> RootView::activeConnectionThemeID() const
{
    if (!m_active || !m_connections)
        return std::nullopt;
    for (Connection *connection : m_connections->typedResults<Connection>()) {
        if (connection->id() == m_active->connectionID)
            return connection->themeID();
    }
    return std::nullopt;
}

bool RootView::showsWorkspace() const
{
    return activeConnectionThemeID().has_value();
}

QString RootView::activeThemeID() const
{
    return RootViewLayout::activeThemeID(activeConnectionThemeID());
}

std::optional<int> RootView::workspaceMinWidth() const
{
    return RootViewLayout::workspaceMinWidth(m_active.has_value(),
                                             m_defaults.boolValue(kShowRightPane, true),
                                             m_active ? m_active->tabCount : 0);
}

bool RootView::hasStoredConnections() const
{
    return m_connections && !m_connections->results().isEmpty();
}

// Content and theme are replaced only when they differ, but the window rules are applied each
// time, as they also depend on the tab count, the right-pane setting and the stored connections.
void RootView::refresh()
{
    replaceContent(showsWorkspace());
    const QString themeID = activeThemeID();
    if (themeID != m_themeID) {
        m_themeID = themeID;
        m_backdrop->setTheme(ConnectionTheme::lookup(themeID));
    }
    applyWindowRules();
}

void RootView::replaceContent(bool workspace)
{
    // Switching from one workspace to another keeps the same widget, so the workspace content has
    // to follow the hub by itself.
    if (m_contentIsWorkspace == workspace && m_content)
        return;
    m_contentIsWorkspace = workspace;
    if (m_content) {
        // Out of the layout at once: until it is deleted it would add its minimum height to
        // the new content's, and the window would grow to hold both (870 high on opening a
        // workspace).
        layout()->removeWidget(m_content);
        m_content->hide();
        // Deleted from the event loop, so that a switch started inside the old content does not
        // destroy it while its code is still running.
        m_content->deleteLater();
    }
    const ContentFactory &factory = workspace ? workspaceFactory() : homeFactory();
    m_content = factory ? factory(*this) : nullptr;
    // Reached both when no factory is set and when the factory returns null, so m_content is not
    // null after this.
    if (!m_content)
        m_content = placeholder(workspace ? QStringLiteral("WorkspacePlaceholder")
                                          : QStringLiteral("HomePlaceholder"),
                                this);
    m_content->setParent(this);
    static_cast<QVBoxLayout *>(layout())->addWidget(m_content, 1);
    // Needed because setParent() hides a widget whose parent changes, and a child added to a
    // visible parent stays hidden until it is shown.
    m_content->show();
}

void RootView::applyWindowRules()
{
    QWidget *top = window();
    // Size rules belong to the enclosing window, so a view that stands alone gets none.
    // showEvent() applies them again, by which time the view may have been placed in a window.
    if (top == this || !top->isWindow())
        return;
    if (!m_chrome)
        m_chrome = new WindowChrome(top);
    const std::optional<int> minWidth = workspaceMinWidth();
    m_chrome->setMinSize(RootViewLayout::workspaceMinSize(minWidth));
    const auto caps = RootViewLayout::welcomeCaps(hasStoredConnections(), minWidth);
    m_chrome->setCaps(caps.cappedHeight, caps.cappedWidth, caps.minWidth);
}

void RootView::showShortcutSheet()
{
    // The sheet deletes itself on closing, which sets this QPointer to null, so a value here means
    // a sheet is still open.
    if (m_sheet) {
        m_sheet->raise();
        return;
    }
    // A fresh sheet each time, so its search starts empty.
    m_sheet = new KeyboardShortcutsSheet(m_defaults, this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Unlike exec(), open() returns at once, so the sheet has to live on the heap.
    m_sheet->open();
}

void RootView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_backdrop->setGeometry(rect());
}

void RootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyWindowRules();
    const bool first = !m_shownOnce;
    // Set before the hook runs, so a change of connection made inside it is reported as a later
    // change.
    m_shownOnce = true;
    if (first && agentHook())
        agentHook()(*this, true);
    // Checked at every show, so the presenter is asked again until onboarding is completed.
    if (!OnboardingFlow::isCompleted(m_defaults) && onboardingPresenter()) {
        QPointer<RootView> guard(this);
        QTimer::singleShot(0, this, [guard] {
            // The presenter is looked up again here, since it may have been replaced or cleared
            // after the timer was set.
            if (guard && onboardingPresenter())
                onboardingPresenter()(guard->m_container);
        });
    }
}

} // namespace vantorel
