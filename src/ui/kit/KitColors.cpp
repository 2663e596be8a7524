/*
 * Maps each semantic colour to a fixed value for light or dark appearance. Callers first get the
 * dark flag from a palette or widget through isDark(), then pass it to the colour functions;
 * nothing is stored, so a colour looked up during painting matches the current palette.
 */
#include "KitColors.h"

#include <QWidget>

namespace vantorel {

// Judges by the window background's lightness on a 0 to 255 scale: a grey of 30 is dark, while 128
// and above count as light.
bool KitColors::isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

bool KitColors::isDark(const QWidget *widget)
{
    return isDark(widget->palette());
}

// Alpha 217 of 255 is about 85%. Being translucent, the label colours take on some of the surface
// beneath them.
QColor KitColors::primary(bool dark)
{
    return dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
}

QColor KitColors::secondary(bool dark)
{
    return dark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128);
}

QColor KitColors::tertiary(bool dark)
{
    return dark ? QColor(255, 255, 255, 64) : QColor(0, 0, 0, 66);
}

QColor KitColors::separator(bool dark)
{
    return dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 26);
}

QColor KitColors::accent(bool dark)
{
    return systemBlue(dark);
}

QColor KitColors::systemBlue(bool dark)
{
    return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
}

QColor KitColors::systemGreen(bool dark)
{
    return dark ? QColor(48, 209, 88) : QColor(40, 167, 69);
}

QColor KitColors::systemPurple(bool dark)
{
    return dark ? QColor(191, 90, 242) : QColor(175, 82, 222);
}

QColor KitColors::systemOrange(bool dark)
{
    return dark ? QColor(255, 159, 10) : QColor(230, 126, 0);
}

QColor KitColors::systemRed(bool dark)
{
    return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
}

QColor KitColors::systemYellow(bool dark)
{
    return dark ? QColor(255, 214, 10) : QColor(255, 204, 0);
}

QColor KitColors::systemPink(bool dark)
{
    return dark ? QColor(255, 55, 95) : QColor(255, 45, 85);
}

QColor KitColors::systemTeal(bool dark)
{
    return dark ? QColor(64, 200, 224) : QColor(48, 176, 199);
}

QColor KitColors::systemIndigo(bool dark)
{
    return dark ? QColor(94, 92, 230) : QColor(88, 86, 214);
}

// The grey is opaque, so the fill's alpha is 0.4 × 255 = 102.
QColor KitColors::disabledFill(bool dark)
{
    return withOpacity(systemGrey(dark), 0.4);
}

QColor KitColors::disabledLabel(bool dark)
{
    // White on the grey body is lost on a light window; dark text stays readable there.
    return dark ? withOpacity(Qt::white, 0.45) : withOpacity(Qt::black, 0.35);
}

QColor KitColors::systemGrey(bool dark)
{
    Q_UNUSED(dark);
    return QColor(142, 142, 147);
}

// Scales the alpha the colour already has instead of replacing it: primary has alpha 217, so an
// opacity of 0.05 leaves about 11 of 255, not 13.
QColor KitColors::withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// Components and opacity are fractions from 0 to 1, not bytes.
QColor KitColors::fromRGB(const ConnectionTheme::RGB &rgb, double opacity)
{
    return QColor::fromRgbF(float(rgb.r), float(rgb.g), float(rgb.b), float(opacity));
}

// The span is in the painter's coordinates, not relative to a shape, so top and bottom must be the
// edges of what is filled.
QLinearGradient KitColors::swatchGradient(const ConnectionTheme &theme, double top, double bottom)
{
    const ConnectionTheme::Gradient stops = theme.swatchGradient();
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, fromRGB(stops.top));
    gradient.setColorAt(1, fromRGB(stops.bottom));
    return gradient;
}

} // namespace vantorel
