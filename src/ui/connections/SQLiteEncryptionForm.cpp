#include "SQLiteEncryptionForm.h"

#include "FilePathBox.h"
#include "FormLabels.h"
#include "OpenPanel.h"
#include "ui/kit/KitField.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSelect.h"
#include "ui/tables/SegmentedPicker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

QStringList segmentTitles()
{
    QStringList titles;
    for (SQLiteKey::Mode mode : SQLiteEncryptionBindings::segmentModes())
        titles.append(SQLiteEncryptionBindings::segmentTitle(mode));
    return titles;
}
} // namespace

SQLiteEncryptionForm::SQLiteEncryptionForm(const SQLiteEncryptionBindings &b, QWidget *parent)
    : QWidget(parent), m_b(b)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(10);
    column->addWidget(buildSwitch());

    m_details = new QWidget;
    auto *details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(10);
    auto *cipher = new QVBoxLayout;
    cipher->setSpacing(6);
    cipher->addWidget(FormLabels::caption(QStringLiteral("Cipher")));
    m_cipher = new KitSelect(SQLiteEncryptionBindings::cipherOptions(),
                             int(m_b.values->sqliteCipher()), 220);
    cipher->addWidget(m_cipher, 0, Qt::AlignLeft);
    details->addLayout(cipher);
    details->addWidget(buildKey());
    details->addWidget(buildAdvanced());
    column->addWidget(m_details);
    connectEdits();
    sync();
}

QWidget *SQLiteEncryptionForm::buildSwitch()
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    m_enabled = new QCheckBox;
    m_enabled->setAccessibleName(QStringLiteral("Encrypted database"));
    line->addWidget(m_enabled, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(FormLabels::text(QStringLiteral("Encrypted database"),
                                      KitFonts::system(KitFonts::kCallout, QFont::Medium), false,
                                      false));
    texts->addWidget(
        FormLabels::text(QStringLiteral("SQLite3 Multiple Ciphers — provide the key to open it."),
                         KitFonts::system(KitFonts::kCaption), true, true));
    line->addLayout(texts, 1);
    return row;
}

QWidget *SQLiteEncryptionForm::buildKey()
{
    auto *key = new QWidget;
    auto *column = new QVBoxLayout(key);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(FormLabels::caption(QStringLiteral("Key")));
    m_keyMode = new SegmentedPicker(segmentTitles());
    m_keyMode->setFixedWidth(220);
    column->addWidget(m_keyMode, 0, Qt::AlignLeft);

    m_passphrase = new KitField(SQLiteEncryptionBindings::segmentTitle(SQLiteKey::Mode::passphrase),
                                m_b.secretPlaceholder, true);
    column->addWidget(m_passphrase);
    // A raw key is as secret as a passphrase, so it is masked too.
    m_rawKey = new KitField(SQLiteEncryptionBindings::segmentTitle(SQLiteKey::Mode::rawHex),
                            m_b.secretPlaceholder, true);
    column->addWidget(m_rawKey);

    m_keyFileRow = new QWidget;
    auto *file = new QVBoxLayout(m_keyFileRow);
    file->setContentsMargins(0, 0, 0, 0);
    file->setSpacing(6);
    file->addWidget(FormLabels::caption(QStringLiteral("Key file")));
    auto *line = new QHBoxLayout;
    line->setSpacing(10);
    m_keyFileBox = new FilePathBox(SQLiteEncryptionBindings::keyFileBoxText(QString()));
    auto *choose = FormLabels::chooseButton();
    connect(choose, &QPushButton::clicked, this, &SQLiteEncryptionForm::chooseKeyFile);
    line->addWidget(m_keyFileBox, 1);
    line->addWidget(choose);
    file->addLayout(line);
    column->addWidget(m_keyFileRow);
    return key;
}

