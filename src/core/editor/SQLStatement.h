#pragma once

#include "TextRange.h"
#include "core/database/DatabaseEngine.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace vantorel {

// One statement of a script: the units of the whole text it came from (untrimmed, without its
// semicolon) and its text with surrounding white space removed.
struct SQLStatement
{
    TextRange range;
    QString sql;

    friend bool operator==(const SQLStatement &, const SQLStatement &) = default;
};

// Cuts a script at the semicolons outside literals, quoted identifiers, comments and
// dollar-quoted bodies. Blank pieces give nothing; an unterminated literal, comment or body
// runs to the end of the text. Pure; never fails.
QList<SQLStatement> splitSQLStatements(QStringView text);
// The same cut as the engine's server reads the text: its quotes, escapes and comments decide
// which semicolons end a statement (a MySQL 'O\'Brien' or # comment, a PostgreSQL E'' string).
QList<SQLStatement> splitSQLStatements(QStringView text, DatabaseEngine engine);

// True when the statement holds nothing but comments, such as a trailing "-- done" after the
// last semicolon: batch runs skip such pieces, which servers answer with an empty result or
// an error.
bool isCommentOnly(const SQLStatement &statement);
bool isCommentOnly(const SQLStatement &statement, DatabaseEngine engine);

} // namespace vantorel
