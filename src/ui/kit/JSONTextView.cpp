#include "JSONTextView.h"

#include "KitColors.h"
#include "KitFonts.h"
#include "ThinScroller.h"

#include <QEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QtConcurrent>

namespace vantorel {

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
    QTextCharFormat base;
    base.setFont(KitFonts::monospaced(12));
    base.setForeground(labelColor(KitColors::isDark(this)));
    document()->clear();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setBlockCharFormat(base);
    cursor.insertText(m_shownText, base);
    cursor.endEditBlock();
    setTextCursor(QTextCursor(document()));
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
        QtConcurrent::run([highlighter = m_highlighter, raw] { return highlighter(raw); }));
}

void JSONTextView::layRuns(const HighlightedJSON &result)
{
    const bool dark = KitColors::isDark(this);
    const int end = document()->characterCount() - 1;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (const JSONRun &run : result.runs) {
        if (run.location + run.length > end)
            break;
        QTextCharFormat format;
        format.setForeground(colorFor(run.color, dark));
        cursor.setPosition(int(run.location));
        cursor.setPosition(int(run.location + run.length), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
    cursor.endEditBlock();
    m_appliedRuns = result.runs;
    emit colorsApplied();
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
