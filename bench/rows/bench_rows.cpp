// Appends 1,000,000 rows of 10 columns into a RowStore held in memory and into one spilled to
// disk, reads them back in order and at random, and compares the memory held with the same
// data kept as QStrings. For the spilled store it also paints screens of a grid, cell by cell
// and in the grid model's blocks of rows, through an unsorted and a sorted (reordered) view.
// Prints rows per second and memory figures and ends with one summary line.

#include "core/database/MemoryRows.h"
#include "core/database/RowCollector.h"
#include "core/database/RowStore.h"
#include "core/database/SpilledResultWriter.h"
#include "core/platform/AppPaths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include <array>
#include <cstdio>
#include <malloc.h>
#include <random>

using namespace vantorel;

namespace {

constexpr qint64 kRows = 1000000;
constexpr int kColumns = 10;

qint64 heapInUse()
{
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

qint64 statusValueKiB(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

double mib(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

// Cells like a typical result: ids, names, amounts, timestamps, flags, some NULLs.
struct RowSource
{
    std::array<QByteArray, kColumns> texts;
    std::array<CellBytes, kColumns> cells;

    std::span<const CellBytes> row(qint64 i)
    {
        texts[0] = QByteArray::number(i);
        texts[1] = "customer-" + QByteArray::number(i % 9973);
        texts[2] = QByteArray::number(double(i % 100000) / 100.0, 'f', 2);
        texts[3] = "2024-05-" + QByteArray::number(10 + i % 18) + " 12:34:56.789+00";
        texts[4] = (i & 1) ? "true" : "false";
        texts[5] = "status-" + QByteArray::number(i % 7);
        texts[6] = QByteArray::number(i * 7919 % 1000003);
        texts[7] = "Großbuchstaben €" + QByteArray::number(i % 31);
        texts[8] = QByteArray::number(i % 3);
        texts[9] = QByteArray();
        for (int c = 0; c < kColumns; ++c)
            cells[size_t(c)] = QByteArrayView(texts[size_t(c)]);
        if (i % 4 == 0)
            cells[9] = std::nullopt;
        if (i % 10 == 0)
            cells[6] = std::nullopt;
        return cells;
    }
};

void report(const char *what, qint64 rows, qint64 nanoseconds)
{
    std::printf("  %-34s %12.0f rows/s  (%.3f s)\n", what,
                double(rows) * 1e9 / double(std::max<qint64>(nanoseconds, 1)),
                double(nanoseconds) / 1e9);
}

qint64 checksum(const Row &row)
{
    qint64 sum = row.size();
    for (const CellText &cell : row)
        sum += cell ? cell->size() : 1;
    return sum;
}

double perSecond(qint64 count, qint64 nanoseconds)
{
    return double(count) * 1e9 / double(std::max<qint64>(nanoseconds, 1));
}

struct Figures
{
    qint64 heap = 0;
    double randomRowsPerSecond = 0;
    double sortedOverUnsorted = 0;
};

constexpr qint64 kScreenRows = 40;

enum class ScreenReads { cells, blocks };

// Reads screens of a grid at random scroll positions, every cell of every visible row, as a
// repaint does: cell by cell, or as the result grid's model reads them, in blocks of 16 rows.
// Answers visible rows per second.
double paintScreens(const RowStore &view, int screens, qint64 &sum, ScreenReads reads)
{
    constexpr qint64 kBlockRows = 16;
    std::mt19937_64 random(7);
    std::uniform_int_distribution<qint64> top(0, view.count() - kScreenRows);
    QElapsedTimer timer;
    timer.start();
    for (int s = 0; s < screens; ++s) {
        const qint64 first = top(random);
        if (reads == ScreenReads::blocks) {
            for (qint64 block = first - first % kBlockRows; block < first + kScreenRows;
                 block += kBlockRows) {
                for (const Row &row :
                     view.rowsInRange(block, std::min(block + kBlockRows, view.count())))
                    sum += checksum(row);
            }
            continue;
        }
        for (qint64 i = first; i < first + kScreenRows; ++i) {
            for (int c = 0; c < kColumns; ++c)
                sum += view.cell(i, c).value_or(QString()).size();
        }
    }
    return perSecond(screens * kScreenRows, timer.nsecsElapsed());
}

Figures measure(const char *title, const RowCollectorLimits &limits, qint64 randomReads)
{
    std::printf("%s\n", title);
    const qint64 before = heapInUse();
    RowSource source;
    QElapsedTimer timer;
    timer.start();
    RowCollector collector(limits);
    for (qint64 i = 0; i < kRows; ++i)
        collector.append(source.row(i));
    const RowStore store = collector.finish();
    report("append", kRows, timer.nsecsElapsed());
    const qint64 heap = heapInUse() - before;

    qint64 sum = 0;
    timer.restart();
    for (qint64 i = 0; i < kRows; ++i)
        sum += checksum(store.row(i));
    report("read in order (row)", kRows, timer.nsecsElapsed());

    timer.restart();
    for (qint64 i = 0; i < kRows; ++i)
        sum += store.cell(i, int(i % kColumns)).value_or(QString()).size();
    report("read in order (one cell a row)", kRows, timer.nsecsElapsed());

    std::mt19937_64 random(42);
    std::uniform_int_distribution<qint64> position(0, kRows - 1);
    timer.restart();
    for (qint64 k = 0; k < randomReads; ++k)
        sum += checksum(store.row(position(random)));
    const qint64 randomNanoseconds = timer.nsecsElapsed();
    report("read at random (row)", randomReads, randomNanoseconds);

    double sortedOverUnsorted = 0;
    if (store.isSpilled()) {
        // A sort by a column that has nothing to do with the file's order.
        QList<qint64> order(kRows);
        for (qint64 i = 0; i < kRows; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937_64(3));
        const RowStore sorted = RowStore::reordered(store, order);
        constexpr int kScreens = 500;
        const double unsortedRate = paintScreens(store, kScreens, sum, ScreenReads::cells);
        const double sortedRate = paintScreens(sorted, kScreens, sum, ScreenReads::cells);
        std::printf("  %-34s %12.0f rows/s\n", "screens, unsorted view (cells)", unsortedRate);
        std::printf("  %-34s %12.0f rows/s\n", "screens, sorted view (cells)", sortedRate);
        sortedOverUnsorted = sortedRate / unsortedRate;
        const double unsortedBlocks = paintScreens(store, kScreens, sum, ScreenReads::blocks);
        const double sortedBlocks = paintScreens(sorted, kScreens, sum, ScreenReads::blocks);
        std::printf("  %-34s %12.0f rows/s\n", "screens, unsorted view (blocks)", unsortedBlocks);
        std::printf("  %-34s %12.0f rows/s  (x%.2f of unsorted)\n", "screens, sorted view (blocks)",
                    sortedBlocks, sortedBlocks / unsortedBlocks);
        // A sort by a column in the order the rows arrived (an id, descending).
        QList<qint64> reversedOrder(kRows);
        for (qint64 i = 0; i < kRows; ++i)
            reversedOrder[i] = kRows - 1 - i;
        const RowStore reversed = RowStore::reordered(store, reversedOrder);
        const double reversedBlocks = paintScreens(reversed, kScreens, sum, ScreenReads::blocks);
        std::printf("  %-34s %12.0f rows/s  (x%.2f of unsorted)\n",
                    "screens, reversed view (blocks)", reversedBlocks,
                    reversedBlocks / unsortedBlocks);
    }

    std::printf("  heap held by the store           %10.1f MiB%s\n", mib(heap),
                store.isSpilled() ? " (offsets and decoded windows)" : "");
    std::printf("  (checksum %lld)\n", static_cast<long long>(sum));
    return {heap, perSecond(randomReads, randomNanoseconds), sortedOverUnsorted};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir cacheRoot;
    AppPaths::setRootsForTesting(cacheRoot.path(), cacheRoot.path());

    std::printf("%lld rows x %d columns\n\n", static_cast<long long>(kRows), kColumns);

    RowCollectorLimits inMemory;
    inMemory.spillEnabled = false;
    const Figures memory = measure("RowStore in memory", inMemory, kRows);
    std::printf("\n");
    const Figures disk = measure("RowStore spilled to disk", RowCollectorLimits(), 200000);
    std::printf("\n");

    std::printf("Same rows held as QList<QList<std::optional<QString>>>\n");
    const qint64 before = heapInUse();
    QElapsedTimer timer;
    timer.start();
    RowSource source;
    QList<Row> rows;
    rows.reserve(kRows);
    for (qint64 i = 0; i < kRows; ++i) {
        Row row;
        row.reserve(kColumns);
        for (const CellBytes &cell : source.row(i))
            row.append(cell ? CellText(QString::fromUtf8(*cell)) : std::nullopt);
        rows.append(std::move(row));
    }
    report("append", kRows, timer.nsecsElapsed());
    const qint64 qstringHeap = heapInUse() - before;
    std::printf("  heap held                        %10.1f MiB\n\n", mib(qstringHeap));

    std::printf("Memory: compact rows %.1f MiB, QStrings %.1f MiB (%.2fx), spilled %.1f MiB\n",
                mib(memory.heap), mib(qstringHeap),
                double(qstringHeap) / double(std::max<qint64>(memory.heap, 1)), mib(disk.heap));
    std::printf("Peak resident memory of the process: %.1f MiB\n",
                double(statusValueKiB("VmHWM:")) / 1024.0);
    std::printf("rows summary: spilled random reads %.0f rows/s (goal >= 100000); sorted view "
                "screens x%.2f of unsorted (goal about 1)\n",
                disk.randomRowsPerSecond, disk.sortedOverUnsorted);
    SpilledResultWriter::removeSpoolDirectory();
    return 0;
}
