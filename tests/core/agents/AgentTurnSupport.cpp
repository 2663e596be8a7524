/*
 * Gives tests a record of a chat turn and a view of the processes and folders around it.
 * collectTurn drains a stream into a CollectedTurn, whose methods then sum up the text and the
 * error. The process helpers read Linux's /proc afresh at each call, so their answers are
 * snapshots.
 */
#include "AgentTurnSupport.h"

#include "core/platform/UserFacingError.h"

#include <QDirIterator>
#include <csignal>
#include <unistd.h>

namespace vantorel::test {

QString CollectedTurn::text() const
{
    QString all;
    for (const ChatStreamEvent &event : events)
        if (const auto *text = std::get_if<ChatStreamEvent::Text>(&event.value))
            all += text->text;
    return all;
}

QString CollectedTurn::errorMessage() const
{
    return error ? errorDescription(error) : QString();
}

// The stream and the record are held by pointer and must outlive the coroutine. A failure is
// stored rather than rethrown, and ended is set after an error or an early stop too.
QCoro::Task<> collectTurn(ChatEventStream *stream, CollectedTurn *into,
                          std::function<bool(const ChatStreamEvent &)> onEvent)
{
    try {
        for (;;) {
            QCoro::Task<std::optional<ChatStreamEvent>> reading = stream->next();
            const std::optional<ChatStreamEvent> event = co_await std::move(reading);
            if (!event)
                break;
            // Recorded before onEvent is asked, so the event that stops the reading is kept.
            into->events.append(*event);
            if (onEvent && !onEvent(*event)) {
                stream->cancel();
                break;
            }
        }
    } catch (...) {
        into->error = std::current_exception();
    }
    into->ended = true;
}

// Returns bare folder names, not paths.
QStringList turnFolders(const QString &root)
{
    return QDir(root).entryList({QStringLiteral("vantorel-claude-*"), QStringLiteral("vantorel-codex-*"),
                                 QStringLiteral("vantorel-acp-*")},
                                QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

namespace {

// The fields of /proc/<pid>/stat after the command name.
QList<QByteArray> statFields(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = file.readAll();
    // The command name may itself hold spaces and parentheses, so the last ")" marks its end. "42
    // (a) b) S 7 42" gives "S", "7", "42": state, parent and process group.
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 ? QList<QByteArray>() : stat.mid(close + 2).split(' ');
}

} // namespace

QList<pid_t> childProcesses()
{
    QList<pid_t> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        const QList<QByteArray> fields = statFields(pid);
        // A process may vanish between the listing and the reading, which leaves no fields; the
        // size check skips it.
        if (fields.size() > 1 && fields[1].toInt() == ::getpid())
            children.append(pid);
    }
    return children;
}

bool processExists(pid_t pid)
{
    return QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

bool isZombie(pid_t pid)
{
    const QList<QByteArray> fields = statFields(pid);
    return !fields.isEmpty() && fields[0] == "Z";
}

bool groupHasLiveMembers(pid_t group)
{
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        const QList<QByteArray> fields = statFields(pid);
        if (fields.size() > 2 && fields[2].toInt() == group && fields[0] != "Z")
            return true;
    }
    return false;
}

QList<QByteArray> procStrings(pid_t pid, const char *file)
{
    QFile proc(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!proc.open(QIODevice::ReadOnly))
        return {};
    // "a\0b\0" splits into "a", "b" and an empty text after the final NUL; only that last one is
    // dropped, so empty arguments in between survive.
    QList<QByteArray> strings = proc.readAll().split('\0');
    if (!strings.isEmpty() && strings.last().isEmpty())
        strings.removeLast();
    return strings;
}

} // namespace vantorel::test
