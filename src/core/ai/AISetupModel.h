#pragma once

#include "AIService.h"
#include "AnyLLMProvider.h"
#include "KeyValidator.h"
#include "core/platform/CancellationToken.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

class ModelContext;
class OllamaService;
class UserDefaults;

// What the set-up reads around it. The catalogue and the lookup come from the agents' area,
// which this one cannot include; the sheet hands them in.
struct AISetupServices
{
    // The providers the user can choose from, asked afresh at every use.
    std::function<QList<std::shared_ptr<const LLMProvider>>()> catalogue;
    // The ids of the local coding agents.
    QSet<QString> agentIDs;
    // How the key check finds a provider; the app's hosted and local ones when empty.
    ProviderLookup validatorLookup;
    // Whose health a keyless provider's check reads; the process's own when null.
    const OllamaService *ollama = nullptr;
    // Where the Ollama address is kept; the user's own defaults when null.
    UserDefaults *defaults = nullptr;
    // How long typing must pause before a key is checked.
    std::chrono::milliseconds checkDelay {600};
};

// The AI set-up sheet apart from its view: which source and provider are chosen, the key as
// typed with its live check, and Save, which stores a hosted provider's key in the keyring
// before it writes the provider and model into the assistant's settings. Keyring reads and
// writes run off the main thread. Main thread.
class AISetupModel : public QObject
{
    Q_OBJECT
public:
    enum class Source { agent, key, local };
    using Result = KeyValidator::Result;

    AISetupModel(ModelContext &context, AISetupServices services, QObject *parent = nullptr);
    ~AISetupModel() override;

    // A coding agent's id belongs to agent, "ollama" to local, every other id to key.
    static Source sourceOf(const QString &providerID, const QSet<QString> &agentIDs);

    QList<AnyLLMProvider> allProviders() const;
    std::optional<AnyLLMProvider> selectedProvider() const;
    QList<AnyLLMProvider> agentProviders() const;
    QList<AnyLLMProvider> keyProviders() const;
    std::optional<AnyLLMProvider> localProvider() const;
    // The models of the "Model" menu under the agents; empty while the menu is not shown.
    QList<LLMModel> agentModelChoices() const;
    const QSet<QString> &agentIDs() const { return m_services.agentIDs; }

    Source source() const { return m_source; }
    const QString &providerID() const { return m_providerID; }
    const QString &modelID() const { return m_modelID; }
    const QString &apiKey() const { return m_apiKey; }
    QString trimmedKey() const;
    const std::optional<Result> &keyCheck() const { return m_keyCheck; }
    bool keyChecking() const { return m_keyChecking; }
    // Keyring reads of a stored key still under way.
    int pendingKeyReads() const { return m_keyReads; }
    // A key is being written to the keyring; the choice (source, provider, model, key) is
    // held until the write ends.
    bool isStoring() const { return m_storing; }
    // Why the last Save did not finish; empty when it did or none ran.
    const QString &saveError() const { return m_saveError; }
    // The Ollama address as typed in the sheet; the stored one (or the default) until then.
    QString ollamaBaseURL() const;

    bool canSave() const;
    // Save may be pressed: allowed, and no check or write is under way.
    bool saveEnabled() const;
    bool keyPrefixMismatch() const;
    bool offersSaveAnyway() const;

    // The texts whose wording depends on the state.
    QString keyPlaceholder() const;
    QString keyPrefixWarning() const;
    QString footerText() const;
    // For the local source with a server elsewhere: where prompts go. Nothing otherwise.
    std::optional<QString> remoteServerWarning() const;
    static QString noAgentText();

    // Fills the state from the stored choice; the stored key follows from the keyring.
    void loadInitialState();
    void select(const QString &providerID);
    void sourceChanged(Source source);
    // An edit of the key field by the user; restarts the wait before the check.
    void setApiKey(const QString &text);
    void setModelID(const QString &modelID);
    // Whether the local model chosen is one the server's list holds now; the picker tells.
    // Without it the local source cannot be saved.
    void setLocalModelListed(bool listed);
    // Held with the rest of the choice: Save stores it in the user's defaults, and a sheet
    // that ends unsaved leaves the stored address as it was.
    void setOllamaBaseURL(const QString &address);
    void save();
    void saveAnyway();
    // The sheet goes away unsaved: a running check is stopped and nothing is stored after; a
    // key being written is put back as it was once the write ends.
    void cancel();
    // Writes the choice into the settings row in use; false, with saveError set and the row
    // left as it was, when the store refuses.
    bool persistSettings();

Q_SIGNALS:
    void changed();
    // A Save completed; the sheet closes.
    void saved();

private:
    struct Check
    {
        QString providerID;
        QString modelID;
        QString key;
    };

    static QCoro::Task<> runCheck(QPointer<AISetupModel> self, quint64 generation, Check check,
                                  KeyValidatorOptions options, bool thenStore);
    static QCoro::Task<> readKey(QPointer<AISetupModel> self, QString providerID,
                                 quint64 editsAtStart, std::optional<QString> checkUnlessEqual);
    static QCoro::Task<> storeKey(QPointer<AISetupModel> self, QString key, QString providerID);

    QList<AnyLLMProvider>
    providersWhere(const std::function<bool(const AnyLLMProvider &)> &keep) const;
    QString modelIDForProvider(const AnyLLMProvider &provider) const;
    QString keyProviderName() const;
    void setKeyText(const QString &text);
    void scheduleKeyCheck();
    void startCheck(bool thenStore);
    void stopCheck();
    void finishCheck(const Result &answer, const Check &check, bool thenStore);
    void finishStore(const QString &providerID, const std::optional<QString> &failure);
    UserDefaults &defaults() const;

    ModelContext &m_context;
    AISetupServices m_services;
    Source m_source = Source::agent;
    QString m_providerID;
    QString m_modelID;
    QString m_apiKey;
    // The Ollama address typed, until Save stores it.
    std::optional<QString> m_typedBaseURL;
    std::optional<Result> m_keyCheck;
    bool m_keyChecking = false;
    bool m_storing = false;
    bool m_localModelListed = true;
    bool m_cancelled = false;
    QString m_saveError;
    // Bumped by every user edit of the key, so a keyring read never overwrites typing.
    quint64 m_keyEdits = 0;
    int m_keyReads = 0;
    // The current check: its number, its token and what it was asked.
    quint64 m_checkGeneration = 0;
    CancellationToken m_checkToken;
    Check m_pendingCheck;
    QTimer m_checkDelay;
};

} // namespace vantorel
