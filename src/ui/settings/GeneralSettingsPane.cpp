/*
 * Lays out the editing, updates and storage sections and ties their controls to the user defaults
 * in both directions. A user's change is written at once by the handlers from bindControls; a
 * valueChanged from the defaults runs syncFromDefaults, which reloads every control with its
 * signals blocked so that nothing is written back. The storage section gets the store status and
 * looks after itself. The update check is just posted as a notification for others to act on.
 */
#include "GeneralSettingsPane.h"

#include "StorageSettingsSection.h"
#include "core/app/AppUpdater.h"
#include "core/editor/StrictQuoting.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"
#include "core/results/DefaultCopyFormat.h"
#include "core/workspace/WorkspacePreferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vantorel {

using WorkspacePreferences::showConsoleDefault;
using WorkspacePreferences::showConsoleKey;

namespace {

// Shared by the write in bindControls and the read in syncFromDefaults; the two must use the same
// key or the box would lose its setting.
const QString kBetaUpdatesKey = QStringLiteral("updates.beta");

} // namespace

GeneralSettingsPane::GeneralSettingsPane(UserDefaults &defaults, StoreStatus &status,
                                         bool offersUpdates, QWidget *parent)
    : QWidget(parent), m_defaults(defaults)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(buildEditingSection());
    // Built even when updates are not offered, because bindControls and syncFromDefaults use its
    // controls without a null check.
    m_updates = buildUpdatesSection();
    // Neither a channel nor a check means anything where there is no feed to ask.
    m_updates->setVisible(offersUpdates);
    layout->addWidget(m_updates);
    m_storage = new StorageSettingsSection(status, this);
    layout->addWidget(m_storage);
    layout->addStretch(1);
    // Runs after both sections are built, as it touches controls from each of them, and before the
    // handlers are connected.
    syncFromDefaults();
    bindControls();
    connect(&m_defaults, &UserDefaults::valueChanged, this, &GeneralSettingsPane::syncFromDefaults);
}

QWidget *GeneralSettingsPane::buildEditingSection()
{
    auto *section = new QGroupBox(QStringLiteral("Editing"), this);
    auto *form = new QFormLayout(section);
    m_strictQuoting = new QCheckBox(QStringLiteral("Strict identifier quoting"), section);
    m_showConsole = new QCheckBox(QStringLiteral("Show console"), section);
    m_copyFormat = new QComboBox(section);
    for (const ExportFormat format : allExportFormats())
        m_copyFormat->addItem(label(format), rawValue(format));
    form->addRow(m_strictQuoting);
    form->addRow(m_showConsole);
    form->addRow(QStringLiteral("Default copy format"), m_copyFormat);
    return section;
}

QWidget *GeneralSettingsPane::buildUpdatesSection()
{
    auto *section = new QGroupBox(QStringLiteral("Updates"), this);
    auto *column = new QVBoxLayout(section);
    m_betaUpdates = new QCheckBox(QStringLiteral("Receive beta updates"), section);
    m_checkForUpdates = new QPushButton(QStringLiteral("Check for Updates\u2026"), section);
    column->addWidget(m_betaUpdates);
    column->addWidget(m_checkForUpdates, 0, Qt::AlignLeft);
    return section;
}

void GeneralSettingsPane::bindControls()
{
    connect(m_strictQuoting, &QCheckBox::toggled, this,
            [this](bool on) { m_defaults.setValue(strictQuotingKey, on); });
    connect(m_showConsole, &QCheckBox::toggled, this,
            [this](bool on) { m_defaults.setValue(showConsoleKey, on); });
    connect(m_betaUpdates, &QCheckBox::toggled, this,
            [this](bool on) { m_defaults.setValue(kBetaUpdatesKey, on); });
    // activated fires for a choice made by the user and not for setCurrentIndex, so a reload from
    // the defaults is never taken for a new choice.
    connect(m_copyFormat, &QComboBox::activated, this, [this](int index) {
        m_defaults.setValue(DefaultCopyFormat::kKey, m_copyFormat->itemData(index));
    });
    connect(m_checkForUpdates, &QPushButton::clicked, this,
            [] { AppNotifications::instance().post(AppUpdater::checkForUpdatesNotification); });
}

void GeneralSettingsPane::syncFromDefaults()
{
    // The blockers last until the function returns. Without them, a box that changes on reload
    // would emit toggled and write the value just read, turning a mere fallback such as
    // showConsoleDefault into a stored setting.
    const QSignalBlocker quoting(m_strictQuoting);
    const QSignalBlocker console(m_showConsole);
    const QSignalBlocker beta(m_betaUpdates);
    const QSignalBlocker format(m_copyFormat);
    m_strictQuoting->setChecked(strictQuotingEnabled(m_defaults));
    m_showConsole->setChecked(m_defaults.boolValue(showConsoleKey, showConsoleDefault));
    // Beta updates stay off until the user has chosen them.
    m_betaUpdates->setChecked(m_defaults.boolValue(kBetaUpdatesKey, false));
    // findData returns -1 for a format that is not in the list, which leaves the picker with
    // nothing selected.
    m_copyFormat->setCurrentIndex(
        m_copyFormat->findData(rawValue(DefaultCopyFormat::read(m_defaults))));
}

} // namespace vantorel
