#pragma once

#include "core/ai/ChatEventStream.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace vantorel::test {

// What a turn's stream gave its reader.
struct CollectedTurn
{
    QList<ChatStreamEvent> events;
    std::exception_ptr error;
    bool ended = false;

    QString text() const;
    // The error's message; empty without one.
    QString errorMessage() const;
};

// Reads the stream to its end. onEvent may stop the reading early by returning false, after
// which the stream is cancelled as a chat does when the user stops a turn.
QCoro::Task<> collectTurn(ChatEventStream *stream, CollectedTurn *into,
                          std::function<bool(const ChatStreamEvent &)> onEvent = {});

// The turn folders under root.
QStringList turnFolders(const QString &root);

// The direct children of this process.
QList<pid_t> childProcesses();
// Whether a process exists (a zombie still counts), and whether it is a zombie.
bool processExists(pid_t pid);
bool isZombie(pid_t pid);
// Whether any process of the group still runs (zombies don't count).
bool groupHasLiveMembers(pid_t group);
// The NUL-separated texts of /proc/<pid>/cmdline or environ.
QList<QByteArray> procStrings(pid_t pid, const char *file);

} // namespace vantorel::test
