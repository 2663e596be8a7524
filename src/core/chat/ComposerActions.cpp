/*
 * Decides what the chat composer does with its text. A question goes through send() to route(),
 * which starts a real turn or asks for a demonstration reply, depending on whether the provider
 * can serve one; typed SQL goes straight to the chat store. While the key's presence is unknown,
 * send() parks the question and routeWaitingSend() finishes it on the presence map's changed
 * signal. Provider and model come from the composer's own choice, else from the settings row,
 * which is read again each time they are asked for.
 */
#include "ComposerActions.h"

#include "core/ai/AssistantSettings.h"
#include "core/ai/LLMProvider.h"
#include "core/app/UsageCounters.h"
#include "core/editor/SavedQueryEditing.h"
#include "core/platform/Logging.h"
#include "core/store/LLMSettings.h"
#include "core/store/ModelContext.h"
#include "core/store/SavedQuery.h"
#include "core/store/StoreError.h"
#include "core/workspace/WorkspaceState.h"

#include <algorithm>

namespace vantorel {

namespace {

constexpr double kMinSQLHeight = 21;
constexpr double kMaxSQLHeightDocked = 120;
constexpr double kMaxSQLHeightLarge = 132;
// The turn's settings without a stored row.
constexpr int kDefaultMaxTokens = 1024;
constexpr double kDefaultTemperature = 1.0;

} // namespace

AskFieldKey askFieldKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return AskFieldKey::pass;
    // Only the Shift flag is tested, so Ctrl+Shift+Return also breaks the line, while Ctrl+Return
    // sends.
    return modifiers.testFlag(Qt::ShiftModifier) ? AskFieldKey::newline : AskFieldKey::send;
}

std::optional<bool> assistantHasKey(const QString &providerID, const QString &modelID,
                                    std::optional<bool> requiresKey,
                                    ProviderKeyPresence::State presence)
{
    if (providerID.isEmpty())
        return false;
    // An absent answer is not equal to false, so a provider outside the catalogue goes on to the
    // key check. One that needs no key can serve a turn as soon as a model is chosen.
    if (requiresKey == false)
        return !modelID.isEmpty();
    switch (presence) {
    case ProviderKeyPresence::State::present:
        return true;
    case ProviderKeyPresence::State::absent:
        return false;
    case ProviderKeyPresence::State::unknown:
        break;
    }
    return std::nullopt;
}

bool focusAttemptAllowed(const ComposerFocusFacts &facts)
{
    return !(facts.keyWindowIsSheet || facts.keyWindowHasSheet || facts.editingTextField
             || facts.quickOpenActive || facts.otherMode || facts.askFieldBusy
             || facts.otherWindowKey || facts.sqlEditorFocused || facts.focusInChat);
}

double composerSQLInputHeight(double measuredHeight, bool large)
{
    const double cap = large ? kMaxSQLHeightLarge : kMaxSQLHeightDocked;
    // The content height is held between the floor and the cap: 10 gives 21, 60 stays 60, and 200
    // gives 120 docked or 132 large.
    return std::min(cap, std::max(kMinSQLHeight, measuredHeight));
}

// The presence pointer is taken from the member m_services, as the parameter has been moved from
// by then. This relies on the header declaring m_services before m_presence.
ComposerActions::ComposerActions(std::shared_ptr<WorkspaceState> state, ModelContext *context,
                                 ComposerServices services, ComposerOptions options,
                                 QObject *parent)
    : QObject(parent),
      m_state(std::move(state)),
      m_context(context),
      m_services(std::move(services)),
      m_options(options),
      m_presence(m_services.presence ? m_services.presence : &ProviderKeyPresence::shared())
{
    // With these two filled in, requiresKey() and send() can call them unchecked; calling an empty
    // std::function throws. The savedQueries function may stay empty, as savedQuerySummaries()
    // tests for it.
    if (!m_services.providers)
        m_services.providers = &inAppProvider;
    if (!m_services.countMessage)
        m_services.countMessage = [] {
            usageCountersBump(UsageMetric::messages);
        };
    connect(m_presence, &ProviderKeyPresence::changed, this, &ComposerActions::routeWaitingSend);
    m_toldProviderID = currentProviderID();
    m_toldModelID = currentModelID();
    // Qt runs slots in the order they were connected, and no view can connect before the
    // constructor ends, so the told pair is up to date by the time a view reacts.
    connect(this, &ComposerActions::modelChanged, this, [this] {
        m_toldProviderID = currentProviderID();
        m_toldModelID = currentModelID();
    });
    // The set-up sheet, or another window's menu, stores a choice that this composer uses
    // while it keeps none of its own.
    if (m_context)
        connect(m_context, &ModelContext::didSave, this, &ComposerActions::followStoredModel);
}

