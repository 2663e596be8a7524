#include "fixtures/AwaitTask.h"
#include "fixtures/LocalHttpServer.h"
#include "fixtures/TestSupport.h"

#include "core/ai/AnthropicProvider.h"
#include "core/ai/HTTPTransportError.h"
#include "core/ai/LLMError.h"
#include "core/ai/LLMLogger.h"
#include "core/ai/OpenAIProvider.h"
#include "core/ai/RunLoggedCompletion.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

using namespace vantorel;
using namespace vantorel::test;
using namespace std::chrono_literals;

namespace {

const QString kKey = QStringLiteral("sk-test-SECRET-4711");

const LLMCompletionRequest kKeyCheck {
    QStringLiteral("Reply with the single word: ok"), QStringLiteral("ping"), 8, 1.0, {}};

const QByteArray kAnthropicAnswer
    = R"({"content":[{"type":"text","text":"ok"}],"usage":{"input_tokens":12,"output_tokens":3}})";
const QByteArray kOpenAIAnswer
    = R"({"choices":[{"message":{"role":"assistant","content":"ok"}}],"usage":{"prompt_tokens":12,"completion_tokens":3}})";

// One of the two hosted clients, pointed at the local server.
struct Hosted
{
    std::shared_ptr<const LLMProvider> provider;
    LLMModel model;
};

Hosted hosted(const QString &kind, const LocalHttpServer &server,
              std::chrono::milliseconds inactivityLimit = 60s)
{
    if (kind == QLatin1String("anthropic")) {
        AnthropicProviderOptions options;
        options.endpoint = server.url(QStringLiteral("/v1/messages"));
        options.inactivityLimit = inactivityLimit;
        auto provider = std::make_shared<const AnthropicProvider>(options);
        return {provider, provider->models().last()};
    }
    OpenAIProviderOptions options;
    options.endpoint = server.url(QStringLiteral("/v1/chat/completions"));
    options.inactivityLimit = inactivityLimit;
    auto provider = std::make_shared<const OpenAIProvider>(options);
    return {provider, provider->models().first()};
}

QByteArray goodAnswer(const QString &kind)
{
    return kind == QLatin1String("anthropic") ? kAnthropicAnswer : kOpenAIAnswer;
}

// The header lines a client set itself, in the order they were sent.
QList<QByteArray> ownHeaderLines(const HttpRequest &request)
{
    static const QList<QByteArray> ours {"content-type", "x-api-key", "anthropic-version",
                                         "authorization"};
    QList<QByteArray> lines;
    for (const QByteArray &line : request.headerLines) {
        if (ours.contains(line.left(line.indexOf(':')).toLower()))
            lines.append(line);
    }
    return lines;
}

std::optional<LLMCompletion> completeOnce(const Hosted &client, const QString &key,
                                          std::exception_ptr *error,
                                          const LLMCompletionRequest &request = kKeyCheck,
                                          CancellationToken token = {})
{
    return awaitTask(client.provider->complete(request, client.model, key, token), error);
}

// The LLMError an exception is; the test fails when it is another kind of error.
std::optional<LLMError> llmError(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const LLMError &e) {
        return e;
    } catch (...) {
        QTest::qFail(qPrintable(errorDescription(std::current_exception())), __FILE__, __LINE__);
    }
    return std::nullopt;
}

QStringList capturedLog;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedLog.append(message);
}

} // namespace

Q_DECLARE_METATYPE(LLMError::Kind)
Q_DECLARE_METATYPE(std::optional<qint64>)

class HostedLLMTest : public QObject
{
    Q_OBJECT

    LocalHttpServer *m_server = nullptr;
    HttpResponse m_answer;
    bool m_hold = false;

    LocalHttpServer &server() { return *m_server; }

    void answerWith(const QByteArray &body, int status = 200)
    {
        m_answer = HttpResponse::json(body, status);
    }

private Q_SLOTS:
    void init()
    {
        m_server = new LocalHttpServer(this);
        QVERIFY(m_server->listen());
        m_hold = false;
        m_answer = HttpResponse::json("{}");
        m_server->setHandler([this](const HttpRequest &) -> std::optional<HttpResponse> {
            if (m_hold)
                return std::nullopt;
            return m_answer;
        });
    }

