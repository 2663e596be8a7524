/*
 * Builds a board tile's card, with header, body, footer and two resize grips, and keeps it in step
 * with the tile and its run. The constructor creates the widgets before the first refresh, because
 * the refresh functions use them unchecked; the run is looked up at the first show, and started if
 * it is idle. After that, changes to the tile, the run's phase or the palette lead to the refresh
 * functions, which read the tile and m_run afresh. The body of a finished run can be put off:
 * m_bodyPending marks a blank card that a KitTurns callback fills. Grip positions arrive in global
 * coordinates and are mapped to the canvas before the resize functions get them.
 */
#include "BoardTileView.h"

#include "BoardTileParts.h"
#include "ChartView.h"

#include "core/boards/BoardTileResize.h"
#include "core/results/DataTableInputs.h"
#include "core/results/DefaultCopyFormat.h"
#include "core/results/ResultGridColumns.h"
#include "core/store/Board.h"
#include "core/store/BoardTile.h"
#include "core/store/ModelContext.h"
#include "ui/kit/KitBusyIndicator.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitDivider.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"
#include "ui/kit/KitTurns.h"
#include "ui/results/DataTableView.h"
#include "ui/tables/SegmentedPicker.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

using PhaseKind = BoardTileRun::Phase::Kind;

// The colour is written into the style sheet as #AARRGGBB, which keeps its opacity. It doesn't
// follow the palette by itself, so labels need a new sheet after a theme change.
QString secondaryStyle(const QWidget *widget)
{
    return QStringLiteral("color: %1")
        .arg(KitColors::secondary(KitColors::isDark(widget)).name(QColor::HexArgb));
}

QToolButton *iconButton(const QString &objectName, const QString &toolTip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setIconSize(QSize(12, 12));
    return button;
}

QList<Row> firstRows(const RowStore &rows, qint64 limit)
{
    // With 30 rows and a limit of 200 this asks for 30, so the range never runs past the end of
    // the store.
    return rows.rowsInRange(0, std::min(rows.count(), limit));
}

// The chart view draws the tile's name nowhere: the header shows it.
ChartSpec untitled(const ChartSpec &spec)
{
    return ChartSpec{spec.type, spec.x, spec.y, std::nullopt};
}

} // namespace

BoardTileView::BoardTileView(BoardTileViewInputs inputs, ModelContext &context,
                             UserDefaults &defaults, QWidget *parent, BoardTileViewOptions options)
    : QWidget(parent),
      m_inputs(std::move(inputs)),
      m_context(context),
      m_defaults(defaults),
      m_options(std::move(options))
{
    setObjectName(QStringLiteral("boardTileView"));
    setAttribute(Qt::WA_Hover);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    buildHeader(stack);
    stack->addWidget(new KitDivider(this));
    m_bodyArea = new QWidget(this);
    m_bodyArea->setObjectName(QStringLiteral("tileBodyArea"));
    // Fixed, so that swapping a spinner for a grid, a chart or a message leaves the card's height
    // alone.
    m_bodyArea->setFixedHeight(kBodyHeight);
    m_bodyLayout = new QVBoxLayout(m_bodyArea);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_bodyArea);
    stack->addWidget(new KitDivider(this));
    buildFooter(stack);
    // The grips lie over the card outside its layout, so they are made after everything they
    // cover.
    buildGrips();
    followTile();
    // No run is attached yet, so this first body is the Running look and the footer is blank.
    // showEvent brings in the real state.
    refreshAll();
}

BoardTileView::~BoardTileView() = default;

