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
    // What an export launch set aside is told now, unless this launch has news of its own
    // (then it waits for a later launch).
    StoreHealth health = resolution.health;
    if (!health.needsAttention()) {
        if (const auto earlier = locator.takeRememberedHealth())
            health = *earlier;
    }
    status.setHealth(health);
    status.setURL(resolution.url);

    // With VANTOREL_EXPORT_CONNECTIONS naming a file, the export runs and the process ends
    // here, before any window opens.
    if (resolution.container)
        ConnectionExport::exportIfRequested(*resolution.container, health);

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
    StoreHealth health = resolution.health;
    if (health.needsAttention()) {
        // Nobody sees this launch: the next one with a window tells what it found.
        locator.rememberHealth(health);
    } else if (const auto earlier = locator.rememberedHealth()) {
        // The store is the empty one that replaced a damaged store nobody has been told of
        // yet: exporting it would replace a good export with nothing.
        health = *earlier;
    }
    return ConnectionExport::run(*resolution.container, health, path);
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
