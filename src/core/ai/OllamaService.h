#pragma once

#include "OllamaModelInfo.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace vantorel {

class OllamaModelStore;
class UserDefaults;

struct OllamaServiceOptions
{
    // The model list: how long it may wait for data, and how long the whole exchange may take.
    std::chrono::milliseconds listDataLimit {std::chrono::seconds(4)};
    std::chrono::milliseconds listExchangeLimit {std::chrono::seconds(8)};
    // The same for each model's details.
    std::chrono::milliseconds detailsDataLimit {std::chrono::seconds(6)};
    std::chrono::milliseconds detailsExchangeLimit {std::chrono::seconds(10)};
    // The most of an answer that is read: a list of a thousand models is under 1 MiB; the
    // details of the largest models, with their licence, template and tensor list, a few.
    qint64 listMaxBytes = 4 * 1024 * 1024;
    qint64 detailsMaxBytes = 32 * 1024 * 1024;
};

// Talks to the Ollama server at the address the user set: finds the installed models, tells
// which of them the assistant can drive, keeps the last list in the model store and checks
// the server's health. Holds no state of its own; the address is read at every request, unless
// the service was made for another address with at().
// Its tasks run on the main thread (only the reading of model details moves to the thread
// pool); requests go out at once, each on a network access of its own without cookies or
// cache. The service, its defaults and its store must outlive
// the tasks it hands out.
class OllamaService
{
public:
    struct Health
    {
        enum class Kind { ok, unreachable, noModels, noCapableModels };

        static Health ok(int capableCount, int total)
        {
            return {Kind::ok, capableCount, total, {}};
        }
        static Health unreachable(const QString &message)
        {
            return {Kind::unreachable, 0, 0, message};
        }
        static Health noModels() { return {Kind::noModels, 0, 0, {}}; }
        static Health noCapableModels() { return {Kind::noCapableModels, 0, 0, {}}; }

        Kind kind = Kind::noModels;
        // With ok: how many of the installed models are compatible, and how many there are.
        int capableCount = 0;
        int total = 0;
        // With unreachable: the text for the user.
        QString message;

        friend bool operator==(const Health &, const Health &) = default;
    };

    // What one look for the installed models found: the models, or why there are none.
    struct Discovery
    {
        enum class Problem {
            none, // the list came (it may be empty)
            invalidAddress,
            unreachable, // no answer: refused, timed out, not found
            badStatus, // an HTTP answer that is not 2xx
            notOllama, // a 2xx answer that is no model list
        };
        QList<OllamaModelInfo> models;
        Problem problem = Problem::none;
        // With badStatus: the status the server answered.
        int status = 0;
    };

    // The service of the process, over the user's defaults and the shared model store.
    static OllamaService &shared();

    OllamaService(UserDefaults &defaults, OllamaModelStore &store,
                  OllamaServiceOptions options = {});

    // The same service asking the server at address, as typed, instead of the stored one: a
    // set-up sheet's field before Save. Its discoveries leave the model store as it is unless
    // the address is the stored one, since the store's list is what the assistant uses.
    OllamaService at(const QString &address) const;

    // The setting "ollama.baseURL" (or the address given to at()) trimmed, without one
    // trailing "/"; the default address when it is absent or blank.
    QString baseURL() const;
    // Whether the base URL followed by the model-list path forms a request address.
    bool hasValidBaseURL() const;

    // The names the server lists, in its order. Fails with HTTPTransportError when the
    // address is invalid, the exchange fails or the status is not 2xx, and with
    // LLMError::decoding when the answer is not a model list.
    QCoro::Task<QStringList> fetchTagNames() const;
    // One model's details; never fails: a failed exchange gives the name alone, without tool
    // support or context length.
    QCoro::Task<OllamaModelInfo> fetchModelInfo(QString name) const;
    // Finds the installed models, with the details of all of them asked at once, sorted by
    // name; the newest discovery's result replaces the store's list. Never fails: any failure
    // of the model list gives (and stores) an empty list.
    QCoro::Task<QList<OllamaModelInfo>> installedModels() const;
    // The same, telling why the list is empty when the server did not give one.
    QCoro::Task<Discovery> discoverModels() const;
    QCoro::Task<Health> checkHealth() const;

private:
    QString storedBaseURL() const;

    UserDefaults &m_defaults;
    OllamaModelStore &m_store;
    OllamaServiceOptions m_options;
    std::optional<QString> m_address;
};

} // namespace vantorel
