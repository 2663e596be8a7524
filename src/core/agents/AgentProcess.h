#pragma once

#include "core/ai/llm/LineSplitter.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QProcessEnvironment>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <chrono>
#include <coroutine>
#include <optional>

class QProcess;
class QSocketNotifier;
class QTimer;

namespace vantorel {

struct AgentProcessLimits
{
    // A longer output line is skipped whole; the lines around it still arrive.
    qsizetype maxLineBytes = 16 * 1024 * 1024;
    // Standard error keeps only its last bytes: enough for the message of a failing run.
    qsizetype standardErrorTailBytes = 64 * 1024;
    // Bytes taken from the output pipe at one go.
    qsizetype readChunkBytes = 64 * 1024;
    // Input written but not yet taken by the agent; past it the agent is stopped, as one that
    // asks and never reads its answers would have them pile up here.
    qsizetype maxPendingInputBytes = 64 * 1024 * 1024;
    // How long a stopped agent may take to end before it is killed.
    std::chrono::milliseconds stopGrace {3000};
};

struct AgentLaunch
{
    QString program;
    QStringList arguments;
    QString workingDirectory;
    QProcessEnvironment environment;
    // Written to the agent's standard input, which is then closed; without it the agent
    // reads an empty input.
    QByteArray standardInput;
    // The input stays open for writeInput instead, for an agent spoken to while it runs.
    bool keepsInputOpen = false;
};

struct AgentExit
{
    int exitCode = -1;
    // Ended by a signal rather than by exiting.
    bool crashed = true;

    bool succeeded() const { return !crashed && exitCode == 0; }
};

// One coding agent's child process, main thread only. The agent leads a process group of its
// own, so stopping it reaches whatever it started. Its standard output is read only while the
// owner asks for lines, so an agent that writes faster than its turn takes the lines waits on
// a full pipe instead of growing memory here; standard error is drained all the time and only
// its tail kept. The exit is always reaped: an agent still running when this object goes is
// killed and waited for.
class AgentProcess : public QObject
{
    Q_OBJECT
public:
    explicit AgentProcess(AgentProcessLimits limits = {}, QObject *parent = nullptr);
    ~AgentProcess() override;
    AgentProcess(const AgentProcess &) = delete;
    AgentProcess &operator=(const AgentProcess &) = delete;

    // Launches the agent and waits until its program runs; nothing on success, else the
    // system's description of why it could not start. Once only.
    std::optional<QString> start(const AgentLaunch &launch);

    // The next line of standard output, without its line end; nothing once the output ended
    // (the agent closed it, or exited and left nothing more in the pipe).
    QCoro::Task<std::optional<QByteArray>> nextLine();
    // Resumes once the agent exited; at once when it already did or never started.
    QCoro::Task<AgentExit> waitForExit();

    // Queues bytes for the agent's open standard input; ignored once it is closed or the agent
    // is gone. An agent that leaves too much of it unread is stopped instead.
    void writeInput(const QByteArray &bytes);

    // Asks the agent's whole group to end (SIGTERM), and kills it (SIGKILL) when its leader
    // is still running after the grace.
    void stop();
    // The same, waited for here: the application is quitting, and no event loop will run
    // the kill or reap the exit later.
    void stopNow();

    bool isRunning() const;
    qint64 processId() const { return m_pid; }
    QByteArray standardErrorTail() const { return m_standardError; }
    // That tail as a failure's text: the whole UTF-8 text, or nothing when it is not one.
    QString standardErrorText() const;
    // The most bytes of standard output held here at once, whole lines and a partial one.
    qsizetype bufferHighWater() const { return m_highWater; }
    qsizetype skippedLines() const { return m_skippedLines; }

private:
    struct WaitAwaiter;

    void readOutput();
    void takeBytes(QByteArrayView bytes);
    void takePiece(QByteArrayView piece);
    void endOutput();
    void drainStandardError();
    void onFinished(int exitCode, int exitStatus);
    void updateReading();
    void signalGroup(int signal) const;
    void wake(std::coroutine_handle<> &waiter);

    AgentProcessLimits m_limits;
    QProcess *m_process = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_killTimer = nullptr;
    int m_outputFd = -1;
    qint64 m_pid = 0;
    bool m_started = false;
    bool m_exited = false;
    bool m_outputEnded = false;
    bool m_skipping = false;
    AgentExit m_exit;
    LineSplitter m_splitter;
    QQueue<QByteArray> m_lines;
    qsizetype m_queuedBytes = 0;
    qsizetype m_highWater = 0;
    qsizetype m_skippedLines = 0;
    QByteArray m_standardError;
    std::coroutine_handle<> m_lineWaiter;
    std::coroutine_handle<> m_exitWaiter;
};

} // namespace vantorel
