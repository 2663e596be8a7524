#include "fixtures/LocalHttpServer.h"
#include "fixtures/OllamaFixture.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/ai/AnthropicProvider.h"
#include "core/ai/KeyValidator.h"
#include "core/ai/LLMLogger.h"
#include "core/ai/OllamaModelStore.h"
#include "core/ai/OllamaProvider.h"
#include "core/ai/OllamaService.h"
#include "core/platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;
using namespace vantorel::test::ollama;

namespace {

using Result = KeyValidator::Result;

const QByteArray kAnswer
    = R"({"content":[{"type":"text","text":"certainly not ok"}],"usage":{"input_tokens":12,"output_tokens":3}})";

// The Anthropic client with a model list of the test's choosing.
class ListedProvider final : public LLMProvider
{
public:
    ListedProvider(AnthropicProvider inner, QList<LLMModel> models, QString defaultModel)
        : m_inner(std::move(inner)), m_models(std::move(models)), m_default(std::move(defaultModel))
    { }

    QString id() const override { return m_inner.id(); }
    QString displayName() const override { return m_inner.displayName(); }
    QString shortLabel() const override { return m_inner.shortLabel(); }
    QList<LLMModel> models() const override { return m_models; }
    QString defaultModelID() const override { return m_default; }
    QUrl consoleKeyURL() const override { return m_inner.consoleKeyURL(); }
    QString keyPrefix() const override { return m_inner.keyPrefix(); }
    QString keyHint() const override { return m_inner.keyHint(); }
    bool requiresAPIKey() const override { return true; }
    QCoro::Task<LLMCompletion> complete(LLMCompletionRequest request, LLMModel model,
                                        QString apiKey, CancellationToken token) const override
    {
        return m_inner.complete(std::move(request), std::move(model), std::move(apiKey),
                                std::move(token));
    }
    QString requestBodyJSON(const LLMCompletionRequest &request,
                            const LLMModel &model) const override
    {
        return m_inner.requestBodyJSON(request, model);
    }

private:
    AnthropicProvider m_inner;
    QList<LLMModel> m_models;
    QString m_default;
};

LLMModel model(const char *id, const char *name)
{
    return {QString::fromLatin1(id), QString::fromLatin1(name), true, std::nullopt};
}

QString hint(const char *lead)
{
    return QString::fromUtf8(lead) + QStringLiteral(" Try `ollama pull qwen3-coder`.");
}

} // namespace

Q_DECLARE_METATYPE(QList<LLMModel>)
Q_DECLARE_METATYPE(KeyValidator::Result)

namespace QTest {
template<>
char *toString(const Result &result)
{
    return qstrdup(
        QStringLiteral("%1(\"%2\")")
            .arg(result.isOK() ? QStringLiteral("ok") : QStringLiteral("invalid"), result.text)
            .toUtf8()
            .constData());
}
} // namespace QTest

class KeyValidatorTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    std::unique_ptr<LocalHttpServer> m_server;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<OllamaModelStore> m_store;
    std::unique_ptr<OllamaService> m_ollama;
    std::optional<HttpResponse> m_answer;
    QList<LLMModel> m_models;
    QString m_defaultModel;
    QStringList m_compatible;
    QStringList m_incompatible;

    KeyValidatorOptions options(CancellationToken token = {})
    {
        KeyValidatorOptions options;
        options.ollama = m_ollama.get();
        options.token = std::move(token);
        options.providers = [this](const QString &id) -> std::shared_ptr<const LLMProvider> {
            if (id == QLatin1String("ollama")) {
                OllamaProviderOptions ollama;
                ollama.store = m_store.get();
                return std::make_shared<const OllamaProvider>(ollama);
            }
            if (id != QLatin1String("anthropic"))
                return nullptr;
            AnthropicProviderOptions anthropic;
            anthropic.endpoint = m_server->url(QStringLiteral("/v1/messages"));
            if (m_models.isEmpty())
                return std::make_shared<const AnthropicProvider>(anthropic);
            return std::make_shared<const ListedProvider>(AnthropicProvider(anthropic), m_models,
                                                          m_defaultModel);
        };
        return options;
    }

    Result validate(const QString &provider, const QString &modelID, const QString &key,
                    CancellationToken token = {})
    {
        return test::waitFor(
            KeyValidator::validate(provider, modelID, key, options(std::move(token))));
    }

    QString modelSent() const
    {
        return QJsonDocument::fromJson(m_server->requests().last().body)
            .object()
            .value(QStringLiteral("model"))
            .toString();
    }

