// Streams a large generated result into RowStore and runs psql on the same query, and a bare
// libpq loop in single-row mode that receives every row and drops it (the floor: the library's
// own cost), each in a child process of its own so wall time and peak memory compare like
// with like. Reads the server from VANTOREL_TEST_PG (libpq-style "key=value" text, as the
// test services write it).
//
//   bench_pg_stream [rows] [runs]       defaults: 1000000 rows, 3 runs (the best is shown)

#include "core/drivers/postgres/PostgresDriver.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libpq-fe.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Measures how fast and in how much memory one query's result is taken in by three readers: the
// driver, psql and a bare libpq loop. One executable plays several parts: started plainly, main
// spawns itself with --child or --floor, and psql, through measure, then compares the figures. The
// children inherit the connection settings through the environment and report back only by exit
// status, where 0 from the program's own two also means that the row count matched. Each round
// runs the three in turn, and the first failure ends the benchmark.
extern char **environ;

using namespace vantorel;

namespace {

// The range end is filled in first, then each doubled percent sign is collapsed to the SQL modulo
// operator, since QString::arg leaves doubled signs alone. The modulo keeps small at 29999 or
// less, inside int2's limit of 32767, and the cast on 7 makes the product a bigint, so it can't
// overflow int4. The summary in main prints the column count as a fixed 10, so it has to change
// along with this list.
QString querySql(qint64 rows)
{
    return QStringLiteral("SELECT g AS id, g * 7::bigint AS big, (g %% 30000)::int2 AS small, "
                          "(g::numeric / 7)::numeric(12,4) AS amount, g::float8 / 3 AS ratio, "
                          "md5(g::text) AS hash, 'name ' || g AS label, g %% 2 = 0 AS even, "
                          "timestamp '2024-01-01' + g * interval '1 second' AS at, "
                          "date '2000-01-01' + (g %% 10000)::int AS day "
                          "FROM generate_series(1, %1) g")
        .arg(rows)
        .replace(QLatin1String("%%"), QLatin1String("%"));
}

// Splits on spaces, so a value can't contain one; quoting is not interpreted. Only the first
// equals sign separates, so "password=a=b" yields "a=b". A repeated key keeps its last value, and
// an unset variable gives an empty map, which main checks for.
QMap<QString, QString> serviceFields()
{
    QMap<QString, QString> fields;
    const QString text = qEnvironmentVariable("VANTOREL_TEST_PG");
    for (const QString &item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq > 0)
            fields.insert(item.left(eq), item.mid(eq + 1));
    }
    return fields;
}

// Yields the child's exit status: 0 when the stored row count equals the request, 2 when it
// differs, 1 when connecting or executing threw.
QCoro::Task<int> streamOnce(qint64 rows)
{
    const auto fields = serviceFields();
    PgConfiguration configuration;
    configuration.host = fields.value(QStringLiteral("host"));
    configuration.port = fields.value(QStringLiteral("port")).toInt();
    configuration.username = fields.value(QStringLiteral("user"));
    configuration.password = fields.value(QStringLiteral("password"));
    configuration.database = fields.value(QStringLiteral("dbname"));
    // Matches sslmode=require in conninfoFor, so the driver pays for encryption just as psql and
    // the floor do.
    configuration.tls = PgConfiguration::Tls::Required;
    auto driver = std::make_shared<PostgresDriver>(configuration);
    int code = 1;
    try {
        co_await driver->connect();
        const QueryResult result = co_await driver->execute(querySql(rows));
        // Goes to stderr because measure sends the child's stdout to /dev/null.
        std::fprintf(stderr, "child: %lld rows, %s\n", static_cast<long long>(result.rows.count()),
                     result.rows.isSpilled() ? "spilled" : "in memory");
        code = result.rows.count() == rows ? 0 : 2;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "child failed: %s\n", error.what());
    }
    // Placed after the handler because co_await is not allowed inside a catch block; this way the
    // connection is closed after success and failure alike.
    co_await driver->close();
    co_return code;
}

