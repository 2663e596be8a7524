#pragma once

#include <QDialog>
#include <QUuid>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vantorel {

class FetchObserver;
class ModelContext;
class SavedQuery;
class WorkspaceState;

// The window-modal sheet that stores a piece of SQL as a new saved query of one connection.
// Ctrl+Return saves, Ctrl+Esc cancels; Escape alone does nothing.
class SaveQuerySheet : public QDialog
{
    Q_OBJECT
public:
    SaveQuerySheet(ModelContext &context, const QUuid &connectionID, const QString &initialSQL,
                   std::function<void()> dismiss, std::function<void(SavedQuery *)> onSaved,
                   QWidget *parent = nullptr);

    // A sheet for the workspace's connection whose save leaves the notice
    // "Saved query "<name>"" in that workspace's console (while the workspace lives).
    static SaveQuerySheet *noticing(const std::shared_ptr<WorkspaceState> &workspace,
                                    ModelContext &context, const QString &initialSQL,
                                    std::function<void()> dismiss, QWidget *parent);

    void save();

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *shortcutField() const { return m_shortcut; }
    QPlainTextEdit *preview() const { return m_preview; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void lowerCaseShortcut(const QString &text);
    void updateSaveButton();
    // Tells the presenter, then ends the dialog.
    void endSheet();

    ModelContext &m_context;
    QUuid m_connectionID;
    QString m_initialSQL;
    std::function<void()> m_dismiss;
    std::function<void(SavedQuery *)> m_onSaved;
    FetchObserver *m_existing = nullptr;

    QLineEdit *m_name = nullptr;
    QLineEdit *m_shortcut = nullptr;
    QPlainTextEdit *m_preview = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace vantorel
