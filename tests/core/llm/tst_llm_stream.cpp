/*
 * Exercises three wire formats over local HTTP: each has a fixture server that speaks its format,
 * with StreamingLanguageModel as the client. harness() pairs the two, runToEnd() puts an
 * LLMTextStream on top, and drain() reads it into a Run, which holds the parts and a possible
 * exception for the checks. What went the other way is read from the bodies the fixture recorded,
 * with conversation(), sentCall() and sentResult() hiding the differences between the formats. A
 * test sets its replies on the fixture before it runs the stream.
 */
#include "fixtures/AnthropicFixture.h"
#include "fixtures/AwaitTask.h"
#include "fixtures/ChatCompletionsFixture.h"
#include "fixtures/ResponsesFixture.h"
#include "fixtures/TestSupport.h"

#include "core/ai/HTTPTransportError.h"
#include "core/ai/LLMError.h"
#include "core/ai/llm/AnthropicMessagesFormat.h"
#include "core/ai/llm/ChatCompletionsFormat.h"
#include "core/ai/llm/LLMTextStream.h"
#include "core/ai/llm/OpenAIResponsesFormat.h"
#include "core/ai/llm/StreamingLanguageModel.h"

#include <QCoroTimer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;
using namespace std::chrono_literals;
using Kind = LLMStreamPart::Kind;

namespace {

const QString kKey = QStringLiteral("sk-test-SECRET-4711");

// Names the wire format of a test row; the tests also switch on it where the formats put the same
// thing in different places.
enum class Format { anthropic, responses, chat };

// Fast retries, so the tests that try again do not wait for real back-off.
LLMStreamLimits testLimits()
{
    LLMStreamLimits limits;
    limits.retryBaseDelay = 1ms;
    limits.maxRetryDelay = 20ms;
    return limits;
}

// One adapter beside the fixture that speaks its format.
struct Harness
{
    Format format;
    // Null in the tests that supply their own server or wire format; runToEnd() needs the model
    // alone.
    std::unique_ptr<ModelFixture> fixture;
    std::shared_ptr<StreamingLanguageModel> model;
};

// Starts the fixture for a format and points a model at it. The fixture listens before baseURL()
// is read, and that order has to be kept, as the address goes straight into the wire format. The
// fixture belongs to the Harness, so a test keeps the Harness until its last check on the server.
Harness harness(Format format, LLMStreamLimits limits = testLimits())
{
    Harness h {format, nullptr, nullptr};
    std::shared_ptr<const LLMWireFormat> wire;
    QString modelID;
    switch (format) {
    case Format::anthropic:
        h.fixture = std::make_unique<AnthropicFixture>();
        h.fixture->listen();
        wire = std::make_shared<AnthropicMessagesFormat>(kKey, h.fixture->baseURL());
        modelID = QStringLiteral("claude-sonnet-4-5");
        break;
    case Format::responses:
        h.fixture = std::make_unique<ResponsesFixture>();
        h.fixture->listen();
        wire = std::make_shared<OpenAIResponsesFormat>(kKey, h.fixture->baseURL());
        modelID = QStringLiteral("gpt-5-mini");
        break;
    case Format::chat:
        h.fixture = std::make_unique<ChatCompletionsFixture>();
        h.fixture->listen();
        // This format is not given kKey, and answersWithText accordingly expects an empty
        // authorization header. The leading slash in /v1 makes resolved() replace the path of the
        // base URL instead of extending it, so the request goes to /v1/chat/completions.
        wire = std::make_shared<ChatCompletionsFormat>(ChatCompletionsOptions {
            h.fixture->baseURL().resolved(QUrl(QStringLiteral("/v1"))), QStringLiteral("ollama"),
            QString(), true});
        modelID = QStringLiteral("llama3.2");
        break;
    }
    h.model = std::make_shared<StreamingLanguageModel>(wire, modelID, limits);
    return h;
}

// The column name and type must match QFETCH(Format, format) in the tests. Tests that need further
// columns build their own table instead of calling this.
void addFormatRows()
{
    QTest::addColumn<Format>("format");
    QTest::newRow("anthropic") << Format::anthropic;
    QTest::newRow("responses") << Format::responses;
    QTest::newRow("chat completions") << Format::chat;
}

// What the echo tool was called with, in order.
using CallLog = std::shared_ptr<QStringList>;

// The text is logged before the throw, so a call that fails is in the log too. A missing or
// non-string text becomes an empty string. The text boom raises a UserFacingError, whose message
// reportsToolErrorsAndGoesOn expects both in the toolError part and in the next request.
QCoro::Task<QJsonValue> echo(CallLog log, QJsonValue input)
{
    const QString text = input.toObject().value(QStringLiteral("text")).toString();
    log->append(text);
    if (text == QLatin1String("boom"))
        throw UserFacingError(QStringLiteral("echo broke"));
    co_return QJsonObject {{QStringLiteral("echo"), text}};
}

// Offers echo under the name that echoCall() uses by default. The log is shared by the test and
// the tool's lambda, so it can still be read after the stream is gone.
LLMToolSet echoTools(CallLog log)
{
    LLMTool tool;
    tool.description = QStringLiteral("Echoes its text.");
    tool.inputSchema = QJsonObject {
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"),
         QJsonObject {{QStringLiteral("text"), QJsonObject {{QStringLiteral("type"), QStringLiteral("string")}}}}},
        {QStringLiteral("required"), QJsonArray {QStringLiteral("text")}}};
    tool.execute = [log](QJsonValue input) { return echo(log, std::move(input)); };
    return {{QStringLiteral("echo"), tool}};
}

// Describes a call for the fixture to make. Passing another name gives a call to a tool the
// request did not offer, as the nosuch rows do.
FixtureToolCall echoCall(const QString &id, const QString &text, const QString &name = QStringLiteral("echo"))
{
    return {id, name, QJsonObject {{QStringLiteral("text"), text}}};
}

