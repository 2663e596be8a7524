#include "RunningGradientBorder.h"

#include <QConicalGradient>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace vantorel {

RunningGradientBorder::RunningGradientBorder(QWidget *target, const QColor &color,
                                             double cornerRadius, double lineWidth, double speed)
    : QWidget(target->parentWidget()),
      m_target(target),
      m_color(color),
      m_cornerRadius(cornerRadius),
      m_lineWidth(lineWidth),
      m_turn(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(int(turnSeconds(speed) * 1000));
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toDouble();
        update();
    });
    target->installEventFilter(this);
    follow();
    setVisible(target->isVisible());
    m_turn->start();
}

double RunningGradientBorder::turnSeconds(double speed)
{
    return 360.0 / std::max(speed, 1.0);
}

void RunningGradientBorder::setColor(const QColor &color)
{
    m_color = color;
    update();
}

bool RunningGradientBorder::isRunning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

void RunningGradientBorder::follow()
{
    if (!m_target)
        return;
    setGeometry(m_target->geometry());
    raise();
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
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(m_lineWidth / 2, m_lineWidth / 2, -m_lineWidth / 2,
                                                 -m_lineWidth / 2);
    // One bright arc fading to nothing around the turn; the angle runs clockwise.
    QConicalGradient gradient(frame.center(), -m_angle);
    QColor clear = m_color;
    clear.setAlphaF(0);
    gradient.setColorAt(0.0, m_color);
    gradient.setColorAt(0.35, clear);
    gradient.setColorAt(0.65, clear);
    gradient.setColorAt(1.0, m_color);
    QPainterPath path;
    path.addRoundedRect(frame, m_cornerRadius, m_cornerRadius);
    painter.strokePath(path, QPen(QBrush(gradient), m_lineWidth));
}

} // namespace vantorel
