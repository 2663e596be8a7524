#include "ChatTurnRunner.h"

#include "AssistantTools.h"
#include "HTTPTransportError.h"
#include "LLMError.h"
#include "SystemPrompt.h"
#include "core/platform/UserFacingError.h"

#include <QPointer>
#include <QSet>
#include <algorithm>

namespace vantorel {

namespace {

// UTF-8 length of text without encoding it: a long answer is measured piece by piece.
qsizetype utf8Bytes(QStringView text)
{
    qsizetype bytes = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // A surrogate pair is four bytes, two for each half.
        bytes += unit < 0x80 ? 1 : (unit < 0x800 || c.isSurrogate()) ? 2 : 3;
    }
    return bytes;
}

// Whether the set-up is what a failure asks to change: no key, a key refused, or an address
// where nothing answers.
bool needsSetup(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AIServiceError &) {
        return true;
    } catch (const LLMError &error) {
        return error.kind() == LLMError::Kind::missingAPIKey
            || error.kind() == LLMError::Kind::unauthorized;
    } catch (const HTTPTransportError &error) {
        switch (error.code()) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::ProtocolUnknownError:
            return true;
        default:
            return false;
        }
    } catch (...) {
    }
    return false;
}

AgentTurnRoute &defaultAgentRoute()
{
    static AgentTurnRoute route;
    return route;
}

} // namespace

ChatTurnRunner::ChatTurnRunner(ChatStore &store, Limits limits, AIServiceOptions ai,
                               AgentTurnRoute agents)
    : m_store(store), m_limits(limits), m_ai(std::move(ai)), m_agents(std::move(agents))
{ }

void ChatTurnRunner::setDefaultAgentRoute(AgentTurnRoute route)
{
    defaultAgentRoute() = std::move(route);
}

void ChatTurnRunner::start(const ChatStore::TurnConfig &config, const QStringList &referencedTables)
{
    const CancellationToken task;
    const ChatStore::TurnTarget target = m_store.beginTurnMessage(task);
    const SQLRunBridgePtr bridge = makeBridge(config, target);
    LLMToolSet tools = makeAssistantTools(config.schemaStore.data(), m_store.inspected(), bridge);
    QList<ChatTurn> history = m_store.buildHistory(target.assistantIndex);
    // Runs until its first wait here; the token in the store's streamTask is what stops it.
    run(target, referencedTables, config, std::move(history), std::move(tools), bridge);
}

QStringList ChatTurnRunner::referencedTableList(const QStringList &given) const
{
    QSet<QString> names = m_store.inspected()->names();
    for (const QString &name : given)
        names.insert(name);
    QStringList sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted.mid(0, std::max<qsizetype>(0, m_limits.maxReferencedTables));
}

QCoro::Task<> ChatTurnRunner::consumeStream(ChatStore::TurnTarget target, ChatEventStream stream)
{
    // The runner lives as long as its store; after a wait only the store is asked for.
    QPointer<ChatStore> store(&m_store);
    // Stopping the task wakes the reader and tells the producer to stop.
    CancellationRegistration cancelStream(target.task, [&stream] { stream.cancel(); });
    const qsizetype maxBytes = m_limits.maxAnswerBytes;
    qsizetype textBytes = 0;
    qsizetype reasoningBytes = 0;
    for (;;) {
        std::optional<ChatStreamEvent> event;
        std::exception_ptr failure;
        try {
            event = co_await stream.next();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!store)
            co_return;
        // A stopped turn ends on what it had folded; later events are not written.
        if (target.task.isCancelled() || (!event && !failure)) {
            store->finishTurn(target);
            co_return;
        }
        if (failure) {
            store->failTurn(target, errorDescription(failure), needsSetup(failure));
            co_return;
        }
        if (!store->foldEvent(target, *event)) {
            store->endStreaming(target);
            co_return;
        }
        if (const auto *text = std::get_if<ChatStreamEvent::Text>(&event->value))
            textBytes += utf8Bytes(text->text);
        else if (const auto *reasoning = std::get_if<ChatStreamEvent::Reasoning>(&event->value))
            reasoningBytes += utf8Bytes(reasoning->text);
        if (textBytes > maxBytes || reasoningBytes > maxBytes) {
            // Dropping the stream stops the backend; what arrived stays.
            stream.cancel();
            store->failTurn(target, ChatStore::kAnswerTooLong);
            co_return;
        }
    }
}

QCoro::Task<> ChatTurnRunner::run(ChatStore::TurnTarget target, QStringList referencedTables,
                                  ChatStore::TurnConfig config, QList<ChatTurn> history,
                                  LLMToolSet tools, SQLRunBridgePtr bridge)
{
    SystemPromptInput input;
    if (config.session)
        input.engine = config.session->engine();
    input.schemaStore = config.schemaStore.data();
    input.executionAuto = config.executionAuto;
    input.readResults = config.readResults;
    input.readOnly = config.readOnly;
    input.referencedTables = referencedTableList(referencedTables);
    input.savedQueries = config.savedQueries;
    const QString systemPrompt = buildSystemPrompt(input);

    ChatEventStream stream = startBackend(config, systemPrompt, std::move(history),
                                          std::move(tools), std::move(bridge));
    co_await consumeStream(std::move(target), std::move(stream));
}

ChatEventStream ChatTurnRunner::startBackend(const ChatStore::TurnConfig &config,
                                             const QString &systemPrompt, QList<ChatTurn> history,
                                             LLMToolSet tools, SQLRunBridgePtr bridge) const
{
    // The coding agents are asked first; every identifier none of them takes is the
    // streaming service's.
    const AgentTurnRoute &agents = m_agents ? m_agents : defaultAgentRoute();
    if (agents) {
        AgentTurnRequest request {config.providerID, config.modelID,     systemPrompt,
                                  history,           config.schemaStore, std::move(bridge)};
        ChatEventStream stream;
        if (agents(stream.continuation(), request))
            return stream;
    }
    return m_ai.stream(config.providerID, config.modelID, systemPrompt, std::move(history),
                       std::move(tools), config.maxTokens, config.temperature);
}

SQLRunBridgePtr ChatTurnRunner::makeBridge(const ChatStore::TurnConfig &config,
                                           const ChatStore::TurnTarget &target) const
{
    if (!config.session || !config.executionAuto)
        return nullptr;
    const QPointer<ChatStore> store(&m_store);
    auto sink = [store, target](std::shared_ptr<SQLProposal> proposal) {
        if (store)
            store->appendToolRun(target, std::move(proposal));
    };
    // A result that arrives after the chat moved on is not this chat's latest.
    auto onResult = [store, target](const QUuid &proposalID) {
        if (store && store->holdsTurnMessage(target))
            store->noteLatestResult(proposalID);
    };
    // Stop, New Chat and the store's end trip the turn's token, which stops a run on the
    // server too.
    auto bridge = std::make_shared<SQLRunBridge>(
        config.session, config.readResults, std::move(sink), std::move(onResult),
        m_limits.runsPerTurn, SQLRunBridge::defaultCardRowCap, target.task, config.reconnect);
    bridge->setSchemaStore(config.schemaStore);
    return bridge;
}

} // namespace vantorel
