#pragma once

#include "core/store/StoreLocator.h"

#include <QString>
#include <memory>
#include <optional>

namespace vantorel {

class AppUpdater;
class DailyUsageReporter;
class ModelContainer;
class StoreStatus;
class UserDefaults;

// What the application does once before its first window, and each time a window is shown.
namespace AppStartup {

// The store the app opens: "Vantorel.store" under Application Support, migrated from a
// legacy "default.store", with every model class.
StoreLocator storeLocator();

// Opens the store (falling back as far as a store in memory), publishes its health and
// location on status, runs the connection export when the environment asks for it and
// deletes the result-spool and spilled-rows folders of an earlier run. Never fails.
std::shared_ptr<ModelContainer> run(const StoreLocator &locator, StoreStatus &status);

// When the environment asks for the connection export: opens the store and exports it, and
// answers the exit status; absent otherwise. Nothing else happens (no instance claim, no
// window, no clean-up), so it works alongside a running process, which keeps the store open.
// What it had to set aside is kept for the next windowed launch to show; until then, every
// export fails.
std::optional<int> runRequestedExport(const StoreLocator &locator);

// "beta" when "updates.beta" is set to true, else "stable".
QString updateChannel(const UserDefaults &defaults);

// A window's launch task: stores the update channel, asks for a background update check and
// starts the usage reporter (which starts only once per process).
void launchTask(AppUpdater &updater, const UserDefaults &defaults, DailyUsageReporter &reporter);

} // namespace AppStartup

} // namespace vantorel
