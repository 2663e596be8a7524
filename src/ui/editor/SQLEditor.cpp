/*
 * Wraps a Scintilla view as an SQL editor and keeps its text, selection, colours, diagnostics and
 * completion list in step with the host. Scintilla's notifications go to the coordinator:
 * documentChanged follows an edit in a UTF-16 copy of the text, and textDidChange then tells the
 * host, lints, decorates and refreshes the list. Setters carry the host's values the other way,
 * with flags that stop an echo. Scintilla counts in UTF-8 bytes and the rest in UTF-16 units, so
 * positions pass through EditorPositions, and the text copy must be current before anything reads
 * it.
 */
#include "SQLEditor.h"

#include "EditorIndicators.h"
#include "EditorPositions.h"
#include "SQLCompletionPopup.h"
#include "SQLHighlighter.h"
#include "SQLLineHighlighter.h"
#include "SmartSQLTextView.h"
#include "core/editor/SQLCompletionController.h"
#include "core/editor/StatementRangeAtCaret.h"
#include "core/editor/StrictQuoting.h"
#include "core/platform/UserDefaults.h"
#include "core/schema/SchemaIndexStore.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitText.h"
#include "ui/kit/ThinScroller.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

namespace vantorel {

namespace {

using Base = QsciScintillaBase;

// How long the mouse has to rest before Scintilla reports a dwell, which brings up a diagnostic's
// tooltip.
constexpr int kDwellMilliseconds = 500;

// Draws the characters that reorder text (embeddings, overrides, isolates and their ends) as
// named marks, as code editors do, so that the statement read is the one that runs. Scintilla
// forgets them when its code page is set, so this comes after.
void showBidiControls(Base &view)
{
    static const struct
    {
        char32_t character;
        const char *mark;
    } controls[] = {
        {0x202a, "LRE"}, {0x202b, "RLE"}, {0x202c, "PDF"}, {0x202d, "LRO"}, {0x202e, "RLO"},
        {0x2066, "LRI"}, {0x2067, "RLI"}, {0x2068, "FSI"}, {0x2069, "PDI"},
    };
    for (const auto &control : controls) {
        // Scintilla looks a character up by its bytes in the document's encoding, so the view must
        // already be in UTF-8; U+202E, for example, is E2 80 AE.
        const QByteArray encoded = QString::fromUcs4(&control.character, 1).toUtf8();
        view.SendScintilla(Base::SCI_SETREPRESENTATION, encoded.constData(), control.mark);
    }
}

} // namespace

// ---- the widget ----

SQLEditor::SQLEditor(QWidget *parent) : SQLEditor(UserDefaults::standard(), parent) { }

// The coordinator is built and handed to the view before any signal is connected, so its own setup
// of the view does not come back as notifications. The calls at the end then bring in the first
// state by hand.
SQLEditor::SQLEditor(UserDefaults &defaults, QWidget *parent) : QWidget(parent)
{
    auto *view = new SmartSQLTextView(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    setFocusProxy(view);

    m_coordinator = std::make_unique<Coordinator>(*this, view, defaults);
    view->setCoordinator(m_coordinator.get());
    wireTextView();

    Coordinator &c = *m_coordinator;
    c.strictQuotingEnabled = vantorel::strictQuotingEnabled(defaults);
    // Set before applyChrome, which picks the colours by it.
    c.isDark = KitColors::isDark(this);
    c.applyChrome();
    c.textDidChange();
    c.selectionDidChange();
}

SQLEditor::~SQLEditor()
{
    // The popup's window is taken down while the coordinator that holds its pointers still exists.
    m_coordinator->dismissCompletion();
    // The view goes first, so nothing it tells on its way out reaches a dead coordinator.
    if (SmartSQLTextView *view = m_coordinator->textView) {
        view->setCoordinator(nullptr);
        delete view;
    }
}

void SQLEditor::wireTextView()
{
    SmartSQLTextView *view = m_coordinator->textView;
    Coordinator *c = m_coordinator.get();
    // Each insertion and deletion with what it changed, so that the editor follows the edit
    // instead of reading and colouring the whole text again.
    connect(view, &QsciScintillaBase::SCN_MODIFIED, this,
            [c](int position, int type, const char *text, int length, int linesAdded, int, int, int,
                int, int) { c->documentChanged(position, type, text, length, linesAdded); });
    // Scintilla sends this for scrolling and styling too; selectionDidChange returns at once when
    // the selection is the one already known.
    connect(view, &QsciScintillaBase::SCN_UPDATEUI, this, [c](int) { c->selectionDidChange(); });
    connect(view, &QsciScintilla::linesChanged, this, [c] { c->fitGutter(); });
    // Wrapping is finished while painting, so a re-wrapped line count shows up here.
    connect(view, &QsciScintillaBase::SCN_PAINTED, this, [c] { c->reportContentHeight(); });
    // The position is in bytes, and x and y are relative to the viewport; showToolTip converts
    // them.
    connect(view, &QsciScintillaBase::SCN_DWELLSTART, this,
            [c](int position, int x, int y) { c->showToolTip(position, x, y); });
    connect(view, &QsciScintillaBase::SCN_DWELLEND, this, [] { QToolTip::hideText(); });
    // The defaults object is not the editor's own; with this as the context object the connection
    // ends with the editor.
    connect(&c->defaults, &UserDefaults::valueChanged, this,
            [c](const QString &key) { c->followPreference(key); });
}

SmartSQLTextView *SQLEditor::textView() const
{
    return m_coordinator->textView;
}

SQLEditor::Coordinator &SQLEditor::coordinator() const
{
    return *m_coordinator;
}

QString SQLEditor::text() const
{
    // The last text exchanged with the host, not a fresh read of the view. textDidChange updates
    // it before it emits textEdited, so a slot already sees the new text here.
    return m_coordinator->boundText;
}

void SQLEditor::setText(const QString &text)
{
    Coordinator &c = *m_coordinator;
    c.boundText = text;
    // The value is stored, but the document is left alone when the host answers from within
    // textEdited, when there is no view, or when the view has this text already. Otherwise each
    // edit would be written back into the view.
    if (c.suppressBindingSync || !c.textView || c.m_viewText.text() == text)
        return;
    // While this is set, textDidChange does not emit textEdited, so the host is not told of its
    // own text.
    c.applying = true;
    c.textView->setDocumentText(text);
    c.applying = false;
    c.scheduleViewportLayout();
}

TextRange SQLEditor::selection() const
{
    return m_coordinator->boundSelection;
}

void SQLEditor::setSelection(const std::optional<TextRange> &selection)
{
    Coordinator &c = *m_coordinator;
    // No selection means that the caret stays where it is.
    if (!selection || !c.textView)
        return;
    // Stored before the view moves, so that a selection taken over unchanged is not reported back
    // to the host.
    c.boundSelection = *selection;
    // Handing back the selection the view has keeps its direction.
    if (*selection == c.viewSelection())
        return;
    EditorPositions positions(*c.textView);
    const long start = long(positions.bytePosition(selection->location));
    const long end = long(positions.bytePosition(selection->end()));
    // The start becomes the anchor and the end the caret.
    c.textView->SendScintilla(Base::SCI_SETSEL, start, end);
    // A range beyond the text was cut: the host hears of the selection it really got.
    c.selectionDidChange();
}

void SQLEditor::setSchemaStore(const SchemaIndexStore *store)
{
    Coordinator &c = *m_coordinator;
    // Setting the same store again keeps the lint and the connections as they are.
    if (store == c.schemaStore)
        return;
    // Removes the connections made to the old store, so that its later changes no longer start a
    // lint here.
    if (c.schemaStore)
        disconnect(c.schemaStore, nullptr, this, nullptr);
    c.schemaStore = store;
    // The engine is built anew for the store, and the saved-queries provider is carried over, as
    // the host set that separately.
    c.completionEngine = SQLCompletionEngine(store, c.completionEngine.savedQueriesProvider());
    // Without a store there is no lint, and refreshDiagnostics below clears what the old one
    // found.
    c.lint = store ? std::make_unique<StrictQuotingLint>(store) : nullptr;
    if (store) {
        // A store that is deleted first takes itself out, which drops the pointer, the engine's
        // store and the lint together.
        connect(store, &QObject::destroyed, this, [this] { setSchemaStore(nullptr); });
        // Relations that load after the text was written are linted when they land.
        connect(store, &SchemaIndexStore::relationsChanged, this, [&c] {
            c.refreshDiagnostics();
            c.applyDecorations();
        });
    }
    c.refreshDiagnostics();
    c.applyDecorations();
}

void SQLEditor::setAutoFocus(bool autoFocus)
{
    // Read in showEvent, so it acts the next time the editor is shown, unless the focus has been
    // given that way before.
    m_autoFocus = autoFocus;
}

void SQLEditor::setErrorRanges(const QList<TextRange> &ranges)
{
    m_coordinator->errorRanges = ranges;
    // Drops the cached byte positions. errorBytes matches them to the ranges by index, so a new
    // list with the same count would otherwise be drawn at the old places.
    m_coordinator->textChangedFrom(0);
    m_coordinator->applyDecorations();
}

void SQLEditor::setOnRunStatement(RunStatement run)
{
    m_coordinator->onRunStatement = std::move(run);
}

void SQLEditor::setSavedQueriesProvider(SQLCompletionEngine::SavedQueriesProvider provider)
{
    m_coordinator->completionEngine.setSavedQueriesProvider(std::move(provider));
}

void SQLEditor::setCompletionController(SQLCompletionController *controller)
{
    Coordinator &c = *m_coordinator;
    if (!controller) {
        c.m_inlineController = nullptr; // it keeps the accept function it was given
        return;
    }
    if (controller == c.m_inlineController)
        return;
    c.m_inlineController = controller;
    // The controller can outlive the editor, so it gets a guarded pointer, and an accept after the
    // editor is gone does nothing.
    controller->setAccept([editor = QPointer<SQLEditor>(this)](int index) {
        if (editor)
            editor->coordinator().acceptCompletionAt(index);
    });
}

void SQLEditor::setMinimalChrome(bool minimal)
{
    Coordinator &c = *m_coordinator;
    if (minimal == c.minimalChrome)
        return;
    c.minimalChrome = minimal;
    c.applyChrome();
    // The line height changed, so the height does even when the line count did not.
    c.lastReportedLines = -1;
    c.reportContentHeight();
}

void SQLEditor::setOnRecallHistory(RecallHistory recall)
{
    m_coordinator->onRecallHistory = std::move(recall);
}

void SQLEditor::setFocusTick(int tick)
{
    Coordinator &c = *m_coordinator;
    // The number itself carries no meaning; a changed value is the request. A host can pass its
    // current tick again and again without pulling the focus back.
    if (tick == c.lastFocusTick)
        return;
    c.lastFocusTick = tick;
    // Runs from the event loop, after the caller's work is finished; the view is tested again
    // because it may be gone by then.
    QTimer::singleShot(0, this, [this] {
        if (textView())
            textView()->setFocus(Qt::OtherFocusReason);
    });
}

void SQLEditor::setReprimeTick(int tick)
{
    Coordinator &c = *m_coordinator;
    if (tick == c.lastReprimeTick)
        return;
    c.lastReprimeTick = tick;
    c.scheduleViewportLayout();
}

void SQLEditor::setOnContentHeightChange(ContentHeightChange change)
{
    m_coordinator->onContentHeightChange = std::move(change);
    // A real count is at least 1, so -1 matches none, and the new function hears the current
    // height at once.
    m_coordinator->lastReportedLines = -1;
    m_coordinator->reportContentHeight();
}

void SQLEditor::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        m_coordinator->followAppearance();
    QWidget::changeEvent(event);
}

void SQLEditor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_autoFocus && !m_autoFocusDone) {
        // Set before the timer fires, so showing the editor again in the meantime does not queue a
        // second focus change.
        m_autoFocusDone = true;
        QTimer::singleShot(0, this, [this] {
            if (textView() && textView()->window())
                textView()->setFocus(Qt::OtherFocusReason);
        });
    }
}

