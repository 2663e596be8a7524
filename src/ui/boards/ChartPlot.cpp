#include "ChartPlot.h"

#include "ChartAxisLines.h"
#include "ChartBars.h"
#include "ChartLines.h"
#include "ChartReadOut.h"
#include "core/platform/Background.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"

#include <QCoroFuture>
#include <QEvent>
#include <QGraphicsLineItem>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <tuple>

namespace vantorel {

namespace {

constexpr double kHoleRatio = 0.6;
constexpr qsizetype kFreeInPlacePoints = 10'000;
constexpr double kSliceGap = 1.5;
constexpr int kTotalLeftShift = 36;

// The chart lays axis, legend and slice labels out as rich text: outside text must show as
// typed and load nothing. An empty category would be dropped from the axis and shift every
// slot after it, so it becomes an invisible space.
QString chartLabel(const QString &text)
{
    return text.isEmpty() ? QString(QChar(0x200B)) : text.toHtmlEscaped();
}

// The value range the axis must hold: every line point, or every bar stack (positive values
// stacking up from zero, negative ones down).
QPair<double, double> valueRange(const ChartPoints &data, bool stacked)
{
    if (!stacked) {
        double low = data.points.first().value;
        double high = low;
        for (const ChartPoint &point : data.points) {
            low = std::min(low, point.value);
            high = std::max(high, point.value);
        }
        return {low, high};
    }
    QList<double> up(data.categories.size(), 0.0);
    QList<double> down(data.categories.size(), 0.0);
    for (qsizetype i = 0; i < data.points.size(); ++i) {
        const double value = data.points.at(i).value;
        (value >= 0 ? up : down)[data.pointSlots.at(i)] += value;
    }
    return {*std::min_element(down.cbegin(), down.cend()),
            *std::max_element(up.cbegin(), up.cend())};
}

// Slot i of the x axis holds category i. An axis labelling every one of thousands of
// categories builds a text item for each and takes seconds to lay out: past that many only
// evenly spaced slots are named, on an axis of the same slots.
constexpr qsizetype kMaxLabelledCategories = 100;
constexpr qsizetype kSparseLabels = 12;

QAbstractAxis *categoryAxis(const QStringList &categories)
{
    const qsizetype count = categories.size();
    if (count <= kMaxLabelledCategories) {
        QStringList shown;
        for (const QString &category : categories)
            shown.append(chartLabel(category));
        auto *axis = new QBarCategoryAxis;
        axis->setCategories(shown);
        return axis;
    }
    auto *axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(-0.5);
    const qsizetype step = (count + kSparseLabels - 1) / kSparseLabels;
    for (qsizetype slot = 0; slot < count; slot += step)
        axis->append(chartLabel(categories.at(slot)), double(slot));
    axis->setRange(-0.5, double(count) - 0.5);
    return axis;
}

// The series of each point, numbered in order of first appearance.
QList<qsizetype> seriesOfPoints(const QList<ChartPoint> &points, QStringList &names)
{
    QList<qsizetype> numbers;
    numbers.reserve(points.size());
    for (const ChartPoint &point : points) {
        qsizetype number = names.indexOf(point.series);
        if (number < 0) {
            number = names.size();
            names.append(point.series);
        }
        numbers.append(number);
    }
    return numbers;
}

// Each slot's points grouped in point order, so the read-out finds them without a search.
void groupBySlot(const ChartPoints &data, PreparedChart &prepared)
{
    prepared.slotStarts.fill(0, data.categories.size() + 1);
    for (const qsizetype slot : data.pointSlots)
        ++prepared.slotStarts[slot + 1];
    for (qsizetype s = 0; s < data.categories.size(); ++s)
        prepared.slotStarts[s + 1] += prepared.slotStarts[s];
    QList<qsizetype> next(prepared.slotStarts.cbegin(), prepared.slotStarts.cend() - 1);
    prepared.slotPoints.resize(data.points.size());
    for (qsizetype i = 0; i < data.points.size(); ++i)
        prepared.slotPoints[next[data.pointSlots.at(i)]++] = i;
}

// Series and slices take these in turn, the system colours in their usual chart order.
QColor paletteColor(qsizetype index, bool dark)
{
    using Colour = QColor (*)(bool);
    static const Colour colours[] = {
        KitColors::systemBlue,   KitColors::systemGreen, KitColors::systemOrange,
        KitColors::systemPurple, KitColors::systemRed,   KitColors::systemTeal,
        KitColors::systemYellow, KitColors::systemPink,  KitColors::systemIndigo,
    };
    return colours[index % qsizetype(std::size(colours))](dark);
}

void styleAxis(QAbstractAxis *axis, bool dark)
{
    axis->setLabelsColor(KitColors::secondary(dark));
    axis->setLabelsFont(KitFonts::system(KitFonts::kCaption2));
    axis->setGridLineColor(KitColors::separator(dark));
    axis->setLinePenColor(KitColors::separator(dark));
}

QLabel *centredLabel(const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(font);
    return label;
}

} // namespace

PreparedChart prepareChart(const ChartSpec &spec, const std::optional<QueryResult> &result,
                           bool humanizeHeaders)
{
    PreparedChart prepared;
    prepared.kind = spec.type;
    if (spec.type == ChartSpec::Kind::pie) {
        prepared.slices = pieSlices(spec, result);
        return prepared;
    }
    prepared.points = chartPoints(spec, result, humanizeHeaders);
    if (!prepared.points)
        return prepared;
    const ChartPoints &data = *prepared.points;
    groupBySlot(data, prepared);
    const QList<qsizetype> seriesOf = seriesOfPoints(data.points, prepared.series);
    const bool bars = spec.type == ChartSpec::Kind::bar;
    if (bars)
        prepared.bars.fill(QList<qreal>(data.categories.size(), 0.0), prepared.series.size());
    else
        prepared.lines.resize(prepared.series.size());
    for (qsizetype i = 0; i < data.points.size(); ++i) {
        const qsizetype slot = data.pointSlots.at(i);
        const double value = data.points.at(i).value;
        if (bars)
            prepared.bars[seriesOf.at(i)][slot] += value;
        else
            prepared.lines[seriesOf.at(i)].append({double(slot), value});
    }
    std::tie(prepared.low, prepared.high) = valueRange(data, bars);
    return prepared;
}

namespace {

QList<QList<QPointF>> thinned(const QList<QList<QPointF>> &lines, qsizetype slotCount, int columns)
{
    QList<QList<QPointF>> drawn;
    drawn.reserve(lines.size());
    for (const QList<QPointF> &line : lines)
        drawn.append(decimatedLine(line, -0.5, double(slotCount) - 0.5, columns));
    return drawn;
}

qsizetype pointCount(const QList<QList<QPointF>> &lines)
{
    qsizetype count = 0;
    for (const QList<QPointF> &line : lines)
        count += line.size();
    return count;
}

} // namespace

void thinLines(PreparedChart &prepared, int columns)
{
    if (!prepared.points)
        return;
    prepared.drawnLines = thinned(prepared.lines, prepared.points->categories.size(), columns);
    prepared.drawnColumns = columns;
}

namespace {

// The series and axes keep what they painted until they change: moving the rule, the read-out
// or the whole card (a scroll) repaints from those images instead of every point and grid line
// again. Not the legend nor the axes' labels: their texts are laid out after their first paint,
// and an image of them kept the markers without the names, the ticks without their numbers.
void cachePainting(QGraphicsItem *item, const QGraphicsItem *legend)
{
    for (QGraphicsItem *child : item->childItems()) {
        if (child == legend || child->type() == QGraphicsTextItem::Type)
            continue;
        if (child->cacheMode() == QGraphicsItem::NoCache)
            child->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
        cachePainting(child, legend);
    }
}

} // namespace

ChartPlot::ChartPlot(ChartSpec::Kind kind, bool embedded, QWidget *parent)
    : QChartView(parent), m_kind(kind), m_readOut(new ChartReadOut(this))
{
    setObjectName(QStringLiteral("chartPlot"));
    setFrameShape(QFrame::NoFrame);
    setRenderHint(QPainter::Antialiasing);
    setMouseTracking(true);
    // The card behind shows through.
    setBackgroundBrush(Qt::NoBrush);
    viewport()->setAutoFillBackground(false);
    setRubberBand(QChartView::NoRubberBand);
    if (embedded)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    else
        setFixedHeight(kind == ChartSpec::Kind::pie ? kPieHeight : kLineBarHeight);
    m_readOut->hide();
    chart()->legend()->setVisible(false);
    styleChart();
}

ChartPlot::~ChartPlot()
{
    // What a chart of a million rows was prepared from takes as many frees: a worker does them.
    if (m_prepared && m_prepared->points && m_prepared->points->points.size() > kFreeInPlacePoints)
        runInBackground([dropped = std::move(*m_prepared)] { Q_UNUSED(dropped); });
}

void ChartPlot::setPrepared(PreparedChart prepared)
{
    m_prepared = std::move(prepared);
    if (!m_prepared->isDrawable())
        return;
    if (m_kind == ChartSpec::Kind::pie)
        buildPie();
    else
        buildLineOrBar();
    styleChart();
    if (m_kind != ChartSpec::Kind::pie)
        cachePainting(chart(), chart()->legend());
    m_readOut->raise();
}

namespace {

// A round number near x: 1, 2 or 5 times a power of ten, at least x when ceiling.
double niceNumber(double x, bool ceiling)
{
    const double power = std::pow(10.0, std::floor(std::log10(x)));
    const double q = x / power;
    double nice;
    if (ceiling)
        nice = q <= 1 ? 1 : q <= 2 ? 2 : q <= 5 ? 5 : 10;
    else
        nice = q < 1.5 ? 1 : q < 3 ? 2 : q < 7 ? 5 : 10;
    return nice * power;
}

} // namespace

ValueAxisRange niceValueAxisRange(double low, double high, int ticks)
{
    if (!std::isfinite(low) || !std::isfinite(high) || !(high > low) || ticks < 2)
        return {low, high, std::max(ticks, 2)};
    // Qt Charts' loose nice numbers, counted in doubles.
    const double step = niceNumber(niceNumber(high - low, true) / (ticks - 1), false);
    const double first = std::floor(low / step);
    const double last = std::ceil(high / step);
    const double count = last - first + 1;
    if (!(step > 0) || !std::isfinite(count) || count > 100)
        return {low, high, ticks};
    return {first * step, last * step, int(count)};
}

void ChartPlot::buildLineOrBar()
{
    const PreparedChart &prepared = *m_prepared;
    QAbstractAxis *xAxis = categoryAxis(prepared.points->categories);
    auto *yAxis = new QValueAxis;
    chart()->addAxis(xAxis, Qt::AlignBottom);
    chart()->addAxis(yAxis, Qt::AlignLeft);
    // Qt Charts stacks an axis's grid at 2 and its line and ticks at 3, below its series.
    m_axisLines = new ChartAxisLines(chart(), 3);
    if (m_kind == ChartSpec::Kind::bar) {
        // The series holds no values: it names the legend's entries and keeps the axes' domain,
        // while one item draws every bar.
        auto *bars = new QStackedBarSeries;
        for (const QString &name : prepared.series)
            bars->append(new QBarSet(chartLabel(name)));
        chart()->addSeries(bars);
        bars->attachAxis(xAxis);
        bars->attachAxis(yAxis);
        m_bars = new ChartBars(prepared.bars, chart());
        m_bars->setZValue(chart()->legend()->zValue() - 0.5);
    } else {
        // As the bars: the series hold no points, one item draws every line.
        for (const QString &name : prepared.series) {
            auto *line = new QLineSeries;
            line->setName(chartLabel(name));
            chart()->addSeries(line);
            line->attachAxis(xAxis);
            line->attachAxis(yAxis);
        }
        m_lines = new ChartLines(chart());
        m_lines->setZValue(chart()->legend()->zValue() - 0.5);
        fillLines();
    }
    m_valueAxis = yAxis;
    connect(chart(), &QChart::plotAreaChanged, this, &ChartPlot::placeMarks);
    connect(yAxis, &QValueAxis::rangeChanged, this, &ChartPlot::placeMarks);
    // Each attached series would otherwise narrow the axis to its own values.
    const double low = prepared.low;
    const double high = prepared.high;
    // Equal values get room around them, ±1 where that is not lost in their magnitude.
    const double pad = low == high ? std::max(1.0, std::abs(low) * 1e-9) : 0.0;
    const ValueAxisRange axis = niceValueAxisRange(low - pad, high + pad, yAxis->tickCount());
    yAxis->setRange(axis.low, axis.high);
    yAxis->setTickCount(axis.ticks);
    yAxis->setLabelFormat(QStringLiteral("%.10g"));
    placeMarks();
    chart()->legend()->setVisible(true);
    chart()->legend()->setAlignment(Qt::AlignBottom);
    m_rule = new QGraphicsLineItem(chart());
    m_rule->setZValue(100);
    m_rule->hide();
}

// The device pixels across the widget: the plot area is narrower, so thinning to these keeps
// at least one column per pixel of the plot.
int ChartPlot::pixelColumns() const
{
    return std::max(1, int(std::ceil(width() * devicePixelRatioF())));
}

// A line of many more points than the plot has pixels is drawn from each pixel column's
// first, lowest, highest and last point: the same picture, painted in a fraction of the time.
// The read-out still reads every point. A long line thinned for another width is drawn as it is
// while a worker thins it again, so a resize keeps the main thread free: its points are real
// ones, only a column's worth of them fewer or more than the new width would keep.
void ChartPlot::fillLines()
{
    if (!m_lines)
        return;
    m_lineColumns = pixelColumns();
    ++m_thinning;
    if (m_prepared->drawnColumns != m_lineColumns) {
        if (m_prepared->drawnColumns > 0 && pointCount(m_prepared->lines) > kThinInPlacePoints) {
            thinInBackground(this, m_thinning, m_prepared->lines,
                             m_prepared->points->categories.size(), m_lineColumns);
        } else {
            thinLines(*m_prepared, m_lineColumns);
        }
    }
    m_lines->setLines(m_prepared->drawnLines);
}

QCoro::Task<> ChartPlot::thinInBackground(QPointer<ChartPlot> self, quint64 generation,
                                          QList<QList<QPointF>> lines, qsizetype slotCount,
                                          int columns)
{
    QFuture<QList<QList<QPointF>>> thinning = runInBackground(
        [lines = std::move(lines), slotCount, columns] { return thinned(lines, slotCount, columns); });
    QList<QList<QPointF>> drawn = co_await std::move(thinning);
    if (!self || generation != self->m_thinning)
        co_return;
    self->m_prepared->drawnLines = std::move(drawn);
    self->m_prepared->drawnColumns = columns;
    self->m_lines->setLines(self->m_prepared->drawnLines);
}

void ChartPlot::placeMarks()
{
    const double low = m_valueAxis->min();
    const double high = m_valueAxis->max();
    if (m_bars)
        m_bars->setFrame(chart()->plotArea(), low, high);
    if (m_lines) {
        const double slotCount = double(m_prepared->points->categories.size());
        m_lines->setFrame(chart()->plotArea(), -0.5, slotCount - 0.5, low, high);
    }
    // A pointer that stayed where it was reads what lies under it now: on the next turn, once
    // the chart has mapped its values onto the new plot area too.
    if (m_hoverSlot && !m_hoverAgainPending) {
        m_hoverAgainPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_hoverAgainPending = false;
                if (m_hoverSlot)
                    hoverAt(m_hoverPoint);
            },
            Qt::QueuedConnection);
    }
}

