#include "CachedScrollBar.h"

#include <QPainter>
#include <QStyleOptionSlider>

namespace vantorel {

CachedScrollBar::CachedScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{ }

const QPixmap &CachedScrollBar::picture(Picture &picture, const Key &key,
                                        const QStyleOptionSlider &option, QPoint origin)
{
    if (picture.key == key && !picture.pixmap.isNull())
        return picture.pixmap;
    picture.key = key;
    picture.pixmap = QPixmap(key.size * key.ratio);
    picture.pixmap.setDevicePixelRatio(key.ratio);
    picture.pixmap.fill(Qt::transparent);
    QPainter painter(&picture.pixmap);
    // The style draws in the bar's coordinates; the picture starts at origin.
    painter.translate(-origin);
    style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
    ++m_drawn;
    return picture.pixmap;
}

void CachedScrollBar::paintEvent(QPaintEvent *event)
{
    // Under the pointer or held, the bar shows which part is hovered or pressed, which only
    // the plain bar knows: the style draws it whole.
    if (underMouse() || isSliderDown()) {
        QScrollBar::paintEvent(event);
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    const QRect slider
        = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // Styles draw the knob's outline a pixel past its rectangle.
    const QRect knob = slider.adjusted(-2, -2, 2, 2).intersected(rect());
    Key key;
    key.ratio = devicePixelRatio();
    key.palette = option.palette.cacheKey();
    key.state = int(option.state);
    key.active = int(option.activeSubControls);
    // The arrow buttons of some styles look disabled at either end.
    key.ends = (option.sliderValue <= option.minimum ? 1 : 0)
        | (option.sliderValue >= option.maximum ? 2 : 0)
        | (option.maximum > option.minimum ? 4 : 0);

    QPainter painter(this);
    Key whole = key;
    whole.size = size();
    // In the style's order: the groove, the knob over it, the arrow buttons over the knob's
    // outline.
    QStyleOptionSlider groove = option;
    groove.subControls
        = QStyle::SC_ScrollBarGroove | QStyle::SC_ScrollBarAddPage | QStyle::SC_ScrollBarSubPage;
    painter.drawPixmap(0, 0, picture(m_groove, whole, groove, QPoint()));
    if (!knob.isEmpty()) {
        QStyleOptionSlider knobOnly = option;
        knobOnly.subControls = QStyle::SC_ScrollBarSlider;
        Key knobKey = key;
        knobKey.size = knob.size();
        knobKey.inset = slider.topLeft() - knob.topLeft();
        painter.drawPixmap(knob.topLeft(), picture(m_knob, knobKey, knobOnly, knob.topLeft()));
    }
    QStyleOptionSlider buttons = option;
    buttons.subControls = QStyle::SC_ScrollBarAddLine | QStyle::SC_ScrollBarSubLine
        | QStyle::SC_ScrollBarFirst | QStyle::SC_ScrollBarLast;
    painter.drawPixmap(0, 0, picture(m_buttons, whole, buttons, QPoint()));
}

} // namespace vantorel
