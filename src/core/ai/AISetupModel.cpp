/*
 * Holds the state of the AI setup sheet: the source, provider, model, key and server address, with
 * the checks and writes behind them. loadInitialState fills it from the saved settings, the
 * setters change it, and a typed key is validated after a short delay. Saving a key runs
 * validation, keyring write and settings write in that order, each only after the one before
 * succeeded, unless the user skips the validation. Slow work runs in coroutines that hold a
 * QPointer and compare a generation or edit count when they resume, so late answers are dropped.
 * While m_storing is set, the user's choices are frozen.
 */
#include "AISetupModel.h"

#include "AssistantSettings.h"
#include "LLMSettingsModelChoice.h"
#include "OllamaConfig.h"
#include "ProviderKeyPresence.h"
#include "core/app/ServiceUrl.h"
#include "core/platform/Background.h"
#include "core/platform/UserDefaults.h"
#include "core/platform/UserFacingError.h"
#include "core/store/KeychainStore.h"
#include "core/store/LLMSettings.h"
#include "core/store/ModelContext.h"
#include "core/store/StoreDiagnostics.h"

#include <QCoroFuture>
#include <QUrl>

namespace vantorel {

namespace {

const QString kBaseURLKey = QStringLiteral("ollama.baseURL");
// This id alone makes a provider the local source, unless it is also among the agent ids.
const QString kOllamaID = QStringLiteral("ollama");

#ifdef Q_OS_MACOS
// The footer says "your Mac" where the no-agent text says "this Mac"; elsewhere both use the same
// words.
const QString kKeyring = QStringLiteral("macOS Keychain");
const QString kThisMachine = QStringLiteral("your Mac");
const QString kThisMachineFound = QStringLiteral("this Mac");
#else
const QString kKeyring = QStringLiteral("system keyring");
const QString kThisMachine = QStringLiteral("this computer");
const QString kThisMachineFound = QStringLiteral("this computer");
#endif

// Keyring calls of the sheet; shared by every sheet, so that closing one never waits on a
// keyring still asking to be unlocked.
QThreadPool &keychainPool()
{
    // The pool is never deleted, because a QThreadPool's destructor waits for its running work and
    // a locked keyring could then hold up the exit. Its single thread runs the sheets' keyring
    // calls one at a time, so a write and a read cannot overlap.
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

LLMSettings *settingsRow(ModelContext &context)
{
    try {
        return AssistantSettings::current(context);
    } catch (const std::exception &) {
        // An unreadable store starts the sheet with no choice; Save reports the store.
        return nullptr;
    }
}

// The Ollama address as requests use it: trimmed, the default when blank.
QUrl serverAddress(const QString &typed)
{
    const QString trimmed = typed.trimmed();
    // A blank text gives the default. Strict parsing turns a malformed address into an empty URL,
    // whose host is empty too.
    return QUrl(trimmed.isEmpty() ? OllamaConfig::defaultBaseURL : trimmed, QUrl::StrictMode);
}

} // namespace

AISetupModel::AISetupModel(ModelContext &context, AISetupServices services, QObject *parent)
    : QObject(parent), m_context(context), m_services(std::move(services))
{
    // Starting a running timer restarts it, so a burst of edits leads to one check, a full
    // interval after the last of them.
    m_checkDelay.setSingleShot(true);
    m_checkDelay.setInterval(m_services.checkDelay);
    connect(&m_checkDelay, &QTimer::timeout, this, [this] { startCheck(false); });
}

// A check under way is told to stop. Coroutines that resume later find their QPointer null and
// leave the object alone.
AISetupModel::~AISetupModel()
{
    m_cancelled = true;
    stopCheck();
}

AISetupModel::Source AISetupModel::sourceOf(const QString &providerID,
                                            const QSet<QString> &agentIDs)
{
    // Agents are asked first, and whatever is neither agent nor Ollama counts as a key provider,
    // an empty id included.
    if (agentIDs.contains(providerID))
        return Source::agent;
    if (providerID == kOllamaID)
        return Source::local;
    return Source::key;
}

// Asks the catalogue afresh at each call, so an agent installed or removed while the sheet is open
// shows up at the next query. Without a catalogue the list is empty.
QList<AnyLLMProvider> AISetupModel::allProviders() const
{
    QList<AnyLLMProvider> providers;
    if (!m_services.catalogue)
        return providers;
    for (const std::shared_ptr<const LLMProvider> &provider : m_services.catalogue())
        providers.append(AnyLLMProvider(provider));
    return providers;
}

QList<AnyLLMProvider>
AISetupModel::providersWhere(const std::function<bool(const AnyLLMProvider &)> &keep) const
{
    QList<AnyLLMProvider> kept;
    for (const AnyLLMProvider &provider : allProviders()) {
        if (keep(provider))
            kept.append(provider);
    }
    return kept;
}

// Empty when the chosen id is not in the catalogue, as with a saved agent that has since been
// removed, so callers need a fallback.
std::optional<AnyLLMProvider> AISetupModel::selectedProvider() const
{
    const QList<AnyLLMProvider> found
        = providersWhere([this](const AnyLLMProvider &p) { return p.id == m_providerID; });
    return found.isEmpty() ? std::nullopt : std::optional(found.first());
}

QList<AnyLLMProvider> AISetupModel::agentProviders() const
{
    return providersWhere(
        [this](const AnyLLMProvider &p) { return m_services.agentIDs.contains(p.id); });
}

QList<AnyLLMProvider> AISetupModel::keyProviders() const
{
    return providersWhere([](const AnyLLMProvider &p) { return p.requiresAPIKey; });
}

std::optional<AnyLLMProvider> AISetupModel::localProvider() const
{
    const QList<AnyLLMProvider> found
        = providersWhere([](const AnyLLMProvider &p) { return p.id == kOllamaID; });
    return found.isEmpty() ? std::nullopt : std::optional(found.first());
}

QList<LLMModel> AISetupModel::agentModelChoices() const
{
    if (!m_services.agentIDs.contains(m_providerID))
        return {};
    const std::optional<AnyLLMProvider> provider = selectedProvider();
    // With fewer than two models there is nothing to choose between, so no choices are offered.
    if (!provider || provider->models.size() < 2)
        return {};
    return provider->models;
}

// The field keeps the text as typed; checks, comparisons with the prefix and the keyring write use
// this trimmed form.
QString AISetupModel::trimmedKey() const
{
    return m_apiKey.trimmed();
}

QString AISetupModel::ollamaBaseURL() const
{
    // The typed address wins over the stored one, and that over the default. A field the user has
    // emptied counts as typed and comes back empty; serverAddress then reads it as the default.
    return m_typedBaseURL.value_or(
        defaults().stringValue(kBaseURLKey).value_or(OllamaConfig::defaultBaseURL));
}

bool AISetupModel::canSave() const
{
    // An agent must be among the known ids and have a model, a key provider needs just a non-blank
    // key, and a local model must also be one reported as listed.
    switch (m_source) {
    case Source::agent:
        return m_services.agentIDs.contains(m_providerID) && !m_modelID.isEmpty();
    case Source::key:
        return !trimmedKey().isEmpty();
    case Source::local:
        return !m_modelID.isEmpty() && m_localModelListed;
    }
    return false;
}

bool AISetupModel::saveEnabled() const
{
    return canSave() && !m_keyChecking && !m_storing;
}

// Serves as a hint and does not block saving. The comparison respects case: for a prefix "ab-" the
// key "AB-1" is a mismatch. Without a key, a provider or a prefix there is no warning.
bool AISetupModel::keyPrefixMismatch() const
{
    const QString key = trimmedKey();
    if (key.isEmpty())
        return false;
    const std::optional<AnyLLMProvider> provider = selectedProvider();
    return provider && !provider->keyPrefix.isEmpty()
        && !key.startsWith(provider->keyPrefix, Qt::CaseSensitive);
}

bool AISetupModel::offersSaveAnyway() const
{
    // Needs a finished check that failed. Both an edit and a new check reset m_keyCheck, which
    // withdraws the offer until the next verdict.
    return m_source == Source::key && m_keyCheck && !m_keyCheck->isOK() && !trimmedKey().isEmpty();
}

QString AISetupModel::keyProviderName() const
{
    const std::optional<AnyLLMProvider> provider = selectedProvider();
    // The fallback word keeps the sentences built from it readable, as in "Paste your provider API
    // key".
    return provider ? provider->displayName : QStringLiteral("provider");
}

QString AISetupModel::keyPlaceholder() const
{
    return QStringLiteral("Paste your ") + keyProviderName() + QStringLiteral(" API key");
}

QString AISetupModel::keyPrefixWarning() const
{
    return QStringLiteral("This doesn't look like a ") + keyProviderName()
        + QStringLiteral(" key.");
}

QString AISetupModel::footerText() const
{
    switch (m_source) {
    case Source::agent:
        return QStringLiteral("No API key — runs on your subscription.");
    case Source::key:
        return QStringLiteral("Keys live only in your ") + kKeyring
            + QStringLiteral(". Rows are sent only when you let the AI read results.");
    case Source::local: {
        const QUrl address = serverAddress(ollamaBaseURL());
        // The claim that nothing leaves the machine is made for loopback addresses alone; for
        // another host remoteServerWarning has the say.
        if (!ServiceUrl::isLoopbackHost(address.host()))
            return {};
        return QStringLiteral("Runs entirely on ") + kThisMachine
            + QStringLiteral(". Nothing leaves it.");
    }
    }
    return {};
}

std::optional<QString> AISetupModel::remoteServerWarning() const
{
    if (m_source != Source::local)
        return std::nullopt;
    const QUrl address = serverAddress(ollamaBaseURL());
    // An address without a host reaches nothing: neither claim is made.
    if (address.host().isEmpty() || ServiceUrl::isLoopbackHost(address.host()))
        return std::nullopt;
    QString text = QStringLiteral("This server is not on this computer: prompts and schema go to ")
        + address.host() + QStringLiteral(".");
    // For scheme http and host "box" the text ends in "go to box. Unencrypted."; the port is not
    // shown.
    if (address.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
        text += QStringLiteral(" Unencrypted.");
    return text;
}

QString AISetupModel::noAgentText()
{
    return QStringLiteral("No coding agent found on ") + kThisMachineFound + QStringLiteral(".");
}

QString AISetupModel::modelIDForProvider(const AnyLLMProvider &provider) const
{
    const LLMSettings *row = settingsRow(m_context);
    // Without a readable settings row the provider's own default model is used.
    return row ? modelIDFor(*row, *provider.underlying) : provider.defaultModelID;
}

void AISetupModel::loadInitialState()
{
    // A saved provider is taken as it is, even when the catalogue no longer lists it.
    if (const LLMSettings *row = settingsRow(m_context); row && !row->providerID().isEmpty()) {
        m_providerID = row->providerID();
        m_modelID = row->modelID();
    }
    // With nothing saved, the first provider of the catalogue becomes the choice. If the catalogue
    // is empty too, the id stays empty and no key is read below.
    if (m_providerID.isEmpty()) {
        const QList<AnyLLMProvider> providers = allProviders();
        if (!providers.isEmpty()) {
            m_providerID = providers.first().id;
            m_modelID = modelIDForProvider(providers.first());
        }
    }
    m_source = sourceOf(m_providerID, m_services.agentIDs);
    // A key loaded here is checked only when Save is pressed.
    if (m_source == Source::key && !m_providerID.isEmpty())
        readKey(QPointer<AISetupModel>(this), m_providerID, m_keyEdits, std::nullopt);
    Q_EMIT changed();
}

void AISetupModel::select(const QString &providerID)
{
    // The choice is held while its key is written: Save stores what it was pressed for.
    if (m_storing)
        return;
    // The id is looked up before anything changes, so an unknown one leaves the present choice and
    // key untouched.
    const std::optional<AnyLLMProvider> provider = [&]() -> std::optional<AnyLLMProvider> {
        for (const AnyLLMProvider &candidate : allProviders()) {
            if (candidate.id == providerID)
                return candidate;
        }
        return std::nullopt;
    }();
    if (!provider)
        return;
    // Kept because the field is emptied below. readKey compares the stored key with it, so
    // choosing the same provider again brings its key back without starting a new check.
    const QString keyBefore = m_apiKey;
    m_providerID = provider->id;
    m_modelID = modelIDForProvider(*provider);
    m_keyCheck.reset();
    m_saveError.clear();
    // The field empties at once: a key of the previous provider is never saved for this one.
    if (!m_apiKey.isEmpty()) {
        // Goes through setKeyText, since this is not typing and must not count as a user edit.
        // Scheduling with an empty key then just stops the previous provider's check.
        setKeyText(QString());
        scheduleKeyCheck();
    }
    if (provider->requiresAPIKey)
        readKey(QPointer<AISetupModel>(this), m_providerID, m_keyEdits, keyBefore);
    Q_EMIT changed();
}

void AISetupModel::sourceChanged(Source source)
{
    if (source == m_source || m_storing)
        return;
    m_source = source;
    // The provider stays when it already belongs to the new source; otherwise the first one of
    // that source is selected.
    if (sourceOf(m_providerID, m_services.agentIDs) != source) {
        QList<AnyLLMProvider> candidates;
        switch (source) {
        case Source::agent:
            candidates = agentProviders();
            break;
        case Source::key:
            candidates = keyProviders();
            break;
        case Source::local:
            if (const std::optional<AnyLLMProvider> local = localProvider())
                candidates.append(*local);
            break;
        }
        // With no candidate the provider stays while the source changes. For agents canSave then
        // refuses, because the id is not among the agent ids.
        if (!candidates.isEmpty())
            select(candidates.first().id);
    }
    Q_EMIT changed();
}

void AISetupModel::setApiKey(const QString &text)
{
    if (text == m_apiKey || m_storing)
        return;
    // Tells a keyring read still under way that the user has typed, so its result does not replace
    // the new text.
    ++m_keyEdits;
    setKeyText(text);
    scheduleKeyCheck();
    Q_EMIT changed();
}

// Changes the text without counting an edit or scheduling a check; callers decide on both.
void AISetupModel::setKeyText(const QString &text)
{
    m_apiKey = text;
}

void AISetupModel::setModelID(const QString &modelID)
{
    if (modelID == m_modelID || m_storing)
        return;
    m_modelID = modelID;
    Q_EMIT changed();
}

// Accepted even while a key is being stored, because it reports what the server lists and is not a
// choice of the user.
void AISetupModel::setLocalModelListed(bool listed)
{
    if (listed == m_localModelListed)
        return;
    m_localModelListed = listed;
    Q_EMIT changed();
}

void AISetupModel::setOllamaBaseURL(const QString &address)
{
    // m_typedBaseURL is empty until the first edit, so even typing the stored address counts as
    // typed. It reaches the defaults only through persistSettings.
    if (address == m_typedBaseURL || m_storing)
        return;
    m_typedBaseURL = address;
    Q_EMIT changed();
}

void AISetupModel::scheduleKeyCheck()
{
    m_keyCheck.reset();
    stopCheck();
    const QString key = trimmedKey();
    if (key.isEmpty()) {
        m_keyChecking = false;
        return;
    }
    // Set already for the delay and not just for the request, so that saveEnabled stays false from
    // the edit until the verdict.
    m_keyChecking = true;
    // The check works on this snapshot of provider, model and key, not on the fields as they are
    // when the timer fires.
    m_pendingCheck = {m_providerID, m_modelID, key};
    m_checkDelay.start();
}

// Ends both a waiting and a running check. A cancelled token stays cancelled, so the next check
// needs a new one, and the higher generation rejects an answer that is already on its way.
// m_keyChecking is left to the callers.
void AISetupModel::stopCheck()
{
    m_checkDelay.stop();
    m_checkToken.cancel();
    m_checkToken = CancellationToken();
    ++m_checkGeneration;
}

// Needs m_pendingCheck filled and stopCheck called beforehand, so that it takes a fresh token and
// generation. With thenStore, a good verdict leads straight to the keyring write.
void AISetupModel::startCheck(bool thenStore)
{
    KeyValidatorOptions options;
    options.providers = m_services.validatorLookup;
    options.ollama = m_services.ollama;
    options.token = m_checkToken;
    runCheck(QPointer<AISetupModel>(this), m_checkGeneration, m_pendingCheck, std::move(options),
             thenStore);
}

QCoro::Task<> AISetupModel::runCheck(QPointer<AISetupModel> self, quint64 generation, Check check,
                                     KeyValidatorOptions options, bool thenStore)
{
    QCoro::Task<Result> validating
        = KeyValidator::validate(check.providerID, check.modelID, check.key, std::move(options));
    const Result answer = co_await std::move(validating);
    // A check replaced by an edit, a new provider or the sheet's end is dropped.
    if (!self || self->m_checkGeneration != generation)
        co_return;
    self->finishCheck(answer, check, thenStore);
}

void AISetupModel::finishCheck(const Result &answer, const Check &check, bool thenStore)
{
    m_keyChecking = false;
    m_keyCheck = answer;
    // A failed verdict stores nothing even when Save asked for it; it stays in m_keyCheck, which
    // lets the sheet offer to save anyway.
    if (thenStore && answer.isOK()) {
        m_storing = true;
        storeKey(QPointer<AISetupModel>(this), check.key, check.providerID);
    }
    Q_EMIT changed();
}

void AISetupModel::save()
{
    if (!saveEnabled())
        return;
    m_saveError.clear();
    const std::optional<AnyLLMProvider> provider = selectedProvider();
    // A provider without a key is saved at once, with no check and no keyring. One missing from
    // the catalogue takes the key path below.
    if (provider && !provider->requiresAPIKey) {
        const bool done = !m_modelID.isEmpty() && persistSettings();
        Q_EMIT changed();
        if (done)
            Q_EMIT saved();
        return;
    }
    const QString key = trimmedKey();
    if (key.isEmpty())
        return;
    // The verdict can be reused because each edit of the key and each change of provider resets
    // it, so it belongs to the present key.
    if (m_keyCheck && m_keyCheck->isOK()) {
        m_storing = true;
        storeKey(QPointer<AISetupModel>(this), key, m_providerID);
        Q_EMIT changed();
        return;
    }
    // There is no good verdict yet, so the key is checked now without the delay. Stopping first
    // gives this check its own token and generation.
    stopCheck();
    m_keyChecking = true;
    m_keyCheck.reset();
    m_pendingCheck = {m_providerID, m_modelID, key};
    startCheck(true);
    Q_EMIT changed();
}

// Skips the validation alone; the keyring write and the settings write go the same way as for a
// checked key.
void AISetupModel::saveAnyway()
{
    if (!offersSaveAnyway() || m_storing || m_keyChecking)
        return;
    m_saveError.clear();
    m_storing = true;
    storeKey(QPointer<AISetupModel>(this), trimmedKey(), m_providerID);
    Q_EMIT changed();
}

void AISetupModel::cancel()
{
    // Seen by storeKey when its write returns, which then puts the keyring back as it was.
    m_cancelled = true;
    stopCheck();
    m_keyChecking = false;
    Q_EMIT changed();
}

QCoro::Task<> AISetupModel::readKey(QPointer<AISetupModel> self, QString providerID,
                                    quint64 editsAtStart, std::optional<QString> checkUnlessEqual)
{
    // Runs before the first wait, while the caller's object still exists. A count is kept because
    // several reads can overlap when providers are switched quickly.
    ++self->m_keyReads;
    std::optional<QString> stored;
    try {
        QCoro::Task<std::optional<QString>> reading = KeychainStore::readSecretInBackground(
            keychainPool(), AIService::kKeychainService, providerID);
        stored = co_await std::move(reading);
    } catch (const std::exception &) {
        // An unreadable keyring leaves the field empty; the user may type the key.
    }
    // Done before the tests below, so that a read whose result is dropped is still taken off the
    // count.
    if (self)
        --self->m_keyReads;
    // The user typed meanwhile, or chose another provider: their choice stands.
    if (!self || self->m_providerID != providerID || self->m_keyEdits != editsAtStart)
        co_return;
    const QString key = stored.value_or(QString());
    // The text is already right, but the number of running reads has changed, so listeners are
    // told.
    if (key == self->m_apiKey) {
        Q_EMIT self->changed();
        co_return;
    }
    self->setKeyText(key);
    // loadInitialState passes no value, so its key is not checked here. select passes the former
    // key, so only a different one is.
    if (checkUnlessEqual && key != *checkUnlessEqual)
        self->scheduleKeyCheck();
    Q_EMIT self->changed();
}

QCoro::Task<> AISetupModel::storeKey(QPointer<AISetupModel> self, QString key, QString providerID)
{
    struct Written
    {
        std::optional<QString> failure;
        // The item before the write, to put back when the sheet is cancelled meanwhile.
        std::optional<QString> prior;
    };
    // The worker owns copies of the key and the id, so the write completes even if the sheet
    // closes. Failures travel back as text in the result instead of through the future.
    QFuture<Written> storing = runInBackground(keychainPool(), [key, providerID]() -> Written {
        Written written;
        try {
            // Read first: an item that cannot be read could not be put back.
            written.prior = KeychainStore::readSecret(AIService::kKeychainService, providerID);
            KeychainStore::saveSecret(key, AIService::kKeychainService, providerID);
        } catch (...) {
            written.failure = errorDescription(std::current_exception());
        }
        return written;
    });
    const Written written = co_await storing;
    if (!self || self->m_cancelled) {
        // Cancelled while the key was written: nothing of this Save stays.
        if (!written.failure) {
            // If an item existed, its old secret is written back; if there was none, the new item
            // is deleted. After a failed write there is nothing to undo, so this is skipped.
            QFuture<void> undoing = runInBackground(keychainPool(), [written, providerID] {
                try {
                    if (written.prior)
                        KeychainStore::saveSecret(*written.prior, AIService::kKeychainService,
                                                  providerID);
                    else
                        KeychainStore::deleteSecret(AIService::kKeychainService, providerID);
                } catch (const std::exception &) {
                    // Nothing more can be done; the key stays for a provider not chosen.
                }
            });
            co_await undoing;
        }
        co_return;
    }
    self->finishStore(providerID, written.failure);
}

void AISetupModel::finishStore(const QString &providerID, const std::optional<QString> &failure)
{
    if (failure) {
        // Cleared so that the fields accept edits again and the user can retry.
        m_storing = false;
        m_saveError = QStringLiteral("Couldn't save the key: ") + *failure;
        Q_EMIT changed();
        return;
    }
    // Noted before the settings are written, because the key is in the keyring whether or not that
    // write succeeds.
    ProviderKeyPresence::shared().noteStored(providerID, true);
    const bool done = persistSettings();
    // Stays set until the settings are written, so a listener reacting to a failure inside
    // persistSettings cannot change the choice halfway.
    m_storing = false;
    Q_EMIT changed();
    if (done)
        Q_EMIT saved();
}

bool AISetupModel::persistSettings()
{
    const std::optional<AnyLLMProvider> provider = selectedProvider();
    // A keyless provider without a model leaves nothing to write, which counts as done.
    if (provider && !provider->requiresAPIKey && m_modelID.isEmpty())
        return true;
    // Declared outside the try so that the handler can revert it; it is still null when fetching
    // the row was what failed.
    LLMSettings *row = nullptr;
    try {
        row = AssistantSettings::currentForWriting(m_context);
        row->setProviderID(m_providerID);
        row->setModelID(m_modelID);
        // Throws on failure, which skips the address below and leaves the old one in the defaults.
        m_context.save();
        // The address goes with the choice it was typed for, and only then.
        if (m_typedBaseURL)
            defaults().setValue(kBaseURLKey, *m_typedBaseURL);
        return true;
    } catch (const std::exception &error) {
        // Takes back the ids set above, so that the row in memory does not keep a choice that was
        // not saved.
        if (row)
            m_context.revert(row);
        m_saveError = describeSaveFailure(error);
        Q_EMIT changed();
        return false;
    }
}

UserDefaults &AISetupModel::defaults() const
{
    return m_services.defaults ? *m_services.defaults : UserDefaults::standard();
}

} // namespace vantorel