void SQLEditor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width can wrap lines differently and so change the content height; that is measured
    // later, once for a run of resizes.
    m_coordinator->scheduleRefill();
}

// ---- the coordinator ----

SQLEditor::Coordinator::Coordinator(SQLEditor &editor, SmartSQLTextView *view,
                                    UserDefaults &defaults)
    : editor(editor), textView(view), defaults(defaults)
{
    view->setUtf8(true);
    showBidiControls(*view);
    view->setFrameStyle(QFrame::NoFrame);
    view->setWrapMode(QsciScintilla::WrapWord);
    // QScintilla shows annotations by default, and while they show, Scintilla lays out every
    // inserted line at once to learn its annotation's height: seconds for a long paste when
    // words wrap. The editor has none; hidden, the lines wrap while idle.
    send(Base::SCI_ANNOTATIONSETVISIBLE, Base::ANNOTATION_HIDDEN);
    // QScintilla's wrapping keeps the layout of every line of the document: in a long script
    // that is memory by the hundred megabytes, and each edit and colouring walks all of them.
    // The lines on screen are the ones laid out again and again.
    send(Base::SCI_SETLAYOUTCACHE, Base::SC_CACHE_PAGE);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    send(Base::SCI_SETHSCROLLBAR, 0);
    useThinScrollers(view);
    // Completion, typing help and matching are the editor's own, never QScintilla's.
    view->setAutoCompletionSource(QsciScintilla::AcsNone);
    view->setAutoCompletionThreshold(-1);
    view->setCallTipsStyle(QsciScintilla::CallTipsNone);
    view->setBraceMatching(QsciScintilla::NoBraceMatch);
    view->setAutoIndent(false);
    // Closes the margins next to the line numbers, which are margin 0.
    view->setMarginWidth(1, 0);
    view->setMarginWidth(2, 0);
    // Keeps the caret's line marked while the view is without the focus.
    send(Base::SCI_SETCARETLINEVISIBLEALWAYS, 1);
    followChanges();
    send(Base::SCI_SETMOUSEDWELLTIME, kDwellMilliseconds);
    // Errors and diagnostics have the same dotted style and differ by colour, which applyChrome
    // sets for the current appearance.
    for (int indicator : {kErrorIndicator, kDiagnosticIndicator})
        send(Base::SCI_INDICSETSTYLE, indicator, Base::INDIC_DOTS);
    highlighter = std::make_unique<SQLLineHighlighter>(*view, SQLLineHighlighter::kSliceBytes);
    highlighter->restyleAll();
    // Starting a running single-shot timer begins its interval again, so during steady typing the
    // lint waits for the pause.
    lintTimer.setSingleShot(true);
    lintTimer.setInterval(kLintPauseMilliseconds);
    QObject::connect(&lintTimer, &QTimer::timeout, &editor, [this] {
        refreshDiagnostics();
        applyDecorations();
    });
}

