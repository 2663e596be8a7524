/*
 * Builds the Settings window as three tabs and gives each pane the services it works on, taking
 * the shared instance where the caller passed none. The services are resolved first because the
 * panes are constructed from references. After that each pane works on its own, and the view only
 * gives access to them.
 */
#include "SettingsView.h"

#include "CodingAgentsSettingsPane.h"
#include "GeneralSettingsPane.h"
#include "ShortcutsSettingsPane.h"
#include "core/app/AppUpdater.h"
#include "core/mcp/SharedMCPServer.h"
#include "core/platform/UserDefaults.h"
#include "core/store/StoreStatus.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace vantorel {

SettingsView::SettingsView(SettingsServices services, QWidget *parent) : QWidget(parent)
{
    UserDefaults &defaults = services.defaults ? *services.defaults : UserDefaults::standard();
    SharedMCPServer &server = services.server ? *services.server : SharedMCPServer::shared();
    StoreStatus &status = services.storeStatus ? *services.storeStatus : StoreStatus::shared();
    setWindowTitle(QStringLiteral("Settings"));
    auto *layout = new QVBoxLayout(this);
    m_panes = new QTabWidget(this);
    // Asked once, here: the General pane gets a plain bool, so a later change in the updater does
    // not reach an open window.
    const bool updates = services.updater && services.updater->canCheckForUpdates();
    m_general = new GeneralSettingsPane(defaults, status, updates, m_panes);
    m_codingAgents = new CodingAgentsSettingsPane(server, m_panes);
    m_shortcuts = new ShortcutsSettingsPane(defaults, m_panes);
    m_panes->addTab(m_general, QStringLiteral("General"));
    m_panes->addTab(m_codingAgents, QStringLiteral("Coding agents"));
    m_panes->addTab(m_shortcuts, QStringLiteral("Shortcuts"));
    layout->addWidget(m_panes);
    resize(600, 520);
}

StorageSettingsSection *SettingsView::storageSection() const
{
    return m_general->storageSection();
}

} // namespace vantorel
