#pragma once

#include "core/kit/ConnectionTheme.h"

#include <QColor>
#include <QLinearGradient>
#include <QPalette>

class QWidget;

namespace vantorel {

// The semantic colours the kit paints with, resolved for light or dark appearance. Dark mode is
// read from the palette, so a widget follows the application palette it is shown with.
class KitColors
{
public:
    static bool isDark(const QPalette &palette);
    static bool isDark(const QWidget *widget);

    static QColor primary(bool dark); // the label colour
    static QColor secondary(bool dark); // the secondary label colour
    static QColor tertiary(bool dark); // the tertiary label colour: placeholders, hints
    static QColor separator(bool dark); // hairlines and field borders
    static QColor accent(bool dark);
    static QColor systemBlue(bool dark);
    static QColor systemGreen(bool dark);
    static QColor systemPurple(bool dark);
    static QColor systemOrange(bool dark);
    static QColor systemRed(bool dark);
    static QColor systemYellow(bool dark);
    static QColor systemPink(bool dark);
    static QColor systemTeal(bool dark);
    static QColor systemIndigo(bool dark);
    static QColor systemGrey(bool dark);

    // A filled button that cannot be pressed: a grey body in place of its colour and a faint
    // label, so that beside an enabled one it reads as off in either scheme.
    static QColor disabledFill(bool dark);
    static QColor disabledLabel(bool dark);

    static QColor withOpacity(QColor color, double opacity);
    static QColor fromRGB(const ConnectionTheme::RGB &rgb, double opacity = 1.0);
    // The theme's swatch gradient running from the top to the bottom of the given span.
    static QLinearGradient swatchGradient(const ConnectionTheme &theme, double top, double bottom);
};

} // namespace vantorel
