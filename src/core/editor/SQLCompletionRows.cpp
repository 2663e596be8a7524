/*
 * Works out row layouts, heights and derived texts for the completion list from the items alone.
 * An item's payload selects its layout, and the layout selects the height that the list totals are
 * built from.
 */
#include "SQLCompletionRows.h"

#include "core/platform/GraphemeText.h"

#include <algorithm>

namespace vantorel {

namespace {

constexpr int kListPadding = 8;
constexpr int kMaxListHeight = 320;
constexpr int kPlainRowHeight = 24;
constexpr int kTwoLineRowHeight = 40;
// The composer's inline list.
constexpr int kInlineOneLineRow = 30;
constexpr int kInlineTwoLineRow = 44;
constexpr int kPreviewLimit = 80;
constexpr int kPreviewKept = 77;

} // namespace

SQLCompletionRowLayout completionRowLayout(const SQLCompletionItem &item)
{
    if (item.joinPayload)
        return SQLCompletionRowLayout::join;
    if (item.savedQueryPayload)
        return SQLCompletionRowLayout::savedQuery;
    return SQLCompletionRowLayout::plain;
}

int completionRowHeight(SQLCompletionRowLayout layout)
{
    return layout == SQLCompletionRowLayout::plain ? kPlainRowHeight : kTwoLineRowHeight;
}

int completionListHeight(const QList<SQLCompletionItem> &items)
{
    int height = kListPadding;
    // Three plain rows give 8 + 3 * 24 = 80. An empty list gives the padding alone.
    for (const SQLCompletionItem &item : items) {
        height += completionRowHeight(completionRowLayout(item));
        // Stopping here keeps a long list from being walked to its end once the limit is reached.
        if (height >= kMaxListHeight)
            break; // the rest scrolls
    }
    // The last row may overshoot: eight join rows make 328, which is cut to 320.
    return std::min(height, kMaxListHeight);
}

int maxListHeight(const QList<SQLCompletionItem> &items, int maxRows)
{
    // One two-line item sets the row height for the whole list; an empty list counts as one-line
    // rows.
    const bool twoLines = std::any_of(items.cbegin(), items.cend(), [](const auto &item) {
        return completionRowLayout(item) != SQLCompletionRowLayout::plain;
    });
    return maxRows * (twoLines ? kInlineTwoLineRow : kInlineOneLineRow);
}

QString joinConditionText(const SQLJoinSuggestion &join)
{
    if (join.onClause.isEmpty())
        return QStringLiteral("(no FK — manual ON required)");
    return QStringLiteral("ON ") + join.onClause;
}

QString savedQueryShownSQL(const QString &sql)
{
    return cutToGraphemes(sql, 10000);
}

QString savedQueryPreview(const QString &sql)
{
    QString line = sql;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return elidedGraphemes(line, kPreviewLimit, kPreviewKept);
}

} // namespace vantorel
