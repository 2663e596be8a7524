#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QLabel;
class QWidget;

namespace vantorel {

// What the table tab's bars (filter builder, paging footer) share of their look.
namespace BarStyle {

// The bar material behind a bar, for the widget's light or dark palette.
QColor background(const QWidget *widget);
// Paints the bar material over widget and, when asked, a hairline along its top edge.
void paint(QWidget *widget, bool topDivider);
// Colours label's text in the given semantic colour of the widget's palette; call again after a
// palette change.
void setTextColor(QLabel *label, const QColor &color);
// The symbol tinted in color, for a button of the given icon size.
QIcon symbol(const QString &name, int pixels, const QColor &color);

} // namespace BarStyle

} // namespace vantorel
