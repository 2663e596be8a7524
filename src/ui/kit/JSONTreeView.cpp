/*
 * Hands the raw string to a text view that fills the widget and does the formatting, and keeps an
 * untouched copy for raw(). The widget itself paints only the rounded fill behind that child.
 */
#include "JSONTreeView.h"

#include "KitColors.h"
#include "KitPainting.h"

#include <QPainter>
#include <QVBoxLayout>

namespace vantorel {

JSONTreeView::JSONTreeView(const QString &raw, QWidget *parent)
    : QWidget(parent), m_raw(raw), m_textView(new JSONTextView)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_textView);
    m_textView->apply(raw);
}

void JSONTreeView::setRaw(const QString &raw)
{
    m_raw = raw;
    m_textView->apply(raw);
}

void JSONTreeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The window background's secondary level: a shade off the surface it sits on.
    const bool dark = KitColors::isDark(this);
    // Alpha 14 of 255 is about 5% white, 10 about 4% black.
    const QColor fill = dark ? QColor(255, 255, 255, 14) : QColor(0, 0, 0, 10);
    KitPainting::roundedRect(painter, QRectF(rect()), 6, fill);
}

} // namespace vantorel
