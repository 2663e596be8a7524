#pragma once

#include "EditorIndicators.h"
#include "core/editor/EditedText.h"
#include "core/editor/SQLCompletionEngine.h"
#include "core/editor/SQLCompletionItem.h"
#include "core/editor/SQLDiagnostic.h"
#include "core/editor/TextRange.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

class EditorPositions;
class SchemaIndexStore;
class SmartSQLTextView;
class SQLCompletionPopup;
class SQLCompletionController;
class SQLLineHighlighter;
class StrictQuotingLint;
class UserDefaults;

// The SQL editor every SQL input embeds: highlighting on every change, error ranges and
// quoting diagnostics as dotted underlines, and the height its text needs. The host sets text
// and selection (UTF-16) without an echo; user edits come back through textEdited and
// selectionEdited, once per change.
class SQLEditor : public QWidget
{
    Q_OBJECT
public:
    using RunStatement = std::function<void(TextRange)>;
    using RecallHistory = std::function<std::optional<QString>()>;
    using ContentHeightChange = std::function<void(double height)>;

    // Extra space under the last line in the reported content height.
    static constexpr double kHeightPadding = 5;
    static constexpr double kLineHeightMultiple = 1.2;
    static constexpr double kFontSize = 13;
    // Scintilla's first container indicators.
    static constexpr int kErrorIndicator = 8;
    static constexpr int kDiagnosticIndicator = 9;
    // The completion panel sits this far from the caret's line.
    static constexpr int kCompletionGap = 4;
    // How far the caret may run past the typed word before the list goes away.
    static constexpr qsizetype kCompletionReach = 64;

    explicit SQLEditor(QWidget *parent = nullptr);
    // The lint's switch is read from, and followed in, defaults.
    explicit SQLEditor(UserDefaults &defaults, QWidget *parent = nullptr);
    ~SQLEditor() override;

    SmartSQLTextView *textView() const;

    QString text() const;
    void setText(const QString &text);
    TextRange selection() const;
    // Absent: the host does not set it, the editor keeps its own.
    void setSelection(const std::optional<TextRange> &selection);

    void setSchemaStore(const SchemaIndexStore *store);
    // Focuses the editor once, right after it is first shown in a window.
    void setAutoFocus(bool autoFocus);
    void setErrorRanges(const QList<TextRange> &ranges);
    void setOnRunStatement(RunStatement run);
    void setSavedQueriesProvider(SQLCompletionEngine::SavedQueriesProvider provider);
    void setCompletionController(SQLCompletionController *controller);
    void setMinimalChrome(bool minimal);
    void setOnRecallHistory(RecallHistory recall);
    // Every new value focuses the editor; the same value again does nothing.
    void setFocusTick(int tick);
    // Every new value lays the visible text out again.
    void setReprimeTick(int tick);
    void setOnContentHeightChange(ContentHeightChange change);

    class Coordinator;
    Coordinator &coordinator() const;

Q_SIGNALS:
    void textEdited(const QString &text);
    void selectionEdited(const TextRange &selection);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void wireTextView();

    std::unique_ptr<Coordinator> m_coordinator;
    bool m_autoFocus = false;
    bool m_autoFocusDone = false;
};

// The editor's state between the host's calls, and the work each change does.
class SQLEditor::Coordinator
{
public:
    Coordinator(SQLEditor &editor, SmartSQLTextView *textView, UserDefaults &defaults);
    ~Coordinator();
    Coordinator(const Coordinator &) = delete;
    Coordinator &operator=(const Coordinator &) = delete;

    // A diagnostic that is drawn, with the tool tip it shows on dwell.
    struct DrawnDiagnostic
    {
        TextRange range;
        QString message;
    };

    // Scintilla's notice of a change to the document: text inserted or deleted at a byte
    // position (the text inserted, bytes), with the lines it added or removed.
    void documentChanged(int position, int type, const char *text, int length, int linesAdded);
    void textDidChange();
    void selectionDidChange();
    void refreshDiagnostics();
    void applyDecorations();
    void reportContentHeight();
    void scheduleRefill();
    void scheduleViewportLayout();

