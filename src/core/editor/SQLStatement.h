#pragma once

#include "TextRange.h"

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

// True when the statement holds nothing but comments, such as a trailing "-- done" after the
// last semicolon: batch runs skip such pieces, which servers answer with an empty result or
// an error.
bool isCommentOnly(const SQLStatement &statement);

} // namespace vantorel
