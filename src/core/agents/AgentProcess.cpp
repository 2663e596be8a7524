/*
 * Runs a child process and hands its standard output to a coroutine line by line. start() sets up
 * a pipe, a socket notifier triggers reads from it, the splitter cuts the bytes into lines, and
 * nextLine() takes them from the queue. The notifier is on only while that queue is empty, which
 * is what holds back a fast writer. A coroutine that has to wait parks its handle in a member, one
 * for lines and one for the exit, so each kind of wait has room for a single caller at a time.
 */
#include "AgentProcess.h"

#include "core/ai/llm/StreamLimitError.h"
#include "core/platform/QueuedResume.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace vantorel {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The tail of a byte text starts on a character, not inside one.
void keepTail(QByteArray &bytes, qsizetype limit)
{
    if (bytes.size() <= limit)
        return;
    qsizetype cut = bytes.size() - limit;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. With a limit of 4, the six bytes of
    // "aébcd" are first cut at 2, the second byte of "é"; the cut moves to 3 and "bcd" stays.
    while (cut < bytes.size() && (uchar(bytes.at(cut)) & 0xC0) == 0x80)
        ++cut;
    bytes.remove(0, cut);
}

} // namespace

// Always suspends and leaves the handle in the slot; only wake() resumes it. A second wait on the
// same slot would overwrite the first handle.
struct AgentProcess::WaitAwaiter
{
    std::coroutine_handle<> *slot;
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { *slot = handle; }
    void await_resume() const { }
};

AgentProcess::AgentProcess(AgentProcessLimits limits, QObject *parent)
    : QObject(parent),
      m_limits(limits),
      m_process(new QProcess(this)),
      m_killTimer(new QTimer(this)),
      m_splitter(limits.maxLineBytes)
{
    m_killTimer->setSingleShot(true);
    connect(m_killTimer, &QTimer::timeout, this, [this] {
        if (isRunning())
            signalGroup(SIGKILL);
    });
    connect(m_process, &QProcess::readyReadStandardError, this, &AgentProcess::drainStandardError);
    connect(
        m_process, &QProcess::finished, this,
        [this](int exitCode, QProcess::ExitStatus status) { onFinished(exitCode, int(status)); });
    // A turn still running at quit is never resumed, so this object is never destroyed: its
    // agent would go on as an orphan.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &AgentProcess::stopNow);
}

AgentProcess::~AgentProcess()
{
    if (isRunning()) {
        signalGroup(SIGKILL);
        // QProcess emits finished inside this wait, so onFinished runs while the members still
        // exist.
        m_process->waitForFinished(-1);
    }
    delete m_notifier;
    if (m_outputFd >= 0)
        ::close(m_outputFd);
}

