/*
 * Holds the SQL text rules the dialects share: default clauses a dialect may override, and the
 * identifier logic built on its virtual methods. Quoting is decided by two routes. Typed text goes
 * through needsQuoting, which leaves a properly quoted name alone; a catalogue name goes straight
 * to rawNameNeedsQuoting, where quotes count as part of the name. Both routes rest on the
 * dialect's folding rule and reserved words, and both wrap through quoteIdentifier.
 */
#include "SQLDialect.h"

#include <QTextBoundaryFinder>

namespace vantorel {

namespace {

// Length in UTF-16 units of the first and the last user-perceived character.
qsizetype firstGraphemeLength(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype next = finder.toNextBoundary();
    // A negative boundary means there is none ahead, so the whole text counts; empty text gives 0.
    return next < 0 ? text.size() : next;
}

qsizetype lastGraphemeLength(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype previous = finder.toPreviousBoundary();
    return previous < 0 ? text.size() : text.size() - previous;
}

// Limited to ASCII on purpose of the quoting test: a Unicode-wide letter check would let a name
// such as "é" pass unquoted.
bool isAsciiLetter(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAsciiDigit(char32_t c)
{
    return c >= '0' && c <= '9';
}

} // namespace

SQLDialect::~SQLDialect() = default;

QString SQLDialect::cellTextExpr(const QString &quotedName, const QString &typeName) const
{
    if (typeName == QLatin1String("bytea")) {
        switch (engine()) {
        // Each hex branch keeps NULL as NULL: MySQL's CONCAT yields NULL for a NULL argument, and
        // SQL Server's CONVERT with style 1 does so too while writing the 0x prefix itself.
        case DatabaseEngine::sqlite:
            // hex(NULL) is the empty text, which would show a NULL as an empty blob.
            return QStringLiteral("CASE WHEN %1 IS NULL THEN NULL ELSE '0x' || hex(%1) END")
                .arg(quotedName);
        case DatabaseEngine::mysql:
            return QStringLiteral("CONCAT('0x', HEX(") + quotedName + QStringLiteral("))");
        case DatabaseEngine::sqlserver:
            return QStringLiteral("CONVERT(VARCHAR(MAX), ") + quotedName + QStringLiteral(", 1)");
        case DatabaseEngine::postgres: // its text cast already gives its own hex form
        case DatabaseEngine::clickhouse:
            break;
        }
    }
    return castToText(quotedName);
}

QString SQLDialect::keyValue(const QString &placeholder, const QString &dataType,
                             const QString &) const
{
    return placeholder + castSuffix(dataType).value_or(QString());
}

QString SQLDialect::emptyRowInsertClause() const
{
    return QStringLiteral("DEFAULT VALUES");
}

QString SQLDialect::limitOffsetClause(qint64 limit, qint64 offset) const
{
    return QStringLiteral("LIMIT %1 OFFSET %2").arg(limit).arg(offset);
}

std::optional<QString> SQLDialect::pagingFallbackOrderBy() const
{
    return std::nullopt;
}

// Override together with identifierQuoteClose: isQuoted tests for the pair, and
// quoteWithDoubledClose writes it.
QChar SQLDialect::identifierQuoteOpen() const
{
    return QLatin1Char('"');
}

QChar SQLDialect::identifierQuoteClose() const
{
    return QLatin1Char('"');
}

bool SQLDialect::foldsUnquotedIdentifiers() const
{
    return false;
}

bool SQLDialect::isQuoted(const QString &identifier) const
{
    // A lone quote character would otherwise match as both the opening and the closing one.
    if (identifier.size() < 2)
        return false;
    if (identifier.front() != identifierQuoteOpen() || identifier.back() != identifierQuoteClose())
        return false;
    // The quotes must be whole characters: a quote carrying a combining mark is another
    // character. Next to ASCII a quote always stands alone.
    if (identifier.at(1).unicode() < 0x80 && identifier.at(identifier.size() - 2).unicode() < 0x80)
        return true;
    // A quote followed by U+0301 forms a first grapheme of length 2 and fails; a precomposed é
    // between plain quotes gives 1 and 1 and passes.
    return firstGraphemeLength(identifier) == 1 && lastGraphemeLength(identifier) == 1;
}

bool SQLDialect::isProperlyQuoted(const QString &identifier) const
{
    if (!isQuoted(identifier))
        return false;
    const QChar close = identifierQuoteClose();
    const qsizetype end = identifier.size() - 1;
    for (qsizetype i = 1; i < end; ++i) {
        if (identifier.at(i) != close)
            continue;
        // The final quote cannot serve as a partner. With double quotes, "a""b" passes because the
        // inner two pair up, while "a"" fails: at i = 2 the next position is already end = 3.
        if (i + 1 >= end || identifier.at(i + 1) != close)
            return false;
        ++i;
    }
    return true;
}

QString SQLDialect::unquoteIdentifier(const QString &identifier) const
{
    // Only the outer pair is required here, so an unpaired quote inside is kept as it stands;
    // "a""b" becomes a"b.
    if (!isQuoted(identifier))
        return identifier;
    const QString close(identifierQuoteClose());
    QString inner = identifier.mid(1, identifier.size() - 2);
    inner.replace(close + close, close);
    return inner;
}

bool SQLDialect::needsQuoting(const QString &identifier) const
{
    if (identifier.isEmpty())
        return true;
    if (isProperlyQuoted(identifier))
        return false;
    // Badly quoted text such as "a"b" lands here, fails the first-letter test, and so gets quoted
    // as a whole.
    return rawNameNeedsQuoting(identifier);
}

bool SQLDialect::rawNameNeedsQuoting(const QString &name) const
{
    if (name.isEmpty())
        return true;
    const QList<uint> scalars = name.toUcs4();
    const char32_t first = scalars.front();
    // A digit is allowed later but not first: a2 may stay bare, 2a may not.
    if (!isAsciiLetter(first) && first != '_')
        return true;
    for (qsizetype i = 1; i < scalars.size(); ++i) {
        const char32_t c = scalars.at(i);
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_')
            return true;
    }
    // Only ASCII remains here.
    if (foldsUnquotedIdentifiers()) {
        for (QChar c : name) {
            if (c.isUpper())
                return true;
        }
    }
    // The set holds upper-case words, so the name is raised before the lookup: order is found as
    // ORDER.
    return reservedWords().contains(name.toUpper());
}

QString SQLDialect::quoteIfNeeded(const QString &identifier) const
{
    if (isProperlyQuoted(identifier) || !needsQuoting(identifier))
        return identifier;
    return quoteIdentifier(identifier);
}

QString SQLDialect::qualifiedNameIfNeeded(const std::optional<QString> &schema,
                                          const QString &name) const
{
    const QString quotedName = quoteIfNeeded(name);
    if (!schema || schema->isEmpty())
        return quotedName;
    // Schema and name are judged separately, so one may be quoted while the other stays bare.
    return quoteIfNeeded(*schema) + QLatin1Char('.') + quotedName;
}

QString SQLDialect::catalogueNameIfNeeded(const QString &name) const
{
    return rawNameNeedsQuoting(name) ? quoteIdentifier(name) : name;
}

QString SQLDialect::qualifiedCatalogueNameIfNeeded(const std::optional<QString> &schema,
                                                   const QString &name) const
{
    const QString quotedName = catalogueNameIfNeeded(name);
    if (!schema || schema->isEmpty())
        return quotedName;
    return catalogueNameIfNeeded(*schema) + QLatin1Char('.') + quotedName;
}

QString SQLDialect::quoteWithDoubledClose(const QString &name) const
{
    const QString close(identifierQuoteClose());
    QString escaped = name;
    // Only the closing character is doubled, since that is what would end the identifier early; an
    // opening character that differs from it needs no escape.
    escaped.replace(close, close + close);
    return identifierQuoteOpen() + escaped + close;
}

QString SQLDialect::quotedWithSchema(const std::optional<QString> &schema,
                                     const QString &name) const
{
    if (!schema || schema->isEmpty())
        return quoteIdentifier(name);
    // Quoting each part by itself keeps a dot inside a name from being read as a separator.
    return quoteIdentifier(*schema) + QLatin1Char('.') + quoteIdentifier(name);
}

// Missing and unrecognised text give the same empty answer: " Yes " is true, "2" is neither.
std::optional<bool> parseBooleanText(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString t = text->trimmed().toLower();
    static const QSet<QString> yes
        = {QStringLiteral("t"), QStringLiteral("true"), QStringLiteral("1"),
           QStringLiteral("y"), QStringLiteral("yes"),  QStringLiteral("on")};
    static const QSet<QString> no
        = {QStringLiteral("f"), QStringLiteral("false"), QStringLiteral("0"),
           QStringLiteral("n"), QStringLiteral("no"),    QStringLiteral("off")};
    if (yes.contains(t))
        return true;
    if (no.contains(t))
        return false;
    return std::nullopt;
}

QSet<QString> wordSet(std::initializer_list<const char *> words)
{
    QSet<QString> set;
    set.reserve(qsizetype(words.size()));
    // Words are read as Latin-1, and duplicates collapse into one entry.
    for (const char *word : words)
        set.insert(QString::fromLatin1(word));
    return set;
}

} // namespace vantorel
