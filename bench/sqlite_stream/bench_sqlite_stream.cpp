// Streaming a large SQLite result into RowStore, beside the sqlite3 shell writing the same
// query to /dev/null: the shell is the floor for reading the rows at all, so the ratios show
// what conversion, row storage and spilling add. Figures only; nothing is checked.
#include "core/drivers/sqlite/SQLiteConnection.h"
#include "core/platform/AppPaths.h"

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

namespace {

constexpr int kRows = 1'000'000;
const char *const kQuery = "SELECT * FROM t";

bool makeFile(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr)
        != SQLITE_OK)
        return false;
    // Ten columns of the usual kinds: integers, reals, short and longer texts, a NULL now and
    // then, and a date.
    const QByteArray sql
        = QStringLiteral(
              "CREATE TABLE t (id INTEGER PRIMARY KEY, qty INTEGER, price REAL, name TEXT, "
              "email TEXT, city TEXT, note TEXT, created TEXT, flag INTEGER, score REAL);"
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
              "INSERT INTO t SELECT i, i %% 1000, i * 0.25, 'name ' || i, 'user' || i || "
              "'@example.com', 'city ' || (i %% 97), CASE WHEN i %% 10 = 0 THEN NULL ELSE "
              "'a somewhat longer note for row ' || i END, date('2024-01-01', '+' || (i %% 365) "
              "|| ' days'), i %% 2, i / 7.0 FROM n;")
              .arg(kRows)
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

// Peak resident memory of this process, in KiB, since the last reset.
long peakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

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
    figures.rows = kRows;
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir dir;
    // Spilled rows go to a private folder of this run, not the user's caches.
    AppPaths::setRootsForTesting(dir.filePath(QStringLiteral("data")),
                                 dir.filePath(QStringLiteral("cache")));
    QCoreApplication app(argc, argv);
    const QString path = dir.filePath(QStringLiteral("stream.sqlite"));
    if (!makeFile(path))
        return 1;

    const Figures shell = runShell(path);
    const Figures spilled = runOurs(path, true);
    const Figures memory = runOurs(path, false);

    QTextStream out(stdout);
    out << "rows: " << kRows << " x 10 columns, query: " << kQuery << "\n";
    const auto line = [&](const char *name, const Figures &f) {
        out << qSetFieldWidth(28) << Qt::left << name << qSetFieldWidth(0)
            << QString::asprintf("%8.3f s  %9ld KiB peak", f.seconds, f.memoryKiB);
        if (shell.seconds > 0 && &f != &shell)
            out << QString::asprintf("   time x%.2f  memory x%.2f", f.seconds / shell.seconds,
                                     double(f.memoryKiB) / double(qMax(1L, shell.memoryKiB)));
        out << "  (" << f.rows << " rows)\n";
    };
    if (shell.seconds > 0)
        line("sqlite3 shell > /dev/null", shell);
    else
        out << "sqlite3 shell not found: no ratios\n";
    line("RowStore, spilling", spilled);
    line("RowStore, in memory", memory);
    return 0;
}
