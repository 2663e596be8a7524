#pragma once

#include "core/chat/ComposerActions.h"
#include "core/kit/ConnectionTheme.h"
#include "core/workspace/WorkspaceState.h"

#include <QCoroTask>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QStackedLayout;
class QVariantAnimation;

namespace vantorel {

class ChatComposerBox;
class ChatTranscript;
class DockedComposer;
class FetchObserver;
class ModelContext;
class UserDefaults;
class WorkspaceChatDocked;
class WorkspaceChatEmpty;

// What the view reaches outside the workspace; tests replace them.
struct WorkspaceChatServices
{
    ComposerServices composer;
    // Looks for the local Ollama models again, each time the view is shown; Ollama's own
    // list when empty.
    std::function<QCoro::Task<>()> refreshOllamaModels;
};

// The full-size assistant chat a workspace shows while it has no open tab: the empty layout
// (title, large composer, mode switch) until the chat has a message, then the transcript with
// the docked composer. It decides when the composer takes the focus, dims itself while quick
// open is up, and presents the AI setup sheet.
class WorkspaceChatView : public QWidget
{
    Q_OBJECT
public:
    // The store holds the settings, connections and saved queries; defaults are the cards'.
    WorkspaceChatView(WorkspaceStatePtr state, ModelContext *context, UserDefaults *defaults,
                      QWidget *parent = nullptr, WorkspaceChatServices services = {});
    ~WorkspaceChatView() override;

    // Registers the view as the workspace's chat, with the store of the enclosing workspace.
    static void install();

    WorkspaceState &state() const { return *m_state; }
    ComposerActions &actions() const { return *m_actions; }

    bool hasKey() const { return m_hasKey; }
    const ConnectionTheme &theme() const { return m_theme; }
    const std::optional<QUuid> &latestProposalID() const { return m_latestProposalID; }
    std::optional<QString> latestManualSQL() const { return m_actions->latestManualSQL(); }

    bool showsTranscript() const;
    WorkspaceChatEmpty *emptyLayout() const { return m_empty; }
    WorkspaceChatDocked *transcriptLayout() const { return m_docked; }
    ChatTranscript *transcript() const;
    DockedComposer *dockedComposer() const;
    // The composer of the layout on screen.
    ChatComposerBox *currentBox() const;
    // The half-transparent cover while quick open is up.
    QWidget *dimmingCover() const { return m_cover; }
    QDialog *setupSheet() const { return m_sheet; }

    void scheduleAskFocus();
    void scheduleSQLFocus();
    // The schedule of the composer's current mode.
    void scheduleModeFocus();
    // Presents the AI setup sheet, once.
    void showSettings();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildLayouts(ModelContext *context, UserDefaults *defaults);
    void followMessages();
    void switchLayout();
    void carryTexts(ChatComposerBox *from, ChatComposerBox *to);
    void refreshHasKey();
    void refreshTheme();
    void refreshLatestProposal();
    void followQuickOpen();
    void watchWindow();
    void focusOnAppear();
    static QCoro::Task<> refreshOllama(QPointer<WorkspaceChatView> self);

    WorkspaceStatePtr m_state;
    QPointer<ModelContext> m_context;
    WorkspaceChatServices m_services;
    std::unique_ptr<ComposerActions> m_actions;
    QStackedLayout *m_pages = nullptr;
    QWidget *m_content = nullptr;
    WorkspaceChatEmpty *m_empty = nullptr;
    WorkspaceChatDocked *m_docked = nullptr;
    QWidget *m_cover = nullptr;
    QVariantAnimation *m_coverFade = nullptr;
    FetchObserver *m_connections = nullptr;
    QPointer<QDialog> m_sheet;
    QPointer<QWidget> m_watchedWindow;
    bool m_hasKey = false;
    bool m_shownOnce = false;
    bool m_switchQueued = false;
    ConnectionTheme m_theme;
    std::optional<QUuid> m_latestProposalID;
};

} // namespace vantorel