void ChartPlot::buildPie()
{
    auto *pie = new QPieSeries;
    pie->setPieSize(1.0);
    pie->setHoleSize(kHoleRatio);
    double total = 0;
    for (const ChartSlice &slice : *m_prepared->slices) {
        pie->append(sectorLabel(slice.pct).value_or(QString()), slice.value);
        total += slice.value;
    }
    chart()->addSeries(pie);
    chart()->legend()->setVisible(true);
    chart()->legend()->setAlignment(Qt::AlignRight);

    m_total = new QWidget(this);
    m_total->setObjectName(QStringLiteral("chartTotal"));
    m_total->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *stack = new QVBoxLayout(m_total);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(1);
    stack->setSizeConstraint(QLayout::SetFixedSize);
    QLabel *caption = centredLabel(KitFonts::system(KitFonts::kCaption2), m_total);
    caption->setObjectName(QStringLiteral("chartTotalCaption"));
    caption->setText(QStringLiteral("Total"));
    QLabel *sum = centredLabel(KitFonts::system(KitFonts::kCallout, QFont::Bold), m_total);
    sum->setObjectName(QStringLiteral("chartTotalValue"));
    sum->setText(chartNumberText(total));
    stack->addWidget(caption);
    stack->addWidget(sum);
    m_total->show();
}

