/*
 * Keeps the fixed colour palette and resolves an id to one of its themes. The list is built on the
 * first call and handed out by reference, while lookups return copies. Equality and hashing both
 * rest on the id, so ids must stay unique within the palette.
 */
#include "ConnectionTheme.h"

#include <QHashFunctions>

namespace vantorel {

const QList<ConnectionTheme> &ConnectionTheme::all()
{
    static const QList<ConnectionTheme> themes = {
        {QStringLiteral("default"),
         QStringLiteral("Ocean"),
         {0.20, 0.55, 0.92},
         {0.86, 0.90, 1.00}},
        {QStringLiteral("graphite"),
         QStringLiteral("Graphite"),
         {0.16, 0.17, 0.20},
         {0.90, 0.92, 0.95}},
        {QStringLiteral("emerald"),
         QStringLiteral("Emerald"),
         {0.24, 0.70, 0.52},
         {0.84, 0.97, 0.90}},
        {QStringLiteral("violet"),
         QStringLiteral("Violet"),
         {0.42, 0.36, 0.78},
         {0.93, 0.90, 1.00}},
        {QStringLiteral("gold"), QStringLiteral("Gold"), {0.92, 0.73, 0.20}, {1.00, 0.96, 0.83}},
        {QStringLiteral("rose"), QStringLiteral("Rose"), {0.86, 0.45, 0.55}, {1.00, 0.90, 0.93}},
        {QStringLiteral("crimson"),
         QStringLiteral("Crimson"),
         {0.80, 0.28, 0.28},
         {1.00, 0.88, 0.88}},
        {QStringLiteral("amber"), QStringLiteral("Amber"), {0.90, 0.49, 0.23}, {1.00, 0.92, 0.83}},
    };
    return themes;
}

ConnectionTheme ConnectionTheme::defaultTheme()
{
    // The fallback is whichever theme stands first, so that entry must stay in front when the list
    // is reordered.
    return all().first();
}

ConnectionTheme ConnectionTheme::lookup(const QString &id)
{
    for (const ConnectionTheme &theme : all()) {
        if (theme.id == id)
            return theme;
    }
    return defaultTheme();
}

ConnectionTheme::Gradient ConnectionTheme::swatchGradient() const
{
    // The bottom stop is a darker top: blue 0.92 becomes 0.92 * 0.74, about 0.68.
    return {swatchRGB, swatchRGB.scaled(kGradientBottomFactor)};
}

size_t qHash(const ConnectionTheme::RGB &rgb, size_t seed) noexcept
{
    return qHashMulti(seed, rgb.r, rgb.g, rgb.b);
}

size_t qHash(const ConnectionTheme &theme, size_t seed) noexcept
{
    // Hashing the colours too could give equal themes different hashes.
    return qHash(theme.id, seed);
}

} // namespace vantorel