// The floor's child: the same statement over the same kind of connection, straight through
// libpq; the password comes in PGPASSWORD.
int floorOnce(qint64 rows, const QByteArray &conninfo)
{
    PGconn *conn = PQconnectdb(conninfo.constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "floor: %s\n", PQerrorMessage(conn));
        // libpq requires PQfinish even for a connection that failed, and the error text belongs to
        // the connection, so it is printed first.
        PQfinish(conn);
        return 1;
    }
    qint64 got = 0;
    bool failed = false;
    // Single-row mode has to be chosen after sending the query and before the first PQgetResult;
    // otherwise libpq would gather the whole result in memory.
    if (PQsendQuery(conn, querySql(rows).toUtf8().constData()) == 1 && PQsetSingleRowMode(conn)) {
        // Each row arrives as its own PGRES_SINGLE_TUPLE, then an empty PGRES_TUPLES_OK closes the
        // set and a null ends the loop. For 3 rows that is four results and got == 3. An error
        // midway comes as another status, so rows already counted don't hide it.
        while (PGresult *result = PQgetResult(conn)) {
            const ExecStatusType status = PQresultStatus(result);
            if (status == PGRES_SINGLE_TUPLE)
                ++got;
            else if (status != PGRES_TUPLES_OK)
                failed = true;
            PQclear(result);
        }
    } else {
        failed = true;
    }
    if (failed)
        std::fprintf(stderr, "floor: %s\n", PQerrorMessage(conn));
    PQfinish(conn);
    return !failed && got == rows ? 0 : 2;
}

// Shared by psql and the floor. The password is left out because psql receives this text as an
// argument. The multi-argument arg fills all markers in one pass, so a percent sign within a value
// is not expanded again.
QByteArray conninfoFor(const QMap<QString, QString> &fields)
{
    return QStringLiteral("host=%1 port=%2 user=%3 dbname=%4 sslmode=require")
        .arg(fields.value(QStringLiteral("host")), fields.value(QStringLiteral("port")),
             fields.value(QStringLiteral("user")), fields.value(QStringLiteral("dbname")))
        .toUtf8();
}

