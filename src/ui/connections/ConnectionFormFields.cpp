/*
 * Builds the fields of the connection form and keeps them in step with a shared
 * ConnectionFormValues. An edit travels from the control's signal to a setter of the values, and
 * the values' change signals run sync(), which writes the whole state back into the controls. The
 * values are thus the one source of truth, and a change made elsewhere reaches the form the same
 * way. The file and network blocks are both built up front, and sync() shows one of them according
 * to the engine.
 */
#include "ConnectionFormFields.h"

#include "FilePathBox.h"
#include "FormLabels.h"
#include "OpenPanel.h"
#include "SQLiteEncryptionForm.h"
#include "SSHTunnelSection.h"
#include "core/connections/ConnectionFormRules.h"
#include "ui/kit/KitChipStyle.h"
#include "ui/kit/KitField.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPortField.h"
#include "ui/kit/KitSelect.h"
#include "ui/kit/ReadOnlyToggle.h"
#include "ui/kit/ThemeSwatchPicker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {
// Puts a caption above a control. Neither has a parent yet: they get one when the returned layout
// is added to a layout that is installed on a widget. Left alignment keeps the control at its own
// width instead of stretching it across the column.
QVBoxLayout *captioned(const QString &caption, QWidget *control)
{
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(FormLabels::caption(caption));
    column->addWidget(control, 0, Qt::AlignLeft);
    return column;
}

// No group becomes an invalid QVariant. The group handler in connectEdits() turns it back, so the
// two must change together.
QVariant groupValue(const std::optional<QUuid> &id)
{
    return id ? QVariant::fromValue(*id) : QVariant();
}

} // namespace

// The values must not be null, since building the controls already reads them. The order matters:
// connectEdits() and sync() use the controls without checking most of them, so all blocks have to
// exist first. The final sync() fills in the texts and hides the block that isn't needed.
ConnectionFormFields::ConnectionFormFields(ConnectionFormValues *values,
                                           const ConnectionFormParts &parts, QWidget *parent)
    : QWidget(parent), m_values(values), m_parts(parts)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_name = new KitField(QStringLiteral("Name"), QStringLiteral("My Production DB"));
    column->addWidget(m_name);
    column->addWidget(buildFileBlock());
    column->addWidget(buildNetworkBlock());
    column->addSpacing(4);
    column->addWidget(buildColumnRow());
    m_accessLine = FormLabels::text(QString(), KitFonts::system(KitFonts::kCaption), true, true);
    column->addWidget(m_accessLine);
    connectEdits();
    sync();
}