void ChartPlot::styleChart()
{
    const bool dark = KitColors::isDark(this);
    chart()->setTheme(dark ? QChart::ChartThemeDark : QChart::ChartThemeLight);
    chart()->setBackgroundVisible(false);
    chart()->setMargins(QMargins(4, 4, 4, 4));
    chart()->legend()->setLabelColor(KitColors::primary(dark));
    chart()->legend()->setFont(KitFonts::system(KitFonts::kCaption));
    const QColor secondary = KitColors::secondary(dark);
    for (QAbstractAxis *axis : chart()->axes())
        styleAxis(axis, dark);
    colourSeries(dark);
    if (m_rule) {
        QPen pen(KitColors::withOpacity(secondary, 0.25), 1);
        pen.setDashPattern({3, 3});
        m_rule->setPen(pen);
    }
    const QList<QAbstractSeries *> series = chart()->series();
    if (series.isEmpty() || m_kind != ChartSpec::Kind::pie)
        return;
    auto *pie = static_cast<QPieSeries *>(series.first());
    QFont labelFont = KitFonts::system(KitFonts::kCaption2, QFont::Bold);
    const QList<QPieSlice *> slices = pie->slices();
    const QList<QLegendMarker *> markers = chart()->legend()->markers(pie);
    for (qsizetype i = 0; i < slices.size(); ++i) {
        QPieSlice *slice = slices.at(i);
        const double pct = m_prepared->slices->at(i).pct;
        slice->setLabelVisible(sectorLabel(pct).has_value());
        slice->setLabelPosition(QPieSlice::LabelInsideHorizontal);
        slice->setLabelColor(Qt::white);
        slice->setLabelFont(labelFont);
        // A border in the card's colour stands for the gap between sectors.
        slice->setBorderColor(chartCardFill(dark));
        slice->setBorderWidth(kSliceGap);
        if (i < markers.size())
            markers.at(i)->setLabel(chartLabel(m_prepared->slices->at(i).label));
    }
    if (m_total) {
        m_total->findChild<QLabel *>(QStringLiteral("chartTotalCaption"))
            ->setStyleSheet(QStringLiteral("color: %1").arg(secondary.name()));
        m_total->findChild<QLabel *>(QStringLiteral("chartTotalValue"))
            ->setStyleSheet(QStringLiteral("color: %1").arg(KitColors::primary(dark).name()));
    }
}

