// The catalogue of a large database: a snapshot of 10,000 tables of 10 columns each, and the
// columns of 100 of them loaded together, beside pg_dump --schema-only of the same database.
// The snapshot runs as the application runs it (four queries at once, two idle connections
// kept) and as it ran before that cap (every query at once, every connection kept), with the
// connections each leaves open, so the cap's cost stands beside what it saves.
// Needs a PostgreSQL server described by VANTOREL_TEST_PG (libpq "key=value" text, as the
// tests get it); builds its own database there and drops it at the end.
//   bench_schema_snapshot [tables] [rounds]
#include "core/drivers/postgres/PgPool.h"
#include "core/drivers/postgres/SchemaIntrospector.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <libpq-fe.h>
#include <vector>

using namespace vantorel;

namespace {

struct Server
{
    PgConfiguration configuration;
    QString sslRoot;
};

std::optional<Server> serverFromEnvironment()
{
    const QByteArray text = qgetenv("VANTOREL_TEST_PG");
    if (text.isEmpty())
        return std::nullopt;
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(text.constData(), &error);
    if (!options) {
        std::fprintf(stderr, "VANTOREL_TEST_PG: %s\n", error ? error : "unreadable");
        PQfreemem(error);
        return std::nullopt;
    }
    Server server;
    PgConfiguration &c = server.configuration;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QByteArray key(o->keyword);
        const QString value = QString::fromUtf8(o->val);
        if (key == "host")
            c.host = value;
        else if (key == "port")
            c.port = value.toInt();
        else if (key == "user")
            c.username = value;
        else if (key == "password")
            c.password = value;
        else if (key == "dbname")
            c.database = value;
        else if (key == "sslrootcert")
            server.sslRoot = value;
    }
    PQconninfoFree(options);
    if (!server.sslRoot.isEmpty())
        c.trustRootsFile = server.sslRoot;
    return server;
}

