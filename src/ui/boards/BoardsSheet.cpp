/*
 * Builds the dialog's widgets and keeps its list in step with two store observers: a change to the
 * connection's boards or to tiles runs rebuild, which throws the rows away and makes new ones.
 * Creating and opening hand the board to the workspace and end the sheet, while deleting keeps it
 * open and reads the list again. Row and confirmation callbacks hold a board's id, not its
 * pointer, and look the board up when they run, so a board that has gone meanwhile is found as
 * null.
 */
#include "BoardsSheet.h"

#include "BoardRowParts.h"
#include "core/boards/BoardEditing.h"
#include "core/boards/BoardTileCreation.h"
#include "core/store/Board.h"
#include "core/store/BoardTile.h"
#include "core/store/FetchObserver.h"
#include "ui/editor/SavedQueryRowParts.h"
#include "ui/kit/KitConfirmation.h"
#include "ui/kit/KitSheetClosing.h"
#include "ui/kit/KitSheetParts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr int kListMaxHeight = 320;

} // namespace

BoardsSheet::BoardsSheet(WorkspaceStatePtr workspace, ModelContext &context,
                         std::function<void()> dismiss, QWidget *parent)
    : QDialog(parent),
      m_workspace(std::move(workspace)),
      m_context(context),
      m_dismiss(std::move(dismiss))
{
    setObjectName(QStringLiteral("boardsSheet"));
    QVBoxLayout *layout = kitSheetColumn(*this, QStringLiteral("Boards"), {560, 500}, 12);

    m_total = kitSheetCount(this);
    layout->addLayout(kitSheetHeader(QStringLiteral("Boards"), m_total, this));

    auto *creation = new QHBoxLayout;
    creation->setSpacing(8);
    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(QStringLiteral("New board name"));
    // The filter sees Return before the line edit does; unfiltered, the key press would travel on
    // to the dialog and its buttons.
    m_name->installEventFilter(this);
    m_create = new QPushButton(QStringLiteral("Create"), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, which would let Return
    // press this one.
    m_create->setAutoDefault(false);
    // The field starts empty and textChanged reports only later edits, so the first state is set
    // by hand.
    m_create->setEnabled(false);
    creation->addWidget(m_name, 1);
    creation->addWidget(m_create);
    layout->addLayout(creation);

    m_list = new KitSheetList(QStringLiteral("square.grid.2x2"), kListMaxHeight, this,
                              KitSheetList::Fit::toRows);
    m_list->emptyState()->setTexts(
        QStringLiteral("No boards yet"),
        QStringLiteral("Pin your go-to queries and charts on one canvas."));
    layout->addWidget(m_list, 1);

    m_error = saveErrorLabel(this);
    layout->addWidget(m_error);

    m_done = kitDoneFooter(layout, this);

    // With no workspace the boards are fetched for a null id, and the sheet can still be built.
    const QUuid connectionID = m_workspace ? m_workspace->connectionID() : QUuid();
    m_boards = new FetchObserver(&m_context, BoardTileCreation::boardsOf(connectionID), this);
    // Rows show tile counts, so tiles are watched as well as boards. This fetch is not narrowed to
    // the connection, so tiles of other boards can cause a rebuild too.
    m_tiles = new FetchObserver(&m_context, FetchDescriptor::of<BoardTile>(), this);
    connect(m_boards, &FetchObserver::changed, this, &BoardsSheet::rebuild);
    connect(m_tiles, &FetchObserver::changed, this, &BoardsSheet::rebuild);
    connect(m_name, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_create->setEnabled(BoardEditing::canCreate(text)); });
    connect(m_create, &QPushButton::clicked, this, &BoardsSheet::createBoard);
    connect(m_done, &QPushButton::clicked, this, &BoardsSheet::endSheet);
    // The observers' signals cover later changes; the first fill is made here, once every widget
    // rebuild touches exists.
    rebuild();
}

BoardsSheet::~BoardsSheet() = default;

