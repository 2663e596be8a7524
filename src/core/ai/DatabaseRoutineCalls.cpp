#include "DatabaseRoutineCalls.h"

#include "core/editor/SQLTokenizer.h"
#include "core/schema/SchemaIndexStore.h"

#include <QSet>

namespace vantorel {

namespace {

// Whether a schema holds the engine's own functions; a function named after any other schema
// is someone's code.
bool isCatalogueSchema(QStringView name, DatabaseEngine engine)
{
    const auto is = [name](QStringView schema) {
        return name.compare(schema, Qt::CaseInsensitive) == 0;
    };
    switch (engine) {
    case DatabaseEngine::postgres:
        return is(u"pg_catalog") || is(u"information_schema");
    case DatabaseEngine::sqlserver:
        return is(u"sys") || is(u"information_schema");
    case DatabaseEngine::mysql:
    case DatabaseEngine::sqlite:
    case DatabaseEngine::clickhouse:
        // MySQL's own functions take no schema (a qualified call is a stored function);
        // SQLite and ClickHouse name none.
        return false;
    }
    return false;
}

// The name a word or quoted identifier stands for, its quotes taken off.
QString nameOf(const SQLToken &token, QStringView sql)
{
    const QStringView raw = token.range.in(sql);
    return token.kind == SQLTokenKind::identifier ? unquotedName(raw) : raw.toString();
}

bool isName(const SQLToken &token)
{
    return token.kind == SQLTokenKind::identifier || token.kind == SQLTokenKind::keyword;
}

bool isMark(const QList<SQLToken> &tokens, qsizetype i, QStringView sql, QStringView mark)
{
    return i >= 0 && i < tokens.size() && tokens[i].kind == SQLTokenKind::punctuation
        && tokens[i].range.in(sql) == mark;
}

bool callsOne(QStringView sql, DatabaseEngine engine, const QSet<QString> &routineNames,
              SQLStringEscapes escapes)
{
    QList<SQLToken> tokens = tokenizeSQL(sql, sqlLexicalRules(engine, escapes));
    tokens.removeIf([](const SQLToken &token) { return token.isComment(); });
    for (qsizetype i = 0; i + 1 < tokens.size(); ++i) {
        if (!isName(tokens[i]) || !isMark(tokens, i + 1, sql, u"("))
            continue;
        if (routineNames.contains(nameOf(tokens[i], sql).toCaseFolded()))
            return true;
        // schema.function( or database.schema.function(: the schema is the name before the
        // function's.
        if (isMark(tokens, i - 1, sql, u".") && i >= 2 && isName(tokens[i - 2])
            && !isCatalogueSchema(nameOf(tokens[i - 2], sql), engine))
            return true;
    }
    return false;
}

} // namespace

bool callsDatabaseRoutine(QStringView sql, DatabaseEngine engine,
                          const QList<RoutineInfo> &routines)
{
    QSet<QString> names;
    for (const RoutineInfo &routine : routines)
        names.insert(routine.name.toCaseFolded());
    // MySQL reads backslashes in quotes as escapes unless told not to: either reading counts.
    return callsOne(sql, engine, names, SQLStringEscapes::none)
        || (engine == DatabaseEngine::mysql && sql.contains(u'\\')
            && callsOne(sql, engine, names, SQLStringEscapes::backslash));
}

bool callsDatabaseRoutine(QStringView sql, DatabaseEngine engine, const SchemaIndexStore *store)
{
    const QList<RoutineInfo> *routines = store ? store->routines().value() : nullptr;
    return callsDatabaseRoutine(sql, engine, routines ? *routines : QList<RoutineInfo>());
}

} // namespace vantorel