void ComposerActions::followStoredModel()
{
    // A choice made here says so itself once it is saved.
    if (m_selecting)
        return;
    // While both own ids are set, a save by another window does not alter the choice in use, so it
    // ends here without a signal.
    if (currentProviderID() == m_toldProviderID && currentModelID() == m_toldModelID)
        return;
    Q_EMIT modelChanged();
}

ComposerActions::~ComposerActions() = default;

ChatStore &ComposerActions::chat() const
{
    // Dereferenced unchecked: the workspace must hold a chat store whenever the composer is used.
    return *m_state->chat();
}

namespace {

// The settings row in use, or null without a store, a row or a readable store.
const LLMSettings *settingsRow(ModelContext *context)
{
    if (!context)
        return nullptr;
    try {
        return AssistantSettings::current(*context);
    } catch (const StoreError &error) {
        qCWarning(lcAI) << "Reading the assistant settings failed:" << error.message();
        return nullptr;
    }
}

} // namespace

QString ComposerActions::currentProviderID() const
{
    // Only adoptStoredModel() and selectModel() write the own ids, and both do so only under
    // ownsModelChoice; any other composer falls through to the row.
    if (!m_ownProviderID.isEmpty())
        return m_ownProviderID;
    const LLMSettings *row = settingsRow(m_context);
    return row ? row->providerID() : QString();
}

QString ComposerActions::currentModelID() const
{
    if (!m_ownModelID.isEmpty())
        return m_ownModelID;
    const LLMSettings *row = settingsRow(m_context);
    return row ? row->modelID() : QString();
}

void ComposerActions::adoptStoredModel()
{
    // Once a provider is held, later calls change nothing, so a new choice in the row does not
    // replace the pane's. A row with an empty provider leaves the way open for a later call.
    if (!m_options.ownsModelChoice || !m_ownProviderID.isEmpty())
        return;
    const LLMSettings *row = settingsRow(m_context);
    if (!row)
        return;
    m_ownProviderID = row->providerID();
    m_ownModelID = row->modelID();
    Q_EMIT modelChanged();
}

std::optional<bool> ComposerActions::requiresKey(const QString &providerID) const
{
    const std::shared_ptr<const LLMProvider> provider = m_services.providers(providerID);
    if (!provider)
        return std::nullopt;
    return provider->requiresAPIKey();
}

std::optional<bool> ComposerActions::hasKey() const
{
    const QString providerID = currentProviderID();
    return assistantHasKey(providerID, currentModelID(), requiresKey(providerID),
                           m_presence->state(providerID));
}

void ComposerActions::refreshKeyPresence()
{
    const QString providerID = currentProviderID();
    // An absent answer also differs from false, so an unlisted provider's key is looked up too;
    // only a provider known to need none is skipped.
    if (!providerID.isEmpty() && requiresKey(providerID) != false)
        m_presence->refresh(providerID);
}

bool ComposerActions::send(const QString &text)
{
    if (m_options.checksQuickOpen && m_state->quickOpenActive())
        return false;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || chat().isStreaming() || m_waitingSend)
        return false;
    // Counted after the refusals and before routing: a question that gets the demonstration reply
    // counts, and one that waits is not counted again when it goes.
    m_services.countMessage();
    const QString providerID = currentProviderID();
    const QString modelID = currentModelID();
    // A known "no" is routed at once too, as route() turns it into the demonstration reply; only
    // an unknown presence makes the question wait.
    if (hasKey().has_value())
        return route(trimmed, providerID, modelID);
    // Stored before the request, so that an answer arriving within that call already finds the
    // waiting question.
    m_waitingSend = WaitingSend {providerID, modelID, trimmed};
    m_presence->request(providerID);
    return true;
}

bool ComposerActions::route(const QString &text, const QString &providerID,
                            const QString &modelID)
{
    // Judged by the ids passed in, not the current ones, because the model may have been switched
    // while the question waited.
    const std::optional<bool> hasKey = assistantHasKey(providerID, modelID,
                                                       requiresKey(providerID),
                                                       m_presence->state(providerID));
    if (hasKey != true || providerID.isEmpty()) {
        // The example fits the connection's engine; a chat without a session speaks
        // PostgreSQL, as its prompt does.
        const DatabaseSessionPtr &session = m_state->session();
        return chat().sendDemo(text, session ? session->engine() : DatabaseEngine::postgres);
    }
    return chat().send(text, turnConfig(providerID, modelID));
}

void ComposerActions::routeWaitingSend(const QString &providerID)
{
    if (!m_waitingSend || m_waitingSend->providerID != providerID
        || m_presence->state(providerID) == ProviderKeyPresence::State::unknown)
        return;
    // The slot is emptied before routing, so a further changed signal cannot send the text twice,
    // and a receiver of sendRefused() finds no send still waiting.
    const WaitingSend waiting = *std::exchange(m_waitingSend, std::nullopt);
    if (!route(waiting.text, waiting.providerID, waiting.modelID))
        Q_EMIT sendRefused(waiting.text);
}

