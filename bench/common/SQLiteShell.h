#pragma once

// What the benchmarks that compare with SQLite share: the rows of a query read through our
// SQLite driver, and the sqlite3 shell run with its output sent to a file.
#include "core/database/QueryResult.h"
#include "core/drivers/sqlite/SQLiteConnection.h"

#include <QByteArrayList>
#include <QCoroTask>
#include <QElapsedTimer>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vantorel::bench {

// The result of query on the database at path, its rows kept in memory or spilled to disk.
inline QueryResult loadSQLiteResult(const QString &path, const QString &query, bool spill)
{
    SQLiteConnection::Limits limits;
    limits.rows.spillEnabled = spill;
    SQLiteConnection connection(limits);
    QueryResult result;
    auto body = [&]() -> QCoro::Task<> {
        co_await connection.open(path, true, std::nullopt, std::nullopt, {});
        result = co_await connection.run(query, {});
        co_await connection.close();
    };
    QCoro::waitFor(body());
    return result;
}

struct ShellRun
{
    // 0 when the program could not be started.
    double seconds = 0;
    long peakMemoryKiB = 0;
};

// Runs program with arguments, its standard output written to target (truncated first), and
// waits for it.
inline ShellRun runToFile(const QByteArray &program, const QByteArrayList &arguments,
                          const QByteArray &target)
{
    QList<char *> argv {const_cast<char *>(program.constData())};
    for (const QByteArray &argument : arguments)
        argv.append(const_cast<char *>(argument.constData()));
    argv.append(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, target.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ShellRun run;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const bool started
        = posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started)
        return run;
    int status = 0;
    rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.peakMemoryKiB = usage.ru_maxrss;
    return run;
}

} // namespace vantorel::bench