SQLEditor::Coordinator::~Coordinator() = default;

long SQLEditor::Coordinator::send(unsigned int message, unsigned long wParam, long lParam) const
{
    // Without a view the answer is 0, so callers that measure something have to expect that.
    return textView ? textView->SendScintilla(message, wParam, lParam) : 0;
}

TextRange SQLEditor::Coordinator::viewSelection() const
{
    // Uses the view without a test; callers check textView first.
    return textView->selectedRange();
}

// Sets fonts, colours, gutter and line height for the current appearance and chrome. The order
// matters: the default style comes first, clearing copies it to the other styles, and what differs
// from it has to follow.
void SQLEditor::Coordinator::applyChrome()
{
    if (!textView)
        return;
    const QFont font = KitFonts::monospaced(kFontSize);
    const QByteArray family = font.family().toUtf8();
    const QColor background = editor.palette().color(QPalette::Base);
    // Remembered so that followAppearance can tell when the host has given the editor another base
    // colour.
    appliedBase = background;
    send(Base::SCI_STYLESETFONT, Base::STYLE_DEFAULT, long(family.constData()));
    // Scintilla takes this size in hundredths of a point, so 12.5 points are sent as 1250.
    send(Base::SCI_STYLESETSIZEFRACTIONAL, Base::STYLE_DEFAULT, long(font.pointSizeF() * 100));
    send(Base::SCI_STYLESETFORE, Base::STYLE_DEFAULT, scintillaColor(KitColors::primary(isDark)));
    send(Base::SCI_STYLESETBACK, Base::STYLE_DEFAULT, scintillaColor(background));
    // Copies the default style over the other styles. The line-number colours below and the
    // highlighter's styles at the end would be lost if they were set before this.
    send(Base::SCI_STYLECLEARALL);
    send(Base::SCI_STYLESETFORE, Base::STYLE_LINENUMBER,
         scintillaColor(KitColors::secondary(isDark)));
    send(Base::SCI_STYLESETBACK, Base::STYLE_LINENUMBER, scintillaColor(background));
    send(Base::SCI_SETCARETFORE, scintillaColor(KitColors::primary(isDark)));

    textView->setMarginLineNumbers(0, !minimalChrome);
    // Measured again in the new font.
    gutterDigits = 0;
    fitGutter();
    textView->setCaretLineVisible(!minimalChrome);
    // A faint wash of the label colour over the caret's line.
    send(Base::SCI_SETCARETLINEBACK, scintillaColor(KitColors::primary(isDark)));
    send(Base::SCI_SETCARETLINEBACKALPHA, isDark ? 28 : 18);

    // The extra space is taken away before measuring; otherwise each further call would add to a
    // line height that already includes it.
    send(Base::SCI_SETEXTRAASCENT, 0);
    send(Base::SCI_SETEXTRADESCENT, 0);
    const long plain = send(Base::SCI_TEXTHEIGHT, 0);
    const long extra = minimalChrome ? 0 : qRound(plain * (kLineHeightMultiple - 1));
    // Shares the extra between top and bottom without losing a pixel to rounding: 7 becomes 3
    // above and 4 below.
    send(Base::SCI_SETEXTRAASCENT, extra / 2);
    send(Base::SCI_SETEXTRADESCENT, extra - extra / 2);

    send(Base::SCI_INDICSETFORE, kErrorIndicator, scintillaColor(KitColors::systemRed(isDark)));
    send(Base::SCI_INDICSETFORE, kDiagnosticIndicator,
         scintillaColor(KitColors::systemYellow(isDark)));
    // Clearing all styles above took the highlighter's fonts and colours too.
    SQLHighlighter::defineStyles(*textView, isDark, kFontSize);
}

