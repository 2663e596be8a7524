/*
 * Shows one connection's saved queries and edits them, with the observer's results as the source
 * of the rows. The observer's change signal, each edit of the search text and the rename and
 * delete handlers lead to rebuild(), which clears the list and builds the rows anew. Row widgets
 * are therefore short-lived, and what must outlast them, the id under rename and its draft text,
 * is kept in the sheet. The Rename and Delete buttons of a row carry the query's id and not its
 * pointer, and the handlers look that id up again when they run.
 */
#include "SavedQueriesSheet.h"

#include "SavedQueryRowParts.h"
#include "core/editor/SavedQueryEditing.h"
#include "core/store/FetchObserver.h"
#include "core/store/ModelContext.h"
#include "core/store/SavedQuery.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitConfirmation.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSheetClosing.h"
#include "ui/kit/KitSheetParts.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

QString saveKeyHint()
{
    // NativeText spells the key as the platform does: "Ctrl+S" on Windows and Linux, the Command
    // symbol with S on macOS.
    return QStringLiteral("Hit ")
        + QKeySequence(Qt::CTRL | Qt::Key_S).toString(QKeySequence::NativeText)
        + QStringLiteral(" in the SQL editor to save the current query.");
}

QPushButton *borderlessButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    // Push buttons inside a QDialog are auto-default unless told otherwise, so Return pressed
    // elsewhere in the sheet could click a row's button.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

SavedQueriesSheet::SavedQueriesSheet(ModelContext &context, const QUuid &connectionID,
                                     std::function<void()> dismiss, QWidget *parent)
    : QDialog(parent),
      m_context(context),
      m_connectionID(connectionID),
      m_dismiss(std::move(dismiss))
{
    QVBoxLayout *layout = kitSheetColumn(*this, QStringLiteral("Saved Queries"), {640, 520}, 12);

    m_count = kitSheetCount(this);
    layout->addLayout(kitSheetHeader(QStringLiteral("Saved Queries"), m_count, this));

    m_search = kitSearchField(QStringLiteral("Search by name, shortcut, or SQL fragment"), this);
    layout->addWidget(m_search);

    m_list = new KitSheetList(QStringLiteral("bookmark"), 360, this);
    layout->addWidget(m_list, 1);

    m_error = saveErrorLabel(this);
    layout->addWidget(m_error);

    m_done = kitDoneFooter(layout, this);

    // The observer is made after the widgets and before the first rebuild(), because rebuild()
    // reads the observer through queries() and writes to the count label and the list.
    m_observer = new FetchObserver(&m_context, SavedQueryEditing::queriesOf(m_connectionID), this);
    connect(m_observer, &FetchObserver::changed, this, &SavedQueriesSheet::rebuild);
    connect(m_search, &QLineEdit::textChanged, this, &SavedQueriesSheet::rebuild);
    connect(m_done, &QPushButton::clicked, this, &SavedQueriesSheet::endSheet);
    rebuild();
}

SavedQueriesSheet::~SavedQueriesSheet() = default;

QList<SavedQuery *> SavedQueriesSheet::queries() const
{
    return m_observer->typedResults<SavedQuery>();
}

QList<SavedQuery *> SavedQueriesSheet::shownQueries() const
{
    // Filters afresh with the current search text, by the same call as rebuild(), instead of
    // reading the rows back.
    return SavedQueryEditing::filtered(queries(), m_search->text());
}

bool SavedQueriesSheet::showsEmptyState() const
{
    return m_list->showsEmptyState();
}

QString SavedQueriesSheet::emptyTitle() const
{
    return m_list->emptyState()->title();
}

QString SavedQueriesSheet::emptyText() const
{
    return m_list->emptyState()->text();
}

QList<QWidget *> SavedQueriesSheet::rowWidgets() const
{
    // Matches the object name that buildRow() gives each row, so the two strings must stay equal.
    // The search stops at direct children and does not descend into the rows.
    return m_list->rows()->findChildren<QWidget *>(QStringLiteral("savedQueryRow"),
                                                   Qt::FindDirectChildrenOnly);
}

// Looks through all queries of the connection, not just those the search lets through. Null means
// that the id is gone, for instance because the query was deleted elsewhere while its row was on
// show.
SavedQuery *SavedQueriesSheet::queryWithID(const QUuid &id) const
{
    for (SavedQuery *query : queries()) {
        if (query->id() == id)
            return query;
    }
    return nullptr;
}

void SavedQueriesSheet::beginRename(const QUuid &id)
{
    SavedQuery *query = queryWithID(id);
    if (!query)
        return;
    // There is one rename at a time: starting a second one replaces the id and the draft of the
    // first, which is dropped unsaved.
    m_renamingID = id;
    m_renameDraft = query->name();
    rebuild();
    // A query that the search filters out gets no row, so rename mode can be on without a field to
    // focus.
    if (m_renameField)
        m_renameField->setFocus();
}

// Ends rename mode in every case, also when the query has vanished or the store refuses the new
// name; a refusal is then shown in the error label.
void SavedQueriesSheet::commitRename()
{
    SavedQuery *query = m_renamingID ? queryWithID(*m_renamingID) : nullptr;
    // The draft is copied and the mode cleared before the store is touched, so a rebuild set off
    // by the change already draws the plain row.
    const QString draft = m_renameDraft;
    m_renamingID.reset();
    m_renameDraft.clear();
    if (query)
        showFailure(SavedQueryEditing::commitRename(m_context, *query, draft));
    rebuild();
}

