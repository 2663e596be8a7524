/*
 * Draws a one-pixel line along its parent's bottom edge and animates its opacity. setOn() picks
 * the target, the animation feeds m_opacity, and paintEvent() draws with it; an event filter on
 * the parent keeps the line in place.
 */
#include "FadingDivider.h"

#include "ui/kit/KitColors.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace vantorel {

FadingDivider::FadingDivider(std::chrono::milliseconds fade, QWidget *parent)
    : QWidget(parent), m_fade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("fadingDivider"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_fade->setDuration(int(fade.count()));
    m_fade->setEasingCurve(QEasingCurve::OutQuad);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toDouble();
        update();
    });
    // The parent must not be null: it is used here and in followParent().
    parent->installEventFilter(this);
    followParent();
}

void FadingDivider::setOn(bool on)
{
    if (m_on == on)
        return;
    m_on = on;
    const double target = on ? 1.0 : 0.0;
    m_fade->stop();
    // With no duration there is nothing to animate, so the target applies at once.
    if (m_fade->duration() <= 0) {
        m_opacity = target;
        update();
        return;
    }
    // Starting from the current opacity avoids a jump when a fade is reversed: turned off at 0.4,
    // it runs from 0.4 to 0.
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(target);
    m_fade->start();
}

bool FadingDivider::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        followParent();
    return QWidget::eventFilter(watched, event);
}

void FadingDivider::followParent()
{
    const QWidget *host = parentWidget();
    setGeometry(0, host->height() - 1, host->width(), 1);
    raise();
}

void FadingDivider::paintEvent(QPaintEvent *)
{
    if (m_opacity <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.fillRect(rect(), KitColors::separator(KitColors::isDark(this)));
}

} // namespace vantorel
