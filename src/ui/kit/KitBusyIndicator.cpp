#include "KitBusyIndicator.h"

#include "KitColors.h"
#include "KitPainting.h"

#include <QPainter>

namespace vantorel {

KitBusyIndicator::KitBusyIndicator(int size, QWidget *parent) : QWidget(parent)
{
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Loading"));
    m_turn.setInterval(80);
    connect(&m_turn, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % 12;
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
    painter.setRenderHint(QPainter::Antialiasing);
    KitPainting::spinner(painter, QRectF(rect()).adjusted(1, 1, -1, -1),
                         KitColors::secondary(KitColors::isDark(this)), m_phase);
}

} // namespace vantorel
