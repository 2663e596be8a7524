#pragma once

#include "LLMStreamRequest.h"
#include "LanguageModel.h"

#include <QCoroTask>
#include <memory>
#include <optional>

namespace vantorel {

// The parts of a streamed generation over all its steps, read one at a time on the main
// thread. Each step's parts come between a stepStart and a stepFinish; its tool calls run
// after the model's answer, in order, each giving a toolResult or a toolError (an unknown
// tool, input that is not a JSON object, an execute that throws), and the loop goes on. The
// calls of the last allowed step still run. A finish with the total usage ends the stream.
// An error part ends it too; failures of a call are thrown, and a tripped token ends it with
// CancelledError, after which no part follows.
class LLMTextStream
{
public:
    LLMTextStream(std::shared_ptr<const LanguageModel> model, LLMStreamRequest request,
                  CancellationToken token = {});
    ~LLMTextStream();
    LLMTextStream(const LLMTextStream &) = delete;
    LLMTextStream &operator=(const LLMTextStream &) = delete;

    // Nothing once the generation is over.
    QCoro::Task<std::optional<LLMStreamPart>> next();

    // The assistant and tool messages the finished steps added to the conversation.
    const QList<LLMMessage> &responseMessages() const { return m_response; }

private:
    struct Call
    {
        QString id;
        QString name;
        std::optional<QJsonObject> input;
    };
    enum class Phase { startStep, reading, runningTools, done };

    void beginStep();
    QCoro::Task<> readStep();
    void observe(LLMStreamPart part);
    void endOfModelAnswer();
    QCoro::Task<> runNextTool();
    void finishStep();
    void toolFailed(const Call &call, std::exception_ptr error);
    LLMContentPart &contentFor(LLMContentPart::Kind kind, const QString &id);

    std::shared_ptr<const LanguageModel> m_model;
    LLMStreamRequest m_request;
    CancellationToken m_token;
    Phase m_phase = Phase::startStep;
    QList<LLMStreamPart> m_queue;
    QList<LLMMessage> m_response;
    LLMUsage m_totalUsage;
    int m_completedSteps = 0;

    // The step under way.
    std::unique_ptr<LLMStepStream> m_step;
    std::optional<LLMStreamPart> m_stepFinish;
    QList<LLMContentPart> m_content;
    QList<QPair<LLMContentPart::Kind, QString>> m_contentIDs;
    QList<Call> m_calls;
    QList<LLMContentPart> m_results;
    QString m_openToolInput;
    qsizetype m_nextCall = 0;
};

} // namespace vantorel
