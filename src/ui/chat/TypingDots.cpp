/*
 * Paints a row of pulsing dots from one clock, m_seconds. An endless animation moves that time
 * from 0 to kCycleSeconds and asks for repaints; paintEvent() turns it into a scale and opacity
 * for each dot through typingDotState(). Show and hide events start, resume and pause the
 * animation, so it does not tick while the widget is hidden.
 */
#include "TypingDots.h"

#include "ShownAnimation.h"

#include "core/chat/TypingDotState.h"
#include "ui/kit/KitColors.h"

#include <QEvent>
#include <QPainter>
#include <cmath>

namespace vantorel {

namespace {

constexpr int kDotCount = 3;
constexpr double kCycleSeconds = 2 * kTypingPulseSeconds;

} // namespace

TypingDots::TypingDots(double dotSize, double spacing, QWidget *parent)
    : QWidget(parent), m_dotSize(dotSize), m_spacing(spacing), m_pulse(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_pulse->setStartValue(0.0);
    m_pulse->setEndValue(kCycleSeconds);
    // The value counts seconds and the duration milliseconds over the same span, so with the
    // default linear easing m_seconds keeps real time.
    m_pulse->setDuration(int(std::lround(kCycleSeconds * 1000)));
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_seconds = value.toDouble();
        update();
    });
    readColor();
}

void TypingDots::setDotMetrics(double dotSize, double spacing)
{
    if (dotSize == m_dotSize && spacing == m_spacing)
        return;
    m_dotSize = dotSize;
    m_spacing = spacing;
    updateGeometry();
    // Read before stop(), so a pulse that is paused or not yet started stays still here; the next
    // showEvent() starts it from the beginning.
    const bool running = m_pulse->state() == QAbstractAnimation::Running;
    m_pulse->stop();
    m_pulse->setCurrentTime(0);
    m_seconds = 0;
    if (running)
        m_pulse->start();
    update();
}

QSize TypingDots::sizeHint() const
{
    // Dots of 6 with gaps of 4 need 18 + 8 = 26 by 7.2, rounded up to 8. The spare height fits a
    // dot scaled up to 1.2.
    return QSize(int(std::ceil(kDotCount * m_dotSize + (kDotCount - 1) * m_spacing)),
                 int(std::ceil(1.2 * m_dotSize)));
}

QPointF TypingDots::dotCentre(int index) const
{
    // With the same numbers the centres lie at 3, 13 and 23.
    return QPointF(m_dotSize / 2 + (m_spacing + m_dotSize) * index, height() / 2.0);
}

void TypingDots::readColor()
{
    m_color = KitColors::secondary(KitColors::isDark(this));
}

void TypingDots::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    for (int index = 0; index < kDotCount; ++index) {
        const TypingDotState state = typingDotState(m_seconds, index);
        const double radius = m_dotSize * state.scale / 2;
        // setOpacity() replaces the previous dot's value rather than multiplying it.
        painter.setOpacity(state.opacity);
        painter.drawEllipse(dotCentre(index), radius, radius);
    }
}

void TypingDots::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        readColor();
        update();
    }
}

void TypingDots::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    runWhileShown(*m_pulse);
}

void TypingDots::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    holdWhileHidden(*m_pulse);
}

} // namespace vantorel
