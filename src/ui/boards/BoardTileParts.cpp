/*
 * Draws the two interactive pieces of a tile card, the handle that starts a drag-and-drop and the
 * edge strip that reports a resize. Neither knows the card: hover and resize state comes in
 * through setters, and events go out through std::function members that are tested before each
 * call. In both, a left press stores a position in m_pressAt, and moves do nothing until the
 * pointer has gone far enough from it. The handle then runs the whole drag from inside its move
 * handler, while the grip goes on sending global positions until the release.
 */
#include "BoardTileParts.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace vantorel {

namespace {

constexpr int kMarker = 10;
// Padding, marker and the gap before the name.
constexpr int kNameLeft = 5 + kMarker + 8;
// Manhattan distance, so 1 px right plus 1 px down already makes a drag. Anything less still ends
// as a tap.
constexpr int kMinimumGripDrag = 2;

} // namespace

BoardTileHandle::BoardTileHandle(const QColor &swatch, QWidget *parent)
    : QWidget(parent),
      m_swatch(swatch)
{
    setObjectName(QStringLiteral("tileHandle"));
    setToolTip(QStringLiteral("Drag to reorder this tile"));
    setFont(KitFonts::system(12, QFont::DemiBold));
    // As wide as the name when there is room; narrower, the name is cut at its tail.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void BoardTileHandle::setName(const QString &name)
{
    m_name = name;
    // sizeHint depends on the name, so the layout has to ask for it again.
    updateGeometry();
    update();
}

// Mirrors the name rectangle in paintEvent: a name 60.2 px wide asks for 23 + 61 + 2 + 5 = 91 px.
// Change the paddings in both places together.
QSize BoardTileHandle::sizeHint() const
{
    // A pixel or two over the rounded advance, so that a name that fits is never cut.
    return {kNameLeft + qCeil(QFontMetricsF(font()).horizontalAdvance(m_name)) + 2 + 5,
            fontMetrics().height() + 6};
}

QSize BoardTileHandle::minimumSizeHint() const
{
    // 43 px in all, of which the right padding takes 5, so the cut name keeps 15.
    return {kNameLeft + 20, fontMetrics().height() + 6};
}

void BoardTileHandle::setTileHovered(bool hovered)
{
    if (m_tileHovered == hovered)
        return;
    m_tileHovered = hovered;
    update();
}

void BoardTileHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    if (m_tileHovered) {
        QPainterPath back;
        back.addRoundedRect(QRectF(rect()), 5, 5);
        painter.fillPath(back, KitColors::withOpacity(KitColors::primary(dark), 0.06));
    }
    // The symbol and the dot share this box, so the name stays put when hovering swaps one for the
    // other.
    const QRectF marker(5, (height() - kMarker) / 2.0, kMarker, kMarker);
    if (m_tileHovered) {
        KitSymbols::draw(painter, QStringLiteral("line.3.horizontal"), marker, 9,
                         KitColors::secondary(dark));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_swatch);
        painter.drawEllipse(marker.center(), 3.5, 3.5);
    }
    const QRect nameRect = rect().adjusted(kNameLeft, 0, -5, 0);
    painter.setPen(KitColors::primary(dark));
    painter.drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(m_name, Qt::ElideRight, nameRect.width()));
}

void BoardTileHandle::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // An unset callback counts as no resize running.
    if (!resizing || !resizing())
        setCursor(Qt::OpenHandCursor);
}

void BoardTileHandle::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (!resizing || !resizing())
        unsetCursor();
}

void BoardTileHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressAt = event->position().toPoint();
}

void BoardTileHandle::mouseMoveEvent(QMouseEvent *event)
{
    // No release handler clears m_pressAt, so after a plain click it stays set. The button test
    // keeps such a leftover from starting a drag.
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - *m_pressAt).manhattanLength()
        < QApplication::startDragDistance())
        return;
    // Cleared before exec, which runs its own event loop: a move delivered meanwhile must not
    // start a second drag.
    m_pressAt.reset();
    if (onDragBegin)
        onDragBegin();
    auto *drag = new QDrag(this);
    auto *mime = new QMimeData;
    mime->setText(dragText ? dragText() : QString());
    // The drag takes ownership of the mime data.
    drag->setMimeData(mime);
    drag->setPixmap(dragPreview());
    // Blocks until the drop or the cancel, and Qt disposes of the QDrag itself. No member is
    // touched afterwards.
    drag->exec(Qt::MoveAction);
}