// Makes the line-number margin as wide as the largest line number needs. A gutterDigits of 0
// matches no real count, so setting it to 0, as applyChrome does, forces a new measurement.
void SQLEditor::Coordinator::fitGutter()
{
    if (!textView)
        return;
    if (minimalChrome) {
        gutterDigits = 0;
        textView->setMarginWidth(0, 0);
        return;
    }
    // A fixed four-digit margin cut line numbers from 10000 on.
    const int digits = std::max<int>(4, QString::number(std::max(1, textView->lines())).size());
    // The width is measured when the number of digits changes, not for each new line: going from
    // 9999 to 10000 lines does it, going from 10000 to 10001 does not.
    if (digits == gutterDigits)
        return;
    gutterDigits = digits;
    // For five digits this is _99999; the underscore leaves some room beside the number.
    const QByteArray widest = '_' + QByteArray(digits, '9');
    textView->setMarginWidth(
        0, int(send(Base::SCI_TEXTWIDTH, Base::STYLE_LINENUMBER, long(widest.constData()))));
}

void SQLEditor::Coordinator::followAppearance()
{
    const bool dark = KitColors::isDark(&editor);
    // A host may give the editor its own base colour (the chat composer's surface).
    const bool sameBase = editor.palette().color(QPalette::Base) == appliedBase;
    // Palette events also come for changes that touch neither the appearance nor the base colour;
    // those are not worth setting every style again.
    if ((dark == isDark && sameBase) || !textView)
        return;
    isDark = dark;
    applyChrome();
}

void SQLEditor::Coordinator::followPreference(const QString &key)
{
    if (key != strictQuotingKey)
        return;
    // The qualifier is needed, as the coordinator's member of the same name hides the function.
    const bool enabled = vantorel::strictQuotingEnabled(defaults);
    if (enabled == strictQuotingEnabled)
        return;
    strictQuotingEnabled = enabled;
    refreshDiagnostics();
    applyDecorations();
}

// Entry point for what Scintilla reports about the document. The text copy is updated first, then
// the highlighter, and textDidChange comes last because it reads the copy.
void SQLEditor::Coordinator::documentChanged(int position, int type, const char *text, int length,
                                             int linesAdded)
{
    // While edits are held, each is noted by holdEdit before it happens, and the text copy,
    // highlighter and host are left as they are.
    if (heldEdits) {
        if (type & (Base::SC_MOD_BEFOREINSERT | Base::SC_MOD_BEFOREDELETE))
            holdEdit(position, type, length);
        return;
    }
    const bool inserted = type & Base::SC_MOD_INSERTTEXT;
    // Other notices, such as those about styling, do not change the text and end here.
    if (!textView || !(inserted || (type & Base::SC_MOD_DELETETEXT)))
        return;
    followEdit(position, inserted, text, length);
    highlighter->textChanged(position, linesAdded);
    textDidChange();
}

// Repeats one insertion or deletion in the UTF-16 copy. The view has already changed when this
// runs, so its length is the new one and the copy's is the old one.
void SQLEditor::Coordinator::followEdit(int position, bool inserted, const char *text, int length)
{
    EditorPositions positions(*textView);
    const qsizetype before = m_viewText.text().size();
    const qsizetype after = positions.utf16Length();
    // Bytes and units differ: an é is two bytes and one unit, an emoji outside the basic plane
    // four bytes and two units. The result is held to the copy's length so that the replacement
    // below starts within it.
    const qsizetype at = std::min(positions.utf16Position(position), before);
    // Cached byte positions of error ranges that end behind this point no longer hold.
    textChangedFrom(at);
    qsizetype added = 0;
    qsizetype removed = 0;
    if (inserted) {
        const QString piece = QString::fromUtf8(text, length);
        m_viewText.replace(at, 0, piece);
        added = piece.size();
    } else {
        // Counted from the deleted bytes when Scintilla hands them over (it does while it
        // keeps undo), so that a wrong count of its index shows below.
        removed = text ? QString::fromUtf8(text, length).size() : before - after;
        m_viewText.replace(at, removed, QString());
    }
    // Scintilla's UTF-16 index miscounts a deletion that starts inside a CR LF, and bytes
    // that are not UTF-8 count apart from its units: build the index again, read the text back.
    if (m_viewText.text().size() != after) {
        positions.rebuildIndex();
        m_viewText.assign(textView->documentText());
        // After reading the whole text back, the first difference is unknown, so no cached
        // position is kept.
        textChangedFrom(0);
    }
    shiftDiagnostics(at, removed, added);
}

