/*
 * Supplies the board canvas's drop surface and two overlays drawn on top of its cards. The surface
 * filters drags by whether they carry text and passes positions to callbacks its owner sets; an
 * unset callback is skipped, and a drop without one is refused. Both overlays ignore the mouse,
 * start hidden and animate one property: the caret its geometry, the column guides their opacity.
 * They raise themselves when they appear, because cards made later would otherwise be stacked
 * above them.
 */
#include "BoardCanvasParts.h"

#include "core/boards/BoardLayout.h"
#include "ui/kit/KitColors.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

namespace vantorel {

namespace {

bool carriesText(const QMimeData *mime)
{
    return mime && mime->hasText();
}

} // namespace

BoardCanvasContent::BoardCanvasContent(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("boardCanvas"));
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
}

void BoardCanvasContent::dragEnterEvent(QDragEnterEvent *event)
{
    if (!carriesText(event->mimeData())) {
        event->ignore();
        return;
    }
    // Without this accept Qt would send no move events for the drag. The position is reported at
    // once, so the owner can react before the first move.
    event->acceptProposedAction();
    if (onMove)
        onMove(event->position());
}

void BoardCanvasContent::dragMoveEvent(QDragMoveEvent *event)
{
    if (!carriesText(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    if (onMove)
        onMove(event->position());
    if (onDragNearEdge)
        onDragNearEdge(event->position());
}

void BoardCanvasContent::dragLeaveEvent(QDragLeaveEvent *event)
{
    QWidget::dragLeaveEvent(event);
    if (onExit)
        onExit();
}

void BoardCanvasContent::dropEvent(QDropEvent *event)
{
    // Qt sends no leave event before a drop, so onExit does not run here and the onDrop handler
    // has to clear its own drag state.
    const bool taken = carriesText(event->mimeData()) && onDrop && onDrop(event->position());
    if (taken) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

bool BoardCanvasContent::event(QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::HoverEnter || type == QEvent::HoverMove || type == QEvent::HoverLeave)
        && onHover)
        onHover();
    return QWidget::event(event);
}

BoardCaret::BoardCaret(QWidget *parent)
    : QWidget(parent), m_glide(new QPropertyAnimation(this, "geometry", this))
{
    setObjectName(QStringLiteral("boardCaret"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_glide->setDuration(100);
    m_glide->setEasingCurve(QEasingCurve::OutCubic);
    hide();
}

void BoardCaret::place(const QRectF &rect)
{
    // A running glide is stopped first, or it would go on writing its geometry over the one set
    // below.
    m_glide->stop();
    if (rect.isEmpty()) {
        hide();
        return;
    }
    // Rounds outward to whole pixels: a rect from x 10.4 to 13.4 becomes 10 to 14.
    const QRect target = rect.toAlignedRect();
    if (!isVisible()) {
        setGeometry(target);
        show();
        raise();
        return;
    }
    raise();
    m_glide->setStartValue(geometry());
    m_glide->setEndValue(target);
    m_glide->start();
}

void BoardCaret::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitColors::accent(KitColors::isDark(this)));
    const QRectF bounds = rect();
    const double radius = bounds.width() / 2;
    painter.drawRoundedRect(bounds, radius, radius);
}

BoardColumnGuides::BoardColumnGuides(QWidget *parent)
    : QWidget(parent), m_fade(new QPropertyAnimation(this, "opacity", this))
{
    setObjectName(QStringLiteral("boardColumnGuides"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_fade->setDuration(150);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    // The signal also comes at the end of a fade-in, so the flag decides whether the overlay may
    // hide.
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (!m_active)
            hide();
    });
    hide();
}

QList<QRectF> BoardColumnGuides::guideRects() const
{
    QList<QRectF> rects;
    // A column starts one unit width plus one gutter after the one before: with a unit of 100,
    // column 2 starts at 200 plus two gutters.
    for (int column = 0; column < BoardLayout::columns; ++column)
        rects.append(QRectF(column * (m_unitWidth + BoardLayout::gutter), 0, m_unitWidth,
                            m_height));
    return rects;
}

void BoardColumnGuides::setGrid(double unitWidth, double height)
{
    m_unitWidth = unitWidth;
    m_height = height;
    update();
}

void BoardColumnGuides::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    m_fade->stop();
    // Starts from the present opacity, so a fade turned round halfway, say at 0.4, goes on from
    // there without a jump.
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(active ? 1.0 : 0.0);
    if (active) {
        show();
        raise();
    }
    m_fade->start();
}

void BoardColumnGuides::setOpacity(double opacity)
{
    m_opacity = opacity;
    update();
}

void BoardColumnGuides::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    QColor line = KitColors::secondary(KitColors::isDark(this));
    line.setAlphaF(0.18f);
    QPen pen(line, 1);
    pen.setDashPattern({4, 4});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Drawn half a pixel inside, so the outline stays within each guide.
    for (const QRectF &guide : guideRects())
        painter.drawRoundedRect(guide.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

} // namespace vantorel
