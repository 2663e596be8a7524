#include "RunningGradientBorder.h"

#include "ShownAnimation.h"

#include <QConicalGradient>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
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
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toDouble();
        update(ringRegion());
    });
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
    m_cornerRadius = cornerRadius;
    update();
}

void RunningGradientBorder::setLineWidth(double lineWidth)
{
    m_lineWidth = lineWidth;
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

QRegion RunningGradientBorder::ringRegion() const
{
    // The inside lies further in than the line along the edges and than the corner near
    // them; a pixel more keeps the antialiased edge in.
    const int line = int(std::ceil(m_lineWidth)) + 1;
    const int corner = std::max(int(std::ceil(m_cornerRadius)) + 1, line);
    const QRect bounds = rect();
    const QRegion inside = QRegion(bounds.adjusted(line, corner, -line, -corner))
                               .united(bounds.adjusted(corner, line, -corner, -line));
    return QRegion(bounds).subtracted(inside);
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

void RunningGradientBorder::paintEvent(QPaintEvent *)
{
    const std::optional<Ring> outline = ring(QRectF(rect()), m_cornerRadius, m_lineWidth);
    if (!outline)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(outline->rect, outline->corner, outline->corner);
    const QConicalGradient band = bandGradient(QRectF(rect()).center(), m_angle, m_color);
    painter.strokePath(path, QPen(QBrush(band), m_lineWidth));
}

} // namespace vantorel
