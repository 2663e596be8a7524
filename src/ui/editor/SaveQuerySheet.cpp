/*
 * A dialog that stores a given SQL text as a saved query of one connection, under a typed name and
 * an optional shortcut. The constructor builds the fields, a read-only preview and the buttons,
 * then starts observing the connection's saved queries. Saving passes the typed values and those
 * queries to SavedQueryEditing: a failure is shown in the sheet, which stays open, while success
 * reports the new query to the callback and closes. The SQL is fixed at construction; only the
 * name and shortcut can be edited.
 */
#include "SaveQuerySheet.h"

#include "SavedQueryRowParts.h"
#include "core/editor/SavedQueryEditing.h"
#include "core/results/SQLResultPanelRules.h"
#include "core/store/FetchObserver.h"
#include "core/store/SavedQuery.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSheetClosing.h"
#include "ui/kit/KitSheetFit.h"
#include "ui/kit/KitSheetParts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace vantorel {

namespace {

// Returns a layout with the caption in place but no parent layout yet: the caller appends the
// field, then adds the group to the sheet's layout, which takes ownership.
QVBoxLayout *fieldGroup(const QString &label, QWidget *parent)
{
    auto *group = new QVBoxLayout;
    group->setSpacing(6);
    group->addWidget(kitSecondaryLabel(label, KitFonts::system(KitFonts::kCaption), parent));
    return group;
}

} // namespace

SaveQuerySheet *SaveQuerySheet::noticing(const std::shared_ptr<WorkspaceState> &workspace,
                                         ModelContext &context, const QString &initialSQL,
                                         std::function<void()> dismiss, QWidget *parent)
{
    // The callback holds the workspace weakly, so an open sheet does not keep it alive. If it is
    // gone by the time of saving, the query is still saved and only the console notice is skipped.
    const std::weak_ptr<WorkspaceState> weak = workspace;
    return new SaveQuerySheet(
        context, workspace->connectionID(), initialSQL, std::move(dismiss),
        [weak](SavedQuery *saved) {
            if (const auto held = weak.lock(); held && saved)
                held->appendConsole(
                    ConsoleEntry(ConsoleEntry::Kind::notice,
                                 SQLResultPanelRules::savedQueryNotice(saved->name())));
        },
        parent);
}

SaveQuerySheet::SaveQuerySheet(ModelContext &context, const QUuid &connectionID,
                               const QString &initialSQL, std::function<void()> dismiss,
                               std::function<void(SavedQuery *)> onSaved, QWidget *parent)
    : QDialog(parent),
      m_context(context),
      m_connectionID(connectionID),
      m_initialSQL(initialSQL),
      m_dismiss(std::move(dismiss)),
      m_onSaved(std::move(onSaved))
{
    setWindowTitle(QStringLiteral("Save query"));
    setWindowModality(Qt::WindowModal);
    kitFitSheet(*this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    // Keeps the dialog at its layout's size hint, so it grows when the error label appears and the
    // user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto *title = new QLabel(QStringLiteral("Save query"), this);
    title->setFont(KitFonts::system(KitFonts::kTitle3, QFont::Bold));
    // The sheet is 480 wide and as high as its content.
    title->setFixedWidth(480 - 2 * 20);
    layout->addWidget(title);

    QVBoxLayout *nameGroup = fieldGroup(QStringLiteral("Name"), this);
    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(QStringLiteral("Select all profiles"));
    // The filter sees Return before the line edit does; see eventFilter.
    m_name->installEventFilter(this);
    nameGroup->addWidget(m_name);
    layout->addLayout(nameGroup);

    QVBoxLayout *shortcutGroup = fieldGroup(QStringLiteral("Shortcut (optional)"), this);
    m_shortcut = new QLineEdit(this);
    m_shortcut->setPlaceholderText(QStringLiteral("select_all_profiles"));
    m_shortcut->installEventFilter(this);
    shortcutGroup->addWidget(m_shortcut);
    shortcutGroup->addWidget(kitSecondaryLabel(
        QStringLiteral("Lowercase letters, digits, _ and - only. Used to recall via autocomplete."),
        KitFonts::system(9), this));
    layout->addLayout(shortcutGroup);

    QVBoxLayout *previewGroup = fieldGroup(QStringLiteral("Preview"), this);
    auto *card = new KitCardFrame(0.08, this);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    m_preview = new QPlainTextEdit(card);
    m_preview->setReadOnly(true);
    m_preview->setFrameShape(QFrame::NoFrame);
    m_preview->setFont(KitFonts::monospaced(12));
    m_preview->document()->setDocumentMargin(8);
    m_preview->viewport()->setAutoFillBackground(false);
    // The placeholder is for display only: save() sends m_initialSQL, not the preview's text.
    m_preview->setPlainText(m_initialSQL.isEmpty() ? QStringLiteral("(empty)") : m_initialSQL);
    m_preview->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_preview->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    const int lines = qMax(1, int(m_preview->document()->blockCount()));
    const int lineHeight = QFontMetrics(m_preview->font()).lineSpacing();
    // Room for the lines, the document margin of 8 above and below, and 8 spare, up to 120. With a
    // line spacing of 16, three lines give 48 + 16 + 8 = 72, while ten would give 184 and are cut
    // to 120 and scroll. Blocks are counted, not wrapped rows, so one long line may scroll too.
    m_preview->setFixedHeight(qMin(120, lines * lineHeight + 2 * 8 + 8));
    cardLayout->addWidget(m_preview);
    previewGroup->addWidget(card);
    layout->addLayout(previewGroup);

    m_error = saveErrorLabel(this);
    layout->addWidget(m_error);

    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Buttons in a QDialog are auto-default unless told otherwise, and Return in a field could
    // then click one of them.
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setAutoDefault(false);
    footer->addWidget(m_cancel);
    footer->addWidget(m_save);
    layout->addLayout(footer);

    // Qt reports the main Return key and the keypad's Enter as different keys, so each needs its
    // own shortcut.
    auto *saveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    auto *saveKeyEnter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    auto *cancelKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), this);
    // click() does nothing on a disabled button, so the shortcut saves only while Save is enabled.
    connect(saveKey, &QShortcut::activated, m_save, &QPushButton::click);
    connect(saveKeyEnter, &QShortcut::activated, m_save, &QPushButton::click);
    connect(cancelKey, &QShortcut::activated, m_cancel, &QPushButton::click);
    connect(m_save, &QPushButton::clicked, this, &SaveQuerySheet::save);
    connect(m_cancel, &QPushButton::clicked, this, &SaveQuerySheet::endSheet);
    connect(m_name, &QLineEdit::textChanged, this, &SaveQuerySheet::updateSaveButton);
    connect(m_shortcut, &QLineEdit::textChanged, this, &SaveQuerySheet::lowerCaseShortcut);

    // Needed before the first save(), which reads its results without a null check. They are read
    // at that moment, not copied here.
    m_existing = new FetchObserver(&m_context, SavedQueryEditing::queriesOf(m_connectionID), this);
    // No textChanged has arrived yet, so the button's first state is set by hand.
    updateSaveButton();
}