void BoardTileView::buildHeader(QVBoxLayout *stack)
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("tileHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    const ConnectionTheme::RGB swatch = m_inputs.theme.swatchRGB;
    m_handle = new BoardTileHandle(KitColors::fromRGB(swatch), header);
    m_handle->onDragBegin = [this] {
        m_inputs.onDragBegin();
    };
    // Read when the drag starts, so it gives the id of the tile shown at that moment, in upper
    // case and without braces. Without a tile the text is empty.
    m_handle->dragText = [this] {
        return m_inputs.tile ? m_inputs.tile->id().toString(QUuid::WithoutBraces).toUpper()
                             : QString();
    };
    // A set m_dragStartSpan is the sign that a resize is running, and the handle then leaves the
    // cursor alone.
    m_handle->resizing = [this] {
        return m_dragStartSpan.has_value();
    };
    row->addWidget(m_handle, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    row->addStretch(1);

    // Index 0 is the table and 1 the chart. The picked handler below and refreshHeader both rely
    // on this order.
    m_switch = new SegmentedPicker({QStringLiteral("Table"), QStringLiteral("Chart")}, header);
    m_switch->setObjectName(QStringLiteral("tileRenderSwitch"));
    m_switch->setSymbol(0, QStringLiteral("tablecells"));
    m_switch->setSymbol(1, QStringLiteral("chart.xyaxis.line"));
    m_switch->button(0)->setToolTip(QStringLiteral("Show as table"));
    m_switch->button(1)->setToolTip(QStringLiteral("Show as chart"));
    connect(m_switch, &SegmentedPicker::picked, this, [this](int index) {
        setRender(index == 0 ? BoardTileRender::table : BoardTileRender::chart);
    });
    row->addWidget(m_switch, 0, Qt::AlignVCenter);

    // Made without icon or tip: refreshHeader sets both, since they change with the run.
    m_runButton = iconButton(QStringLiteral("tileRunButton"), QString(), header);
    connect(m_runButton, &QToolButton::clicked, this, [this] {
        // The phase is read at the click, so one button serves for cancelling and for refreshing.
        if (m_run && m_run->phase().kind == PhaseKind::running)
            cancelRun();
        else
            refresh();
    });
    row->addWidget(m_runButton, 0, Qt::AlignVCenter);

    m_optionsButton = iconButton(QStringLiteral("tileOptionsButton"),
                                 QStringLiteral("Tile options"), header);
    m_optionsButton->setIcon(KitSymbols::icon(QStringLiteral("ellipsis")));
    m_optionsButton->setPopupMode(QToolButton::InstantPopup);
    m_optionsButton->setStyleSheet(
        QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_optionsMenu = new QMenu(m_optionsButton);
    m_optionsButton->setMenu(m_optionsMenu);
    // Refilled at each opening, because the entry for opening a query tab depends on how the run
    // stands then.
    connect(m_optionsMenu, &QMenu::aboutToShow, this, &BoardTileView::refreshMenu);
    row->addWidget(m_optionsButton, 0, Qt::AlignVCenter);
    stack->addWidget(header);
}

void BoardTileView::buildFooter(QVBoxLayout *stack)
{
    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("tileFooter"));
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    // A single space stands for no status, the same text refreshFooter starts from.
    m_status = KitText::plainLabel(QStringLiteral(" "), footer);
    m_status->setObjectName(QStringLiteral("tileStatus"));
    m_time = KitText::plainLabel(QString(), footer);
    m_time->setObjectName(QStringLiteral("tileLastRun"));
    for (QLabel *label : {m_status, m_time})
        label->setFont(KitFonts::system(10));
    row->addWidget(m_status);
    row->addStretch(1);
    row->addWidget(m_time);
    stack->addWidget(footer);
}

void BoardTileView::buildGrips()
{
    m_trailing = new BoardTileGrip(Qt::RightEdge, this);
    m_leading = new BoardTileGrip(Qt::LeftEdge, this);
    // Hovering and the end of a drag are handled alike for both edges. Only the moves differ, so
    // onDragChanged is set for each grip below.
    for (BoardTileGrip *grip : {m_trailing, m_leading}) {
        grip->onHoverChanged = [this](bool hovered) {
            m_hoveringGrip = hovered;
        };
        grip->onDragEnded = [this] {
            resizeEnded();
        };
    }
    m_trailing->onDragChanged = [this](QPoint globalPos) {
        trailingResizeChanged(canvasX(globalPos));
    };
    m_leading->onDragChanged = [this](QPoint globalPos) {
        leadingResizeChanged(canvasX(globalPos));
    };
    // Only the trailing grip has a tap action; a tap on the leading one finds onTap unset and does
    // nothing.
    m_trailing->onTap = [this] {
        handleGripTap();
    };
    placeGrips();
}

void BoardTileView::placeGrips()
{
    // Without a positive unit width there is no grid to measure a drag against, so neither grip is
    // offered.
    const bool offered = m_inputs.resizable && m_inputs.unitWidth > 0;
    m_trailing->setVisible(offered);
    m_leading->setVisible(offered && m_inputs.canResizeLeading);
    // The grips belong to no layout, so they are placed by hand: on a card 400 px wide the
    // trailing one starts at 386.
    m_trailing->setGeometry(width() - BoardTileGrip::kWidth, 0, BoardTileGrip::kWidth, height());
    m_leading->setGeometry(0, 0, BoardTileGrip::kWidth, height());
    // Raised above the other children, so that the strips get the mouse and not the content
    // beneath them.
    m_trailing->raise();
    m_leading->raise();
}

void BoardTileView::setGridPlace(double unitWidth, bool resizable, bool canResizeLeading)
{
    m_inputs.unitWidth = unitWidth;
    m_inputs.resizable = resizable;
    m_inputs.canResizeLeading = canResizeLeading;
    placeGrips();
}

void BoardTileView::setTile(BoardTile *tile)
{
    if (tile == m_inputs.tile)
        return;
    // Another object with the same id is the same tile and keeps its run. A change from or to no
    // tile counts as a new id.
    const bool newID = !m_inputs.tile || !tile || tile->id() != m_inputs.tile->id();
    // Must come before the pointer is replaced, or edits to the old tile would go on refreshing
    // this card.
    if (m_inputs.tile)
        disconnect(m_inputs.tile, nullptr, this, nullptr);
    m_inputs.tile = tile;
    followTile();
    // Before the first show nothing is attached here: showEvent will do it with whichever tile is
    // set by then.
    if (newID && m_shownOnce)
        attachRun();
    // Needed even after attachRun, because observeRun returns without drawing when there is no
    // tile.
    refreshAll();
}

// A span or order change redraws nothing: the canvas lays the card out.
void BoardTileView::followTile()
{
    if (!m_inputs.tile)
        return;
    // Passing this as the context object lets setTile find and cut the connection by its receiver,
    // and ends it when the card is destroyed.
    connect(m_inputs.tile, &PersistentModel::fieldChanged, this, [this](int field) {
        using Field = BoardTile::Field;
        // The name shows only in the header. The render mode and the chart spec also decide the
        // switch and the kind of body.
        if (field == int(Field::name))
            refreshHeader();
        else if (field == int(Field::renderRaw) || field == int(Field::chartSpecJSON))
            refreshAll();
    });
}

QWidget *BoardTileView::canvas() const
{
    return m_inputs.canvas ? m_inputs.canvas.data() : parentWidget();
}

QRect BoardTileView::tileFrame() const
{
    // mapTo requires the canvas to be an ancestor of the card. A card at (5, 8) in a container at
    // (20, 0) of the canvas gives (25, 8), where geometry() would say (5, 8).
    QWidget *content = canvas();
    if (!content || content == this)
        return geometry();
    return QRect(mapTo(content, QPoint(0, 0)), size());
}

// The canvas stays still while a leading resize moves the card's own left edge, so its coordinates
// are the steady ones. The card's own serve only when there is no canvas.
double BoardTileView::canvasX(QPoint globalPos) const
{
    QWidget *content = canvas();
    return content ? content->mapFromGlobal(globalPos).x() : mapFromGlobal(globalPos).x();
}

void BoardTileView::reportFrame()
{
    const QRect frame = tileFrame();
    // Show, move and resize events often come with the same frame, which is reported once. Without
    // a tile the frame isn't recorded either, so a later event can still report it.
    if (frame == m_reportedFrame || !m_inputs.tile)
        return;
    m_reportedFrame = frame;
    Q_EMIT tileFrameChanged(m_inputs.tile->id(), frame);
}

void BoardTileView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    reportFrame();
    // A card can be hidden and shown many times, but the run is attached only at the first show.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // If the result is already there, its body waits for a later turn and the card appears first.
    attachRun(BodyTiming::later);
}