// Builds the request the tests start from: three messages of history, so their order can be
// checked, and limits that turn up again in the request bodies. The 512 also appears in the
// messages expected by failsAnAnswerStoppedByTheTokenLimit, so the two must change together. By
// default there are no tools and one step; the tests with tools pass 6.
LLMStreamRequest request(std::optional<LLMToolSet> tools = std::nullopt, int maxSteps = 1)
{
    LLMStreamRequest request;
    request.system = QStringLiteral("You are terse.");
    request.messages = {LLMMessage::user(QStringLiteral("first question")),
                        LLMMessage::assistant(QStringLiteral("first answer")),
                        LLMMessage::user(QStringLiteral("say hi"))};
    request.tools = std::move(tools);
    request.maxSteps = maxSteps;
    request.maxOutputTokens = 512;
    request.temperature = 0.3;
    return request;
}

// Everything one generation gave, up to its end or its failure.
struct Run
{
    QList<LLMStreamPart> parts;
    std::exception_ptr error;

    // Joins the deltas of all steps without a separator, so two steps saying "Let me look." and
    // "The tool answered." give "Let me look.The tool answered.". Deltas that drain() emptied for
    // their size add nothing.
    QString text() const
    {
        QString text;
        for (const LLMStreamPart &part : parts) {
            if (part.kind == Kind::textDelta)
                text += part.text;
        }
        return text;
    }
    // Keeps the order of the stream, so first() is the earliest part of that kind; the list is
    // empty when there was none.
    QList<LLMStreamPart> of(Kind kind) const
    {
        QList<LLMStreamPart> found;
        for (const LLMStreamPart &part : parts) {
            if (part.kind == kind)
                found.append(part);
        }
        return found;
    }
    // An exception_ptr is looked into by throwing it again, here and in the two methods below. The
    // result is empty when nothing failed, which lets a test compare it directly. Only exceptions
    // derived from std::exception are turned into text; another kind would leave the method.
    QString errorText() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception &failure) {
            return QString::fromUtf8(failure.what());
        }
        return {};
    }
    // NoError is also the answer for a failure of another type, so a caller checks
    // failedWith<HTTPTransportError>() first, as refusesAnUntrustedTLSPeer does.
    QNetworkReply::NetworkError transportCode() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const HTTPTransportError &failure) {
            return failure.code();
        } catch (...) {
        }
        return QNetworkReply::NoError;
    }
    // Matches E and the types derived from it, because the exception is caught by reference to E.
    // False means no failure or one of another type.
    template<typename E>
    bool failedWith() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const E &) {
            return true;
        } catch (...) {
        }
        return false;
    }
};

// Reads to the end; a slow reader stops for a moment after every pauseEvery parts.
QCoro::Task<> drain(LLMTextStream *stream, Run *run,
                    std::function<void(const LLMStreamPart &)> onPart, int pauseEvery = 0)
{
    // Counts only when pauses are wanted, since the condition below stops at pauseEvery > 0 before
    // it increments. With pauseEvery at 64 the reader sleeps after part 64, 128 and so on.
    qint64 seen = 0;
    try {
        while (std::optional<LLMStreamPart> part = co_await stream->next()) {
            // The callback runs before the text is emptied and before the part is stored. So it
            // sees a large delta whole, and run->parts does not yet contain the part it is given.
            if (onPart)
                onPart(*part);
            // Large texts are not kept: only the reader's own count of them.
            if (part->text.size() > 4096)
                part->text.clear();
            run->parts.append(*part);
            if (pauseEvery > 0 && ++seen % pauseEvery == 0)
                co_await QCoro::sleepFor(2ms);
        }
    } catch (...) {
        // Nothing is thrown on to awaitTask: the failure is kept beside the parts that came before
        // it, so a test can check both.
        run->error = std::current_exception();
    }
}

// The stream and the Run are locals that drain() reaches through pointers, so its task has to be
// complete before this returns. The stream is gone afterwards; a test that needs it longer, such
// as cancelsMidStream, sets it up itself.
Run runToEnd(const Harness &h, LLMStreamRequest request, CancellationToken token = {},
             std::function<void(const LLMStreamPart &)> onPart = {}, int pauseEvery = 0)
{
    LLMTextStream stream(h.model, std::move(request), token);
    Run run;
    awaitTask(drain(&stream, &run, std::move(onPart), pauseEvery));
    return run;
}

// Makes JSON searchable as text. QJsonDocument takes only an object or an array at the top, so the
// value is wrapped in an array: a conversation comes out as [[...]], which does not disturb the
// substring searches made on it.
QString compact(const QJsonValue &value)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact));
}

// The entries of a request body that carry the conversation.
QJsonArray conversation(Format format, const QJsonObject &body)
{
    return body.value(format == Format::responses ? QStringLiteral("input")
                                                  : QStringLiteral("messages")).toArray();
}

