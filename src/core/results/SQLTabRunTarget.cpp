#include "SQLTabRunTarget.h"

namespace vantorel {

namespace {

QList<SQLStatement> runnable(QList<SQLStatement> statements)
{
    statements.removeIf([](const SQLStatement &statement) { return isCommentOnly(statement); });
    return statements;
}

} // namespace

QList<SQLStatement> statementsToRun(const QString &text, const TextRange &selection)
{
    const qsizetype start = std::clamp<qsizetype>(selection.location, 0, text.size());
    if (!selection.isEmpty()) {
        const qsizetype length = std::min(selection.length, text.size() - start);
        QList<SQLStatement> selected
            = runnable(splitSQLStatements(QStringView(text).mid(start, length)));
        for (SQLStatement &statement : selected)
            statement.range.location += start;
        return selected;
    }
    const QList<SQLStatement> all = runnable(splitSQLStatements(text));
    if (all.isEmpty())
        return {};
    for (const SQLStatement &statement : all) {
        // The caret right after a statement, at its semicolon, still means that statement.
        if (start <= statement.range.end() + 1)
            return {statement};
    }
    return {all.constLast()};
}

} // namespace vantorel
