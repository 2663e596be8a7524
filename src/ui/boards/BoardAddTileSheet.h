#pragma once

#include "core/boards/BoardTileCreation.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace vantorel {

class Board;
class FetchObserver;
class KitEmptyState;
class KitSheetList;
class ModelContext;
class SavedQuery;
class SavedQueryChoiceRow;
class SegmentedPicker;

// The window-modal sheet that adds one table tile to a board, from a saved query of the
// board's connection or from pasted SQL. It follows the store: the list, the count and the
// full-board view change with saves made elsewhere. It closes itself after a stored add or
// on Done, telling its presenter through dismiss first.
class BoardAddTileSheet : public QDialog
{
    Q_OBJECT
public:
    enum class Source { saved, sql };

    BoardAddTileSheet(ModelContext &context, Board &board, std::function<void()> dismiss,
                      QWidget *parent = nullptr,
                      qint64 capacity = BoardTileCreation::kBoardCapacity);
    ~BoardAddTileSheet() override;

    Source mode() const;
    void setMode(Source mode);
    QList<SavedQuery *> savedQueries() const;
    QList<SavedQuery *> filteredQueries() const;
    void add(const QString &name, const QString &sql);
    void addPasted();

    QLabel *countLabel() const { return m_count; }
    QLabel *titleLabel() const { return m_title; }
    QLineEdit *searchField() const { return m_search; }
    QLineEdit *pastedNameField() const { return m_pastedName; }
    QPlainTextEdit *pastedSQLField() const { return m_pastedSQL; }
    QPushButton *addTileButton() const { return m_addTile; }
    QPushButton *doneButton() const { return m_done; }
    QLabel *errorLabel() const { return m_error; }
    SegmentedPicker *modePicker() const { return m_modePicker; }
    bool showsFullBoard() const;
    bool showsEmptyList() const;
    // The list's empty state, and the view shown instead of the forms on a full board.
    KitEmptyState *emptyState() const;
    KitEmptyState *fullState() const { return m_full; }
    QList<SavedQueryChoiceRow *> rows() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildSavedForm();
    QWidget *buildPasteForm();
    void rebuild();
    void rebuildRows();
    // Tells the presenter, then ends the dialog.
    void endSheet();

    ModelContext &m_context;
    QPointer<Board> m_board;
    std::function<void()> m_dismiss;
    qint64 m_capacity;
    FetchObserver *m_queries = nullptr;
    FetchObserver *m_boards = nullptr;
    FetchObserver *m_tiles = nullptr;

    QLabel *m_title = nullptr;
    QLabel *m_count = nullptr;
    QStackedWidget *m_content = nullptr;
    SegmentedPicker *m_modePicker = nullptr;
    QStackedWidget *m_forms = nullptr;
    QLineEdit *m_search = nullptr;
    KitSheetList *m_list = nullptr;
    KitEmptyState *m_full = nullptr;
    QLineEdit *m_pastedName = nullptr;
    QPlainTextEdit *m_pastedSQL = nullptr;
    QPushButton *m_addTile = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_done = nullptr;
};

} // namespace vantorel
