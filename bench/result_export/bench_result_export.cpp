// Exporting a large result to a file in CSV, JSON and Markdown, from rows in memory and from
// rows spilled to disk, beside the sqlite3 shell exporting the same table in the same modes.
// The shell reads straight from the database, so it is the floor for writing the text at
// all. A smaller result shows that the export's memory does not grow with the rows.
// Figures only; nothing is checked.
#include "common/BenchSupport.h"
#include "common/SQLiteShell.h"
#include "core/database/RowStore.h"
#include "core/results/ResultFileExport.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThreadPool>

using namespace vantorel;
using namespace vantorel::bench;

namespace {

constexpr int kRows = 1'000'000;
constexpr int kSmallRows = 100'000;

struct Loaded
{
    QStringList columns;
    RowStore rows;
};

Loaded load(const QString &path, const QString &query, bool spill)
{
    const QueryResult result = loadSQLiteResult(path, query, spill);
    Loaded loaded;
    for (const QueryColumn &column : result.columns)
        loaded.columns << column.name;
    loaded.rows = result.rows;
    return loaded;
}

struct Figures
{
    double seconds = 0;
    qint64 bytes = 0;
    long memoryKiB = 0;
};

Figures exportOurs(const Loaded &loaded, ExportFormat format, const QString &target)
{
    resetPeakRss();
    const long before = rssKiB();
    QElapsedTimer timer;
    timer.start();
    // The worker-thread road the menu takes, awaited here.
    ResultFileExport::start(*QThreadPool::globalInstance(), target, format, loaded.columns,
                            loaded.rows, {})
        .waitForFinished();
    Figures figures;
    figures.seconds = timer.nsecsElapsed() / 1e9;
    figures.memoryKiB = peakRssKiB() - before;
    figures.bytes = QFileInfo(target).size();
    return figures;
}

// The shell's own export: its time and its whole peak resident memory.
Figures exportShell(const QString &shell, const QString &database, const char *mode,
                    const QString &target)
{
    const ShellRun run
        = runToFile(shell.toLocal8Bit(),
                    {"-readonly", mode, "-header", database.toLocal8Bit(), "SELECT * FROM t"},
                    target.toLocal8Bit());
    Figures figures;
    figures.seconds = run.seconds;
    figures.memoryKiB = run.peakMemoryKiB;
    figures.bytes = QFileInfo(target).size();
    return figures;
}

void printLine(QTextStream &out, const QString &name, const Figures &f, qint64 rows,
               const Figures *peer)
{
    out << qSetFieldWidth(34) << Qt::left << name << qSetFieldWidth(0)
        << QString::asprintf("%7.3f s %7.2f M rows/s %7.1f MB/s %8ld KiB peak", f.seconds,
                             rows / f.seconds / 1e6, f.bytes / f.seconds / 1e6, f.memoryKiB);
    if (peer && peer->seconds > 0)
        out << QString::asprintf("   time x%.2f", f.seconds / peer->seconds);
    out << "\n";
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir dir;
    usePrivateRoots(dir);
    QCoreApplication app(argc, argv);
    const QString database = dir.filePath(QStringLiteral("export.sqlite"));
    if (!makeStreamTable(database, kRows))
        return 1;
    const QString target = dir.filePath(QStringLiteral("export.out"));
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));

    QTextStream out(stdout);
    out << "rows: " << kRows << " x 10 columns, written to a file\n";
    if (shell.isEmpty())
        out << "sqlite3 shell not found: no ratios\n";

    const struct
    {
        ExportFormat format;
        const char *shellMode;
    } formats[] = {{ExportFormat::csv, "-csv"},
                   {ExportFormat::json, "-json"},
                   {ExportFormat::markdown, "-markdown"}};
    const QString all = QStringLiteral("SELECT * FROM t");
    const Loaded memory = load(database, all, false);
    const Loaded spilled = load(database, all, true);
    for (const auto &[format, shellMode] : formats) {
        const QString name = label(format);
        Figures peer;
        if (!shell.isEmpty()) {
            peer = exportShell(shell, database, shellMode, target);
            printLine(out,
                      QStringLiteral("sqlite3 shell %1 %2").arg(QLatin1String(shellMode), name),
                      peer, kRows, nullptr);
        }
        printLine(out, name + QStringLiteral(", rows in memory"),
                  exportOurs(memory, format, target), memory.rows.count(), &peer);
        printLine(out, name + QStringLiteral(", rows spilled"), exportOurs(spilled, format, target),
                  spilled.rows.count(), &peer);
    }

    // The export's own memory is its write buffer: the same for a tenth of the rows.
    const Loaded small
        = load(database, QStringLiteral("SELECT * FROM t LIMIT %1").arg(kSmallRows), false);
    out << "\nmemory against row count, CSV from memory:\n";
    printLine(out, QStringLiteral("%1 rows").arg(kSmallRows),
              exportOurs(small, ExportFormat::csv, target), small.rows.count(), nullptr);
    printLine(out, QStringLiteral("%1 rows").arg(kRows),
              exportOurs(memory, ExportFormat::csv, target), memory.rows.count(), nullptr);
    return 0;
}
