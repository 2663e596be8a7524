#include "ThinScroller.h"

#include "KitColors.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionSlider>

namespace vantorel {

namespace {

// Geometry and drawing of the thin bar; hit testing follows from the same rectangles.
class ThinScrollerStyle : public QProxyStyle
{
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override
    {
        switch (metric) {
        case PM_ScrollBarExtent:
            return ThinScroller::kWidth;
        case PM_ScrollBarSliderMin:
            return ThinScroller::kMinimumKnob;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override
    {
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (control != CC_ScrollBar || !bar)
            return QProxyStyle::subControlRect(control, option, sub, widget);
        const bool vertical = bar->orientation == Qt::Vertical;
        const QRect groove = bar->rect;
        const int track = vertical ? groove.height() : groove.width();
        const int range = bar->maximum - bar->minimum;
        int length = track;
        if (range > 0) {
            const qint64 page = qMax(1, bar->pageStep);
            length = int(qint64(track) * page / (qint64(range) + page));
            length = qBound(qMin(ThinScroller::kMinimumKnob, track), length, track);
        }
        const int start = range > 0
            ? sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                      track - length, bar->upsideDown)
            : 0;
        const auto span = [&](int from, int size) {
            return vertical ? QRect(groove.left(), groove.top() + from, groove.width(), size)
                            : QRect(groove.left() + from, groove.top(), size, groove.height());
        };
        switch (sub) {
        case SC_ScrollBarGroove:
            return groove;
        case SC_ScrollBarSlider:
            return span(start, length);
        case SC_ScrollBarSubPage:
            return span(0, start);
        case SC_ScrollBarAddPage:
            return span(start + length, track - start - length);
        default:
            return {}; // no arrow buttons
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget) const override
    {
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (control != CC_ScrollBar || !bar)
            return QProxyStyle::drawComplexControl(control, option, painter, widget);
        const bool dark = KitColors::isDark(bar->palette);
        const QColor primary = KitColors::primary(dark);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        // Slot: a faint track across the whole bar.
        painter->setBrush(KitColors::withOpacity(primary, 0.04));
        painter->drawRect(bar->rect);
        if (bar->maximum > bar->minimum) {
            const QRectF knob = QRectF(subControlRect(control, option, SC_ScrollBarSlider, widget))
                                    .adjusted(2, 2, -2, -2);
            const bool active = (bar->activeSubControls & SC_ScrollBarSlider)
                && (bar->state & (State_MouseOver | State_Sunken));
            painter->setBrush(KitColors::withOpacity(primary, active ? 0.5 : 0.3));
            const qreal radius = qMin(knob.width(), knob.height()) / 2;
            painter->drawRoundedRect(knob, radius, radius);
        }
        painter->restore();
    }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ScrollBar_ContextMenu)
            return false;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// One style object serves every thin bar; the application owns it, so it outlives them all.
QStyle *thinScrollerStyle()
{
    static QPointer<ThinScrollerStyle> style;
    if (!style) {
        style = new ThinScrollerStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

} // namespace

ThinScroller::ThinScroller(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{
    setStyle(thinScrollerStyle());
    setAttribute(Qt::WA_Hover);
}

void useThinScrollers(QAbstractScrollArea *scrollArea)
{
    if (!scrollArea)
        return;
    if (scrollArea->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        scrollArea->setVerticalScrollBar(new ThinScroller(Qt::Vertical));
    if (scrollArea->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        scrollArea->setHorizontalScrollBar(new ThinScroller(Qt::Horizontal));
}

} // namespace vantorel