template<typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    auto settle = [](QCoro::Task<T> task, std::optional<T> *value,
                     std::exception_ptr *error) -> QCoro::Task<bool> {
        try {
            *value = co_await std::move(task);
        } catch (...) {
            *error = std::current_exception();
        }
        co_return true;
    };
    QCoro::waitFor(settle(std::move(task), &value, &error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

void execute(PgPool &pool, const QString &sql)
{
    await(pool.query(sql, {}));
}

QCoro::Task<int> columnsOf(SchemaIntrospector *catalogue, QList<qint64> relations)
{
    std::vector<QCoro::Task<QList<ColumnInfo>>> loads;
    for (qint64 oid : relations)
        loads.push_back(catalogue->loadColumns(oid));
    int columns = 0;
    for (auto &load : loads)
        columns += int((co_await std::move(load)).size());
    co_return columns;
}

// One snapshot, timed into times; throws when it is not whole.
SchemaTopLevel timedSnapshot(SchemaIntrospector &catalogue, int tables, std::vector<double> &times)
{
    QElapsedTimer timer;
    timer.start();
    SchemaTopLevel top = await(catalogue.loadSnapshot());
    times.push_back(double(timer.nsecsElapsed()) / 1e6);
    if (!top.relations.isLoaded() || top.allColumns.size() != tables)
        throw std::runtime_error("the snapshot is incomplete");
    return top;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// pg_dump with the password in a private passfile rather than on its command line.
std::optional<double> pgDumpMs(const Server &server, const QString &database)
{
    const QString pgDump = QStandardPaths::findExecutable(QStringLiteral("pg_dump"));
    if (pgDump.isEmpty())
        return std::nullopt;
    QTemporaryDir dir;
    const QString passfile = dir.filePath(QStringLiteral("pgpass"));
    QFile file(passfile);
    if (!file.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return std::nullopt;
    const PgConfiguration &c = server.configuration;
    file.write(
        QStringLiteral("*:*:*:%1:%2\n").arg(c.username, c.password.value_or(QString())).toUtf8());
    file.close();
    QString conninfo = QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
                           .arg(c.host)
                           .arg(c.port.value_or(5432))
                           .arg(c.username, database);
    if (!server.sslRoot.isEmpty())
        conninfo += QStringLiteral(" sslmode=verify-full sslrootcert=") + server.sslRoot;
    QProcess dump;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSFILE"), passfile);
    dump.setProcessEnvironment(environment);
    dump.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    dump.start(pgDump, {QStringLiteral("--schema-only"), QStringLiteral("--dbname"), conninfo});
    if (!dump.waitForFinished(600000) || dump.exitCode() != 0) {
        std::fprintf(stderr, "pg_dump failed: %s\n", dump.readAllStandardError().constData());
        return std::nullopt;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int tables = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const auto server = serverFromEnvironment();
    if (!server) {
        std::fprintf(stderr, "VANTOREL_TEST_PG is not set: start scripts/test-services\n");
        return 2;
    }
    const QString database
        = QStringLiteral("schema_bench_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    PgPool admin(server->configuration);
    PgConfiguration target = server->configuration;
    target.database = database;
    int status = 0;
    try {
        execute(admin, QStringLiteral("CREATE DATABASE %1 TEMPLATE template0").arg(database));
        {
            PgPool setup(target);
            execute(setup, QStringLiteral("CREATE SCHEMA bench"));
            // In batches: one transaction holding every new table's locks would not fit.
            constexpr int batch = 500;
            for (int from = 1; from <= tables; from += batch) {
                const int to = std::min(tables, from + batch - 1);
                execute(setup,
                        QStringLiteral(
                            "DO $$ BEGIN FOR i IN %1..%2 LOOP EXECUTE format("
                            "'CREATE TABLE bench.t%s (id bigint PRIMARY KEY, name text NOT NULL, "
                            "status text CHECK (status IN (''new'', ''done'')), qty integer "
                            "DEFAULT 0, price numeric(10,2), created timestamptz, note "
                            "varchar(200), flag boolean, ref bigint, data jsonb)', i); END LOOP; "
                            "END $$")
                            .arg(from)
                            .arg(to));
            }
            setup.close();
        }

        auto pool = std::make_shared<PgPool>(target);
        // The console lines of the last round give each query's own time.
        std::vector<ConsoleEntry> console;
        SchemaIntrospector catalogue([pool]() { return pool; },
                                     [&console](const ConsoleEntry &e) { console.push_back(e); });
        std::vector<double> snapshots;
        std::vector<double> columnLoads;
        int leftOpen = 0;
        QList<qint64> hundred;
        for (int round = 0; round < rounds; ++round) {
            console.clear();
            const SchemaTopLevel top = timedSnapshot(catalogue, tables, snapshots);
            leftOpen = pool->openConnections();
            if (hundred.isEmpty()) {
                for (const RelationInfo &r : *top.relations.value())
                    if (r.kind == RelationKind::table && hundred.size() < 100)
                        hundred << r.id;
            }
            QElapsedTimer timer;
            timer.start();
            const int columns = await(columnsOf(&catalogue, hundred));
            columnLoads.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (columns != hundred.size() * 10)
                throw std::runtime_error("column loads are incomplete");
        }
        pool->close();

        // Before the cap: as many queries at once as the pool has connections, all kept.
        PgConfiguration uncappedTarget = target;
        uncappedTarget.maxIdleConnections = uncappedTarget.maxConnections;
        auto uncappedPool = std::make_shared<PgPool>(uncappedTarget);
        SchemaIntrospector uncapped([uncappedPool]() { return uncappedPool; }, {}, 8,
                                    uncappedTarget.maxConnections);
        std::vector<double> uncappedSnapshots;
        int uncappedLeftOpen = 0;
        for (int round = 0; round < rounds; ++round) {
            timedSnapshot(uncapped, tables, uncappedSnapshots);
            uncappedLeftOpen = uncappedPool->openConnections();
        }
        uncappedPool->close();

        std::vector<ConsoleEntry> snapshotLines(
            console.begin(), console.begin() + std::min<size_t>(8, console.size()));

        std::vector<double> dumps;
        for (int round = 0; round < rounds; ++round) {
            if (auto ms = pgDumpMs(*server, database))
                dumps.push_back(*ms);
        }

        const double snapshot = median(snapshots);
        std::printf("tables: %d of 10 columns, median of %d rounds\n", tables, rounds);
        std::printf("snapshot (8 catalogue queries):     %10.1f ms\n", snapshot);
        for (const ConsoleEntry &e : snapshotLines)
            std::printf("  %-32s %10lld ms\n", qPrintable(e.message),
                        static_cast<long long>(e.durationMS.value_or(-1)));
        const double uncappedSnapshot = median(uncappedSnapshots);
        std::printf("snapshot, every query at once:      %10.1f ms\n", uncappedSnapshot);
        std::printf("capped / uncapped:                  %10.2f\n", snapshot / uncappedSnapshot);
        std::printf("connections left open, capped:      %10d\n", leftOpen);
        std::printf("connections left open, uncapped:    %10d\n", uncappedLeftOpen);
        std::printf("columns of %lld tables, together:    %10.1f ms\n",
                    static_cast<long long>(hundred.size()), median(columnLoads));
        if (!dumps.empty()) {
            const double dump = median(dumps);
            std::printf("pg_dump --schema-only:              %10.1f ms\n", dump);
            std::printf("snapshot / pg_dump:                 %10.2f\n", snapshot / dump);
        } else {
            std::printf("pg_dump --schema-only:              not run\n");
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_schema_snapshot: %s\n", e.what());
        status = 1;
    }
    try {
        execute(admin, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "could not drop %s: %s\n", qPrintable(database), e.what());
        status = 1;
    }
    admin.close();
    return status;
}
