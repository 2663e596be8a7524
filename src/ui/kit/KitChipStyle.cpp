/*
 * Wraps a content widget in a fixed-height painted chip and passes clicks that land on the chip's
 * own surface to the content when that is a button.
 */
#include "KitChipStyle.h"

#include "KitColors.h"
#include "KitPainting.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace vantorel {

KitChipStyle::KitChipStyle(QWidget *content, QWidget *parent) : QWidget(parent), m_content(content)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kPaddingH, 0, kPaddingH, 0);
    row->setSpacing(0);
    row->addWidget(content);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KitChipStyle::paint(QPainter &painter, const QRectF &rect, bool dark)
{
    const QColor primary = KitColors::primary(dark);
    KitPainting::roundedRect(painter, rect, kRadius, KitColors::withOpacity(primary, 0.05),
                             KitColors::withOpacity(primary, 0.1), 1);
}

void KitChipStyle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), KitColors::isDark(this));
}

// Accepting the press makes Qt send the matching release here. For content that is not a button
// the press is ignored and goes on to the parent widget.
void KitChipStyle::mousePressEvent(QMouseEvent *event)
{
    event->setAccepted(qobject_cast<QAbstractButton *>(m_content) != nullptr);
}

// Clicks only if the pointer is still over the chip, so dragging off before letting go cancels.
void KitChipStyle::mouseReleaseEvent(QMouseEvent *event)
{
    auto *button = qobject_cast<QAbstractButton *>(m_content);
    if (button && rect().contains(event->position().toPoint()) && button->isEnabled())
        button->click();
}

} // namespace vantorel
