#pragma once

#include "core/ai/SQLProposal.h"
#include "core/database/ColumnInfo.h"
#include "core/database/QueryResult.h"
#include "core/results/SortKey.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <QUuid>
#include <optional>

namespace vantorel {

// The rules of a SQL card's success view, its follow-up actions and its editor's action row.
// Numbers are grouped by the locale handed in.
namespace SQLCardResult {

enum class SuccessView { noRows, grid, released };

inline const QString kNoRows = QStringLiteral("No matching results.");
inline const QString kReleasedHelp
    = QStringLiteral("Result table released to save memory — tap to show it again");

// The text of an empty result: what a statement without columns changed when the server
// counted it ("1 row affected"), else kNoRows.
QString noRowsText(const QueryResult &result, const QLocale &locale);

// An empty result shows its text whatever the statement was; otherwise a grid while the
// chat keeps the card's result open (latest or opened by hand), else the released summary.
SuccessView successView(qint64 rowCount, bool listed);

// One nullable, non-key column per result column, identified from 1.
QList<ColumnInfo> gridColumns(const QueryResult &result);
// min((min(shown, rows) + 1) × 28 + 8, 240): a row of 28 per row and the header.
int gridHeight(qint64 shown, qint64 rowCount);
QString footerText(qint64 shown, qint64 rowCount, qint64 durationMS, const QLocale &locale);
QString openButtonTitle(qint64 shown, qint64 rowCount, const QLocale &locale);
QString openButtonHelp(qint64 shown, qint64 rowCount, const QLocale &locale);
// Counts fullRowCount: a truncated result says how many rows the server sent.
QString releasedSummary(const QueryResult &result, const QLocale &locale);

// "none", or "column|asc|false".
QString sortDescription(const std::optional<SortKey> &sort);
// Names the grid a sort belongs to: a new key or another result gives a new identity.
QString gridIdentity(const QueryResult &result, const std::optional<SortKey> &sort);
// All chat grids of one connection share their column widths.
QString widthKey(const QUuid &connectionID);

// The first non-blank line, trimmed of spaces and tabs, cut to 40 characters and "…";
// "Query" when there is none.
QString defaultTileName(QStringView sql);
// min(200, lines × 18 + 12).
int editorHeight(QStringView draft);
// The trimmed draft, or the statement when the draft is blank.
QString sqlToSave(const QString &draft, const QString &sql);
QString tileAddedNotice(const QString &boardName);

// The run group of the editor's action row.
struct RunGroup
{
    bool shown = false;
    bool editedBadge = false;
    bool enabled = false;
    bool prominent = false;
    QString title;
};

struct RunGroupInputs
{
    bool demo = false;
    // An assistant answer's SQL block.
    bool proposed = false;
    bool autoRun = false;
    bool requiresUserRun = false;
    bool canRunDraft = false;
    bool isEdited = false;
    // The last run succeeded with at least one row.
    bool succeededWithRows = false;
};

// Absent for a demo and for a proposal that waits for its click in the run row; plain after
// rows came back until the draft changes.
RunGroup runGroup(const RunGroupInputs &inputs);

} // namespace SQLCardResult

} // namespace vantorel
