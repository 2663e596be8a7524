#include "RunningGradientBorder.h"

#include "ShownAnimation.h"

#include <QConicalGradient>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace vantorel {

namespace {

// The band's stops as fractions of a clockwise turn from its start: brightest at 0.18, clear
// from 0.42 on.
struct BandStop
{
    double location;
    double alpha;
};
constexpr BandStop kBand[] = {{0, 0}, {0.1, 0.3}, {0.18, 0.55}, {0.26, 0.3}, {0.42, 0}, {1, 0}};

// Qt's conical gradient starts at 3 o'clock and runs counter-clockwise; the band starts at 12
// o'clock and runs clockwise, so its start angle is mirrored and its locations reversed.
QConicalGradient bandGradient(const QPointF &centre, double clockwiseDegrees, const QColor &color)
{
    QConicalGradient gradient(centre, 90 - clockwiseDegrees);
    for (const BandStop &stop : kBand) {
        QColor tinted = color;
        tinted.setAlphaF(float(stop.alpha));
        gradient.setColorAt(1 - stop.location, tinted);
    }
    return gradient;
}

// Degrees added on both sides of a repainted stretch: the gradient is drawn from a table of
// steps, so the band's ends may land a little outside their exact angles.
constexpr double kEdgeDegrees = 2;
// The ring is cut into tiles at most this many pixels on a side for the band's repaints.
constexpr int kTileSide = 16;

// Where a point lies seen from the centre, in degrees clockwise from 12 o'clock, 0 to 360.
double clockwiseDegrees(const QPointF &centre, const QPointF &point)
{
    const QPointF offset = point - centre;
    const double degrees = qRadiansToDegrees(std::atan2(offset.x(), -offset.y()));
    return degrees < 0 ? degrees + 360 : degrees;
}

} // namespace

RunningGradientBorder::RunningGradientBorder(QWidget *target, const QColor &color,
                                             double cornerRadius, double lineWidth, double speed)
    : QWidget(target->parentWidget()),
      m_target(target),
      m_color(color),
      m_cornerRadius(cornerRadius),
      m_lineWidth(lineWidth),
      m_speed(speed),
      m_turn(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setLoopCount(-1);
    setTurnDuration();
    connect(m_turn, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { step(value.toDouble()); });
    target->installEventFilter(this);
    follow();
    // Shown with its target; the turn starts when it is.
    setVisible(target->isVisible());
}

double RunningGradientBorder::turnSeconds(double speed)
{
    return 360.0 / std::max(speed, 1.0);
}

std::optional<RunningGradientBorder::Ring>
RunningGradientBorder::ring(const QRectF &bounds, double cornerRadius, double lineWidth)
{
    const double half = lineWidth / 2;
    const QRectF inset = bounds.adjusted(half, half, -half, -half);
    const double corner = std::max(cornerRadius - half, 0.0);
    if (inset.width() <= 0 || inset.height() <= 0 || inset.width() < 2 * corner
        || inset.height() < 2 * corner)
        return std::nullopt;
    return Ring {inset, corner};
}

void RunningGradientBorder::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void RunningGradientBorder::setCornerRadius(double cornerRadius)
{
    if (cornerRadius == m_cornerRadius)
        return;
    m_cornerRadius = cornerRadius;
    m_ringMask = QImage();
    update();
}

void RunningGradientBorder::setLineWidth(double lineWidth)
{
    if (lineWidth == m_lineWidth)
        return;
    m_lineWidth = lineWidth;
    m_ringMask = QImage();
    update();
}

void RunningGradientBorder::setSpeed(double speed)
{
    if (speed == m_speed)
        return;
    m_speed = speed;
    const bool running = isRunning();
    m_turn->stop();
    setTurnDuration();
    m_turn->setCurrentTime(0);
    m_angle = 0;
    m_paintedAngle = 0;
    update(ringRegion());
    if (running)
        m_turn->start();
}

bool RunningGradientBorder::isRunning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

void RunningGradientBorder::setTurnDuration()
{
    m_turn->setDuration(int(std::lround(turnSeconds(m_speed) * 1000)));
}

void RunningGradientBorder::step(double angle)
{
    m_angle = angle;
    // The turn ticks with every animation frame; the band moves on screen once a frame of
    // kFrameMs has gone by, repainting only where it was and where it now is.
    const double moved = std::fmod(angle - m_paintedAngle + 360, 360);
    const double degreesPerFrame = 360.0 * kFrameMs / std::max(m_turn->duration(), 1);
    if (moved < degreesPerFrame)
        return;
    update(bandRegion(m_paintedAngle, angle));
    m_paintedAngle = angle;
}