bool ComposerActions::submitSQL(const QString &text)
{
    if (m_options.checksQuickOpen && m_state->quickOpenActive())
        return false;
    // Trimming serves this test only; the statement is passed on as typed.
    if (text.trimmed().isEmpty())
        return false;
    m_state->setRefocusComposerOnNextResult(true);
    ChatStore::TurnConfig config = turnConfig();
    // Typed SQL is no question to the model: the saved queries go with questions only.
    config.savedQueries.clear();
    return chat().submitSQL(text, config);
}

void ComposerActions::switchComposerMode(ComposerMode mode)
{
    if (m_state->composerMode() != mode)
        m_state->setComposerMode(mode);
    // Emitted even when the mode stays the same, so picking the current mode again still brings
    // the focus back.
    Q_EMIT focusRequested(mode);
}

void ComposerActions::selectModel(const QString &providerID, const QString &modelID)
{
    if (m_options.ownsModelChoice) {
        m_ownProviderID = providerID;
        m_ownModelID = modelID;
    }
    // Saving can raise didSave inside the call, which runs followStoredModel() at once; the flag
    // keeps it quiet so that modelChanged() goes out once, below.
    m_selecting = true;
    const bool stored = storeModelChoice(providerID, modelID);
    m_selecting = false;
    // If the settings could not be read, an own choice has still changed and must be announced;
    // without one, nothing has changed.
    if (!stored && !m_options.ownsModelChoice)
        return;
    Q_EMIT modelChanged();
    refreshKeyPresence();
}

bool ComposerActions::storeModelChoice(const QString &providerID, const QString &modelID)
{
    if (!m_context)
        return false;
    try {
        LLMSettings *row = AssistantSettings::currentForWriting(*m_context);
        row->setProviderID(providerID);
        row->setModelID(modelID);
        row->rememberModel(modelID, providerID);
        // A failed save leaves the choice in memory: the next save still carries it.
        try {
            m_context->save();
        } catch (const StoreError &error) {
            qCWarning(lcAI) << "Saving the model choice failed:" << error.message();
        }
    } catch (const StoreError &error) {
        qCWarning(lcAI) << "Reading the assistant settings failed:" << error.message();
        return false;
    }
    return true;
}

ChatStore::TurnConfig ComposerActions::turnConfig() const
{
    return turnConfig(currentProviderID(), currentModelID());
}

ChatStore::TurnConfig ComposerActions::turnConfig(const QString &providerID,
                                                  const QString &modelID) const
{
    ChatStore::TurnConfig config;
    config.schemaStore = m_state->schemaStore();
    config.session = m_state->session();
    config.reconnect = m_state->sessionReconnect();
    config.readOnly = m_state->readOnly();
    config.executionAuto = m_state->aiAutoRun();
    config.readResults = m_state->aiReadResults();
    // The row supplies only the token limit and temperature here. A question that waited thus
    // keeps its provider and model but takes the session, flags and limits in force when it goes.
    const LLMSettings *row = settingsRow(m_context);
    config.providerID = providerID;
    config.modelID = modelID;
    config.maxTokens = row ? int(row->maxTokens()) : kDefaultMaxTokens;
    config.temperature = row ? row->temperature() : kDefaultTemperature;
    if (m_options.passesSavedQueries)
        config.savedQueries = savedQuerySummaries();
    return config;
}

std::optional<QString> ComposerActions::latestManualSQL() const
{
    const QList<ChatMessage> &messages = chat().messages();
    // Searched from the end of the list: after SQL A, a question and SQL B, the result is B.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->manualSQL)
            return it->manualSQL->sql();
    }
    return std::nullopt;
}

QList<SavedQuerySummary> ComposerActions::savedQuerySummaries() const
{
    // A supplied source replaces the fetch entirely, even when it returns an empty list.
    if (m_services.savedQueries)
        return m_services.savedQueries();
    QList<SavedQuerySummary> summaries;
    if (!m_context)
        return summaries;
    // A failed read is only logged, so the turn still goes, without saved queries if the fetch
    // itself threw.
    try {
        const QList<SavedQuery *> queries
            = m_context->fetch<SavedQuery>(SavedQueryEditing::queriesOf(m_state->connectionID()));
        for (const SavedQuery *query : queries)
            summaries.append(SavedQuerySummary::of(*query));
    } catch (const StoreError &error) {
        qCWarning(lcAI) << "Reading the saved queries failed:" << error.message();
    }
    return summaries;
}

} // namespace vantorel
