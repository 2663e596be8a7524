/*
 * Runs the dialog that turns a saved query or pasted SQL into a new tile on one board. Two nested
 * stacks decide what shows: the outer one swaps the forms for a full-board message, the inner one
 * swaps the saved list for the paste form. Three store observers feed rebuild, which recounts the
 * tiles, picks the outer page and refills the list; typing in the search field refills the list
 * alone. A row click or the Add tile button leads to an add call that either shows its failure and
 * rebuilds, or closes the sheet.
 */
#include "BoardAddTileSheet.h"

#include "BoardRowParts.h"
#include "core/app/ShortcutAction.h"
#include "core/store/Board.h"
#include "core/store/BoardTile.h"
#include "core/store/FetchObserver.h"
#include "core/store/ModelContext.h"
#include "core/store/SavedQuery.h"
#include "ui/app/ShortcutDisplayText.h"
#include "ui/editor/SavedQueryRowParts.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSheetClosing.h"
#include "ui/kit/KitSheetParts.h"
#include "ui/kit/KitText.h"
#include "ui/tables/SegmentedPicker.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantorel {

namespace {

QString saveQueryHint()
{
    const Shortcut save {true, false, false, false, QStringLiteral("s")};
    return QStringLiteral("Save a query (") + shortcutDisplayText(save)
        + QStringLiteral(") or paste SQL instead.");
}

QString countText(qint64 count, qint64 capacity)
{
    return QString::number(count) + QStringLiteral(" / ") + QString::number(capacity);
}

// Replaces the family of the system font and nothing else, so the label keeps that font's size and
// weight while its digits share one width.
QFont monospacedDigits(double points)
{
    QFont font = KitFonts::system(points);
    font.setFamily(KitFonts::monospaced(points).family());
    return font;
}

bool isReturn(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// Widgets are built first, observers second, and rebuild comes last because it reads the count
// label, the outer stack, the search field, the list and m_queries. The board is held through a
// QPointer, which turns null when the Board object is destroyed, so later methods test it before
// use.
BoardAddTileSheet::BoardAddTileSheet(ModelContext &context, Board &board,
                                     std::function<void()> dismiss, QWidget *parent,
                                     qint64 capacity)
    : QDialog(parent),
      m_context(context),
      m_board(&board),
      m_dismiss(std::move(dismiss)),
      m_capacity(capacity)
{
    setObjectName(QStringLiteral("boardAddTileSheet"));
    QVBoxLayout *layout = kitSheetColumn(*this, QStringLiteral("Add Tile"), {560, 480}, 14);

    auto *header = new QHBoxLayout;
    m_title = KitText::plainLabel(QStringLiteral("Add tile to ") + board.name(), this);
    m_title->setFont(KitFonts::system(KitFonts::kTitle3, QFont::Bold));
    m_count = kitSecondaryLabel(QString(), monospacedDigits(KitFonts::kCaption), this);
    header->addWidget(m_title, 1);
    header->addWidget(m_count);
    layout->addLayout(header);

    m_content = new QStackedWidget(this);
    auto *forms = new QWidget(m_content);
    auto *formsLayout = new QVBoxLayout(forms);
    formsLayout->setContentsMargins(0, 0, 0, 0);
    formsLayout->setSpacing(14);
    // The order of these titles, of the pages added to m_forms and of the indexes in setMode must
    // agree: 0 is the saved list, 1 is the paste form.
    m_modePicker
        = new SegmentedPicker({QStringLiteral("Saved query"), QStringLiteral("Paste SQL")}, forms);
    m_modePicker->setCurrentIndex(0);
    formsLayout->addWidget(m_modePicker, 0, Qt::AlignLeft);
    m_forms = new QStackedWidget(forms);
    m_forms->addWidget(buildSavedForm());
    m_forms->addWidget(buildPasteForm());
    formsLayout->addWidget(m_forms, 1);
    // This page has to be added first: rebuild reaches it as widget(0), while the full-board page
    // has a member of its own.
    m_content->addWidget(forms);
    m_full = new KitEmptyState(QStringLiteral("square.grid.2x2"), m_content);
    m_full->setTexts(QStringLiteral("Board is full"),
                     QStringLiteral("Remove a tile to add another. Boards hold up to ")
                         + QString::number(m_capacity) + QStringLiteral(" tiles."));
    m_content->addWidget(m_full);
    layout->addWidget(m_content, 1);

    // Placed outside m_content, so a failure stays readable when the rebuild after it switches to
    // the full-board page.
    m_error = saveErrorLabel(this);
    layout->addWidget(m_error);

    m_done = kitDoneFooter(layout, this);

    const QUuid connectionID = board.connectionID();
    m_queries
        = new FetchObserver(&m_context, BoardTileCreation::savedQueriesOf(connectionID), this);
    // Boards and tiles are watched for their change signal; their results are not read here. They
    // keep the count and the full-board page current when a tile is added or removed elsewhere.
    m_boards = new FetchObserver(&m_context, FetchDescriptor::of<Board>(), this);
    m_tiles = new FetchObserver(&m_context, FetchDescriptor::of<BoardTile>(), this);
    for (FetchObserver *observer : {m_queries, m_boards, m_tiles})
        connect(observer, &FetchObserver::changed, this, &BoardAddTileSheet::rebuild);
    connect(m_modePicker, &SegmentedPicker::picked, this,
            [this](int index) { setMode(index == 0 ? Source::saved : Source::sql); });
    connect(m_done, &QPushButton::clicked, this, &BoardAddTileSheet::endSheet);
    rebuild();
}

BoardAddTileSheet::~BoardAddTileSheet() = default;

QWidget *BoardAddTileSheet::buildSavedForm()
{
    auto *form = new QWidget(m_forms);
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_search = kitSearchField(QStringLiteral("Search saved queries"), form);
    m_search->installEventFilter(this);
    layout->addWidget(m_search);

    m_list = new KitSheetList(QStringLiteral("bookmark"), QWIDGETSIZE_MAX, form);
    layout->addWidget(m_list, 1);
    connect(m_search, &QLineEdit::textChanged, this, &BoardAddTileSheet::rebuildRows);
    return form;
}

QWidget *BoardAddTileSheet::buildPasteForm()
{
    auto *form = new QWidget(m_forms);
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_pastedName = new QLineEdit(form);
    m_pastedName->setPlaceholderText(QStringLiteral("Tile name"));
    m_pastedName->installEventFilter(this);
    layout->addWidget(m_pastedName);

    auto *card = new KitCardFrame(0.08, form);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(6, 6, 6, 6);
    m_pastedSQL = new QPlainTextEdit(card);
    m_pastedSQL->setFont(KitFonts::monospaced(12));
    m_pastedSQL->setFrameShape(QFrame::NoFrame);
    m_pastedSQL->viewport()->setAutoFillBackground(false);
    m_pastedSQL->setTabChangesFocus(true);
    cardLayout->addWidget(m_pastedSQL);
    layout->addWidget(card, 1);

    m_addTile = new QPushButton(QStringLiteral("Add tile"), form);
    m_addTile->setAutoDefault(false);
    // The field starts empty and textChanged has not fired yet, so the button has to begin
    // disabled. Later the handler below judges the trimmed text: two spaces and a newline still
    // count as empty.
    m_addTile->setEnabled(false);
    layout->addWidget(m_addTile, 0, Qt::AlignLeft);
    connect(m_pastedSQL, &QPlainTextEdit::textChanged, this,
            [this] { m_addTile->setEnabled(!m_pastedSQL->toPlainText().trimmed().isEmpty()); });
    connect(m_addTile, &QPushButton::clicked, this, &BoardAddTileSheet::addPasted);
    return form;
}

bool BoardAddTileSheet::eventFilter(QObject *watched, QEvent *event)
{
    // Return in the search or name field submits nothing, and does not reach Done either.
    if ((watched == m_search || watched == m_pastedName) && isReturn(event))
        return true;
    return QDialog::eventFilter(watched, event);
}

BoardAddTileSheet::Source BoardAddTileSheet::mode() const
{
    return m_forms->currentIndex() == 0 ? Source::saved : Source::sql;
}

void BoardAddTileSheet::setMode(Source mode)
{
    const int index = mode == Source::saved ? 0 : 1;
    m_modePicker->setCurrentIndex(index);
    m_forms->setCurrentIndex(index);
}

QList<SavedQuery *> BoardAddTileSheet::savedQueries() const
{
    return m_queries->typedResults<SavedQuery>();
}

QList<SavedQuery *> BoardAddTileSheet::filteredQueries() const
{
    return BoardTileCreation::filteredQueries(savedQueries(), m_search->text());
}

bool BoardAddTileSheet::showsFullBoard() const
{
    return m_content->currentWidget() == m_full;
}

bool BoardAddTileSheet::showsEmptyList() const
{
    return m_list->showsEmptyState();
}

KitEmptyState *BoardAddTileSheet::emptyState() const
{
    return m_list->emptyState();
}

QList<SavedQueryChoiceRow *> BoardAddTileSheet::rows() const
{
    return m_list->rows()->findChildren<SavedQueryChoiceRow *>(
        QStringLiteral("savedQueryChoiceRow"), Qt::FindDirectChildrenOnly);
}

// An empty result from addTableTile means the tile was stored, and the sheet closes. Otherwise the
// message is shown and rebuild brings the count and the page up to date, for instance when the
// board filled up in the meantime. With the board gone nothing happens.
void BoardAddTileSheet::add(const QString &name, const QString &sql)
{
    if (!m_board)
        return;
    if (auto failure
        = BoardTileCreation::addTableTile(m_context, *m_board, name, sql, m_capacity)) {
        showErrorMessage(m_error, *failure);
        rebuild();
        return;
    }
    endSheet();
}

void BoardAddTileSheet::addPasted()
{
    if (!m_board)
        return;
    if (auto failure = BoardTileCreation::addPasted(m_context, *m_board, m_pastedName->text(),
                                                    m_pastedSQL->toPlainText(), m_capacity)) {
        showErrorMessage(m_error, *failure);
        rebuild();
        return;
    }
    endSheet();
}

// Done and a stored add both end here with Accepted, so the dialog's result does not tell whether
// a tile was added.
void BoardAddTileSheet::endSheet()
{
    kitCloseSheet(*this, m_dismiss, QDialog::Accepted);
}

void BoardAddTileSheet::rebuild()
{
    // A board that is null or marked deleted counts as 0 tiles. The null test must come first, as
    // isDeleted is called through the pointer.
    const qint64 count = m_board && !m_board->isDeleted() ? m_board->tiles().size() : 0;
    m_count->setText(countText(count, m_capacity));
    // A board above the limit shows as full too: with a capacity of 24, both 24 and 25 tiles hide
    // the forms.
    m_content->setCurrentWidget(count >= m_capacity ? static_cast<QWidget *>(m_full)
                                                    : m_content->widget(0));
    rebuildRows();
}

void BoardAddTileSheet::rebuildRows()
{
    clearListLayout(m_list->rowsLayout());
    const QList<SavedQuery *> all = savedQueries();
    const QList<SavedQuery *> shown = BoardTileCreation::filteredQueries(all, m_search->text());
    QList<QWidget *> rows;
    for (SavedQuery *query : shown) {
        auto *row = new SavedQueryChoiceRow(query->name(), query->sql(), m_list->rows());
        // The click handler keeps its own copies of the strings, not the SavedQuery pointer, so it
        // does not depend on the record still existing when the row is clicked.
        const QString name = query->name();
        const QString sql = query->sql();
        connect(row, &QAbstractButton::clicked, this, [this, name, sql] { add(name, sql); });
        rows.append(row);
    }
    appendListRows(m_list->rowsLayout(), rows);
    m_list->rowsLayout()->addStretch(1);
    // Both numbers are needed to tell the cases apart: 0 of 0 is a connection with no saved
    // queries, 0 of 7 is a search that matches none of them.
    m_list->showSearched(shown.size(), all.size(), QStringLiteral("No saved queries"),
                         saveQueryHint());
}

} // namespace vantorel
