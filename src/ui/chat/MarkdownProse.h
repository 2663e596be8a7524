#pragma once

#include "LazyBlockColumn.h"
#include "ProseTextView.h"
#include "ResultGridView.h"

#include "core/chat/MarkdownBlocks.h"

#include <QTimer>
#include <QWidget>
#include <chrono>

namespace vantorel {

class ResultFileWrites;
class UserDefaults;

struct MarkdownProseOptions
{
    // While text streams in, it is drawn at most once per interval, at most a step further
    // each time; the last text always is. A long text set at once is drawn a step per turn of
    // the event loop till it is all drawn. Zero draws every text at once.
    std::chrono::milliseconds renderInterval {33};
    LinkOpener openLink = desktopLinkOpener();
    ResultGridViewOptions grid;
};

// The prose of an assistant answer: headings, items and paragraphs as selectable text, with
// each pipe table as a small sortable grid card between them, 7 pixels apart, taking the full
// width. Consecutive non-table blocks share one text; a new text keeps the views of the blocks
// that did not change. In a scroll area, only the views near its viewport are made.
class MarkdownProse : public LazyBlockColumn
{
    Q_OBJECT
public:
    using Options = MarkdownProseOptions;

    // Every Markdown table keeps its column widths under one key, per column name.
    static inline const QString kWidthKey = QStringLiteral("DataGrid.widths.md");
    static inline const QString kSuggestedName = QStringLiteral("table");

    explicit MarkdownProse(UserDefaults &defaults, QWidget *parent = nullptr, Options options = {});

    void setText(const QString &text);
    // Adds to the end of the text; an empty piece changes nothing.
    void appendText(QStringView piece);
    const QString &text() const { return m_text; }
    // The blocks drawn, from the last text drawn: while a fast stream catches up, of the
    // text's start.
    const QList<MarkdownBlocks::Block> &blocks() const { return m_blocks; }
    // The views made, in reading order: ProseTextView or ResultGridView.
    QList<QWidget *> blockViews() const { return views(); }
    // Texts that scroll on their own keep their end in view as they grow (ProseTextView).
    void setFollowsEnd(bool follows);
    // Exports of the tables outlive the answer when a host hands its workspace's writer in.
    void setFileWrites(ResultFileWrites *writes);

Q_SIGNALS:
    // The views show the current text.
    void rendered();

private:
    void scheduleRender();
    void throttleTick();
    void startThrottle();
    qsizetype drawEnd() const;
    void render();
    Item partItem(qsizetype index, const QList<MarkdownBlocks::Block> &blocks);
    QWidget *createView(const QList<MarkdownBlocks::Block> &blocks);

    UserDefaults &m_defaults;
    const Options m_options;
    QString m_text;
    // How much of the text's start the views show: all of it, or while the text comes in
    // faster than it is drawn, less. Text changed since the last draw counts from where it
    // first differs.
    qsizetype m_drawnSize = 0;
    // The text changed since it was last read.
    bool m_textChanged = false;
    // The last change appended to the text.
    bool m_streaming = false;
    // Streaming text reads again only its newest lines.
    MarkdownBlocks::GrowingParse m_parse;
    QList<MarkdownBlocks::Block> m_blocks;
    QTimer m_throttle;
    bool m_pending = false;
    QPointer<ResultFileWrites> m_fileWrites;
    bool m_followsEnd = false;
};

} // namespace vantorel
