#pragma once

#include "SQLResultPanelState.h"
#include "SQLTabBatchInfo.h"
#include "core/editor/SQLStatement.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <optional>

namespace vantorel {

// What the result panel's header bar shows for a state, left to right: a symbol (or a small
// spinner), a title, and for a result its duration after a middle dot; then the re-run control.
struct SQLResultPanelHeader
{
    enum class Tint { none, green, red };
    enum class TitleStyle { bold, boldRed, secondary };
    enum class Rerun { none, textButton, iconButton };

    // Empty when the state shows no symbol.
    QString symbol;
    Tint tint = Tint::none;
    bool spinner = false;
    QString title;
    TitleStyle titleStyle = TitleStyle::secondary;
    // "1234 ms", digits ungrouped; absent when the state has no duration.
    std::optional<QString> duration;
    Rerun rerun = Rerun::none;

    bool operator==(const SQLResultPanelHeader &) const = default;

    static SQLResultPanelHeader of(const SQLResultPanelState &state);
};

// What fills the panel below its header.
enum class SQLResultPanelContent {
    noResults,
    loading,
    restoring,
    executed,
    failed,
    emptyResult,
    editableGrid,
    readOnlyGrid,
};

// The grid the panel shows for a result with rows: its kind and an identity derived from the
// result. A grid keeps its sort, selection and staged work only while both stay the same.
struct SQLResultGridChoice
{
    bool editable = false;
    QString identity;

    bool operator==(const SQLResultGridChoice &) const = default;
};

namespace SQLResultPanelRules {

// "1 row", otherwise "N rows"; no digit grouping.
QString rowCountText(qint64 count);
// "1234 ms": plain decimal.
QString durationText(qint64 durationMS);
// "1,234 ms" in an English locale: the locale's digit grouping.
QString groupedDurationText(qint64 durationMS, const QLocale &locale);
// "5/5 ✓ · 140 ms total"; the panel puts a faint "·" before it.
QString batchSummary(const SQLTabBatchInfo &info);
// The hash of the SQL as a signed decimal, "-", the row count, "-", the duration.
QString gridIdentity(const QString &sql, qint64 rowCount, qint64 durationMS);

// The content for a state; a success with rows shows the editable grid when the result was
// found editable.
SQLResultPanelContent contentFor(const SQLResultPanelState &state, bool editable);
// The grid for a success with rows; none for every other content.
std::optional<SQLResultGridChoice> gridChoiceFor(const SQLResultPanelState &state, bool editable);

// The console notice after a save: Saved query "name".
QString savedQueryNotice(const QString &name);

// What a grid's refresh runs: only the statement behind the shown result, so the statements
// before it in the batch (which may write) are not sent again. The batch's last statement when
// it is that result's SQL (its range marks errors in the text), else the result's SQL alone.
SQLStatement refreshStatement(const QList<SQLStatement> &lastBatch, const QString &resultSQL);

} // namespace SQLResultPanelRules

} // namespace vantorel
