#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace vantorel {

class StorageSettingsSection;
class StoreStatus;
class UserDefaults;

// The General pane: the editor's quoting lint, the console, the default copy format, the
// update channel with a manual check (only in a build that can check), and the Data section.
// Every control writes its default at once and follows changes made elsewhere (the Workspace
// menu's console toggle).
class GeneralSettingsPane : public QWidget
{
    Q_OBJECT
public:
    GeneralSettingsPane(UserDefaults &defaults, StoreStatus &status, bool offersUpdates,
                        QWidget *parent = nullptr);

    QCheckBox *strictQuotingBox() const { return m_strictQuoting; }
    QCheckBox *showConsoleBox() const { return m_showConsole; }
    QComboBox *copyFormatPicker() const { return m_copyFormat; }
    QCheckBox *betaUpdatesBox() const { return m_betaUpdates; }
    QPushButton *checkForUpdatesButton() const { return m_checkForUpdates; }
    // The Updates section; hidden in a build that cannot check.
    QWidget *updatesSection() const { return m_updates; }
    StorageSettingsSection *storageSection() const { return m_storage; }

private:
    QWidget *buildEditingSection();
    QWidget *buildUpdatesSection();
    void bindControls();
    void syncFromDefaults();

    UserDefaults &m_defaults;
    QCheckBox *m_strictQuoting = nullptr;
    QCheckBox *m_showConsole = nullptr;
    QComboBox *m_copyFormat = nullptr;
    QCheckBox *m_betaUpdates = nullptr;
    QPushButton *m_checkForUpdates = nullptr;
    QWidget *m_updates = nullptr;
    StorageSettingsSection *m_storage = nullptr;
};

} // namespace vantorel
