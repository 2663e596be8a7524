/*
 * Reads the quoted values a column may hold out of schema text. A CHECK clause is first cleaned of
 * casts and literal prefixes, then stripped of outer parentheses, then tried as an IN list, as =
 * ANY (ARRAY[...]) and last as a chain of equalities joined by OR. Enum and set types skip that
 * path and go straight to the literal scanner. Two caches per thread, one of compiled patterns and
 * one of finished answers, are the only state kept between calls.
 */
#include "PermittedValues.h"

#include "core/platform/BlankText.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace vantorel {

namespace {

// Returns a copy rather than a reference into the cache, because a later call may clear or rehash
// it while the caller still uses the expression.
QRegularExpression pattern(const QString &text)
{
    // Compiling is most of the cost of reading a clause, and the same few patterns come back
    // for every column of a catalogue; one small cache per thread keeps this safe anywhere.
    thread_local QHash<QString, QRegularExpression> compiled;
    const auto found = compiled.constFind(text);
    if (found != compiled.cend())
        return *found;
    // Patterns contain column names, so their number grows with the schema; dropping everything at
    // 512 bounds the memory without tracking which entry is oldest.
    if (compiled.size() >= 512)
        compiled.clear();
    const QRegularExpression re(text,
                                QRegularExpression::CaseInsensitiveOption
                                    | QRegularExpression::UseUnicodePropertiesOption);
    compiled.insert(text, re);
    return re;
}

// Keeps the first occurrence of each value and the order of the text: b, a, b gives b, a. The set
// only answers membership, since it has no order of its own.
QStringList withoutRepeats(const QStringList &values)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString &v : values) {
        if (!seen.contains(v)) {
            seen.insert(v);
            unique.append(v);
        }
    }
    return unique;
}

