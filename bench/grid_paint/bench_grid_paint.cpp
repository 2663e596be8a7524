// Painting the data grid over a large result, beside Qt's own QTableView over the same model
// (vertical header hidden, fixed 24-pixel rows), on the offscreen platform: the paint time of
// a 1280 x 800 viewport at random scroll positions and at the last row, the time to show a
// new result (model reset, sampling, auto-fit) for results of different sizes, and what the
// view keeps per row. Rows are in memory and spilled to disk. Figures only; nothing is checked.
#include "common/BenchSupport.h"
#include "core/database/MemoryRows.h"
#include "core/database/RowStore.h"
#include "core/database/SpilledResultWriter.h"
#include "core/platform/UserDefaults.h"
#include "ui/results/DataNSTableView.h"
#include "ui/results/DataTableView.h"
#include "ui/results/RowStoreTableModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTableView>
#include <QTextStream>
#include <algorithm>
#include <malloc.h>

using namespace vantorel;
using namespace vantorel::bench;

namespace {

constexpr int kRows = 1'000'000;
constexpr int kPositions = 1000;

QList<ColumnInfo> tenColumns()
{
    const char *specs[][2]
        = {{"id", "int8"},       {"qty", "int4"},    {"price", "numeric"}, {"name", "text"},
           {"email", "varchar"}, {"city", "text"},   {"note", "text"},     {"created", "date"},
           {"flag", "bool"},     {"score", "float8"}};
    QList<ColumnInfo> columns;
    for (const auto &[name, type] : specs) {
        ColumnInfo column;
        column.name = QString::fromLatin1(name);
        column.typeName = QString::fromLatin1(type);
        column.dataType = column.typeName;
        columns.append(column);
    }
    return columns;
}

Row makeRow(qint64 i)
{
    return {QString::number(i),
            QString::number(i % 1000),
            QString::number(double(i) * 0.25, 'f', 2),
            QStringLiteral("name %1").arg(i),
            QStringLiteral("user%1@example.com").arg(i),
            QStringLiteral("city %1").arg(i % 97),
            i % 10 == 0 ? CellText()
                        : CellText(QStringLiteral("a somewhat longer note for row %1").arg(i)),
            QStringLiteral("2024-%1-%2")
                .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                .arg(1 + i % 28, 2, 10, QLatin1Char('0')),
            QString::number(i % 2),
            QString::number(double(i) / 7.0, 'g', 10)};
}

RowStore memoryRows(qint64 count)
{
    MemoryRows rows;
    for (qint64 i = 0; i < count; ++i)
        rows.append(makeRow(i));
    rows.squeeze();
    return RowStore::fromMemory(std::move(rows));
}

RowStore spilledRows(qint64 count)
{
    auto writer = SpilledResultWriter::create();
    for (qint64 i = 0; i < count; ++i)
        writer->append(makeRow(i));
    return RowStore::fromDisk(writer->finish());
}

struct Spread
{
    double median = 0;
    double p99 = 0;
    double max = 0;
};

Spread spread(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    if (ms.isEmpty())
        return {};
    return {ms.at(ms.size() / 2), ms.at(std::min<qsizetype>(ms.size() - 1, ms.size() * 99 / 100)),
            ms.last()};
}

// Bytes handed out by malloc now, mapped blocks included; unlike the resident size it sees
// memory freed and reused.
double heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The time of one synchronous paint of each viewport at each scroll position (a fraction of
// the way down), the two views interleaved so that a busy machine slows both alike.
std::pair<Spread, Spread> paintTimes(QAbstractScrollArea *ours, QAbstractScrollArea *peer,
                                     const QList<double> &positions)
{
    QList<double> oursMs;
    QList<double> peerMs;
    const auto paintAt = [](QAbstractScrollArea *view, double fraction) {
        QScrollBar *bar = view->verticalScrollBar();
        bar->setValue(int(fraction * bar->maximum()));
        QElapsedTimer timer;
        timer.start();
        view->viewport()->repaint();
        return msSince(timer);
    };
    // The first view at a position reads rows that the second then finds in the caches (the
    // spilled store's windows, the processor's), so the two go first in turn.
    for (qsizetype i = 0; i < positions.size(); ++i) {
        if (i % 2 == 0) {
            oursMs.append(paintAt(ours, positions.at(i)));
            peerMs.append(paintAt(peer, positions.at(i)));
        } else {
            peerMs.append(paintAt(peer, positions.at(i)));
            oursMs.append(paintAt(ours, positions.at(i)));
        }
    }
    return {spread(oursMs), spread(peerMs)};
}

QList<double> randomPositions()
{
    QRandomGenerator random(44);
    QList<double> positions;
    for (int i = 0; i < kPositions; ++i)
        positions.append(random.generateDouble());
    return positions;
}

void printSpread(QTextStream &out, const QString &what, const Spread &ours, const Spread &peer)
{
    out << what
        << QStringLiteral(": median %1 ms, p99 %2 ms, max %3 ms")
               .arg(ours.median, 0, 'f', 3)
               .arg(ours.p99, 0, 'f', 3)
               .arg(ours.max, 0, 'f', 3);
    if (peer.median > 0)
        out << QStringLiteral("  (QTableView %1 / %2 / %3 ms; ratio of medians %4)")
                   .arg(peer.median, 0, 'f', 3)
                   .arg(peer.p99, 0, 'f', 3)
                   .arg(peer.max, 0, 'f', 3)
                   .arg(ours.median / peer.median, 0, 'f', 2);
    out << '\n';
    out.flush();
}

// Qt's own table as the grid would use it, over the same model.
std::unique_ptr<QTableView> peerTable(RowStoreTableModel *model)
{
    auto table = std::make_unique<QTableView>();
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(DataNSTableView::kRowHeight);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setModel(model);
    table->resize(1280, 800);
    table->show();
    return table;
}

struct ShowFigures
{
    double ms = 0;
    double bytesPerRow = 0;
};

// Hands the grid a new result of rows and returns the time until it is laid out and painted.
ShowFigures showResult(DataTableView &grid, const RowStore &rows)
{
    DataTableInputs inputs = grid.inputs();
    inputs.rows = RowStore();
    grid.setInputs(inputs);
    QApplication::processEvents();
    const double before = heapBytes();
    inputs.rows = rows;
    QElapsedTimer timer;
    timer.start();
    grid.setInputs(inputs);
    grid.tableView()->viewport()->repaint();
    const double ms = msSince(timer);
    return {ms, (heapBytes() - before) / double(std::max<qint64>(1, rows.count()))};
}

ShowFigures showInPeer(QTableView &table, RowStoreTableModel &model, const RowStore &rows)
{
    model.setContent(tenColumns(), RowStore(), {}, {});
    QApplication::processEvents();
    const double before = heapBytes();
    QElapsedTimer timer;
    timer.start();
    model.setContent(tenColumns(), rows, {}, {});
    table.viewport()->repaint();
    const double ms = msSince(timer);
    return {ms, (heapBytes() - before) / double(std::max<qint64>(1, rows.count()))};
}

void run(QTextStream &out, const QString &label, const RowStore &rows, UserDefaults &defaults)
{
    DataTableView grid(defaults);
    grid.resize(1280, 800);
    grid.show();
    DataTableInputs inputs;
    inputs.columns = tenColumns();
    inputs.widthStoreKey = QStringLiteral("DataGrid.widths.bench");
    grid.setInputs(inputs);
    QApplication::processEvents();

    RowStoreTableModel peerModel;
    peerModel.setContent(tenColumns(), RowStore(), {}, {});
    const auto peer = peerTable(&peerModel);
    QApplication::processEvents();

    out << "-- " << label << ", " << rows.count() << " rows x 10 columns\n";
    const ShowFigures shown = showResult(grid, rows);
    const ShowFigures peerShown = showInPeer(*peer, peerModel, rows);
    out << QStringLiteral("show a new result: %1 ms (QTableView %2 ms, ratio %3)\n")
               .arg(shown.ms, 0, 'f', 2)
               .arg(peerShown.ms, 0, 'f', 2)
               .arg(shown.ms / std::max(peerShown.ms, 1e-6), 0, 'f', 2);
    out << QStringLiteral("view memory per row: %1 bytes (QTableView %2 bytes)\n")
               .arg(shown.bytesPerRow, 0, 'f', 2)
               .arg(peerShown.bytesPerRow, 0, 'f', 2);

    // The same column widths in both, so both draw and cut the same texts.
    const QHeaderView *header = grid.tableView()->horizontalHeader();
    for (int i = 0; i < header->count(); ++i)
        peer->horizontalHeader()->resizeSection(i, header->sectionSize(i));

    const auto [random, peerRandom] = paintTimes(grid.tableView(), peer.get(), randomPositions());
    printSpread(out, QStringLiteral("paint at %1 random positions").arg(kPositions), random,
                peerRandom);
    const auto [end, peerEnd] = paintTimes(grid.tableView(), peer.get(), QList<double>(100, 1.0));
    printSpread(out, QStringLiteral("paint at the last row"), end, peerEnd);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    usePrivateRoots(dir);
    QApplication app(argc, argv);
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    QTextStream out(stdout);

    for (const qint64 count : {qint64(1000), qint64(100'000), qint64(kRows)}) {
        DataTableView grid(defaults);
        grid.resize(1280, 800);
        grid.show();
        DataTableInputs inputs;
        inputs.columns = tenColumns();
        grid.setInputs(inputs);
        QApplication::processEvents();
        const RowStore rows = memoryRows(count);
        out << QStringLiteral("show a new result of %1 rows in memory: %2 ms\n")
                   .arg(count)
                   .arg(showResult(grid, rows).ms, 0, 'f', 2);
    }

    run(out, QStringLiteral("rows in memory"), memoryRows(kRows), defaults);
    run(out, QStringLiteral("rows spilled"), spilledRows(kRows), defaults);
    return 0;
}
