#include "AppStartup.h"

#include "AppUpdater.h"
#include "DailyUsageReporter.h"
#include "core/database/ResultSpool.h"
#include "core/database/SpilledResultWriter.h"
#include "core/drivers/sqlserver/FreeTDSConfig.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"
#include "core/store/ConnectionExport.h"
#include "core/store/StoreStatus.h"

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

    // With VANTOREL_EXPORT_CONNECTIONS naming a file, the export runs and the process ends
    // here, before any window opens.
    if (resolution.container)
        ConnectionExport::exportIfRequested(*resolution.container, resolution.health);

    // Cached results of an earlier run are useless now; both removals ignore every failure.
    ResultSpool::shared().removeAll();
    SpilledResultWriter::removeSpoolDirectory();
    FreeTDSConfig::removeStaleFiles(AppPaths::temporaryDirectory());
    return resolution.container;
}

std::optional<int> runRequestedExport(const StoreLocator &locator)
{
    const QString path = qEnvironmentVariable(ConnectionExport::kVariable);
    if (path.isEmpty())
        return std::nullopt;
    const StoreResolution resolution = locator.resolve();
    return ConnectionExport::run(*resolution.container, resolution.health, path);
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
