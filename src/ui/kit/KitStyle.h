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
    // Installs Fusion and the scheme's palette on the application.
    static void apply(QApplication &app, Scheme scheme);
    // The scheme the desktop's own palette asks for (dark when its window colour is dark).
    static Scheme systemScheme(const QApplication &app);
};

} // namespace vantorel
