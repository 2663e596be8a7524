/*
 * Turns key presses and input-method commits into edits of a Scintilla editor and into calls to a
 * coordinator for completion, running, fixes and history. event() first claims a key against
 * shortcuts, then keyPressEvent() offers it to handleEditorKey(), and what that declines goes to
 * insertTyped() as text or to Scintilla as a command. Whole-text edits and typed pairs run under
 * the coordinator's applying mark and are reported once at the end. The coordinator may be null,
 * and plain editing then works without it. Ranges are in UTF-16 units and are converted to
 * Scintilla's byte positions at each call.
 */
#include "SmartSQLTextView.h"

#include "EditorAccessibility.h"
#include "EditorPositions.h"
#include "core/editor/CommentCommands.h"
#include "core/editor/EditorTyping.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include <QInputMethodEvent>
#include <QKeyEvent>

namespace vantorel {

namespace {

using Base = QsciScintillaBase;

// Leaves out the keypad modifier, which Qt sets for the numeric keypad's Enter; with it,
// Ctrl+Enter there would not equal plain Control in isRunKey().
constexpr Qt::KeyboardModifiers kHeldMask
    = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

Qt::KeyboardModifiers held(const QKeyEvent &event)
{
    return event.modifiers() & kHeldMask;
}

bool isRunKey(const QKeyEvent &event)
{
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
        && held(event) == Qt::ControlModifier;
}

bool isCommentKey(const QKeyEvent &event)
{
    // Shift and Alt may be held as well: some layouts need Shift to reach the slash, and Alt
    // selects the block comment in handleEditorKey().
    return (held(event) & Qt::ControlModifier) && event.key() == Qt::Key_Slash;
}

bool isCompletionKey(const QKeyEvent &event)
{
    return (held(event) & Qt::ControlModifier) && event.key() == Qt::Key_Space;
}

bool isFixKey(const QKeyEvent &event)
{
    return held(event) == Qt::ControlModifier && event.key() == Qt::Key_Period;
}

bool isListKey(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Down:
    case Qt::Key_Up:
        return true;
    default:
        return false;
    }
}

// Text a key types. As in Qt's own text fields, Control (with or without Shift) makes a key a
// command; Alt or AltGr (Control and Alt on some systems) still types.
bool isTyping(const QKeyEvent &event)
{
    const QString text = event.text();
    const Qt::KeyboardModifiers modifiers = held(event) & ~Qt::ShiftModifier;
    // Return, Tab and Backspace also carry text, but not printable text, so they are left to
    // Scintilla's commands.
    return !text.isEmpty() && text.front().isPrint() && modifiers != Qt::ControlModifier;
}

bool deletesBackward(const QKeyEvent &event)
{
    return event.key() == Qt::Key_Backspace && !(held(event) & ~Qt::ShiftModifier);
}

// Backspace or Delete on its own: one character goes, or none.
bool deletesOneCharacter(const QKeyEvent &event)
{
    return (event.key() == Qt::Key_Backspace || event.key() == Qt::Key_Delete) && !held(event);
}

// Sets the coordinator's applying mark for a while, so that the text changes on the way are
// not told to the host one by one.
class Applying
{
public:
    explicit Applying(SQLEditor::Coordinator *coordinator) : m_coordinator(coordinator)
    {
        if (m_coordinator)
            m_coordinator->setApplying(true);
    }
    // Clears the mark on every way out of the scope, so an early return cannot leave the
    // coordinator muted.
    ~Applying()
    {
        if (m_coordinator)
            m_coordinator->setApplying(false);
    }
    // A copy's destructor would clear the mark while the original scope is still running.
    Applying(const Applying &) = delete;
    Applying &operator=(const Applying &) = delete;

private:
    SQLEditor::Coordinator *m_coordinator;
};

} // namespace

SmartSQLTextView::SmartSQLTextView(QWidget *parent) : QsciScintilla(parent)
{
    EditorAccessibility::useLightAccessibleUntilListened();
    releaseEditorKeys();
}

