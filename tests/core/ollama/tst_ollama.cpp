/*
 * Runs the Ollama service and provider against a local HTTP server and checks the requests that
 * arrive, the results and the stored models. init() builds a fresh settings file, server, store
 * and service for a test row, and cleanup() takes them down. The server's handler answers from
 * member fields, so a test steers a reply by changing those fields before the request arrives, or
 * holds it back and answers later. Discovery through the service fills the store, and the provider
 * reads its models from that same store without asking the server. A test of provider models
 * therefore has to run a discovery first.
 */
#include "fixtures/AwaitTask.h"
#include "fixtures/LocalHttpServer.h"
#include "fixtures/OllamaFixture.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"

#include "core/ai/HTTPTransportError.h"
#include "core/ai/OllamaModelStore.h"
#include "core/ai/OllamaProvider.h"
#include "core/ai/OllamaService.h"
#include "core/platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

using namespace vantorel;
using namespace vantorel::test;
using namespace vantorel::test::ollama;
using namespace std::chrono_literals;

namespace {

const QString kBaseURLKey = QStringLiteral("ollama.baseURL");

// Keeps the order of the list, so comparing the result with a QStringList checks the sorting as
// well as the names.
QStringList namesOf(const QList<OllamaModelInfo> &models)
{
    QStringList names;
    for (const OllamaModelInfo &model : models)
        names.append(model.name);
    return names;
}

// Keeps order like namesOf(), which lets tests check that compatible models come before
// incompatible ones.
QStringList idsOf(const QList<LLMModel> &models)
{
    QStringList ids;
    for (const LLMModel &model : models)
        ids.append(model.id);
    return ids;
}

} // namespace

// QTest::addColumn and QFETCH carry column values through Qt's meta-type system, so the column
// types used below are declared to it here, at global scope and ahead of the class.
Q_DECLARE_METATYPE(OllamaService::Health)
Q_DECLARE_METATYPE(vantorel::test::HttpResponse)
Q_DECLARE_METATYPE(std::chrono::milliseconds)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace QTest {
// Gives QCOMPARE a readable text for a failed health comparison. The specialization has to stand
// before the first QCOMPARE of two Health values.
template<>
char *toString(const OllamaService::Health &health)
{
    // QTest frees the returned text with delete[], which is what qstrdup() allocates for. The copy
    // is made within this one expression because the byte array from toUtf8() is gone at its end.
    // The message is put in last, so a "%1" inside it is not taken for a place to fill.
    return qstrdup(QStringLiteral("Health(%1, %2/%3, \"%4\")")
                       .arg(int(health.kind))
                       .arg(health.capableCount)
                       .arg(health.total)
                       .arg(health.message)
                       .toUtf8()
                       .constData());
}
} // namespace QTest

// A fake Ollama server: the model list and each model's details as the test sets them.
class OllamaTest : public QObject
{
    Q_OBJECT

    QTemporaryDir *m_folder = nullptr;
    // The service is built on this object, and a value set here later shows up in its next call,
    // which is how tests change the address without a new service.
    UserDefaults *m_defaults = nullptr;
    // Has the test object as its parent but is still deleted in cleanup(), so that one row's
    // connections and recorded requests do not reach the next.
    LocalHttpServer *m_server = nullptr;
    // Shared by the service, which writes discoveries into it, and by the providers made in
    // provider(), which read from it. It has to outlive both.
    OllamaModelStore *m_store = nullptr;
    OllamaService *m_service = nullptr;

    // The answer to a model-list request. The handler reads it when the request arrives, so a
    // change affects later requests and not one already held.
    HttpResponse m_tags;
    // While true, a model-list request is left unanswered until the test replies to it or the
    // client gives up.
    bool m_holdTags = false;
    // Does for details requests what m_holdTags does for the list; the two are separate so that a
    // test can let the list through and stop at the details.
    bool m_holdDetails = false;
    QMap<QString, HttpResponse> m_details;

    LocalHttpServer &server() { return *m_server; }
    OllamaService &service() { return *m_service; }