std::optional<QString> AgentProcess::start(const AgentLaunch &launch)
{
    Q_ASSERT(!m_started);
    int fds[2];
    // Close-on-exec keeps both ends out of other programs started from here. The copy dup2 makes
    // in the child lacks the flag, so the agent keeps its standard output.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return systemError(errno);
    m_outputFd = fds[0];
    const int writeEnd = fds[1];
    ::fcntl(m_outputFd, F_SETFL, ::fcntl(m_outputFd, F_GETFL) | O_NONBLOCK);

    m_process->setProgram(launch.program);
    m_process->setArguments(launch.arguments);
    m_process->setWorkingDirectory(launch.workingDirectory);
    m_process->setProcessEnvironment(launch.environment);
    // Standard output goes to our own pipe, which is read only while lines are wanted;
    // QProcess would read it all into memory as fast as the agent writes.
    m_process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    if (launch.standardInput.isEmpty() && !launch.keepsInputOpen)
        m_process->setStandardInputFile(QProcess::nullDevice());
    // Runs in the child between fork and exec. Making the child a group leader gives the group the
    // child's own pid as its id, which signalGroup relies on.
    m_process->setChildProcessModifier([writeEnd] {
        ::setpgid(0, 0);
        ::dup2(writeEnd, STDOUT_FILENO);
    });
    m_process->start();
    // The write end is closed only after the child has its copy. If it stayed open here, reading
    // would never see the end of the output.
    const bool started = m_process->waitForStarted(-1);
    ::close(writeEnd);
    if (!started) {
        ::close(std::exchange(m_outputFd, -1));
        return m_process->errorString();
    }
    m_started = true;
    m_pid = m_process->processId();
    if (!launch.standardInput.isEmpty())
        m_process->write(launch.standardInput);
    // The channel closes only after the bytes queued above have been written.
    if (!launch.keepsInputOpen && !launch.standardInput.isEmpty())
        m_process->closeWriteChannel();
    m_notifier = new QSocketNotifier(m_outputFd, QSocketNotifier::Read, this);
    m_notifier->setEnabled(false);
    connect(m_notifier, &QSocketNotifier::activated, this, &AgentProcess::readOutput);
    return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> AgentProcess::nextLine()
{
    for (;;) {
        if (!m_lines.isEmpty()) {
            QByteArray line = m_lines.dequeue();
            // Taking the last line turns reading on again, so the next chunk may arrive before the
            // caller asks for it.
            m_queuedBytes -= line.size();
            updateReading();
            co_return line;
        }
        if (m_outputEnded || !m_started)
            co_return std::nullopt;
        // The notifier is off after the exit, so the rest is read directly. Each pass either takes
        // bytes or ends the output, so the loop terminates.
        if (m_exited) {
            // The pipe holds all the agent wrote; what is not there now never comes from it.
            readOutput();
            continue;
        }
        updateReading();
        co_await WaitAwaiter {&m_lineWaiter};
    }
}

QCoro::Task<AgentExit> AgentProcess::waitForExit()
{
    // Without a start this returns the default AgentExit, whose succeeded() is false.
    if (isRunning())
        co_await WaitAwaiter {&m_exitWaiter};
    co_return m_exit;
}

void AgentProcess::writeInput(const QByteArray &bytes)
{
    if (!isRunning() || !m_process->isWritable())
        return;
    // Counts what is already pending, not the new bytes.
    if (m_process->bytesToWrite() > m_limits.maxPendingInputBytes) {
        stop();
        return;
    }
    m_process->write(bytes);
}

void AgentProcess::stop()
{
    if (!isRunning())
        return;
    signalGroup(SIGTERM);
    // A repeated stop() does not restart the grace, so it cannot put off the kill.
    if (!m_killTimer->isActive())
        m_killTimer->start(m_limits.stopGrace);
}

void AgentProcess::stopNow()
{
    if (!isRunning())
        return;
    signalGroup(SIGTERM);
    if (m_process->waitForFinished(int(m_limits.stopGrace.count())))
        return;
    signalGroup(SIGKILL);
    m_process->waitForFinished(-1);
}

QString AgentProcess::standardErrorText() const
{
    // Stateless makes a character cut off at the end an error. The decoding happens on conversion
    // to QString, so hasError() is asked after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(m_standardError);
    return decoder.hasError() ? QString() : text;
}

bool AgentProcess::isRunning() const
{
    return m_started && !m_exited;
}

void AgentProcess::readOutput()
{
    if (m_outputEnded)
        return;
    QByteArray chunk(m_limits.readChunkBytes, Qt::Uninitialized);
    ssize_t count;
    do {
        count = ::read(m_outputFd, chunk.data(), size_t(chunk.size()));
    } while (count < 0 && errno == EINTR);
    // Zero means every write end is closed. EAGAIN means only that the pipe is empty for now,
    // except after the exit, when it ends the output.
    if (count > 0)
        takeBytes(QByteArrayView(chunk.constData(), count));
    else if (count == 0 || errno != EAGAIN || m_exited)
        endOutput();
    updateReading();
    // A chunk holding only part of a line leaves the waiter parked and the notifier on.
    if (!m_lines.isEmpty() || m_outputEnded)
        wake(m_lineWaiter);
}

void AgentProcess::takeBytes(QByteArrayView bytes)
{
    // One line end at most per piece, so a line found too long is dropped alone.
    while (!bytes.isEmpty()) {
        // "ab\ncd" becomes the pieces "ab\n" and "cd".
        const qsizetype end = bytes.indexOf('\n');
        const QByteArrayView piece = end < 0 ? bytes : bytes.first(end + 1);
        bytes = bytes.sliced(piece.size());
        takePiece(piece);
    }
    m_highWater = std::max(m_highWater, m_queuedBytes + m_splitter.pendingBytes());
}

void AgentProcess::takePiece(QByteArrayView piece)
{
    const bool endsLine = piece.endsWith('\n');
    // Drops the rest of an overlong line, across chunks if need be, up to and including its line
    // end.
    if (m_skipping) {
        m_skipping = !endsLine;
        return;
    }
    try {
        m_splitter.push(piece, [this](QByteArrayView line) {
            m_lines.enqueue(line.toByteArray());
            m_queuedBytes += line.size();
        });
    } catch (const StreamLimitError &) {
        // A fresh splitter starts without the dropped line's bytes. Skipping goes on only if its
        // line end is still to come.
        m_splitter = LineSplitter(m_limits.maxLineBytes);
        ++m_skippedLines;
        m_skipping = !endsLine;
    }
}

void AgentProcess::endOutput()
{
    m_outputEnded = true;
    // The output may end without a line end, so the splitter is flushed. A line being skipped was
    // already counted.
    if (!m_skipping) {
        try {
            m_splitter.finish([this](QByteArrayView line) {
                m_lines.enqueue(line.toByteArray());
                m_queuedBytes += line.size();
            });
        } catch (const StreamLimitError &) {
            ++m_skippedLines;
        }
    }
    // The notifier goes before its descriptor is closed, and its null pointer turns later
    // updateReading() calls into no-ops.
    delete std::exchange(m_notifier, nullptr);
    ::close(std::exchange(m_outputFd, -1));
}

void AgentProcess::drainStandardError()
{
    m_standardError.append(m_process->readAllStandardError());
    keepTail(m_standardError, m_limits.standardErrorTailBytes);
}

void AgentProcess::onFinished(int exitCode, int exitStatus)
{
    // Done before the waiters are woken, so they find the complete tail of standard error.
    drainStandardError();
    m_exited = true;
    m_exit = AgentExit {exitCode, exitStatus == QProcess::CrashExit};
    m_killTimer->stop();
    // Whatever the agent left running in its group ends with it.
    ::kill(-pid_t(m_pid), SIGKILL);
    updateReading();
    // No notifier will fire from here on, so a parked nextLine() must be woken to drain the pipe
    // itself.
    wake(m_lineWaiter);
    wake(m_exitWaiter);
}

void AgentProcess::updateReading()
{
    if (m_notifier)
        m_notifier->setEnabled(m_lines.isEmpty() && !m_outputEnded && !m_exited);
}

void AgentProcess::signalGroup(int signal) const
{
    // A pid of 0 would make kill() signal this program's own group.
    if (m_pid <= 0)
        return;
    if (::kill(-pid_t(m_pid), signal) != 0)
        ::kill(pid_t(m_pid), signal);
}

void AgentProcess::wake(std::coroutine_handle<> &waiter)
{
    // The slot is emptied first, so a handle is resumed once even when output and exit both wake
    // it.
    resumeQueued(this, std::exchange(waiter, {}));
}

} // namespace vantorel
