/*
 * Runs LLMTextStream against a scripted model and checks what is carried from one step to the
 * next, which tool inputs are refused, and how a cancelled tool ends a generation. A test scripts
 * one list of parts per model request; run() then offers the single tool describe_table, and
 * drain() gathers the parts, a thrown error and the response messages into an Outcome. The tool
 * records its inputs in a shared list, so a test can tell whether it ran, while model->requests()
 * shows what each step was sent.
 */
#include "fixtures/AwaitTask.h"
#include "fixtures/ScriptedLanguageModel.h"
#include "fixtures/TestSupport.h"

#include "core/ai/llm/LLMTextStream.h"
#include "core/platform/UserFacingError.h"

#include <QJsonDocument>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;
using Kind = LLMStreamPart::Kind;

namespace {

using Inputs = std::shared_ptr<QList<QJsonValue>>;

// Records the input before anything can fail, so a cancelled call is still counted. Being a
// coroutine, it delivers CancelledError to whoever awaits the task, not to the caller of execute.
// Both parameters are taken by value and live in the coroutine's frame.
QCoro::Task<QJsonValue> lookUp(Inputs inputs, QJsonValue input)
{
    inputs->append(input);
    if (input.toObject().value(QStringLiteral("table")) == QLatin1String("cancel"))
        throw CancelledError();
    co_return QJsonObject {{QStringLiteral("columns"), 3}};
}

LLMToolSet tools(Inputs inputs)
{
    LLMTool tool;
    tool.description = QStringLiteral("Describes a table.");
    tool.inputSchema = QJsonObject {{QStringLiteral("type"), QStringLiteral("object")}};
    tool.execute = [inputs](QJsonValue input) { return lookUp(inputs, std::move(input)); };
    return {{QStringLiteral("describe_table"), tool}};
}

// What one generation left behind; error stays null when the stream ended normally.
struct Outcome
{
    QList<LLMStreamPart> parts;
    std::exception_ptr error;
    QList<LLMMessage> response;
};

QCoro::Task<> drain(LLMTextStream *stream, Outcome *outcome)
{
    try {
        while (std::optional<LLMStreamPart> part = co_await stream->next())
            outcome->parts.append(*part);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    // Stands after the catch, so the response messages are also read when next() threw.
    outcome->response = stream->responseMessages();
}

Outcome run(const std::shared_ptr<ScriptedLanguageModel> &model, Inputs inputs)
{
    LLMStreamRequest request;
    request.messages = {LLMMessage::user(QStringLiteral("describe it"))};
    request.tools = tools(std::move(inputs));
    // Six steps are more than the scripts here need, so a generation ends by its script and not by
    // the limit.
    request.maxSteps = 6;
    LLMTextStream stream(model, request);
    Outcome outcome;
    // drain holds raw pointers to two locals of this function, so its task has to be finished
    // before the return.
    awaitTask(drain(&stream, &outcome));
    return outcome;
}

QList<LLMStreamPart> ofKind(const QList<LLMStreamPart> &parts, Kind kind)
{
    QList<LLMStreamPart> found;
    std::copy_if(parts.cbegin(), parts.cend(), std::back_inserter(found),
                 [kind](const LLMStreamPart &part) { return part.kind == kind; });
    return found;
}

} // namespace

class LLMStepsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The first step gives five parts, which must come back as one assistant message of three:
    // reasoning, text and call. The signature arrives on reasoningEnd but belongs to the reasoning
    // part, and "Looking " and "now." are joined into one text.
    void sendsEarlierStepsBackInOrder()
    {
        using S = ScriptedLanguageModel;
        LLMStreamPart reasoningEnd;
        reasoningEnd.kind = Kind::reasoningEnd;
        reasoningEnd.id = QStringLiteral("r");
        reasoningEnd.providerData = {{QStringLiteral("signature"), QStringLiteral("sig")}};
        auto model = std::make_shared<S>(QList<QList<LLMStreamPart>> {
            {S::reasoning(QStringLiteral("think")), reasoningEnd, S::text(QStringLiteral("Looking ")),
             S::text(QStringLiteral("now.")), S::call(QStringLiteral("c1"), QStringLiteral("describe_table"),
                                                      QStringLiteral(R"({"table":"orders"})"))},
            {S::text(QStringLiteral("Three columns."))}});
        auto inputs = std::make_shared<QList<QJsonValue>>();
        const Outcome outcome = run(model, inputs);
        QVERIFY(!outcome.error);
        QCOMPARE(model->requests().size(), 2);

        const QList<LLMMessage> second = model->requests().at(1).messages;
        QCOMPARE(second.size(), 3);
        QCOMPARE(second.at(0), LLMMessage::user(QStringLiteral("describe it")));
        const QList<LLMContentPart> said = second.at(1).parts();
        QCOMPARE(second.at(1).role, LLMMessage::Role::assistant);
        QCOMPARE(said.size(), 3);
        QCOMPARE(said.at(0), LLMContentPart::reasoningPart(QStringLiteral("think"), reasoningEnd.providerData));
        QCOMPARE(said.at(1), LLMContentPart::textPart(QStringLiteral("Looking now.")));
        QCOMPARE(said.at(2), LLMContentPart::toolCallPart(QStringLiteral("c1"), QStringLiteral("describe_table"),
                                                          QJsonObject {{QStringLiteral("table"), QStringLiteral("orders")}}));
        QCOMPARE(second.at(2), LLMMessage::tool({LLMContentPart::toolResultPart(
                                   QStringLiteral("c1"), QStringLiteral("describe_table"),
                                   QJsonObject {{QStringLiteral("columns"), 3}})}));
        // What the caller gets back is what the second step was sent, plus the last answer.
        QCOMPARE(outcome.response.mid(0, 2), second.mid(1));
        QCOMPARE(outcome.response.last().parts().first().text, QStringLiteral("Three columns."));
    }