    // Replaces the service with one that has other limits. The old one is deleted first; after
    // cleanup() the pointer is null, and deleting null does nothing. A reference taken from
    // service() before this call is dead afterwards.
    void makeService(OllamaServiceOptions options = {})
    {
        delete m_service;
        m_service = new OllamaService(*m_defaults, *m_store, options);
    }

    // Sets the list and the matching details together, so that each listed name has an answer of
    // its own. The map's keys are sorted, so the server lists the models by name whatever order
    // the test gave. Details from an earlier call stay in m_details, though the new list no longer
    // names them.
    void serveModels(const QMap<QString, QByteArray> &details)
    {
        m_tags = HttpResponse::json(tagsOf(details.keys()));
        for (auto it = details.begin(); it != details.end(); ++it)
            m_details.insert(it.key(), HttpResponse::json(it.value()));
    }

    // Compatible models with tools and a large context, incompatible ones without tools.
    void serveModels(const QStringList &compatible, const QStringList &incompatible)
    {
        QMap<QString, QByteArray> details;
        // The incompatible names go in second, so a name present in both lists ends up without
        // tools.
        for (const QString &name : compatible)
            details.insert(name, kCompatible);
        for (const QString &name : incompatible)
            details.insert(name, kNoTools);
        serveModels(details);
    }

    // Counts list requests alone, leaving out the details requests that a discovery adds. The
    // match is on the end of the target, so a path in front of it would not matter.
    qsizetype listRequests() const
    {
        return std::count_if(m_server->requests().begin(), m_server->requests().end(),
                             [](const HttpRequest &r) { return r.target.endsWith("/api/tags"); });
    }

    // Builds a provider on the current store. It gets the store's address, so it sees discoveries
    // made after it was created, and it must not be used once cleanup() has deleted the store.
    OllamaProvider provider() const
    {
        OllamaProviderOptions options;
        options.store = m_store;
        return OllamaProvider(options);
    }

private Q_SLOTS:
    // QTest calls this before each data row, but after the _data() function of that test. Row data
    // can therefore not contain the server's address, which is known only once listen() has
    // succeeded here.
    void init()
    {
        m_folder = new QTemporaryDir;
        m_defaults = new UserDefaults(m_folder->filePath(QStringLiteral("defaults.ini")));
        m_server = new LocalHttpServer(this);
        QVERIFY(m_server->listen());
        m_defaults->setValue(kBaseURLKey, m_server->baseAddress());
        m_store = new OllamaModelStore;
        makeService();
        m_tags = HttpResponse::json(tagsOf({}));
        m_holdTags = false;
        m_holdDetails = false;
        m_details.clear();
        // An empty optional makes the server hold the request open instead of answering. A target
        // that is not the model list is treated as a details request, and a model without an entry
        // in m_details gets the compatible answer, so tests may list names without describing
        // them.
        m_server->setHandler([this](const HttpRequest &request) -> std::optional<HttpResponse> {
            if (request.target.endsWith("/api/tags"))
                return m_holdTags ? std::nullopt : std::optional(m_tags);
            if (m_holdDetails)
                return std::nullopt;
            return m_details.value(modelAsked(request), HttpResponse::json(kCompatible));
        });
    }

    // The service goes first because it works on the settings, the store and the server's
    // connections. The folder goes last because the settings file lies in it. Setting the pointers
    // to null keeps the delete in makeService() harmless on the next init().
    void cleanup()
    {
        delete m_service;
        m_service = nullptr;
        delete m_store;
        m_store = nullptr;
        delete m_server;
        m_server = nullptr;
        delete m_defaults;
        m_defaults = nullptr;
        delete m_folder;
        m_folder = nullptr;
    }

    // --- The server address ----------------------------------------------------------------

