/*
 * A timer started by the show event and stopped by the hide event advances a phase, and each tick
 * repaints the chosen shape at that phase. Hiding keeps the phase, so the motion resumes where it
 * stopped.
 */
#include "KitBusyIndicator.h"

#include "KitColors.h"
#include "KitPainting.h"

#include <QPainter>

namespace vantorel {

namespace {

constexpr int kSpinnerPhases = 12;
// One pass of the bar's segment takes this many steps of the timer.
constexpr int kBarPhases = 20;

} // namespace

KitBusyIndicator::KitBusyIndicator(int size, QWidget *parent)
    : KitBusyIndicator(QSize(size, size), Shape::spinner, parent)
{ }

KitBusyIndicator::KitBusyIndicator(QSize size, Shape shape, QWidget *parent)
    : QWidget(parent), m_shape(shape)
{
    setFixedSize(size);
    setAccessibleName(QStringLiteral("Loading"));
    // At 80 ms a step the spinner turns once in 12 × 80 = 960 ms and the bar's segment passes in
    // 20 × 80 = 1600 ms.
    m_turn.setInterval(80);
    connect(&m_turn, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % (m_shape == Shape::bar ? kBarPhases : kSpinnerPhases);
        update();
    });
}

void KitBusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_turn.start();
}

void KitBusyIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_turn.stop();
}

void KitBusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool dark = KitColors::isDark(this);
    if (m_shape == Shape::bar) {
        // The fraction runs from 0 to 19/20 and then wraps to 0, so it never reaches 1.
        KitPainting::busyBar(painter, rect(), KitColors::separator(dark), KitColors::accent(dark),
                             qreal(m_phase) / kBarPhases);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    KitPainting::spinner(painter, QRectF(rect()).adjusted(1, 1, -1, -1), KitColors::secondary(dark),
                         m_phase);
}

} // namespace vantorel
