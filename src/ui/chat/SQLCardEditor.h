#pragma once

#include "SQLCardHost.h"

#include "core/chat/SQLCardRun.h"
#include "core/kit/ConnectionTheme.h"
#include "ui/editor/SaveQuerySheet.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

class QLabel;
class QToolButton;

namespace vantorel {

class SQLEditor;
class SQLRunButton;

// The card's "Edit query" disclosure: an editor of the card's draft (the statement itself
// changes only when the draft runs) and the row of Copy, Save and the run group below it.
class SQLCardEditor : public QWidget
{
    Q_OBJECT
public:
    // One request to open the save sheet, presented per identity.
    struct PendingSave
    {
        QUuid id;
        QString sql;
    };

    SQLCardEditor(SQLCardRun &run, ConnectionTheme theme, SQLCardHost host,
                  QWidget *parent = nullptr);

    bool isOpen() const;
    void setOpen(bool open);
    // Its action row shows a "Run again" of its own: the card's failure view then needs none.
    bool showsRunAgain() const;
    // The statement (not the draft) goes on the clipboard as plain text.
    void copySQL();
    // Opens the save sheet with the draft, or with the statement when the draft is blank.
    void requestSave();
    const std::optional<PendingSave> &pendingSave() const { return m_pendingSave; }
    int reprimeTick() const { return m_reprimeTick; }

    QToolButton *disclosure() const { return m_disclosure; }
    SQLEditor *editor() const { return m_editor; }
    QWidget *editorFrame() const { return m_frame; }
    QToolButton *copyButton() const { return m_copy; }
    QToolButton *saveButton() const { return m_save; }
    QLabel *editedBadge() const { return m_edited; }
    SQLRunButton *runButton() const { return m_runButton; }
    SaveQuerySheet *saveSheet() const { return m_sheet; }

Q_SIGNALS:
    // Opened or closed, or its run group changed.
    void runGroupChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildActionRow(QWidget *parent);
    void refresh();
    void takeDraft();
    void dismissSave();
    ModelContext *context() const;

    SQLCardRun &m_run;
    ConnectionTheme m_theme;
    SQLCardHost m_host;
    bool m_open = true;
    bool m_runAgainShown = false;
    int m_reprimeTick = 0;
    std::optional<PendingSave> m_pendingSave;
    QToolButton *m_disclosure = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_frame = nullptr;
    SQLEditor *m_editor = nullptr;
    QToolButton *m_copy = nullptr;
    QToolButton *m_save = nullptr;
    QLabel *m_edited = nullptr;
    SQLRunButton *m_runButton = nullptr;
    QPointer<SaveQuerySheet> m_sheet;
};

} // namespace vantorel