    void baseURL_data()
    {
        QTest::addColumn<std::optional<QString>>("setting");
        QTest::addColumn<QString>("baseURL");

        const QString standard = QStringLiteral("http://localhost:11434");
        QTest::newRow("absent") << std::optional<QString>() << standard;
        QTest::newRow("blank") << std::optional(QStringLiteral(" \t\n ")) << standard;
        // Blanks have to go before the slash: here the newline stands behind the slash and would
        // hide it from a check of the last character.
        QTest::newRow("blanks, newline and a slash")
            << std::optional(QStringLiteral("  http://gpu.lan:11434/\n"))
            << QStringLiteral("http://gpu.lan:11434");
        // One slash is cut, not all of them, so "11434//" becomes "11434/".
        QTest::newRow("two slashes keep one")
            << std::optional(QStringLiteral("http://gpu.lan:11434//"))
            << QStringLiteral("http://gpu.lan:11434/");
        QTest::newRow("a path stays") << std::optional(QStringLiteral("https://host/ollama"))
                                      << QStringLiteral("https://host/ollama");
    }

    void baseURL()
    {
        QFETCH(std::optional<QString>, setting);
        QFETCH(QString, baseURL);
        // init() has already stored the server's address, so the "absent" row must remove the key
        // to reach the default.
        if (setting)
            m_defaults->setValue(kBaseURLKey, *setting);
        else
            m_defaults->remove(kBaseURLKey);
        QCOMPARE(service().baseURL(), baseURL);
        QVERIFY(service().hasValidBaseURL());
    }

    // The setting is read at every request. (Qt's HTTP layer sends a doubled separator of the
    // path as one, so a base URL that keeps a "/" still reaches the same path.)
    void requestsFollowTheSetting_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("target");

