// Sorting a large result on the client, as a header click in a result grid does: 1,000,000
// rows held in memory and spilled to disk, by an integer column and by a text column. For each
// it prints the sort's time and the longest stall of the main thread's event loop while the
// sort runs (the goal is none over 16 ms, one frame), beside the sqlite3 shell running the same
// ORDER BY to /dev/null, and the same sort run on the main thread itself for contrast.
// Figures only; nothing is checked.
#include "common/BenchSupport.h"
#include "common/SQLiteShell.h"
#include "core/boards/RowSorting.h"
#include "core/database/RowStore.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <numeric>

using namespace vantorel;
using namespace vantorel::bench;
using namespace std::chrono_literals;

namespace {

constexpr int kRows = 1'000'000;

struct Figures
{
    double seconds = 0;
    double longestStallMS = 0;
    qint64 checksum = 0;
};

// Ticks every millisecond on the main thread and keeps the longest gap between two ticks.
class StallMeter
{
public:
    StallMeter()
    {
        m_tick.setInterval(1ms);
        m_tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceLast.nsecsElapsed());
            m_sinceLast.restart();
        });
        m_sinceLast.start();
        m_tick.start();
    }

    double longestMS() const { return std::max(m_longest, m_sinceLast.nsecsElapsed()) / 1e6; }

private:
    QTimer m_tick;
    QElapsedTimer m_sinceLast;
    qint64 m_longest = 0;
};

qint64 checksum(const QList<qint64> &order)
{
    qint64 sum = 0;
    for (qsizetype i = 0; i < order.size(); i += 997)
        sum += order.at(i) * (i + 1);
    return sum;
}

// The road the grid takes: gathered and sorted on a worker, awaited on the main thread.
Figures sortOnWorker(const RowStore &rows, qsizetype column, bool numeric)
{
    Figures figures;
    QElapsedTimer timer;
    std::optional<StallMeter> meter;
    auto body = [&]() -> QCoro::Task<> {
        meter.emplace();
        timer.start();
        QCoro::Task<QList<qint64>> sorting = sortedRowOrder(rows, column, true, false, numeric);
        const QList<qint64> order = co_await std::move(sorting);
        figures.seconds = timer.nsecsElapsed() / 1e9;
        figures.longestStallMS = meter->longestMS();
        figures.checksum = checksum(order);
    };
    QCoro::waitFor(body());
    return figures;
}

// The longest stall of an idle event loop over the same span: the machine's own noise floor.
double idleStallMS(std::chrono::milliseconds span)
{
    StallMeter meter;
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
    return meter.longestMS();
}

// The same gathering and sort on the main thread: the whole sort is one stall.
Figures sortOnMainThread(const RowStore &rows, qsizetype column, bool numeric)
{
    Figures figures;
    QElapsedTimer timer;
    timer.start();
    QList<CellText> cells;
    cells.reserve(rows.count());
    for (qint64 i = 0; i < rows.count(); ++i)
        cells.append(rows.cell(i, column));
    QList<qint64> order(rows.count());
    std::iota(order.begin(), order.end(), qint64(0));
    sortRowIndices(order, cells, false, numeric, true);
    figures.seconds = timer.nsecsElapsed() / 1e9;
    figures.longestStallMS = figures.seconds * 1e3;
    figures.checksum = checksum(order);
    return figures;
}

// Only the reading of the sorted column, every row once: the part of a sort the row store
// answers for.
double readColumn(const RowStore &rows, qsizetype column)
{
    QElapsedTimer timer;
    timer.start();
    qint64 present = 0;
    for (qint64 i = 0; i < rows.count(); ++i)
        present += rows.cell(i, column).has_value();
    const double seconds = timer.nsecsElapsed() / 1e9;
    return present >= 0 ? seconds : 0;
}

// The shell's ORDER BY of the whole table, every column printed to /dev/null.
double shellSort(const QString &shell, const QString &database, const QString &column)
{
    return runToFile(shell.toLocal8Bit(),
                     {"-readonly", database.toLocal8Bit(),
                      QStringLiteral("SELECT * FROM t ORDER BY %1").arg(column).toUtf8()},
                     "/dev/null")
        .seconds;
}

void printLine(QTextStream &out, const QString &name, const Figures &f, double peerSeconds)
{
    out << qSetFieldWidth(40) << Qt::left << name << qSetFieldWidth(0)
        << QString::asprintf("%7.3f s  longest stall %8.1f ms %s", f.seconds, f.longestStallMS,
                             f.longestStallMS > 16 ? "(over 16 ms)" : "            ");
    if (peerSeconds > 0)
        out << QString::asprintf("  time x%.2f of the shell", f.seconds / peerSeconds);
    out << "\n";
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir dir;
    usePrivateRoots(dir);
    QCoreApplication app(argc, argv);
    const QString database = dir.filePath(QStringLiteral("sort.sqlite"));
    if (!makeStreamTable(database, kRows))
        return 1;
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));

    QTextStream out(stdout);
    out << "rows: " << kRows << " x 10 columns, sorted ascending, NULLs last\n";
    if (shell.isEmpty())
        out << "sqlite3 shell not found: no ratios\n";

    const QString all = QStringLiteral("SELECT * FROM t");
    const RowStore memory = loadSQLiteResult(database, all, false).rows;
    const RowStore spilled = loadSQLiteResult(database, all, true).rows;
    out << "spilled store on disk: " << (spilled.isSpilled() ? "yes" : "no") << "\n\n";

    // qty is i % 1000 (many ties, kept in delivered order); name is 'name ' || i, whose digit
    // runs compare by value.
    const struct
    {
        const char *column;
        qsizetype position;
        bool numeric;
    } columns[] = {{"qty", 1, true}, {"name", 3, false}};
    for (const auto &[column, position, numeric] : columns) {
        const QString name = QLatin1String(column);
        const double peer = shell.isEmpty() ? 0 : shellSort(shell, database, name);
        if (peer > 0)
            out << qSetFieldWidth(40) << Qt::left
                << QStringLiteral("sqlite3 shell ORDER BY %1").arg(name) << qSetFieldWidth(0)
                << QString::asprintf("%7.3f s\n", peer);
        printLine(out, QStringLiteral("by %1, rows in memory").arg(name),
                  sortOnWorker(memory, position, numeric), peer);
        const Figures onDisk = sortOnWorker(spilled, position, numeric);
        printLine(out, QStringLiteral("by %1, rows spilled").arg(name), onDisk, peer);
        out << qSetFieldWidth(40) << Qt::left << QStringLiteral("idle event loop as long")
            << qSetFieldWidth(0)
            << QString::asprintf(
                   "           longest stall %8.1f ms\n",
                   idleStallMS(std::chrono::milliseconds(qint64(onDisk.seconds * 1000))));
        printLine(out, QStringLiteral("by %1, in memory, on the main thread").arg(name),
                  sortOnMainThread(memory, position, numeric), peer);
        printLine(out, QStringLiteral("by %1, spilled, on the main thread").arg(name),
                  sortOnMainThread(spilled, position, numeric), peer);
        out << qSetFieldWidth(40) << Qt::left
            << QStringLiteral("reading %1 only, memory / spilled").arg(name) << qSetFieldWidth(0)
            << QString::asprintf("%7.3f s / %.3f s\n", readColumn(memory, position),
                                 readColumn(spilled, position));
        out << "\n";
    }
    return 0;
}