QColor chartCardFill(bool dark)
{
    const int level = dark ? 38 : 247;
    return {level, level, level};
}

void ChartPlot::colourSeries(bool dark)
{
    const QList<QAbstractSeries *> series = chart()->series();
    qsizetype next = 0;
    QList<QColor> lineColours;
    for (QAbstractSeries *one : series) {
        if (auto *bars = qobject_cast<QStackedBarSeries *>(one)) {
            QList<QColor> colours;
            for (QBarSet *set : bars->barSets()) {
                colours.append(paletteColor(next++, dark));
                set->setColor(colours.last());
                set->setBorderColor(Qt::transparent);
            }
            if (m_bars)
                m_bars->setColours(std::move(colours));
        } else if (auto *line = qobject_cast<QLineSeries *>(one)) {
            // The pen colours the legend's marker; the item draws the line.
            line->setPen(QPen(paletteColor(next++, dark), ChartLines::kPenWidth));
            lineColours.append(line->pen().color());
        } else if (auto *pie = qobject_cast<QPieSeries *>(one)) {
            for (QPieSlice *slice : pie->slices())
                slice->setColor(paletteColor(next++, dark));
        }
    }
    if (m_lines)
        m_lines->setColours(std::move(lineColours));
}

std::optional<QRectF> ChartPlot::plotRect() const
{
    if (chart()->series().isEmpty())
        return std::nullopt;
    const QRectF inScene = chart()->mapRectToScene(chart()->plotArea());
    return QRectF(mapFromScene(inScene.topLeft()), mapFromScene(inScene.bottomRight()));
}

