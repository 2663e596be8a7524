/*
 * Shows the tunnel settings of a connection and keeps them in step with the shared
 * ConnectionFormValues. An edit goes from a widget to a setter of the values, and the change
 * signals of the values call sync(), which writes the state back into the widgets and picks the
 * rows to show. The widgets therefore hold no state of their own that counts. The constructor has
 * to build the widgets first, then connect them, then run sync() once for the starting values.
 */
#include "SSHTunnelSection.h"

#include "FilePathBox.h"
#include "FormLabels.h"
#include "RoundedPanel.h"
#include "core/connections/ConnectionFormRules.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitField.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPortField.h"
#include "ui/kit/KitSymbolView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel {

// The asterisks and backticks are Markdown, which buildBox() turns on for the label that shows
// this text.
const QString SSHTunnelSection::kOpensshNote = QStringLiteral(
    "Vantorel runs your system **ssh** for this host, honoring `~/.ssh/config` (ProxyCommand, "
    "IdentityFile, jump hosts) and your ssh-agent. Use this for AWS SSM bastions. The database "
    "host and port above are resolved from the bastion.");

namespace { } // namespace

// The order matters: connectEdits() and sync() use the widgets without null checks, so the switch
// and the box must exist by then. The closing sync() is what first fills the fields and hides the
// rows that do not apply.
SSHTunnelSection::SSHTunnelSection(const SSHFormBindings &bindings, QWidget *parent)
    : QWidget(parent), m_b(bindings)
{
    FormLabels::registerResources();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(10);
    m_enabled = new QCheckBox(QStringLiteral("Connect through an SSH tunnel"));
    m_enabled->setFont(KitFonts::system(KitFonts::kCallout, QFont::Medium));
    column->addWidget(m_enabled);
    buildBox();
    column->addWidget(m_box);
    connectEdits();
    sync();
}

// Creates the rows of all authentication modes once. Switching modes only shows and hides them in
// sync(), so no widget is made or deleted later.
void SSHTunnelSection::buildBox()
{
    m_box = new RoundedPanel(10, 0.35);
    auto *box = new QVBoxLayout(m_box);
    box->setContentsMargins(12, 12, 12, 12);
    box->setSpacing(10);

    auto *server = new QHBoxLayout;
    server->setSpacing(10);
    m_host = new KitField(QStringLiteral("SSH Server"), QStringLiteral("bastion.example.com"));
    m_port = new KitPortField;
    m_port->setFixedWidth(92);
    server->addWidget(m_host, 1, Qt::AlignBottom);
    server->addWidget(m_port, 0, Qt::AlignBottom);
    box->addLayout(server);
    // Starts without a reason; sync() sets the text and hides the label while there is nothing to
    // say.
    m_portReason = FormLabels::fieldReason(QStringLiteral("SSHPortReason"));
    box->addWidget(m_portReason);

    m_user = new KitField(QStringLiteral("SSH User"), QStringLiteral("ec2-user"));
    box->addWidget(m_user);

    auto *method = new QVBoxLayout;
    method->setSpacing(6);
    method->addWidget(FormLabels::caption(QStringLiteral("Authenticate with")));
    m_method = new QComboBox;
    // The mode's number is stored as item data. The handler in connectEdits() casts it back to
    // SSHAuthMode and sync() finds the entry by it, so neither depends on the order of the
    // options.
    for (const KitOption &option : SSHFormBindings::authModeOptions())
        m_method->addItem(option.title, option.value);
    m_method->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    method->addWidget(m_method, 0, Qt::AlignLeft);
    box->addLayout(method);

    m_password = new KitField(QStringLiteral("SSH Password"), m_b.secretPlaceholder, true);
    box->addWidget(m_password);

    m_keyRow = new QWidget;
    auto *key = new QVBoxLayout(m_keyRow);
    key->setContentsMargins(0, 0, 0, 0);
    key->setSpacing(6);
    key->addWidget(FormLabels::caption(QStringLiteral("Private key")));
    auto *keyLine = new QHBoxLayout;
    keyLine->setSpacing(10);
    m_keyBox = new FilePathBox(QStringLiteral("No key selected"));
    auto *choose = FormLabels::chooseButton();
    // The callback may be empty, and calling an empty std::function throws. It returns nothing
    // here: a chosen path reaches m_keyBox through the values and sshKeyPathChanged.
    connect(choose, &QPushButton::clicked, this, [this] {
        if (m_b.onChooseKey)
            m_b.onChooseKey();
    });
    keyLine->addWidget(m_keyBox, 1);
    keyLine->addWidget(choose);
    key->addLayout(keyLine);
    box->addWidget(m_keyRow);

    m_passphrase = new KitField(QStringLiteral("Passphrase (if the key is encrypted)"),
                                m_b.secretPlaceholder, true);
    box->addWidget(m_passphrase);

    m_note = new QWidget;
    auto *note = new QHBoxLayout(m_note);
    note->setContentsMargins(0, 2, 0, 0);
    note->setSpacing(8);
    auto *symbol = new KitSymbolView(QStringLiteral("terminal"), 12);
    symbol->setColor(KitColors::secondary(KitColors::isDark(QApplication::palette())));
    note->addWidget(symbol, 0, Qt::AlignTop);
    m_noteText = FormLabels::text(QString(), KitFonts::system(KitFonts::kCaption), true, true);
    // The one fixed text shown with its inline formatting.
    m_noteText->setTextFormat(Qt::MarkdownText);
    m_noteText->setText(kOpensshNote);
    note->addWidget(m_noteText, 1);
    box->addWidget(m_note);
}

