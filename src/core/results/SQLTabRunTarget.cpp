/*
 * Picks the statements to run by splitting the text, dropping the comment-only pieces, then
 * choosing by selection or caret. Both paths share the same filter, so a selection or text holding
 * only comments gives an empty list.
 */
#include "SQLTabRunTarget.h"

namespace vantorel {

namespace {

QList<SQLStatement> runnable(QStringView text, DatabaseEngine engine)
{
    QList<SQLStatement> statements = splitSQLStatements(text, engine);
    statements.removeIf(
        [engine](const SQLStatement &statement) { return isCommentOnly(statement, engine); });
    return statements;
}

} // namespace

QList<SQLStatement> statementsToRun(const QString &text, const TextRange &selection,
                                    DatabaseEngine engine)
{
    // Clamping keeps a stale selection inside the text, and makes the remaining length below zero
    // or more.
    const qsizetype start = std::clamp<qsizetype>(selection.location, 0, text.size());
    if (!selection.isEmpty()) {
        const qsizetype length = std::min(selection.length, text.size() - start);
        QList<SQLStatement> selected = runnable(QStringView(text).mid(start, length), engine);
        // The splitter saw only the slice: a statement at 3 in a selection starting at 20 belongs
        // at 23.
        for (SQLStatement &statement : selected)
            statement.range.location += start;
        return selected;
    }
    const QList<SQLStatement> all = runnable(text, engine);
    if (all.isEmpty())
        return {};
    // The first statement ending late enough wins, so a caret in the blank space before a
    // statement picks that one.
    for (const SQLStatement &statement : all) {
        // The caret right after a statement, at its semicolon, still means that statement.
        if (start <= statement.range.end() + 1)
            return {statement};
    }
    return {all.constLast()};
}

} // namespace vantorel