    // The message of the drawn diagnostic at a UTF-16 offset, for the dwell tool tip.
    std::optional<QString> toolTipAt(qsizetype offset) const;
    void showToolTip(int bytePosition, int x, int y);

    // Fonts, margins, colours and line spacing for the current look and appearance.
    void applyChrome();
    // The line-number margin as wide as the largest line number, four digits at least.
    void fitGutter();
    void followAppearance();
    void followPreference(const QString &key);

    // Completion: the list at the caret, in the floating panel or a host's controller.
    void openCompletion();
    // The list for the current caret, keeping the highlight and the panel's place.
    void refreshCompletion();
    void showCompletion();
    // Hides the list; the panel stays for the next show.
    void hideCompletion();
    // Hides the list and closes the panel (the editor goes away).
    void dismissCompletion();
    bool isCompletionVisible() const;
    void acceptCompletion();
    // The line of the caret at a UTF-16 offset, in global coordinates; none outside the text.
    std::optional<QRect> caretRect(qsizetype offset) const;

    // The first diagnostic whose range holds the caret, either end included.
    std::optional<SQLDiagnostic> diagnosticAtCaret() const;
    // Replaces the diagnostic's range (cut to the text) by its fix, the caret after it.
    void applyFix(const SQLDiagnostic &diagnostic);

    void acceptCompletionAt(int index);
    // Moves the highlighted row by step, wrapping round, and shows the list.
    void moveCompletionSelection(int step);
    // Highlights a row without showing the list again.
    void selectCompletion(int index) { m_completionSelected = index; }
    // Shows these rows instead of the engine's, for a host that brings its own.
    void presentCompletion(QList<SQLCompletionItem> items, int selected);
    void setCompletionScrollMilliseconds(int milliseconds)
    {
        completionScrollMilliseconds = milliseconds;
    }

    const QList<SQLCompletionItem> &completionItems() const { return m_completionItems; }
    int completionSelected() const { return m_completionSelected; }
    const TextRange &completionReplaceRange() const { return m_completionReplaceRange; }
    const QList<SQLDiagnostic> &diagnostics() const { return m_diagnostics; }
    const QList<DrawnDiagnostic> &drawnDiagnostics() const { return m_drawnDiagnostics; }
    SQLCompletionController *inlineController() const;
    bool lastFlippedAbove() const { return m_lastFlippedAbove; }
    QWidget *completionWindow() const;
    SQLCompletionPopup *completionHost() const;

    // For the text view: edits made while applying are not told to the host one by one.
    void setApplying(bool applying) { this->applying = applying; }
    bool runsStatements() const { return bool(onRunStatement); }
    void runStatement(const TextRange &range) { onRunStatement(range); }
    bool recallsHistory() const { return bool(onRecallHistory); }
    std::optional<QString> recallHistory() { return onRecallHistory(); }
    // Runs work (a key the view handles) with list refreshes held back; true when one was asked
    // for meanwhile, so the view refreshes once the caret is in place.
    bool runHoldingCompletionRefresh(const std::function<void()> &work);
    // Runs work (a key typed at a lone caret: an insertion, or one character deleted) with
    // Scintilla's notices of inserted and deleted text held back, and follows the change once
    // work is done. QScintilla answers each such notice with a walk over the text up to the
    // change; the notice Scintilla sends before a change carries the same. While assistive
    // technology listens, the notices go out as usual.
    void followTypingQuietly(const std::function<void()> &work);

    // The view's selection in UTF-16 units.
    TextRange viewSelection() const;
    // The view's text, kept in step with every change instead of read out of it.
    const QString &viewText() const { return m_viewText.text(); }

    // Texts longer than this are linted once typing pauses, not on every key.
    static constexpr qsizetype kLintAtOnceLength = 64 * 1024;
    static constexpr int kLintPauseMilliseconds = 300;

private:
    friend class SQLEditor;

