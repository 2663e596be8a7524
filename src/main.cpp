#include "ui/app/LauncherWindow.h"
#include "ui/kit/KitStyle.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vantorel"));
    QApplication::setApplicationName(QStringLiteral("Vantorel"));
    vantorel::KitStyle::apply(app, vantorel::KitStyle::systemScheme(app));
    vantorel::LauncherWindow window;
    window.show();
    return app.exec();
}
