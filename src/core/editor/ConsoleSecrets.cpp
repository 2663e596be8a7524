#include "ConsoleSecrets.h"

#include "SQLTokenizer.h"

#include <algorithm>

namespace vantorel {

namespace {

// The tokens that carry meaning (comments dropped), with a view of their text.
class Words
{
public:
    Words(QStringView sql, SQLStringEscapes escapes) : m_sql(sql)
    {
        const QList<SQLToken> all = tokenizeSQL(sql, escapes);
        m_tokens.reserve(all.size());
        for (const SQLToken &token : all)
            if (!token.isComment())
                m_tokens.append(token);
    }

    qsizetype size() const { return m_tokens.size(); }
    const SQLToken &token(qsizetype k) const { return m_tokens[k]; }
    QStringView text(qsizetype k) const { return m_tokens[k].range.in(m_sql); }

    bool isWord(qsizetype k, QStringView word) const
    {
        if (k >= size())
            return false;
        const SQLToken &t = m_tokens[k];
        return (t.kind == SQLTokenKind::keyword || t.kind == SQLTokenKind::identifier)
            && text(k).compare(word, Qt::CaseInsensitive) == 0;
    }
    bool isSymbol(qsizetype k, QStringView symbol) const
    {
        return k < size()
            && (m_tokens[k].kind == SQLTokenKind::operator_
                || m_tokens[k].kind == SQLTokenKind::punctuation)
            && text(k) == symbol;
    }
    // The literal that starts at k, looking past PostgreSQL's E prefix of escape strings.
    qsizetype literalAt(qsizetype k) const
    {
        if (isWord(k, u"E") && k + 1 < size() && m_tokens[k + 1].kind == SQLTokenKind::string
            && m_tokens[k + 1].range.location == m_tokens[k].range.end())
            return k + 1;
        return isLiteral(k) ? k : -1;
    }

private:
    bool isLiteral(qsizetype k) const
    {
        if (k >= size())
            return false;
        const SQLTokenKind kind = m_tokens[k].kind;
        return kind == SQLTokenKind::string || kind == SQLTokenKind::dollarString
            || (kind == SQLTokenKind::identifier && text(k).startsWith(u'"'));
    }

