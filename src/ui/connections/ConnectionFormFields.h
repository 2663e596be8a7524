#pragma once

#include "core/connections/ConnectionFormParts.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace vantorel {

class FilePathBox;
class KitField;
class KitPortField;
class KitSelect;
class ReadOnlyToggle;
class SQLiteEncryptionForm;
class SSHTunnelSection;
class ThemeSwatchPicker;

// The fields of a connection form, in the engine's order: the name, then either the SQLite file
// block or the network block, then the group, access and colour row and the access line. It
// edits the host's values and validates nothing.
class ConnectionFormFields : public QWidget
{
    Q_OBJECT
public:
    // Runs the open panel and answers the chosen path, or nothing when it was cancelled.
    using FilePanel = std::function<std::optional<QString>(QWidget *parent)>;

    ConnectionFormFields(ConnectionFormValues *values, const ConnectionFormParts &parts,
                         QWidget *parent = nullptr);

    // Replaces the system panel (tests give the chosen path through this).
    void setFilePanel(FilePanel panel) { m_panel = std::move(panel); }
    void chooseSQLiteFile();

    KitField *nameField() const { return m_name; }
    QWidget *fileBlock() const { return m_fileBlock; }
    FilePathBox *fileBox() const { return m_fileBox; }
    QPushButton *chooseFileButton() const { return m_chooseFile; }
    SQLiteEncryptionForm *encryptionForm() const { return m_encryption; }
    QWidget *networkBlock() const { return m_networkBlock; }
    KitField *hostField() const { return m_host; }
    KitPortField *portField() const { return m_port; }
    KitField *databaseField() const { return m_database; }
    KitField *userField() const { return m_user; }
    KitField *passwordField() const { return m_password; }
    KitSelect *sslSelect() const { return m_ssl; }
    SSHTunnelSection *sshSection() const { return m_ssh; }
    QWidget *columnRow() const { return m_columnRow; }
    KitSelect *groupSelect() const { return m_group; }
    ReadOnlyToggle *readOnlyToggle() const { return m_readOnly; }
    ThemeSwatchPicker *themePicker() const { return m_theme; }
    QLabel *accessLine() const { return m_accessLine; }
    // Under the port, why it cannot be used; hidden while it can.
    QLabel *portReason() const { return m_portReason; }

    static std::optional<QString> systemFilePanel(QWidget *parent);

private:
    QWidget *buildFileBlock();
    QWidget *buildNetworkBlock();
    QWidget *buildColumnRow();
    void connectEdits();
    void sync();

    ConnectionFormValues *m_values;
    ConnectionFormParts m_parts;
    FilePanel m_panel = &ConnectionFormFields::systemFilePanel;
    KitField *m_name = nullptr;
    QWidget *m_fileBlock = nullptr;
    FilePathBox *m_fileBox = nullptr;
    QPushButton *m_chooseFile = nullptr;
    SQLiteEncryptionForm *m_encryption = nullptr;
    QWidget *m_networkBlock = nullptr;
    KitField *m_host = nullptr;
    KitPortField *m_port = nullptr;
    KitField *m_database = nullptr;
    KitField *m_user = nullptr;
    KitField *m_password = nullptr;
    KitSelect *m_ssl = nullptr;
    SSHTunnelSection *m_ssh = nullptr;
    QWidget *m_columnRow = nullptr;
    KitSelect *m_group = nullptr;
    ReadOnlyToggle *m_readOnly = nullptr;
    ThemeSwatchPicker *m_theme = nullptr;
    QLabel *m_accessLine = nullptr;
    QLabel *m_portReason = nullptr;
};

} // namespace vantorel
