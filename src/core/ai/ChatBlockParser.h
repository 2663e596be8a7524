#pragma once

#include "ChatBlock.h"
#include "core/store/ChartSpec.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>
#include <memory>
#include <optional>

namespace vantorel {

// The fence tags that make a SQL block: "sql", "postgresql", "postgres", "psql", "mysql",
// "sqlite".
const QSet<QString> &sqlFenceLanguages();

struct ChartFences
{
    // The text with every chart fence the pattern caught removed.
    QString text;
    // The charts of those fences that read, in fence order.
    QList<ChartSpec> specs;
};

// Cuts the chart fences out of an answer and reads their JSON leniently.
ChartFences extractChartFences(const QString &text);

// Reads a chart as models write it: any case for the kind, "label" or "category" for the x
// column, "value" or "values" for the y columns. Anything that does not fit gives nothing.
std::optional<ChartSpec> parseLenientChartSpec(const QString &text);

// Splits an answer into text, SQL and chart blocks: text and SQL blocks in source order, then
// the charts of the chart fences. Never fails; whatever does not read stays text or is dropped.
QList<ChatBlock> parseChatBlocks(const QString &text);

// The blocks of an answer that streams in, as parseChatBlocks gives them once it ended: each
// piece is read as it comes, and only what a later piece could still change waits (a line not
// ended yet, a chart fence not closed yet), so the end of a long answer reads little more than
// its last line. Main thread only: the proposals of its SQL blocks are made as it reads.
class GrowingChatBlocks
{
public:
    GrowingChatBlocks();
    ~GrowingChatBlocks();
    GrowingChatBlocks(GrowingChatBlocks &&) noexcept;
    GrowingChatBlocks &operator=(GrowingChatBlocks &&) noexcept;

    // Reads what text adds to the text read so far, which it begins with.
    void read(QStringView text);
    // The blocks of text, which begins with what was read, as an answer that ends there. The
    // next read starts over.
    QList<ChatBlock> finish(QStringView text);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace vantorel
