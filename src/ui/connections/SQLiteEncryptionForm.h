#pragma once

#include "core/connections/SQLiteEncryptionBindings.h"

#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;

namespace vantorel {

class FilePathBox;
class KitField;
class KitSelect;
class SegmentedPicker;

// The encryption part of a SQLite connection: a switch and, while it is on, the cipher, the
// key (a passphrase or a key file) and the advanced cipher parameters. It edits the host's
// values only and never looks at the database file.
class SQLiteEncryptionForm : public QWidget
{
    Q_OBJECT
public:
    // Runs the open panel and answers the chosen path, or nothing when it was cancelled.
    using KeyFilePanel = std::function<std::optional<QString>(QWidget *parent)>;

    explicit SQLiteEncryptionForm(const SQLiteEncryptionBindings &b, QWidget *parent = nullptr);

    // Replaces the system panel (tests give the chosen path through this).
    void setKeyFilePanel(KeyFilePanel panel) { m_panel = std::move(panel); }
    void chooseKeyFile();

    QCheckBox *enabledSwitch() const { return m_enabled; }
    QWidget *details() const { return m_details; }
    KitSelect *cipherSelect() const { return m_cipher; }
    SegmentedPicker *keyModePicker() const { return m_keyMode; }
    KitField *passphraseField() const { return m_passphrase; }
    KitField *rawKeyField() const { return m_rawKey; }
    QWidget *keyFileRow() const { return m_keyFileRow; }
    FilePathBox *keyFileBox() const { return m_keyFileBox; }
    QToolButton *advancedToggle() const { return m_advancedToggle; }
    QWidget *advanced() const { return m_advanced; }
    QWidget *compatibilityRow() const { return m_compatibilityRow; }
    QComboBox *compatibilityPicker() const { return m_compatibility; }
    QCheckBox *legacyToggle() const { return m_legacy; }

    static std::optional<QString> systemKeyFilePanel(QWidget *parent);

private:
    QWidget *buildSwitch();
    QWidget *buildKey();
    QWidget *buildAdvanced();
    void connectEdits();
    void sync();

    SQLiteEncryptionBindings m_b;
    KeyFilePanel m_panel = &SQLiteEncryptionForm::systemKeyFilePanel;
    QCheckBox *m_enabled = nullptr;
    QWidget *m_details = nullptr;
    KitSelect *m_cipher = nullptr;
    SegmentedPicker *m_keyMode = nullptr;
    KitField *m_passphrase = nullptr;
    KitField *m_rawKey = nullptr;
    QWidget *m_keyFileRow = nullptr;
    FilePathBox *m_keyFileBox = nullptr;
    QToolButton *m_advancedToggle = nullptr;
    QWidget *m_advanced = nullptr;
    QWidget *m_compatibilityRow = nullptr;
    QComboBox *m_compatibility = nullptr;
    QCheckBox *m_legacy = nullptr;
};

} // namespace vantorel