// Unbinds the keys this class handles, or leaves to the host, in both QScintilla's command set and
// Scintilla's own keymap. QScintilla accepts the shortcut override of any key bound to a command,
// so a key left bound would be taken even when claimsShortcut() declines it.
void SmartSQLTextView::releaseEditorKeys()
{
    const QKeyCombination keys[] = {
        Qt::CTRL | Qt::Key_Slash,           Qt::CTRL | Qt::SHIFT | Qt::Key_Slash,
        Qt::CTRL | Qt::ALT | Qt::Key_Slash, Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Slash,
        Qt::CTRL | Qt::Key_Space,           Qt::CTRL | Qt::Key_Period,
        Qt::CTRL | Qt::Key_Return,          Qt::CTRL | Qt::Key_Enter,
    };
    for (const QKeyCombination combination : keys) {
        const int key = combination.toCombined();
        // A command may hold the key as its key and as its alternate.
        for (int round = 0; round < 2; ++round) {
            // boundTo() finds a command by either binding, so after the first match is cleared the
            // second round can find the other one.
            QsciCommand *command = standardCommands()->boundTo(key);
            if (!command)
                break;
            if (command->key() == key)
                command->setKey(0);
            else
                command->setAlternateKey(0);
        }
    }
    // Scintilla's keymap, for the printable keys among them.
    const int ctrl = Base::SCMOD_CTRL;
    // Scintilla packs the key in the low 16 bits and the modifiers above them: Ctrl (2) with "/"
    // (47) is 2 * 65536 + 47 = 131119.
    for (const int modifiers : {ctrl, ctrl | Base::SCMOD_SHIFT, ctrl | Base::SCMOD_ALT,
                                ctrl | Base::SCMOD_ALT | Base::SCMOD_SHIFT}) {
        for (const int key : {'/', ' ', '.'})
            SendScintilla(Base::SCI_CLEARCMDKEY, (unsigned long)(key | (modifiers << 16)));
    }
}

// Scintilla counts UTF-8 bytes and the rest of the editor UTF-16 units: in "é=1" the "=" is at
// byte 2 but at position 1. The start is never after the end, so the length is not negative, and
// the direction of the selection is lost.
TextRange SmartSQLTextView::selectedRange() const
{
    auto &self = const_cast<SmartSQLTextView &>(*this);
    EditorPositions positions(self);
    const qsizetype start = positions.utf16Position(SendScintilla(Base::SCI_GETSELECTIONSTART));
    const qsizetype end = positions.utf16Position(SendScintilla(Base::SCI_GETSELECTIONEND));
    return {start, end - start};
}

void SmartSQLTextView::select(const TextRange &range)
{
    EditorPositions positions(*this);
    // The first position is the anchor and the second the caret, so the caret lands at the end of
    // the range.
    SendScintilla(Base::SCI_SETSEL, long(positions.bytePosition(range.location)),
                  long(positions.bytePosition(range.end())));
}

bool SmartSQLTextView::runsStatements() const
{
    return m_coordinator && m_coordinator->runsStatements() && hasFocus();
}

bool SmartSQLTextView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride
        && claimsShortcut(*static_cast<QKeyEvent *>(event))) {
        // Accepting the override makes Qt send the key as an ordinary key press to this view
        // instead of triggering a shortcut.
        event->accept();
        return true;
    }
    return QsciScintilla::event(event);
}

bool SmartSQLTextView::claimsShortcut(const QKeyEvent &event) const
{
    // Without a run callback, a host's action with the run shortcut receives the key.
    if (isRunKey(event))
        return runsStatements();
    if (isCommentKey(event) || isCompletionKey(event))
        return true;
    if (!m_coordinator)
        return false;
    if (isFixKey(event))
        return m_coordinator->diagnosticAtCaret().has_value();
    // Return, Tab, Escape and the arrows are claimed only while the list is open; otherwise the
    // normal shortcut handling decides.
    return m_coordinator->isCompletionVisible() && isListKey(event.key());
}

void SmartSQLTextView::keyPressEvent(QKeyEvent *event)
{
    if (handleEditorKey(*event)) {
        event->accept();
        return;
    }
    if (isTyping(*event)) {
        insertTyped(event->text(), [this, event] { QsciScintilla::keyPressEvent(event); });
        return;
    }
    // Backspace refreshes an open list even when the call below reports no change.
    const bool refreshes = deletesBackward(*event);
    const auto press = [this, event] {
        QsciScintilla::keyPressEvent(event);
    };
    // Only Backspace or Delete without modifiers takes the coordinator's quiet path.
    // Ctrl+Backspace, which removes a word, and the cursor keys take the plain one.
    const bool changed = runHoldingCompletion([this, event, &press] {
        if (m_coordinator && deletesOneCharacter(*event))
            m_coordinator->followTypingQuietly(press);
        else
            press();
    });
    if ((changed || refreshes) && m_coordinator && m_coordinator->isCompletionVisible())
        m_coordinator->refreshCompletion();
}