void BoardTileView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeGrips();
    reportFrame();
}

void BoardTileView::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    reportFrame();
}

void BoardTileView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHoveringTile(true);
}

void BoardTileView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHoveringTile(false);
}

// Qt sends the card no leave event when the pointer moves onto one of its children, so the hover
// holds over the whole card, grips included.
void BoardTileView::setHoveringTile(bool hovering)
{
    m_hoveringTile = hovering;
    m_handle->setTileHovered(hovering);
    m_trailing->setTileHovered(hovering);
    m_leading->setTileHovered(hovering);
}

void BoardTileView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Style sheets and tinted icons hold fixed colours, so they have to be made again for the new
    // theme.
    if (event->type() == QEvent::PaletteChange)
        refreshAll();
}

void BoardTileView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    KitPainting::resultCard(painter, rect(), 14, KitColors::isDark(this));
}

void BoardTileView::attachRun(BodyTiming timing)
{
    // Observing comes first, so that the phase changes of a run started below reach the card. A
    // run that is going or has ended is only shown, not sent again. When m_run is set, the state
    // and the tile are known to exist.
    observeRun(timing);
    // Nobody clicked: the board runs the tile by itself, on the read-only road.
    if (m_run && m_run->phase().kind == PhaseKind::idle)
        m_inputs.state->runBoardTile(m_inputs.tabID, m_inputs.tile->id(), m_inputs.tile->sql(),
                                     BoardTileRunKind::automatic);
}