private Q_SLOTS:
    void init()
    {
        m_server = std::make_unique<LocalHttpServer>();
        QVERIFY(m_server->listen());
        m_defaults = std::make_unique<UserDefaults>(m_folder.filePath(QStringLiteral("d.ini")));
        m_defaults->setValue(QStringLiteral("ollama.baseURL"), m_server->baseAddress());
        m_store = std::make_unique<OllamaModelStore>();
        m_ollama = std::make_unique<OllamaService>(*m_defaults, *m_store);
        m_answer = HttpResponse::json(kAnswer);
        m_models.clear();
        m_defaultModel.clear();
        m_compatible.clear();
        m_incompatible.clear();
        m_server->setHandler([this](const HttpRequest &request) -> std::optional<HttpResponse> {
            if (request.target.endsWith("/api/tags"))
                return HttpResponse::json(tagsOf(m_compatible + m_incompatible));
            if (request.target.endsWith("/api/show")) {
                return HttpResponse::json(m_compatible.contains(modelAsked(request)) ? kCompatible
                                                                                     : kNoTools);
            }
            return m_answer;
        });
    }
    void cleanup()
    {
        m_ollama.reset();
        m_store.reset();
        m_defaults.reset();
        m_server.reset();
    }

    // Checks that end before any request goes out.
    void refusesWithoutSending_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("listsModels");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unknown provider") << "mystery"
                                          << "sk-ant-1" << true << "Unknown provider.";
        QTest::newRow("another case") << "Anthropic"
                                      << "sk-ant-1" << true << "Unknown provider.";
        QTest::newRow("blank key") << "anthropic"
                                   << " \n\t " << true << "No API key entered.";
        QTest::newRow("no model listed")
            << "anthropic"
            << "sk-ant-1" << false << "No model available for this provider.";
    }
    void refusesWithoutSending()
    {
        QFETCH(QString, provider);
        QFETCH(QString, key);
        QFETCH(bool, listsModels);
        QFETCH(QString, expected);
        const qsizetype logged = LLMLogger::shared().entries().size();
        KeyValidatorOptions checking = options();
        if (!listsModels) {
            checking.providers = [](const QString &) -> std::shared_ptr<const LLMProvider> {
                return std::make_shared<const ListedProvider>(
                    AnthropicProvider(), QList<LLMModel>(), QStringLiteral("x"));
            };
        }
        QCOMPARE(
            test::waitFor(KeyValidator::validate(provider, QStringLiteral("x"), key, checking)),
            Result::invalid(expected));
        QCOMPARE(m_server->requests().size(), 0);
        QCOMPARE(LLMLogger::shared().entries().size(), logged);
    }

    // Any answer with a success status counts, for the model the choice falls to; the key
    // goes out trimmed, and the probe is logged once as a connection test.
    void probesTheChosenModel_data()
    {
        QTest::addColumn<QList<LLMModel>>("models");
        QTest::addColumn<QString>("defaultModel");
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("text");
        const QList<LLMModel> listed {model("m-first", "First"), model("m-default", "Default One")};
        QTest::newRow("Anthropic default for a stale id")
            << QList<LLMModel>() << QString() << "claude-gone"
            << "claude-haiku-4-5-20251001"
            << "Claude (Anthropic) · Haiku 4.5";
        QTest::newRow("Anthropic, the model asked for")
            << QList<LLMModel>() << QString() << "claude-sonnet-4-6"
            << "claude-sonnet-4-6"
            << "Claude (Anthropic) · Sonnet 4.6";
        QTest::newRow("requested") << listed << "m-default"
                                   << "m-first"
                                   << "m-first"
                                   << "Claude (Anthropic) · First";
        QTest::newRow("stale: default") << listed << "m-default"
                                        << "gone"
                                        << "m-default"
                                        << "Claude (Anthropic) · Default One";
        QTest::newRow("empty: default") << listed << "m-default"
                                        << ""
                                        << "m-default"
                                        << "Claude (Anthropic) · Default One";
        QTest::newRow("default missing too: first") << listed << "m-gone"
                                                    << "gone"
                                                    << "m-first"
                                                    << "Claude (Anthropic) · First";
    }
    void probesTheChosenModel()
    {
        QFETCH(QList<LLMModel>, models);
        QFETCH(QString, defaultModel);
        QFETCH(QString, requested);
        QFETCH(QString, sent);
        QFETCH(QString, text);
        m_models = models;
        m_defaultModel = defaultModel;
        const qsizetype logged = LLMLogger::shared().entries().size();

        QCOMPARE(validate("anthropic", requested, "  sk-ant-typed \n"), Result::ok(text));
        QCOMPARE(m_server->requests().size(), 1);
        const HttpRequest &request = m_server->requests().first();
        QCOMPARE(request.header("x-api-key"), QByteArray("sk-ant-typed"));
        QCOMPARE(modelSent(), sent);
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value(QStringLiteral("max_tokens")).toInt(), 8);
        QVERIFY(request.body.contains("Reply with the single word: ok"));
        QVERIFY(request.body.contains("ping"));

        QCOMPARE(LLMLogger::shared().entries().size(), logged + 1);
        const LLMLogEntry &entry = LLMLogger::shared().entries().last();
        QCOMPARE(entry.source, LLMLogEntry::Source::testConnection);
        QCOMPARE(entry.modelID, sent);
        QVERIFY(!entry.rawRequestBody.value_or(QString()).contains(QStringLiteral("sk-ant")));
    }

    void reportsTheFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("rejected key") << 401 << "Unauthorized — check your API key.";
        QTest::newRow("forbidden") << 403 << "Unauthorized — check your API key.";
    }
    void reportsTheFailure()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        m_answer = HttpResponse::json(R"({"error":{"message":"bad key"}})", status);
        const qsizetype logged = LLMLogger::shared().entries().size();
        QCOMPARE(validate("anthropic", QString(), "sk-ant-wrong"), Result::invalid(text));
        QCOMPARE(LLMLogger::shared().entries().size(), logged + 1);
        QVERIFY(LLMLogger::shared().entries().last().isFailure());
    }

    void aStoppedProbeIsCancelled()
    {
        m_answer.reset(); // held
        const CancellationToken token;
        const qsizetype logged = LLMLogger::shared().entries().size();
        QCoro::Task<Result> checking
            = KeyValidator::validate("anthropic", QString(), "sk-ant-1", options(token));
        QVERIFY(m_server->waitForRequests(1));
        token.cancel();
        QCOMPARE(test::waitFor(std::move(checking)), Result::invalid("Cancelled."));
        QCOMPARE(LLMLogger::shared().entries().size(), logged + 1);
        QVERIFY(std::holds_alternative<LLMLogEntry::Cancelled>(
            LLMLogger::shared().entries().last().status));
    }

    // The local server is checked instead of a key: key and model are not looked at.
    void checksTheLocalServer_data()
    {
        QTest::addColumn<QStringList>("compatible");
        QTest::addColumn<QStringList>("incompatible");
        QTest::addColumn<Result>("expected");
        QTest::newRow("two of three") << QStringList {"a", "b"} << QStringList {"c"}
                                      << Result::ok("Ollama (local) · 2 of 3 models ready");
        QTest::newRow("one of one") << QStringList {"a"} << QStringList()
                                    << Result::ok("Ollama (local) · 1 of 1 model ready");
        QTest::newRow("one of two") << QStringList {"a"} << QStringList {"b"}
                                    << Result::ok("Ollama (local) · 1 of 2 models ready");
        QTest::newRow("no models") << QStringList() << QStringList()
                                   << Result::invalid(hint("Ollama is running but has no models."));
        QTest::newRow("none compatible") << QStringList() << QStringList {"a"}
                                         << Result::invalid(hint("No compatible model detected."));
    }
    void checksTheLocalServer()
    {
        QFETCH(QStringList, compatible);
        QFETCH(QStringList, incompatible);
        QFETCH(Result, expected);
        m_compatible = compatible;
        m_incompatible = incompatible;
        const qsizetype logged = LLMLogger::shared().entries().size();
        QCOMPARE(validate("ollama", QString(), QString()), expected);
        QCOMPARE(LLMLogger::shared().entries().size(), logged);
    }

    void anUnreachableServerSaysSo()
    {
        const QString address = m_server->baseAddress();
        m_server.reset();
        const Result result = validate("ollama", "whatever", "ignored");
        QCOMPARE(result,
                 Result::invalid(
                     QStringLiteral("Can't reach Ollama at %1. Is it running?").arg(address)));
    }
};

VANTOREL_TEST_MAIN(KeyValidatorTest)
#include "tst_key_validator.moc"
