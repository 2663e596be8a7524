#pragma once

#include "SQLCardHost.h"

#include "core/chat/ComposerActions.h"
#include "core/kit/ConnectionTheme.h"
#include "core/workspace/WorkspaceState.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

class QToolButton;

namespace vantorel {

class ChatComposerBox;
class ChatTranscript;
class ComposerModeSwitcher;
class FetchObserver;
class FadingDivider;
class ModelContext;
class ModelPickerMenu;
class QueryModeControl;
class UserDefaults;

// What the pane takes from outside the workspace; tests replace parts.
struct AIChatViewOptions
{
    // The key-presence map and the provider catalogue; the process's when empty.
    ComposerServices services;
    SQLCardHost host;
    // The header's divider fading in or out as the transcript leaves its top.
    std::chrono::milliseconds dividerFade {120};
    // Whether showing the pane asks the local model server for its models.
    bool refreshesLocalModels = true;
};

// The assistant pane of the chat column beside open tabs: a header (new chat, the Ask/SQL
// switch, close), the workspace's chat transcript and the composer with its model menu and
// query mode. It shows the same chat store as the full-size chat, keeps its own choice of
// provider and model, and hands the keyboard to the composer on "workspaceFocusChat" and when
// quick open closes. Main thread.
class AIChatView : public QWidget
{
    Q_OBJECT
public:
    // Registers the pane as the chat column's view; the store and defaults come from the
    // enclosing workspace view.
    static void install();

    AIChatView(WorkspaceStatePtr state, ModelContext *context, UserDefaults *defaults,
               AIChatViewOptions options = {}, QWidget *parent = nullptr);
    ~AIChatView() override;

    const WorkspaceStatePtr &state() const { return m_state; }
    ComposerActions &actions() const { return *m_actions; }

    QToolButton *newChatButton() const { return m_newChat; }
    QToolButton *closeButton() const { return m_close; }
    ComposerModeSwitcher *modeSwitcher() const { return m_modeSwitcher; }
    FadingDivider *headerDivider() const { return m_headerDivider; }
    ChatTranscript *transcript() const { return m_transcript; }
    ChatComposerBox *composerBox() const { return m_box; }
    ModelPickerMenu *modelMenu() const { return m_modelMenu; }
    QueryModeControl *queryModeControl() const { return m_queryMode; }
    // The AI setup sheet while it is shown.
    QDialog *setupSheet() const { return m_setupSheet; }

    ConnectionTheme theme() const { return m_theme; }
    bool hasKey() const { return m_hasKey.value_or(false); }
    std::optional<QUuid> latestProposalID() const { return m_latestProposalID; }

    // SQL mode raises the SQL editor's focus tick by one; ask mode focuses the ask field.
    void focusComposer();
    // Presents the AI setup sheet (once: a second request while it shows does nothing).
    void showSettings();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildComposer();
    void buildTranscript();
    // The chat, the key map, the model choice, the focus requests and quick open.
    void followWorkspace();
    void refreshNewChat();
    void refreshTheme();
    void refreshModel();
    void refreshHasKey();
    void refreshLatestProposal();
    void followScroll();
    void receive(const QString &name);
    void quickOpenChanged();
    static QCoro::Task<> refreshLocalModels();

    WorkspaceStatePtr m_state;
    QPointer<ModelContext> m_context;
    UserDefaults *m_defaults;
    AIChatViewOptions m_options;
    std::unique_ptr<ComposerActions> m_actions;
    FetchObserver *m_connections = nullptr;
    FetchObserver *m_settings = nullptr;

    QToolButton *m_newChat = nullptr;
    QToolButton *m_close = nullptr;
    ComposerModeSwitcher *m_modeSwitcher = nullptr;
    FadingDivider *m_headerDivider = nullptr;
    ChatTranscript *m_transcript = nullptr;
    ChatComposerBox *m_box = nullptr;
    ModelPickerMenu *m_modelMenu = nullptr;
    QueryModeControl *m_queryMode = nullptr;
    QPointer<QDialog> m_setupSheet;

    ConnectionTheme m_theme;
    // Absent until the provider's key was looked up.
    std::optional<bool> m_hasKey;
    std::optional<QUuid> m_latestProposalID;
    bool m_wasQuickOpen = false;
};

} // namespace vantorel
