#pragma once

#include "core/connections/SSHFormBindings.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;

namespace vantorel {

class FilePathBox;
class KitField;
class KitPortField;

// The SSH tunnel part of a connection form: a switch and, while it is on, the server, the user,
// the way to authenticate and that way's own fields. One secret serves the password and the
// key's passphrase, so switching modes keeps what was typed.
class SSHTunnelSection : public QWidget
{
    Q_OBJECT
public:
    explicit SSHTunnelSection(const SSHFormBindings &bindings, QWidget *parent = nullptr);

    QCheckBox *enabledSwitch() const { return m_enabled; }
    QWidget *tunnelBox() const { return m_box; }
    KitField *hostField() const { return m_host; }
    KitPortField *portField() const { return m_port; }
    KitField *userField() const { return m_user; }
    QComboBox *methodPicker() const { return m_method; }
    KitField *passwordField() const { return m_password; }
    QWidget *keyRow() const { return m_keyRow; }
    FilePathBox *keyBox() const { return m_keyBox; }
    KitField *passphraseField() const { return m_passphrase; }
    QWidget *opensshNote() const { return m_note; }
    QLabel *opensshNoteText() const { return m_noteText; }

    static const QString kOpensshNote;

private:
    void buildBox();
    void connectEdits();
    void sync();

    SSHFormBindings m_b;
    QCheckBox *m_enabled = nullptr;
    QWidget *m_box = nullptr;
    KitField *m_host = nullptr;
    KitPortField *m_port = nullptr;
    KitField *m_user = nullptr;
    QComboBox *m_method = nullptr;
    KitField *m_password = nullptr;
    QWidget *m_keyRow = nullptr;
    FilePathBox *m_keyBox = nullptr;
    KitField *m_passphrase = nullptr;
    QWidget *m_note = nullptr;
    QLabel *m_noteText = nullptr;
    QLabel *m_portReason = nullptr;
};

} // namespace vantorel