        QTest::newRow("trailing slash and blanks")
            << QStringLiteral("/ \n") << QByteArray("/api/tags");
        QTest::newRow("two slashes") << QStringLiteral("//") << QByteArray("/api/tags");
    }

    void requestsFollowTheSetting()
    {
        QFETCH(QString, suffix);
        QFETCH(QByteArray, target);
        m_tags = HttpResponse::json(tagsOf({QStringLiteral("qwen3-coder:30b")}));
        // The service was built in init() with the plain address in the settings, so reaching the
        // server through this altered value also shows that the blanks are dropped when the
        // request is made.
        m_defaults->setValue(kBaseURLKey, QStringLiteral("  ") + server().baseAddress() + suffix);

        QCOMPARE(wait(service().fetchTagNames()), QStringList {QStringLiteral("qwen3-coder:30b")});
        QCOMPARE(server().requests().size(), 1);
        QCOMPARE(server().requests().first().method, QByteArray("GET"));
        QCOMPARE(server().requests().first().target, target);
    }

    // --- The model list ----------------------------------------------------------------------

    void modelListFailures_data()
    {
        QTest::addColumn<HttpResponse>("answer");

        QTest::newRow("status 500") << HttpResponse::json(R"({"error":"boom"})", 500);
        QTest::newRow("not JSON") << HttpResponse::json("<html>");
        // One bad entry fails the whole list; it is not skipped.
        QTest::newRow("an entry without a name")
            << HttpResponse::json(R"({"models":[{"size":1}]})");
        QTest::newRow("models not a list") << HttpResponse::json(R"({"models":{"name":"a"}})");
    }

    void modelListFailures()
    {
        QFETCH(HttpResponse, answer);
        m_tags = answer;
        // The same bad answer has two outcomes: fetchTagNames() ends with an error, while
        // installedModels() absorbs it and returns an empty list. A caller that must tell a
        // failure from an empty server needs the first.
        QVERIFY(!errorOf(service().fetchTagNames()).isEmpty());
        QCOMPARE(wait(service().installedModels()), QList<OllamaModelInfo>());
    }

    // A peer that answers with 300 MB: the list fails and the details are left unknown once
    // the answer passes its cap; neither is read whole.
    void hugeAnswersAreRefusedAtTheCap_data()
    {
        QTest::addColumn<bool>("list");
        QTest::addColumn<qint64>("cap");
        // The caps come from default options, the same ones makeService() uses in init(), so the
        // rows follow when a default changes.
        QTest::newRow("model list") << true << OllamaServiceOptions().listMaxBytes;
        QTest::newRow("model details") << false << OllamaServiceOptions().detailsMaxBytes;
    }
    void hugeAnswersAreRefusedAtTheCap()
    {
        QFETCH(bool, list);
        QFETCH(qint64, cap);
        const qint64 huge = 300LL * 1024 * 1024;
        // Exactly one kind of request is held, the one under test. It must be held, since the
        // stream is sent to a held request.
        m_holdTags = list;
        m_holdDetails = !list;
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                "Content-Length: " + QByteArray::number(huge) + "\r\nConnection: close\r\n\r\n";
        // The stream starts once the request has come in. The lambda copies the head and size, and
        // the connection ends with the server in cleanup().
        connect(m_server, &LocalHttpServer::requestReceived, this,
                [this, head, huge] { m_server->streamToHeld(head, huge); });
        if (list) {
            QCOMPARE(errorOf(service().fetchTagNames()),
                     QStringLiteral("The server\u2019s answer is larger than 4 MiB."));
        } else {
            const OllamaModelInfo info = wait(service().fetchModelInfo(QStringLiteral("huge")));
            QCOMPARE(info.contextLength, std::nullopt);
            QVERIFY(!info.supportsTools);
        }
        // The 8 MiB on top allow for data already sent and sitting in buffers when the client
        // stops reading. With a 4 MiB cap the limit is 12 MiB, far below the 300 MiB on offer.
        QVERIFY2(m_server->streamedBytes() < cap + 8 * 1024 * 1024,
                 qPrintable(QString::number(m_server->streamedBytes())));
    }

    // These bodies mean "no models" and are not errors, unlike "models" holding an object, which
    // modelListFailures() expects to fail.
    void modelListWithoutModels_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no key") << QByteArray("{}");
        QTest::newRow("null") << QByteArray(R"({"models":null})");
        QTest::newRow("empty") << QByteArray(R"({"models":[]})");
    }

    void modelListWithoutModels()
    {
        QFETCH(QByteArray, body);
        m_tags = HttpResponse::json(body);
        QCOMPARE(wait(service().fetchTagNames()), QStringList());
    }

    // --- One model's details ----------------------------------------------------------------

    void modelDetails_data()
    {
        QTest::addColumn<HttpResponse>("answer");
        QTest::addColumn<bool>("supportsTools");
        QTest::addColumn<std::optional<qint64>>("contextLength");
        QTest::addColumn<std::optional<QString>>("reason");

        // Wraps a model_info value in an answer that has tool support, so the context length alone
        // decides the reason in these rows.
        const auto tools = [](const QByteArray &modelInfo) {
            return HttpResponse::json(R"({"capabilities":["completion","tools"],"model_info":)"
                                      + modelInfo + "}");
        };
        QTest::newRow("no tools, large context")
            << HttpResponse::json(kNoTools) << false << std::optional<qint64>(32768)
            << std::optional(QStringLiteral("No tool calling"));
        // One below the smallest accepted context. The size in the text is cut, not rounded: 4095
        // / 1024 is 3.99 and shows as 3k.
        QTest::newRow("context 4095")
            << tools(R"({"qwen3.context_length":4095})") << true << std::optional<qint64>(4095)
            << std::optional(QStringLiteral("Context too small (3k)"));
        QTest::newRow("context 4096") << tools(R"({"qwen3.context_length":4096})") << true
                                      << std::optional<qint64>(4096) << std::optional<QString>();
        QTest::newRow("a fraction is cut")
            << tools(R"({"qwen3.context_length":4096.7})") << true << std::optional<qint64>(4096)
            << std::optional<QString>();
        // The text under "a" is met before the number under "b", so the search has to go on past
        // an entry of the wrong type. 2048 / 1024 gives the 2k.
        QTest::newRow("a text entry is passed over")
            << tools(R"({"a.context_length":"131072","b.context_length":2048})") << true
            << std::optional<qint64>(2048)
            << std::optional(QStringLiteral("Context too small (2k)"));
        // 1e300 does not fit a qint64, so the length stays unknown. An unknown length does not
        // make a model incompatible; only a known one below 4096 does.
        QTest::newRow("a number beyond the integers is passed over")
            << tools(R"({"a.context_length":1e300})") << true << std::optional<qint64>()
            << std::optional<QString>();
        QTest::newRow("no context reported")
            << HttpResponse::json(R"({"capabilities":["tools"],"model_info":{"general.name":"x"}})")
            << true << std::optional<qint64>() << std::optional<QString>();
        QTest::newRow("model_info not an object")
            << tools(R"([4096])") << true << std::optional<qint64>() << std::optional<QString>();
        // A single entry that is not text voids the whole capabilities list, so "tools" does not
        // count here even though it is present.
        QTest::newRow("capabilities not all texts")
            << HttpResponse::json(R"({"capabilities":["tools",1]})") << false
            << std::optional<qint64>() << std::optional(QStringLiteral("No tool calling"));
        // A failed details request is not an error for the caller. It yields a model without tools
        // and with unknown context, and the missing tools are the reason given.
        QTest::newRow("404 with an error object")
            << HttpResponse::json(R"({"error":"model 'x' not found"})", 404) << false
            << std::optional<qint64>() << std::optional(QStringLiteral("No tool calling"));
        QTest::newRow("not JSON") << HttpResponse::json("garbage") << false
                                  << std::optional<qint64>()
                                  << std::optional(QStringLiteral("No tool calling"));
    }

    void modelDetails()
    {
        QFETCH(HttpResponse, answer);
        QFETCH(bool, supportsTools);
        QFETCH(std::optional<qint64>, contextLength);
        QFETCH(std::optional<QString>, reason);
        m_details.insert(QStringLiteral("coder:7b"), answer);

        // Asks for the details directly, without a discovery, so the first recorded request below
        // is the details request. The name in the result is the one asked for, also in the rows
        // where the answer is unusable.
        const OllamaModelInfo info = wait(service().fetchModelInfo(QStringLiteral("coder:7b")));
        QCOMPARE(info.name, QStringLiteral("coder:7b"));
        QCOMPARE(info.supportsTools, supportsTools);
        QCOMPARE(info.contextLength, contextLength);
        QCOMPARE(info.incompatibilityReason(), reason);

        const HttpRequest &sent = server().requests().first();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.target, QByteArray("/api/show"));
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        QCOMPARE(sent.body, QByteArray(R"({"model":"coder:7b"})"));
    }

    // --- Discovery and the store ---------------------------------------------------------------

    void discoverySortsByName()
    {
        // The names are served out of order on purpose, and not through serveModels(), whose map
        // would sort them first.
        m_tags = HttpResponse::json(
            tagsOf({QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("a")}));
        const QList<OllamaModelInfo> found = wait(service().installedModels());
        const QStringList sorted {QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("b")};
        QCOMPARE(namesOf(found), sorted);
        QCOMPARE(namesOf(m_store->models()), sorted);
        QCOMPARE(found.first().contextLength, std::optional<qint64>(32768));
    }

    void providerModels_data()
    {
        QTest::addColumn<QStringList>("compatible");
        QTest::addColumn<QStringList>("incompatible");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("defaultModelID");

        // Compatible models come first and each group is sorted by name, so "a" lands behind "m"
        // and "z". The default is the first of the result, here "m".
        QTest::newRow("compatible first")
            << QStringList {QStringLiteral("z"), QStringLiteral("m")}
            << QStringList {QStringLiteral("a")}
            << QStringList {QStringLiteral("m"), QStringLiteral("z"), QStringLiteral("a")}
            << QStringLiteral("m");
        // With no compatible model the default is still the first in the list, not empty.
        QTest::newRow("only incompatible")
            << QStringList() << QStringList {QStringLiteral("q"), QStringLiteral("B")}
            << QStringList {QStringLiteral("B"), QStringLiteral("q")} << QStringLiteral("B");
        QTest::newRow("none") << QStringList() << QStringList() << QStringList() << QString();
    }

    void providerModels()
    {
        QFETCH(QStringList, compatible);
        QFETCH(QStringList, incompatible);
        QFETCH(QStringList, ids);
        QFETCH(QString, defaultModelID);
        serveModels(compatible, incompatible);
        // Fills the store; without this the provider would have no models to report.
        wait(service().installedModels());

        const OllamaProvider ollama = provider();
        const QList<LLMModel> models = ollama.models();
        QCOMPARE(idsOf(models), ids);
        QCOMPARE(ollama.defaultModelID(), defaultModelID);
        for (const LLMModel &model : models) {
            QCOMPARE(model.displayName, model.id);
            QCOMPARE(model.isCompatible, compatible.contains(model.id));
            QCOMPARE(model.incompatibleReason,
                     model.isCompatible
                         ? std::optional<QString>()
                         : std::optional(QStringLiteral("Not compatible — No tool calling")));
        }
    }

    // Every details request is on the wire before any is answered.
    void detailsAreAskedAllAtOnce()
    {
        QStringList names;
        // Two digits with a leading zero make the order by name equal the order by number:
        // "model-02" sorts before "model-10", while "model-2" would not.
        for (int i = 0; i < 30; ++i)
            names.append(QStringLiteral("model-%1").arg(i, 2, 10, QLatin1Char('0')));
        m_tags = HttpResponse::json(tagsOf(names));
        m_holdDetails = true;

        QCoro::Task<QList<OllamaModelInfo>> discovery = service().installedModels();
        // One list request and 30 details requests. As no details are answered yet, a service that
        // asked for them one after another would stop at two requests and fail here.
        QVERIFY(server().waitForRequests(31));
        QCOMPARE(server().heldCount(), 30);
        for (int i = 0; i < 30; ++i)
            server().respondToHeld(HttpResponse::json(kCompatible));

        // A QCoro task can be moved but not copied, so the running discovery is handed over to
        // wait().
        QCOMPARE(namesOf(wait(std::move(discovery))), names);
        QCOMPARE(namesOf(m_store->models()), names);
    }

    void failedDiscoveryEmptiesTheStore()
    {
        // Fills the store first, so that the empty store further down is the work of the failed
        // discovery and not the starting state.
        serveModels({{QStringLiteral("coder"), kCompatible}});
        wait(service().installedModels());
        QCOMPARE(provider().models().size(), 1);

        m_tags = HttpResponse::json(R"({"error":"down"})", 500);
        QCOMPARE(wait(service().installedModels()), QList<OllamaModelInfo>());
        QCOMPARE(m_store->models(), QList<OllamaModelInfo>());
        QCOMPARE(provider().models(), QList<LLMModel>());
        QCOMPARE(provider().defaultModelID(), QString());
    }

    // Of two discoveries, the one started last decides, whichever finishes last.
    void olderDiscoveryFinishingLateChangesNothing()
    {
        m_holdTags = true;
        QCoro::Task<QList<OllamaModelInfo>> older = service().installedModels();
        // The first request must have reached the server before m_holdTags is cleared; otherwise
        // it would be answered at once and the older discovery would not be late.
        QVERIFY(server().waitForRequests(1));

        m_holdTags = false;
        m_tags = HttpResponse::json(tagsOf({QStringLiteral("newer")}));
        wait(service().installedModels());
        QCOMPARE(namesOf(m_store->models()), QStringList {QStringLiteral("newer")});

        // The older caller still gets the list it asked for. Only the write to the store is
        // dropped, since a newer discovery has begun.
        server().respondToHeld(HttpResponse::json(tagsOf({QStringLiteral("older")})));
        QCOMPARE(namesOf(wait(std::move(older))), QStringList {QStringLiteral("older")});
        QCOMPARE(namesOf(m_store->models()), QStringList {QStringLiteral("newer")});
    }

    // Readers on another thread always get one whole list while discoveries replace it.
    void storeReadFromAnotherThread()
    {
        const QStringList small {QStringLiteral("a")};
        const QStringList large {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
        const OllamaProvider ollama = provider();
        std::atomic<bool> stop = false;
        std::atomic<int> torn = 0;
        std::thread reader([&] {
            while (!stop) {
                const QStringList ids = idsOf(ollama.models());
                // Empty is allowed because the store starts empty. The two reads in this loop may
                // fall on either side of a replacement, so the list and the default are each
                // checked alone and not against each other.
                if (!ids.isEmpty() && ids != small && ids != large)
                    ++torn;
                const QString chosen = ollama.defaultModelID();
                if (!chosen.isEmpty() && chosen != small.first() && chosen != large.first())
                    ++torn;
            }
        });
        // Rounds 0 to 5 alternate between small and large, and round 5 is odd, so the store ends
        // with the large list, as the last check expects.
        for (int round = 0; round < 6; ++round) {
            m_tags = HttpResponse::json(tagsOf(round % 2 ? large : small));
            wait(service().installedModels());
        }
        // The checks wait until the thread is joined. A QCOMPARE that fails returns from the
        // function, and destroying a thread that can still be joined ends the program.
        stop = true;
        reader.join();
        QCOMPARE(torn.load(), 0);
        QCOMPARE(idsOf(ollama.models()), large);
    }

    // --- Health ----------------------------------------------------------------------------

    void health_data()
    {
        QTest::addColumn<HttpResponse>("tags");
        QTest::addColumn<QStringList>("compatible");
        QTest::addColumn<QStringList>("incompatible");
        QTest::addColumn<OllamaService::Health>("health");
        QTest::addColumn<int>("listRequests");

        // The default HttpResponse means that the row sets no list of its own and health() keeps
        // the one from serveModels(). The last column is the number of list requests: one if the
        // list has models, two if it is empty or fails, because the check then asks again.
        QTest::newRow("2 of 3 compatible")
            << HttpResponse() << QStringList {QStringLiteral("a"), QStringLiteral("b")}
            << QStringList {QStringLiteral("c")} << OllamaService::Health::ok(2, 3) << 1;
        QTest::newRow("none compatible")
            << HttpResponse() << QStringList()
            << QStringList {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}
            << OllamaService::Health::noCapableModels() << 1;
        QTest::newRow("no models key") << HttpResponse::json("{}") << QStringList() << QStringList()
                                       << OllamaService::Health::noModels() << 2;
        QTest::newRow("status 500")
            << HttpResponse::json(R"({"error":"boom"})", 500) << QStringList() << QStringList()
            << OllamaService::Health::unreachable(
                   QStringLiteral("Can't reach Ollama at %1. Is it running?"))
            << 2;
    }

    void health()
    {
        QFETCH(HttpResponse, tags);
        QFETCH(QStringList, compatible);
        QFETCH(QStringList, incompatible);
        QFETCH(OllamaService::Health, health);
        QFETCH(int, listRequests);
        serveModels(compatible, incompatible);
        // A status of 200 with an empty body marks a row without its own answer, so such an answer
        // cannot be tested through this column.
        if (tags.status != 200 || !tags.body.isEmpty())
            m_tags = tags;
        // The address is filled in here because the server did not yet exist when the row was
        // made.
        if (!health.message.isEmpty())
            health.message = health.message.arg(server().baseAddress());

        QCOMPARE(wait(service().checkHealth()), health);
        // The fetched column hides the method of the same name, hence the this->.
        QCOMPARE(this->listRequests(), listRequests);
    }

    // A server that never answers costs two model-list attempts, each ended by one of its
    // limits, and reads as unreachable.
    void silentServer_data()
    {
        QTest::addColumn<std::chrono::milliseconds>("dataLimit");
        QTest::addColumn<std::chrono::milliseconds>("exchangeLimit");
        // The limit under test is 200 ms and the other 60 s, so a quick end can come only from the
        // short one.
        QTest::newRow("waiting for data")
            << std::chrono::milliseconds(200ms) << std::chrono::milliseconds(60s);
        QTest::newRow("whole exchange")
            << std::chrono::milliseconds(60s) << std::chrono::milliseconds(200ms);
    }

    void silentServer()
    {
        QFETCH(std::chrono::milliseconds, dataLimit);
        QFETCH(std::chrono::milliseconds, exchangeLimit);
        OllamaServiceOptions options;
        options.listDataLimit = dataLimit;
        options.listExchangeLimit = exchangeLimit;
        // The limits are given at construction, so the service from init() has to be replaced
        // before the check.
        makeService(options);
        m_holdTags = true;

        const OllamaService::Health health = wait(service().checkHealth());
        QCOMPARE(health,
                 OllamaService::Health::unreachable(
                     QStringLiteral("Can't reach Ollama at %1. Is it running?")
                         .arg(server().baseAddress())));
        QCOMPARE(listRequests(), 2);
        // Both requests were held, so this shows that the client closed the connections itself
        // when its limit ran out, rather than leaving them open.
        QVERIFY(server().waitForClosedHeld(2));
    }

    void invalidAddressSendsNothing()
    {
        // Both places take the port, which doubles its digits: 50000 gives 5000050000, beyond the
        // highest port, 65535.
        const QString address = QStringLiteral("http://127.0.0.1:%1%1").arg(server().port());
        m_defaults->setValue(kBaseURLKey, address);
        QVERIFY(!service().hasValidBaseURL());

        QCOMPARE(
            wait(service().checkHealth()),
            OllamaService::Health::unreachable(QStringLiteral("“") + address
                                               + QStringLiteral("” isn't a valid server URL.")));
        std::exception_ptr error;
        // The invalid address comes back as an exception from the list, while the details call
        // below returns a model with nothing known about it.
        QVERIFY(!awaitTask(service().fetchTagNames(), &error));
        QVERIFY(error);
        const OllamaModelInfo info = wait(service().fetchModelInfo(QStringLiteral("coder")));
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        QCOMPARE(info, (OllamaModelInfo {QStringLiteral("coder"), std::nullopt, false}));
        QCOMPARE(server().requests().size(), 0);
    }

    // --- Suggestions ------------------------------------------------------------------------

    void suggestions_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<bool>("suggested");
        QTest::addColumn<bool>("firstIsTested");

        QTest::newRow("nothing installed") << QStringList() << true << false;
        // The tag behind the colon is ignored and the position does not matter: "qwen3-coder:30b"
        // in second place is enough to end the suggestions.
        QTest::newRow("installed with a tag")
            << QStringList {QStringLiteral("llama3:8b"), QStringLiteral("qwen3-coder:30b")} << false
            << false;
        QTest::newRow("installed without a tag")
            << QStringList {QStringLiteral("qwen3-coder")} << false << true;
        // The name must match in full up to the tag; a common beginning is not enough.
        QTest::newRow("a longer name is another model")
            << QStringList {QStringLiteral("qwen3-coder-next:latest")} << true << false;
    }

    void suggestions()
    {
        QFETCH(QStringList, installed);
        QFETCH(bool, suggested);
        QFETCH(bool, firstIsTested);
        const QList<OllamaConfig::RecommendedModel> missing
            = OllamaConfig::recommendedToInstall(installed);
        // The suggestions are all or nothing: the full recommended list, or none once a
        // recommended model is installed.
        QCOMPARE(missing,
                 suggested ? OllamaConfig::recommended() : QList<OllamaConfig::RecommendedModel>());
        // value(0) returns an empty string for an empty list, where first() would not be allowed.
        QCOMPARE(OllamaConfig::isTested(installed.value(0)), firstIsTested);
    }

    // --- The provider record -------------------------------------------------------------------

    void providerRefusesOneShotCompletion()
    {
        const OllamaProvider ollama = provider();
        QCOMPARE(ollama.id(), QStringLiteral("ollama"));
        QVERIFY(!ollama.requiresAPIKey());
        // The refusal comes as an error of the task, and the request count below shows that the
        // server is not contacted for it.
        QCOMPARE(errorOf(ollama.complete({}, {}, QString())),
                 QStringLiteral("Ollama (local) does not support one-shot completion."));
        QCOMPARE(server().requests().size(), 0);
    }
};

// The .moc file included next holds the meta-object code for the class declared in this source
// file, so it has to follow the class.
VANTOREL_TEST_MAIN(OllamaTest)

#include "tst_ollama.moc"
