#include "SettingsView.h"

#include "StorageSettingsSection.h"
#include "core/store/StoreStatus.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace vantorel {

SettingsView::SettingsView(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Settings"));
    auto *layout = new QVBoxLayout(this);
    m_panes = new QTabWidget(this);
    m_general = new QWidget(m_panes);
    auto *general = new QVBoxLayout(m_general);
    m_storage = new StorageSettingsSection(StoreStatus::shared(), m_general);
    general->addWidget(m_storage);
    general->addStretch(1);
    m_panes->addTab(m_general, QStringLiteral("General"));
    layout->addWidget(m_panes);
    resize(560, 420);
}

} // namespace vantorel
