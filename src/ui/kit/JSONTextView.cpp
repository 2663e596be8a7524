#include "JSONTextView.h"

#include "KitColors.h"
#include "KitFonts.h"
#include "ThinScroller.h"

#include "core/platform/Background.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>

namespace vantorel {

namespace {

// A slice of the main thread well inside a 16 ms frame.
constexpr qint64 kSliceNs = 4'000'000;
// Text goes in this many characters at a time, runs this many at a time, between clock looks.
constexpr qsizetype kTextStepChars = 4 * 1024;
constexpr qsizetype kRunStep = 64;

// Where the line that starts at start is cut, if it runs past the piece length: after the
// last comma or space near the end of the piece, else at the piece length, never inside a
// surrogate pair.
qsizetype cutAfter(const QString &text, qsizetype start, qsizetype lineEnd, qsizetype piece)
{
    qsizetype cut = start + piece;
    if (cut >= lineEnd)
        return lineEnd;
    for (qsizetype i = cut; i > cut - piece / 8; --i) {
        const QChar c = text.at(i - 1);
        if (c == QLatin1Char(',') || c == QLatin1Char(' '))
            return i;
    }
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return cut;
}

} // namespace

JSONTextView::JSONTextView(qsizetype colorLimitBytes, QWidget *parent)
    : QPlainTextEdit(parent), m_colorLimitBytes(colorLimitBytes)
{
    setFrameShape(QFrame::NoFrame);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setFont(KitFonts::monospaced(12));
    document()->setDocumentMargin(8);
    document()->setUndoRedoEnabled(false); // read-only: no history to keep
    viewport()->setAutoFillBackground(false);
    QPalette p = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Base, Qt::transparent);
    setPalette(p);
    // Lines wrap to the width, so only the vertical direction scrolls.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useThinScrollers(this);
    const qsizetype limit = m_colorLimitBytes;
    m_highlighter = [limit](const QString &raw) {
        return JSONLayout::highlightedJSON(raw, limit);
    };
    m_feeder = new QTimer(this);
    m_feeder->setSingleShot(true);
    connect(m_feeder, &QTimer::timeout, this, &JSONTextView::feedPieces);
}

JSONTextView::~JSONTextView()
{
    // A pass still running finishes on its own; its result is simply dropped.
    if (m_watcher)
        m_watcher->disconnect(this);
}

void JSONTextView::setHighlighterForTesting(Highlighter highlighter)
{
    m_highlighter = std::move(highlighter);
}

QColor JSONTextView::labelColor(bool dark)
{
    return KitColors::primary(dark);
}

QColor JSONTextView::colorFor(JSONColor color, bool dark)
{
    switch (color) {
    case JSONColor::Punctuation:
    case JSONColor::Null:
        return KitColors::secondary(dark);
    case JSONColor::Key:
        return KitColors::systemBlue(dark);
    case JSONColor::String:
        return KitColors::systemGreen(dark);
    case JSONColor::Number:
        return KitColors::systemPurple(dark);
    case JSONColor::Boolean:
        return KitColors::systemOrange(dark);
    }
    return labelColor(dark);
}

