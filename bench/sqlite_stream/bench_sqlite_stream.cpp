// Streaming a large SQLite result into RowStore, beside the sqlite3 shell writing the same
// query to /dev/null and beside a bare sqlite3_step loop that reads every column as text and
// keeps nothing (the floor: the library's own cost). The ratios show what conversion, row
// storage and spilling add. Each figure is the best of a few runs, taken in turns so that a
// busy machine slows all of them alike. Figures only; nothing is checked.
#include "common/BenchSupport.h"
#include "core/drivers/sqlite/SQLiteConnection.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <sqlite3.h>
#include <sys/resource.h>

using namespace vantorel;
using namespace vantorel::bench;

namespace {

// Rows in the table: the first argument, 1,000,000 unless given.
int rowCount = 1'000'000;
const char *const kQuery = "SELECT * FROM t";

struct Figures
{
    double seconds = 0;
    long memoryKiB = 0;
    qint64 rows = 0;
};

Figures runOurs(const QString &path, bool spill)
{
    SQLiteConnection::Limits limits;
    limits.rows.spillEnabled = spill;
    SQLiteConnection connection(limits);
    Figures figures;
    auto body = [&]() -> QCoro::Task<> {
        co_await connection.open(path, true, std::nullopt, std::nullopt, {});
        const long before = (resetPeakRss(), peakRssKiB());
        QElapsedTimer timer;
        timer.start();
        const QueryResult result = co_await connection.run(QString::fromLatin1(kQuery), {});
        figures.seconds = timer.nsecsElapsed() / 1e9;
        figures.memoryKiB = peakRssKiB() - before;
        figures.rows = result.rows.count();
        co_await connection.close();
    };
    QCoro::waitFor(body());
    return figures;
}

// The same statement through the same library, every column read as text and dropped.
// Not inlined, so a profiler can single it out.
[[gnu::noinline]] Figures runFloor(const QString &path)
{
    Figures figures;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr)
        != SQLITE_OK) {
        sqlite3_close_v2(db);
        return figures;
    }
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, kQuery, -1, &statement, nullptr);
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            sqlite3_column_text(statement, i);
            sqlite3_column_bytes(statement, i);
        }
        ++figures.rows;
    }
    sqlite3_finalize(statement);
    figures.seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_close_v2(db);
    return figures;
}

Figures runShell(const QString &path)
{
    Figures figures;
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        return figures;
    QProcess process;
    process.setStandardOutputFile(QStringLiteral("/dev/null"));
    QElapsedTimer timer;
    timer.start();
    process.start(shell, {QStringLiteral("-readonly"), path, QString::fromLatin1(kQuery)});
    process.waitForFinished(-1);
    figures.seconds = timer.nsecsElapsed() / 1e9;
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    figures.memoryKiB = usage.ru_maxrss;
    figures.rows = rowCount;
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir dir;
    usePrivateRoots(dir);
    QCoreApplication app(argc, argv);
    if (argc > 1)
        rowCount = qMax(1, QByteArray(argv[1]).toInt());
    const QString path = dir.filePath(QStringLiteral("stream.sqlite"));
    if (!makeStreamTable(path, rowCount))
        return 1;

    const int runs = qEnvironmentVariableIsSet("VANTOREL_BENCH_RUNS")
        ? qMax(1, qEnvironmentVariableIntValue("VANTOREL_BENCH_RUNS"))
        : 3;
    Figures shell, floor, spilled, memory;
    // Memory comes from the first run: later children are forked from a process that has
    // grown, which shows in their peak.
    const auto keepBest = [](Figures &best, const Figures &next) {
        if (best.seconds <= 0) {
            best = next;
        } else if (next.seconds > 0 && next.seconds < best.seconds) {
            best.seconds = next.seconds;
            best.rows = next.rows;
        }
    };
    for (int run = 0; run < runs; ++run) {
        keepBest(shell, runShell(path));
        keepBest(floor, runFloor(path));
        keepBest(spilled, runOurs(path, true));
        keepBest(memory, runOurs(path, false));
    }

    QTextStream out(stdout);
    out << "rows: " << rowCount << " x 10 columns, query: " << kQuery << ", best of " << runs
        << " runs\n";
    const auto line = [&](const char *name, const Figures &f, bool ratios) {
        out << qSetFieldWidth(28) << Qt::left << name << qSetFieldWidth(0)
            << QString::asprintf("%8.3f s", f.seconds);
        if (ratios || &f == &shell)
            out << QString::asprintf("  %9ld KiB peak", f.memoryKiB);
        if (ratios && shell.seconds > 0)
            out << QString::asprintf("   time x%.2f shell, x%.2f floor  memory x%.2f",
                                     f.seconds / shell.seconds, f.seconds / floor.seconds,
                                     double(f.memoryKiB) / double(qMax(1L, shell.memoryKiB)));
        out << "  (" << f.rows << " rows)\n";
    };
    if (shell.seconds > 0)
        line("sqlite3 shell > /dev/null", shell, false);
    else
        out << "sqlite3 shell not found: no ratios against it\n";
    line("floor: bare sqlite3_step", floor, false);
    line("RowStore, spilling", spilled, true);
    line("RowStore, in memory", memory, true);
    if (shell.seconds > 0 && floor.seconds > 0)
        out << QString::asprintf(
            "sqlite_stream summary: spilling x%.2f shell (goal <= 1.0), x%.2f floor (goal <= "
            "1.5); in memory x%.2f shell (goal <= 1.0), x%.2f floor (goal <= 1.5)\n",
            spilled.seconds / shell.seconds, spilled.seconds / floor.seconds,
            memory.seconds / shell.seconds, memory.seconds / floor.seconds);
    return 0;
}
