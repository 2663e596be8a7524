#include "ReadOnlySQL.h"

#include "core/editor/SQLTokenizer.h"

namespace vantorel {

namespace {

bool isWord(const SQLToken &token, QStringView sql, QStringView word)
{
    // SQL Server quotes names in brackets, which the tokenizer reads as punctuation.
    const qsizetype at = token.range.location;
    if (at > 0 && sql[at - 1] == u'[')
        return false;
    const bool bare = token.kind == SQLTokenKind::keyword
        || (token.kind == SQLTokenKind::identifier && sql[at].isLetter());
    return bare && token.range.in(sql).compare(word, Qt::CaseInsensitive) == 0;
}

bool controlsTransaction(QStringView sql, SQLStringEscapes escapes)
{
    QList<SQLToken> tokens = tokenizeSQL(sql, escapes);
    tokens.removeIf([](const SQLToken &token) { return token.isComment(); });
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (isWord(tokens[i], sql, u"COMMIT") || isWord(tokens[i], sql, u"ROLLBACK"))
            return true;
        if (isWord(tokens[i], sql, u"SAVE") && i + 1 < tokens.size()
            && (isWord(tokens[i + 1], sql, u"TRAN") || isWord(tokens[i + 1], sql, u"TRANSACTION")))
            return true;
    }
    return false;
}

} // namespace

bool controlsTransaction(QStringView sql)
{
    // As in the read test: a backslash may hide a word from one reading but not the other.
    return controlsTransaction(sql, SQLStringEscapes::none)
        || controlsTransaction(sql, SQLStringEscapes::backslash);
}

} // namespace vantorel