void BoardTileView::observeRun(BodyTiming timing)
{
    // The old run may live on elsewhere, and its signals must no longer redraw this card.
    for (const QMetaObject::Connection &connection : std::as_const(m_runConnections))
        disconnect(connection);
    m_runConnections.clear();
    m_run.reset();
    if (!m_inputs.state || !m_inputs.tile)
        return;
    m_run = m_inputs.state->boardRunModel(m_inputs.tabID)->run(m_inputs.tile->id());
    m_runConnections.append(
        connect(m_run.get(), &BoardTileRun::phaseChanged, this, &BoardTileView::phaseChanged));
    // The time of the last run appears in the footer, so the body isn't rebuilt for it.
    m_runConnections.append(
        connect(m_run.get(), &BoardTileRun::lastRunChanged, this, &BoardTileView::refreshFooter));
    refreshAll(timing);
}

// Runs of a board often end together (one session answers them in a row): each turn draws
// one or two of their results, the window painting between.
void BoardTileView::phaseChanged()
{
    refreshAll(BodyTiming::withOthers);
}

// Returns a copy, which stays valid when a newer run replaces the phase.
std::optional<QueryResult> BoardTileView::successResult() const
{
    if (!m_run || m_run->phase().kind != PhaseKind::success)
        return std::nullopt;
    return m_run->phase().result;
}

// Only the body can wait. Header and footer are redrawn at once, so the row count may show above a
// body that is still blank.
void BoardTileView::refreshAll(BodyTiming timing)
{
    refreshHeader();
    refreshBody(timing);
    refreshFooter();
}

void BoardTileView::refreshHeader()
{
    BoardTile *tile = m_inputs.tile;
    m_handle->setName(tile ? tile->name() : QString());
    // Without a chart spec there is nothing to switch to, and the picker is hidden.
    const bool switchable = tile && tile->chartSpec().has_value();
    m_switch->setVisible(switchable);
    if (switchable)
        m_switch->setCurrentIndex(tile->render() == BoardTileRender::chart ? 1 : 0);
    const bool dark = KitColors::isDark(this);
    const bool running = m_run && m_run->phase().kind == PhaseKind::running;
    // Made anew each time, since the pixmap is fixed to one symbol, tint and pixel ratio.
    m_runButton->setIcon(QIcon(
        KitSymbols::tinted(running ? QStringLiteral("stop.fill") : QStringLiteral("arrow.clockwise"),
                           running ? 10 : 11,
                           running ? KitColors::systemRed(dark) : KitColors::primary(dark),
                           devicePixelRatioF())));
    m_runButton->setToolTip(running ? QStringLiteral("Cancel this query")
                                    : QStringLiteral("Refresh this tile"));
}

