#pragma once

#include <QWidget>

class QTabWidget;

namespace vantorel {

class AppUpdater;
class CodingAgentsSettingsPane;
class GeneralSettingsPane;
class SharedMCPServer;
class ShortcutsSettingsPane;
class StorageSettingsSection;
class StoreStatus;
class UserDefaults;

// What the Settings window reads and writes; the process's own where null.
struct SettingsServices
{
    UserDefaults *defaults = nullptr;
    SharedMCPServer *server = nullptr;
    StoreStatus *storeStatus = nullptr;
    // The update checker; without one that can check, the pane offers no updates.
    const AppUpdater *updater = nullptr;
};

// The Settings window's content: the General, Coding agents and Shortcuts panes. Controls
// write at once; there is nothing to save.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsView(SettingsServices services = {}, QWidget *parent = nullptr);

    QTabWidget *panes() const { return m_panes; }
    GeneralSettingsPane *generalPane() const { return m_general; }
    CodingAgentsSettingsPane *codingAgentsPane() const { return m_codingAgents; }
    ShortcutsSettingsPane *shortcutsPane() const { return m_shortcuts; }
    StorageSettingsSection *storageSection() const;

private:
    QTabWidget *m_panes = nullptr;
    GeneralSettingsPane *m_general = nullptr;
    CodingAgentsSettingsPane *m_codingAgents = nullptr;
    ShortcutsSettingsPane *m_shortcuts = nullptr;
};

} // namespace vantorel
