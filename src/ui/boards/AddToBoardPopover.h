#pragma once

#include "core/boards/BoardTileCreation.h"

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace vantorel {

class Board;
class BoardChoiceRow;
class FetchObserver;
class ModelContext;

// The form inside the pin popover: a tile name, one of the connection's boards or a new one,
// and Add. It follows the store, so boards made or filled elsewhere change the rows at once.
// dismiss closes the popover; onAdded hears of a stored tile first, with its board.
class AddToBoardPopover : public QWidget
{
    Q_OBJECT
public:
    AddToBoardPopover(ModelContext *context, const QUuid &connectionID, const QString &sql,
                      const std::optional<ChartSpec> &chartSpec, const QString &defaultName,
                      std::function<void()> dismiss, std::function<void(Board *)> onAdded,
                      QWidget *parent = nullptr,
                      qint64 capacity = BoardTileCreation::kBoardCapacity);
    ~AddToBoardPopover() override;

    QList<Board *> boards() const;
    BoardTileCreation::Selection selection() const { return m_draft.selection; }
    void select(const BoardTileCreation::Selection &selection);
    bool canAdd() const;
    void add();

    QString titleText() const;
    QLineEdit *tileNameField() const { return m_tileName; }
    // Shown only while "New board…" is chosen.
    QLineEdit *boardNameField() const { return m_boardName; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *cancelButton() const { return m_cancel; }
    // The board rows in list order, then the "New board…" row.
    QList<BoardChoiceRow *> rows() const;

private:
    void rebuildRows();
    void refreshAddButton();
    BoardTileCreation::PinDraft currentDraft() const;

    ModelContext *m_context;
    qint64 m_capacity;
    std::function<void()> m_dismiss;
    std::function<void(Board *)> m_onAdded;
    BoardTileCreation::PinDraft m_draft;
    FetchObserver *m_boards = nullptr;
    FetchObserver *m_tiles = nullptr;

    QLabel *m_title = nullptr;
    QLineEdit *m_tileName = nullptr;
    QWidget *m_rowsHost = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QWidget *m_boardNameBox = nullptr;
    QLineEdit *m_boardName = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_add = nullptr;
};

} // namespace vantorel