void JSONTextView::apply(const QString &raw)
{
    if (m_currentRaw && *m_currentRaw == raw)
        return;
    m_currentRaw = raw;
    if (m_watcher) {
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
    m_appliedRuns.clear();
    m_feeder->stop();

    // Small texts are laid out at once; a larger one shows as it is until the background
    // pass has laid it out, so no value can hold the main thread.
    const bool layOutNow = raw.size() <= kLayoutOnMainThreadChars;
    const auto pretty
        = layOutNow ? JSONLayout::prettyPrinted(raw, m_colorLimitBytes) : std::optional<QString>();
    showText(pretty.value_or(raw));
    startColorPass(raw);
}

void JSONTextView::showText(const QString &text)
{
    m_shownText = text;
    m_cuts.clear();
    m_cutsPlaced = 0;
    m_lineStart = 0;
    m_lineEnd = -1;
    m_shownFed = 0;
    m_pendingRuns.clear();
    m_runsLaid = 0;
    m_runsPending = false;
    const QTextCharFormat base = baseFormat();
    document()->clear();
    QTextCursor cursor(document());
    cursor.setBlockCharFormat(base);
    // A short text is all in at once; a long one shows its start now and the rest follows.
    feedPieces();
    setTextCursor(QTextCursor(document()));
}

QTextCharFormat JSONTextView::baseFormat() const
{
    QTextCharFormat base;
    base.setFont(KitFonts::monospaced(12));
    base.setForeground(labelColor(KitColors::isDark(this)));
    return base;
}

bool JSONTextView::hasPendingPieces() const
{
    return m_shownFed < m_shownText.size() || m_runsPending;
}

void JSONTextView::feedPieces()
{
    QElapsedTimer slice;
    slice.start();
    while (hasPendingPieces() && slice.nsecsElapsed() < kSliceNs) {
        if (!feedText())
            feedRuns();
    }
    if (hasPendingPieces())
        m_feeder->start(0);
}

bool JSONTextView::feedText()
{
    if (m_shownFed >= m_shownText.size())
        return false;
    qsizetype end = qMin(m_shownFed + kTextStepChars, m_shownText.size());
    if (end < m_shownText.size() && m_shownText.at(end - 1).isHighSurrogate())
        ++end;
    findCutsUpTo(end);
    // Each cut inside this step becomes a line break before its character.
    QString piece;
    piece.reserve(end - m_shownFed + 16);
    qsizetype from = m_shownFed;
    for (; m_cutsPlaced < m_cuts.size() && m_cuts.at(m_cutsPlaced) < end; ++m_cutsPlaced) {
        const qsizetype cut = m_cuts.at(m_cutsPlaced);
        piece.append(QStringView(m_shownText).mid(from, cut - from));
        piece.append(QLatin1Char('\n'));
        from = cut;
    }
    piece.append(QStringView(m_shownText).mid(from, end - from));
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(piece, baseFormat());
    m_shownFed = end;
    return true;
}

void JSONTextView::findCutsUpTo(qsizetype position)
{
    // Lines are cut as the text goes in, so a long text costs nothing before its first piece.
    while (m_lineStart < position && m_lineStart < m_shownText.size()) {
        if (m_lineEnd < m_lineStart) {
            m_lineEnd = m_shownText.indexOf(QLatin1Char('\n'), m_lineStart);
            if (m_lineEnd < 0)
                m_lineEnd = m_shownText.size();
        }
        const qsizetype cut = cutAfter(m_shownText, m_lineStart, m_lineEnd, kPieceChars);
        if (cut < m_lineEnd) {
            m_cuts.append(cut);
            m_lineStart = cut;
        } else {
            m_lineStart = m_lineEnd + 1;
        }
    }
}

bool JSONTextView::feedRuns()
{
    if (!m_runsPending)
        return false;
    const bool dark = KitColors::isDark(this);
    const qsizetype end = document()->characterCount() - 1;
    const qsizetype stop = qMin(m_runsLaid + kRunStep, m_pendingRuns.size());
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (; m_runsLaid < stop; ++m_runsLaid) {
        const JSONRun &run = m_pendingRuns.at(m_runsLaid);
        const qsizetype from = displayPosition(run.location);
        const qsizetype to = displayPosition(run.location + run.length - 1) + 1;
        if (to > end) {
            m_runsLaid = m_pendingRuns.size();
            break;
        }
        QTextCharFormat format;
        format.setForeground(colorFor(run.color, dark));
        cursor.setPosition(int(from));
        cursor.setPosition(int(to), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
    cursor.endEditBlock();
    if (m_runsLaid < m_pendingRuns.size())
        return true;
    m_runsPending = false;
    m_appliedRuns = m_pendingRuns;
    m_pendingRuns.clear();
    emit colorsApplied();
    return true;
}

qsizetype JSONTextView::displayPosition(qsizetype position) const
{
    // Every cut at or before the position adds its line break before it.
    return position
        + (std::upper_bound(m_cuts.cbegin(), m_cuts.cend(), position) - m_cuts.cbegin());
}

qsizetype JSONTextView::shownPosition(qsizetype displayPosition) const
{
    // The k-th cut's line break sits at cut + k in the document.
    qsizetype low = 0;
    qsizetype high = m_cuts.size();
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (m_cuts.at(middle) + middle < displayPosition)
            low = middle + 1;
        else
            high = middle;
    }
    return displayPosition - low;
}

QMimeData *JSONTextView::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    if (m_cuts.isEmpty() || !cursor.hasSelection())
        return QPlainTextEdit::createMimeDataFromSelection();
    const qsizetype from = shownPosition(cursor.selectionStart());
    const qsizetype to = shownPosition(cursor.selectionEnd());
    auto *data = new QMimeData;
    data->setText(m_shownText.mid(from, to - from));
    return data;
}

void JSONTextView::startColorPass(const QString &raw)
{
    auto *watcher = new QFutureWatcher<std::optional<HighlightedJSON>>(this);
    m_watcher = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, raw] {
        watcher->deleteLater();
        if (m_watcher != watcher)
            return;
        m_watcher = nullptr;
        if (!m_currentRaw || *m_currentRaw != raw)
            return;
        const std::optional<HighlightedJSON> result = watcher->result();
        if (!result)
            return;
        // The raw text was standing in until the layout came.
        if (result->text != m_shownText) {
            if (m_shownText != raw)
                return;
            showText(result->text);
        }
        layRuns(*result);
    });
    // The pass holds only copies: it may outlive this view, and then its result is dropped.
    watcher->setFuture(
        runInBackground([highlighter = m_highlighter, raw] { return highlighter(raw); }));
}

void JSONTextView::layRuns(const HighlightedJSON &result)
{
    m_pendingRuns = result.runs;
    m_runsLaid = 0;
    m_runsPending = true;
    feedPieces();
}

void JSONTextView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange && m_currentRaw) {
        // The colours follow the appearance: lay the text out again in the new scheme.
        const QString raw = *m_currentRaw;
        m_currentRaw.reset();
        apply(raw);
    }
    QPlainTextEdit::changeEvent(event);
}

} // namespace vantorel
