#pragma once

// Helpers several benchmarks share: the ten-column SQLite table they stream and export, and
// the resident-memory figures of this process.
#include "core/platform/AppPaths.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

namespace vantorel::bench {

// Creates path with table t: `rows` rows of ten columns of the usual kinds (integers, reals,
// short and longer texts, a NULL now and then, and a date).
inline bool makeStreamTable(const QString &path, int rows)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr)
        != SQLITE_OK)
        return false;
    const QByteArray sql
        = QStringLiteral(
              "CREATE TABLE t (id INTEGER PRIMARY KEY, qty INTEGER, price REAL, name TEXT, "
              "email TEXT, city TEXT, note TEXT, created TEXT, flag INTEGER, score REAL);"
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
              "INSERT INTO t SELECT i, i %% 1000, i * 0.25, 'name ' || i, 'user' || i || "
              "'@example.com', 'city ' || (i %% 97), CASE WHEN i %% 10 = 0 THEN NULL ELSE "
              "'a somewhat longer note for row ' || i END, date('2024-01-01', '+' || (i %% 365) "
              "|| ' days'), i %% 2, i / 7.0 FROM n;")
              .arg(rows)
              .replace(QLatin1String("%%"), QLatin1String("%"))
              .toUtf8();
    char *error = nullptr;
    const bool ok = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok)
        std::fprintf(stderr, "fixture failed: %s\n", error);
    sqlite3_free(error);
    sqlite3_close_v2(db);
    return ok;
}

// Points the app's data and cache folders (spilled rows among them) into dir, a private
// folder of this run, not the user's own.
inline void usePrivateRoots(const QTemporaryDir &dir)
{
    AppPaths::setRootsForTesting(dir.filePath(QStringLiteral("data")),
                                 dir.filePath(QStringLiteral("cache")));
}

// A figure of /proc/self/status ("VmHWM:", "VmRSS:"), in KiB; -1 when unreadable.
inline long statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Peak resident memory of this process, in KiB, since the last reset.
inline long peakRssKiB()
{
    return statusKiB("VmHWM:");
}

inline long rssKiB()
{
    return statusKiB("VmRSS:");
}

// Starts the peak over from the current resident size.
inline void resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace vantorel::bench
