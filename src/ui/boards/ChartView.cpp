/*
 * Draws one query result as a chart, either bare or as a card with a header and a table
 * alternative. The constructor builds the widgets, then prepares the drawing data in place or
 * hands it to a coroutine; both routes end in applyPrepared, which passes the data to the plot. A
 * generation number ties each preparation to the view's latest request, and a cancellation token
 * lets the coroutine stop once the view goes. The plot, failure label and table share one layout,
 * and refreshContent works out which of them shows from the mode, preparing and drawable flags.
 */
#include "ChartView.h"

#include "ChartPlot.h"
#include "ChartTable.h"
#include "PinToBoardButton.h"
#include "core/platform/Background.h"
#include "core/results/ResultFileWrites.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitTurns.h"
#include "ui/results/DataTableView.h"
#include "ui/tables/SegmentedPicker.h"

#include <QCoroFuture>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr int kCardPadding = 12;
constexpr int kCardRadius = 14;
// These indexes must match the order of the labels given to the SegmentedPicker in buildHeader.
constexpr int kChartSegment = 0;
constexpr int kTableSegment = 1;
// Up to this many rows are prepared at once, well inside a frame.
constexpr qint64 kPrepareInPlaceRows = 2000;

} // namespace

// The plot's initializer reads m_spec, because the spec parameter has already been moved from.
// Members initialize in declaration order, so m_spec must stay declared before m_plot.
ChartView::ChartView(ChartSpec spec, std::optional<QueryResult> result, bool humanizeHeaders,
                     std::optional<ChartPinContext> pin, bool embedded, ModelContext *context,
                     UserDefaults &defaults, QWidget *parent, ChartViewOptions options)
    : QWidget(parent),
      m_spec(std::move(spec)),
      m_result(std::move(result)),
      m_humanizeHeaders(humanizeHeaders),
      m_pinContext(std::move(pin)),
      m_embedded(embedded),
      m_defaults(defaults),
      m_options(options),
      m_failure(new QLabel(failureText(), this)),
      m_plot(new ChartPlot(m_spec.type, embedded, this))
{
    setObjectName(QStringLiteral("chartView"));
    setSizePolicy(QSizePolicy::Expanding,
                  embedded ? QSizePolicy::Expanding : QSizePolicy::Preferred);
    auto *stack = new QVBoxLayout(this);
    const int padding = embedded ? 0 : kCardPadding;
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(8);
    if (!embedded) {
        buildHeader(context);
        stack->addWidget(m_header);
    }
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->setFont(KitFonts::system(KitFonts::kCallout));
    // The label and the plot are never visible together, and a layout gives hidden widgets no
    // room, so when embedded whichever one shows gets the whole space.
    stack->addWidget(m_failure, embedded ? 1 : 0, embedded ? Qt::AlignCenter : Qt::AlignLeft);
    stack->addWidget(m_plot, embedded ? 1 : 0);
    if (!embedded)
        stack->addStretch(1);
    restyle();

    // Exactly 2000 rows in memory are still prepared in place; 2001, or a spilled result of
    // whatever size, go to the worker. A missing result takes the in-place branch, so *m_result is
    // read only when there is one.
    if (m_result && (m_result->rows.isSpilled() || m_result->rows.count() > kPrepareInPlaceRows)) {
        // Reading a spill file row by row, or many rows at all, is for a worker: the window
        // keeps painting and the plot stays blank meanwhile.
        m_preparing = true;
        prepareInBackground(QPointer<ChartView>(this), ++m_generation, m_spec, *m_result,
                            m_humanizeHeaders, m_prepareToken);
    } else {
        // The increment happens before the call, so the number passed equals m_generation and is
        // accepted. preparedChanged is emitted here before the constructor's caller can connect to
        // it; isPreparing() tells that caller the chart is already settled.
        applyPrepared(++m_generation, prepareChart(m_spec, m_result, m_humanizeHeaders));
    }
    // On the worker route applyPrepared hasn't run yet, so this call is what shows the blank plot
    // and hides the failure label.
    refreshContent();
}

ChartView::~ChartView()
{
    // The coroutine tests this token before preparing, thinning and queueing. A prepareChart call
    // already under way isn't given the token, so it runs to its end and its result is dropped.
    m_prepareToken.cancel();
}

