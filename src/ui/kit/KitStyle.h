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
};

} // namespace vantorel
