#include "AgentTurn.h"

#include "ClaudeCodeAgentError.h"
#include "core/ai/ChatEventSender.h"
#include "core/mcp/MCPBindError.h"
#include "core/mcp/VantorelMCPServer.h"
#include "core/platform/AppPaths.h"
#include "core/platform/PrivateFiles.h"
#include "core/platform/UserFacingError.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QPointer>
#include <QUuid>

namespace vantorel {

namespace {

struct TurnRequest
{
    AgentTurnIdentity identity;
    std::unique_ptr<AgentTurnPart> part;
    std::shared_ptr<VantorelMCPServer> server;
    AgentTurnOptions options;
};

// Starts a turn's endpoint when it has one: nothing, or the launch failure naming agent when
// no port binds.
std::exception_ptr startTurnEndpoint(VantorelMCPServer *server, const QString &agent)
{
    if (!server)
        return nullptr;
    try {
        server->start();
    } catch (const MCPBindError &error) {
        return std::make_exception_ptr(ClaudeCodeAgentError::launchFailed(error.message(), agent));
    }
    return nullptr;
}

// A fresh folder path for one turn, prefix + a UUID, under the options' root (the app's
// temporary folder when none is given).
QString agentTurnFolder(const AgentTurnOptions &options, const QString &prefix)
{
    const QString root
        = options.temporaryRoot.isEmpty() ? AppPaths::temporaryDirectory() : options.temporaryRoot;
    return QDir(root).filePath(prefix + QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// The end of every turn: the endpoint stops listening and closes its connections, and the
// turn's folder goes with its contents.
void cleanUpAgentTurn(VantorelMCPServer *server, const QString &folder)
{
    if (server)
        server->stop();
    if (!folder.isEmpty())
        PrivateFiles::removeTreeNoFollow(folder);
}

// The agent launched in its made folder; else why it could not be.
std::optional<QString> launchAgent(AgentProcess &process, AgentTurnPart &part,
                                   const QString &program, const QString &folder,
                                   const AgentTurnOptions &options)
{
    if (!PrivateFiles::ensurePrivateDirectory(folder))
        return QStringLiteral("its working folder couldn\u2019t be made.");
    AgentLaunch launch;
    launch.program = program;
    launch.workingDirectory = folder;
    launch.environment = options.environment.value_or(QProcessEnvironment::systemEnvironment());
    if (std::optional<QString> error = part.completeLaunch(launch))
        return error;
    return process.start(launch);
}

// Why the turn cannot start before anything runs, or nothing.
std::exception_ptr refusal(const AgentTurnIdentity &identity, const std::optional<QString> &program)
{
    if (!program)
        return std::make_exception_ptr(
            ClaudeCodeAgentError::notFound(identity.agent, identity.command));
    if (identity.model && !isUsableModelName(*identity.model))
        return std::make_exception_ptr(ClaudeCodeAgentError::launchFailed(
            QStringLiteral("the model name isn\u2019t valid."), identity.launchName));
    return nullptr;
}

QCoro::Task<> runTurn(TurnRequest request, ChatEventStream::Continuation out,
                      CancellationToken token)
{
    const AgentTurnIdentity &identity = request.identity;
    const AgentTurnOptions &options = request.options;
    const std::optional<QString> program
        = options.executable ? options.executable() : identity.locate();
    if (const std::exception_ptr refused = refusal(identity, program)) {
        out.finish(refused);
        co_return;
    }
    if (token.isCancelled()) {
        out.finish();
        co_return;
    }
    VantorelMCPServer *server = request.server.get();
    if (const std::exception_ptr unbound = startTurnEndpoint(server, identity.launchName)) {
        out.finish(unbound);
        co_return;
    }
    const QString folder = agentTurnFolder(options, identity.folderPrefix);
    AgentTurnEnding ending;
    {
        AgentProcess process(options.processLimits);
        if (const std::optional<QString> error
            = launchAgent(process, *request.part, *program, folder, options)) {
            cleanUpAgentTurn(server, folder);
            out.finish(std::make_exception_ptr(
                ClaudeCodeAgentError::launchFailed(*error, identity.launchName)));
            co_return;
        }
        // At quit the turn is never resumed: its endpoint and folder go now, after the
        // process (whose own handler, connected first, ends the agent).
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &process,
                         [server, folder] { cleanUpAgentTurn(server, folder); });
        request.part->started(process);
        QCoro::Task<AgentTurnEnding> conversing = request.part->converse(process, out, token);
        ending = co_await std::move(conversing);
    }
    cleanUpAgentTurn(server, folder);
    if (ending.error)
        out.finish(ending.error);
    else
        out.finish();
}

} // namespace

bool isUsableModelName(const QString &model)
{
    if (model.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar ch : model)
        if (ch.isSpace() || ch.category() == QChar::Other_Control
            || ch.category() == QChar::Other_Format)
            return false;
    return true;
}

struct AgentStopOnCancel::Handle
{
    QPointer<AgentProcess> process;
};

AgentStopOnCancel::AgentStopOnCancel(AgentProcess &process, const CancellationToken &token)
    : m_handle(std::make_shared<Handle>(Handle {&process})),
      m_registration(token, [handle = m_handle] {
          QMetaObject::invokeMethod(
              QCoreApplication::instance(),
              [handle] {
                  if (handle->process)
                      handle->process->stop();
              },
              Qt::QueuedConnection);
      })
{ }

AgentStopOnCancel::~AgentStopOnCancel()
{
    m_handle->process = nullptr;
}

QCoro::Task<AgentTurnEnding> AgentLineTurnPart::converse(AgentProcess &process,
                                                         ChatEventStream::Continuation out,
                                                         CancellationToken token)
{
    std::exception_ptr failure;
    // The reader is gone, whether or not the token was tripped yet.
    bool abandoned = false;
    bool finished = false;
    // Also while the exit is awaited: an agent may close its output and go on running.
    const AgentStopOnCancel stopOnCancel(process, token);
    {
        ChatEventSender sender(out, token);
        try {
            for (;;) {
                QCoro::Task<std::optional<QByteArray>> reading = process.nextLine();
                const std::optional<QByteArray> line = co_await std::move(reading);
                if (!line || token.isCancelled())
                    break;
                AgentLineStep step = read(*line);
                finished = finished || step.finished;
                for (ChatStreamEvent &event : step.events) {
                    QCoro::Task<> sending = sender.send(std::move(event));
                    co_await std::move(sending);
                }
                if (step.failure) {
                    failure = step.failure;
                    break;
                }
            }
        } catch (const CancelledError &) {
            abandoned = true;
        } catch (...) {
            failure = std::current_exception();
        }
        abandoned = abandoned || token.isCancelled();
        if (failure || abandoned)
            process.stop();
    }
    QCoro::Task<AgentExit> exiting = process.waitForExit();
    const AgentExit exit = co_await std::move(exiting);
    const std::exception_ptr exitFailure = ended(process, exit);
    if (failure || abandoned || token.isCancelled() || (exit.succeeded() && finished))
        co_return AgentTurnEnding {failure};
    co_return AgentTurnEnding {exitFailure};
}

void streamAgentTurn(ChatEventStream::Continuation out, AgentTurnIdentity identity,
                     std::unique_ptr<AgentTurnPart> part, std::shared_ptr<VantorelMCPServer> server,
                     AgentTurnOptions options)
{
    const CancellationToken token;
    // The termination handler: whatever ends the stream stops the agent.
    out.onTermination([token](ChatEventStream::Termination) { token.cancel(); });
    runTurn(
        TurnRequest {std::move(identity), std::move(part), std::move(server), std::move(options)},
        out, token);
}

} // namespace vantorel
