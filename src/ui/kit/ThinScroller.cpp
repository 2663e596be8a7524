/*
 * Replaces an area's scroll bars with narrow ones drawn by one shared proxy style.
 * useThinScrollers creates the bars, each bar takes the style in its constructor, and Qt then asks
 * the style for sizes, part rectangles and painting. subControlRect works out the knob and
 * drawComplexControl reuses it, so the knob is drawn where it can be grabbed; pillPath shapes both
 * knob and track.
 */
#include "ThinScroller.h"

#include "KitColors.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionSlider>
#include <Qsci/qsciscintillabase.h>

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

    // The knob takes the page's share of the whole content, and its start is the slider position
    // scaled to the space left over. With a track of 200, a range of 0 to 300 and a page of 100 it
    // is 200 * 100 / 400 = 50 long; at position 150 it starts at 75, leaving 75 on each side for
    // the page areas. With no range it fills the track.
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
            // 64 bits, since a track of 1000 times a page of 3000000 would overflow int.
            const qint64 page = qMax(1, bar->pageStep);
            length = int(qint64(track) * page / (qint64(range) + page));
            // A large range would shrink the knob to almost nothing, so it is held at 20 or more.
            // On a shorter track the minimum drops to the track's length, which keeps the lower
            // bound from passing the upper.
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
        // Read from the option's palette, because a style may be called with a null widget.
        const bool dark = KitColors::isDark(bar->palette);
        const QColor secondary = KitColors::secondary(dark);
        const QRectF bounds(bar->rect);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        // Linux has no legacy scroller style, so the bar behaves as an overlay one: the
        // track shows only while the pointer is over the bar or it is pressed.
        if (bar->state & (State_MouseOver | State_Sunken))
            painter->fillPath(ThinScroller::pillPath(bounds, ThinScroller::kInset, bounds),
                              KitColors::withOpacity(secondary, 0.12));
        const QRectF knob(subControlRect(control, option, SC_ScrollBarSlider, widget));
        // With nothing to scroll the slider rectangle still covers the track, so the range is
        // tested here to leave the knob out.
        if (bar->maximum > bar->minimum && knob.width() > 0 && knob.height() > 0)
            painter->fillPath(ThinScroller::pillPath(knob, ThinScroller::kInset, bounds),
                              KitColors::withOpacity(secondary, 0.55));
        painter->restore();
    }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // Turns off the menu Qt would open for a right click on the bar.
        if (hint == SH_ScrollBar_ContextMenu)
            return false;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// One style object serves every thin bar; the application owns it, so it outlives them all.
QStyle *thinScrollerStyle()
{
    // The application deletes the style as its child; the QPointer then turns null, so a later
    // call makes a new style instead of returning a dangling pointer.
    static QPointer<ThinScrollerStyle> style;
    if (!style) {
        style = new ThinScrollerStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

} // namespace

QPainterPath ThinScroller::pillPath(const QRectF &rect, qreal inset, const QRectF &bounds)
{
    QRectF bar;
    // Direction and thickness come from bounds, so a knob shorter than it is wide keeps its
    // direction. In a bar 9 wide with inset 2 the pill is 5 thick: a knob 50 long is drawn 46
    // long, and one of 6 is raised from 2 to 5, a circle.
    if (bounds.height() >= bounds.width()) {
        const qreal thick = std::max<qreal>(1, bounds.width() - 2 * inset);
        bar = QRectF(bounds.left() + (bounds.width() - thick) / 2, rect.top() + inset, thick,
                     std::max(thick, rect.height() - 2 * inset));
    } else {
        const qreal thick = std::max<qreal>(1, bounds.height() - 2 * inset);
        bar = QRectF(rect.left() + inset, bounds.top() + (bounds.height() - thick) / 2,
                     std::max(thick, rect.width() - 2 * inset), thick);
    }
    const qreal radius = std::min(bar.width(), bar.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(bar, radius, radius);
    return path;
}

ThinScroller::ThinScroller(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{
    // setStyle does not take ownership, so many bars can share the object.
    setStyle(thinScrollerStyle());
    setAttribute(Qt::WA_Hover);
}

void useThinScrollers(QAbstractScrollArea *scrollArea)
{
    if (!scrollArea)
        return;
    // QScintilla connects its scroll bars in its constructor; a plain swap would leave the
    // new ones unconnected.
    auto *editor = qobject_cast<QsciScintillaBase *>(scrollArea);
    // A bar shown only as needed is replaced even while hidden. Qt deletes the bar that
    // setVerticalScrollBar replaces, so pointers and connections to the old one do not survive
    // this call.
    if (scrollArea->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
        auto *bar = new ThinScroller(Qt::Vertical);
        if (editor)
            editor->replaceVerticalScrollBar(bar);
        else
            scrollArea->setVerticalScrollBar(bar);
    }
    if (scrollArea->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
        auto *bar = new ThinScroller(Qt::Horizontal);
        if (editor)
            editor->replaceHorizontalScrollBar(bar);
        else
            scrollArea->setHorizontalScrollBar(bar);
    }
}

} // namespace vantorel