struct Run
{
    double seconds = 0;
    double peakMiB = 0;
    // Stays -1 when the process could not be spawned or did not exit normally.
    int status = -1;
};

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Runs argv with extra environment entries, stdout to /dev/null; wall time and peak RSS.
Run measure(const QList<QByteArray> &argv, const QList<QByteArray> &extraEnvironment)
{
    // These pointers borrow the bytes of argv, and env below borrows those of envStore, so both
    // must outlive the spawn call. Each array needs its closing null.
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.constData()));
    args.push_back(nullptr);
    std::vector<QByteArray> envStore;
    for (char **e = environ; *e; ++e)
        envStore.emplace_back(*e);
    for (const auto &e : extraEnvironment)
        envStore.push_back(e);
    std::vector<char *> env;
    for (auto &e : envStore)
        env.push_back(e.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    Run run;
    pid_t pid;
    // Taken before the spawn, so process start-up and connecting count in the time of all three.
    const double start = now();
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    int status = 0;
    rusage usage {};
    // wait4 reports the usage of this one child, whereas getrusage for children would give the
    // largest peak among all those waited for so far.
    wait4(pid, &status, 0, &usage);
    run.seconds = now() - start;
    // Linux gives ru_maxrss in KiB: 51200 becomes 50 MiB.
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

QByteArray findPsql()
{
    QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
    if (psql.isEmpty()) {
        const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql"))
                                         .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Reached only when PATH has no psql. The loop doesn't stop at a hit, so the last match in
        // listing order is used.
        for (const QString &v : versions) {
            const QString candidate = QStringLiteral("/usr/lib/postgresql/%1/bin/psql").arg(v);
            if (QFileInfo::exists(candidate))
                psql = candidate;
        }
    }
    return psql.toLocal8Bit();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        QCoreApplication app(argc, argv);
        const qint64 rows = QByteArray(argv[2]).toLongLong();
        int code = 1;
        // Starts the coroutine from inside the running event loop, because a quit() issued before
        // exec() would have no effect.
        QTimer::singleShot(0, [&] {
            // The values are passed as parameters, which are copied into the coroutine's frame;
            // captures would die with the temporary lambda at the first suspension. The pointer
            // stays valid because code lives in main until exec() returns.
            [](qint64 rows, int *code) -> QCoro::Task<> {
                *code = co_await streamOnce(rows);
                QCoreApplication::quit();
            }(rows, &code);
        });
        app.exec();
        return code;
    }

    if (argc >= 3 && std::strcmp(argv[1], "--floor") == 0)
        return floorOnce(QByteArray(argv[2]).toLongLong(), conninfoFor(serviceFields()));

    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    const auto fields = serviceFields();
    if (fields.isEmpty()) {
        std::fprintf(stderr, "VANTOREL_TEST_PG is not set (scripts/test-services start DIR)\n");
        return 1;
    }
    const QByteArray psql = findPsql();
    if (psql.isEmpty()) {
        std::fprintf(stderr, "psql not found\n");
        return 1;
    }
    // Spill files of the children go to a scratch caches folder.
    QTemporaryDir caches;
    const QByteArray cacheEnv = "XDG_CACHE_HOME=" + caches.path().toLocal8Bit();
    const QByteArray conninfo = conninfoFor(fields);
    // The password goes through the environment, never the command line.
    const QByteArray passwordEnv
        = "PGPASSWORD=" + fields.value(QStringLiteral("password")).toUtf8();
    const QByteArray sql = querySql(rows).toUtf8();
    const QByteArray self = QCoreApplication::applicationFilePath().toLocal8Bit();

    Run best[3];
    for (int i = 0; i < runs; ++i) {
        const Run ours = measure({self, "--child", QByteArray::number(rows)}, {cacheEnv});
        // -X skips the user's psqlrc, which could alter output or timing.
        const Run peer = measure({psql, "-X", "-At", "-d", conninfo, "-c", sql}, {passwordEnv});
        const Run floor = measure({self, "--floor", QByteArray::number(rows)}, {passwordEnv});
        if (ours.status != 0 || peer.status != 0 || floor.status != 0) {
            std::fprintf(stderr, "a run failed (vantorel %d, psql %d, floor %d)\n", ours.status,
                         peer.status, floor.status);
            return 1;
        }
        // The first round must always be stored, since the initial 0 seconds could never be
        // beaten. The peak shown belongs to the fastest run and is not the lowest peak seen.
        if (i == 0 || ours.seconds < best[0].seconds)
            best[0] = ours;
        if (i == 0 || peer.seconds < best[1].seconds)
            best[1] = peer;
        if (i == 0 || floor.seconds < best[2].seconds)
            best[2] = floor;
    }
    std::printf("pg_stream: %lld rows x 10 columns, best of %d runs\n",
                static_cast<long long>(rows), runs);
    std::printf("  vantorel (PostgresDriver -> RowStore): %7.3f s  peak RSS %8.1f MiB\n",
                best[0].seconds, best[0].peakMiB);
    std::printf("  psql -At > /dev/null:                  %7.3f s  peak RSS %8.1f MiB\n",
                best[1].seconds, best[1].peakMiB);
    std::printf("  floor (libpq single-row mode):         %7.3f s  peak RSS %8.1f MiB\n",
                best[2].seconds, best[2].peakMiB);
    // Below 1 means the driver did better: 0.9 s against 1.5 s prints 0.60.
    std::printf("  ratio vantorel/psql: time %.2f, memory %.2f\n",
                best[0].seconds / best[1].seconds, best[0].peakMiB / best[1].peakMiB);
    std::printf(
        "pg_stream summary: x%.2f psql (goal: no worse than 0.76), x%.2f floor (goal <= 1.3)\n",
        best[0].seconds / best[1].seconds, best[0].seconds / best[2].seconds);
    return 0;
}
