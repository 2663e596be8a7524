#pragma once

#include "SQLToken.h"
#include "core/database/DatabaseEngine.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace vantorel {

// Whether a backslash inside a quoted string or identifier escapes the next unit. Standard SQL
// gives it no meaning; MySQL's default mode (and PostgreSQL's E'' strings) let it escape a
// quote, so checks that must hold for every server read the text both ways.
enum class SQLStringEscapes { none, backslash };

// Where servers read SQL text apart: which comments, quotes and words they know. The defaults
// are PostgreSQL's reading, which the editor uses for every engine.
struct SQLLexicalRules
{
    SQLStringEscapes escapes = SQLStringEscapes::none;
    // "/* /* */ */" is one comment (PostgreSQL, SQL Server) or ends at the first "*/".
    bool nestedBlockComments = true;
    // $tag$ … $tag$ bodies (PostgreSQL only).
    bool dollarQuotes = true;
    // E'…' reads backslash escapes whatever the other strings do (PostgreSQL).
    bool escapeStringPrefix = false;
    // "--" starts a comment only when a blank or the end of the text follows (MySQL).
    bool dashCommentNeedsBlank = false;
    // "#" starts a line comment (MySQL).
    bool hashComments = false;
    // `name` (MySQL, SQLite) and [name] (SQLite, SQL Server) quote identifiers.
    bool backquotedNames = false;
    bool bracketedNames = false;
    // "$" continues a word ("a$b"), as every server but the editor's reading has it.
    bool dollarInWords = false;
};

// How the given engine's server reads text, with the given reading of backslashes.
SQLLexicalRules sqlLexicalRules(DatabaseEngine engine,
                                SQLStringEscapes escapes = SQLStringEscapes::none);

// The one lexical pass over SQL text: a flat list of tokens in text order, non-overlapping,
// each at least one unit long. Every unit of the text lies in exactly one token, except space,
// tab, line feed and carriage return, which are skipped. Never fails; any thread.
QList<SQLToken> tokenizeSQL(QStringView text, SQLStringEscapes escapes = SQLStringEscapes::none);
// The same pass under one server's rules.
QList<SQLToken> tokenizeSQL(QStringView text, const SQLLexicalRules &rules);

// What a line break leaves open when the text is read line by line: nothing, or a token that
// began on an earlier line and goes on in the next one.
struct SQLLexState
{
    enum class Open : quint8 {
        nothing,
        quoted,
        bracketedName,
        lineComment,
        blockComment,
        dollarBody
    };
    Open open = Open::nothing;
    // The open token's kind, and for a quoted one its quote and reading of backslashes.
    SQLTokenKind kind = SQLTokenKind::punctuation;
    char16_t quote = 0;
    SQLStringEscapes escapes = SQLStringEscapes::none;
    // How deep inside nested block comments.
    int depth = 0;
    // The dollar body's closing "$tag$".
    QString delimiter;

    friend bool operator==(const SQLLexState &, const SQLLexState &) = default;
};

// Reads one line of a longer text, its line break included, on from the state the lines before
// it left, into tokens (cleared first); returns the state the line leaves for the next one.
// Reading a text's lines one after the other gives tokenizeSQL's tokens cut at line breaks.
SQLLexState tokenizeSQLLine(QStringView line, const SQLLexState &from, const SQLLexicalRules &rules,
                            QList<SQLToken> &tokens);

// Just after the quote that closes the quoted literal or identifier opening at open (its quote
// character doubled stays inside), or the end of the text when it is never closed.
qsizetype sqlQuotedLiteralEnd(QStringView text, qsizetype open, SQLStringEscapes escapes);

// Whether an identifier token's text is a quoted name ("name", `name` or [name]).
bool isQuotedName(QStringView identifier);
// The name an identifier token's text stands for: a quoted one without its quotes, each doubled
// closing quote inside made one; a bare word as it stands.
QString unquotedName(QStringView identifier);

} // namespace vantorel
