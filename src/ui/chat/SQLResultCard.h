#pragma once

#include "SQLCardHost.h"

#include "core/chat/SQLCardRun.h"
#include "core/kit/ConnectionTheme.h"

#include <QMessageBox>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace vantorel {

class SQLCardEditor;
class SQLCardSuccessView;
class SQLRunButton;

// The card that stands in a chat transcript for one statement: the run row of an assistant
// proposal, a slot for the statement's editor, and the result area, which shows the running
// row, the failure, or a slot for the success view. The decisions live in SQLCardRun; the
// card shows them, asks before a write and hands the answers back.
class SQLResultCard : public QWidget
{
    Q_OBJECT
public:
    SQLResultCard(SQLCardRun::Inputs inputs, ConnectionTheme theme, QWidget *parent = nullptr);
    SQLResultCard(SQLCardRun::Inputs inputs, ConnectionTheme theme, SQLCardHost host,
                  QWidget *parent = nullptr);
    // Takes its shortcut off the chat view, where it would otherwise outlive the card.
    ~SQLResultCard() override;

    SQLCardRun &run() { return m_run; }
    const ConnectionTheme &theme() const { return m_theme; }

    // Where the statement's editor and its action row go, between the run row and the result.
    QVBoxLayout *editorSlot() const { return m_editorSlot; }
    // Where the result of a success goes; shown only while the statement succeeded.
    QVBoxLayout *successSlot() const { return m_successSlot; }
    // The "Edit query" disclosure and the success view in those slots.
    SQLCardEditor *editor() const { return m_editor; }
    SQLCardSuccessView *successView() const { return m_successView; }

    // Ctrl+Return runs the newest waiting proposal while the keyboard is anywhere in chatView
    // (never in a SQL tab's editor outside it).
    void attachShortcut(QWidget *chatView);
    QShortcut *runShortcut() const { return m_shortcut; }

    SQLRunButton *runButton() const { return m_runButton; }
    QWidget *runningRow() const { return m_runningRow; }
    QToolButton *cancelButton() const { return m_cancel; }
    QWidget *manualFailure() const { return m_manualFailure; }
    QLabel *failureMessage() const { return m_failureMessage; }
    QToolButton *runAgainButton() const { return m_runAgain; }
    static inline const QString kExampleNote
        = QStringLiteral("An example \u2014 not run on your database.");
    QLabel *exampleNote() const { return m_exampleNote; }
    QWidget *fixingRow() const { return m_fixingRow; }
    QLabel *fixingMessage() const { return m_fixingMessage; }
    // The write confirmation while it is open.
    QMessageBox *writeConfirmation() const { return m_confirmation; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildRunningRow();
    static QLabel *serverWordsLabel(const QString &name, QWidget *parent);
    QWidget *buildManualFailure();
    QWidget *buildFixingRow();
    void refresh();
    void refreshRunRow();
    void askToWrite();
    void runFromShortcut();

    SQLCardRun m_run;
    ConnectionTheme m_theme;
    bool m_shownOnce = false;
    SQLRunButton *m_runButton = nullptr;
    QVBoxLayout *m_editorSlot = nullptr;
    QWidget *m_runningRow = nullptr;
    QToolButton *m_cancel = nullptr;
    QWidget *m_manualFailure = nullptr;
    QLabel *m_failureMessage = nullptr;
    QToolButton *m_runAgain = nullptr;
    QWidget *m_fixingRow = nullptr;
    QLabel *m_fixingMessage = nullptr;
    QLabel *m_exampleNote = nullptr;
    QWidget *m_success = nullptr;
    QVBoxLayout *m_successSlot = nullptr;
    SQLCardEditor *m_editor = nullptr;
    SQLCardSuccessView *m_successView = nullptr;
    QPointer<QShortcut> m_shortcut;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace vantorel