// Moves diagnostics along with an edit so that they stay on their words until the next lint.
// Replacing 3 units at 10 by 5 moves one at 20 to 22, keeps one that ends at 10, and drops one
// that covers 8 to 12.
void SQLEditor::Coordinator::shiftDiagnostics(qsizetype at, qsizetype removed, qsizetype inserted)
{
    QList<SQLDiagnostic> kept;
    kept.reserve(m_diagnostics.size());
    for (SQLDiagnostic diagnostic : std::as_const(m_diagnostics)) {
        if (diagnostic.range.location >= at + removed)
            diagnostic.range.location += inserted - removed;
        else if (diagnostic.range.end() > at)
            continue; // the edit touched it: the next lint tells whether it still holds
        kept.append(diagnostic);
    }
    m_diagnostics = kept;
}

// Short texts are linted with the edit and long ones after a pause. Without a lint, or with strict
// quoting off, the refresh just clears the list, so it is done at once at any length.
void SQLEditor::Coordinator::lintAfterEdit()
{
    if (m_viewText.text().size() <= kLintAtOnceLength || !lint || !strictQuotingEnabled) {
        // This check covers what a waiting timer would have done.
        lintTimer.stop();
        refreshDiagnostics();
    } else {
        lintTimer.start();
    }
}

// Runs after each followed edit, and again from acceptCompletion and applyFix, which hold back the
// host's notice until their replacement is complete.
void SQLEditor::Coordinator::textDidChange()
{
    if (!textView)
        return;
    if (!applying && m_viewText.text() != boundText) {
        const QString current = m_viewText.text();
        // A slot may hand the text straight back through setText, which then stores it and leaves
        // the document alone.
        suppressBindingSync = true;
        boundText = current;
        Q_EMIT editor.textEdited(current);
        suppressBindingSync = false;
    }
    // Without a host update pass after the edit, the lint runs first so that what it finds
    // is drawn by this change.
    lintAfterEdit();
    applyDecorations();
    reportContentHeight();
    if (!isCompletionVisible())
        return;
    // Within runHoldingCompletionRefresh the wish is just noted; its caller learns of it from the
    // return value.
    if (holdCompletionRefresh)
        completionRefreshHeld = true;
    else
        refreshCompletion();
}

// Called for each update of the view, and directly after changes made in code; the comparison with
// boundSelection makes repeated calls harmless.
void SQLEditor::Coordinator::selectionDidChange()
{
    if (!textView)
        return;
    const TextRange current = viewSelection();
    if (current == boundSelection)
        return;
    // Stored before the signal, so a slot that sets the same selection again does not start
    // another round.
    boundSelection = current;
    Q_EMIT editor.selectionEdited(current);
    if (!isCompletionVisible())
        return;
    // The list follows the caret within its word and a little beyond; further away it goes.
    const qsizetype caret = current.location;
    const TextRange &word = m_completionReplaceRange;
    // With a word at 10 to 14, a caret at 9 closes the list, and so does one further than
    // kCompletionReach behind 14; in between, the items are computed again.
    if (caret < word.location || word.end() + kCompletionReach < caret)
        hideCompletion();
    else
        refreshCompletion();
}

// Changes the list of diagnostics and draws nothing; callers follow it with applyDecorations.
void SQLEditor::Coordinator::refreshDiagnostics()
{
    if (textView && strictQuotingEnabled && lint)
        m_diagnostics = lint->check(m_viewText.text());
    else
        m_diagnostics.clear();
}

// Draws errors and diagnostics with their two indicators. Ranges are cut to the current text
// first, since the host's error ranges may come from a longer one.
void SQLEditor::Coordinator::applyDecorations()
{
    if (!textView)
        return;
    EditorPositions positions(*textView);
    const TextRange whole {0, positions.utf16Length()};
    const auto bytesOf = [&](const TextRange &range) {
        return EditorIndicators::ByteRun {long(positions.bytePositionInText(range.location)),
                                          long(positions.bytePositionInText(range.end()))};
    };
    const QList<EditorIndicators::ByteRun> errors = errorBytes(positions, whole.length);
    // Holds what is really underlined, so that toolTipAt gives no message for a diagnostic left
    // out below.
    m_drawnDiagnostics.clear();
    QList<EditorIndicators::ByteRun> warnings;
    for (const SQLDiagnostic &diagnostic : std::as_const(m_diagnostics)) {
        const auto inside = diagnostic.range.intersection(whole);
        if (!inside)
            continue;
        const bool underError
            = std::any_of(errorRanges.cbegin(), errorRanges.cend(), [&](const TextRange &error) {
                  return error.intersection(*inside).has_value();
              });
        // An error mark wins: a diagnostic that overlaps one is neither drawn nor given a tooltip.
        if (underError)
            continue;
        warnings.append(bytesOf(*inside));
        m_drawnDiagnostics.append({*inside, diagnostic.message});
    }
    EditorIndicators::mark(*textView, kErrorIndicator, EditorIndicators::merged(errors));
    EditorIndicators::mark(*textView, kDiagnosticIndicator, EditorIndicators::merged(warnings));
}

