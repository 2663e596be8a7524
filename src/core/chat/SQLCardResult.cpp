/*
 * Turns a query result, the number of rows on show and the switches of a card into the texts,
 * heights and button flags that the card displays. The functions keep no state between calls, so
 * they can run in any order and the same input gives the same answer. The callers keep them in
 * agreement: grid height, footer and open button each compare shown with rowCount on their own and
 * need the same pair. SQLCardSort relies on the identity string built here to tell whether a sort
 * has already been started.
 */
#include "SQLCardResult.h"

#include "core/platform/BlankText.h"
#include "core/platform/GraphemeText.h"
#include "core/platform/UuidText.h"
#include "core/results/ResultGridColumns.h"

#include <QHashFunctions>
#include <algorithm>

namespace vantorel::SQLCardResult {

namespace {

constexpr int kRowHeight = 28;
constexpr int kGridFrame = 8;
constexpr int kMaxGridHeight = 240;
constexpr int kEditorLineHeight = 18;
constexpr int kEditorPadding = 12;
constexpr int kMaxEditorHeight = 200;
constexpr qsizetype kMaxTileName = 40;
const QString kSeparator = QStringLiteral("  \u00B7  ");

QString plural(qint64 count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

// Carriage return and line feed each count as a break, so a CRLF pair leaves an empty line between
// them, which firstNamedLine skips.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

QStringView firstNamedLine(QStringView sql)
{
    qsizetype start = 0;
    // Runs one step past the last character so that the end of the text closes a final line
    // without a break.
    for (qsizetype i = 0; i <= sql.size(); ++i) {
        if (i < sql.size() && !isLineBreak(sql[i]))
            continue;
        const QStringView line = trimmedOfSpacesAndTabs(sql.sliced(start, i - start));
        if (!line.isEmpty())
            return line;
        start = i + 1;
    }
    return {};
}

} // namespace

QString noRowsText(const QueryResult &result, const QLocale &locale)
{
    // Columns decide before the count does: a result that has columns but no rows reads as kNoRows
    // even if the server also sent a count.
    if (!result.columns.isEmpty() || !result.rowsAffected)
        return kNoRows;
    const qint64 count = *result.rowsAffected;
    return QStringLiteral("%1 row%2 affected").arg(locale.toString(count), plural(count));
}

SuccessView successView(qint64 rowCount, bool listed)
{
    // Tested before listed, so an empty result never becomes a grid or a released summary.
    if (rowCount == 0)
        return SuccessView::noRows;
    return listed ? SuccessView::grid : SuccessView::released;
}

QList<ColumnInfo> gridColumns(const QueryResult &result)
{
    return resultGridColumns(result.columns, {});
}

int gridHeight(qint64 shown, qint64 rowCount)
{
    const qint64 rows = std::min(shown, rowCount);
    // With 50 shown and 3 rows: (3 + 1) × 28 + 8 = 120. Seven rows give 232, and from eight rows
    // on (260) the cap of 240 holds. The sum stays in 64 bits until it is capped, so narrowing to
    // int loses nothing.
    return int(std::min<qint64>((rows + 1) * kRowHeight + kGridFrame, kMaxGridHeight));
}

QString footerText(qint64 shown, qint64 rowCount, qint64 durationMS, const QLocale &locale)
{
    if (shown < rowCount)
        return QStringLiteral("Showing %1 of %2 results%3%4 ms")
            .arg(locale.toString(shown), locale.toString(rowCount), kSeparator,
                 locale.toString(durationMS));
    return QStringLiteral("%1 result%2%3%4 ms")
        .arg(locale.toString(rowCount), plural(rowCount), kSeparator, locale.toString(durationMS));
}

QString openButtonTitle(qint64 shown, qint64 rowCount, const QLocale &locale)
{
    if (shown < rowCount)
        return QStringLiteral("View all ") + locale.toString(rowCount);
    return QStringLiteral("Expand");
}

QString openButtonHelp(qint64 shown, qint64 rowCount, const QLocale &locale)
{
    if (shown < rowCount)
        return QStringLiteral("Open all %1 results in a new tab").arg(locale.toString(rowCount));
    return QStringLiteral("Open in a new tab");
}

QString releasedSummary(const QueryResult &result, const QLocale &locale)
{
    const qint64 rows = result.fullRowCount;
    const qint64 columns = result.columns.size();
    return QStringLiteral("%1 row%2 \u00D7 %3 col%4%5%6 ms")
        .arg(locale.toString(rows), plural(rows), locale.toString(columns), plural(columns),
             kSeparator, locale.toString(result.durationMS));
}

QString sortDescription(const std::optional<SortKey> &sort)
{
    if (!sort)
        return QStringLiteral("none");
    // One arg call fills all three places in a single pass, so a column name that itself contains
    // %2 is left as it is.
    return QStringLiteral("%1|%2|%3")
        .arg(sort->columnName,
             sort->direction == SortDirection::asc ? QStringLiteral("asc") : QStringLiteral("desc"),
             sort->nullsFirst ? QStringLiteral("true") : QStringLiteral("false"));
}

QString gridIdentity(const QueryResult &result, const std::optional<SortKey> &sort)
{
    return QStringLiteral("%1:%2:%3")
        .arg(QString::number(qHash(result.sql)), QString::number(result.fullRowCount),
             sortDescription(sort));
}

QString widthKey(const QUuid &connectionID)
{
    return QStringLiteral("DataGrid.widths.chat.") + uuidText(connectionID);
}

QString defaultTileName(QStringView sql)
{
    const QStringView line = firstNamedLine(sql);
    if (line.isEmpty())
        return QStringLiteral("Query");
    // Counted in characters: a cut never splits an emoji or a letter from its marks.
    return cutToGraphemes(line.toString(), kMaxTileName);
}

int editorHeight(QStringView draft)
{
    // An empty draft still counts as one line: 18 + 12 = 30. Ten lines give 192, and eleven (210)
    // are capped at 200.
    const qint64 lines = draft.count(u'\n') + 1;
    return int(std::min<qint64>(kMaxEditorHeight, lines * kEditorLineHeight + kEditorPadding));
}

QString sqlToSave(const QString &draft, const QString &sql)
{
    const QString trimmed = draft.trimmed();
    return trimmed.isEmpty() ? sql : trimmed;
}

QString tileAddedNotice(const QString &boardName)
{
    return QStringLiteral("Added tile to board \"%1\"").arg(boardName);
}

RunGroup runGroup(const RunGroupInputs &inputs)
{
    RunGroup group;
    // The same test by which SQLCardRun::runRow shows its button, so given equal switches a
    // proposal has its run button in one place only.
    const bool waitsInRunRow = inputs.proposed && (!inputs.autoRun || inputs.requiresUserRun);
    group.shown = !inputs.demo && !waitsInRunRow;
    if (!group.shown)
        return group;
    group.editedBadge = inputs.isEdited;
    group.enabled = inputs.canRunDraft;
    // An unedited draft after a run with rows is enabled but plain; editing it makes the button
    // prominent again. A draft that can't run is never prominent.
    group.prominent = inputs.canRunDraft && (!inputs.succeededWithRows || inputs.isEdited);
    group.title = inputs.isEdited ? QStringLiteral("Run edited") : QStringLiteral("Run again");
    return group;
}

} // namespace vantorel::SQLCardResult