QWidget *SQLiteEncryptionForm::buildAdvanced()
{
    auto *group = new QWidget;
    auto *column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_advancedToggle = new QToolButton;
    m_advancedToggle->setText(QStringLiteral("Advanced"));
    m_advancedToggle->setFont(KitFonts::system(KitFonts::kCallout));
    m_advancedToggle->setCheckable(true);
    m_advancedToggle->setAutoRaise(true);
    m_advancedToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_advancedToggle->setArrowType(Qt::RightArrow);
    column->addWidget(m_advancedToggle, 0, Qt::AlignLeft);

    m_advanced = new QWidget;
    auto *content = new QVBoxLayout(m_advanced);
    content->setContentsMargins(0, 6, 0, 0);
    content->setSpacing(8);
    m_compatibilityRow = new QWidget;
    auto *compat = new QVBoxLayout(m_compatibilityRow);
    compat->setContentsMargins(0, 0, 0, 0);
    compat->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->addWidget(FormLabels::text(QStringLiteral("SQLCipher compatibility"),
                                    KitFonts::system(KitFonts::kCallout), false, false));
    row->addStretch(1);
    m_compatibility = new QComboBox;
    for (const KitOption &item : SQLiteEncryptionBindings::compatibilityItems())
        m_compatibility->addItem(item.title, item.value);
    m_compatibility->setFixedWidth(130);
    row->addWidget(m_compatibility);
    compat->addLayout(row);
    compat->addWidget(
        FormLabels::text(QStringLiteral("Use 1–3 to open databases made by an older SQLCipher "
                                        "version."),
                         KitFonts::system(KitFonts::kCaption), true, true));
    content->addWidget(m_compatibilityRow);
    m_legacy = new QCheckBox(QStringLiteral("Legacy mode (old wxSQLite3 files)"));
    m_legacy->setFont(KitFonts::system(KitFonts::kCallout));
    content->addWidget(m_legacy);
    m_advanced->setVisible(false);
    column->addWidget(m_advanced);
    connect(m_advancedToggle, &QToolButton::toggled, this, [this](bool open) {
        m_advancedToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_advanced->setVisible(open);
    });
    return group;
}

void SQLiteEncryptionForm::connectEdits()
{
    ConnectionFormValues *v = m_b.values;
    connect(m_enabled, &QCheckBox::toggled, v, &ConnectionFormValues::setSqliteEncrypted);
    connect(m_cipher, &KitSelect::selectionChanged, this,
            [v](const QVariant &value) { v->setSqliteCipher(SQLiteCipher(value.toInt())); });
    connect(m_keyMode, &SegmentedPicker::picked, this, [v](int index) {
        v->setSqliteKeyMode(SQLiteEncryptionBindings::segmentModes().value(index));
    });
    connect(m_passphrase, &KitField::textChanged, v, &ConnectionFormValues::setSqliteSecret);
    connect(m_rawKey, &KitField::textChanged, v, &ConnectionFormValues::setSqliteSecret);
    const SQLiteEncryptionBindings b = m_b;
    connect(m_compatibility, &QComboBox::activated, this, [this, b](int index) {
        b.setCompatibilityTag(m_compatibility->itemData(index).toLongLong());
    });
    connect(m_legacy, &QCheckBox::toggled, this, [b](bool on) {
        if (on != b.legacyOn())
            b.setLegacyOn(on);
    });
    for (auto signal :
         {&ConnectionFormValues::sqliteEncryptedChanged, &ConnectionFormValues::sqliteCipherChanged,
          &ConnectionFormValues::sqliteKeyModeChanged, &ConnectionFormValues::sqliteSecretChanged,
          &ConnectionFormValues::sqliteKeyFilePathChanged,
          &ConnectionFormValues::sqliteParamsChanged})
        connect(v, signal, this, &SQLiteEncryptionForm::sync);
    // The disclosure starts closed again whenever the details are newly shown.
    connect(v, &ConnectionFormValues::sqliteEncryptedChanged, this,
            [this] { m_advancedToggle->setChecked(false); });
}

void SQLiteEncryptionForm::sync()
{
    const ConnectionFormValues *v = m_b.values;
    m_enabled->setChecked(v->sqliteEncrypted());
    m_details->setVisible(v->sqliteEncrypted());
    m_cipher->setSelection(int(v->sqliteCipher()));
    const SQLiteKey::Mode mode = v->sqliteKeyMode();
    m_keyMode->setCurrentIndex(int(SQLiteEncryptionBindings::segmentModes().indexOf(mode)));
    m_passphrase->setVisible(mode == SQLiteKey::Mode::passphrase);
    m_rawKey->setVisible(mode == SQLiteKey::Mode::rawHex);
    m_keyFileRow->setVisible(mode == SQLiteKey::Mode::keyFile);
    m_passphrase->setText(v->sqliteSecret());
    m_rawKey->setText(v->sqliteSecret());
    m_keyFileBox->setText(v->sqliteKeyFilePath().isEmpty()
                              ? QString()
                              : SQLiteEncryptionBindings::keyFileBoxText(v->sqliteKeyFilePath()));
    m_compatibilityRow->setVisible(m_b.showsCompatibility());
    m_compatibility->setCurrentIndex(m_compatibility->findData(m_b.compatibilityTag()));
    m_legacy->setChecked(m_b.legacyOn());
}

void SQLiteEncryptionForm::chooseKeyFile()
{
    const std::optional<QString> path = m_panel ? m_panel(this) : std::nullopt;
    if (path && !path->isEmpty())
        m_b.values->setSqliteKeyFilePath(*path);
}

std::optional<QString> SQLiteEncryptionForm::systemKeyFilePanel(QWidget *parent)
{
    return runOpenPanel(parent, QStringLiteral("Choose a key file"));
}

} // namespace vantorel
