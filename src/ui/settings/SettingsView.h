#pragma once

#include <QWidget>

class QTabWidget;

namespace vantorel {

class StorageSettingsSection;

// The Settings window's content: panes of sections that the app's areas contribute. The
// General pane holds the storage section.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsView(QWidget *parent = nullptr);

    QTabWidget *panes() const { return m_panes; }
    QWidget *generalPane() const { return m_general; }
    StorageSettingsSection *storageSection() const { return m_storage; }

private:
    QTabWidget *m_panes = nullptr;
    QWidget *m_general = nullptr;
    StorageSettingsSection *m_storage = nullptr;
};

} // namespace vantorel
