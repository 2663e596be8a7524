#include "BoardsSheet.h"

#include "BoardRowParts.h"
#include "core/boards/BoardEditing.h"
#include "core/boards/BoardTileCreation.h"
#include "core/store/Board.h"
#include "core/store/BoardTile.h"
#include "core/store/FetchObserver.h"
#include "ui/editor/SavedQueryRowParts.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSheetClosing.h"
#include "ui/kit/KitSheetParts.h"
#include "ui/kit/KitText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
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
    setWindowTitle(QStringLiteral("Boards"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(560, 500);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    m_total = kitSecondaryLabel(QString(), KitFonts::system(KitFonts::kCaption), this);
    layout->addLayout(kitSheetHeader(QStringLiteral("Boards"), m_total, this));

    auto *creation = new QHBoxLayout;
    creation->setSpacing(8);
    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(QStringLiteral("New board name"));
    m_name->installEventFilter(this);
    m_create = new QPushButton(QStringLiteral("Create"), this);
    m_create->setAutoDefault(false);
    m_create->setEnabled(false);
    creation->addWidget(m_name, 1);
    creation->addWidget(m_create);
    layout->addLayout(creation);

    m_content = new QStackedWidget(this);
    m_rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    auto *listPage = new QWidget(m_content);
    auto *listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    // As tall as the room allows up to its limit, whatever the number of boards.
    KitCardFrame *card = kitScrollingCard(m_rows, kListMaxHeight, listPage);
    card->setMaximumHeight(kListMaxHeight);
    listLayout->addWidget(card, 1);
    listLayout->addStretch(0);
    m_content->addWidget(listPage);
    m_empty = new KitEmptyState(QStringLiteral("square.grid.2x2"), m_content);
    m_empty->setTexts(QStringLiteral("No boards yet"),
                      QStringLiteral("Pin your go-to queries and charts on one canvas."));
    m_content->addWidget(m_empty);
    layout->addWidget(m_content, 1);

    m_error = saveErrorLabel(this);
    layout->addWidget(m_error);

    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setDefault(true);
    footer->addWidget(m_done);
    layout->addLayout(footer);

    const QUuid connectionID = m_workspace ? m_workspace->connectionID() : QUuid();
    m_boards = new FetchObserver(&m_context, BoardTileCreation::boardsOf(connectionID), this);
    m_tiles = new FetchObserver(&m_context, FetchDescriptor::of<BoardTile>(), this);
    connect(m_boards, &FetchObserver::changed, this, &BoardsSheet::rebuild);
    connect(m_tiles, &FetchObserver::changed, this, &BoardsSheet::rebuild);
    connect(m_name, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_create->setEnabled(BoardEditing::canCreate(text)); });
    connect(m_create, &QPushButton::clicked, this, &BoardsSheet::createBoard);
    connect(m_done, &QPushButton::clicked, this, &BoardsSheet::endSheet);
    rebuild();
}

BoardsSheet::~BoardsSheet() = default;

QList<Board *> BoardsSheet::boards() const
{
    return m_boards->typedResults<Board>();
}

bool BoardsSheet::showsEmptyState() const
{
    return m_content->currentWidget() == m_empty;
}

QList<BoardSheetRow *> BoardsSheet::rows() const
{
    return m_rows->findChildren<BoardSheetRow *>(QStringLiteral("boardSheetRow"),
                                                 Qt::FindDirectChildrenOnly);
}

bool BoardsSheet::eventFilter(QObject *watched, QEvent *event)
{
    // Return in the name field creates (a blank name nothing); it never reaches Done.
    if (watched == m_name && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            createBoard();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

Board *BoardsSheet::boardWithID(const QUuid &id) const
{
    for (Board *board : boards()) {
        if (board->id() == id)
            return board;
    }
    return nullptr;
}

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
    const QString title = QStringLiteral("Delete \"") + board->name() + QStringLiteral("\"?");
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
    box->setInformativeText(
        QStringLiteral("This removes the board and its tiles. This cannot be undone."));
    KitText::makePlain(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPushButton *remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(static_cast<QPushButton *>(nullptr));
    const QUuid pending = board->id();
    connect(box, &QMessageBox::buttonClicked, this, [this, remove, pending](QAbstractButton *b) {
        if (b == remove)
            deletePending(pending);
    });
    m_confirmation = box;
    box->open();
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
    clearListLayout(m_rowsLayout);
    QList<QWidget *> rows;
    for (Board *board : all) {
        auto *row = new BoardSheetRow(board->name(),
                                      BoardEditing::tileCountText(board->tiles().size()), m_rows);
        const QUuid id = board->id();
        connect(row, &QAbstractButton::clicked, this, [this, id] { open(boardWithID(id)); });
        connect(row->trashButton(), &QToolButton::clicked, this,
                [this, id] { requestDelete(boardWithID(id)); });
        rows.append(row);
    }
    appendListRows(m_rowsLayout, rows);
    m_rowsLayout->addStretch(1);
    m_content->setCurrentWidget(all.isEmpty() ? static_cast<QWidget *>(m_empty)
                                              : m_content->widget(0));
}

} // namespace vantorel