QList<Board *> BoardsSheet::boards() const
{
    return m_boards->typedResults<Board>();
}

bool BoardsSheet::showsEmptyState() const
{
    return m_list->showsEmptyState();
}

KitEmptyState *BoardsSheet::emptyState() const
{
    return m_list->emptyState();
}

QList<BoardSheetRow *> BoardsSheet::rows() const
{
    // Found by object name among the direct children, so a row under another name or nested deeper
    // would be missed.
    return m_list->rows()->findChildren<BoardSheetRow *>(QStringLiteral("boardSheetRow"),
                                                         Qt::FindDirectChildrenOnly);
}

bool BoardsSheet::eventFilter(QObject *watched, QEvent *event)
{
    // Return in the name field creates (a blank name nothing); it never reaches Done.
    if (watched == m_name && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Key_Return is the main key, Key_Enter the one on the keypad.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            createBoard();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Searches the current fetch results, so the answer is null once a board has left them.
Board *BoardsSheet::boardWithID(const QUuid &id) const
{
    for (Board *board : boards()) {
        if (board->id() == id)
            return board;
    }
    return nullptr;
}

// The outcome has three forms: monostate leaves the sheet as it was, a string is a failure shown
// with the typed name kept for another try, and a board is opened before the sheet ends.
void BoardsSheet::createBoard()
{
    const QUuid connectionID = m_workspace ? m_workspace->connectionID() : QUuid();
    auto outcome
        = BoardEditing::createBoard(m_context, connectionID, m_name->text(), boards().size());
    if (std::holds_alternative<std::monostate>(outcome))
        return;
    if (auto *failure = std::get_if<QString>(&outcome)) {
        showErrorMessage(m_error, *failure);
        return;
    }
    Board *board = std::get<Board *>(outcome);
    m_name->clear();
    if (m_workspace)
        m_workspace->openBoard(board->id(), board->name());
    endSheet();
}

void BoardsSheet::open(Board *board)
{
    // Null when the clicked row's board is no longer among the results.
    if (!board)
        return;
    if (m_workspace)
        m_workspace->openBoard(board->id(), board->name());
    endSheet();
}

void BoardsSheet::requestDelete(Board *board)
{
    if (!board)
        return;
    // The confirmation can stay open while the store changes, so only the id is kept until the
    // user answers.
    const QUuid pending = board->id();
    m_confirmation = kitAskToDelete(
        this, board->name(),
        QStringLiteral("This removes the board and its tiles. This cannot be undone."),
        [this, pending] { deletePending(pending); });
}

void BoardsSheet::deletePending(const QUuid &id)
{
    if (auto failure = BoardEditing::deleteBoard(m_context, boardWithID(id)))
        showErrorMessage(m_error, *failure);
    // A rolled-back deletion is not a save: the list is read again by hand.
    rebuild();
}

void BoardsSheet::endSheet()
{
    kitCloseSheet(*this, m_dismiss, QDialog::Accepted);
}

void BoardsSheet::rebuild()
{
    const QList<Board *> all = boards();
    m_total->setText(QString::number(all.size()) + QStringLiteral(" total"));
    clearListLayout(m_list->rowsLayout());
    QList<QWidget *> rows;
    for (Board *board : all) {
        auto *row = new BoardSheetRow(
            board->name(), BoardEditing::tileCountText(board->tiles().size()), m_list->rows());
        // Copied for the two handlers below, which run long after this loop.
        const QUuid id = board->id();
        connect(row, &QAbstractButton::clicked, this, [this, id] { open(boardWithID(id)); });
        connect(row->trashButton(), &QToolButton::clicked, this,
                [this, id] { requestDelete(boardWithID(id)); });
        rows.append(row);
    }
    appendListRows(m_list->rowsLayout(), rows);
    // Takes the spare height below the last row, so the rows stay together at the top.
    m_list->rowsLayout()->addStretch(1);
    m_list->showRows(!all.isEmpty());
}

} // namespace vantorel
