/*
 * Makes the secondary labels and flat buttons that the card's rows share, so font, colour and icon
 * size are set in one place.
 */
#include "SQLCardParts.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"

#include <QLabel>
#include <QToolButton>

namespace vantorel::SQLCardParts {

QLabel *secondaryText(const QString &text, double points, QWidget *parent)
{
    QLabel *label = KitText::plainLabel(text, parent);
    label->setFont(KitFonts::system(points));
    QPalette palette = label->palette();
    // Light or dark is judged from the parent at the moment the label is made.
    palette.setColor(QPalette::WindowText, KitColors::secondary(KitColors::isDark(parent)));
    label->setPalette(palette);
    return label;
}

QToolButton *borderlessButton(const QString &text, const QString &symbol, double points,
                              QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    // An empty symbol is for callers that set the icon later or show text alone.
    button->setIcon(KitSymbols::icon(symbol));
    button->setIconSize(QSize(kSymbolPixels, kSymbolPixels));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFont(KitFonts::system(points));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace vantorel::SQLCardParts
