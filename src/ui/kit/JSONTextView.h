#pragma once

#include "core/kit/JSONLayout.h"

#include <QColor>
#include <QFutureWatcher>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

namespace vantorel {

// The read-only text view behind JSONTreeView. A new text is shown at once, laid out but in
// one colour; the colour runs are computed off the main thread and laid on, but only while
// the view still shows that very text. Long texts and many runs go into the document in
// pieces, one short slice of the main thread at a time, and no line is longer than a piece:
// Qt lays out a whole line at once, and one long line holds the main thread for seconds.

class JSONTextView : public QPlainTextEdit
{
    Q_OBJECT
public:
    using Highlighter = std::function<std::optional<HighlightedJSON>(const QString &raw)>;

    explicit JSONTextView(qsizetype colorLimitBytes = JSONLayout::kColorLimitBytes,
                          QWidget *parent = nullptr);
    ~JSONTextView() override;

    // Shows raw; the same text again does nothing.
    void apply(const QString &raw);
    std::optional<QString> currentRaw() const { return m_currentRaw; }
    // The text shown, without the breaks that cut its long lines for the layout.
    QString shownText() const { return m_shownText; }
    // The colour pass runs, or text or runs are still being laid on.
    bool isColoring() const { return m_watcher != nullptr || hasPendingPieces(); }
    // The runs laid on the current text; empty until its colour pass has been applied.
    const QList<JSONRun> &appliedRuns() const { return m_appliedRuns; }

    // Lines longer than this are cut into pieces of at most this many characters.
    static constexpr qsizetype kPieceChars = 1024;

    static QColor colorFor(JSONColor color, bool dark);
    static QColor labelColor(bool dark);
    void setHighlighterForTesting(Highlighter highlighter);

signals:
    void colorsApplied();

protected:
    void changeEvent(QEvent *event) override;
    // A copy holds the text as it is, without the cuts.
    QMimeData *createMimeDataFromSelection() const override;

private:
    // Longer texts than this are laid out off the main thread.
    static constexpr qsizetype kLayoutOnMainThreadChars = 64 * 1024;

    void showText(const QString &text);
    void startColorPass(const QString &raw);
    void layRuns(const HighlightedJSON &result);
    QTextCharFormat baseFormat() const;
    bool hasPendingPieces() const;
    // Lays on text, then runs, until the slice of the main thread is used up.
    void feedPieces();
    bool feedText();
    bool feedRuns();
    void findCutsUpTo(qsizetype position);
    qsizetype displayPosition(qsizetype position) const;
    qsizetype shownPosition(qsizetype displayPosition) const;

    qsizetype m_colorLimitBytes;
    Highlighter m_highlighter;
    std::optional<QString> m_currentRaw;
    QString m_shownText;
    QList<JSONRun> m_appliedRuns;
    QPointer<QFutureWatcher<std::optional<HighlightedJSON>>> m_watcher;
    // Where the cuts found so far are, as positions in the shown text, in order; the document
    // holds a line break before each.
    QList<qsizetype> m_cuts;
    qsizetype m_cutsPlaced = 0;
    // The start of the line being cut, and where it ends.
    qsizetype m_lineStart = 0;
    qsizetype m_lineEnd = -1;
    // How much of the shown text is in the document.
    qsizetype m_shownFed = 0;
    QList<JSONRun> m_pendingRuns;
    qsizetype m_runsLaid = 0;
    bool m_runsPending = false;
    QTimer *m_feeder = nullptr;
};

} // namespace vantorel