void SavedQueriesSheet::cancelRename()
{
    m_renamingID.reset();
    m_renameDraft.clear();
    rebuild();
}

void SavedQueriesSheet::requestDelete(const QUuid &id)
{
    SavedQuery *query = queryWithID(id);
    if (!query)
        return;
    // The callback keeps the id and looks the query up when the user confirms, since a pointer
    // taken now could be stale by then. m_confirmation is a QPointer and turns null by itself when
    // the box is destroyed.
    m_confirmation = kitAskToDelete(
        this, query->name(), QStringLiteral("This cannot be undone."), [this, pending = id] {
            showFailure(SavedQueryEditing::deleteQuery(m_context, queryWithID(pending)));
            rebuild();
        });
}

// An empty optional both clears and hides the label, so a rename or delete that succeeds also
// removes the message of an earlier failure.
void SavedQueriesSheet::showFailure(const std::optional<QString> &failure)
{
    m_error->setText(failure.value_or(QString()));
    m_error->setVisible(failure.has_value());
}

void SavedQueriesSheet::endSheet()
{
    kitCloseSheet(*this, m_dismiss, QDialog::Accepted);
}

void SavedQueriesSheet::rebuild()
{
    const QList<SavedQuery *> all = queries();
    // The count covers the whole connection, not the search: with 12 stored queries and 3 matches
    // it reads "12 total" above three rows.
    m_count->setText(QString::number(all.size()) + QStringLiteral(" total"));
    const QList<SavedQuery *> shown = SavedQueryEditing::filtered(all, m_search->text());
    clearListLayout(m_list->rowsLayout());
    // The old field belongs to a row that was just cleared. buildRow() sets the pointer again only
    // when the query under rename is among the shown ones.
    m_renameField = nullptr;
    QList<QWidget *> rows;
    for (SavedQuery *query : shown)
        rows.append(buildRow(query));
    appendListRows(m_list->rowsLayout(), rows);
    // Takes up the spare height, so that a few rows stay at the top and are not spread over the
    // list.
    m_list->rowsLayout()->addStretch(1);
    // Both counts are passed because an empty store (0 shown of 0) and a search without a match (0
    // shown of 5) are different cases.
    m_list->showSearched(shown.size(), all.size(), QStringLiteral("No saved queries yet"),
                         saveKeyHint());
}

// Builds the row in one of two forms, rename field or plain name with buttons, above the shared
// shortcut, date and SQL parts. The widgets are children of the row and go away with it.
QWidget *SavedQueriesSheet::buildRow(SavedQuery *query)
{
    auto *row = new QWidget(m_list->rows());
    row->setObjectName(QStringLiteral("savedQueryRow"));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    // A copy for the button handlers below, which may run after the query object is gone.
    const QUuid id = query->id();
    // An empty optional equals no id, so outside rename mode each row takes the second branch.
    if (m_renamingID == id) {
        auto *field = new QLineEdit(m_renameDraft, row);
        field->setPlaceholderText(QStringLiteral("Name"));
        field->installEventFilter(this);
        // Follows each keystroke without a rebuild. When the store or the search causes one, the
        // new field starts with the text typed so far.
        connect(field, &QLineEdit::textChanged, this,
                [this](const QString &text) { m_renameDraft = text; });
        m_renameField = field;
        auto *save = new QPushButton(QStringLiteral("Save"), row);
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), row);
        save->setAutoDefault(false);
        cancel->setAutoDefault(false);
        connect(save, &QPushButton::clicked, this, &SavedQueriesSheet::commitRename);
        connect(cancel, &QPushButton::clicked, this, &SavedQueriesSheet::cancelRename);
        top->addWidget(field, 1);
        top->addWidget(save);
        top->addWidget(cancel);
    } else {
        auto *name = KitText::plainLabel(query->name(), row);
        name->setFont(KitFonts::system(13, QFont::DemiBold));
        auto *rename = borderlessButton(QStringLiteral("Rename"), row);
        auto *trash = new QToolButton(row);
        trash->setAutoRaise(true);
        // A destructive action: drawn in red in both schemes.
        trash->setIcon(QIcon(KitSymbols::tinted(QStringLiteral("trash"), 16, QColor(255, 59, 48),
                                                devicePixelRatioF())));
        trash->setToolTip(QStringLiteral("Delete"));
        trash->setAccessibleName(QStringLiteral("Delete"));
        connect(rename, &QPushButton::clicked, this, [this, id] { beginRename(id); });
        connect(trash, &QToolButton::clicked, this, [this, id] { requestDelete(id); });
        top->addWidget(name);
        top->addStretch(1);
        top->addWidget(rename);
        top->addWidget(trash);
    }
    column->addLayout(top);

    auto *meta = new QHBoxLayout;
    meta->setSpacing(6);
    if (const auto shortcut = query->shortcut())
        meta->addWidget(new ShortcutBadge(*shortcut, row));
    meta->addWidget(kitSecondaryLabel(savedQueryDateText(query->updatedAt()),
                                      KitFonts::system(KitFonts::kCaption), row));
    meta->addStretch(1);
    column->addLayout(meta);
    column->addWidget(new ThreeLineSQLLabel(query->sql(), row));
    return row;
}

bool SavedQueriesSheet::eventFilter(QObject *watched, QEvent *event)
{
    // Return in the rename field renames; it must not reach the dialog's default button.
    if (watched == m_renameField && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            commitRename();
            // commitRename() has already rebuilt the list without this field, so the event ends
            // here and is not passed on to it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vantorel