QList<EditorIndicators::ByteRun>
SQLEditor::Coordinator::errorBytes(const EditorPositions &positions, qsizetype length)
{
    // The cache goes by index, so with another number of ranges its entries belong to nothing; all
    // are computed again.
    if (m_errorBytes.size() != errorRanges.size()) {
        m_errorBytes.resize(errorRanges.size());
        m_textSameBefore = 0;
    }
    QList<EditorIndicators::ByteRun> runs;
    for (qsizetype i = 0; i < errorRanges.size(); ++i) {
        const TextRange &error = errorRanges.at(i);
        // The text before m_textSameBefore has not changed since the last call, so a range that
        // ends there keeps its bytes. After an edit at 100, an error at 20 to 30 is reused and one
        // at 95 to 120 is converted again.
        if (error.end() > m_textSameBefore) {
            const std::optional<TextRange> inside = error.intersection({0, length});
            m_errorBytes[i] = inside ? std::optional(EditorIndicators::ByteRun {
                                  long(positions.bytePositionInText(inside->location)),
                                  long(positions.bytePositionInText(inside->end()))})
                                     : std::nullopt;
        }
        // A range wholly outside the text has no bytes and is skipped, but it keeps its place so
        // that the indices still match.
        if (m_errorBytes.at(i))
            runs.append(*m_errorBytes.at(i));
    }
    // The cache is now right for the whole text; the next edit lowers this mark again through
    // textChangedFrom.
    m_textSameBefore = length;
    return runs;
}

std::optional<QString> SQLEditor::Coordinator::toolTipAt(qsizetype offset) const
{
    // Where drawn ranges overlap, the first one supplies the message.
    for (const DrawnDiagnostic &drawn : m_drawnDiagnostics) {
        if (drawn.range.contains(offset))
            return drawn.message;
    }
    return std::nullopt;
}

void SQLEditor::Coordinator::showToolTip(int bytePosition, int x, int y)
{
    // A negative position names no place in the text.
    if (!textView || bytePosition < 0)
        return;
    const qsizetype offset = EditorPositions(*textView).utf16Position(bytePosition);
    const std::optional<QString> message = toolTipAt(offset);
    if (!message) {
        QToolTip::hideText();
        return;
    }
    QWidget *viewport = textView->viewport();
    // The coordinates are turned from the viewport's into the screen's, which is what QToolTip
    // expects.
    QToolTip::showText(viewport->mapToGlobal(QPoint(x, y)), KitText::toolTip(*message), viewport);
}

void SQLEditor::Coordinator::reportContentHeight()
{
    if (!textView || !onContentHeightChange)
        return;
    // Display lines, wrapping counted; Scintilla already has a line after a final line feed.
    const long documentLines = send(Base::SCI_GETLINECOUNT);
    // The display line at which the line after the last would start equals the number of display
    // lines: three lines, one of them wrapped in two, give 4.
    const int lines = int(std::max(1L, send(Base::SCI_VISIBLEFROMDOCLINE, documentLines)));
    // The comparison is by lines, not pixels, so whoever changes the line height must reset
    // lastReportedLines, as setMinimalChrome does.
    if (lines == lastReportedLines)
        return;
    // Stored before the call, because the host may resize the editor from within it and so bring
    // this method up again.
    lastReportedLines = lines;
    const double lineHeight = double(send(Base::SCI_TEXTHEIGHT, 0));
    onContentHeightChange(lines * lineHeight + kHeightPadding);
}

void SQLEditor::Coordinator::scheduleRefill()
{
    // One pending run serves all requests made before it; the flag is cleared first in the
    // callback so that later ones are scheduled again.
    if (refillScheduled)
        return;
    refillScheduled = true;
    QTimer::singleShot(0, &editor, [this] {
        refillScheduled = false;
        if (!textView)
            return;
        if (textView->viewport()->width() >= 4)
            didInitialReflow = true;
        reportContentHeight();
    });
}

void SQLEditor::Coordinator::scheduleViewportLayout()
{
    QTimer::singleShot(0, &editor, [this] {
        // A view without a real height has nothing to lay out yet.
        if (!textView || textView->height() <= 1)
            return;
        textView->viewport()->update();
        reportContentHeight();
    });
}

// ---- completion ----

bool SQLEditor::Coordinator::computeCompletion()
{
    if (!textView)
        return false;
    // Completes at the start of the selection, using the text copy, so the copy must already
    // contain the last edit.
    const SQLCompletionEngine::Completion completion
        = completionEngine.complete(m_viewText.text(), viewSelection().location);
    // With nothing to offer the list goes away, and the false result tells the callers not to show
    // it again.
    if (completion.items.isEmpty()) {
        hideCompletion();
        return false;
    }
    m_completionItems = completion.items;
    // Kept together with the items: it is what acceptCompletion replaces and where the window is
    // anchored.
    m_completionReplaceRange = completion.replacementRange;
    return true;
}

// Starts a new list: the first row is highlighted, and the anchor is forgotten so that the
// window's place is measured afresh.
void SQLEditor::Coordinator::openCompletion()
{
    if (!computeCompletion())
        return;
    m_completionSelected = 0;
    lastAnchorOffset.reset();
    lastAnchorScreenRect.reset();
    showCompletion();
}

void SQLEditor::Coordinator::refreshCompletion()
{
    if (!computeCompletion())
        return;
    // The highlight keeps its row number, not its item, and returns to the first row when the new
    // list is too short for it.
    if (m_completionSelected < 0 || m_completionSelected >= m_completionItems.size())
        m_completionSelected = 0;
    showCompletion();
}