// True means that the key is used up and must not reach Scintilla. The order counts: an open list
// gets Up before the history does.
bool SmartSQLTextView::handleEditorKey(const QKeyEvent &event)
{
    if (isRunKey(event) && runsStatements()) {
        // The host decides from its own text and selection what to run. The suggestions go
        // first: their text is being run, and a host that clears its text would otherwise get
        // the list for the empty text.
        m_coordinator->hideCompletion();
        m_coordinator->runStatement(TextRange {0, 0});
        return true;
    }
    if (isCommentKey(event)) {
        toggleComment(held(event) & Qt::AltModifier);
        return true;
    }
    if (isCompletionKey(event)) {
        if (m_coordinator)
            m_coordinator->openCompletion();
        // Used up even without a coordinator, so the key has no other effect in the editor.
        return true;
    }
    SQLEditor::Coordinator *c = m_coordinator;
    if (!c)
        return false;
    if (isFixKey(event)) {
        if (const std::optional<SQLDiagnostic> diagnostic = c->diagnosticAtCaret()) {
            c->applyFix(*diagnostic);
            return true;
        }
    }
    if (c->isCompletionVisible() && handleCompletionKey(event.key()))
        return true;
    // History answers a bare Up only in an empty document, where there is no line to move to. The
    // key is used up even when nothing is recalled; otherwise the caret goes to the end of the
    // recalled text.
    if (event.key() == Qt::Key_Up && held(event) == Qt::NoModifier && c->recallsHistory()
        && length() == 0) {
        if (const std::optional<QString> recalled = c->recallHistory())
            replaceWholeText(*recalled, {recalled->size(), 0});
        return true;
    }
    return false;
}

// Needs a coordinator, which the caller has checked. The keys must match isListKey(), or a key
// would be claimed from shortcuts and then not handled here. Modifiers are not looked at, so
// Shift+Return accepts too.
bool SmartSQLTextView::handleCompletionKey(int key)
{
    SQLEditor::Coordinator &c = *m_coordinator;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        c.acceptCompletion();
        return true;
    case Qt::Key_Escape:
        c.hideCompletion();
        return true;
    case Qt::Key_Down:
    case Qt::Key_Up:
        c.moveCompletionSelection(key == Qt::Key_Down ? 1 : -1);
        return true;
    default:
        return false;
    }
}

QString SmartSQLTextView::currentText() const
{
    return m_coordinator ? m_coordinator->viewText() : documentText();
}

QString SmartSQLTextView::documentText() const
{
    const long length = SendScintilla(Base::SCI_GETLENGTH);
    // The pointer is into Scintilla's own buffer and holds only until the document changes, so the
    // bytes are converted to a QString at once. The length is in bytes, not characters.
    const auto *bytes
        = reinterpret_cast<const char *>(SendScintilla(Base::SCI_GETCHARACTERPOINTER));
    return QString::fromUtf8(bytes, length);
}

// Loads a text as a fresh document. Unlike replaceWholeText(), it neither sets the applying mark
// nor reports to the coordinator.
void SmartSQLTextView::setDocumentText(const QString &text)
{
    const bool readOnly = isReadOnly();
    // Scintilla ignores edits while read-only, so the state is lifted for the replacement and put
    // back at the end.
    setReadOnly(false);
    const QByteArray bytes = text.toUtf8();
    SendScintilla(Base::SCI_SETTARGETRANGE, 0, SendScintilla(Base::SCI_GETLENGTH));
    SendScintilla(Base::SCI_REPLACETARGET, (unsigned long)bytes.size(), bytes.constData());
    SendScintilla(Base::SCI_SETEMPTYSELECTION, 0L);
    // Without this, Undo would bring back the text of the previous document.
    SendScintilla(Base::SCI_EMPTYUNDOBUFFER);
    setReadOnly(readOnly);
}

void SmartSQLTextView::toggleComment(bool block)
{
    const QString current = currentText();
    const TextRange selection = selectedRange();
    const CommentEdit edit
        = block ? toggleBlockComment(current, selection) : toggleLineComment(current, selection);
    replaceWholeText(edit.text, edit.selection);
}

void SmartSQLTextView::replaceWholeText(const QString &replacement, const TextRange &selection)
{
    {
        // The inner block ends the mark before the coordinator is told, so one report covers the
        // removal, the insertion and the new selection.
        Applying applying(m_coordinator);
        const QByteArray bytes = replacement.toUtf8();
        // One undo step, which Scintilla's set-text would not give.
        SendScintilla(Base::SCI_BEGINUNDOACTION);
        SendScintilla(Base::SCI_SETTARGETRANGE, 0, SendScintilla(Base::SCI_GETLENGTH));
        SendScintilla(Base::SCI_REPLACETARGET, (unsigned long)bytes.size(), bytes.constData());
        SendScintilla(Base::SCI_ENDUNDOACTION);
        // The range refers to the new text and is converted against it, so it can be set only
        // after the replacement.
        select(selection);
    }
    if (m_coordinator) {
        m_coordinator->textDidChange();
        m_coordinator->selectionDidChange();
    }
}

