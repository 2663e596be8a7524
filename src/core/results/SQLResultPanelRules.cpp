/*
 * Maps a panel state to what the result panel displays: the header, the content below it and, for
 * a result with rows, the grid. Everything is computed from the arguments, with no state kept
 * between calls. The header and the content each switch over the state's kind on their own, so a
 * new kind needs a case in both. The grid choice builds on the content choice, which keeps the two
 * in agreement.
 */
#include "SQLResultPanelRules.h"

#include "core/database/CatalogueIdentifiers.h"

namespace vantorel {

namespace {

const QString successSymbol = QStringLiteral("checkmark.circle.fill");

// Shared by the states that have a duration, which differ only in title, source of the numbers and
// re-run control.
SQLResultPanelHeader succeeded(QString title, qint64 durationMS, SQLResultPanelHeader::Rerun rerun)
{
    SQLResultPanelHeader header;
    header.symbol = successSymbol;
    header.tint = SQLResultPanelHeader::Tint::green;
    header.title = std::move(title);
    header.titleStyle = SQLResultPanelHeader::TitleStyle::bold;
    header.duration = SQLResultPanelRules::durationText(durationMS);
    header.rerun = rerun;
    return header;
}

} // namespace

SQLResultPanelHeader SQLResultPanelHeader::of(const SQLResultPanelState &state)
{
    using Kind = SQLResultPanelState::Kind;
    SQLResultPanelHeader header;
    switch (state.kind) {
    case Kind::success:
        return succeeded(SQLResultPanelRules::rowCountText(state.result.rows.count()),
                         state.result.durationMS, Rerun::iconButton);
    case Kind::okNoRows:
        return succeeded(QStringLiteral("OK"), state.result.durationMS, Rerun::none);
    // The counts come from the summary, not from state.result, so the title and duration read as
    // they do for a success.
    case Kind::spilled:
        return succeeded(SQLResultPanelRules::rowCountText(state.meta.rowCount),
                         state.meta.durationMS, Rerun::none);
    case Kind::failed:
        header.symbol = QStringLiteral("exclamationmark.triangle.fill");
        header.tint = Tint::red;
        header.title = QStringLiteral("Failed");
        header.titleStyle = TitleStyle::boldRed;
        header.rerun = Rerun::textButton;
        return header;
    case Kind::idle:
        header.title = QStringLiteral("No results yet");
        return header;
    case Kind::running:
        header.spinner = true;
        header.title = QStringLiteral("Running\u2026");
        return header;
    }
    // Reached only by a value outside the listed kinds; without a default case, the compiler can
    // warn when a new kind is left out.
    return header;
}

namespace SQLResultPanelRules {

QString rowCountText(qint64 count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" row") : QStringLiteral(" rows"));
}

QString durationText(qint64 durationMS)
{
    return QString::number(durationMS) + QStringLiteral(" ms");
}

QString groupedDurationText(qint64 durationMS, const QLocale &locale)
{
    QLocale grouping = locale;
    // Clears just the flag that suppresses separators and keeps the locale's other number options.
    // The C locale sets that flag by default and would otherwise give "1234 ms".
    grouping.setNumberOptions(grouping.numberOptions() & ~QLocale::OmitGroupSeparator);
    return grouping.toString(durationMS) + QStringLiteral(" ms");
}

QString batchSummary(const SQLTabBatchInfo &info)
{
    return QStringLiteral("%1/%2 \u2713 \u00b7 %3 ms total")
        .arg(info.completed)
        .arg(info.total)
        .arg(info.totalMS);
}

QString gridIdentity(const QString &sql, qint64 rowCount, qint64 durationMS)
{
    // The same SQL returning 3 rows in 12 ms and then in 15 ms ends in "-3-12" and "-3-15", so the
    // second result counts as a different grid.
    return QStringLiteral("%1-%2-%3").arg(fnv1aHash(sql)).arg(rowCount).arg(durationMS);
}

SQLResultPanelContent contentFor(const SQLResultPanelState &state, bool editable)
{
    using Kind = SQLResultPanelState::Kind;
    switch (state.kind) {
    case Kind::idle:
        return SQLResultPanelContent::noResults;
    case Kind::running:
        return SQLResultPanelContent::loading;
    case Kind::spilled:
        return SQLResultPanelContent::restoring;
    case Kind::okNoRows:
        return SQLResultPanelContent::executed;
    case Kind::failed:
        return SQLResultPanelContent::failed;
    case Kind::success:
        // Success is settled below because it also depends on the rows and on editable.
        break;
    }
    // Tested before editable: a result with no rows gets no grid even when it could be edited.
    if (state.result.rows.count() == 0)
        return SQLResultPanelContent::emptyResult;
    return editable ? SQLResultPanelContent::editableGrid : SQLResultPanelContent::readOnlyGrid;
}

std::optional<SQLResultGridChoice> gridChoiceFor(const SQLResultPanelState &state, bool editable)
{
    // Asking contentFor instead of testing the kind also rules out a success with no rows.
    const SQLResultPanelContent content = contentFor(state, editable);
    if (content != SQLResultPanelContent::editableGrid
        && content != SQLResultPanelContent::readOnlyGrid)
        return std::nullopt;
    return SQLResultGridChoice {
        editable,
        gridIdentity(state.result.sql, state.result.rows.count(), state.result.durationMS)};
}

QString savedQueryNotice(const QString &name)
{
    return QStringLiteral("Saved query \"%1\"").arg(name);
}

SQLStatement refreshStatement(const QList<SQLStatement> &lastBatch, const QString &resultSQL)
{
    // Walks back over trailing comments: for "SELECT 1" followed by "-- done", the comment is
    // passed over and "SELECT 1" is compared.
    for (auto it = lastBatch.crbegin(); it != lastBatch.crend(); ++it) {
        if (isCommentOnly(*it))
            continue;
        if (it->sql == resultSQL)
            return *it;
        // Only the last statement that isn't a comment is compared; an earlier one with equal text
        // did not produce the batch's final result.
        break;
    }
    // The range stays empty, as this SQL was not matched to a place in the text.
    return SQLStatement {{}, resultSQL};
}

} // namespace SQLResultPanelRules

} // namespace vantorel
