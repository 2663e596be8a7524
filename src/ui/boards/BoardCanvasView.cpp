/*
 * Shows one board as a grid of tile cards and lets the user reorder, resize, refresh and add
 * tiles. Store changes, viewport resizes and span or order signals go through scheduleRelayout,
 * which gathers them into one later layOut; that picks the page, syncs the cards with the board's
 * tiles and places them. Cards are made over several turns, so m_cards may hold fewer entries than
 * the board has tiles. A reorder runs from beginReorder through updateCaret to dropTile and
 * moveTile, which saves; a resize changes spans in memory and leaves saving to the card.
 */
#include "BoardCanvasView.h"

#include "BoardAddTileSheet.h"
#include "BoardCanvasParts.h"
#include "BoardTileParts.h"
#include "BoardTileView.h"
#include "core/app/ShortcutAction.h"
#include "core/app/WorkspaceCommands.h"
#include "core/boards/BoardEditing.h"
#include "core/boards/BoardLayout.h"
#include "core/platform/AppNotifications.h"
#include "core/store/Board.h"
#include "core/store/BoardTile.h"
#include "core/store/FetchObserver.h"
#include "core/store/ModelContext.h"
#include "ui/app/ShortcutDisplayText.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitDivider.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSheetParts.h"
#include "ui/kit/KitSymbols.h"

#include <QDrag>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vantorel {

namespace {

using BoardLayout::gutter;

// A drag held this close to the scroll area's top or bottom scrolls it.
constexpr double edgeScrollBand = 32;
// Pixels scrolled per drag-move event, not per unit of time.
constexpr int edgeScrollStep = 12;
// How long one turn may spend making cards.
constexpr qint64 kCardTurnBudgetMS = 4;

QString secondaryStyle(const QWidget *widget)
{
    return QStringLiteral("color: %1")
        .arg(KitColors::secondary(KitColors::isDark(widget)).name(QColor::HexArgb));
}

// Keeps the order of the input, because placeCards uses the indexes packRows returns on the same
// tile list.
QList<BoardGridTile> gridTiles(const QList<BoardTile *> &tiles)
{
    QList<BoardGridTile> grid;
    for (const BoardTile *tile : tiles)
        grid.append({tile->id(), tile->columnSpan()});
    return grid;
}

} // namespace

