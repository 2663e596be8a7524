/*
 * Shows one chart widget at a time, made by ChatEmbeddedViews or, when that returns none, by a
 * titled placeholder. setInputs compares the new inputs with the kept ones through sameChart and
 * leaves the chart alone when they match. Otherwise it stores them, drops the old widget and
 * builds another from what it stored.
 */
#include "ChatChartBlock.h"

#include "ChatEmbeddedViews.h"
#include "ChatToneLabel.h"

#include "core/results/ResultFileWrites.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbolView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace vantorel {

namespace {

// Two absent pins are the same, and an absent one differs from a present one. Themes are compared
// by id alone.
bool samePin(const std::optional<ChartPinContext> &a, const std::optional<ChartPinContext> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a
        || (a->connectionID == b->connectionID && a->sql == b->sql
            && a->defaultName == b->defaultName && a->theme.id == b->theme.id);
}

// What stands in for the chart while the boards area has registered no chart view.
class ChartPlaceholder : public QWidget
{
public:
    explicit ChartPlaceholder(const QString &title, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("ChatChartPlaceholder"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(64);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(8);
        auto *symbol = new KitSymbolView(QStringLiteral("chart.xyaxis.line"), 16, this);
        symbol->setTone(KitSymbolView::Tone::Secondary);
        row->addWidget(symbol);
        auto *label = new ChatToneLabel(ChatToneLabel::Tone::secondary,
                                        KitFonts::system(KitFonts::kCallout), this);
        label->setSingleLine(true);
        label->setFullText(title);
        row->addWidget(label, 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = KitColors::isDark(this);
        // Half a pixel of inset puts the outline, one pixel wide, on whole pixels inside the
        // widget: a height of 64 runs from 0.5 to 63.5.
        KitPainting::roundedRect(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14,
                                 KitColors::withOpacity(KitColors::systemGrey(dark), 0.12),
                                 KitColors::separator(dark), 1);
    }
};

} // namespace

ChatChartBlock::ChatChartBlock(UserDefaults &defaults, QWidget *parent)
    : QWidget(parent), m_defaults(defaults), m_stack(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("ChatChartBlock"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    m_stack->setContentsMargins(0, 0, 0, 0);
}

void ChatChartBlock::setInputs(Inputs inputs)
{
    // Before the first call the kept inputs are mere defaults; m_made keeps inputs equal to them
    // from being skipped with no chart made.
    if (m_made && sameChart(inputs))
        return;
    m_inputs = std::move(inputs);
    m_made = true;
    if (m_chart) {
        // The old chart leaves the layout at once but is deleted when control returns to the event
        // loop, so a call still running in it can finish.
        m_chart->hide();
        m_chart->setParent(nullptr);
        m_chart->deleteLater();
    }
    m_chart = ChatEmbeddedViews::chartView(m_inputs.spec, m_inputs.result,
                                           m_inputs.humanizeHeaders, m_inputs.pin, m_defaults,
                                           m_inputs.fileWrites, this);
    m_placeholder = !m_chart;
    if (m_placeholder)
        m_chart = makePlaceholder();
    m_stack->addWidget(m_chart);
    m_chart->show();
}

// Results are compared by SQL, row count and column count, not cell by cell: going from 20 to 25
// rows makes a new chart. Two missing results match when the source is the same too.
bool ChatChartBlock::sameChart(const Inputs &inputs) const
{
    const bool sameResult = inputs.source == m_inputs.source
        && inputs.result.has_value() == m_inputs.result.has_value()
        && (!inputs.result
            || (inputs.result->sql == m_inputs.result->sql
                && inputs.result->rows.count() == m_inputs.result->rows.count()
                && inputs.result->columns.size() == m_inputs.result->columns.size()));
    return sameResult && inputs.spec == m_inputs.spec
        && inputs.humanizeHeaders == m_inputs.humanizeHeaders && samePin(inputs.pin, m_inputs.pin);
}

QWidget *ChatChartBlock::makePlaceholder()
{
    // A missing title and an empty one both end up as "Chart".
    const QString title = m_inputs.spec.title.value_or(QString());
    return new ChartPlaceholder(title.isEmpty() ? QStringLiteral("Chart") : title, this);
}

} // namespace vantorel
