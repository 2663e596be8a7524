#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;

namespace vantorel {

class SharedMCPServer;

// The Coding agents pane: the switch of the shared MCP server, its address, the set-up text
// for the picked client, read-only, with its bearer token as dots until "Show", "Copy" of the
// whole text and "Regenerate token…" after a confirmation.
class CodingAgentsSettingsPane : public QWidget
{
    Q_OBJECT
public:
    explicit CodingAgentsSettingsPane(SharedMCPServer &server, QWidget *parent = nullptr);

    QCheckBox *enabledSwitch() const { return m_enabled; }
    QLabel *addressLabel() const { return m_address; }
    QComboBox *clientPicker() const { return m_client; }
    QPlainTextEdit *setupText() const { return m_setup; }
    QPushButton *showButton() const { return m_show; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *regenerateButton() const { return m_regenerate; }
    QLabel *noticeLabel() const { return m_notice; }
    // The confirmation of "Regenerate token…" while it is open.
    QMessageBox *regenerateDialog() const;

    // The set-up text as shown: the token masked unless "Show" is on.
    static QString maskedText(const QString &text, const QString &token);

private:
    QWidget *buildTextButtons();
    void confirmRegenerate();
    void sync();
    QString snippet() const;

    SharedMCPServer &m_server;
    QCheckBox *m_enabled = nullptr;
    QLabel *m_address = nullptr;
    QComboBox *m_client = nullptr;
    QPlainTextEdit *m_setup = nullptr;
    QPushButton *m_show = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_regenerate = nullptr;
    QLabel *m_notice = nullptr;
    QPointer<QMessageBox> m_confirm;
};

} // namespace vantorel
