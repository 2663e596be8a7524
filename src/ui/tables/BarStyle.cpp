/*
 * Supplies the background, divider, text colours and tinted icons of the table bars as free
 * functions. Colours are taken at the moment of the call, so an icon or label keeps its old colour
 * until the caller asks again.
 */
#include "BarStyle.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitSymbols.h"

#include <QLabel>
#include <QPainter>

// Stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void initTablesResources()
{
    Q_INIT_RESOURCE(tables);
}

namespace vantorel::BarStyle {

QColor background(const QWidget *widget)
{
    return KitColors::isDark(widget) ? QColor(38, 38, 40) : QColor(246, 246, 247);
}

void paint(QWidget *widget, bool topDivider)
{
    QPainter painter(widget);
    painter.fillRect(widget->rect(), background(widget));
    if (topDivider) {
        painter.setPen(KitColors::separator(KitColors::isDark(widget)));
        // Half a pixel down, the one-pixel line covers exactly the top pixel row.
        painter.drawLine(QPointF(0, 0.5), QPointF(widget->width(), 0.5));
    }
}

void setTextColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, color);
    label->setPalette(palette);
}

QIcon symbol(const QString &name, int pixels, const QColor &color)
{
    // A static local, so the resources are registered once, before the first symbol is loaded.
    static const bool initialised = (initTablesResources(), true);
    Q_UNUSED(initialised);
    QIcon icon;
    for (qreal dpr : {1.0, 2.0}) {
        QPixmap pixmap = KitSymbols::tinted(name, pixels, color, dpr);
        icon.addPixmap(pixmap, QIcon::Normal);
        QPixmap faded = KitSymbols::tinted(name, pixels, KitColors::withOpacity(color, 0.3), dpr);
        icon.addPixmap(faded, QIcon::Disabled);
    }
    return icon;
}

} // namespace vantorel::BarStyle
