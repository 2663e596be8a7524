#include "AppStartup.h"

#include "AppUpdater.h"
#include "DailyUsageReporter.h"
#include "core/database/ResultSpool.h"
#include "core/database/SpilledResultWriter.h"
#include "core/platform/Logging.h"
#include "core/platform/UserDefaults.h"
#include "core/store/StoreStatus.h"

#if __has_include("core/store/ConnectionExport.h")
#include "core/store/ConnectionExport.h"
#define VANTOREL_HAS_CONNECTION_EXPORT 1
#endif

namespace vantorel::AppStartup {

StoreLocator storeLocator()
{
    return StoreLocator::defaultLocator();
}

std::shared_ptr<ModelContainer> run(const StoreLocator &locator, StoreStatus &status)
{
    const StoreResolution resolution = locator.resolve();
    status.setHealth(resolution.health);
    status.setURL(resolution.url);

    // The export written when VANTOREL_EXPORT_CONNECTIONS names a file; it reports on stderr
    // and never stops start-up.
#ifdef VANTOREL_HAS_CONNECTION_EXPORT
    if (resolution.container)
        ConnectionExport::exportIfRequested(*resolution.container);
#else
    // CONNECTION EXPORT CALL SITE: ConnectionExport::exportIfRequested(*resolution.container)
    // goes here once the connection export exists.
#endif

    // Cached results of an earlier run are useless now; both removals ignore every failure.
    ResultSpool::shared().removeAll();
    SpilledResultWriter::removeSpoolDirectory();
    return resolution.container;
}

QString updateChannel(const UserDefaults &defaults)
{
    return defaults.boolValue(QStringLiteral("updates.beta"), false) ? QStringLiteral("beta")
                                                                     : QStringLiteral("stable");
}

void launchTask(AppUpdater &updater, const UserDefaults &defaults, DailyUsageReporter &reporter)
{
    updater.params().setChannel(updateChannel(defaults));
    updater.checkForUpdatesInBackground();
    reporter.start();
}

} // namespace vantorel::AppStartup
