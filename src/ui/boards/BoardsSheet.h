#pragma once

#include "core/workspace/WorkspaceState.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vantorel {

class Board;
class BoardSheetRow;
class FetchObserver;
class KitEmptyState;
class KitSheetList;
class ModelContext;

// The window-modal list of the workspace connection's boards: create one (it opens at once),
// open one as a tab, delete one with its tiles after a confirmation. It follows the store.
// Every way out tells the presenter through dismiss, then ends the dialog.
class BoardsSheet : public QDialog
{
    Q_OBJECT
public:
    BoardsSheet(WorkspaceStatePtr workspace, ModelContext &context, std::function<void()> dismiss,
                QWidget *parent = nullptr);
    ~BoardsSheet() override;

    QList<Board *> boards() const;
    void createBoard();
    void open(Board *board);
    void requestDelete(Board *board);

    QLabel *totalLabel() const { return m_total; }
    QLineEdit *nameField() const { return m_name; }
    QPushButton *createButton() const { return m_create; }
    QPushButton *doneButton() const { return m_done; }
    QLabel *errorLabel() const { return m_error; }
    bool showsEmptyState() const;
    KitEmptyState *emptyState() const;
    QList<BoardSheetRow *> rows() const;
    // The open delete confirmation, if any.
    QMessageBox *deleteConfirmation() const { return m_confirmation; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void deletePending(const QUuid &id);
    Board *boardWithID(const QUuid &id) const;
    // Tells the presenter, then ends the dialog.
    void endSheet();

    WorkspaceStatePtr m_workspace;
    ModelContext &m_context;
    std::function<void()> m_dismiss;
    FetchObserver *m_boards = nullptr;
    FetchObserver *m_tiles = nullptr;
    QPointer<QMessageBox> m_confirmation;

    QLabel *m_total = nullptr;
    QLineEdit *m_name = nullptr;
    QPushButton *m_create = nullptr;
    KitSheetList *m_list = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_done = nullptr;
};

} // namespace vantorel