QRegion RunningGradientBorder::ringRegion() const
{
    // The edges lie further in than the line; a pixel more keeps the antialiased edge in.
    const int line = int(std::ceil(m_lineWidth)) + 1;
    const int corner = std::max(int(std::ceil(m_cornerRadius)) + 1, line);
    const QRect bounds = rect();
    if (bounds.width() < 2 * corner || bounds.height() < 2 * corner)
        return QRegion(bounds);
    QRegion ring
        = QRegion(bounds.adjusted(corner, 0, -corner, 0))
              .subtracted(QRegion(bounds.adjusted(corner, line, -corner, -line)))
              .united(QRegion(bounds.adjusted(0, corner, 0, -corner))
                          .subtracted(QRegion(bounds.adjusted(line, corner, -line, -corner))));
    // Each row of a corner reaches in as far as the arc's inside does in that row, a pixel
    // more; whatever lies further in is inside the shape and not the ring's.
    const double inner = std::max(m_cornerRadius - m_lineWidth - 1, 0.0);
    for (int row = 0; row < corner; ++row) {
        const double far
            = std::max(std::abs(row - m_cornerRadius), std::abs(row + 1 - m_cornerRadius));
        const double reach = far >= inner
            ? double(corner)
            : m_cornerRadius - std::sqrt(inner * inner - far * far) + 1;
        const int width = std::min(corner, int(std::ceil(reach)));
        const int top = bounds.top() + row;
        const int bottom = bounds.bottom() - row;
        ring += QRect(bounds.left(), top, width, 1);
        ring += QRect(bounds.right() + 1 - width, top, width, 1);
        ring += QRect(bounds.left(), bottom, width, 1);
        ring += QRect(bounds.right() + 1 - width, bottom, width, 1);
    }
    return ring;
}

QRegion RunningGradientBorder::bandRegion(double fromAngle, double toAngle) const
{
    const double swept = std::fmod(toAngle - fromAngle + 720, 360);
    const double span = swept + kBandDegrees + 2 * kEdgeDegrees;
    if (span >= 360)
        return ringRegion();
    const double start = fromAngle - kEdgeDegrees;
    QRegion band;
    for (const Tile &tile : tiles()) {
        // The tile's arc measured from the stretch's start; it meets the stretch when it begins
        // inside it or runs on past a full turn into it.
        const double into = std::fmod(tile.from - start + 720, 360);
        if (into <= span || into + (tile.to - tile.from) >= 360)
            band += tile.rect;
    }
    return band;
}

const std::vector<RunningGradientBorder::Tile> &RunningGradientBorder::tiles() const
{
    const TileKey key {size(), m_cornerRadius, m_lineWidth};
    if (key == m_tileKey)
        return m_tiles;
    m_tileKey = key;
    m_tiles.clear();
    const QPointF centre = QRectF(rect()).center();
    const int middle = int(std::floor(centre.x()));
    for (const QRect &piece : ringRegion()) {
        for (int top = piece.top(); top <= piece.bottom(); top += kTileSide) {
            for (int left = piece.left(); left <= piece.right();) {
                // No tile straddles 12 o'clock, so each one's arc runs from its least angle to
                // its greatest.
                int right = std::min(left + kTileSide, piece.right() + 1);
                if (left < middle && right > middle)
                    right = middle;
                const QRect tile(
                    QPoint(left, top),
                    QPoint(right - 1, std::min(top + kTileSide, piece.bottom() + 1) - 1));
                const bool leftHalf = right <= middle;
                double from = 360;
                double to = 0;
                for (const QPointF &corner :
                     {QPointF(tile.left(), tile.top()), QPointF(tile.right() + 1, tile.top()),
                      QPointF(tile.left(), tile.bottom() + 1),
                      QPointF(tile.right() + 1, tile.bottom() + 1)}) {
                    double angle = clockwiseDegrees(centre, corner);
                    if (leftHalf && angle < 90)
                        angle += 360;
                    from = std::min(from, angle);
                    to = std::max(to, angle);
                }
                m_tiles.push_back({tile, from, to});
                left = right;
            }
        }
    }
    return m_tiles;
}

void RunningGradientBorder::follow()
{
    if (!m_target)
        return;
    setGeometry(m_target->geometry());
    raise();
}

void RunningGradientBorder::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    runWhileShown(*m_turn);
}

void RunningGradientBorder::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    holdWhileHidden(*m_turn);
}

bool RunningGradientBorder::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            follow();
            break;
        case QEvent::Show:
            follow();
            show();
            break;
        case QEvent::Hide:
            hide();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RunningGradientBorder::ensureRingMask()
{
    const double ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_ringMask.size() == pixels && m_ringMask.devicePixelRatio() == ratio)
        return;
    m_ringMask = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_ringMask.setDevicePixelRatio(ratio);
    m_ringMask.fill(Qt::transparent);
    m_frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_frame.setDevicePixelRatio(ratio);
    const std::optional<Ring> outline = ring(QRectF(rect()), m_cornerRadius, m_lineWidth);
    if (!outline)
        return;
    QPainter painter(&m_ringMask);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(outline->rect, outline->corner, outline->corner);
    painter.strokePath(path, QPen(Qt::white, m_lineWidth));
}

void RunningGradientBorder::paintEvent(QPaintEvent *event)
{
    if (!ring(QRectF(rect()), m_cornerRadius, m_lineWidth))
        return;
    ensureRingMask();
    const QRegion dirty = event->region();
    {
        // The band's colours over the repainted part, kept only where the ring covers it.
        QPainter frame(&m_frame);
        frame.setClipRegion(dirty);
        frame.setCompositionMode(QPainter::CompositionMode_Source);
        frame.fillRect(dirty.boundingRect(),
                       bandGradient(QRectF(rect()).center(), m_paintedAngle, m_color));
        frame.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        frame.drawImage(0, 0, m_ringMask);
    }
    QPainter painter(this);
    painter.setClipRegion(dirty);
    painter.drawImage(0, 0, m_frame);
}

} // namespace vantorel
