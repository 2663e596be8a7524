#pragma once

#include "AgentProcess.h"
#include "core/ai/ChatEventStream.h"
#include "core/platform/CancellationToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

class VantorelMCPServer;

// What a local agent's turn (Claude Code, Codex or an ACP agent) may be given instead of the
// application's own.
struct AgentTurnOptions
{
    // Where the program is; the agent's own lookup, made once, when empty.
    std::function<std::optional<QString>()> executable;
    // What the agent's environment is made from; the application's own when absent.
    std::optional<QProcessEnvironment> environment;
    // Where the turn's folder is made; the application's private temporary folder when empty.
    QString temporaryRoot;
    AgentProcessLimits processLimits;
};

// A model name that can go on the command line as one argument and never reads as an option.
bool isUsableModelName(const QString &model);

// While it lives, cancelling the token (from any thread: the reader's end of the stream)
// stops the agent on the main thread.
class AgentStopOnCancel
{
public:
    AgentStopOnCancel(AgentProcess &process, const CancellationToken &token);
    ~AgentStopOnCancel();
    AgentStopOnCancel(const AgentStopOnCancel &) = delete;
    AgentStopOnCancel &operator=(const AgentStopOnCancel &) = delete;

    struct Handle;

private:
    std::shared_ptr<Handle> m_handle;
    CancellationRegistration m_registration;
};

// Who a turn runs, as its errors name it and the runner finds it.
struct AgentTurnIdentity
{
    // The name and the command a missing program is reported with.
    QString agent;
    QString command;
    // The name failures to start carry (an ACP agent's adds its command).
    QString launchName;
    // The program's own lookup, for options without an executable.
    std::function<std::optional<QString>()> locate;
    // Checked before anything starts; none for an agent that picks its own model.
    std::optional<QString> model;
    // The start of the turn's folder name.
    QString folderPrefix;
};

// How a turn's talk with its agent ended: no error for a normal end (a cancelled turn
// included).
struct AgentTurnEnding
{
    std::exception_ptr error;
};

// What one coding agent does its own way in a turn; the runner does the rest.
class AgentTurnPart
{
public:
    virtual ~AgentTurnPart() = default;

    // Fills in the arguments, environment and input of a launch whose program, working folder
    // (made, private and empty) and base environment are set, writing the agent's own files
    // into that folder; else why it could not.
    virtual std::optional<QString> completeLaunch(AgentLaunch &launch) = 0;
    // Told once the agent runs.
    virtual void started(const AgentProcess &process) = 0;
    // Talks to the running agent until the turn ends and the agent exited.
    virtual QCoro::Task<AgentTurnEnding>
    converse(AgentProcess &process, ChatEventStream::Continuation out, CancellationToken token) = 0;
};

// What one output line of an agent read line by line gives its turn.
struct AgentLineStep
{
    // Passed on in order.
    QList<ChatStreamEvent> events;
    // Once the events are passed on, the turn ends with it.
    std::exception_ptr failure;
    // The agent said its turn is done. One that exits without saying so cut its answer short,
    // whatever its exit status.
    bool finished = false;
};

// An agent whose turn is its output read line by line to the end: a reported failure, or the
// reader gone, stops it; then it is waited for.
class AgentLineTurnPart : public AgentTurnPart
{
public:
    QCoro::Task<AgentTurnEnding> converse(AgentProcess &process, ChatEventStream::Continuation out,
                                          CancellationToken token) final;

protected:
    virtual AgentLineStep read(const QByteArray &line) = 0;
    // Told of the exit; the turn's error should the exit end the turn (no failure read before,
    // and a failing exit or no finished line).
    virtual std::exception_ptr ended(const AgentProcess &process, const AgentExit &exit) = 0;
};

// Runs one chat turn through a coding agent and returns at once: finds its program, checks
// the model, starts the server (made for this turn and not started) when there is one, makes
// the turn's private folder, launches the agent there and lets the part talk to it; then the
// server stops and the folder goes. The events arrive through out, which ends normally after
// the agent's success or a cancel, and with a ClaudeCodeAgentError otherwise. Ending the
// stream from the reader's side stops the agent. Main thread.
void streamAgentTurn(ChatEventStream::Continuation out, AgentTurnIdentity identity,
                     std::unique_ptr<AgentTurnPart> part, std::shared_ptr<VantorelMCPServer> server,
                     AgentTurnOptions options);

} // namespace vantorel