    SQLEditor &editor;
    QPointer<SmartSQLTextView> textView;
    const SchemaIndexStore *schemaStore = nullptr;
    SQLCompletionEngine completionEngine;
    std::unique_ptr<StrictQuotingLint> lint;
    UserDefaults &defaults;
    bool isDark = false;
    QColor appliedBase;
    bool applying = false;
    bool suppressBindingSync = false;
    bool minimalChrome = false;
    // The digits the margin is wide enough for; 0 when it must be measured again.
    int gutterDigits = 0;
    QList<TextRange> errorRanges;
    RunStatement onRunStatement;
    RecallHistory onRecallHistory;
    ContentHeightChange onContentHeightChange;
    int lastFocusTick = 0;
    int lastReprimeTick = 0;
    QList<SQLDiagnostic> m_diagnostics;
    QList<DrawnDiagnostic> m_drawnDiagnostics;
    int lastReportedLines = -1;
    bool strictQuotingEnabled = true;
    QPointer<SQLCompletionController> m_inlineController;
    bool refillScheduled = false;
    bool didInitialReflow = false;
    QList<SQLCompletionItem> m_completionItems;
    int m_completionSelected = 0;
    TextRange m_completionReplaceRange;
    // The floating panel and the popup inside it, made on the first show.
    QPointer<QWidget> m_completionWindow;
    QPointer<SQLCompletionPopup> m_completionHost;
    std::optional<qsizetype> lastAnchorOffset;
    // The caret's line where the list was anchored, global.
    std::optional<QRect> lastAnchorScreenRect;
    std::optional<QSize> lastContentSize;
    bool m_lastFlippedAbove = false;
    // Where the popup's frame was last placed, global.
    std::optional<QPoint> lastPlacedOrigin;
    int completionScrollMilliseconds = 50;
    // While the text view runs a key, a text change comes before the caret moves: the view
    // holds the list's refresh back and refreshes once the caret is in place.
    bool holdCompletionRefresh = false;
    bool completionRefreshHeld = false;
    // The text and selection as the host last holds them, so that a change is told once.
    QString boundText;
    TextRange boundSelection;
    // Handed to the host whole after every change, so kept with a spare buffer.
    EditedText m_viewText;
    std::unique_ptr<SQLLineHighlighter> highlighter;
    QTimer lintTimer;
    // A change told before it is made, while the notices after it are held back.
    struct HeldEdit
    {
        int position = 0;
        bool inserted = false;
        int length = 0;
        QByteArray bytes; // a deletion's, read while they are still there
    };
    std::optional<QList<HeldEdit>> heldEdits;
    // Each error range's bytes as last drawn (none for one outside the text). They hold for
    // the ranges that end before textSameBefore, where the text has not changed since.
    QList<std::optional<EditorIndicators::ByteRun>> m_errorBytes;
    qsizetype m_textSameBefore = 0;

    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const;
    // Asks the engine at the caret; false when the text view is gone.
    bool computeCompletion();
    // Replaces a range of the text without telling the host, the caret after the new text.
    void replaceQuietly(const TextRange &target, const QString &replacement);
    void placeCompletionWindow(int height);
    // Brings the kept text and the diagnostics' ranges along with one change of the document.
    void followEdit(int position, bool inserted, const char *text, int length);
    // Every notice of a change goes out, but those of colours and underlines.
    void followChanges();
    void holdEdit(int position, int type, int length);
    QByteArray bytesAt(int position, int length) const;
    // Follows the held changes of one quiet run.
    void followHeldEdits(const QList<HeldEdit> &held, long linesBefore);
    void shiftDiagnostics(qsizetype at, qsizetype removed, qsizetype inserted);
    void textChangedFrom(qsizetype at) { m_textSameBefore = std::min(m_textSameBefore, at); }
    // The error ranges' bytes, read again only for the ranges the text changed under.
    QList<EditorIndicators::ByteRun> errorBytes(const EditorPositions &positions, qsizetype length);
    // The lint at once for a short text, after a pause in typing for a long one.
    void lintAfterEdit();
};

} // namespace vantorel
