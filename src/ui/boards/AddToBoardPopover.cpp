/*
 * Builds the pin form and keeps its board rows in step with the store. Store changes and clicks on
 * a row all end in rebuildRows(), which makes the rows anew from the fetched boards and then
 * updates the Add button. The chosen board lives in m_draft, while the two names stay in their
 * fields until currentDraft() combines them for canAdd() and add(). Adding either shows an error
 * and keeps the form open, or reports the board and dismisses.
 */
#include "AddToBoardPopover.h"

#include "BoardRowParts.h"
#include "core/store/Board.h"
#include "core/store/BoardTile.h"
#include "core/store/FetchObserver.h"
#include "ui/editor/SavedQueryRowParts.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSheetParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel {

using BoardTileCreation::Selection;

namespace {

constexpr int kWidth = 340;

// Returns the inner column, so the caller can put its field right under the caption.
QVBoxLayout *section(const QString &caption, QWidget *parent, QVBoxLayout *into)
{
    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    column->addWidget(kitSecondaryLabel(caption, KitFonts::system(KitFonts::kCaption), parent));
    into->addLayout(column);
    return column;
}

} // namespace

AddToBoardPopover::AddToBoardPopover(ModelContext *context, const QUuid &connectionID,
                                     const QString &sql, const std::optional<ChartSpec> &chartSpec,
                                     const QString &defaultName, std::function<void()> dismiss,
                                     std::function<void(Board *)> onAdded, QWidget *parent,
                                     qint64 capacity)
    : QWidget(parent),
      m_context(context),
      m_capacity(capacity),
      m_dismiss(std::move(dismiss)),
      m_onAdded(std::move(onAdded))
{
    m_draft.connectionID = connectionID;
    m_draft.sql = sql;
    m_draft.chartSpec = chartSpec;
    setObjectName(QStringLiteral("addToBoardPopover"));
    setFixedWidth(kWidth);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    m_title = new QLabel(
        chartSpec ? QStringLiteral("Pin chart to board") : QStringLiteral("Add to board"), this);
    m_title->setFont(KitFonts::system(KitFonts::kBody, QFont::DemiBold));
    layout->addWidget(m_title);

    m_tileName = new QLineEdit(this);
    m_tileName->setPlaceholderText(QStringLiteral("Tile name"));
    section(QStringLiteral("Tile name"), this, layout)->addWidget(m_tileName);

    auto *list = new KitCardFrame(0.06, this);
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    m_rowsHost = new QWidget(list);
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    listLayout->addWidget(m_rowsHost);
    m_boardNameBox = new QWidget(list);
    auto *boxLayout = new QVBoxLayout(m_boardNameBox);
    boxLayout->setContentsMargins(10, 8, 10, 8);
    m_boardName = new QLineEdit(m_boardNameBox);
    m_boardName->setPlaceholderText(QStringLiteral("Board name"));
    boxLayout->addWidget(m_boardName);
    listLayout->addWidget(m_boardNameBox);
    section(QStringLiteral("Board"), this, layout)->addWidget(list);

    m_error = saveErrorLabel(this);
    layout->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_add = new QPushButton(QStringLiteral("Add"), this);
    // Return in a field adds nothing: no button of the popover is a default one.
    for (QPushButton *button : {m_cancel, m_add}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    // Without a context there are no observers: boards() stays empty, canAdd() is false and the
    // form offers only a new board.
    if (m_context) {
        m_boards = new FetchObserver(m_context, BoardTileCreation::boardsOf(connectionID), this);
        // The results of this observer are not read. It is there because the rows show tile
        // counts, which change when tiles do, even if the boards themselves stay the same.
        m_tiles = new FetchObserver(m_context, FetchDescriptor::of<BoardTile>(), this);
        connect(m_boards, &FetchObserver::changed, this, &AddToBoardPopover::rebuildRows);
        connect(m_tiles, &FetchObserver::changed, this, &AddToBoardPopover::rebuildRows);
    }
    connect(m_tileName, &QLineEdit::textChanged, this, &AddToBoardPopover::refreshAddButton);
    connect(m_boardName, &QLineEdit::textChanged, this, &AddToBoardPopover::refreshAddButton);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    connect(m_add, &QPushButton::clicked, this, &AddToBoardPopover::add);

    // Fresh on every opening: the proposed name and the first board (or a new one).
    m_tileName->setText(defaultName);
    // Chosen before rebuildRows(), which marks the matching row and decides whether the board name
    // field shows.
    m_draft.selection = BoardTileCreation::initialSelection(boards());
    rebuildRows();
}

AddToBoardPopover::~AddToBoardPopover() = default;

QList<Board *> AddToBoardPopover::boards() const
{
    return m_boards ? m_boards->typedResults<Board>() : QList<Board *>();
}

QString AddToBoardPopover::titleText() const
{
    return m_title->text();
}

QList<BoardChoiceRow *> AddToBoardPopover::rows() const
{
    // Rows are children of m_rowsHost made in display order, and findChildren returns them in that
    // order.
    return m_rowsHost->findChildren<BoardChoiceRow *>(QStringLiteral("boardChoiceRow"),
                                                      Qt::FindDirectChildrenOnly);
}

void AddToBoardPopover::select(const Selection &selection)
{
    m_draft.selection = selection;
    // Rebuilding first makes the board name field visible, so it is on screen when it gets the
    // focus below.
    rebuildRows();
    if (selection == Selection::newBoard())
        m_boardName->setFocus();
}

BoardTileCreation::PinDraft AddToBoardPopover::currentDraft() const
{
    // m_draft holds what was fixed at opening plus the selection. Its name members are not kept up
    // to date, so anything that needs the names must go through this copy.
    BoardTileCreation::PinDraft draft = m_draft;
    draft.tileName = m_tileName->text();
    draft.newBoardName = m_boardName->text();
    return draft;
}

bool AddToBoardPopover::canAdd() const
{
    return m_context && BoardTileCreation::canAdd(currentDraft(), boards(), m_capacity);
}

void AddToBoardPopover::add()
{
    showErrorMessage(m_error, QString());
    if (!m_context)
        return;
    // The outcome holds either an error message or the board that took the tile. Draft and boards
    // are read afresh here rather than from when the button was last enabled.
    auto outcome = BoardTileCreation::add(*m_context, currentDraft(), boards(), m_capacity);
    if (auto *message = std::get_if<QString>(&outcome)) {
        showErrorMessage(m_error, *message);
        // A rolled-back save may have put tile counts back.
        rebuildRows();
        return;
    }
    Board *board = std::get<Board *>(outcome);
    if (m_onAdded)
        m_onAdded(board);
    if (m_dismiss)
        m_dismiss();
}

void AddToBoardPopover::refreshAddButton()
{
    m_add->setEnabled(canAdd());
}

void AddToBoardPopover::rebuildRows()
{
    // Rows are replaced rather than updated, so no pointer to a row may be kept across a store
    // change or a selection.
    clearListLayout(m_rowsLayout);
    const QString limit = QString::number(m_capacity);
    QList<QWidget *> rows;
    for (Board *board : boards()) {
        // The click handler keeps the id instead of the Board pointer, as the board may be deleted
        // from the store while its row is still showing.
        const QUuid id = board->id();
        const qint64 count = board->tiles().size();
        // A board with 12 tiles and a capacity of 12 shows "12/12" and is passed as full. The
        // comparison also covers a board that already holds more than the capacity.
        auto *row = new BoardChoiceRow(
            board->name(), QString::number(count) + QLatin1Char('/') + limit, count >= m_capacity,
            m_draft.selection == Selection::board(id), m_rowsHost);
        connect(row, &QAbstractButton::clicked, this, [this, id] { select(Selection::board(id)); });
        rows.append(row);
    }
    appendListRows(m_rowsLayout, rows);
    const bool creating = m_draft.selection == Selection::newBoard();
    // Always last and never full, so there is a choice even when the connection has no boards or
    // all of them are full.
    auto *newRow = new BoardChoiceRow(QStringLiteral("New board\u2026"), QString(), false, creating,
                                      m_rowsHost);
    connect(newRow, &QAbstractButton::clicked, this, [this] { select(Selection::newBoard()); });
    m_rowsLayout->addWidget(newRow);
    newRow->show();
    m_boardNameBox->setVisible(creating);
    // The selection or a tile count may have changed without any text being edited, so the fields'
    // signals alone would leave the button out of date.
    refreshAddButton();
    // The number of rows and the name field change the height, so a popup already on screen is
    // fitted again. During construction, or when the form is itself the window, this is skipped.
    if (QWidget *popup = window(); popup != this && popup->isVisible())
        popup->adjustSize();
}

} // namespace vantorel