// The pages and the scroll area are built before the observers and the closing layOut, which need
// them. The board is held by ID and looked up through m_boards, so a deleted board leads to the
// not-found page.
BoardCanvasView::BoardCanvasView(WorkspaceStatePtr state, const QUuid &tabID,
                                 const QUuid &boardID, ModelContext &context,
                                 UserDefaults &defaults, QWidget *parent)
    : QWidget(parent),
      m_state(std::move(state)),
      m_tabID(tabID),
      m_boardID(boardID),
      m_context(context),
      m_defaults(defaults)
{
    setObjectName(QStringLiteral("BoardCanvasView"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    stack->addWidget(m_pages);
    m_notFound = new KitEmptyState(QStringLiteral("square.grid.2x2"), m_pages);
    m_notFound->setObjectName(QStringLiteral("boardNotFound"));
    m_notFound->setTexts(tr("Board not found"), tr("It may have been deleted."));
    m_pages->addWidget(m_notFound);
    m_boardPage = buildBoardPage();
    m_pages->addWidget(m_boardPage);

    m_boards = new FetchObserver(
        &m_context,
        FetchDescriptor::of<Board>().where(Board::Field::id, QVariant::fromValue(m_boardID)),
        this);
    // Saving a tile alone does not touch the board's fetch: the tiles are watched too.
    m_tileRecords = new FetchObserver(&m_context, FetchDescriptor::of<BoardTile>(), this);
    connect(m_boards, &FetchObserver::changed, this, &BoardCanvasView::scheduleRelayout);
    connect(m_tileRecords, &FetchObserver::changed, this, &BoardCanvasView::scheduleRelayout);
    connect(&AppNotifications::instance(), &AppNotifications::posted, this,
            [this](const QString &name, const QVariantMap &payload) {
                if (name == WorkspaceNotification::workspaceRefresh)
                    onWorkspaceRefresh(payload);
            });
    // The turn that makes the view makes no card: the first frame then waits for one turn
    // of cards, not two.
    layOut(0);
}

BoardCanvasView::~BoardCanvasView()
{
    if (m_sheet)
        m_sheet->close();
}

QWidget *BoardCanvasView::buildBoardPage()
{
    auto *page = new QWidget(m_pages);
    auto *stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(buildHeader());
    stack->addWidget(new KitDivider(page));
    m_body = new QStackedWidget(page);
    m_body->addWidget(buildEmptyState());
    m_body->addWidget(buildGrid());
    stack->addWidget(m_body, 1);
    return page;
}

QWidget *BoardCanvasView::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("boardHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    m_name = new QLabel(header);
    m_name->setObjectName(QStringLiteral("boardName"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(KitFonts::system(KitFonts::kBody, QFont::DemiBold));
    // With Ignored a long name does not force the header wider; it gets the room the count and the
    // button leave.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_name, 1);
    m_count = new QLabel(header);
    m_count->setObjectName(QStringLiteral("boardTileCount"));
    QFont countFont = KitFonts::monospaced(KitFonts::kCaption);
    m_count->setFont(countFont);
    m_count->setStyleSheet(secondaryStyle(this));
    row->addWidget(m_count);

    m_refreshAll = new QPushButton(header);
    m_refreshAll->setObjectName(QStringLiteral("boardRefreshAll"));
    m_refreshAll->setFlat(true);
    m_refreshAll->setToolTip(tr("Re-run every tile on this board"));
    auto *label = new QHBoxLayout(m_refreshAll);
    label->setContentsMargins(6, 2, 6, 2);
    label->setSpacing(6);
    auto *icon = new QLabel(m_refreshAll);
    icon->setPixmap(KitSymbols::icon(QStringLiteral("arrow.clockwise")).pixmap(12, 12));
    label->addWidget(icon);
    auto *title = new QLabel(tr("Refresh all"), m_refreshAll);
    title->setFont(KitFonts::system(KitFonts::kCaption));
    label->addWidget(title);
    // The Workspace menu's Refresh holds the key; the hint shows the binding in force.
    m_keyHint = new QLabel(shortcutDisplayText(ShortcutAction::refresh, std::nullopt),
                           m_refreshAll);
    m_keyHint->setObjectName(QStringLiteral("boardRefreshKeyHint"));
    m_keyHint->setFont(KitFonts::system(KitFonts::kCaption2, QFont::DemiBold));
    m_keyHint->setStyleSheet(
        secondaryStyle(this)
        + QStringLiteral("; background: rgba(127,127,127,0.12); border-radius: 4px;"
                         " padding: 1px 5px;"));
    label->addWidget(m_keyHint);
    for (QLabel *part : {icon, title, m_keyHint})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The button's own size hint covers its text and icon but not the layout inside it, so without
    // this minimum it could be too small for the labels.
    m_refreshAll->setMinimumSize(label->sizeHint());
    connect(m_refreshAll, &QPushButton::clicked, this, &BoardCanvasView::refreshAll);
    row->addWidget(m_refreshAll);
    return header;
}

QWidget *BoardCanvasView::buildEmptyState()
{
    m_emptyPage = new QWidget(this);
    auto *stack = new QVBoxLayout(m_emptyPage);
    stack->setContentsMargins(40, 40, 40, 40);
    stack->setSpacing(14);
    stack->addStretch(1);
    m_empty = new KitEmptyState(QStringLiteral("square.grid.2x2"), m_emptyPage);
    m_empty->setObjectName(QStringLiteral("boardEmptyState"));
    m_empty->setTexts(tr("This board is empty"),
                      tr("Add a tile from a saved query, or pin an AI chart to this board."));
    stack->addWidget(m_empty);
    m_addTile = new QPushButton(KitSymbols::icon(QStringLiteral("plus")), tr("Add a tile"),
                                m_emptyPage);
    m_addTile->setObjectName(QStringLiteral("boardAddTile"));
    m_addTile->setDefault(true);
    connect(m_addTile, &QPushButton::clicked, this, &BoardCanvasView::presentAddTile);
    stack->addSpacing(4);
    stack->addWidget(m_addTile, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    return m_emptyPage;
}

QWidget *BoardCanvasView::buildGrid()
{
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("boardScrollArea"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // placeCards sets the content's size itself, from the rows it has laid out.
    m_scroll->setWidgetResizable(false);
    m_content = new BoardCanvasContent;
    m_content->onMove = [this](QPointF point) { updateCaret(point); };
    m_content->onExit = [this] { clearCaret(); };
    m_content->onDrop = [this](QPointF point) { return dropTile(point); };
    m_content->onHover = [this] { clearStaleDrag(); };
    m_content->onDragNearEdge = [this](QPointF point) { scrollNearEdge(point); };
    m_guides = new BoardColumnGuides(m_content);
    m_caret = new BoardCaret(m_content);
    m_scroll->setWidget(m_content);
    m_scroll->viewport()->installEventFilter(this);
    return m_scroll;
}

// Watches the scroll viewport for its size and the cards' handles for the drag object created as
// their child. At ChildAdded the child may not be fully constructed, so nothing but its QObject
// signal is used. A resize is scheduled rather than laid out here, which merges the many events of
// a window being resized.
bool BoardCanvasView::eventFilter(QObject *watched, QEvent *event)
{
    if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        scheduleRelayout();
    // The drag a card hands the platform is deleted once its drag ends, dropped or not.
    if (event->type() == QEvent::ChildAdded) {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        connect(child, &QObject::destroyed, this, &BoardCanvasView::clearStaleDrag);
    }
    return QWidget::eventFilter(watched, event);
}

Board *BoardCanvasView::board() const
{
    const QList<Board *> found = m_boards->typedResults<Board>();
    return found.isEmpty() ? nullptr : found.first();
}

QList<BoardTile *> BoardCanvasView::tiles() const
{
    Board *shown = board();
    return shown ? shown->sortedTiles() : QList<BoardTile *> {};
}

QList<QUuid> BoardCanvasView::tileIDs() const
{
    QList<QUuid> ids;
    for (const BoardTile *tile : tiles())
        ids.append(tile->id());
    return ids;
}

double BoardCanvasView::availableWidth() const
{
    return BoardLayout::availableWidth(m_scroll->viewport()->width());
}

BoardAddTileSheet *BoardCanvasView::addTileSheet() const
{
    return m_sheet;
}

bool BoardCanvasView::showsNotFound() const
{
    return m_pages->currentWidget() == m_notFound;
}

bool BoardCanvasView::showsEmptyState() const
{
    // m_body keeps its last page while the not-found page covers it, so the outer stack has to be
    // asked too.
    return !showsNotFound() && m_body->currentWidget() == m_emptyPage;
}

QList<BoardTileView *> BoardCanvasView::cards() const
{
    // m_cards is a hash without order, so the order comes from the tiles. Tiles whose card has not
    // been made yet are skipped.
    QList<BoardTileView *> ordered;
    for (const BoardTile *tile : tiles())
        if (BoardTileView *card = m_cards.value(tile->id()))
            ordered.append(card);
    return ordered;
}

void BoardCanvasView::refreshAll()
{
    // Running tiles are not skipped: a new run replaces the one going.
    for (const BoardTile *tile : tiles())
        m_state->runBoardTile(m_tabID, tile->id(), tile->sql(), BoardTileRunKind::automatic);
}

void BoardCanvasView::onWorkspaceRefresh(const QVariantMap &payload)
{
    // A refresh naming a workspace is that workspace's alone; the menu's names none.
    const QVariant named = payload.value(WorkspaceNotification::objectKey);
    // With two workspaces open, a payload naming the other one stops here, while one that names
    // none passes. The next test then leaves out boards in tabs that are not selected, so their
    // queries do not run.
    if (named.isValid() && named.value<QObject *>() != m_state.get())
        return;
    if (m_state->selectedTabID() != std::optional<QUuid>(m_tabID) || !board())
        return;
    refreshAll();
}

void BoardCanvasView::presentAddTile()
{
    if (m_sheet)
        return;
    Board *shown = board();
    if (!shown)
        return;
    // The dismiss callback can be empty, as a new tile reaches this view through m_tileRecords.
    // The open call below returns at once, so the m_sheet test above is what stops a second sheet.
    m_sheet = new BoardAddTileSheet(m_context, *shown, [] {}, this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->open();
}

void BoardCanvasView::scheduleRelayout()
{
    // Many signals in one turn lead to one layout: eight changed sort orders can raise eight
    // signals and still start a single timer. Nothing is lost, as layOut reads the board afresh.
    if (m_relayoutPending)
        return;
    m_relayoutPending = true;
    QTimer::singleShot(0, this, &BoardCanvasView::relayout);
}

void BoardCanvasView::relayout()
{
    layOut(kCardTurnBudgetMS);
}

void BoardCanvasView::layOut(qint64 cardBudgetMS)
{
    // Cleared before the work: syncCards may ask for another turn, and with the flag still set
    // scheduleRelayout would ignore it and the remaining cards would not be made.
    m_relayoutPending = false;
    Board *shown = board();
    if (!shown) {
        syncCards({}, 0);
        m_pages->setCurrentWidget(m_notFound);
        return;
    }
    m_pages->setCurrentWidget(m_boardPage);
    const QList<BoardTile *> sorted = shown->sortedTiles();
    m_name->setText(shown->name());
    m_count->setText(QStringLiteral("%1 / %2").arg(sorted.size()).arg(BoardLayout::tileLimit));
    m_refreshAll->setEnabled(!sorted.isEmpty());
    m_body->setCurrentWidget(sorted.isEmpty() ? m_emptyPage : static_cast<QWidget *>(m_scroll));
    syncCards(sorted, cardBudgetMS);
    placeCards(sorted);
}

// Matches cards to tiles by ID. Cards of present tiles are taken out of m_cards and put into kept,
// so what is left in m_cards after the loop belongs to tiles that are gone.
void BoardCanvasView::syncCards(const QList<BoardTile *> &tiles, qint64 cardBudgetMS)
{
    // The loop below connects the whole list anew; keeping the old connections would add another
    // pair per tile at each layout.
    for (const QMetaObject::Connection &connection : std::as_const(m_tileConnections))
        disconnect(connection);
    m_tileConnections.clear();
    QHash<QUuid, BoardTileView *> kept;
    // A board of many tiles gets its cards over several turns, the window painting between.
    QElapsedTimer turn;
    turn.start();
    bool made = false;
    bool more = false;
    for (BoardTile *tile : tiles) {
        BoardTileView *card = m_cards.take(tile->id());
        // With a budget of 4 the first missing card is made however long it takes, so a turn makes
        // progress; after that, once 4 ms have passed, missing cards wait. With a budget of 0 the
        // elapsed time is enough from the start, so none is made. The loop goes on either way,
        // because existing cards must still be kept and connected.
        if (!card && (made || cardBudgetMS == 0) && turn.elapsed() >= cardBudgetMS) {
            more = true;
        } else if (!card) {
            card = makeCard(tile);
            made = true;
        } else if (card->tile() != tile) {
            card->setTile(tile);
        }
        if (card)
            kept.insert(tile->id(), card);
        // Unsaved resize steps re-lay the grid at once.
        m_tileConnections.append(connect(tile, &BoardTile::columnSpanChanged, this,
                                         &BoardCanvasView::scheduleRelayout));
        m_tileConnections.append(connect(tile, &BoardTile::sortOrderChanged, this,
                                         &BoardCanvasView::scheduleRelayout));
    }
    for (BoardTileView *gone : std::as_const(m_cards)) {
        // Unparenting takes the card off the canvas in this turn, while deleteLater leaves its
        // destruction to the event loop, so a card still handling an event is not destroyed under
        // it.
        gone->setParent(nullptr);
        gone->deleteLater();
    }
    m_cards = kept;
    if (more)
        scheduleRelayout();
}

BoardTileView *BoardCanvasView::makeCard(BoardTile *tile)
{
    BoardTileViewInputs inputs;
    inputs.state = m_state;
    inputs.tabID = m_tabID;
    inputs.tile = tile;
    inputs.spacing = gutter;
    // The callbacks hold the ID and not the tile, since setTile can give the card another tile
    // object with the same ID.
    const QUuid id = tile->id();
    inputs.onDragStateChange = [this, id](bool active) { setResizing(id, active); };
    inputs.onDragBegin = [this, id] { beginReorder(id); };
    inputs.onResizeLeading = [this, id](qint64 span) { resizeLeading(id, int(span)); };
    inputs.onResizeTrailing = [this, id](qint64 span) { resizeTrailing(id, int(span)); };
    inputs.canvas = m_content;
    auto *card = new BoardTileView(std::move(inputs), m_context, m_defaults, m_content);
    // slotAt measures the pointer against these frames, so m_tileFrames has to follow the cards as
    // they move.
    connect(card, &BoardTileView::tileFrameChanged, this,
            [this](const QUuid &tileID, const QRect &frame) {
                m_tileFrames.insert(tileID, QRectF(frame));
            });
    watchDragEnd(card);
    card->show();
    return card;
}

// Qt sends no hover while a drag runs, so a drag ended elsewhere is also cleared as soon as
// the card's drag object goes.
void BoardCanvasView::watchDragEnd(BoardTileView *card)
{
    card->handle()->installEventFilter(this);
}

void BoardCanvasView::placeCards(const QList<BoardTile *> &sorted)
{
    const double available = availableWidth();
    const double unit = BoardLayout::unitWidth(available);
    const bool resizable = available >= BoardLayout::spanThreshold;
    double top = gutter;
    // Cards not made yet keep their place: every card is as high as the others.
    int cardHeight = 0;
    for (BoardTileView *card : std::as_const(m_cards)) {
        cardHeight = card->sizeHint().height();
        break;
    }
    for (const QList<qsizetype> &row : BoardLayout::packRows(gridTiles(sorted), available)) {
        double left = gutter;
        int rowHeight = 0;
        for (qsizetype index = 0; index < row.size(); ++index) {
            BoardTile *tile = sorted.at(row.at(index));
            BoardTileView *card = m_cards.value(tile->id());
            // The span is worked out for the present width; the tile's stored columnSpan is left
            // as it is.
            const int span = BoardLayout::effectiveSpan(tile->columnSpan(), available);
            const int width = qRound(BoardLayout::tileWidth(unit, span));
            int height = cardHeight;
            if (card) {
                card->setGridPlace(unit, resizable, index > 0);
                height = card->sizeHint().height();
                card->setGeometry(qRound(left), qRound(top), width, height);
            }
            rowHeight = std::max(rowHeight, height);
            left += width + gutter;
        }
        top += rowHeight + gutter;
    }
    const QSize visible = m_scroll->viewport()->size();
    // top already includes the gutter below the last row. The viewport's height is the minimum, so
    // a drag over the free space under a short board still reaches the content.
    const int contentHeight = std::max(visible.height(), int(top));
    m_content->resize(visible.width(), contentHeight);
    // Two rows of height h leave top at 2h plus three gutters; taking off the outer two gives 2h
    // plus one, from the first row's top to the last row's bottom. On an empty board top is one
    // gutter, and max turns the negative result into 0.
    m_guides->setGeometry(int(gutter), int(gutter), int(available),
                          std::max(0, int(top - 2 * gutter)));
    m_guides->setGrid(unit, std::max(0.0, top - 2 * gutter));
}

void BoardCanvasView::beginReorder(const QUuid &tileID)
{
    m_reorderingTileID = tileID;
}

void BoardCanvasView::setCaret(const std::optional<QRectF> &rect)
{
    m_caretRect = rect;
    m_caret->place(rect.value_or(QRectF()));
}

void BoardCanvasView::updateCaret(QPointF point)
{
    // The canvas takes a drag of any text, so without an ID from beginReorder the drag is not a
    // tile and gets no caret. A slot that would leave the order unchanged gets none either.
    if (!m_reorderingTileID) {
        setCaret(std::nullopt);
        return;
    }
    const QList<QUuid> ids = tileIDs();
    const auto slot = BoardReorder::slotAt(ids, m_tileFrames, m_content->size(), point);
    if (slot && !BoardReorder::isNoOpDrop(ids, m_reorderingTileID, slot->index))
        setCaret(slot->caret);
    else
        setCaret(std::nullopt);
}

void BoardCanvasView::clearCaret()
{
    setCaret(std::nullopt);
}

// Repeats the test of updateCaret, so a drop is taken by the same rule that shows the caret. The
// caret and the reorder ID are cleared after a refused drop too. The reset has to come after
// moveTile, which receives the ID by reference.
bool BoardCanvasView::dropTile(QPointF point)
{
    bool taken = false;
    if (m_reorderingTileID) {
        const QList<QUuid> ids = tileIDs();
        const auto slot = BoardReorder::slotAt(ids, m_tileFrames, m_content->size(), point);
        if (slot && !BoardReorder::isNoOpDrop(ids, m_reorderingTileID, slot->index)) {
            moveTile(*m_reorderingTileID, slot->index);
            taken = true;
        }
    }
    setCaret(std::nullopt);
    m_reorderingTileID.reset();
    return taken;
}

void BoardCanvasView::moveTile(const QUuid &tileID, qsizetype index)
{
    const QList<BoardTile *> sorted = tiles();
    // If the order comes back as B, C, A, D, the loop below gives B 0, C 1, A 2 and D 3. An empty
    // result means there is nothing to write.
    const auto order = BoardReorder::movedOrder(tileIDs(), tileID, index);
    if (!order)
        return;
    // Every tile is written, so gaps and duplicates of earlier edits go too.
    for (BoardTile *tile : sorted)
        tile->setSortOrder(order->indexOf(tile->id()));
    Board *shown = board();
    if (!shown)
        return;
    shown->setUpdatedAt(QDateTime::currentDateTimeUtc());
    QList<PersistentModel *> changed(sorted.cbegin(), sorted.cend());
    // The board goes into the same save as its tiles, so its new time is kept or put back along
    // with the order.
    changed.append(shown);
    const auto failure = BoardEditing::saveOrRevert(m_context, changed);
    if (!failure)
        return;
    // The stored order comes back, and the card that was moved says why.
    scheduleRelayout();
    if (BoardTileView *card = m_cards.value(tileID))
        card->showSaveFailure(failure);
}

void BoardCanvasView::clearStaleDrag()
{
    // Hover events come often, and the end of the drag object arrives after a normal drop too; the
    // test spares the caret a call when none is shown.
    if (m_caretRect)
        setCaret(std::nullopt);
    m_reorderingTileID.reset();
}

void BoardCanvasView::setResizing(const QUuid &tileID, bool active)
{
    // m_draggingTileID marks a resize and is separate from m_reorderingTileID, which marks a drag
    // to another place.
    if (active)
        m_draggingTileID = tileID;
    else
        m_draggingTileID.reset();
    m_guides->setActive(m_draggingTileID.has_value());
}

void BoardCanvasView::resizeTrailing(const QUuid &tileID, int span)
{
    applySpans(BoardResize::resizeTrailing(gridTiles(tiles()), tileID, span, availableWidth()));
}

void BoardCanvasView::resizeLeading(const QUuid &tileID, int span)
{
    applySpans(BoardResize::resizeLeading(gridTiles(tiles()), tileID, span, availableWidth()));
}

// Not saved here: the card saves when its resize ends.
void BoardCanvasView::applySpans(const QList<BoardSpanChange> &changes)
{
    // A changed span raises columnSpanChanged, which syncCards connected to scheduleRelayout, so
    // the grid follows the resize before anything is saved.
    const QList<BoardTile *> sorted = tiles();
    for (const BoardSpanChange &change : changes)
        for (BoardTile *tile : sorted)
            if (tile->id() == change.id)
                tile->setColumnSpan(change.columnSpan);
}

// Turns the content point into a viewport one by taking off the scroll position. With a viewport
// 600 high scrolled to 200, a pointer at content y 780 is at 580; that is past 600 - 32 = 568, so
// the bar moves to 212. At either end QScrollBar keeps the value within its range, so no test is
// needed.
void BoardCanvasView::scrollNearEdge(QPointF point)
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const double y = point.y() - bar->value();
    const double height = m_scroll->viewport()->height();
    if (y < edgeScrollBand)
        bar->setValue(bar->value() - edgeScrollStep);
    else if (y > height - edgeScrollBand)
        bar->setValue(bar->value() + edgeScrollStep);
}

} // namespace vantorel
