/*
 * Shows a successful run in one of three forms, chosen by SQLCardResult::successView from the row
 * count and whether the chat lists the result: a line for no rows, a grid with a footer, or a
 * released strip. A changed run or statement rebuilds everything; a change in the chat's id lists
 * goes through refreshView, which rebuilds only when the form differs or nothing is built. A sort
 * travels from the grid to setSort, then to refreshGrid and SQLCardSort, whose changed signal
 * leads to refreshGrid again.
 */
#include "SQLCardSuccessView.h"

#include "ChatEmbeddedViews.h"
#include "SQLCardParts.h"
#include "SQLRunButton.h"

#include "core/app/WorkspaceCommands.h"
#include "core/platform/UserDefaults.h"
#include "core/results/DataTableInputs.h"
#include "core/results/DefaultCopyFormat.h"
#include "core/store/Board.h"
#include "ui/kit/KitBusyIndicator.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbolView.h"
#include "ui/kit/KitText.h"
#include "core/results/ResultFileWrites.h"
#include "ui/results/DataTableView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

// Shared by the released strip's fill and the grid's mask, so both forms have the same corners.
constexpr int kGridRadius = 8;

// Runs its callback each time it is shown: the grid block's refocus step.
class ShownBlock : public QWidget
{
public:
    ShownBlock(std::function<void()> onShown, QWidget *parent)
        : QWidget(parent), m_onShown(std::move(onShown))
    { }

protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        // Spontaneous shows, such as a minimised window being restored, come from the window
        // system and are passed over.
        if (!event->spontaneous())
            m_onShown();
    }

private:
    std::function<void()> m_onShown;
};

