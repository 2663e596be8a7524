#pragma once

#include <QPalette>

class QApplication;

namespace vantorel {

// The one look of the app: Qt's Fusion style with our light or dark palette.
class KitStyle
{
public:
    enum class Scheme { Light, Dark };

    static QPalette palette(Scheme scheme);
    // The colour of a menu's separator line on a menu of the palette.
    static QColor menuSeparatorColor(const QPalette &palette);
    // Installs Fusion and the scheme's palette on the application.
    static void apply(QApplication &app, Scheme scheme);
    // The scheme the desktop's own palette asks for (dark when its window colour is dark).
    static Scheme systemScheme(const QApplication &app);
    // The scheme the desktop asks for now, even after our palette replaced its own.
    static Scheme desktopScheme(QApplication &app);
    // Keeps the kit's palette in step after start-up: a palette set on the application is
    // replaced by the kit's palette of its scheme, and a change of the desktop's theme
    // applies the desktop's scheme. Widgets follow through their palette-change events.
    static void followDesktop(QApplication &app);
};

} // namespace vantorel