// Collects the single-quoted literals and ignores whatever stands between them, so unquoted items
// such as numbers yield nothing. The text 'a', 'it''s' gives a and it's, and '' gives one empty
// value. A literal that is never closed runs to the end of the text and is still added.
QStringList quotedValues(const QString &text)
{
    QStringList values;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (text[i] != QLatin1Char('\'')) {
            ++i;
            continue;
        }
        QString value;
        ++i;
        while (i < n) {
            if (text[i] == QLatin1Char('\'')) {
                // Two quotes in a row are one quote inside the value; this must be tested before
                // the quote is taken as the closing one.
                if (i + 1 < n && text[i + 1] == QLatin1Char('\'')) {
                    value += QLatin1Char('\'');
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            value += text[i++];
        }
        values.append(value);
    }
    return values;
}

// Takes the text by value because QString::replace edits in place. A pattern that does not compile
// leaves the text as it came.
QString replaceAll(QString text, const QString &regex, const QString &with)
{
    const QRegularExpression re = pattern(regex);
    if (!re.isValid())
        return text;
    return text.replace(re, with);
}

// Casts, character-set introducers and N prefixes are syntax around literals, never inside
// them: rewriting inside would turn 'n' into '' or 'a_b' into 'a'. So the three rewrites see
// only the text outside quoted literals; a literal that follows a stretch is stood in for by
// one quote, so "(?=')" and "N'" still see it.
QString rewriteOutsideLiterals(const QString &clause)
{
    QString result;
    qsizetype i = 0;
    while (i < clause.size()) {
        qsizetype open = clause.indexOf(QLatin1Char('\''), i);
        if (open < 0)
            open = clause.size();
        const bool literalFollows = open < clause.size();
        QString outside
            = clause.mid(i, open - i) + (literalFollows ? QStringLiteral("'") : QString());
        // The blank in the character class lets a type of two words, such as ::character varying,
        // go as a whole. It also takes the blank before an operator: (c)::text = 'a' becomes (c)=
        // 'a', which the later patterns accept because they allow zero blanks there.
        outside = replaceAll(outside, QStringLiteral("::\\s*[a-zA-Z_][a-zA-Z0-9_ ]*"), QString());
        // For example _utf8'a' becomes 'a'; the lookahead leaves the quote in place, so the names
        // of columns such as my_col are not cut.
        outside = replaceAll(outside, QStringLiteral("_[a-zA-Z0-9]+(?=')"), QString());
        outside = replaceAll(outside, QStringLiteral("\\bN'"), QStringLiteral("'"));
        // Takes off the borrowed quote, which would otherwise appear twice once the real literal
        // is appended.
        if (literalFollows)
            outside.chop(1);
        result += outside;
        if (!literalFollows)
            break;
        // The literal itself, to its closing quote (a doubled quote stays inside it).
        qsizetype close = open + 1;
        while (close < clause.size()) {
            if (clause[close] == QLatin1Char('\'')) {
                if (close + 1 < clause.size() && clause[close + 1] == QLatin1Char('\'')) {
                    close += 2;
                    continue;
                }
                break;
            }
            ++close;
        }
        // With no closing quote, close equals the text size; mid clamps the length and i moves
        // past the end, so the loop stops with the rest copied unchanged.
        result += clause.mid(open, close + 1 - open);
        i = close + 1;
    }
    return result;
}

// Turns line breaks and runs of blanks into one blank, which the AND and OR searches below depend
// on: they look for exactly one blank on each side of the word.
QString normalizeCheckExpression(const QString &clause)
{
    QString text = rewriteOutsideLiterals(clause);
    text = replaceAll(text, QStringLiteral("\\s+"), QStringLiteral(" "));
    return trimmedOfBlanks(text);
}

// Walks quote state and parenthesis depth the way every helper below needs it.
struct Nesting
{
    // A doubled quote flips this twice and so ends in the right state without a special case.
    // Parentheses count only while it is false, so a value such as 'a)' leaves the depth alone.
    bool inQuote = false;
    int depth = 0;

    // Updates the state for c; true when c is a structural character (quote or parenthesis).
    bool step(QChar c)
    {
        if (c == QLatin1Char('\'')) {
            inQuote = !inQuote;
            return true;
        }
        if (inQuote)
            return false;
        if (c == QLatin1Char('(')) {
            ++depth;
            return true;
        }
        if (c == QLatin1Char(')')) {
            --depth;
            return true;
        }
        return false;
    }
    bool atTopLevel() const { return !inQuote && depth == 0; }
};

// Removes a pair only when the first parenthesis is closed by the last one. ((c = 'a')) becomes c
// = 'a', while (c = 'a') or (c = 'b') stays whole because its depth returns to zero before the
// end.
QString stripOuterParentheses(const QString &input)
{
    QString text = trimmedOfBlanks(input);
    while (text.startsWith(QLatin1Char('(')) && text.endsWith(QLatin1Char(')'))) {
        Nesting nesting;
        for (qsizetype i = 0; i < text.size(); ++i) {
            nesting.step(text[i]);
            if (!nesting.inQuote && nesting.depth == 0 && text[i] == QLatin1Char(')')
                && i != text.size() - 1)
                return text;
        }
        text = trimmedOfBlanks(text.mid(1, text.size() - 2));
    }
    return text;
}

// A top-level AND adds a further condition, or belongs to BETWEEN, so the clause is no longer a
// plain list of values. An " and " within a literal or within parentheses does not count here.
bool containsTopLevelAnd(const QString &text)
{
    Nesting nesting;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool structural = nesting.step(text[i]);
        if (!structural && nesting.atTopLevel()
            && QStringView(text).mid(i).startsWith(QLatin1String(" and "), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Returns at least one part: text without a top-level OR comes back whole, which is how a single
// equality becomes a list of one value.
QStringList splitTopLevelOr(const QString &text)
{
    QStringList parts;
    Nesting nesting;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        nesting.step(c);
        if (c == QLatin1Char(' ') && nesting.atTopLevel() && i + 3 < text.size()
            && text[i + 1].toLower() == QLatin1Char('o')
            && text[i + 2].toLower() == QLatin1Char('r') && text[i + 3] == QLatin1Char(' ')) {
            parts.append(trimmedOfBlanks(text.mid(start, i - start)));
            // Skipping the four characters of " or " without stepping the nesting is sound, since
            // none of them is a quote or parenthesis.
            i += 4;
            start = i;
            continue;
        }
        ++i;
    }
    parts.append(trimmedOfBlanks(text.mid(start)));
    return parts;
}

// Accepts the column on either side of the equals sign. Both patterns are anchored at both ends,
// so a part with anything more in it fails, and the literal stays capture group 1 in both because
// the column pattern has no capturing group.
std::optional<QString> equalityLiteral(const QString &columnPattern, const QString &part)
{
    const QString literal = QStringLiteral("'((?:[^']|'')*)'");
    for (const QString &regex : {QStringLiteral("^") + columnPattern + QStringLiteral("\\s*=\\s*")
                                     + literal + QStringLiteral("$"),
                                 QStringLiteral("^") + literal + QStringLiteral("\\s*=\\s*")
                                     + columnPattern + QStringLiteral("$")}) {
        const QRegularExpression re = pattern(regex);
        if (!re.isValid())
            continue;
        const QRegularExpressionMatch match = re.match(part);
        if (match.hasMatch())
            return match.captured(1).replace(QStringLiteral("''"), QStringLiteral("'"));
    }
    return std::nullopt;
}

// The pattern must capture the body of the list as group 1. A body without quoted literals, such
// as 1, 2, counts as no match, so the caller goes on to the next form.
std::optional<QStringList> listAfter(const QString &expression, const QString &regex)
{
    const QRegularExpression re = pattern(regex);
    if (!re.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = re.match(expression);
    if (!match.hasMatch())
        return std::nullopt;
    const QStringList values = quotedValues(match.captured(1));
    if (values.isEmpty())
        return std::nullopt;
    return withoutRepeats(values);
}

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

std::optional<QStringList> listedValues(const QString &columnName, const QString &clause)
{
    const QString expression = stripOuterParentheses(normalizeCheckExpression(clause));
    if (containsTopLevelAnd(expression))
        return std::nullopt;
    // Allows the column bare or wrapped as [c], `c`, "c" or (c). The name is escaped so that
    // characters such as a dot or a dollar sign match themselves.
    const QString columnPattern = QStringLiteral("[\\[`\"(]*\\s*")
        + QRegularExpression::escape(columnName.toLower()) + QStringLiteral("\\s*[\\]`\")]*");
    if (auto in = listAfter(expression, columnPattern + QStringLiteral("\\s+in\\s*\\(([^()]*)\\)")))
        return in;
    if (auto any = listAfter(
            expression,
            columnPattern + QStringLiteral("\\s*=\\s*any\\s*\\(\\s*array\\s*\\[([^\\]]*)\\]")))
        return any;
    QStringList values;
    for (const QString &part : splitTopLevelOr(expression)) {
        const auto value = equalityLiteral(columnPattern, stripOuterParentheses(part));
        // One part that is not an equality on this column discards the whole chain: c = 'a' or d =
        // 'b' still allows other values of c.
        if (!value)
            return std::nullopt;
        values.append(*value);
    }
    if (values.isEmpty())
        return std::nullopt;
    return withoutRepeats(values);
}

} // namespace

std::optional<QStringList> permittedValues(const QString &columnName, const QString &clause)
{
    // Catalogues of many alike tables repeat the same clause on the same column name, and
    // reading one costs far more than finding it again; one small cache per thread.
    thread_local QHash<std::pair<QString, QString>, std::optional<QStringList>> known;
    const std::pair<QString, QString> key(columnName, clause);
    const auto found = known.constFind(key);
    if (found != known.cend())
        return *found;
    if (known.size() >= 1024)
        known.clear();
    std::optional<QStringList> values = listedValues(columnName, clause);
    // An absent answer is stored too, so a clause that is not a plain list is also worked out only
    // once while the entry lasts.
    known.insert(key, values);
    return values;
}

// Only the prefix test uses the lower-cased copy; the members are cut from the original text and
// keep their case. Order and repeats stay as written.
std::optional<QStringList> enumMembers(const QString &columnType)
{
    const QString trimmed = trimmedOfBlanks(columnType);
    const QString lower = trimmed.toLower();
    if (!lower.startsWith(QLatin1String("enum(")) && !lower.startsWith(QLatin1String("set(")))
        return std::nullopt;
    const qsizetype open = trimmed.indexOf(QLatin1Char('('));
    // The last parenthesis is taken, not the first, so a member that contains one, as in
    // enum('a)','b'), does not end the list early.
    const qsizetype close = trimmed.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < 0 || close <= open)
        return std::nullopt;
    const QStringList values = quotedValues(trimmed.mid(open + 1, close - open - 1));
    if (values.isEmpty())
        return std::nullopt;
    return values;
}

QStringList checkClauses(const QString &createSQL)
{
    // Case-insensitive search on the text itself: a text-cased copy can change length.
    QStringList clauses;
    const QString &text = createSQL;
    const QLatin1String word("check");
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(word, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        const qsizetype after = at + word.size();
        // Moved on before the tests below, so that each continue resumes after this word instead
        // of finding it again.
        from = after;
        // Keeps names such as checked or last_check from being read as the keyword.
        if ((at > 0 && isWordCharacter(text[at - 1]))
            || (after < text.size() && isWordCharacter(text[after])))
            continue;
        qsizetype i = after;
        while (i < text.size()
               && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\n')
                   || text[i] == QLatin1Char('\t')))
            ++i;
        if (i >= text.size() || text[i] != QLatin1Char('('))
            continue;
        Nesting nesting;
        // Stays at the end of the text if the parentheses never balance, so an incomplete clause
        // is returned up to there.
        qsizetype end = text.size();
        for (qsizetype j = i; j < text.size(); ++j) {
            nesting.step(text[j]);
            if (!nesting.inQuote && nesting.depth == 0) {
                end = j + 1;
                break;
            }
        }
        clauses.append(createSQL.mid(i, end - i));
        // The search resumes after the body, so the word check inside it starts no second clause.
        from = end;
    }
    return clauses;
}

} // namespace vantorel