std::optional<qsizetype> ChartPlot::slotAt(const QPointF &point) const
{
    const std::optional<QRectF> plot = plotRect();
    if (!plot || !plotContains(*plot, point) || !m_prepared || !m_prepared->points)
        return std::nullopt;
    const QPointF inChart = chart()->mapFromScene(mapToScene(point.toPoint()));
    const double slot = std::round(chart()->mapToValue(inChart).x());
    const QStringList &categories = m_prepared->points->categories;
    if (!std::isfinite(slot) || slot < 0 || slot >= double(categories.size()))
        return std::nullopt;
    return qsizetype(slot);
}

void ChartPlot::hoverAt(const QPointF &point)
{
    m_hoverPoint = point;
    if (!m_prepared || !m_prepared->isDrawable())
        return;
    if (m_kind == ChartSpec::Kind::pie) {
        const std::optional<qsizetype> slice = sliceAt(point, plotRect(), *m_prepared->slices);
        m_hoverSliceLabel
            = slice ? std::optional(m_prepared->slices->at(*slice).label) : std::nullopt;
    } else {
        m_hoverSlot = slotAt(point);
        m_hoverCategory = m_hoverSlot ? std::optional(m_prepared->points->categories.at(*m_hoverSlot))
                                      : std::nullopt;
        placeRule();
    }
    refreshReadOut();
}

