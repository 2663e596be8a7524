#pragma once

#include "core/store/StoreLocator.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

namespace vantorel {

class AppUpdater;
class DailyUsageReporter;
class LauncherWindow;
class ModelContainer;
class SettingsView;
class UpdatePrompt;
class UserDefaults;

struct VantorelAppServices
{
    UserDefaults *defaults = nullptr; // the standard defaults when null
    DailyUsageReporter *reporter = nullptr; // the shared reporter when null
    AppUpdater *updater = nullptr; // a new updater of the app's own when null
};

// The application: started once per process before the first window, it opens the store and
// keeps the update checker; it opens any number of launcher windows and the one Settings
// window.
class VantorelApp : public QObject
{
    Q_OBJECT
public:
    using Services = VantorelAppServices;

    explicit VantorelApp(StoreLocator locator, Services services = {}, QObject *parent = nullptr);
    ~VantorelApp() override;

    LauncherWindow *openWindow();
    void showSettings();

    QList<LauncherWindow *> windows() const;
    SettingsView *settingsWindow() const;
    const std::shared_ptr<ModelContainer> &sharedModelContainer() const { return m_container; }
    AppUpdater &updater() const { return *m_updater; }

private:
    void ensurePrompt(LauncherWindow *window);
    // Once per run: the settings folder can't be written, so changes are lost at quit.
    void tellSettingsNotSaved(const QString &folder);

    UserDefaults &m_defaults;
    DailyUsageReporter &m_reporter;
    std::unique_ptr<AppUpdater> m_ownUpdater;
    AppUpdater *m_updater;
    std::shared_ptr<ModelContainer> m_container;
    QList<QPointer<LauncherWindow>> m_windows;
    QPointer<SettingsView> m_settings;
    QPointer<UpdatePrompt> m_prompt;
};

} // namespace vantorel
