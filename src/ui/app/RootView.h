#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

namespace vantorel {

class FetchObserver;
class KeyboardShortcutsSheet;
class ModelContainer;
class KitGradient;
class StoreHealthBanner;
class UserDefaults;
class WindowChrome;
class WorkspaceHub;

// The root of a launcher window: the connections home until a workspace is active, then the
// workspace shell, under the store-health banner and over the backdrop in the active
// connection's theme. It sets the window's size rules from what it shows and opens the
// keyboard-shortcut sheet when asked.
class RootView : public QWidget
{
    Q_OBJECT
public:
    // What the window's workspace hub reports about its active workspace.
    struct ActiveWorkspace
    {
        QUuid connectionID;
        int tabCount = 0;

        bool operator==(const ActiveWorkspace &) const = default;
    };

    // The connections home and the workspace shell are made by their own areas; until they
    // exist a plain placeholder stands in.
    using ContentFactory = std::function<QWidget *(RootView &root)>;
    static void setHomeFactory(ContentFactory factory);
    static void setWorkspaceFactory(ContentFactory factory);
    // Called once when a root view is first shown (the agent services take the window's hub
    // and store here) and on every later change of the active workspace.
    using WindowHook = std::function<void(RootView &root, bool firstShow)>;
    static void setAgentHook(WindowHook hook);
    // Makes the object that presents the agents' approval requests over this window; called
    // once for each root view as it is made, and the view owns what it returns (may be none).
    using ApprovalHostFactory = std::function<QObject *(RootView &root)>;
    static void setApprovalHostFactory(ApprovalHostFactory factory);
    // Asked to present the first-run window while onboarding is not completed; runs on the
    // next turn of the event loop after the view is shown.
    using OnboardingPresenter = std::function<void(ModelContainer *container)>;
    static void setOnboardingPresenter(OnboardingPresenter presenter);

    RootView(ModelContainer *container, UserDefaults &defaults, QWidget *parent = nullptr);
    ~RootView() override;

    ModelContainer *container() const { return m_container; }
    // This window's workspaces; the view follows its active one.
    WorkspaceHub &hub() const { return *m_hub; }
    UserDefaults &defaults() const { return m_defaults; }

    void setActiveWorkspace(std::optional<ActiveWorkspace> workspace);
    std::optional<ActiveWorkspace> activeWorkspace() const { return m_active; }
    // The active workspace counts only while its connection is stored.
    bool showsWorkspace() const;
    QString activeThemeID() const;
    std::optional<int> workspaceMinWidth() const;
    bool hasStoredConnections() const;

    StoreHealthBanner *banner() const { return m_banner; }
    KitGradient *backdrop() const { return m_backdrop; }
    QWidget *content() const { return m_content; }
    WindowChrome *chrome() const;
    KeyboardShortcutsSheet *shortcutSheet() const;
    QObject *approvalHost() const { return m_approvalHost; }

    void showShortcutSheet();
    // Re-reads the store and settings and updates the content, theme and window sizes.
    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    std::optional<QString> activeConnectionThemeID() const;
    void replaceContent(bool workspace);
    // Reports the hub's active workspace and its tab count, and watches that workspace's tabs.
    void followHub();
    void applyWindowRules();

    ModelContainer *m_container;
    UserDefaults &m_defaults;
    FetchObserver *m_connections = nullptr;
    WorkspaceHub *m_hub = nullptr;
    QMetaObject::Connection m_activeTabsWatch;
    std::optional<ActiveWorkspace> m_active;
    StoreHealthBanner *m_banner = nullptr;
    KitGradient *m_backdrop = nullptr;
    QWidget *m_content = nullptr;
    std::optional<bool> m_contentIsWorkspace;
    QString m_themeID;
    QPointer<WindowChrome> m_chrome;
    QPointer<KeyboardShortcutsSheet> m_sheet;
    QObject *m_approvalHost = nullptr;
    bool m_shownOnce = false;
};

} // namespace vantorel