void BoardTileView::refreshMenu()
{
    m_optionsMenu->clear();
    if (const std::optional<QueryResult> result = successResult()) {
        // The action keeps its own copy, so it opens the result that was there when the menu
        // opened, even if another run ends meanwhile.
        const QueryResult shown = *result;
        m_optionsMenu->addAction(QStringLiteral("Open as query tab"), this, [this, shown] {
            openAsQueryTab(shown);
        });
    }
    m_optionsMenu->addAction(QStringLiteral("Rename\u2026"), this, &BoardTileView::beginRename);
    m_optionsMenu->addSeparator();
    QAction *remove = m_optionsMenu->addAction(QStringLiteral("Remove"), this,
                                           &BoardTileView::removeTile);
    remove->setObjectName(QStringLiteral("removeTile"));
}

void BoardTileView::refreshBody(BodyTiming timing)
{
    // Only a finished run has a grid or chart worth putting off. The other looks are drawn at
    // once.
    const bool finished = m_run && m_run->phase().kind == PhaseKind::success;
    if (finished && timing != BodyTiming::now) {
        // Set before the turn is asked for, because fill may run inside runNowOrEnqueue and
        // fillPendingBody does nothing without the flag.
        m_bodyPending = true;
        const auto fill = [this] { fillPendingBody(); };
        // True means that fill has run and the body is already drawn, by a nested call of this
        // function. Otherwise it is queued, and the code below puts up the blank body.
        if (timing == BodyTiming::withOthers && KitTurns::runNowOrEnqueue(this, fill))
            return;
        if (timing == BodyTiming::later)
            KitTurns::enqueue(this, fill);
    } else {
        // Also disarms a fill still in the queue: if a new run starts before its turn comes, it
        // finds the flag down and leaves the Running look alone.
        m_bodyPending = false;
    }
    if (m_body) {
        // Losing its parent takes the old body out of the layout and off the screen at once. It is
        // deleted later because this call may come from a click on its own Retry or Cancel button,
        // whose handler is still running.
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    // What a waiting card shows is blank: the look of the run before (its spinner and Cancel)
    // would be stale beside the footer's count.
    if (m_bodyPending) {
        m_body = new QWidget(m_bodyArea);
        m_body->setObjectName(QStringLiteral("tilePendingBody"));
    } else {
        m_body = makeBody();
    }
    m_bodyLayout->addWidget(m_body);
    // A widget created under a parent that is already visible starts hidden.
    m_body->show();
    placeGrips();
}

// A newer run or look may have drawn the body meanwhile.
void BoardTileView::fillPendingBody()
{
    if (m_bodyPending)
        refreshBody();
}

// Chooses the body by phase, then by render mode and row count. No run counts as idle and ends in
// the Running look at the bottom. The widget is a child of m_bodyArea, and refreshBody lays it out
// and later removes it.
QWidget *BoardTileView::makeBody()
{
    const bool dark = KitColors::isDark(this);
    const PhaseKind kind = m_run ? m_run->phase().kind : PhaseKind::idle;
    if (kind == PhaseKind::failed) {
        return makeStateStack(QStringLiteral("exclamationmark.triangle.fill"),
                              KitColors::systemOrange(dark), m_run->phase().message, true,
                              QStringLiteral("Retry"), &BoardTileView::refresh);
    }
    if (kind == PhaseKind::cancelled) {
        return makeStateStack(QStringLiteral("stop.circle"), KitColors::secondary(dark),
                              QStringLiteral("Cancelled"), false, QStringLiteral("Run again"),
                              &BoardTileView::refresh);
    }
    if (kind == PhaseKind::success) {
        const QueryResult &result = m_run->phase().result;
        const std::optional<ChartSpec> spec = m_inputs.tile ? m_inputs.tile->chartSpec()
                                                            : std::nullopt;
        // A tile set to chart but without a spec falls through to the grid. The chart is chosen
        // before the rows are counted, so an empty result goes to the chart view and not to the
        // text below.
        if (spec && m_inputs.tile->render() == BoardTileRender::chart) {
            auto *padded = new QWidget(m_bodyArea);
            padded->setObjectName(QStringLiteral("tileChartBody"));
            auto *layout = new QVBoxLayout(padded);
            layout->setContentsMargins(8, 8, 8, 8);
            layout->addWidget(new ChartView(untitled(*spec), result, true, std::nullopt, true,
                                            &m_context, m_defaults, padded));
            return padded;
        }
        if (result.rows.count() > 0)
            return makeGrid(result);
        auto *noRows = KitText::plainLabel(QStringLiteral("No rows."), m_bodyArea);
        noRows->setObjectName(QStringLiteral("tileNoRows"));
        noRows->setFont(KitFonts::system(KitFonts::kCallout));
        noRows->setStyleSheet(secondaryStyle(this));
        noRows->setAlignment(Qt::AlignCenter);
        return noRows;
    }
    // Idle after a run that had nothing to send (only such a run leaves a time on an idle
    // record): there is nothing to wait for.
    if (kind == PhaseKind::idle && m_run && m_run->lastRun()) {
        auto *nothing = KitText::plainLabel(QStringLiteral("No statement to run."), m_bodyArea);
        nothing->setObjectName(QStringLiteral("tileNoStatement"));
        nothing->setFont(KitFonts::system(KitFonts::kCallout));
        nothing->setStyleSheet(secondaryStyle(this));
        nothing->setAlignment(Qt::AlignCenter);
        return nothing;
    }
    // Reached while running, but also when idle with no run behind it, as before the first show.
    return makeStateStack(QString(), QColor(), QStringLiteral("Running\u2026"), false,
                          QStringLiteral("Cancel"), &BoardTileView::cancelRun);
}

// Needs a tile, whose id goes into the width key.
QWidget *BoardTileView::makeGrid(const QueryResult &result)
{
    auto *padded = new QWidget(m_bodyArea);
    padded->setObjectName(QStringLiteral("tileGridBody"));
    auto *layout = new QVBoxLayout(padded);
    layout->setContentsMargins(6, 6, 6, 6);
    auto *grid = new DataTableView(m_defaults, padded);
    // An export of the selection finishes when the card is rebuilt or goes.
    if (m_inputs.state)
        grid->setFileWrites(m_inputs.state->fileWrites());
    DataTableInputs inputs;
    inputs.defaultCopyFormat = DefaultCopyFormat::read(m_defaults);
    inputs.columns = resultGridColumns(result.columns, {});
    // A small card never holds a large result whole, spilled or not.
    inputs.rows = RowStore::fromRows(firstRows(result.rows, kGridRows));
    // Keyed by the tile's id, so the widths belong to the tile and not to one run or one grid
    // widget. The id is in lower case here, unlike in the drag text; another form would be a
    // different key.
    inputs.widthStoreKey = QStringLiteral("DataGrid.widths.board.")
        + m_inputs.tile->id().toString(QUuid::WithoutBraces);
    grid->setInputs(std::move(inputs));
    layout->addWidget(grid);
    return padded;
}

// The centred stack of the running, failed and cancelled looks.
QWidget *BoardTileView::makeStateStack(const QString &symbol, const QColor &symbolColor,
                                       const QString &message, bool monospaced,
                                       const QString &button, void (BoardTileView::*action)())
{
    auto *box = new QWidget(m_bodyArea);
    box->setObjectName(QStringLiteral("tileStateBody"));
    auto *stack = new QVBoxLayout(box);
    stack->setSpacing(8);
    // Together with the equal stretch at the end, this centres the stack vertically in the fixed
    // body.
    stack->addStretch(1);
    // No symbol means that work is going on, so the spinner takes its place.
    if (symbol.isEmpty()) {
        stack->addWidget(new KitBusyIndicator(16, box), 0, Qt::AlignHCenter);
    } else {
        auto *icon = new QLabel(box);
        icon->setPixmap(KitSymbols::tinted(symbol, 20, symbolColor, devicePixelRatioF()));
        stack->addWidget(icon, 0, Qt::AlignHCenter);
    }
    auto *text = KitText::plainLabel(message, box);
    text->setObjectName(QStringLiteral("tileStateText"));
    text->setFont(monospaced ? KitFonts::monospaced(KitFonts::kCaption)
                             : KitFonts::system(KitFonts::kCaption));
    text->setStyleSheet(secondaryStyle(this));
    text->setAlignment(Qt::AlignCenter);
    // Only the failed look asks for monospaced text, and its message can be long. It wraps and is
    // cut off at four lines: a line spacing of 13 px gives 4 * 13 + 2 = 54 px, which leaves room
    // for the button.
    if (monospaced) {
        text->setWordWrap(true);
        text->setContentsMargins(12, 0, 12, 0);
        text->setMaximumHeight(text->fontMetrics().lineSpacing() * 4 + 2);
    }
    stack->addWidget(text);
    auto *press = new QToolButton(box);
    press->setObjectName(QStringLiteral("tileStateButton"));
    press->setAutoRaise(true);
    press->setText(button);
    press->setFont(KitFonts::system(KitFonts::kCaption));
    // The label decides the icon: everything but Cancel starts a run and gets the arrow. If the
    // wording in makeBody changes, this test must change with it.
    if (button != QStringLiteral("Cancel")) {
        press->setIcon(KitSymbols::icon(QStringLiteral("arrow.clockwise")));
        press->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    connect(press, &QToolButton::clicked, this, action);
    stack->addWidget(press, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    return box;
}

void BoardTileView::refreshFooter()
{
    const PhaseKind kind = m_run ? m_run->phase().kind : PhaseKind::idle;
    // Stays as it is for an idle run or none.
    QString status = QStringLiteral(" ");
    if (kind == PhaseKind::success) {
        const QueryResult &result = m_run->phase().result;
        status = countText(result.fullRowCount, result.durationMS);
    } else if (kind == PhaseKind::running) {
        status = QStringLiteral("Running\u2026");
    } else if (kind == PhaseKind::failed) {
        status = QStringLiteral("Failed");
    } else if (kind == PhaseKind::cancelled) {
        status = QStringLiteral("Cancelled");
    }
    m_status->setText(status);
    // Clears the diagnostics that an earlier save failure may have left.
    m_status->setToolTip(QString());
    // Read whatever the phase, so the time of an earlier run can stand beside a newer status.
    const std::optional<QDateTime> lastRun = m_run ? m_run->lastRun() : std::nullopt;
    m_time->setText(lastRun ? QLocale().toString(lastRun->toLocalTime().time(),
                                                 QLocale::ShortFormat)
                            : QString());
    // Set before the failure branch, which recolours the status. This also takes the red off once
    // m_saveFailure is cleared.
    for (QLabel *label : {m_status, m_time})
        label->setStyleSheet(secondaryStyle(this));
    // A failed save covers the run's status in any phase, while the time on the right stays.
    if (m_saveFailure) {
        // The first line says what happened; the diagnostics are in the tip.
        m_status->setText(m_saveFailure->section(QLatin1Char('\n'), 0, 0));
        m_status->setToolTip(*m_saveFailure);
        m_status->setStyleSheet(QStringLiteral("color: %1;").arg(
            KitColors::systemRed(KitColors::isDark(this)).name(QColor::HexArgb)));
    }
}

// Only the row count follows the locale's grouping: in US English 1234 rows in 12000 ms read
// "1,234 rows · 12000 ms". Exactly one row takes the singular, and zero gives "0 rows".
QString BoardTileView::countText(qint64 rows, qint64 durationMS, const QLocale &locale)
{
    return locale.toString(rows) + (rows == 1 ? QStringLiteral(" row") : QStringLiteral(" rows"))
        + QStringLiteral(" \u00B7 ") + QString::number(durationMS) + QStringLiteral(" ms");
}

} // namespace vantorel