QWidget *ConnectionFormFields::buildFileBlock()
{
    // Created without a parent; the constructor's column adopts it. That has to happen before
    // sync() calls setVisible(true), which would otherwise open it as a window of its own.
    m_fileBlock = new QWidget;
    auto *block = new QVBoxLayout(m_fileBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(6);
    block->addWidget(FormLabels::caption(QStringLiteral("Database file")));
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    m_fileBox = new FilePathBox(QStringLiteral("No file selected"));
    m_chooseFile = FormLabels::chooseButton();
    connect(m_chooseFile, &QPushButton::clicked, this, &ConnectionFormFields::chooseSQLiteFile);
    row->addWidget(m_fileBox, 1);
    row->addWidget(m_chooseFile);
    block->addLayout(row);
    // Present only when the parts supply an encryption form's input. It sits inside the file
    // block, so it hides together with it.
    if (m_parts.encryption) {
        m_encryption = new SQLiteEncryptionForm(*m_parts.encryption);
        block->addWidget(m_encryption);
    }
    return m_fileBlock;
}

// Lays out the fields for engines reached over a network, with the SSH section at the end only if
// the parts ask for it.
QWidget *ConnectionFormFields::buildNetworkBlock()
{
    m_networkBlock = new QWidget;
    auto *block = new QVBoxLayout(m_networkBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(10);

    auto *hostRow = new QHBoxLayout;
    hostRow->setSpacing(10);
    m_host = new KitField(QStringLiteral("Host"), QStringLiteral("localhost"));
    m_port = new KitPortField;
    // The port keeps a fixed width and the host takes the rest: in a form 400 wide, 92 and the gap
    // of 10 leave 298 for the host.
    m_port->setFixedWidth(92);
    hostRow->addWidget(m_host, 1, Qt::AlignBottom);
    hostRow->addWidget(m_port, 0, Qt::AlignBottom);
    block->addLayout(hostRow);
    // Gets a line of its own below the row, and sync() hides it while there is no reason to show.
    m_portReason = FormLabels::fieldReason(QStringLiteral("PortReason"));
    block->addWidget(m_portReason);

    auto *databaseRow = new QHBoxLayout;
    databaseRow->setSpacing(10);
    m_database = new KitField(QStringLiteral("Database"), QString());
    m_user = new KitField(QStringLiteral("User"), QString());
    databaseRow->addWidget(m_database, 1);
    databaseRow->addWidget(m_user, 1);
    block->addLayout(databaseRow);

    m_password = new KitField(QStringLiteral("Password"), m_parts.passwordPlaceholder, true);
    block->addWidget(m_password);

    m_ssl = new KitSelect(ConnectionFormRules::sslOptions(), int(m_values->sslMode()), 140);
    block->addLayout(captioned(QStringLiteral("SSL Mode"), m_ssl));

    if (m_parts.ssh) {
        m_ssh = new SSHTunnelSection(*m_parts.ssh);
        block->addWidget(m_ssh);
    }
    return m_networkBlock;
}

QWidget *ConnectionFormFields::buildColumnRow()
{
    m_columnRow = new QWidget;
    auto *row = new QHBoxLayout(m_columnRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(22);
    // Forms that don't bind a group have no such control, which is why connectEdits() and sync()
    // test m_group before using it.
    if (m_parts.bindsGroup) {
        m_group = new KitSelect(ConnectionFormRules::groupOptions(m_parts.groups),
                                groupValue(m_values->selectedGroupID()), 140);
        if (m_parts.onCreateGroup)
            m_group->setAction(QStringLiteral("New group…"), QStringLiteral("plus"),
                               m_parts.onCreateGroup);
        row->addLayout(captioned(QStringLiteral("Group"), m_group));
    }
    m_readOnly = new ReadOnlyToggle(m_values->readOnly());
    row->addLayout(captioned(QStringLiteral("Access"), m_readOnly));
    m_theme = new ThemeSwatchPicker(m_values->themeID());
    row->addLayout(captioned(QStringLiteral("Color"), new KitChipStyle(m_theme)));
    row->addStretch(1);
    // Aligns the captioned columns at the top so their captions share a line even when the
    // controls differ in height. The trailing stretch is an item without a layout and is passed
    // over.
    for (int i = 0; i < row->count(); ++i) {
        if (QLayoutItem *item = row->itemAt(i); item->layout())
            item->setAlignment(Qt::AlignTop);
    }
    return m_columnRow;
}

// Wires both directions: controls to setters, then change signals to sync(). A new field needs an
// entry in each half as well as a line in sync().
void ConnectionFormFields::connectEdits()
{
    ConnectionFormValues *v = m_values;
    connect(m_name, &KitField::textChanged, v, &ConnectionFormValues::setName);
    connect(m_host, &KitField::textChanged, v, &ConnectionFormValues::setHost);
    connect(m_port, &KitPortField::valueChanged, v, &ConnectionFormValues::setPort);
    // Whether the typed text is a number at all is reported apart from the port's value, so sync()
    // can update the reason line even when the number itself stays the same.
    connect(m_port, &KitPortField::textParsesChanged, v, &ConnectionFormValues::setPortParses);
    connect(v, &ConnectionFormValues::portParsesChanged, this, &ConnectionFormFields::sync);
    connect(m_database, &KitField::textChanged, v, &ConnectionFormValues::setDatabase);
    connect(m_user, &KitField::textChanged, v, &ConnectionFormValues::setUsername);
    connect(m_password, &KitField::textChanged, v, &ConnectionFormValues::setPassword);
    // The options carry the mode as an int, so it is cast back here, mirroring the int that sync()
    // selects.
    connect(m_ssl, &KitSelect::selectionChanged, v,
            [v](const QVariant &value) { v->setSslMode(SSLMode(value.toInt())); });
    if (m_group) {
        connect(m_group, &KitSelect::selectionChanged, v, [v](const QVariant &value) {
            v->setSelectedGroupID(value.isValid() ? std::optional(value.toUuid()) : std::nullopt);
        });
    }
    connect(m_readOnly, &ReadOnlyToggle::readOnlyChanged, v, &ConnectionFormValues::setReadOnly);
    connect(m_theme, &ThemeSwatchPicker::selectionChanged, v, &ConnectionFormValues::setThemeID);
    // The braced list deduces a single type, so the signals in it must share one signature.
    for (auto signal :
         {&ConnectionFormValues::nameChanged, &ConnectionFormValues::hostChanged,
          &ConnectionFormValues::portChanged, &ConnectionFormValues::databaseChanged,
          &ConnectionFormValues::usernameChanged, &ConnectionFormValues::passwordChanged,
          &ConnectionFormValues::sslModeChanged, &ConnectionFormValues::readOnlyChanged,
          &ConnectionFormValues::themeIDChanged, &ConnectionFormValues::selectedGroupIDChanged,
          &ConnectionFormValues::engineChanged, &ConnectionFormValues::filePathChanged})
        connect(v, signal, this, &ConnectionFormFields::sync);
}

// Rewrites every control from the values, whichever of them changed. It also runs in response to
// edits made in these same controls.
void ConnectionFormFields::sync()
{
    const ConnectionFormValues *v = m_values;
    const std::optional<DatabaseEngine> engine = ConnectionFormRules::shownEngine(*v, m_parts);
    const bool file = ConnectionFormRules::showsFileBlock(engine);
    // Exactly one block is visible at a time, and the hidden one still receives its values below.
    m_fileBlock->setVisible(file);
    m_networkBlock->setVisible(!file);
    m_name->setText(v->name());
    m_fileBox->setText(m_parts.bindsFilePath ? v->filePath() : QString());
    m_host->setText(v->host());
    // The port field is left alone when it already holds this number, so a sync set off by another
    // field doesn't touch what is being typed there.
    if (m_port->value() != v->port())
        m_port->setValue(v->port());
    m_database->setText(v->database());
    // The hints depend on the engine, so they are renewed here along with the texts.
    m_database->lineEdit()->setPlaceholderText(ConnectionFormRules::databasePlaceholder(engine));
    m_user->setText(v->username());
    m_user->lineEdit()->setPlaceholderText(ConnectionFormRules::userPlaceholder(engine));
    m_password->setText(v->password());
    m_ssl->setSelection(int(v->sslMode()));
    if (m_group)
        m_group->setSelection(groupValue(v->selectedGroupID()));
    m_readOnly->setReadOnly(v->readOnly());
    m_theme->setSelection(v->themeID());
    m_accessLine->setText(ConnectionFormRules::accessLine(v->readOnly()));
    const QString portReason = ConnectionFormRules::portReason(*v);
    m_portReason->setText(portReason);
    m_portReason->setVisible(!portReason.isEmpty());
}

// Does nothing when no panel function is set, when the panel returns no path or when the path is
// empty. A chosen path goes to the form rules together with the values, not straight into the file
// box, which sync() fills.
void ConnectionFormFields::chooseSQLiteFile()
{
    const std::optional<QString> path = m_panel ? m_panel(this) : std::nullopt;
    if (path && !path->isEmpty())
        ConnectionFormRules::applyChosenSQLiteFile(*m_values, m_parts, *path);
}

// Has the same shape as the call through m_panel: a parent widget in, an optional path out. The
// second filter keeps databases with an unusual suffix, or none, selectable.
std::optional<QString> ConnectionFormFields::systemFilePanel(QWidget *parent)
{
    return runOpenPanel(parent, QStringLiteral("Choose a SQLite database file"),
                        {QStringLiteral("SQLite databases (*.sqlite *.sqlite3 *.db)"),
                         QStringLiteral("All files (*)")});
}

} // namespace vantorel
