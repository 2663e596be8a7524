#pragma once

#include "core/kit/JSONLayout.h"

#include <QColor>
#include <QFutureWatcher>
#include <QPlainTextEdit>
#include <QPointer>
#include <functional>
#include <optional>

namespace vantorel {

// The read-only text view behind JSONTreeView. A new text is shown at once, laid out but in
// one colour; the colour runs are computed off the main thread and laid on in one batch, but
// only while the view still shows that very text.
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
    QString shownText() const { return m_shownText; }
    bool isColoring() const { return m_watcher != nullptr; }
    // The runs laid on the current text; empty until its colour pass has been applied.
    const QList<JSONRun> &appliedRuns() const { return m_appliedRuns; }

    static QColor colorFor(JSONColor color, bool dark);
    static QColor labelColor(bool dark);
    void setHighlighterForTesting(Highlighter highlighter);

signals:
    void colorsApplied();

protected:
    void changeEvent(QEvent *event) override;

private:
    // Longer texts than this are laid out off the main thread.
    static constexpr qsizetype kLayoutOnMainThreadChars = 64 * 1024;

    void showText(const QString &text);
    void startColorPass(const QString &raw);
    void layRuns(const HighlightedJSON &result);

    qsizetype m_colorLimitBytes;
    Highlighter m_highlighter;
    std::optional<QString> m_currentRaw;
    QString m_shownText;
    QList<JSONRun> m_appliedRuns;
    QPointer<QFutureWatcher<std::optional<HighlightedJSON>>> m_watcher;
};

} // namespace vantorel
