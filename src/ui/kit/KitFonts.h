#pragma once

#include <QFont>

namespace vantorel {

// Fonts in the kit's points: one point is one device-independent pixel at the standard 96 DPI,
// and scales with the desktop's font DPI.
class KitFonts
{
public:
    static QFont system(double points, QFont::Weight weight = QFont::Normal)
    {
        QFont font;
        font.setPointSizeF(points * 72.0 / 96.0);
        font.setWeight(weight);
        return font;
    }
    static QFont monospaced(double points)
    {
        QFont font(QStringLiteral("monospace"));
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
        font.setPointSizeF(points * 72.0 / 96.0);
        return font;
    }

    // Badges, key hints and the monospaced captions of the console and the header.
    static constexpr double kMiniCaption = 9;
    static constexpr double kCaption2 = 10;
    static constexpr double kCaption = 10;
    static constexpr double kSubheadline = 11;
    static constexpr double kCallout = 12;
    static constexpr double kBody = 13;
    static constexpr double kTitle3 = 15;
    static constexpr double kLargeTitle = 26;
};

} // namespace vantorel
