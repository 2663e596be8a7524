#include "core/app/AppStartup.h"
#include "core/app/DeviceIdentity.h"
#include "core/app/SingleInstance.h"
#include "ui/app/VantorelApp.h"
#include "ui/kit/KitStyle.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vantorel"));
    QApplication::setApplicationName(QStringLiteral("Vantorel"));
    QApplication::setApplicationVersion(vantorel::DeviceIdentity::builtVersion());

    // A later launch only asks the running process for a window: start-up clears cache
    // folders that process still uses.
    vantorel::SingleInstance instance;
    if (!instance.claim())
        return 0;

    vantorel::KitStyle::apply(app, vantorel::KitStyle::systemScheme(app));
    vantorel::VantorelApp vantorelApp(vantorel::AppStartup::storeLocator());
    QObject::connect(&instance, &vantorel::SingleInstance::openWindowRequested, &vantorelApp,
                     [&vantorelApp] { vantorelApp.openWindow(); });
    vantorelApp.openWindow();
    return app.exec();
}