void ChartPlot::hoverEnded()
{
    m_hoverCategory.reset();
    m_hoverSlot.reset();
    m_hoverSliceLabel.reset();
    if (m_rule)
        m_rule->hide();
    refreshReadOut();
}

void ChartPlot::placeRule()
{
    if (!m_rule)
        return;
    if (!m_hoverSlot) {
        m_rule->hide();
        return;
    }
    const QRectF plot = chart()->plotArea();
    const double x = chart()->mapToPosition(QPointF(double(*m_hoverSlot), 0)).x();
    m_rule->setLine(x, plot.top(), x, plot.bottom());
    m_rule->show();
}

void ChartPlot::refreshReadOut()
{
    ChartReadOut::Rows rows;
    QString title;
    if (m_hoverSlot) {
        title = *m_hoverCategory;
        const QList<ChartPoint> &points = m_prepared->points->points;
        const qsizetype end = m_prepared->slotStarts.at(*m_hoverSlot + 1);
        for (qsizetype at = m_prepared->slotStarts.at(*m_hoverSlot); at < end; ++at) {
            const ChartPoint &point = points.at(m_prepared->slotPoints.at(at));
            rows.append({point.series, chartNumberText(point.value)});
        }
    } else if (m_hoverSliceLabel) {
        for (const ChartSlice &slice : *m_prepared->slices) {
            if (slice.label != *m_hoverSliceLabel)
                continue;
            title = slice.label;
            rows = {{QStringLiteral("Value"), chartNumberText(slice.value)},
                    {QStringLiteral("Share"), percentText(slice.pct)}};
            break;
        }
    }
    if (rows.isEmpty()) {
        m_readOut->hide();
        return;
    }
    m_readOut->setContent(title, rows);
    m_readOut->adjustSize();
    m_readOut->move(tooltipOffset(m_hoverPoint, m_readOut->size(), size()).toPoint());
    m_readOut->show();
    m_readOut->raise();
}

void ChartPlot::placeTotal()
{
    if (!m_total)
        return;
    m_total->adjustSize();
    const QPoint centre = rect().center() - QPoint(kTotalLeftShift, 0);
    m_total->move(centre - QPoint(m_total->width() / 2, m_total->height() / 2));
    m_total->raise();
}

void ChartPlot::mouseMoveEvent(QMouseEvent *event)
{
    hoverAt(event->position());
    QChartView::mouseMoveEvent(event);
}

void ChartPlot::leaveEvent(QEvent *event)
{
    hoverEnded();
    QChartView::leaveEvent(event);
}

bool ChartPlot::viewportEvent(QEvent *event)
{
    // The viewport takes the pointer, so its leaving is the chart's.
    if (event->type() == QEvent::Leave)
        hoverEnded();
    // The axes make their grid lines, ticks and labels as they are laid out, after the series
    // were built: those are kept as images too before they are painted.
    if (event->type() == QEvent::Paint && m_prepared && m_prepared->isDrawable()
        && m_kind != ChartSpec::Kind::pie) {
        if (m_axisLines)
            m_axisLines->follow();
        cachePainting(chart(), chart()->legend());
    }
    return QChartView::viewportEvent(event);
}

void ChartPlot::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    if (m_lines && pixelColumns() != m_lineColumns)
        fillLines();
    placeTotal();
    placeRule();
}

void ChartPlot::changeEvent(QEvent *event)
{
    QChartView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        styleChart();
}

} // namespace vantorel
