#pragma once

#include <QString>

class QLabel;
class QToolButton;
class QWidget;

namespace vantorel::SQLCardParts {

constexpr int kSymbolPixels = 12;

// Plain text in the secondary label colour.
QLabel *secondaryText(const QString &text, double points, QWidget *parent);
// A flat button of a symbol and a title, as the card's rows use them.
QToolButton *borderlessButton(const QString &text, const QString &symbol, double points,
                              QWidget *parent);

} // namespace vantorel::SQLCardParts