void SSHTunnelSection::connectEdits()
{
    ConnectionFormValues *v = m_b.values;
    connect(m_enabled, &QCheckBox::toggled, v, &ConnectionFormValues::setSshEnabled);
    connect(m_host, &KitField::textChanged, v, &ConnectionFormValues::setSshHost);
    connect(m_port, &KitPortField::valueChanged, v, &ConnectionFormValues::setSshPort);
    // Whether the typed port parses is kept apart from its number. The matching change signal is
    // connected to sync() on its own below, so that the port reason is worked out again.
    connect(m_port, &KitPortField::textParsesChanged, v, &ConnectionFormValues::setSshPortParses);
    connect(v, &ConnectionFormValues::sshPortParsesChanged, this, &SSHTunnelSection::sync);
    connect(m_user, &KitField::textChanged, v, &ConnectionFormValues::setSshUsername);
    // QComboBox::activated fires only on a choice by the user, not when sync() calls
    // setCurrentIndex(), so a refresh does not come back as an edit.
    connect(m_method, &QComboBox::activated, this, [this, v](int index) {
        v->setSshAuthMode(SSHAuthMode(m_method->itemData(index).toInt()));
    });
    // Both fields write the one secret, and sync() writes it back to both, so text typed as a
    // password is also in the passphrase field after a mode switch.
    connect(m_password, &KitField::textChanged, v, &ConnectionFormValues::setSshSecret);
    connect(m_passphrase, &KitField::textChanged, v, &ConnectionFormValues::setSshSecret);
    // The loop needs signals of one common type, since the braced list is deduced from its
    // elements. A signal with other parameters must be connected separately.
    for (auto signal :
         {&ConnectionFormValues::sshEnabledChanged, &ConnectionFormValues::sshHostChanged,
          &ConnectionFormValues::sshPortChanged, &ConnectionFormValues::sshUsernameChanged,
          &ConnectionFormValues::sshAuthModeChanged, &ConnectionFormValues::sshSecretChanged,
          &ConnectionFormValues::sshKeyPathChanged})
        connect(v, signal, this, &SSHTunnelSection::sync);
}

// Runs after a change of any listed value and refreshes everything, so it must stay cheap and must
// only read from the values.
void SSHTunnelSection::sync()
{
    const ConnectionFormValues *v = m_b.values;
    m_enabled->setChecked(v->sshEnabled());
    m_box->setVisible(v->sshEnabled());
    m_host->setText(v->sshHost());
    // Writes to the port field only when the number differs. With 22 on both sides, typing a user
    // name runs sync() but leaves the port field alone.
    if (m_port->value() != v->sshPort())
        m_port->setValue(v->sshPort());
    const QString portReason = ConnectionFormRules::sshPortReason(*v);
    m_portReason->setText(portReason);
    m_portReason->setVisible(!portReason.isEmpty());
    m_user->setText(v->sshUsername());
    // findData() answers -1 for a mode without an entry, and the box then shows no choice.
    m_method->setCurrentIndex(m_method->findData(int(v->sshAuthMode())));
    m_password->setText(v->sshSecret());
    m_passphrase->setText(v->sshSecret());
    m_keyBox->setText(v->sshKeyPath());
    const SSHAuthMode mode = v->sshAuthMode();
    // The mode alone decides the rows: key shows the key row and the passphrase, and hides the
    // password and the note. A mode other than the three tested here hides all four.
    m_password->setVisible(mode == SSHAuthMode::password);
    m_keyRow->setVisible(mode == SSHAuthMode::key);
    m_passphrase->setVisible(mode == SSHAuthMode::key);
    m_note->setVisible(mode == SSHAuthMode::opensshConfig);
}

} // namespace vantorel