// The answer sent back for a call, in the form the format documents; empty when absent.
// Anthropic: a tool_result block of a user message; Responses: a function_call_output item;
// Chat Completions: a tool message.
QString sentResult(Format format, const QJsonObject &body, const QString &callID,
                   bool *isError = nullptr)
{
    // A break below leaves only the switch, so the search goes on with the next entry; a match
    // returns at once.
    for (const QJsonValue &entry : conversation(format, body)) {
        const QJsonObject item = entry.toObject();
        switch (format) {
        case Format::anthropic:
            if (item.value(QStringLiteral("role")) != QLatin1String("user"))
                break;
            for (const QJsonValue &block : item.value(QStringLiteral("content")).toArray()) {
                const QJsonObject b = block.toObject();
                if (b.value(QStringLiteral("type")) == QLatin1String("tool_result")
                    && b.value(QStringLiteral("tool_use_id")) == callID) {
                    // Only this branch writes isError. The other two formats leave it as it was,
                    // so the caller sets it to false beforehand.
                    if (isError)
                        *isError = b.value(QStringLiteral("is_error")).toBool();
                    return b.value(QStringLiteral("content")).toString();
                }
            }
            break;
        case Format::responses:
            if (item.value(QStringLiteral("type")) == QLatin1String("function_call_output")
                && item.value(QStringLiteral("call_id")) == callID)
                return item.value(QStringLiteral("output")).toString();
            break;
        case Format::chat:
            if (item.value(QStringLiteral("role")) == QLatin1String("tool")
                && item.value(QStringLiteral("tool_call_id")) == callID)
                return item.value(QStringLiteral("content")).toString();
            break;
        }
    }
    return {};
}

// The call the assistant made, as sent back before its result: its input as JSON text.
QString sentCall(Format format, const QJsonObject &body, const QString &callID)
{
    // The result is the tool name, a space and the input, for example echo {"text":"ping"}, so one
    // expected string serves the three formats. It is empty when no such call was sent.
    for (const QJsonValue &entry : conversation(format, body)) {
        const QJsonObject item = entry.toObject();
        if (format == Format::responses) {
            if (item.value(QStringLiteral("type")) == QLatin1String("function_call")
                && item.value(QStringLiteral("call_id")) == callID)
                return item.value(QStringLiteral("name")).toString() + QLatin1Char(' ')
                    + item.value(QStringLiteral("arguments")).toString();
            continue;
        }
        if (item.value(QStringLiteral("role")) != QLatin1String("assistant"))
            continue;
        if (format == Format::anthropic) {
            // Here the input is a JSON object and has to be written out as compact text; the other
            // two formats already carry their arguments as a string, which is returned as it was
            // sent.
            for (const QJsonValue &block : item.value(QStringLiteral("content")).toArray()) {
                const QJsonObject b = block.toObject();
                if (b.value(QStringLiteral("type")) == QLatin1String("tool_use")
                    && b.value(QStringLiteral("id")) == callID)
                    return b.value(QStringLiteral("name")).toString() + QLatin1Char(' ')
                        + QString::fromUtf8(QJsonDocument(b.value(QStringLiteral("input")).toObject())
                                                .toJson(QJsonDocument::Compact));
            }
        } else {
            for (const QJsonValue &call : item.value(QStringLiteral("tool_calls")).toArray()) {
                const QJsonObject c = call.toObject();
                if (c.value(QStringLiteral("id")) == callID)
                    return c.value(QStringLiteral("function")).toObject().value(QStringLiteral("name")).toString()
                        + QLatin1Char(' ')
                        + c.value(QStringLiteral("function")).toObject().value(QStringLiteral("arguments")).toString();
            }
        }
    }
    return {};
}

} // namespace

// QtTest keeps column values by metatype, which addColumn<Format> and QFETCH depend on. The macro
// specialises a Qt template and therefore stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Format)

class LLMStreamTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersWithText_data() { addFormatRows(); }
    // Checks one plain answer in both directions: the parts that reach the reader, then the
    // request the server got. The text holds characters of more than one UTF-8 byte, so a wrong
    // decoding would show.
    void answersWithText()
    {
        QFETCH(Format, format);
        Harness h = harness(format);
        h.fixture->setDefaultReply(FixtureReply::answer(QStringLiteral("Grüße 🚀 from the fixture")));
        const Run run = runToEnd(h, request());
        QVERIFY2(!run.error, qPrintable(run.errorText()));
        QCOMPARE(run.text(), QStringLiteral("Grüße 🚀 from the fixture"));
        QCOMPARE(run.parts.first().kind, Kind::stepStart);
        QCOMPARE(run.of(Kind::textStart).size(), 1);
        QCOMPARE(run.parts.last().kind, Kind::finish);
        QCOMPARE(run.parts.last().finishReason, LLMFinishReason::stop);
        QCOMPARE(run.parts.last().usage, (LLMUsage {10, 5}));

        const HttpRequest &sent = h.fixture->server().requests().constFirst();
        const QJsonObject body = h.fixture->requestBodies().constFirst();
        QVERIFY(body.value(QStringLiteral("stream")).toBool());
        // The key travels in its header only.
        QVERIFY(!sent.body.contains(kKey.toUtf8()));
        // The same settings go under different names: the system prompt is a field of its own for
        // the first two formats and the first message for the third, and the limit of 512 is
        // max_output_tokens for Responses but max_tokens for the others.
        switch (format) {
        case Format::anthropic:
            QCOMPARE(sent.path(), QStringLiteral("/v1/messages"));
            QCOMPARE(sent.header("x-api-key"), kKey.toUtf8());
            QCOMPARE(sent.header("anthropic-version"), QByteArray("2023-06-01"));
            QCOMPARE(body.value(QStringLiteral("system")).toString(), QStringLiteral("You are terse."));
            QCOMPARE(body.value(QStringLiteral("max_tokens")).toInt(), 512);
            QCOMPARE(body.value(QStringLiteral("temperature")).toDouble(), 0.3);
            break;
        case Format::responses:
            QCOMPARE(sent.path(), QStringLiteral("/v1/responses"));
            QCOMPARE(sent.header("authorization"), "Bearer " + kKey.toUtf8());
            QCOMPARE(body.value(QStringLiteral("store")), QJsonValue(false));
            QCOMPARE(body.value(QStringLiteral("include")).toArray(),
                     QJsonArray {QStringLiteral("reasoning.encrypted_content")});
            QCOMPARE(body.value(QStringLiteral("instructions")).toString(), QStringLiteral("You are terse."));
            QCOMPARE(body.value(QStringLiteral("max_output_tokens")).toInt(), 512);
            // A reasoning model refuses a temperature.
            QVERIFY(!body.contains(QStringLiteral("temperature")));
            break;
        case Format::chat:
            QCOMPARE(sent.path(), QStringLiteral("/v1/chat/completions"));
            QVERIFY(sent.header("authorization").isEmpty());
            QCOMPARE(conversation(format, body).first().toObject().value(QStringLiteral("role")).toString(),
                     QStringLiteral("system"));
            QCOMPARE(body.value(QStringLiteral("max_tokens")).toInt(), 512);
            break;
        }
        // The history goes in order, the system prompt beside it.
        const QString history = compact(conversation(format, body));
        QVERIFY(history.indexOf(QStringLiteral("first question")) < history.indexOf(QStringLiteral("first answer")));
        QVERIFY(history.indexOf(QStringLiteral("first answer")) < history.indexOf(QStringLiteral("say hi")));
    }

    void runsToolsBetweenSteps_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<bool>("wholeCalls");
        QTest::newRow("anthropic") << Format::anthropic << false;
        QTest::newRow("responses") << Format::responses << false;
        QTest::newRow("chat completions, fragments") << Format::chat << false;
        QTest::newRow("chat completions, whole calls") << Format::chat << true;
    }
    // Plays a full tool round: the first reply holds reasoning, text and a call, the tool runs
    // locally, and the second request must carry the call and its result before the model gives
    // its answer. wholeCalls is varied only for Chat Completions, whose rows cover calls sent in
    // fragments and at once.
    void runsToolsBetweenSteps()
    {
        QFETCH(Format, format);
        QFETCH(bool, wholeCalls);
        Harness h = harness(format);
        FixtureReply calling = FixtureReply::calling({echoCall(QStringLiteral("call_1"), QStringLiteral("ping"))},
                                                     QStringLiteral("Let me look."));
        calling.reasoning = QStringLiteral("The user wants an echo.");
        calling.wholeToolCalls = wholeCalls;
        h.fixture->script({calling, FixtureReply::answer(QStringLiteral("The tool answered."))});
        auto log = std::make_shared<QStringList>();

        const Run run = runToEnd(h, request(echoTools(log), 6));
        QVERIFY2(!run.error, qPrintable(run.errorText()));
        QCOMPARE(*log, QStringList {QStringLiteral("ping")});
        QCOMPARE(run.text(), QStringLiteral("Let me look.The tool answered."));
        QVERIFY(!run.of(Kind::reasoningDelta).isEmpty());
        QCOMPARE(run.of(Kind::toolInputStart).first().toolName, QStringLiteral("echo"));
        const QList<LLMStreamPart> results = run.of(Kind::toolResult);
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().toolCallID, QStringLiteral("call_1"));
        QCOMPARE(results.first().output, QJsonValue(QJsonObject {{QStringLiteral("echo"), QStringLiteral("ping")}}));
        QCOMPARE(run.of(Kind::stepStart).size(), 2);
        // Usage over both steps.
        QCOMPARE(run.parts.last().usage, (LLMUsage {20, 10}));

        const QList<QJsonObject> bodies = h.fixture->requestBodies();
        QCOMPARE(bodies.size(), 2);
        QCOMPARE(sentCall(format, bodies[1], QStringLiteral("call_1")),
                 QStringLiteral("echo {\"text\":\"ping\"}"));
        QCOMPARE(sentResult(format, bodies[1], QStringLiteral("call_1")),
                 QStringLiteral("{\"echo\":\"ping\"}"));
        if (format == Format::responses) {
            // Nothing is stored on the server: the reasoning item comes back, encrypted, before its call.
            const QString input = compact(conversation(format, bodies[1]));
            const qsizetype reasoning = input.indexOf(QStringLiteral("\"encrypted_content\":\"enc-0\""));
            // indexOf gives -1 when the text is absent, and compact() starts with a bracket, so a
            // real match lies above 0.
            QVERIFY(reasoning > 0);
            QVERIFY(input.contains(QStringLiteral("\"id\":\"rs_fixture0\"")));
            // The closing quote in the search text keeps it from matching function_call_output,
            // which would be the result and not the call.
            QVERIFY(reasoning < input.indexOf(QStringLiteral("function_call\"")));
        }
        if (format == Format::anthropic) {
            // Thinking goes back with its signature.
            QVERIFY(compact(conversation(format, bodies[1])).contains(QStringLiteral("sig-fixture")));
        }
    }

    void readsTheChunkedTransferCoding_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<int>("writes");
        QTest::addColumn<bool>("cut");
        QTest::newRow("anthropic") << Format::anthropic << 100 << 0 << false;
        QTest::newRow("responses, writes split inside chunk lines") << Format::responses << 37 << 5 << false;
        QTest::newRow("chat completions, one byte a write") << Format::chat << 64 << 1 << false;
        QTest::newRow("anthropic, closed before the last chunk") << Format::anthropic << 100 << 0 << true;
    }
    // Boundaries of chunks and writes can fall inside a chunk's size line, an event or a
    // multi-byte character, and the parts must come out the same. With chunks of 37 bytes and
    // writes of 5, one chunk takes at least eight writes.
    void readsTheChunkedTransferCoding()
    {
        QFETCH(Format, format);
        QFETCH(int, chunk);
        QFETCH(int, writes);
        QFETCH(bool, cut);
        Harness h = harness(format);
        FixtureReply reply = FixtureReply::calling({echoCall(QStringLiteral("call_1"), QStringLiteral("ping"))},
                                                   QStringLiteral("Grüße 🚀 aus dem Strom"));
        reply.transferChunkBytes = chunk;
        reply.chunkBytes = writes;
        if (cut)
            reply.cutAfterEvents = 4;
        h.fixture->setDefaultReply(reply);
        const Run run = runToEnd(h, request());
        // The connection ends before the chunked body does, so the run must fail instead of
        // passing for a complete answer.
        if (cut) {
            QCOMPARE(run.errorText(), QStringLiteral("Network error: the response ended early."));
            return;
        }
        QVERIFY2(!run.error, qPrintable(run.errorText()));
        QCOMPARE(run.text(), QStringLiteral("Grüße 🚀 aus dem Strom"));
        // request() offers no tools, yet the call is still reported with its parsed input; this is
        // about reading the stream, not about running the tool.
        QCOMPARE(run.of(Kind::toolCall).size(), 1);
        QCOMPARE(run.of(Kind::toolCall).first().input,
                 QJsonValue(QJsonObject {{QStringLiteral("text"), QStringLiteral("ping")}}));
        QCOMPARE(run.parts.last().kind, Kind::finish);
    }

    void runsTheCallsOfOneStepInOrder_data() { addFormatRows(); }
    // Two calls in one reply must reach the tool in the order the model made them, ping before
    // pong. Each result is then looked up by its call ID, so a result filed under the wrong call
    // would fail.
    void runsTheCallsOfOneStepInOrder()
    {
        QFETCH(Format, format);
        Harness h = harness(format);
        h.fixture->script({FixtureReply::calling({echoCall(QStringLiteral("call_a"), QStringLiteral("ping")),
                                                  echoCall(QStringLiteral("call_b"), QStringLiteral("pong"))}),
                           FixtureReply::answer(QStringLiteral("done"))});
        auto log = std::make_shared<QStringList>();
        const Run run = runToEnd(h, request(echoTools(log), 6));
        QVERIFY2(!run.error, qPrintable(run.errorText()));
        QCOMPARE(*log, (QStringList {QStringLiteral("ping"), QStringLiteral("pong")}));
        const QJsonObject second = h.fixture->requestBodies().at(1);
        QCOMPARE(sentResult(format, second, QStringLiteral("call_a")), QStringLiteral("{\"echo\":\"ping\"}"));
        QCOMPARE(sentResult(format, second, QStringLiteral("call_b")), QStringLiteral("{\"echo\":\"pong\"}"));
    }

    // Two kinds of failure for each format: a tool name that was not offered, and an offered tool
    // that throws. Both have to reach the model as the answer to its call, so the expected message
    // is used twice, for the toolError part and for the next request.
    void reportsToolErrorsAndGoesOn_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QList<QPair<const char *, Format>> formats {
            {"anthropic", Format::anthropic}, {"responses", Format::responses}, {"chat", Format::chat}};
        for (const auto &[name, format] : formats) {
            QTest::addRow("%s, unknown tool", name)
                << format << "nosuch" << "ping"
                << "The model called the tool “nosuch”, which it was not offered.";
            QTest::addRow("%s, execute throws", name) << format << "echo" << "boom" << "echo broke";
        }
    }
    void reportsToolErrorsAndGoesOn()
    {
        QFETCH(Format, format);
        QFETCH(QString, tool);
        QFETCH(QString, text);
        QFETCH(QString, message);
        Harness h = harness(format);
        h.fixture->script({FixtureReply::calling({echoCall(QStringLiteral("call_x"), text, tool)}),
                           FixtureReply::answer(QStringLiteral("recovered"))});
        auto log = std::make_shared<QStringList>();
        const Run run = runToEnd(h, request(echoTools(log), 6));
        QVERIFY2(!run.error, qPrintable(run.errorText()));
        const QList<LLMStreamPart> errors = run.of(Kind::toolError);
        // The error takes the place of the result, so there is one toolError and no toolResult,
        // and the second scripted reply is still fetched.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().toolName, tool);
        QCOMPARE(errors.first().errorMessage(), message);
        QVERIFY(run.of(Kind::toolResult).isEmpty());
        QCOMPARE(run.text(), QStringLiteral("recovered"));
        // The model is told, as an error where the format has a flag for it.
        bool flagged = false;
        QCOMPARE(sentResult(format, h.fixture->requestBodies().at(1), QStringLiteral("call_x"), &flagged), message);
        QCOMPARE(flagged, format == Format::anthropic);
    }

    // The last column counts requests: 1 where the failure is final at once, 3 where it is
    // retried, being the first try and two more. For 401, 403 and 429 the expected text is a fixed
    // one, while for 400 and 500 the provider's own message comes through.
    void mapsStatusesBeforeTheStream_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("requests");
        const QList<QPair<const char *, Format>> formats {
            {"anthropic", Format::anthropic}, {"responses", Format::responses}, {"chat", Format::chat}};
        for (const auto &[name, format] : formats) {
            QTest::addRow("%s 401", name) << format << 401 << "Unauthorized — check your API key." << 1;
            QTest::addRow("%s 403", name) << format << 403 << "Unauthorized — check your API key." << 1;
            // Tried again twice, then given up.
            QTest::addRow("%s 429", name) << format << 429 << "Rate limited by provider. Try again shortly." << 3;
            QTest::addRow("%s 500", name) << format << 500 << "fixture 500" << 3;
            QTest::addRow("%s 400", name) << format << 400 << "fixture 400" << 1;
        }
    }
    void mapsStatusesBeforeTheStream()
    {
        QFETCH(Format, format);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(int, requests);
        Harness h = harness(format);
        h.fixture->setDefaultReply(FixtureReply::failing(status, QStringLiteral("fixture %1").arg(status)));
        const Run run = runToEnd(h, request());
        QVERIFY(run.failedWith<LLMError>());
        QCOMPARE(run.errorText(), message);
        QCOMPARE(h.fixture->requestBodies().size(), requests);
        // Nothing of an answer was handed out.
        QVERIFY(run.of(Kind::textDelta).isEmpty());
    }

    void retriesBeforeTheAnswer_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<int>("status");
        QTest::newRow("anthropic 429") << Format::anthropic << 429;
        QTest::newRow("anthropic 529 overloaded") << Format::anthropic << 529;
        QTest::newRow("responses 429") << Format::responses << 429;
        QTest::newRow("chat 503") << Format::chat << 503;
    }
    // Two refusals and then an answer use up exactly the two repeats that
    // mapsStatusesBeforeTheStream expects, so the third request has to succeed. The refusals leave
    // no trace in the run: it has no error and only the answer's text.
    void retriesBeforeTheAnswer()
    {
        QFETCH(Format, format);
        QFETCH(int, status);
        Harness h = harness(format);
        FixtureReply refused = FixtureReply::failing(status, QStringLiteral("busy"));
        // Asks for longer than the cap: the cap holds.
        refused.headers = {{"retry-after", "30"}};
        h.fixture->script({refused, refused, FixtureReply::answer(QStringLiteral("third time"))});
        const Run run = runToEnd(h, request());
        QVERIFY2(!run.error, qPrintable(run.errorText()));
        QCOMPARE(run.text(), QStringLiteral("third time"));
        QCOMPARE(h.fixture->requestBodies().size(), 3);
    }

    // The failure comes as an event inside the stream, not as a status. Since no text of an answer
    // has gone out yet, the request can be repeated and the reader sees no error part. In
    // endsWithTheProvidersErrorEvent, text came first and there is no repeat.
    void retriesAnOverloadedStreamStart()
    {
        Harness h = harness(Format::anthropic);
        FixtureReply overloaded;
        overloaded.errorEvent = true;
        overloaded.errorType = QStringLiteral("overloaded_error");
        overloaded.errorMessage = QStringLiteral("Overloaded");
        h.fixture->script({overloaded, FixtureReply::answer(QStringLiteral("fine now"))});
        const Run run = runToEnd(h, request());
        QVERIFY2(!run.error, qPrintable(run.errorText()));
        QVERIFY(run.of(Kind::error).isEmpty());
        QCOMPARE(run.text(), QStringLiteral("fine now"));
        QCOMPARE(h.fixture->requestBodies().size(), 2);
    }

    void endsWithTheProvidersErrorEvent_data() { addFormatRows(); }
    // An error the provider reports itself ends the stream with an error part; next() does not
    // throw, so run.error stays null. Repeating the request would give the reader a second
    // beginning after "partial".
    void endsWithTheProvidersErrorEvent()
    {
        QFETCH(Format, format);
        Harness h = harness(format);
        FixtureReply failing = FixtureReply::answer(QStringLiteral("partial"));
        failing.errorEvent = true;
        failing.errorMessage = QStringLiteral("The server had an error while processing your request.");
        h.fixture->setDefaultReply(failing);
        const Run run = runToEnd(h, request());
        QVERIFY2(!run.error, qPrintable(run.errorText()));
        QCOMPARE(run.text(), QStringLiteral("partial"));
        QCOMPARE(run.parts.last().kind, Kind::error);
        QCOMPARE(run.parts.last().errorMessage(), failing.errorMessage);
        // A mid-answer failure is not tried again.
        QCOMPARE(h.fixture->requestBodies().size(), 1);
    }

    void failsAStreamCutShort_data() { addFormatRows(); }
    // The server closes after two events, without the end of the answer. Unlike a reported error
    // this is thrown, no finish part appears, and the request is not repeated.
    void failsAStreamCutShort()
    {
        QFETCH(Format, format);
        Harness h = harness(format);
        FixtureReply cut = FixtureReply::answer(QStringLiteral("never finished"));
        cut.cutAfterEvents = 2;
        h.fixture->setDefaultReply(cut);
        const Run run = runToEnd(h, request());
        QVERIFY(run.failedWith<LLMError>());
        QCOMPARE(run.errorText(), QStringLiteral("Network error: the response ended early."));
        QVERIFY(run.of(Kind::finish).isEmpty());
        QCOMPARE(h.fixture->requestBodies().size(), 1);
    }

    void failsASilentStream_data() { addFormatRows(); }
    // The server sends three events and then stays silent with the connection open. The inactivity
    // limit, cut to 300 ms so the test stays short, has to end the run.
    void failsASilentStream()
    {
        QFETCH(Format, format);
        LLMStreamLimits limits = testLimits();
        limits.inactivityLimit = 300ms;
        Harness h = harness(format, limits);
        FixtureReply stall = FixtureReply::answer(QStringLiteral("and then nothing"));
        stall.stallAfterEvents = 3;
        h.fixture->setDefaultReply(stall);
        const Run run = runToEnd(h, request());
        QVERIFY(run.failedWith<HTTPTransportError>());
        QCOMPARE(run.errorText(), QStringLiteral("The request timed out."));
        // The client must also drop its connection after the timeout, or the server would keep a
        // stream that nobody reads.
        QVERIFY(h.fixture->server().waitForClosedStreams(1));
    }

    void cancelsMidStream_data() { addFormatRows(); }
    // Builds its own stream instead of using runToEnd(), because the callback looks at the run
    // while it is being filled and the stream is used again after the failure.
    void cancelsMidStream()
    {
        QFETCH(Format, format);
        Harness h = harness(format);
        FixtureReply held = FixtureReply::answer(QStringLiteral("first words"));
        held.stallAfterEvents = 3;
        h.fixture->setDefaultReply(held);
        CancellationToken token;
        qsizetype partsAtCancel = -1;
        Run run;
        LLMTextStream stream(h.model, request(), token);
        run = Run();
        awaitTask(drain(&stream, &run, [&](const LLMStreamPart &part) {
            // The first text delta cancels, once; -1 marks that it has not happened yet. The count
            // taken here is compared with the final one, which shows that nothing is handed out
            // after the cancel.
            if (part.kind == Kind::textDelta && partsAtCancel < 0) {
                partsAtCancel = run.parts.size() + 1; // this part is still kept
                token.cancel();
            }
        }));
        QVERIFY(run.failedWith<CancelledError>());
        QCOMPARE(run.parts.size(), partsAtCancel);
        QVERIFY(h.fixture->server().waitForClosedStreams(1));
        // Cancelling is lasting: a further next() throws again instead of continuing or reporting
        // a normal end.
        QVERIFY_THROWS_EXCEPTION(CancelledError, await(stream.next()));
    }

    void stopsAfterTheStepLimit_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<bool>("withTools");
        QTest::newRow("anthropic") << Format::anthropic << true;
        QTest::newRow("responses") << Format::responses << true;
        QTest::newRow("chat completions") << Format::chat << true;
        QTest::newRow("anthropic, no tools") << Format::anthropic << false;
        QTest::newRow("chat completions, no tools") << Format::chat << false;
    }
    // The responder answers each request with another call, so only the step limit ends the loop.
    // With tools that means 6 requests, 6 results and 6 × 5 = 30 output tokens. Without them the
    // single step of request() gives one request, and its call turns into a toolError because no
    // tool was offered.
    void stopsAfterTheStepLimit()
    {
        QFETCH(Format, format);
        QFETCH(bool, withTools);
        Harness h = harness(format);
        h.fixture->setResponder([](const QJsonObject &, int index) {
            return FixtureReply::calling({echoCall(QStringLiteral("call_%1").arg(index), QStringLiteral("again"))});
        });
        auto log = std::make_shared<QStringList>();
        const Run run = withTools ? runToEnd(h, request(echoTools(log), 6)) : runToEnd(h, request());
        QVERIFY2(!run.error, qPrintable(run.errorText()));
        QCOMPARE(h.fixture->requestBodies().size(), withTools ? 6 : 1);
        // The last step's calls still run.
        QCOMPARE(log->size(), withTools ? 6 : 0);
        QCOMPARE(run.of(withTools ? Kind::toolResult : Kind::toolError).size(), withTools ? 6 : 1);
        QCOMPARE(run.parts.last().kind, Kind::finish);
        QCOMPARE(run.parts.last().usage.outputTokens, withTools ? 30 : 5);
    }

    void stepHookRewritesTheNextRequest_data() { addFormatRows(); }
    // prepareStep is asked once per step, counted from 0, before that step's request goes out.
    // Returning nullopt keeps the messages as they are, which step 0 does; step 1 returns a copy
    // in which the first message is replaced.
    void stepHookRewritesTheNextRequest()
    {
        QFETCH(Format, format);
        Harness h = harness(format);
        h.fixture->script({FixtureReply::calling({echoCall(QStringLiteral("call_1"), QStringLiteral("ping"))}),
                           FixtureReply::answer(QStringLiteral("ok"))});
        auto log = std::make_shared<QStringList>();
        LLMStreamRequest req = request(echoTools(log), 6);
        QList<int> steps;
        // steps is captured by reference, which works because runToEnd() finishes the generation
        // before the list goes away.
        req.prepareStep = [&steps](const LLMStepContext &context) -> std::optional<QList<LLMMessage>> {
            steps.append(context.stepNumber);
            if (context.stepNumber == 0)
                return std::nullopt;
            QList<LLMMessage> messages = context.messages;
            messages.replace(0, LLMMessage::user(QStringLiteral("rewritten by the hook")));
            return messages;
        };
        const Run run = runToEnd(h, req);
        QVERIFY2(!run.error, qPrintable(run.errorText()));
        QCOMPARE(steps, (QList<int> {0, 1}));
        const QList<QJsonObject> bodies = h.fixture->requestBodies();
        QVERIFY(compact(conversation(format, bodies[0])).contains(QStringLiteral("first question")));
        const QString second = compact(conversation(format, bodies[1]));
        QVERIFY(second.contains(QStringLiteral("rewritten by the hook")));
        QVERIFY(!second.contains(QStringLiteral("first question")));
        // The rest of the step's messages stay as they were.
        QCOMPARE(sentResult(format, bodies[1], QStringLiteral("call_1")), QStringLiteral("{\"echo\":\"ping\"}"));
    }

    // Three ways to hit the limit: with no text at all, inside a tool call, and after some text.
    // The first two fail with a message that names the limit; the third keeps its text and
    // finishes with the reason length, so it has no message to expect.
    void failsAnAnswerStoppedByTheTokenLimit_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("inToolCall");
        QTest::addColumn<QString>("message");
        const QList<QPair<const char *, Format>> formats {
            {"anthropic", Format::anthropic}, {"responses", Format::responses}, {"chat", Format::chat}};
        for (const auto &[name, format] : formats) {
            QTest::addRow("%s, no text", name)
                << format << "" << false
                << "The model reached the output-token limit (512 tokens) before it gave an answer.";
            QTest::addRow("%s, inside a call", name)
                << format << "" << true
                << "The model reached the output-token limit (512 tokens) while writing the input of the tool “echo”.";
            QTest::addRow("%s, some text", name) << format << "cut short" << false << "";
        }
    }
    void failsAnAnswerStoppedByTheTokenLimit()
    {
        QFETCH(Format, format);
        QFETCH(QString, text);
        QFETCH(bool, inToolCall);
        QFETCH(QString, message);
        Harness h = harness(format);
        FixtureReply limited = FixtureReply::answer(text);
        if (inToolCall)
            limited.calls = {echoCall(QStringLiteral("call_1"), QStringLiteral("a long input"))};
        limited.hitTokenLimit = true;
        h.fixture->setDefaultReply(limited);
        auto log = std::make_shared<QStringList>();
        const Run run = runToEnd(h, request(echoTools(log), 6));
        // errorText() is empty for a run without an error, so this one comparison covers the
        // failing and the finishing rows.
        QCOMPARE(run.errorText(), message);
        // A call whose input was cut off must not run, even though the tool is offered.
        QVERIFY(log->isEmpty());
        if (message.isEmpty())
            QCOMPARE(run.parts.last().finishReason, LLMFinishReason::length);
    }

    // Both hosted formats must fail before a request goes out when the key is missing. The server
    // listens only to show this: it has recorded no request at the end, so neither its format nor
    // the model ID matters.
    void needsAKeyForTheHostedFormats()
    {
        AnthropicFixture fixture;
        QVERIFY(fixture.listen());
        const QList<std::shared_ptr<const LLMWireFormat>> formats {
            std::make_shared<AnthropicMessagesFormat>(QString(), fixture.baseURL()),
            std::make_shared<OpenAIResponsesFormat>(QString(), fixture.baseURL())};
        for (const auto &wire : formats) {
            Harness h {Format::anthropic, nullptr,
                       std::make_shared<StreamingLanguageModel>(wire, QStringLiteral("m"), testLimits())};
            const Run run = runToEnd(h, request());
            QCOMPARE(run.errorText(), QStringLiteral("Missing API key."));
        }
        QVERIFY(fixture.server().requests().isEmpty());
    }

    // Makes a self-signed certificate on the spot, serves it from a local QSslServer and expects
    // the client to give up during the handshake. What counts is that no request data arrives,
    // since the key travels in a header.
    void refusesAnUntrustedTLSPeer()
    {
        // A server whose certificate no authority vouches for: the key must not reach it.
        QTemporaryDir dir;
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        const QString certificate = dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        // -nodes leaves the private key without a passphrase, so QSslKey can read it from the file
        // directly.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-days"), QStringLiteral("1"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate});
        // Without a working openssl command the test is skipped, not failed. Up to 30 seconds are
        // allowed for making the key.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            QSKIP("openssl could not make a certificate");
        QFile keyFile(key);
        QFile certificateFile(certificate);
        QVERIFY(keyFile.open(QIODevice::ReadOnly) && certificateFile.open(QIODevice::ReadOnly));
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
        configuration.setLocalCertificate(QSslCertificate(certificateFile.readAll()));
        QSslServer server;
        server.setSslConfiguration(configuration);
        // Collects whatever data a connection delivers after decryption. It must still be empty at
        // the end, which shows that no request, and so no key, came through.
        QByteArray received;
        connect(&server, &QSslServer::pendingConnectionAvailable, &server, [&] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [&, socket] { received += socket->readAll(); });
        });
        // No port is given, so the system picks a free one; serverPort() is therefore read only
        // after this call.
        QVERIFY(server.listen(QHostAddress::LocalHost));

        auto wire = std::make_shared<AnthropicMessagesFormat>(
            kKey, QUrl(QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort())));
        Harness h {Format::anthropic, nullptr,
                   std::make_shared<StreamingLanguageModel>(wire, QStringLiteral("claude"), testLimits())};
        const Run run = runToEnd(h, request());
        QVERIFY(run.failedWith<HTTPTransportError>());
        // Tells the handshake failure apart from other transport errors, such as a refused
        // connection, which would leave received empty as well.
        QCOMPARE(run.transportCode(), QNetworkReply::SslHandshakeFailedError);
        QVERIFY(received.isEmpty());
    }

    void streamsALargeAnswerInBoundedMemory()
    {
        Harness h = harness(Format::chat);
        // 50 MB of text in deltas of 8 KiB, made as the socket drains.
        const QByteArray piece(8 * 1024, 'x');
        const QByteArray event = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + piece + "\"}}]}\n\n";
        // 52,428,800 bytes in pieces of 8,192 make 6,400 deltas.
        constexpr qint64 kDeltas = 50 * 1024 * 1024 / (8 * 1024);
        auto sent = std::make_shared<qint64>(0);
        h.fixture->server().setStreamHandler([&](const HttpRequest &) {
            StreamedResponse response;
            // Each call gives the next piece, and sent counts them. The first 6,400 calls return
            // the event; the next one, where the count before the increment is 6,400, returns the
            // finish reason and the end marker; from then on the count is 6,401 and an empty array
            // is returned. The lambda holds its own copies because it is used after the handler
            // has returned.
            response.source = [sent, event]() -> QByteArray {
                if (*sent > kDeltas)
                    return {};
                if ((*sent)++ == kDeltas)
                    return "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}" "\n\ndata: [DONE]\n\n";
                return event;
            };
            return std::optional<StreamedResponse>(response);
        });
        qint64 received = 0;
        // Runs before drain() empties texts above 4,096 characters, so the total is complete even
        // though the parts kept are not.
        auto count = [&](const LLMStreamPart &part) {
            if (part.kind == Kind::textDelta)
                received += part.text.size();
        };
        // A slow reader: it stops for a moment every 64 parts, letting the server run ahead.
        const Run run = runToEnd(h, request(), {}, count, 64);
        QVERIFY2(!run.error, qPrintable(run.errorText()));
        QCOMPARE(received, kDeltas * piece.size());
        QCOMPARE(run.parts.last().kind, Kind::finish);
        // The socket's limit, and the one event the parser may be holding.
        const qsizetype peak = h.model->readStats().peakBufferedBytes;
        // The bound does not grow with the answer: it is one buffer plus one event of a little
        // over 8 KiB, against 50 MB received. testLimits() gives the same limits that harness()
        // used by default.
        QVERIFY2(peak <= testLimits().readBufferBytes + event.size(), qPrintable(QString::number(peak)));
    }
};

// The .moc file is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
VANTOREL_TEST_MAIN(LLMStreamTest)
#include "tst_llm_stream.moc"