    void cleanup()
    {
        delete m_server;
        m_server = nullptr;
    }

    // --- The request on the wire ---------------------------------------------------------

    void requestOnTheWire_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("anthropic")
            << QStringLiteral("anthropic") << QStringLiteral("/v1/messages")
            << QList<QByteArray> {"Content-Type: application/json", "x-api-key: " + kKey.toUtf8(),
                                  "anthropic-version: 2023-06-01"}
            << QByteArray(R"({"max_tokens":300,"messages":[{"content":"ping","role":"user"}],)"
                          R"("model":"claude-haiku-4-5-20251001","stop_sequences":["\n\n","END"],)"
                          R"("system":"","temperature":0.25})");
        QTest::newRow("openai")
            << QStringLiteral("openai") << QStringLiteral("/v1/chat/completions")
            << QList<QByteArray> {"Content-Type: application/json",
                                  "Authorization: Bearer " + kKey.toUtf8()}
            << QByteArray(
                   R"({"max_completion_tokens":1024,"messages":[{"content":"","role":"system"},)"
                   R"({"content":"ping","role":"user"}],"model":"gpt-5"})");
    }

    void requestOnTheWire()
    {
        QFETCH(QString, kind);
        QFETCH(QString, path);
        QFETCH(QList<QByteArray>, headers);
        QFETCH(QByteArray, body);
        answerWith(goodAnswer(kind));

        // An empty system prompt is still sent; OpenAI gets neither temperature nor stops.
        const LLMCompletionRequest request {QString(),
                                            QStringLiteral("ping"),
                                            300,
                                            0.25,
                                            {QStringLiteral("\n\n"), QStringLiteral("END")}};
        std::exception_ptr error;
        const auto completion = completeOnce(hosted(kind, server()), kKey, &error, request);
        QVERIFY(!error);
        QCOMPARE(server().requests().size(), 1);
        const HttpRequest &sent = server().requests().first();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path(), path);
        QCOMPARE(ownHeaderLines(sent), headers);
        QCOMPARE(sent.body, body);
        QCOMPARE(completion->text, QStringLiteral("ok"));
        QCOMPARE(completion->inputTokens, std::optional<qint64>(12));
        QCOMPARE(completion->outputTokens, std::optional<qint64>(3));
        QCOMPARE(completion->rawResponseBody, std::optional(QString::fromUtf8(goodAnswer(kind))));
    }

    void requestBodyForTheLog_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("anthropic")
            << QStringLiteral("anthropic")
            << QStringLiteral("{\n"
                              "    \"max_tokens\": 8,\n"
                              "    \"messages\": [\n"
                              "        {\n"
                              "            \"content\": \"ping\",\n"
                              "            \"role\": \"user\"\n"
                              "        }\n"
                              "    ],\n"
                              "    \"model\": \"claude-haiku-4-5-20251001\",\n"
                              "    \"system\": \"Reply with the single word: ok\",\n"
                              "    \"temperature\": 1\n"
                              "}\n");
        QTest::newRow("openai")
            << QStringLiteral("openai")
            << QStringLiteral("{\n"
                              "    \"max_completion_tokens\": 1024,\n"
                              "    \"messages\": [\n"
                              "        {\n"
                              "            \"content\": \"Reply with the single word: ok\",\n"
                              "            \"role\": \"system\"\n"
                              "        },\n"
                              "        {\n"
                              "            \"content\": \"ping\",\n"
                              "            \"role\": \"user\"\n"
                              "        }\n"
                              "    ],\n"
                              "    \"model\": \"gpt-5\"\n"
                              "}\n");
    }

    void requestBodyForTheLog()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        const Hosted client = hosted(kind, server());
        QCOMPARE(client.provider->requestBodyJSON(kKeyCheck, client.model), text);
    }

    void completionTokensAreAtLeast1024_data()
    {
        QTest::addColumn<qint64>("maxTokens");
        QTest::addColumn<qint64>("sent");
        QTest::newRow("key check") << qint64(8) << qint64(1024);
        QTest::newRow("zero") << qint64(0) << qint64(1024);
        QTest::newRow("negative") << qint64(-1) << qint64(1024);
        QTest::newRow("1024") << qint64(1024) << qint64(1024);
        QTest::newRow("1025") << qint64(1025) << qint64(1025);
        QTest::newRow("4096") << qint64(4096) << qint64(4096);
    }

    void completionTokensAreAtLeast1024()
    {
        QFETCH(qint64, maxTokens);
        QFETCH(qint64, sent);
        answerWith(kOpenAIAnswer);
        const Hosted client = hosted(QStringLiteral("openai"), server());
        LLMCompletionRequest request = kKeyCheck;
        request.maxTokens = maxTokens;
        std::exception_ptr error;
        completeOnce(client, kKey, &error, request);
        QVERIFY(!error);
        const QJsonObject body = QJsonDocument::fromJson(server().requests().first().body).object();
        QCOMPARE(body.value(QStringLiteral("max_completion_tokens")).toInteger(), sent);
        const QJsonObject logged
            = QJsonDocument::fromJson(
                  client.provider->requestBodyJSON(request, client.model).toUtf8())
                  .object();
        QCOMPARE(logged, body);
    }

    void openAIIgnoresTemperatureAndStops()
    {
        answerWith(kOpenAIAnswer);
        const Hosted client = hosted(QStringLiteral("openai"), server());
        LLMCompletionRequest other = kKeyCheck;
        other.temperature = 0.1;
        other.stopSequences = {QStringLiteral("END")};
        std::exception_ptr error;
        completeOnce(client, kKey, &error, kKeyCheck);
        completeOnce(client, kKey, &error, other);
        QVERIFY(!error);
        QCOMPARE(server().requests().size(), 2);
        QCOMPARE(server().requests().at(1).body, server().requests().at(0).body);
        QCOMPARE(client.provider->requestBodyJSON(other, client.model),
                 client.provider->requestBodyJSON(kKeyCheck, client.model));
    }

    // --- Answers -------------------------------------------------------------------------

    void errorStatuses_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<LLMError::Kind>("errorKind");
        QTest::addColumn<QString>("message");

        const QByteArray page = "<html><body><h1>502 Bad Gateway</h1></body></html>";
        const QByteArray errorObject
            = R"({"error":{"type":"overloaded_error","message":"Overloaded"}})";
        const QString unauthorized = QStringLiteral("Unauthorized \u2014 check your API key.");
        for (const QString &kind : {QStringLiteral("anthropic"), QStringLiteral("openai")}) {
            const auto row = [&kind](const char *name) {
                return &QTest::newRow(qPrintable(kind + QLatin1Char(' ') + QLatin1String(name)));
            };
            *row("401") << kind << 401 << errorObject << LLMError::Kind::unauthorized
                        << unauthorized;
            *row("403 with a message")
                << kind << 403 << errorObject << LLMError::Kind::unauthorized << unauthorized;
            *row("429") << kind << 429 << errorObject << LLMError::Kind::rateLimited
                        << QStringLiteral("Rate limited by provider. Try again shortly.");
            *row("500 error object")
                << kind << 500 << errorObject << LLMError::Kind::providerMessage
                << QStringLiteral("Overloaded");
            *row("502 HTML page") << kind << 502 << page << LLMError::Kind::providerMessage
                                  << QString::fromUtf8(page);
            *row("404 empty object")
                << kind << 404 << QByteArray("{}") << LLMError::Kind::providerMessage
                << QStringLiteral("HTTP 404");
            *row("500 null error") << kind << 500 << QByteArray(R"({"error":null})")
                                   << LLMError::Kind::providerMessage << QStringLiteral("HTTP 500");
            *row("500 wrong-typed message")
                << kind << 500 << QByteArray(R"({"error":{"message":5}})")
                << LLMError::Kind::providerMessage << QStringLiteral(R"({"error":{"message":5}})");
            *row("500 empty body")
                << kind << 500 << QByteArray() << LLMError::Kind::providerMessage << QString();
            // An informational answer carries no body.
            *row("199") << kind << 199 << QByteArray() << LLMError::Kind::providerMessage
                        << QString();
            *row("300") << kind << 300 << QByteArray("{}") << LLMError::Kind::providerMessage
                        << QStringLiteral("HTTP 300");
            *row("400 with a message")
                << kind << 400
                << QByteArray(R"({"error":{"message":"Unsupported parameter: 'temperature'"}})")
                << LLMError::Kind::providerMessage
                << QStringLiteral("Unsupported parameter: 'temperature'");
        }
    }

    void errorStatuses()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(LLMError::Kind, errorKind);
        QFETCH(QString, message);
        answerWith(body, status);

        std::exception_ptr error;
        QVERIFY(!completeOnce(hosted(kind, server()), kKey, &error));
        const std::optional<LLMError> failure = llmError(error);
        QVERIFY(failure);
        QCOMPARE(failure->kind(), errorKind);
        QCOMPARE(failure->message(), message);
    }

    void decodingAnswers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("body");
        // Empty when the decode must fail.
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<qint64>>("inputTokens");
        QTest::addColumn<std::optional<qint64>>("outputTokens");

        const auto none = std::optional<qint64>();
        const auto fails = std::optional<QString>();
        const QString anthropic = QStringLiteral("anthropic");
        const QString openai = QStringLiteral("openai");
        QTest::newRow("anthropic two text parts")
            << anthropic
            << QByteArray(
                   R"({"content":[{"type":"text","text":"o"},{"type":"tool_use","id":"t"},)"
                   R"({"text":"k"}],"usage":{"input_tokens":12,"output_tokens":3},"id":"m"})")
            << std::optional(QStringLiteral("ok")) << std::optional<qint64>(12)
            << std::optional<qint64>(3);
        QTest::newRow("anthropic no content")
            << anthropic << QByteArray(R"({"usage":{"input_tokens":12,"output_tokens":null}})")
            << std::optional(QString()) << std::optional<qint64>(12) << none;
        QTest::newRow("anthropic no usage")
            << anthropic << QByteArray(R"({"content":[{"type":"text","text":"ok"}]})")
            << std::optional(QStringLiteral("ok")) << none << none;
        QTest::newRow("anthropic wrong-typed token count")
            << anthropic << QByteArray(R"({"content":[],"usage":{"input_tokens":"12"}})") << fails
            << none << none;
        QTest::newRow("anthropic wrong-typed part type")
            << anthropic << QByteArray(R"({"content":[{"type":1,"text":"ok"}]})") << fails << none
            << none;
        QTest::newRow("anthropic content not a list")
            << anthropic << QByteArray(R"({"content":"ok"})") << fails << none << none;
        QTest::newRow("anthropic not JSON")
            << anthropic << QByteArray("ok") << fails << none << none;
        QTest::newRow("anthropic a list") << anthropic << QByteArray("[]") << fails << none << none;

        QTest::newRow("openai first of two choices")
            << openai
            << QByteArray(
                   R"({"choices":[{"message":{"content":"first"}},{"message":{"content":"second"}}],)"
                   R"("usage":{"prompt_tokens":12,"completion_tokens":3}})")
            << std::optional(QStringLiteral("first")) << std::optional<qint64>(12)
            << std::optional<qint64>(3);
        QTest::newRow("openai null first content")
            << openai
            << QByteArray(
                   R"({"choices":[{"message":{"content":null}},{"message":{"content":"later"}}]})")
            << std::optional(QString()) << none << none;
        QTest::newRow("openai first choice without message")
            << openai << QByteArray(R"({"choices":[{},{"message":{"content":"later"}}]})")
            << std::optional(QString()) << none << none;
        QTest::newRow("openai no choices") << openai << QByteArray(R"({"choices":[]})")
                                           << std::optional(QString()) << none << none;
        QTest::newRow("openai wrong-typed choices")
            << openai << QByteArray(R"({"choices":{"message":{"content":"ok"}}})") << fails << none
            << none;
        QTest::newRow("openai wrong-typed later choice")
            << openai << QByteArray(R"({"choices":[{"message":{"content":"ok"}},{"message":"x"}]})")
            << fails << none << none;
        QTest::newRow("openai not JSON")
            << openai << QByteArray("<html></html>") << fails << none << none;
    }

    void decodingAnswers()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, body);
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<qint64>, inputTokens);
        QFETCH(std::optional<qint64>, outputTokens);
        answerWith(body);

        std::exception_ptr error;
        const auto completion = completeOnce(hosted(kind, server()), kKey, &error);
        if (!text) {
            const std::optional<LLMError> failure = llmError(error);
            QVERIFY(failure);
            QCOMPARE(failure->kind(), LLMError::Kind::decoding);
            QVERIFY(failure->message().startsWith(
                QStringLiteral("Could not decode provider response: ")));
            return;
        }
        QVERIFY(!error);
        QCOMPARE(completion->text, *text);
        QCOMPARE(completion->inputTokens, inputTokens);
        QCOMPARE(completion->outputTokens, outputTokens);
        QCOMPARE(completion->rawResponseBody, std::optional(QString::fromUtf8(body)));
    }

    // --- Keys ----------------------------------------------------------------------------

    void keys_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("keyHeader");
        QTest::newRow("anthropic") << QStringLiteral("anthropic") << QByteArray("x-api-key:    ");
        QTest::newRow("openai") << QStringLiteral("openai")
                                << QByteArray("Authorization: Bearer    ");
    }

    void keys()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, keyHeader);
        answerWith(goodAnswer(kind));
        const Hosted client = hosted(kind, server());

        std::exception_ptr error;
        QVERIFY(!completeOnce(client, QString(), &error));
        QCOMPARE(llmError(error)->kind(), LLMError::Kind::missingAPIKey);
        QCOMPARE(llmError(error)->message(), QStringLiteral("Missing API key."));
        QVERIFY(!server().waitForRequests(1, 200));

        // Trimming is the key check's business; the client sends what it is given.
        error = nullptr;
        QVERIFY(completeOnce(client, QStringLiteral("   "), &error));
        QVERIFY(ownHeaderLines(server().requests().first()).contains(keyHeader));
    }

    void theKeyStaysOutOfBodiesAndLogs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<std::optional<qint64>>("loggedStatus");
        for (const QString &kind : {QStringLiteral("anthropic"), QStringLiteral("openai")}) {
            QTest::newRow(qPrintable(kind + QStringLiteral(" success")))
                << kind << 200 << std::optional<qint64>(200);
            QTest::newRow(qPrintable(kind + QStringLiteral(" 403")))
                << kind << 403 << std::optional<qint64>(401);
        }
    }

    void theKeyStaysOutOfBodiesAndLogs()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(std::optional<qint64>, loggedStatus);
        answerWith(goodAnswer(kind), status);
        const Hosted client = hosted(kind, server());

        capturedLog.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("com.vantorel.*.debug=true"));
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        std::exception_ptr error;
        awaitTask(runLoggedCompletion(LLMLogEntry::Source::testConnection, client.provider,
                                      client.model, kKey, kKeyCheck),
                  &error);
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());

        const LLMLogEntry &entry = LLMLogger::shared().entries().last();
        QCOMPARE(entry.httpStatus, loggedStatus);
        QVERIFY(!capturedLog.isEmpty());
        QVERIFY(!capturedLog.join(QLatin1Char('\n')).contains(kKey));
        QVERIFY(!server().requests().first().body.contains(kKey.toUtf8()));
        QVERIFY(server().requests().first().headerLines.join().contains(kKey.toUtf8()));
        for (const auto &text : {std::optional(entry.systemPrompt), std::optional(entry.userPrompt),
                                 entry.rawRequestBody, entry.responseText, entry.rawResponseBody}) {
            QVERIFY(!text.value_or(QString()).contains(kKey));
        }
        if (const auto *failure = std::get_if<LLMLogEntry::Failure>(&entry.status))
            QVERIFY(!failure->message.contains(kKey));
        if (error)
            QVERIFY(!errorDescription(error).contains(kKey));
    }

    // --- Cancellation and the transport --------------------------------------------------

    void cancellingAHeldCall_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("anthropic") << QStringLiteral("anthropic");
        QTest::newRow("openai") << QStringLiteral("openai");
    }

    void cancellingAHeldCall()
    {
        QFETCH(QString, kind);
        m_hold = true;
        CancellationToken token;
        connect(m_server, &LocalHttpServer::requestReceived, this, [token] { token.cancel(); });

        std::exception_ptr error;
        QVERIFY(!completeOnce(hosted(kind, server()), kKey, &error, kKeyCheck, token));
        QVERIFY(server().waitForClosedHeld(1));
        try {
            std::rethrow_exception(error);
        } catch (const CancelledError &) {
        } catch (...) {
            QFAIL(qPrintable(errorDescription(std::current_exception())));
        }
    }

    void aHeldCallRunsIntoTheInactivityLimit()
    {
        m_hold = true;
        std::exception_ptr error;
        QVERIFY(!completeOnce(hosted(QStringLiteral("anthropic"), server(), 200ms), kKey, &error));
        try {
            std::rethrow_exception(error);
        } catch (const HTTPTransportError &e) {
            QCOMPARE(e.code(), QNetworkReply::TimeoutError);
            QCOMPARE(e.message(), QStringLiteral("The request timed out."));
        } catch (...) {
            QFAIL(qPrintable(errorDescription(std::current_exception())));
        }
    }

    // A peer's answer of 300 MB: refused once it passes the cap, never read whole.
    void aHugeAnswerIsRefusedAtTheCap_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("withLength");
        QTest::newRow("anthropic, with a length") << QStringLiteral("anthropic") << true;
        QTest::newRow("openai, without a length") << QStringLiteral("openai") << false;
    }
    void aHugeAnswerIsRefusedAtTheCap()
    {
        QFETCH(QString, kind);
        QFETCH(bool, withLength);
        const qint64 huge = 300LL * 1024 * 1024;
        m_hold = true;
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
            + (withLength ? "Content-Length: " + QByteArray::number(huge) + "\r\n" : QByteArray())
            + "Connection: close\r\n\r\n";
        connect(m_server, &LocalHttpServer::requestReceived, this,
                [this, head, huge] { server().streamToHeld(head, huge); });
        std::exception_ptr error;
        QVERIFY(!completeOnce(hosted(kind, server()), kKey, &error));
        try {
            std::rethrow_exception(error);
        } catch (const HTTPTransportError &e) {
            QCOMPARE(e.code(), QNetworkReply::ProtocolFailure);
            QCOMPARE(e.message(), QStringLiteral("The answer is larger than 16 MiB."));
        } catch (...) {
            QFAIL(qPrintable(errorDescription(std::current_exception())));
        }
        // The client stopped reading at its cap, not hundreds of megabytes later.
        QVERIFY2(server().streamedBytes() < 24LL * 1024 * 1024,
                 qPrintable(QString::number(server().streamedBytes())));
    }

    void aRedirectElsewhereDoesNotCarryTheKey()
    {
        LocalHttpServer elsewhere;
        QVERIFY(elsewhere.listen());
        elsewhere.setHandler([](const HttpRequest &) {
            return std::optional(HttpResponse::json(kAnthropicAnswer));
        });
        m_answer = HttpResponse::withStatus(307);
        m_answer.headers.append(
            {"Location", elsewhere.url(QStringLiteral("/v1/messages")).toEncoded()});

        std::exception_ptr error;
        QVERIFY(!completeOnce(hosted(QStringLiteral("anthropic"), server()), kKey, &error));
        QVERIFY(error);
        QVERIFY(!elsewhere.waitForRequests(1, 200));
    }

    void aRefusedConnectionIsATransportError()
    {
        const Hosted client = hosted(QStringLiteral("openai"), server());
        cleanup(); // nothing listens on the port any more
        std::exception_ptr error;
        QVERIFY(!completeOnce(client, kKey, &error));
        try {
            std::rethrow_exception(error);
        } catch (const HTTPTransportError &e) {
            QCOMPARE(e.code(), QNetworkReply::ConnectionRefusedError);
            QVERIFY(!e.message().isEmpty());
        } catch (...) {
            QFAIL(qPrintable(errorDescription(std::current_exception())));
        }
    }
};

VANTOREL_TEST_MAIN(HostedLLMTest)
#include "tst_llm_hosted.moc"