void SQLEditor::Coordinator::showCompletion()
{
    // A host that shows the list itself gets the items before the index, so that the index refers
    // to the new rows, and no window is made.
    if (m_inlineController) {
        m_inlineController->setItems(m_completionItems);
        m_inlineController->setSelectedIndex(m_completionSelected);
        return;
    }
    // A panel needs an editor on screen to sit next to.
    if (!textView || !textView->window() || !textView->isVisible())
        return;
    const int height = SQLCompletionPopup::preferredHeight(m_completionItems);
    // The window and popup are made once and then reused, also after hideCompletion, until
    // dismissCompletion deletes them.
    if (m_completionHost) {
        m_completionHost->setContent(m_completionItems, m_completionSelected);
    } else {
        // A window of its own that never takes the keyboard: typing stays in the editor, and
        // a tool tip window is not hidden when the application loses the focus.
        auto *window = new QWidget(&editor,
                                   Qt::ToolTip | Qt::FramelessWindowHint
                                       | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
        window->setObjectName(QStringLiteral("SQLCompletionWindow"));
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->setAttribute(Qt::WA_TranslucentBackground);
        window->setFocusPolicy(Qt::NoFocus);
        auto *popup = new SQLCompletionPopup(
            m_completionItems, m_completionSelected,
            [editor = QPointer<SQLEditor>(&editor)](int index) {
                if (editor)
                    editor->coordinator().acceptCompletionAt(index);
            },
            window, completionScrollMilliseconds);
        m_completionWindow = window;
        m_completionHost = popup;
    }
    placeCompletionWindow(height);
}

// The one-pixel-wide rectangle of the caret at an offset, in screen coordinates. The offset just
// behind the last character is valid, as a caret can stand there.
std::optional<QRect> SQLEditor::Coordinator::caretRect(qsizetype offset) const
{
    if (!textView)
        return std::nullopt;
    EditorPositions positions(*textView);
    if (offset < 0 || offset > positions.utf16Length())
        return std::nullopt;
    const long byte = long(positions.bytePosition(offset));
    const int x = int(send(Base::SCI_POINTXFROMPOSITION, 0, byte));
    const int y = int(send(Base::SCI_POINTYFROMPOSITION, 0, byte));
    const int line = int(send(Base::SCI_LINEFROMPOSITION, byte));
    const int height = int(send(Base::SCI_TEXTHEIGHT, line));
    // Zeros throughout mean that the view gave no measurement, not a caret in the corner.
    if (x == 0 && y == 0 && height == 0)
        return std::nullopt;
    return QRect(textView->viewport()->mapToGlobal(QPoint(x, y)), QSize(1, height));
}

// Puts the window under the start of the replaced word, or above it when there is no room below.
// Size and position are set only when they differ from the last ones.
void SQLEditor::Coordinator::placeCompletionWindow(int height)
{
    QWidget *window = m_completionWindow;
    if (!window)
        return;
    const qsizetype anchorOffset = m_completionReplaceRange.location;
    // The word's place is measured once per anchor, so the window stays still while the word
    // grows. If measuring fails, the last known rectangle is used.
    if (!lastAnchorOffset || !lastAnchorScreenRect || *lastAnchorOffset != anchorOffset) {
        const std::optional<QRect> caret = caretRect(anchorOffset);
        if (!caret && !lastAnchorScreenRect) {
            window->raise();
            return;
        }
        if (caret) {
            lastAnchorOffset = anchorOffset;
            lastAnchorScreenRect = *caret;
            m_lastFlippedAbove = false;
        }
    }
    const QRect line = *lastAnchorScreenRect;
    const int width = SQLCompletionPopup::kWidth;
    // For a line at 300 with a height of 20 the frame starts at 320 plus the gap. With a frame 200
    // high and a screen ending at 500 that does not fit, so it starts at 100 minus the gap
    // instead.
    QPoint origin(line.left(), line.top() + line.height() + kCompletionGap);
    bool flipped = false;
    // The word's start can lie off every screen, for instance with the window partly moved out;
    // the editor's own screen stands in then.
    QScreen *screen = QGuiApplication::screenAt(line.topLeft());
    if (!screen)
        screen = editor.screen();
    if (screen) {
        const QRect visible = screen->availableGeometry();
        // Calculated from the height because QRect::bottom() is one less than the true edge.
        const int visibleBottom = visible.y() + visible.height();
        const int visibleRight = visible.x() + visible.width();
        if (origin.y() + height > visibleBottom) {
            origin.setY(line.top() - kCompletionGap - height);
            flipped = true;
        }
        if (origin.x() + width > visibleRight)
            origin.setX(visibleRight - width);
        // Tested last, so on a screen narrower than the list the left edge, where the titles are,
        // stays in view.
        if (origin.x() < visible.x())
            origin.setX(visible.x());
    }
    m_lastFlippedAbove = flipped;

    const QSize content(width, height);
    if (!lastContentSize || *lastContentSize != content) {
        // The comparison goes by the frame's size, but the window takes the popup's, which
        // includes the shadow margins.
        window->setFixedSize(m_completionHost->size());
        lastContentSize = content;
    }
    // The panel is placed by its frame; the shadow margins lie around it.
    if (!lastPlacedOrigin || *lastPlacedOrigin != origin || !window->isVisible()) {
        const QMargins &margins = SQLCompletionPopup::kShadowMargins;
        window->move(origin - QPoint(margins.left(), margins.top()));
        lastPlacedOrigin = origin;
    }
    // Shown after the move, so it does not appear at its old place first.
    if (!window->isVisible())
        window->show();
    window->raise();
}

// Hides the window but keeps it for the next list. Clearing the items matters too: in the inline
// case that alone makes isCompletionVisible false.
void SQLEditor::Coordinator::hideCompletion()
{
    if (m_completionWindow)
        m_completionWindow->hide();
    m_completionItems.clear();
    lastAnchorOffset.reset();
    lastAnchorScreenRect.reset();
    lastContentSize.reset();
    if (m_inlineController) {
        m_inlineController->setItems(m_completionItems);
        m_inlineController->setSelectedIndex(m_completionSelected);
    }
}

// Unlike hideCompletion this deletes the window. The popup is its child and goes with it, so both
// pointers are cleared.
void SQLEditor::Coordinator::dismissCompletion()
{
    if (QWidget *window = m_completionWindow) {
        window->hide();
        window->close();
        delete window;
    }
    m_completionWindow = nullptr;
    m_completionHost = nullptr;
    m_completionItems.clear();
    lastAnchorOffset.reset();
    lastAnchorScreenRect.reset();
    lastContentSize.reset();
    lastPlacedOrigin.reset();
}

bool SQLEditor::Coordinator::isCompletionVisible() const
{
    // An inline list has no window here and counts as visible while there are items.
    if (m_inlineController)
        return !m_completionItems.isEmpty();
    return m_completionWindow && m_completionWindow->isVisible();
}

SQLCompletionController *SQLEditor::Coordinator::inlineController() const
{
    return m_inlineController;
}

QWidget *SQLEditor::Coordinator::completionWindow() const
{
    return m_completionWindow;
}

SQLCompletionPopup *SQLEditor::Coordinator::completionHost() const
{
    return m_completionHost;
}

void SQLEditor::Coordinator::acceptCompletionAt(int index)
{
    m_completionSelected = index;
    acceptCompletion();
}

void SQLEditor::Coordinator::moveCompletionSelection(int step)
{
    const int count = int(m_completionItems.size());
    if (count == 0)
        return;
    // Wraps at both ends. The remainder of a negative number is negative in C++, so the count is
    // added once more: from row 0 of 5, a step of -1 gives -1, then 4, and so the last row.
    m_completionSelected = ((m_completionSelected + step) % count + count) % count;
    showCompletion();
}

// Shows the given items without asking the engine; the replacement range stays the one from the
// last computation.
void SQLEditor::Coordinator::presentCompletion(QList<SQLCompletionItem> items, int selected)
{
    m_completionItems = std::move(items);
    m_completionSelected = selected;
    showCompletion();
}

bool SQLEditor::Coordinator::runHoldingCompletionRefresh(const std::function<void()> &work)
{
    // Restored afterwards, so a nested call does not end the holding of the outer one.
    const bool wasHolding = holdCompletionRefresh;
    holdCompletionRefresh = true;
    completionRefreshHeld = false;
    work();
    holdCompletionRefresh = wasHolding;
    return completionRefreshHeld;
}

void SQLEditor::Coordinator::acceptCompletion()
{
    if (!textView || m_completionSelected < 0 || m_completionSelected >= m_completionItems.size())
        return;
    // Copied, because notifications during the replacement can compute the list again, and
    // hideCompletion clears it, while the item is still needed below.
    const SQLCompletionItem item = m_completionItems.at(m_completionSelected);
    const QString text = m_viewText.text();
    // A snippet replaces the whole statement around the caret, other items just the word being
    // completed. The range is cut to the text, which may be shorter than when it was computed.
    const TextRange target = (item.kind == SQLCompletionKind::snippet
                                  ? statementRangeAtCaret(text, viewSelection().location)
                                  : m_completionReplaceRange)
                                 .clamped(text.size());
    replaceQuietly(target, item.insertText);
    // The host hears of the edit once, after the caret has moved behind the insertion.
    hideCompletion();
    // The list is hidden by now, so this and the next call tell the host without refreshing it.
    textDidChange();
    selectionDidChange();
    // An insertion that ends in a space, such as a keyword with one behind it, leaves the caret
    // ready for the next word, so the list opens again.
    if (item.insertText.endsWith(QLatin1Char(' ')))
        openCompletion();
}

// Replaces a range and puts the caret behind the new text, without a textEdited signal. The caller
// must call textDidChange and selectionDidChange afterwards, or the host's text falls behind the
// view's.
void SQLEditor::Coordinator::replaceQuietly(const TextRange &target, const QString &replacement)
{
    EditorPositions positions(*textView);
    // Both ends are converted before the edit, as afterwards the offsets would refer to other
    // text.
    const long start = long(positions.bytePosition(target.location));
    const long end = long(positions.bytePosition(target.end()));
    const QByteArray insert = replacement.toUtf8();
    applying = true;
    send(Base::SCI_SETTARGETRANGE, start, end);
    textView->SendScintilla(Base::SCI_REPLACETARGET, insert.size(), insert.constData());
    // Counted in bytes: café inserted at byte 10 is 5 bytes long and puts the caret at 15.
    send(Base::SCI_SETEMPTYSELECTION, start + long(insert.size()));
    applying = false;
}

// ---- diagnostic fix ----

std::optional<SQLDiagnostic> SQLEditor::Coordinator::diagnosticAtCaret() const
{
    if (!textView)
        return std::nullopt;
    const qsizetype caret = viewSelection().location;
    // Looks through all diagnostics, including those hidden under an error mark. Both ends count
    // as inside, so with a range of 8 to 12 a caret at 12, right behind the word, still finds it.
    for (const SQLDiagnostic &diagnostic : m_diagnostics) {
        if (diagnostic.range.location <= caret && caret <= diagnostic.range.end())
            return diagnostic;
    }
    return std::nullopt;
}

void SQLEditor::Coordinator::applyFix(const SQLDiagnostic &diagnostic)
{
    if (!textView)
        return;
    const TextRange whole {0, EditorPositions(*textView).utf16Length()};
    // The diagnostic may be older than the text, so its range is cut to what is there, and nothing
    // happens if none of it is left.
    const std::optional<TextRange> target = diagnostic.range.intersection(whole);
    if (!target)
        return;
    replaceQuietly(*target, diagnostic.fix);
    // Tells the host of the replacement and brings the diagnostics up to date, at once or, in a
    // long text, after the pause.
    textDidChange();
    selectionDidChange();
}

} // namespace vantorel
