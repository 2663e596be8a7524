#pragma once

#include "core/ai/AIService.h"
#include "core/ai/ChatStore.h"
#include "core/ai/ProviderKeyPresence.h"
#include "core/editor/SavedQuerySummary.h"
#include "core/workspace/ComposerMode.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

class ModelContext;
class WorkspaceState;

// What a key pressed in the ask field does.
enum class AskFieldKey { newline, send, pass };

// Return sends whatever the modifiers, except with Shift, which breaks the line; every other
// key is the text field's. Auto-repeat counts as a press.
AskFieldKey askFieldKey(int key, Qt::KeyboardModifiers modifiers);

// Whether the current provider can serve a turn. requiresKey: the catalogue's answer, absent
// when the provider is not in it (then a stored key decides). Absent while a key's presence is
// still unknown.
std::optional<bool> assistantHasKey(const QString &providerID, const QString &modelID,
                                    std::optional<bool> requiresKey,
                                    ProviderKeyPresence::State presence);

// What a focus attempt on the composer finds; any one fact blocks it.
struct ComposerFocusFacts
{
    bool keyWindowIsSheet = false;
    bool keyWindowHasSheet = false;
    bool editingTextField = false;
    bool quickOpenActive = false;
    // The composer is in another mode than the attempt's.
    bool otherMode = false;
    // Ask attempts only: a turn streams, or the field already has the focus.
    bool askFieldBusy = false;
    // The composer's window is known and is not the key window (or none is).
    bool otherWindowKey = false;
    // The focus is already in a SQL editor.
    bool sqlEditorFocused = false;
    // The focus is on a view of the chat around the composer (an answer's text, a card's
    // grid): the user put it there, and it stays.
    bool focusInChat = false;
};

bool focusAttemptAllowed(const ComposerFocusFacts &facts);

// The SQL input's height for the editor's reported content height.
double composerSQLInputHeight(double measuredHeight, bool large);

// Which composer the actions serve.
struct ComposerOptions
{
    // The full-size chat ignores sends while quick open is up.
    bool checksQuickOpen = true;
    // The turn carries the connection's saved queries (the assistant pane); the full-size chat
    // passes none.
    bool passesSavedQueries = false;
    // The assistant pane keeps its own provider and model, taken from the settings row when it
    // comes on screen and set by its model menu; the row decides only while they are empty.
    bool ownsModelChoice = false;
};

// What the composer reaches outside the workspace; tests replace them.
struct ComposerServices
{
    // The provider catalogue; the app's own hosted and local providers when empty.
    ProviderLookup providers;
    // The key-presence map; the process's when null.
    ProviderKeyPresence *presence = nullptr;
    // Counts one message sent; the process's usage counters when empty.
    std::function<void()> countMessage;
    // The saved queries the editor offers; when empty, the connection's own, newest change
    // first.
    std::function<QList<SavedQuerySummary>()> savedQueries;
};

// The chat composer's rules over one workspace: sending a question, submitting SQL, switching
// the mode and choosing the model. Views hold the texts and call in; nothing here reads a
// widget. Main thread.
class ComposerActions : public QObject
{
    Q_OBJECT
public:
    // Without a context (no store) the model choice and the turn's settings are the defaults.
    ComposerActions(std::shared_ptr<WorkspaceState> state, ModelContext *context,
                    ComposerServices services = {}, ComposerOptions options = {},
                    QObject *parent = nullptr);
    ~ComposerActions() override;

    WorkspaceState &state() const { return *m_state; }
    ChatStore &chat() const;
    ProviderKeyPresence &presence() const { return *m_presence; }

    // The provider and model in use: the composer's own choice when it keeps one and it is
    // not empty, else the first settings row's; "" without either.
    QString currentProviderID() const;
    QString currentModelID() const;
    // The composer's own choice (ownsModelChoice); empty until taken or chosen.
    QString ownProviderID() const { return m_ownProviderID; }
    QString ownModelID() const { return m_ownModelID; }
    // Takes the settings row's provider and model as its own while it has none.
    void adoptStoredModel();
    // Absent while the current provider's key is still being looked for.
    std::optional<bool> hasKey() const;
    // Looks the current provider's key up again (a chat view came on screen, or the provider
    // changed).
    void refreshKeyPresence();

    // A question typed in the ask field. True when it was taken, and then the field clears:
    // it goes as a turn, or gets the demonstration reply when no provider can serve one (once
    // the key's presence is known, when it was not yet; meanwhile further sends are refused).
    bool send(const QString &text);
    // A statement typed in SQL mode, posted as a card; works while a turn streams. True when
    // taken, and then the editor clears.
    bool submitSQL(const QString &text);
    // Writes the mode only when it changes, then asks for the focus schedule of the mode.
    void switchComposerMode(ComposerMode mode);
    // The model menu's choice, saved into the settings row (made when there is none).
    void selectModel(const QString &providerID, const QString &modelID);

    ChatStore::TurnConfig turnConfig() const;
    // The turn's settings for a provider and model other than the current ones.
    ChatStore::TurnConfig turnConfig(const QString &providerID, const QString &modelID) const;
    // The newest statement submitted from SQL mode, for the editor's recall.
    std::optional<QString> latestManualSQL() const;
    QList<SavedQuerySummary> savedQuerySummaries() const;

Q_SIGNALS:
    // The view runs the focus schedule of the mode.
    void focusRequested(ComposerMode mode);
    // The provider or model in use changed: chosen here, or stored by anyone else.
    void modelChanged();
    // A send that waited for its key was refused when it went (a turn had started meanwhile);
    // the field it came from takes the text back.
    void sendRefused(const QString &text);

private:
    // Sends the text by the provider and model it was sent with; false when the chat refused.
    bool route(const QString &text, const QString &providerID, const QString &modelID);
    void routeWaitingSend(const QString &providerID);
    // Tells the views when the choice in use is no longer the one they were last told of.
    void followStoredModel();
    std::optional<bool> requiresKey(const QString &providerID) const;
    // Writes the choice into the settings row (made when there is none); false when the
    // settings could not be read.
    bool storeModelChoice(const QString &providerID, const QString &modelID);

    std::shared_ptr<WorkspaceState> m_state;
    QPointer<ModelContext> m_context;
    ComposerServices m_services;
    ComposerOptions m_options;
    ProviderKeyPresence *m_presence;
    // A text taken while its provider's key was not known yet; until it goes, sends wait as
    // they do while a turn streams.
    struct WaitingSend
    {
        QString providerID;
        QString modelID;
        QString text;
    };
    std::optional<WaitingSend> m_waitingSend;
    QString m_ownProviderID;
    QString m_ownModelID;
    // The choice the last modelChanged() stood for.
    QString m_toldProviderID;
    QString m_toldModelID;
    bool m_selecting = false;
};

} // namespace vantorel
