#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace vantorel {

// The colour theme of a saved connection. Identity is the id alone.
struct ConnectionTheme
{
    // sRGB components from 0 to 1; every colour made from it is opaque.
    struct RGB
    {
        double r = 0;
        double g = 0;
        double b = 0;

        friend bool operator==(const RGB &, const RGB &) = default;
        RGB scaled(double factor) const { return {r * factor, g * factor, b * factor}; }
    };

    // Two stops of a vertical linear gradient: top centre to bottom centre.
    struct Gradient
    {
        RGB top;
        RGB bottom;
    };

    QString id;
    QString name;
    RGB swatchRGB;
    RGB wash;

    friend bool operator==(const ConnectionTheme &a, const ConnectionTheme &b)
    {
        return a.id == b.id;
    }

    // The eight themes in palette order; built once and shared.
    static const QList<ConnectionTheme> &all();
    // First theme whose id matches exactly; the default theme when none does.
    static ConnectionTheme lookup(const QString &id);
    static ConnectionTheme defaultTheme();

    Gradient swatchGradient() const;

    static constexpr double kGradientBottomFactor = 0.74;
};

size_t qHash(const ConnectionTheme::RGB &rgb, size_t seed = 0) noexcept;
size_t qHash(const ConnectionTheme &theme, size_t seed = 0) noexcept;

} // namespace vantorel
