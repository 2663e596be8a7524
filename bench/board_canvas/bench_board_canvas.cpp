// The board canvas on the offscreen platform with 15 tiles (the sheets' limit) and 50 (a store
// may hold more): half tables of 200 rows, half bar charts over 10,000 rows, their results set
// in the run records first so nothing runs. Timed: opening (the first frame: what the view
// makes at once, laid out and painted, before any timer runs), filling in (until every card is made and has drawn its grid or chart, and the
// longest turn of the event loop meanwhile), one resize step (spans traded, re-laid, painted) and one caret move (slot found,
// caret placed, painted), each beside a 16 ms frame. The process's first board also pays for
// setting up fonts, font fallbacks and text shaping, which the app has done for its window
// before any board opens: that opening is printed on its own, and the figures after it are
// those of a board opened in a running app. Figures only; nothing is checked.
#include "common/BenchSupport.h"
#include "core/boards/BoardLayout.h"
#include "core/database/MemoryRows.h"
#include "core/database/RowStore.h"
#include "core/platform/UserDefaults.h"
#include "core/sessions/DatabaseSession.h"
#include "core/store/Board.h"
#include "core/store/BoardTile.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelSchema.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/boards/BoardCanvasView.h"
#include "ui/boards/BoardTileView.h"
#include "ui/boards/ChartView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

using namespace vantorel;
using namespace vantorel::bench;

namespace {

constexpr double kFrameMS = 16.0;

// Milliseconds since the timer last started.
double elapsedMS(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Sales by region: a dozen regions repeated, so a bar chart groups them.
QueryResult sales(int count)
{
    static const QStringList regions {
        QStringLiteral("north"), QStringLiteral("south"), QStringLiteral("east"),
        QStringLiteral("west"),  QStringLiteral("centre"), QStringLiteral("coast"),
        QStringLiteral("hills"), QStringLiteral("plains"), QStringLiteral("islands"),
        QStringLiteral("lakes"), QStringLiteral("valley"), QStringLiteral("delta")};
    MemoryRows memory;
    for (int i = 0; i < count; ++i)
        memory.append(Row {regions.at(i % regions.size()), QString::number((i * 31) % 500)});
    QueryResult result;
    result.columns = {{QStringLiteral("region"), QStringLiteral("text")},
                      {QStringLiteral("amount"), QStringLiteral("int4")}};
    result.rows = RowStore::fromMemory(std::move(memory));
    result.fullRowCount = count;
    return result;
}

// Lets the work a step left behind (chart preparation, fades) finish before the next is timed.
void drain()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 400)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct Figures
{
    double open = 0;
    double filled = 0;
    double longestTurn = 0;
    double resize = 0;
    double caret = 0;
};

Figures measure(int tileCount)
{
    ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());
    ModelContext &context = container.mainContext();
    auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    const WorkspaceStatePtr state = WorkspaceState::create(session->connectionID(), session, false);
    auto *board = new Board(session->connectionID(), QStringLiteral("Bench"), 0);
    context.insert(board);
    const QUuid tab = QUuid::createUuid();
    const QueryResult table = sales(200);
    const QueryResult chart = sales(10000);
    for (int i = 0; i < tileCount; ++i) {
        const bool charted = i % 2 == 1;
        auto *tile = new BoardTile(
            QStringLiteral("t%1").arg(i), QStringLiteral("select %1").arg(i),
            charted ? BoardTileRender::chart : BoardTileRender::table,
            charted ? std::optional(QStringLiteral(R"({"type":"bar","x":"region","y":["amount"]})"))
                    : std::nullopt,
            i, 3);
        tile->setBoard(board);
        context.insert(tile);
        state->boardRunModel(tab)->run(tile->id())->setPhase(
            BoardTileRun::Phase::success(charted ? chart : table));
    }
    context.save();

    Figures figures;
    QElapsedTimer timer;
    timer.start();
    BoardCanvasView view(state, tab, board->id(), context, UserDefaults::standard());
    view.resize(1400, 900);
    view.show();
    QCoreApplication::sendPostedEvents();
    view.repaint();
    figures.open = elapsedMS(timer);

    const auto pending = [&view] {
        if (view.cards().size() < view.tiles().size())
            return true;
        for (const BoardTileView *card : view.cards())
            if (card->isBodyPending())
                return true;
        for (const ChartView *chart : view.findChildren<ChartView *>())
            if (chart->isPreparing())
                return true;
        return false;
    };
    QElapsedTimer turn;
    while (pending()) {
        turn.start();
        QApplication::processEvents();
        figures.longestTurn = std::max(figures.longestTurn, elapsedMS(turn));
    }
    figures.filled = elapsedMS(timer);

    const QUuid first = view.tiles().first()->id();
    drain();
    timer.restart();
    view.setResizing(first, true);
    view.resizeTrailing(first, 4);
    // Only what changed is painted, as the window would.
    QApplication::processEvents();
    figures.resize = elapsedMS(timer);
    view.setResizing(first, false);

    view.beginReorder(first);
    drain();
    const QRectF last = view.tileFrames().value(view.tiles().last()->id());
    timer.restart();
    view.updateCaret(last.center() + QPointF(1, 0));
    QApplication::processEvents();
    figures.caret = elapsedMS(timer);
    view.clearStaleDrag();
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    usePrivateRoots(dir);
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const auto line = [&](int count, const QString &what, double ms) {
        out << QStringLiteral("%1 tiles, %2: %3 ms (%4 frames)\n")
                   .arg(count)
                   .arg(what)
                   .arg(ms, 0, 'f', 2)
                   .arg(ms / kFrameMS, 0, 'f', 2);
    };
    line(15, QStringLiteral("opening as the process's first board"), measure(15).open);
    for (const int count : {15, 50}) {
        const Figures figures = measure(count);
        line(count, QStringLiteral("opening"), figures.open);
        line(count, QStringLiteral("every card filled in"), figures.filled);
        line(count, QStringLiteral("longest event-loop turn while filling in"),
             figures.longestTurn);
        line(count, QStringLiteral("one resize step"), figures.resize);
        line(count, QStringLiteral("one caret move"), figures.caret);
        out.flush();
    }
    return 0;
}