    void refusesInputThatIsNotAnObject_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("runs");
        QTest::newRow("object") << R"({"table":"t"})" << true;
        // Missing input counts as a call without arguments: the tool runs and receives an object.
        // The rows below are refused, the last two although they are valid JSON.
        QTest::newRow("no input at all") << "" << true;
        QTest::newRow("broken json") << R"({"table":)" << false;
        QTest::newRow("a list") << "[1,2]" << false;
        QTest::newRow("a text") << R"("orders")" << false;
    }
    void refusesInputThatIsNotAnObject()
    {
        QFETCH(QString, input);
        QFETCH(bool, runs);
        using S = ScriptedLanguageModel;
        auto model = std::make_shared<S>(QList<QList<LLMStreamPart>> {
            {S::call(QStringLiteral("c1"), QStringLiteral("describe_table"), input)}, {S::text(QStringLiteral("ok"))}});
        auto inputs = std::make_shared<QList<QJsonValue>>();
        const Outcome outcome = run(model, inputs);
        QVERIFY(!outcome.error);
        // For a refused input the tool is not run at all, and one toolError takes the place of its
        // result.
        QCOMPARE(inputs->size(), runs ? 1 : 0);
        const QList<LLMStreamPart> errors = ofKind(outcome.parts, Kind::toolError);
        QCOMPARE(errors.size(), runs ? 0 : 1);
        if (!runs)
            QCOMPARE(errors.first().errorMessage(),
                     QStringLiteral("The input the model sent for the tool “describe_table” is not a JSON object."));
        else
            QVERIFY(inputs->first().isObject());
        // Either way the model hears back and the loop goes on.
        QCOMPARE(model->requests().size(), 2);
    }

    // A CancelledError thrown by the tool leaves next() as an exception instead of becoming a
    // toolError part. The second scripted answer is not asked for, hence one request.
    void aCancelledToolEndsTheGeneration()
    {
        using S = ScriptedLanguageModel;
        auto model = std::make_shared<S>(QList<QList<LLMStreamPart>> {
            {S::call(QStringLiteral("c1"), QStringLiteral("describe_table"), QStringLiteral(R"({"table":"cancel"})"))},
            {S::text(QStringLiteral("never"))}});
        const Outcome outcome = run(model, std::make_shared<QList<QJsonValue>>());
        QVERIFY_THROWS_EXCEPTION(CancelledError, std::rethrow_exception(outcome.error));
        QVERIFY(ofKind(outcome.parts, Kind::toolError).isEmpty());
        QCOMPARE(model->requests().size(), 1);
    }
};

VANTOREL_TEST_MAIN(LLMStepsTest)
#include "tst_llm_steps.moc"
