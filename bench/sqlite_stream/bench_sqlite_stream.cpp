// Streaming a large SQLite result into RowStore, beside the sqlite3 shell writing the same
// query to /dev/null: the shell is the floor for reading the rows at all, so the ratios show
// what conversion, row storage and spilling add. Figures only; nothing is checked.
#include "common/BenchSupport.h"
#include "core/drivers/sqlite/SQLiteConnection.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <sys/resource.h>

using namespace vantorel;
using namespace vantorel::bench;

namespace {

constexpr int kRows = 1'000'000;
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
    usePrivateRoots(dir);
    QCoreApplication app(argc, argv);
    const QString path = dir.filePath(QStringLiteral("stream.sqlite"));
    if (!makeStreamTable(path, kRows))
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