// The released summary: a grey rounded strip that shows the table again on a click anywhere.
class ReleasedStrip : public QWidget
{
public:
    ReleasedStrip(std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        setToolTip(SQLCardResult::kReleasedHelp);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Qt sends the release to the widget where the press began, so dragging off the strip and
        // letting go there cancels. The strip's tool buttons take their own clicks, which keeps
        // Expand from also showing the table.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        KitPainting::roundedRect(painter, QRectF(rect()), kGridRadius,
                                 QColor(128, 128, 128, qRound(0.08 * 255)), Qt::transparent, 0);
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

SQLCardSuccessView::SQLCardSuccessView(SQLCardRun &run, ConnectionTheme theme, SQLCardHost host,
                                       QWidget *parent)
    : QWidget(parent),
      m_run(run),
      m_theme(std::move(theme)),
      m_host(host),
      m_sorting(host.sortSpinnerDelay)
{
    // Has to precede DefaultCopyFormat and the grid, which are built from the dereferenced
    // pointer.
    if (!m_host.defaults)
        m_host.defaults = &UserDefaults::standard();
    m_copyFormat = new DefaultCopyFormat(*m_host.defaults, this);
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    connect(m_run.proposal().get(), &SQLProposal::runChanged, this, &SQLCardSuccessView::rebuild);
    connect(m_run.proposal().get(), &SQLProposal::sqlChanged, this, &SQLCardSuccessView::rebuild);
    connect(&m_run, &SQLCardRun::changed, this, &SQLCardSuccessView::refreshOpenButton);
    connect(m_copyFormat, &DefaultCopyFormat::formatChanged, this,
            &SQLCardSuccessView::refreshGrid);
    connect(&m_sorting, &SQLCardSort::changed, this, &SQLCardSuccessView::refreshGrid);
    if (const WorkspaceStatePtr state = m_run.inputs().state.lock()) {
        ChatStore *chat = state->chat();
        connect(chat, &ChatStore::latestResultIDsChanged, this, &SQLCardSuccessView::refreshView);
        connect(chat, &ChatStore::manuallyOpenedIDsChanged, this, &SQLCardSuccessView::refreshView);
    }
    rebuild();
}

// Null in any state but success. The pointer leads into the proposal's current run value, so
// callers fetch it anew rather than keep it across a change of run.
const RunState::Success *SQLCardSuccessView::success() const
{
    return std::get_if<RunState::Success>(&m_run.proposal()->run().value);
}

// Either list is enough: the latest results or those opened manually. Without a workspace the
// result counts as not listed.
bool SQLCardSuccessView::isListed() const
{
    const WorkspaceStatePtr state = m_run.inputs().state.lock();
    if (!state)
        return false;
    const QUuid &id = m_run.proposal()->id();
    return state->chat()->latestResultIDs().contains(id)
        || state->chat()->manuallyOpenedIDs().contains(id);
}

void SQLCardSuccessView::setSort(const std::optional<SortKey> &sort)
{
    // Ends the round trip: refreshGrid hands the sort to the grid, and should the grid report the
    // same one through onSortChange, nothing is refreshed again.
    if (sort == m_sort)
        return;
    m_sort = sort;
    refreshGrid();
}

// Keeps the widgets when the form stays the same, so a change in the lists that concerns other
// cards does not replace this card's grid. Only the no-rows text is renewed in place.
void SQLCardSuccessView::refreshView()
{
    const RunState::Success *done = success();
    if (!done)
        return;
    const auto view = SQLCardResult::successView(done->result.rows.count(), isListed());
    if (view != m_view || !m_content)
        rebuild();
    else if (m_view == SQLCardResult::SuccessView::noRows && m_noRows)
        m_noRows->setText(SQLCardResult::noRowsText(done->result, locale()));
}

void SQLCardSuccessView::rebuild()
{
    // Comes before the success check, so a run that leaves the success state empties the view.
    clearContent();
    const RunState::Success *done = success();
    if (!done)
        return;
    m_view = SQLCardResult::successView(done->result.rows.count(), isListed());
    switch (m_view) {
    case SQLCardResult::SuccessView::noRows:
        m_content = buildNoRows(*done);
        break;
    case SQLCardResult::SuccessView::grid:
        m_content = buildGridBlock(*done);
        break;
    case SQLCardResult::SuccessView::released:
        m_content = buildReleased(*done);
        break;
    }
    m_stack->addWidget(m_content);
    // On a visible card this sends the show event at once, so gridCameOnScreen runs before
    // refreshGrid has given the grid its rows; the focus notice it posts is queued and comes
    // later.
    m_content->show();
    // The builders leave the grid without inputs and the open button without a title; these two
    // calls supply them.
    refreshGrid();
    refreshOpenButton();
}

void SQLCardSuccessView::clearContent()
{
    // The grid goes with its rows: its sort, if any still runs, never writes.
    m_sorting.stop();
    // Deletion is deferred because rebuild can be reached from a click inside this content: Show
    // table calls openResult, and if the chat's lists signal a change, refreshView may rebuild
    // while the button's own signal is still being delivered. Hiding and detaching take the old
    // widget out of the layout at once.
    if (QWidget *old = m_content.data()) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    m_content = nullptr;
}

QWidget *SQLCardSuccessView::buildNoRows(const RunState::Success &done)
{
    m_noRows = SQLCardParts::secondaryText(SQLCardResult::noRowsText(done.result, locale()),
                                           KitFonts::kCallout, this);
    m_noRows->setObjectName(QStringLiteral("SQLCardNoRows"));
    return m_noRows;
}

QWidget *SQLCardSuccessView::buildGridBlock(const RunState::Success &done)
{
    auto *block = new ShownBlock([this] { gridCameOnScreen(); }, this);
    block->setObjectName(QStringLiteral("SQLCardGridBlock"));
    auto *stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    m_grid = new DataTableView(*m_host.defaults, block, m_host.fitDelay);
    m_grid->setFileWrites(m_host.fileWrites);
    m_grid->setFixedHeight(SQLCardResult::gridHeight(done.shown, done.result.rows.count()));
    m_grid->installEventFilter(this);
    stack->addWidget(m_grid);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    const QLocale numbers = locale();
    m_footer = SQLCardParts::secondaryText(
        SQLCardResult::footerText(done.shown, done.result.rows.count(), done.result.durationMS,
                                  numbers),
        KitFonts::kCaption, block);
    footer->addWidget(m_footer);
    m_sortIndicator = new KitBusyIndicator(10, block);
    m_sortIndicator->hide();
    footer->addWidget(m_sortIndicator);
    footer->addStretch(1);
    footer->addWidget(buildPin(block));
    m_open = new SQLRunButton(m_theme, block);
    m_open->setObjectName(QStringLiteral("SQLCardOpenButton"));
    m_open->setToolTip(
        SQLCardResult::openButtonHelp(done.shown, done.result.rows.count(), numbers));
    connect(m_open, &QAbstractButton::clicked, this, &SQLCardSuccessView::openInNewTab);
    footer->addWidget(m_open);
    stack->addLayout(footer);
    return block;
}

QWidget *SQLCardSuccessView::buildReleased(const RunState::Success &done)
{
    auto *strip = new ReleasedStrip([this] { showTable(); }, this);
    strip->setObjectName(QStringLiteral("SQLCardReleased"));
    m_released = strip;
    auto *line = new QHBoxLayout(strip);
    line->setContentsMargins(10, 8, 10, 8);
    line->setSpacing(8);
    auto *symbol
        = new KitSymbolView(QStringLiteral("tablecells"), SQLCardParts::kSymbolPixels, strip);
    symbol->setTone(KitSymbolView::Tone::Secondary);
    line->addWidget(symbol);
    m_summary = SQLCardParts::secondaryText(SQLCardResult::releasedSummary(done.result, locale()),
                                            KitFonts::kCaption, strip);
    line->addWidget(m_summary);
    line->addStretch(1);
    line->addWidget(buildPin(strip));
    m_showTable = SQLCardParts::borderlessButton(QStringLiteral("Show table"), QString(),
                                                 KitFonts::kCaption, strip);
    m_showTable->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(m_showTable, &QToolButton::clicked, this, &SQLCardSuccessView::showTable);
    line->addWidget(m_showTable);
    m_expand = SQLCardParts::borderlessButton(QStringLiteral("Expand"), QString(),
                                              KitFonts::kCaption, strip);
    m_expand->setObjectName(QStringLiteral("SQLCardReleasedExpand"));
    m_expand->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(m_expand, &QToolButton::clicked, this, &SQLCardSuccessView::openInNewTab);
    line->addWidget(m_expand);
    return strip;
}

QWidget *SQLCardSuccessView::buildPin(QWidget *parent)
{
    const WorkspaceStatePtr state = m_run.inputs().state.lock();
    // The pin keeps the statement as it is now; sqlChanged rebuilds the content and with it the
    // pin, so the two stay in step.
    const QString sql = m_run.proposal()->sql();
    const QPointer<SQLCardSuccessView> self(this);
    m_pin = ChatEmbeddedViews::pinToBoardButton(
        state ? state->connectionID() : QUuid(), sql, std::nullopt,
        SQLCardResult::defaultTileName(sql), m_theme,
        [self](Board *board) {
            if (self)
                self->tileAdded(board);
        },
        parent);
    m_pin->setObjectName(QStringLiteral("SQLCardPin"));
    return m_pin;
}

void SQLCardSuccessView::tileAdded(Board *board)
{
    const WorkspaceStatePtr state = m_run.inputs().state.lock();
    if (state && board)
        state->appendConsole(ConsoleEntry(ConsoleEntry::Kind::notice,
                                          SQLCardResult::tileAddedNotice(board->name())));
}

void SQLCardSuccessView::refreshGrid()
{
    const RunState::Success *done = success();
    if (!m_grid || !done)
        return;
    // A new key starts a sort over every row; the same key keeps what it has.
    const QList<ColumnInfo> columns = SQLCardResult::gridColumns(done->result);
    // Precedes gridRows below, which takes its rows from the state set here. When the sort signals
    // changed, this method runs again with the same key, so the sort is not restarted.
    m_sorting.apply(done->result, columns, done->shown, m_sort);
    const WorkspaceStatePtr state = m_run.inputs().state.lock();
    DataTableInputs inputs;
    inputs.defaultCopyFormat = m_copyFormat->format();
    inputs.columns = columns;
    inputs.rows = m_sorting.gridRows(done->result, done->shown);
    // The key is made from the connection alone, so the cards of one connection share it; a
    // missing workspace gives the key of a null id.
    inputs.widthStoreKey = SQLCardResult::widthKey(state ? state->connectionID() : QUuid());
    inputs.isEditable = false;
    inputs.sort = m_sort;
    inputs.onSortChange = [this](const std::optional<SortKey> &sort) {
        setSort(sort);
    };
    m_grid->setInputs(std::move(inputs));
    if (m_sortIndicator)
        m_sortIndicator->setVisible(m_sorting.isSorting());
}

void SQLCardSuccessView::refreshOpenButton()
{
    const RunState::Success *done = success();
    if (!m_open || !done)
        return;
    // The first argument is the prominence: once the draft has been edited, this button steps
    // back.
    m_open->setLook(
        !m_run.isEdited(), QStringLiteral("arrow.up.left.and.arrow.down.right"),
        SQLCardResult::openButtonTitle(done->shown, done->result.rows.count(), locale()),
        QString());
}

// Consumes a one-time request: the flag is cleared before the notice is posted, so of several
// grids coming on screen only the first asks for the focus. The queued call is tied to this view
// and is dropped if the view is destroyed first.
void SQLCardSuccessView::gridCameOnScreen()
{
    const WorkspaceStatePtr state = m_run.inputs().state.lock();
    if (!state || !state->refocusComposerOnNextResult())
        return;
    state->setRefocusComposerOnNextResult(false);
    // After the current view update: the chat views move the focus to their composer.
    QMetaObject::invokeMethod(
        this, [] { postWorkspaceNotification(WorkspaceNotification::workspaceFocusChat); },
        Qt::QueuedConnection);
}

bool SQLCardSuccessView::eventFilter(QObject *watched, QEvent *event)
{
    // The grid's square corners are cut to the card's rounded shape.
    // Only the grid is watched; it is never read through its guard here, which may run while
    // it is being destroyed.
    if (event->type() == QEvent::Resize) {
        // A mask is in the widget's own coordinates and does not grow with it, so it is made anew
        // at each resize; size() is already the new one when the event arrives. Returning the base
        // result lets the grid handle the event as well.
        if (auto *grid = qobject_cast<QWidget *>(watched)) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(QPointF(0, 0), grid->size()), kGridRadius, kGridRadius);
            grid->setMask(QRegion(shape.toFillPolygon().toPolygon()));
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Rebuilds nothing itself: openResult tells the chat store, and the form changes when its id lists
// signal back to refreshView.
void SQLCardSuccessView::showTable()
{
    if (const WorkspaceStatePtr state = m_run.inputs().state.lock())
        state->chat()->openResult(m_run.proposal()->id());
}

// Hands over the result already held, with the statement and not the draft; without a success or a
// workspace the click does nothing.
void SQLCardSuccessView::openInNewTab()
{
    const RunState::Success *done = success();
    const WorkspaceStatePtr state = m_run.inputs().state.lock();
    if (done && state)
        state->openSQLTab(m_run.proposal()->sql(), done->result);
}

} // namespace vantorel