// Handles typed text in three ways: step over a closing character, insert a pair, or insert
// normally. Stepping over is tried first, so it wins for a character that could do both. The
// caller supplies the actual insertion, because a key press and an input-method commit reach
// Scintilla differently.
void SmartSQLTextView::insertTyped(const QString &value,
                                   const std::function<void()> &insertNormally)
{
    // Counts UTF-16 units, so longer commits and characters made of a surrogate pair skip the
    // pairing.
    if (value.size() == 1) {
        const QChar typed = value.front();
        const TextRange selection = selectedRange();
        const QString current = currentText();
        if (EditorTyping::stepsOver(typed) && selection.location < current.size()
            && current[selection.location] == typed) {
            // In "()" with the caret at 1, typing ")" moves it to 2 and inserts nothing.
            select({selection.location + 1, 0});
            if (m_coordinator)
                m_coordinator->selectionDidChange();
            return;
        }
        if (const std::optional<QChar> closing = EditorTyping::closingPartner(typed)) {
            insertPair(insertNormally, *closing);
            return;
        }
    }
    const bool changed = runHoldingCompletion([this, &insertNormally] {
        if (m_coordinator)
            m_coordinator->followTypingQuietly(insertNormally);
        else
            insertNormally();
    });
    SQLEditor::Coordinator *c = m_coordinator;
    if (!c)
        return;
    // Text and caret are read again here, since the check needs them as they are after the
    // insertion.
    if (EditorTyping::opensCompletion(currentText(), selectedRange().location, value))
        c->openCompletion();
    else if (changed && c->isCompletionVisible())
        c->refreshCompletion();
}

void SmartSQLTextView::insertPair(const std::function<void()> &insertOpening, QChar closing)
{
    {
        // Both insertions share one undo step, so a single Undo removes the pair.
        Applying applying(m_coordinator);
        SendScintilla(Base::SCI_BEGINUNDOACTION);
        runHoldingCompletion(insertOpening);
        // Read after the opening character went in: typing "(" at the end of "ab" puts the caret
        // at 3, the ")" is inserted there, and the caret is set to 3 again, between the two.
        const qsizetype caret = selectedRange().location;
        const QByteArray bytes = QString(closing).toUtf8();
        const long at = long(EditorPositions(*this).bytePosition(caret));
        SendScintilla(Base::SCI_INSERTTEXT, (unsigned long)at, bytes.constData());
        SendScintilla(Base::SCI_SETEMPTYSELECTION, at);
        SendScintilla(Base::SCI_ENDUNDOACTION);
    }
    if (SQLEditor::Coordinator *c = m_coordinator) {
        c->textDidChange();
        c->selectionDidChange();
        c->openCompletion();
    }
}

// Without a coordinator the result is false even if the work changed the text; the callers use it
// only to decide about refreshing the list.
bool SmartSQLTextView::runHoldingCompletion(const std::function<void()> &work)
{
    SQLEditor::Coordinator *c = m_coordinator;
    if (!c) {
        work();
        return false;
    }
    return c->runHoldingCompletionRefresh(work);
}

void SmartSQLTextView::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = event->commitString();
    // Pure composition updates and commits that replace nearby text go to Scintilla unchanged;
    // only plain commits get the treatment of typed keys.
    if (commit.isEmpty() || event->replacementLength() != 0) {
        QsciScintilla::inputMethodEvent(event);
        return;
    }
    // The composition on show goes first, so that the commit meets the text as it is.
    QInputMethodEvent ending;
    // An empty event ends the composition. Otherwise its provisional text could be in the way when
    // insertTyped() reads the selection and the character after it.
    QsciScintilla::inputMethodEvent(&ending);
    insertTyped(commit, [this, &commit] {
        QInputMethodEvent committed;
        committed.setCommitString(commit);
        QsciScintilla::inputMethodEvent(&committed);
    });
    // A new composition that starts with the commit follows it.
    if (!event->preeditString().isEmpty()) {
        QInputMethodEvent composing(event->preeditString(), event->attributes());
        QsciScintilla::inputMethodEvent(&composing);
    }
    event->accept();
}

} // namespace vantorel