void SaveQuerySheet::save()
{
    // Clears the message of an earlier failed attempt before trying again.
    m_error->hide();
    const SavedQueryEditing::NewSavedQuery request {m_connectionID, m_name->text(),
                                                    m_shortcut->text(), m_initialSQL};
    const auto outcome
        = SavedQueryEditing::save(m_context, request, m_existing->typedResults<SavedQuery>());
    // The outcome holds either a message for the user or the saved query. On a message the sheet
    // stays open with the typed values intact.
    if (const auto *failure = std::get_if<QString>(&outcome)) {
        m_error->setText(*failure);
        m_error->show();
        return;
    }
    // Reported before closing, and closing comes last, so nothing here uses the sheet after it has
    // been dismissed.
    if (m_onSaved)
        m_onSaved(std::get<SavedQuery *>(outcome));
    endSheet();
}

void SaveQuerySheet::lowerCaseShortcut(const QString &text)
{
    const QString lower = text.toLower();
    // Also ends the recursion: setText below emits textChanged, which calls this slot again with
    // text that is already lower case.
    if (lower == text)
        return;
    // Read before setText, which moves the cursor to the end. The shift by the change in length
    // matters when lowering adds units: "İ" becomes two, so a cursor at 1 moves to 1 + 2 - 1 = 2.
    const int cursor = m_shortcut->cursorPosition();
    m_shortcut->setText(lower);
    m_shortcut->setCursorPosition(
        qMin(cursor + int(lower.size() - text.size()), int(lower.size())));
}

void SaveQuerySheet::updateSaveButton()
{
    // The shortcut plays no part in this check, so a problem with it can only come up when saving.
    m_save->setEnabled(SavedQueryEditing::canSave(m_name->text(), m_initialSQL));
}

void SaveQuerySheet::endSheet()
{
    // Cancelling and saving both close with Accepted, so the result code does not tell them apart;
    // m_onSaved is what reports a saved query.
    kitCloseSheet(*this, m_dismiss, QDialog::Accepted);
}

bool SaveQuerySheet::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Return with Ctrl is left to the shortcuts. Other modifiers, such as Shift, still count
        // as plain.
        const bool plainReturn = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & Qt::ControlModifier);
        // Return in the name field saves, even while Save is disabled; in the shortcut field
        // it does nothing of its own.
        if (plainReturn && watched == m_name) {
            // Calls save() directly rather than clicking the button, so an input that cannot be
            // saved is answered by SavedQueryEditing's outcome.
            save();
            return true;
        }
        // Swallowed here, so the key reaches neither the line edit nor the dialog.
        if (plainReturn && watched == m_shortcut)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void SaveQuerySheet::keyPressEvent(QKeyEvent *event)
{
    // Escape alone does not cancel: only Ctrl+Esc does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Left to QDialog, the key would call reject() instead of going through endSheet() and
        // m_dismiss.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace vantorel