void ChartView::buildHeader(ModelContext *context)
{
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("chartHeader"));
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    // m_title stays null without a title, as m_pin does without a pin context, so users of their
    // accessors must allow for null.
    if (m_spec.title && !m_spec.title->isEmpty()) {
        m_title = new QLabel(*m_spec.title, m_header);
        m_title->setObjectName(QStringLiteral("chartTitle"));
        m_title->setTextFormat(Qt::PlainText);
        m_title->setFont(KitFonts::system(KitFonts::kCallout, QFont::DemiBold));
        row->addWidget(m_title, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    if (m_pinContext) {
        m_pin = new PinToBoardButton(
            context, m_pinContext->connectionID, m_pinContext->sql, m_spec,
            m_pinContext->defaultName, m_pinContext->theme, [](Board *) {}, m_header);
        row->addWidget(m_pin, 0, Qt::AlignVCenter);
    }
    m_picker = new SegmentedPicker({QStringLiteral("Chart"), QStringLiteral("Table")}, m_header);
    m_picker->setSymbol(kChartSegment, QStringLiteral("chart.xyaxis.line"));
    m_picker->setSymbol(kTableSegment, QStringLiteral("tablecells"));
    m_picker->setCurrentIndex(kChartSegment);
    connect(m_picker, &SegmentedPicker::picked, this,
            [this](int index) { setShowTable(index == kTableSegment); });
    row->addWidget(m_picker, 0, Qt::AlignVCenter);
}

void ChartView::setShowTable(bool show)
{
    // Only the header's switch changes modes, and an embedded chart has none.
    if (m_embedded || show == m_showTable)
        return;
    // Stored before the picker moves, so a call back into this method with the same value ends at
    // the check above.
    m_showTable = show;
    m_picker->setCurrentIndex(show ? kTableSegment : kChartSegment);
    if (show && !m_table) {
        m_table
            = new ChartTable(m_result, m_humanizeHeaders, m_defaults, m_options.spinnerDelay, this);
        if (m_table->dataTable())
            m_table->dataTable()->setFileWrites(m_options.fileWrites);
        // Above the closing stretch, so the card keeps its content at the top.
        auto *stack = static_cast<QVBoxLayout *>(layout());
        // The layout holds the header, failure label, plot and stretch at this point, so count()
        // is 4 and the table goes in at index 3.
        stack->insertWidget(stack->count() - 1, m_table);
    }
    refreshContent();
    Q_EMIT showTableChanged(show);
}

// Static and taking everything by value, because the coroutine can outlive the view. The QPointer
// has to be tested again after each co_await, since the view may have been destroyed during the
// wait.
QCoro::Task<> ChartView::prepareInBackground(QPointer<ChartView> self, quint64 generation,
                                             ChartSpec spec, QueryResult result,
                                             bool humanizeHeaders, CancellationToken token)
{
    QFuture<PreparedChart> preparing = runInBackground([=] {
        if (token.isCancelled())
            return PreparedChart {};
        return prepareChart(spec, result, humanizeHeaders);
    });
    PreparedChart prepared = co_await std::move(preparing);
    // A long line is thinned to the plot's pixels there too, now that the plot has its width.
    if (self && !token.isCancelled() && !prepared.lines.isEmpty()) {
        // Read here rather than in the worker, which must not touch a widget.
        const int columns = self->m_plot->pixelColumns();
        QFuture<PreparedChart> thinning = runInBackground([prepared, columns]() mutable {
            thinLines(prepared, columns);
            return prepared;
        });
        prepared = co_await std::move(thinning);
    }
    // Charts finishing together are built in turns, the window painting between them.
    if (self && !token.isCancelled())
        KitTurns::enqueue(self, [self, generation, prepared = std::move(prepared)] {
            self->applyPrepared(generation, prepared);
        });
}

void ChartView::applyPrepared(quint64 generation, PreparedChart prepared)
{
    if (generation != m_generation)
        return;
    m_preparing = false;
    // Asked before the next line moves the prepared data away.
    m_drawable = prepared.isDrawable();
    m_plot->setPrepared(std::move(prepared));
    refreshContent();
    Q_EMIT preparedChanged();
}

void ChartView::refreshContent()
{
    // In chart mode the two conditions below are exact opposites: while preparing, or once
    // drawable, the plot shows; finished but not drawable, the label does. In table mode both are
    // hidden.
    const bool chartMode = !m_showTable;
    m_failure->setVisible(chartMode && !m_preparing && !m_drawable);
    m_plot->setVisible(chartMode && (m_preparing || m_drawable));
    if (m_table)
        m_table->setVisible(!chartMode);
}

void ChartView::paintEvent(QPaintEvent *)
{
    if (m_embedded)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    QPainterPath card;
    // The half-pixel inset centres the one-pixel pen on pixel rows. For a card 200 wide the line
    // runs at 0.5 and 199.5, filling the outermost pixels instead of blurring over two or being
    // clipped.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
    painter.fillPath(card, chartCardFill(dark));
    painter.setPen(QPen(dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 15), 1));
    painter.drawPath(card);
}

void ChartView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void ChartView::restyle()
{
    // HexArgb writes the alpha into the style sheet too; the plain name would drop it and draw a
    // translucent colour opaque.
    m_failure->setStyleSheet(
        QStringLiteral("color: %1")
            .arg(KitColors::secondary(KitColors::isDark(this)).name(QColor::HexArgb)));
}

} // namespace vantorel
