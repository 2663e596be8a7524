#pragma once

#include "ChatBlock.h"
#include "core/store/ChartSpec.h"

#include <QList>
#include <QSet>
#include <QString>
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

} // namespace vantorel