    QStringView m_sql;
    QList<SQLToken> m_tokens;
};

// The value of a literal token: quotes or dollar delimiters taken off, doubled quotes undone.
QString literalValue(QStringView literal)
{
    const QChar open = literal.front();
    if (open == u'$') {
        const qsizetype delimiterLength = literal.indexOf(u'$', 1) + 1;
        const QStringView delimiter = literal.first(delimiterLength);
        QStringView body = literal.sliced(delimiterLength);
        if (body.size() >= delimiterLength && body.endsWith(delimiter))
            body.chop(delimiterLength);
        return body.toString();
    }
    QStringView body = literal.sliced(1);
    if (body.size() >= 1 && body.back() == open)
        body.chop(1);
    QString value = body.toString();
    value.replace(QString(2, open), QString(open));
    return value;
}

// The value of a literal read with backslash escapes: quotes taken off, escapes and doubled
// quotes undone.
QString escapedLiteralValue(QStringView literal)
{
    const QChar quote = literal.front();
    QString value;
    for (qsizetype j = 1; j < literal.size(); ++j) {
        if (literal[j] == u'\\' && j + 1 < literal.size())
            ++j;
        else if (literal[j] == quote && ++j >= literal.size())
            break; // the closing quote; a doubled one keeps its second half
        value += literal[j];
    }
    return value;
}

// One literal to hide: the units it covers and the values it may stand for.
struct Secret
{
    TextRange range;
    QStringList values;
};

// Without knowing the server's quoting, a quoted literal is hidden up to whichever reading,
// with or without backslash escapes, ends it later, and both readings' values are kept.
Secret secretOf(QStringView sql, const SQLToken &literal)
{
    const qsizetype start = literal.range.location;
    if (sql[start] == u'$')
        return {literal.range, {literalValue(literal.range.in(sql))}};
    const qsizetype standardEnd = sqlQuotedLiteralEnd(sql, start, SQLStringEscapes::none);
    const qsizetype escapedEnd = sqlQuotedLiteralEnd(sql, start, SQLStringEscapes::backslash);
    Secret secret {{start, std::max(standardEnd, escapedEnd) - start},
                   {literalValue(sql.sliced(start, standardEnd - start))}};
    const QString escapedValue = escapedLiteralValue(sql.sliced(start, escapedEnd - start));
    if (escapedValue != secret.values.front())
        secret.values.append(escapedValue);
    return secret;
}

// Where the secret of "PASSWORD ..." at k stands, or -1.
qsizetype passwordLiteral(const Words &words, qsizetype k)
{
    qsizetype m = k + 1;
    if (words.isWord(m, u"FOR")) {
        // SET PASSWORD FOR account = 'x': the account is quoted too, so skip to the "=".
        while (m < words.size() && !words.isSymbol(m, u"=") && !words.isSymbol(m, u";"))
            ++m;
        if (!words.isSymbol(m, u"="))
            return -1;
    }
    if (words.isSymbol(m, u"=") || words.isSymbol(m, u"("))
        ++m;
    return words.literalAt(m);
}

// Where the secret of "IDENTIFIED [WITH plugin | VIA plugin] BY|AS|USING ..." at k stands, or -1.
qsizetype identifiedLiteral(const Words &words, qsizetype k)
{
    for (qsizetype m = k + 1; m < words.size(); ++m) {
        if (words.isSymbol(m, u";") || words.isWord(m, u"IDENTIFIED"))
            return -1;
        if (words.isWord(m, u"BY") || words.isWord(m, u"AS") || words.isWord(m, u"USING"))
            return words.literalAt(m + 1);
    }
    return -1;
}

void collectSecrets(QStringView sql, SQLStringEscapes escapes, QList<Secret> &secrets)
{
    const Words words(sql, escapes);
    for (qsizetype k = 0; k < words.size(); ++k) {
        qsizetype literal = -1;
        if (words.isWord(k, u"PASSWORD"))
            literal = passwordLiteral(words, k);
        else if (words.isWord(k, u"IDENTIFIED"))
            literal = identifiedLiteral(words, k);
        if (literal >= 0)
            secrets.append(secretOf(sql, words.token(literal)));
    }
}

} // namespace

MaskedSQL maskConsoleSecrets(QStringView sql)
{
    QList<Secret> secrets;
    collectSecrets(sql, SQLStringEscapes::none, secrets);
    // With backslash escapes a PASSWORD can stand where the standard reading sees a string.
    if (sql.contains(u'\\'))
        collectSecrets(sql, SQLStringEscapes::backslash, secrets);
    std::sort(secrets.begin(), secrets.end(),
              [](const Secret &a, const Secret &b) { return a.range.location < b.range.location; });

    MaskedSQL masked;
    qsizetype copied = 0;
    for (const Secret &secret : std::as_const(secrets)) {
        // The same literal found twice (IDENTIFIED BY PASSWORD 'x', both readings) or one
        // overlapping another is hidden once.
        if (secret.range.location >= copied) {
            masked.text += sql.sliced(copied, secret.range.location - copied);
            masked.text += maskedLiteral;
        }
        copied = std::max(copied, secret.range.end());
        for (const QString &value : secret.values)
            if (!value.isEmpty() && !masked.secrets.contains(value))
                masked.secrets.append(value);
    }
    masked.text += sql.sliced(copied);
    return masked;
}

QString maskSecretValues(QString text, const QStringList &secrets)
{
    QStringList longestFirst = secrets;
    std::sort(longestFirst.begin(), longestFirst.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &secret : std::as_const(longestFirst))
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("********"));
    return text;
}

} // namespace vantorel