// A capsule with the swatch dot and the name, as the pointer carries it.
QPixmap BoardTileHandle::dragPreview() const
{
    const QFont font = KitFonts::system(KitFonts::kCaption, QFont::DemiBold);
    const QFontMetrics metrics(font);
    const QString name = metrics.elidedText(m_name, Qt::ElideRight, 240);
    // Padding 8, dot 6, gap 6, the name, padding 8: a name of 100 px gives a capsule 128 px wide,
    // with the text starting at 20.
    const QSize size(8 + 6 + 6 + metrics.horizontalAdvance(name) + 8, metrics.height() + 10);
    const qreal dpr = devicePixelRatioF();
    // Allocated in device pixels, so 128 x 24 becomes 256 x 48 at a ratio of 2. Setting the ratio
    // lets the painting below stay in logical units.
    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap has undefined content, which would show outside the rounded corners.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), size.height() / 2.0,
                           size.height() / 2.0);
    painter.fillPath(capsule, dark ? QColor(50, 50, 52, 235) : QColor(246, 246, 246, 235));
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_swatch);
    painter.drawEllipse(QPointF(8 + 3, size.height() / 2.0), 3, 3);
    painter.setPen(KitColors::primary(dark));
    painter.setFont(font);
    painter.drawText(QRectF(8 + 6 + 6, 0, size.width() - 20, size.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, name);
    return pixmap;
}

BoardTileGrip::BoardTileGrip(Qt::Edge edge, QWidget *parent)
    : QWidget(parent),
      m_edge(edge)
{
    setObjectName(edge == Qt::RightEdge ? QStringLiteral("trailingGrip")
                                        : QStringLiteral("leadingGrip"));
    setFixedWidth(kWidth);
    setAttribute(Qt::WA_Hover);
}

// The first match wins, so a grip being resized keeps full strength even when the pointer runs off
// it.
double BoardTileGrip::indicatorOpacity() const
{
    if (m_resizing)
        return 1;
    if (m_hovered)
        return 0.8;
    return m_tileHovered ? 0.5 : 0;
}

void BoardTileGrip::setTileHovered(bool hovered)
{
    m_tileHovered = hovered;
    update();
}

void BoardTileGrip::setResizing(bool resizing)
{
    m_resizing = resizing;
    update();
}

void BoardTileGrip::paintEvent(QPaintEvent *)
{
    const double opacity = indicatorOpacity();
    if (opacity <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // In the 14 px strip the right-hand capsule covers x 7 to 11 and the left-hand one 3 to 7,
    // each 3 px from its own outer edge.
    const double x = m_edge == Qt::RightEdge ? width() - 3 - 4 : 3;
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(x, (height() - 32) / 2.0, 4, 32), 2, 2);
    painter.fillPath(capsule,
                     KitColors::withOpacity(KitColors::secondary(KitColors::isDark(this)), opacity));
}

void BoardTileGrip::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    setCursor(Qt::SizeHorCursor);
    if (onHoverChanged)
        onHoverChanged(true);
    update();
}

void BoardTileGrip::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    // During a resize the pointer may slip off the strip, and the sizing cursor has to survive
    // that.
    if (!m_resizing)
        unsetCursor();
    if (onHoverChanged)
        onHoverChanged(false);
    update();
}

void BoardTileGrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Global, because the strip moves with the card's edge during a resize and local positions
    // would shift under a still pointer.
    m_pressAt = event->globalPosition().toPoint();
    m_dragging = false;
}

void BoardTileGrip::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressAt)
        return;
    const QPoint at = event->globalPosition().toPoint();
    // Tested only until the drag starts. Coming back to the press point later is still reported,
    // so a resize can be undone in one motion.
    if (!m_dragging && (at - *m_pressAt).manhattanLength() < kMinimumGripDrag)
        return;
    m_dragging = true;
    if (onDragChanged)
        onDragChanged(at);
}

void BoardTileGrip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressAt)
        return;
    m_pressAt.reset();
    // A press ends in either onDragEnded or onTap, not both. The state is cleared before the
    // callback, so the card finds the grip at rest.
    if (m_dragging) {
        m_dragging = false;
        if (onDragEnded)
            onDragEnded();
        return;
    }
    if (onTap)
        onTap();
}

} // namespace vantorel
