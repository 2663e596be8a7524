/*
 * Offers ranked SQL completions for a caret in a text. complete finds the word being typed, gives
 * up inside a string literal, classifies the place with detectContext, gathers candidates from the
 * schema store, keywords, saved queries and snippets, scores them against the prefix and builds
 * items for the best ones. Candidates are light pointers into the store's lists, static word lists
 * and the caller's locals, so all of these must stay unchanged until the items are built. The text
 * analysis looks at the statement between two semicolons and tokenizes only a window around the
 * caret.
 */
#include "SQLCompletionEngine.h"

#include "SQLKeywords.h"
#include "SQLTokenizer.h"
#include "core/schema/SchemaIndexStore.h"

#include <QObject>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <variant>
#include <vector>

namespace vantorel {

namespace {

// ASCII letters, digits and the underscore only; any other character ends the word to its left. In
// "caféta" the word before the caret is therefore "ta".
bool isWordUnit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
        || u == u'_';
}

// A caret outside the text moves to the nearer end, so the slices taken with it stay in range.
qsizetype clampedCaret(QStringView text, qsizetype caret)
{
    return std::clamp<qsizetype>(caret, 0, text.size());
}

// The last ";" before end, or -1. Found by memrchr over the bytes (a plain backward loop
// over a statement of megabytes costs milliseconds, several times a key); a byte of ";"
// that is half of another character is passed over.
qsizetype lastSemicolonBefore(QStringView text, qsizetype end)
{
    const auto *bytes = reinterpret_cast<const char *>(text.utf16());
    size_t length = size_t(end) * sizeof(char16_t);
    while (length > 0) {
        // memrchr is an extension of the C library and not standard C, so a port to another
        // platform may need a substitute. It finds bytes, not units: a hit at byte offset 14
        // belongs to unit 7.
        const void *hit = ::memrchr(bytes, ';', length);
        if (!hit)
            return -1;
        const size_t offset = size_t(static_cast<const char *>(hit) - bytes);
        const qsizetype unit = qsizetype(offset / sizeof(char16_t));
        if (text[unit] == u';')
            return unit;
        // The next search ends just before the rejected byte, so each round is shorter and the
        // loop must come to an end.
        length = offset;
    }
    return -1;
}

// How many "'" the text holds; a loop the compiler vectorizes, where QStringView::count
// walks a statement of megabytes one unit at a time.
qsizetype quoteCount(QStringView text)
{
    // Callers use only whether the count is odd. A doubled quote inside a literal adds two and so
    // leaves that answer alone.
    const char16_t *units = text.utf16();
    return std::count(units, units + text.size(), u'\'');
}

// Just after the last ";" before the caret, or 0.
qsizetype statementStart(QStringView text, qsizetype caret)
{
    if (caret == 0)
        return 0;
    // In "a;b" a caret at 2 gives 1 + 1 = 2, the place of "b"; without any semicolon it is -1 + 1
    // = 0.
    return lastSemicolonBefore(text, caret) + 1;
}

// Completion tokenizes no more of a statement than this on either side of the caret: a
// statement of megabytes (a dump's one INSERT, say) would otherwise be tokenized whole on
// every key, for longer than a frame; what decides a completion lies near the caret.
constexpr qsizetype completionReach = 64 * 1024;

// The part of statement within reach of at (an offset in it), cut at line boundaries and
// outside string literals, so it seldom starts inside a word, string or comment.
QStringView withinReach(QStringView statement, qsizetype at)
{
    // Both ends are offsets in the statement, and from must not pass at, nor to fall below it, or
    // the slice at the end would lose the caret.
    qsizetype from = 0;
    qsizetype to = statement.size();
    if (at > completionReach) {
        from = at - completionReach;
        // Searching only the part before the caret keeps from at or below it. A single line longer
        // than the reach has no line break to find and is cut in its middle.
        const qsizetype lineStart = statement.first(at).indexOf(u'\n', from);
        if (lineStart >= 0)
            from = lineStart + 1;
        // Not from inside a string literal: from just after its closing quote.
        if (quoteCount(statement.first(from)) % 2 == 1) {
            // An odd number of quotes before the cut means that it lies in a literal, and
            // tokenizing from there would take code for strings and strings for code. If the
            // literal does not close before the caret, everything left of the caret is dropped.
            const qsizetype closing = statement.first(at).indexOf(u'\'', from);
            from = closing >= 0 ? closing + 1 : at;
        }
    }
    if (to - at > completionReach) {
        to = at + completionReach;
        // A line end left of the caret is refused: from may already stand at the caret, and the
        // length of the slice would then turn negative.
        const qsizetype lineEnd = statement.first(to).lastIndexOf(u'\n');
        if (lineEnd >= at)
            to = lineEnd;
    }
    return statement.sliced(from, to - from);
}

// Returns the caret itself when no word unit stands before it. wordAtCaret then has an empty
// prefix, and qualifierBeforeCaret finds no name before its dot.
qsizetype prefixStart(QStringView text, qsizetype caret)
{
    qsizetype start = caret;
    while (start > 0 && isWordUnit(text[start - 1]))
        --start;
    return start;
}

// User-perceived characters; plain ASCII without a CR LF pair is one per unit.
qsizetype characterCount(QStringView text)
{
    bool plain = true;
    // Stops at the first unit that rules out the short way. CR LF does so because the two units
    // form one user-perceived character.
    for (qsizetype i = 0; i < text.size() && plain; ++i) {
        const char16_t u = text[i].unicode();
        plain = u < 0x80 && !(u == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n');
    }
    if (plain)
        return text.size();
    const QString copy = text.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, copy);
    qsizetype count = 0;
    // The finder starts at 0 and answers -1 once the end is passed, so each positive result closes
    // one character.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Takes the first fitting unit each time, which is enough to find a subsequence if there is one.
// "usid" is found in "user_id" at 0, 1, 5 and 6.
bool isSubsequence(QStringView needle, QStringView haystack)
{
    qsizetype at = 0;
    for (const QChar c : needle) {
        at = haystack.indexOf(c, at);
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}

// matchScore over forms already lower-cased; text itself gives the character count.
std::optional<int> loweredMatchScore(QStringView prefix, QStringView lowerText, QStringView text)
{
    if (prefix.isEmpty())
        return 0;
    if (lowerText == prefix)
        return 1000;
    // Among labels that start with the prefix the shorter ones win: "us" against "users" gives 500
    // + 50 - 5 = 545, and from 50 characters on the extra is 0. The steps 1000, 500 to 549, 200
    // and 50 do not overlap, so the kind of match outweighs the length.
    if (lowerText.startsWith(prefix))
        return 500 + int(std::max<qsizetype>(0, 50 - characterCount(text)));
    if (lowerText.contains(prefix))
        return 200;
    if (isSubsequence(prefix, lowerText))
        return 50;
    return std::nullopt;
}

// Sorted once and then kept, because keyword candidates hold pointers to these strings. The stable
// sort in complete leaves keywords with equal scores in this order.
const QStringList &sortedKeywords()
{
    static const QStringList words = [] {
        QStringList sorted = SQLKeywords::words();
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }();
    return words;
}

// Parallel to sortedKeywords: the same index gives the same word in both lists, which
// gatherKeywords relies on. Sorting this list by itself could break the pairing.
const QStringList &sortedLowerKeywords()
{
    static const QStringList words = [] {
        QStringList lower;
        for (const QString &word : sortedKeywords())
            lower.append(word.toLower());
        return lower;
    }();
    return words;
}

// The prefix is matched against label, while insertText is what the finished item puts into the
// text.
struct Snippet
{
    QString label;
    QString insertText;
};

const std::vector<Snippet> &snippets()
{
    // Static because snippet candidates point at its elements.
    static const std::vector<Snippet> list {
        {QStringLiteral("SELECT * FROM ..."), QStringLiteral("SELECT * FROM ")},
        {QStringLiteral("WITH cte AS \u2026"),
         QStringLiteral("WITH cte AS (\n  \n)\nSELECT * FROM cte;")},
    };
    return list;
}

// Partitioned tables and sequences fall under "table". As the switch has no default case, a
// compiler that warns about unhandled enumerators points here when RelationKind gains one.
QString kindWord(RelationKind kind)
{
    switch (kind) {
    case RelationKind::view:
        return QStringLiteral("view");
    case RelationKind::materializedView:
        return QStringLiteral("matview");
    case RelationKind::foreignTable:
        return QStringLiteral("foreign");
    case RelationKind::table:
    case RelationKind::partitionedTable:
    case RelationKind::sequence:
        break;
    }
    return QStringLiteral("table");
}

// Groups the kinds exactly as kindWord does, so that an item's kind and the word in its detail
// agree; change both together.
SQLCompletionKind itemKind(RelationKind kind)
{
    switch (kind) {
    case RelationKind::view:
        return SQLCompletionKind::view;
    case RelationKind::materializedView:
        return SQLCompletionKind::materializedView;
    case RelationKind::foreignTable:
        return SQLCompletionKind::foreignTable;
    case RelationKind::table:
    case RelationKind::partitionedTable:
    case RelationKind::sequence:
        break;
    }
    return SQLCompletionKind::table;
}

const QString kSeparator = QStringLiteral(" \u00B7 ");

// Null means that the list is not loaded, which differs from a loaded list that is empty. The
// caller gets a pointer and no copy, so it is good only as long as the store keeps that list.
template<typename T>
const QList<T> *loadedList(const Loaded<QList<T>> &list)
{
    return list.isLoaded() ? list.value() : nullptr;
}

} // namespace

// A possible completion before an item is built for it: a source, a score and a pointer to the
// value behind it. It owns none of the text, which keeps copying and sorting cheap, but whatever
// it points to must outlive it.
struct SQLCompletionEngine::Candidate
{
    // Several sources share one entry type, such as relation and schemaRelation or function and
    // keyword. The variant alone therefore can't tell them apart, and itemFor picks text and
    // detail by this tag.
    enum class Source : quint8 {
        schema,
        relation,
        schemaRelation,
        column,
        scopeColumn,
        function,
        routine,
        keyword,
        savedQuery,
        snippet,
        join,
    };

    // The catalogue value, word, saved query or snippet the item comes from; functions and
    // keywords are plain words.
    using Entry = std::variant<const SchemaInfo *, const RelationInfo *, const ColumnInfo *,
                               const RoutineInfo *, const SavedQuerySummary *, const Snippet *,
                               const SQLCompletionItem *, const QString *>;

    Source source;
    // The weight of the source in its context, added to the match score; it may be negative.
    int sortScore;
    Entry entry;
    // The lower-cased label when known ahead, else null.
    const QString *lowerLabel = nullptr;
    // The relation name shown in a column's detail.
    const QString *owner = nullptr;
    // Set by complete once the candidate has matched; the methods that list a single source leave
    // it at 0.
    int finalScore = 0;

    // The entry as the type its source stands for; a mismatch throws instead of misreading.
    template<typename T>
    const T &as() const
    {
        return *std::get<const T *>(entry);
    }

    // A plain string is its own label, snippets and finished items have a label field, and the
    // other entry types go by their name. The reference leads to the entry and not into the
    // candidate, so it survives a copy or move of the candidate.
    const QString &label() const
    {
        return std::visit(
            [](const auto *value) -> const QString & {
                using T = std::remove_cv_t<std::remove_pointer_t<decltype(value)>>;
                if constexpr (std::is_same_v<T, QString>)
                    return *value;
                else if constexpr (std::is_same_v<T,
                                                  Snippet> || std::is_same_v<T, SQLCompletionItem>)
                    return value->label;
                else
                    return value->name;
            },
            entry);
    }
};

// Holds what one request collects: the candidates and the join items some of them point into. It
// has to live until the items are built from it.
class SQLCompletionEngine::Gathering
{
public:
    std::vector<Candidate> candidates;
    // Join items are built whole up front; their candidates point in here, so it is filled
    // once and never grown afterwards.
    std::vector<SQLCompletionItem> joinItems;

    void add(Candidate::Source source, int sortScore, Candidate::Entry entry,
             const QString *lowerLabel = nullptr, const QString *owner = nullptr)
    {
        candidates.push_back({source, sortScore, entry, lowerLabel, owner});
    }
};

// Lower-cased relation names, rebuilt after the store's relations change: FROM contexts match
// the prefix against every relation on every keystroke.
class SQLCompletionEngine::NameCache
{
public:
    explicit NameCache(const SchemaIndexStore *store)
    {
        // With the member m_context as receiver, the connection ends together with the cache, so
        // the lambda can't run on a destroyed one.
        QObject::connect(store, &SchemaIndexStore::relationsChanged, &m_context,
                         [this] { m_valid = false; });
    }

    const QStringList &relationNames(const QList<RelationInfo> &relations)
    {
        // Besides the signal, a new address or length of the list forces a rebuild too. The result
        // runs parallel to relations, index for index, sequences included.
        if (!m_valid || m_source != relations.constData() || m_lower.size() != relations.size()) {
            // Candidates point at strings in this list, so no rebuild may come between gathering
            // them and building their items.
            m_lower.clear();
            m_lower.reserve(relations.size());
            for (const RelationInfo &relation : relations)
                m_lower.append(relation.name.toLower());
            m_source = relations.constData();
            m_valid = true;
        }
        return m_lower;
    }

private:
    QObject m_context;
    QStringList m_lower;
    // Only compared with the current address and never read through, so it may point at a list
    // that is gone.
    const RelationInfo *m_source = nullptr;
    bool m_valid = false;
};

// The name cache exists only with a store. lowerRelationNames gets its relations from the store
// first and so does not reach a null cache.
SQLCompletionEngine::SQLCompletionEngine(const SchemaIndexStore *store,
                                         SavedQueriesProvider savedQueriesProvider)
    : m_store(store),
      m_savedQueriesProvider(std::move(savedQueriesProvider)),
      m_names(store ? std::make_shared<NameCache>(store) : nullptr)
{ }

void SQLCompletionEngine::setSavedQueriesProvider(SavedQueriesProvider provider)
{
    m_savedQueriesProvider = std::move(provider);
}

// The words at which previousContextKeyword stops. detectContext then treats JOIN by itself and
// seven others as asking for a relation; a word added here counts as asking for a column unless it
// is also added to the relation words there.
const QSet<QString> &SQLCompletionEngine::contextKeywords()
{
    static const QSet<QString> words = wordSet(
        {"JOIN", "FROM", "UPDATE", "INTO", "TABLE", "REFERENCES", "TRUNCATE", "ALTER", "SELECT",
         "WHERE", "ON", "BY", "HAVING", "AND", "OR", "SET", "RETURNING", "WHEN", "USING"});
    return words;
}

// Words that may follow a table name without being its alias. tablesInScope takes only identifier
// tokens as aliases, so the list matters where the tokenizer hands over one of these words as an
// identifier.
const QSet<QString> &SQLCompletionEngine::aliasStopWords()
{
    static const QSet<QString> words
        = wordSet({"ON", "USING", "WHERE", "GROUP", "ORDER", "LIMIT", "HAVING", "JOIN", "LEFT",
                   "RIGHT", "INNER", "FULL", "CROSS", "OUTER"});
    return words;
}

// ---- text analysis ----

SQLCompletionEngine::Word SQLCompletionEngine::wordAtCaret(QStringView text, qsizetype caret)
{
    const qsizetype c = clampedCaret(text, caret);
    const qsizetype start = prefixStart(text, c);
    TextRange range {start, c - start};
    // The prefix leaves the quotes out, but the range to replace takes them in, so accepting an
    // item does not double them. For "us" in double quotes with the caret behind the s, the prefix
    // is us and the range grows from 2 to 4 units.
    if (start > 0 && text[start - 1] == u'"') {
        range.location = start - 1;
        range.length = c - range.location;
        if (c < text.size() && text[c] == u'"')
            range.length += 1;
    }
    return {text.sliced(start, c - start).toString(), range};
}

// An odd number of single quotes since the start of the statement means that a literal is open:
// "SELECT 'a" has one, "SELECT 'a'" has two.
bool SQLCompletionEngine::isInsideStringLiteral(QStringView text, qsizetype caret)
{
    const qsizetype c = clampedCaret(text, caret);
    const qsizetype start = statementStart(text, c);
    return quoteCount(text.sliced(start, c - start)) % 2 == 1;
}

// The word being typed does not count, so in "; SEL" the caret behind SEL still is at a
// statement's start. Any other unit than a blank, tab or line break before that word makes it
// false.
bool SQLCompletionEngine::isAtStatementStart(QStringView text, qsizetype caret)
{
    const qsizetype c = clampedCaret(text, caret);
    const qsizetype end = prefixStart(text, c);
    for (qsizetype i = statementStart(text, c); i < end; ++i) {
        const char16_t u = text[i].unicode();
        if (u != u' ' && u != u'\t' && u != u'\n' && u != u'\r')
            return false;
    }
    return true;
}

// The dot must stand right before the caret. "u." with the caret at 2 gives "u"; a dot with no
// word unit before it, as after a closing quote or parenthesis, gives nothing.
std::optional<QString> SQLCompletionEngine::qualifierBeforeCaret(QStringView text, qsizetype caret)
{
    const qsizetype c = clampedCaret(text, caret);
    if (c == 0 || text[c - 1] != u'.')
        return std::nullopt;
    const qsizetype start = prefixStart(text, c - 1);
    if (start == c - 1)
        return std::nullopt;
    return text.sliced(start, c - 1 - start).toString();
}

std::optional<QString> SQLCompletionEngine::previousContextKeyword(QStringView text,
                                                                   qsizetype caret)
{
    const qsizetype c = clampedCaret(text, caret);
    const qsizetype start = statementStart(text, c);
    // The slice ends at the caret, so the window reaches backwards only and keywords after the
    // caret have no say.
    const QStringView before = withinReach(text.sliced(start, c - start), c - start);
    if (before.isEmpty())
        return std::nullopt;
    const QList<SQLToken> tokens = tokenizeSQL(before);
    qsizetype count = tokens.size();
    if (count > 0 && tokens.last().range.end() == before.size()
        && tokens.last().kind == SQLTokenKind::identifier) {
        // The word being typed.
        --count;
    }
    // Going backwards makes the nearest context keyword win: after "SELECT a FROM t WHERE " it is
    // WHERE. Keywords outside the set are passed over, so ORDER BY is recognised by its BY.
    for (qsizetype i = count - 1; i >= 0; --i) {
        if (tokens[i].kind != SQLTokenKind::keyword)
            continue;
        const QString upper = tokens[i].range.in(before).toString().toUpper();
        if (contextKeywords().contains(upper))
            return upper;
    }
    return std::nullopt;
}

// Goes from the most specific sign to the least: a qualifier before the caret beats any keyword,
// then the nearest context keyword decides, and without one the kind is other.
SQLCompletionContext SQLCompletionEngine::detectContext(QStringView text, qsizetype caret) const
{
    using Kind = SQLCompletionContext::Kind;
    if (std::optional<QString> qualifier = qualifierBeforeCaret(text, caret)) {
        const QList<SchemaInfo> *schemas = m_store ? loadedList(m_store->schemas()) : nullptr;
        // The name has to equal a schema name exactly, case included. Anything else counts as a
        // relation or alias, and so does every qualifier while the schemas are not loaded.
        const bool isSchema = schemas
            && std::any_of(schemas->cbegin(), schemas->cend(),
                           [&](const SchemaInfo &s) { return s.name == *qualifier; });
        return {isSchema ? Kind::schemaQualifier : Kind::relationQualifier, *qualifier, {}};
    }
    const std::optional<QString> keyword = previousContextKeyword(text, caret);
    if (!keyword)
        return {Kind::other, {}, {}};
    if (*keyword == QLatin1String("JOIN")) {
        // Join suggestions need tables to start from. In "SELECT * FROM a JOIN " the scope holds
        // a, so the kind is join; with an empty scope JOIN is treated like FROM.
        QList<ScopeTable> scope = tablesInScope(statementNearCaret(text, caret));
        if (scope.isEmpty())
            return {Kind::relationKeyword, {}, {}};
        return {Kind::join, {}, std::move(scope)};
    }
    static const QSet<QString> relationWords
        = wordSet({"FROM", "UPDATE", "INTO", "TABLE", "REFERENCES", "TRUNCATE", "ALTER"});
    return {relationWords.contains(*keyword) ? Kind::relationKeyword : Kind::columnKeyword, {}, {}};
}

// Reaches past the caret to the next semicolon, so that a FROM standing after the caret still
// supplies the tables for a SELECT list being typed.
QStringView SQLCompletionEngine::statementAroundCaret(QStringView text, qsizetype caret)
{
    const qsizetype c = clampedCaret(text, caret);
    const qsizetype start = statementStart(text, c);
    qsizetype end = text.indexOf(u';', c);
    if (end < 0)
        end = text.size();
    return text.sliced(start, end - start);
}

QStringView SQLCompletionEngine::statementNearCaret(QStringView text, qsizetype caret)
{
    const qsizetype c = clampedCaret(text, caret);
    // withinReach counts from the start of the statement, so the caret is first turned into an
    // offset in it.
    return withinReach(statementAroundCaret(text, c), c - statementStart(text, c));
}

// Scans the tokens for FROM and JOIN and reads one reference behind each, with its optional schema
// and alias. This is no parser: the tables come in the order written, and a table named twice
// appears twice.
QList<SQLCompletionEngine::ScopeTable> SQLCompletionEngine::tablesInScope(QStringView statement)
{
    const QList<SQLToken> tokens = tokenizeSQL(statement);
    const qsizetype n = tokens.size();
    const auto textOf = [&](qsizetype i) {
        return tokens[i].range.in(statement);
    };
    const auto isKind = [&](qsizetype i, SQLTokenKind kind) {
        // The bound check sits here, so the helpers built on it may be asked about a position past
        // the end and answer no. The kind is tested before the text, which keeps textOf from
        // running there.
        return i < n && tokens[i].kind == kind;
    };
    const auto isKeyword = [&](qsizetype i, QLatin1StringView word) {
        return isKind(i, SQLTokenKind::keyword)
            && textOf(i).compare(word, Qt::CaseInsensitive) == 0;
    };
    const auto isPunctuation = [&](qsizetype i, char16_t c) {
        return isKind(i, SQLTokenKind::punctuation) && textOf(i) == QStringView(&c, 1);
    };

    QList<ScopeTable> scope;
    qsizetype i = 0;
    while (i < n) {
        if (!isKeyword(i, QLatin1StringView("FROM")) && !isKeyword(i, QLatin1StringView("JOIN"))) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (isKeyword(j, QLatin1StringView("ONLY"))
               || isKeyword(j, QLatin1StringView("LATERAL")))
            ++j;
        if (isKind(j, SQLTokenKind::identifier)) {
            ScopeTable table {textOf(j).toString(), std::nullopt};
            ++j;
            // The name behind the dot replaces the one before it: "public.users u" becomes the
            // name users with the alias u.
            if (isPunctuation(j, u'.')) {
                ++j;
                if (isKind(j, SQLTokenKind::identifier))
                    table.name = textOf(j++).toString();
            }
            if (isKeyword(j, QLatin1StringView("AS")))
                ++j;
            if (isKind(j, SQLTokenKind::identifier)
                && !aliasStopWords().contains(textOf(j).toString().toUpper())) {
                table.alias = textOf(j++).toString();
            }
            scope.append(std::move(table));
        } else if (isPunctuation(j, u'(')) {
            // A derived table: nothing inside it is seen.
            int depth = 0;
            // Begins on the opening parenthesis itself, which takes depth to 1; the partner that
            // brings it back to 0 ends the loop.
            for (; j < n; ++j) {
                if (isPunctuation(j, u'('))
                    ++depth;
                else if (isPunctuation(j, u')') && --depth == 0)
                    break;
            }
            // An unclosed parenthesis runs to the end of the tokens, so the scope keeps just the
            // tables found before it.
            if (j >= n)
                break;
            ++j;
            if (isKeyword(j, QLatin1StringView("AS")))
                ++j;
            if (isKind(j, SQLTokenKind::identifier))
                ++j;
        }
        // Any other token ends the clause; scanning resumes at it.
        i = j;
    }
    return scope;
}

// As soon as one of the two names is quoted, both are unquoted and compared exactly; otherwise
// case is ignored. Without a store or dialect only the second way is left.
bool SQLCompletionEngine::namesMatch(const QString &statementName,
                                     const QString &catalogueName) const
{
    const SQLDialect *dialect = m_store ? m_store->dialect().get() : nullptr;
    if (dialect && (dialect->isQuoted(statementName) || dialect->isQuoted(catalogueName))) {
        return dialect->unquoteIdentifier(statementName)
            == dialect->unquoteIdentifier(catalogueName);
    }
    return statementName.toLower() == catalogueName.toLower();
}

// Runs parallel to the store's relations. An empty list comes back while they are not loaded, so
// callers check that before they use an index.
const QStringList &SQLCompletionEngine::lowerRelationNames() const
{
    static const QStringList none;
    const QList<RelationInfo> *relations = m_store ? loadedList(m_store->relations()) : nullptr;
    if (!relations)
        return none;
    return m_names->relationNames(*relations);
}

// Schemas are not compared: of several relations with the same name, the first in the store's
// order is returned.
const RelationInfo *SQLCompletionEngine::firstRelationNamed(const QString &name) const
{
    const QList<RelationInfo> *relations = m_store ? loadedList(m_store->relations()) : nullptr;
    if (!relations)
        return nullptr;
    const SQLDialect &dialect = *m_store->dialect();
    const bool quoted = dialect.isQuoted(name);
    // Brings the name into comparable form once, before the loop: a quoted one loses its quotes
    // and keeps its case, a plain one is lowered to fit lowerRelationNames.
    const QString key = quoted ? dialect.unquoteIdentifier(name) : name.toLower();
    const QStringList &lower = lowerRelationNames();
    for (qsizetype i = 0; i < relations->size(); ++i) {
        const QString &candidate = relations->at(i).name;
        bool match;
        // Case is ignored only if neither side is quoted. With a quote on either side the bare
        // names must be equal to the letter.
        if (dialect.isQuoted(candidate))
            match = (quoted ? key : name) == dialect.unquoteIdentifier(candidate);
        else
            match = quoted ? key == candidate : key == lower.at(i);
        if (match)
            return &relations->at(i);
    }
    return nullptr;
}

// Null when the store has no entry for the relation or its columns are not loaded; callers then
// pass the relation over. Needs a store.
const QList<ColumnInfo> *SQLCompletionEngine::loadedColumns(const RelationInfo &relation) const
{
    const auto it = m_store->columnsByOID().constFind(relation.id);
    if (it == m_store->columnsByOID().cend())
        return nullptr;
    return loadedList(*it);
}

// Aliases come first: with "FROM users o" the qualifier o leads to users, even if a relation named
// o exists. If no alias fits, the qualifier itself is looked up as a relation name, whether or not
// the statement mentions it.
const RelationInfo *SQLCompletionEngine::resolveQualifier(QStringView text, qsizetype caret,
                                                          const QString &qualifier) const
{
    if (!m_store || !m_store->relations().isLoaded())
        return nullptr;
    const QList<ScopeTable> scope = tablesInScope(statementNearCaret(text, caret));
    for (const ScopeTable &table : scope) {
        if (table.alias && namesMatch(*table.alias, qualifier))
            return firstRelationNamed(table.name);
    }
    return firstRelationNamed(qualifier);
}

// ---- scoring ----

std::optional<int> SQLCompletionEngine::matchScore(QStringView prefix, QStringView text)
{
    if (prefix.isEmpty())
        return 0;
    return loweredMatchScore(prefix.toString().toLower(), text.toString().toLower(), text);
}

// Matches a saved query by shortcut or by name and keeps the better result. An exact shortcut
// gives 1200 at once, and a shortcut that starts with the prefix gives at least 800.
std::optional<int> SQLCompletionEngine::savedQueryMatchScore(QStringView prefix,
                                                             const SavedQuerySummary &query)
{
    if (prefix.isEmpty())
        return 600;
    const QString lowerPrefix = prefix.toString().toLower();
    std::optional<int> shortcutScore;
    if (query.shortcut) {
        const QString shortcut = query.shortcut->toLower();
        if (shortcut == lowerPrefix)
            return 1200;
        if (shortcut.startsWith(lowerPrefix))
            shortcutScore = 800 + int(std::max<qsizetype>(0, 50 - characterCount(*query.shortcut)));
        else if (shortcut.contains(lowerPrefix))
            shortcutScore = 400;
    }
    const std::optional<int> name = matchScore(prefix, query.name);
    if (!name)
        return shortcutScore;
    // A hit in the name is worth 200 more here than for other items: a name of 10 characters that
    // starts with the prefix gives 500 + 40 + 200 = 740. Without a shortcut hit both arguments of
    // max are the same.
    return std::max(*name + 200, shortcutScore.value_or(*name + 200));
}

// ---- gathering ----

void SQLCompletionEngine::gatherSchemas(Gathering &out) const
{
    // The gather methods that read the store expect one to be set; gatherContext and the item
    // methods check that before they call them. A list that is not loaded adds nothing, so
    // completion goes on with the other sources.
    if (const QList<SchemaInfo> *schemas = loadedList(m_store->schemas())) {
        for (const SchemaInfo &schema : *schemas)
            out.add(Candidate::Source::schema, 0, &schema);
    }
}

void SQLCompletionEngine::gatherRelations(Gathering &out, int bias) const
{
    const QList<RelationInfo> *relations = loadedList(m_store->relations());
    if (!relations)
        return;
    const QStringList &lower = lowerRelationNames();
    for (qsizetype i = 0; i < relations->size(); ++i) {
        const RelationInfo &relation = relations->at(i);
        // Sequences are left out, yet the index counts them, so each relation keeps its own
        // lower-cased name.
        if (relation.kind != RelationKind::sequence)
            out.add(Candidate::Source::relation, bias + 10, &relation, &lower.at(i));
    }
}

void SQLCompletionEngine::gatherSchemaRelations(Gathering &out, const QString &schema) const
{
    const QList<RelationInfo> *relations = loadedList(m_store->relations());
    if (!relations)
        return;
    const QStringList &lower = lowerRelationNames();
    for (qsizetype i = 0; i < relations->size(); ++i) {
        const RelationInfo &relation = relations->at(i);
        // The comparison is exact, which fits detectContext: it reports a schema qualifier only if
        // the name equals that of a loaded schema.
        if (relation.schema == schema && relation.kind != RelationKind::sequence)
            out.add(Candidate::Source::schemaRelation, 20, &relation, &lower.at(i));
    }
}

void SQLCompletionEngine::gatherQualifiedColumns(Gathering &out, QStringView text, qsizetype caret,
                                                 const QString &qualifier) const
{
    const QList<ColumnInfo> *columns = nullptr;
    if (const RelationInfo *relation = resolveQualifier(text, caret, qualifier))
        columns = loadedColumns(*relation);
    // An alias may lead to an unknown relation or to one without loaded columns. Then a relation
    // that bears the qualifier's own name is tried.
    if (!columns) {
        if (const RelationInfo *relation = firstRelationNamed(qualifier))
            columns = loadedColumns(*relation);
    }
    if (!columns)
        return;
    for (const ColumnInfo &column : *columns)
        out.add(Candidate::Source::column, 50, &column);
}

// Offers the columns of the tables that the statement names, with a score of 40. If it names none,
// as in a SELECT list typed before its FROM, a limited sample from the store's first relations
// comes instead, at -20.
void SQLCompletionEngine::gatherColumnsInScope(Gathering &out, QStringView text,
                                               qsizetype caret) const
{
    const QList<RelationInfo> *relations = loadedList(m_store->relations());
    if (!relations)
        return;
    const QList<ScopeTable> scope = tablesInScope(statementNearCaret(text, caret));
    if (scope.isEmpty()) {
        // The limit counts positions in the list, so sequences and relations without loaded
        // columns use up places too.
        const qsizetype count = std::min(fallbackRelations, relations->size());
        for (qsizetype i = 0; i < count; ++i) {
            const RelationInfo &relation = relations->at(i);
            if (relation.kind == RelationKind::sequence)
                continue;
            const QList<ColumnInfo> *columns = loadedColumns(relation);
            if (!columns)
                continue;
            for (qsizetype k = 0; k < std::min(fallbackColumnsPerRelation, columns->size()); ++k)
                out.add(Candidate::Source::scopeColumn, -20, &columns->at(k), nullptr,
                        &relation.name);
        }
        return;
    }
    // In a self-join the same table is in scope twice and would offer its columns twice. The key
    // includes the relation's name, so equal column names from differently named tables all stay.
    QSet<std::pair<QString, QString>> offered;
    for (const ScopeTable &table : scope) {
        const RelationInfo *relation = firstRelationNamed(table.name);
        const QList<ColumnInfo> *columns = relation ? loadedColumns(*relation) : nullptr;
        if (!columns)
            continue;
        for (const ColumnInfo &column : *columns) {
            const std::pair<QString, QString> key {relation->name, column.name};
            if (offered.contains(key))
                continue;
            offered.insert(key);
            out.add(Candidate::Source::scopeColumn, 40, &column, nullptr, &relation->name);
        }
    }
}

void SQLCompletionEngine::gatherBuiltinFunctions(Gathering &out) const
{
    // The candidates keep the address of each name, so builtinFunctions has to hand out strings
    // that live on after this loop.
    for (const QString &name : m_store->dialect()->builtinFunctions())
        out.add(Candidate::Source::function, 0, &name);
}

void SQLCompletionEngine::gatherRoutines(Gathering &out, int score) const
{
    const QList<RoutineInfo> *routines = loadedList(m_store->routines());
    if (!routines)
        return;
    qsizetype taken = 0;
    for (const RoutineInfo &routine : *routines) {
        // The limit applies to routines taken, not to those looked at: the ones from extensions
        // are skipped and use up no place.
        if (taken == maxRoutineItems)
            break;
        if (routine.isExtension)
            continue;
        out.add(Candidate::Source::routine, score, &routine);
        ++taken;
    }
}

void SQLCompletionEngine::gatherKeywords(Gathering &out, int score)
{
    const QStringList &words = sortedKeywords();
    const QStringList &lower = sortedLowerKeywords();
    for (qsizetype i = 0; i < words.size(); ++i)
        out.add(Candidate::Source::keyword, score, &words.at(i), &lower.at(i));
}

// The candidates point into queries, so the caller must keep that list until the items are built;
// complete and savedQueryItems hold it in a local.
void SQLCompletionEngine::gatherSavedQueries(Gathering &out,
                                             const QList<SavedQuerySummary> &queries)
{
    for (const SavedQuerySummary &query : queries)
        out.add(Candidate::Source::savedQuery, 250, &query);
}

void SQLCompletionEngine::gatherSnippets(Gathering &out)
{
    for (const Snippet &snippet : snippets())
        out.add(Candidate::Source::snippet, 5, &snippet);
}

// Chooses the sources for a context and weighs them against each other through the scores. After
// FROM, for equally good matches, relations come first with 10, then schemas with 0 and keywords
// with -50.
void SQLCompletionEngine::gatherContext(Gathering &out, const SQLCompletionContext &context,
                                        QStringView text, qsizetype caret, bool prefixEmpty,
                                        const QList<SavedQuerySummary> &savedQueries) const
{
    using Kind = SQLCompletionContext::Kind;
    // Without a store the keywords, saved queries and snippets are still offered; only the
    // catalogue sources drop out.
    const bool catalogue = m_store != nullptr;
    switch (context.kind) {
    case Kind::schemaQualifier:
        if (catalogue)
            gatherSchemaRelations(out, context.qualifier);
        break;
    case Kind::relationQualifier:
        if (catalogue)
            gatherQualifiedColumns(out, text, caret, context.qualifier);
        break;
    case Kind::join:
        if (catalogue) {
            gatherJoins(out, context.scope);
            // Plain relations get -100 + 10 = -90 here, against 10 after FROM.
            gatherRelations(out, -100);
        }
        break;
    case Kind::relationKeyword:
        if (catalogue) {
            gatherSchemas(out);
            gatherRelations(out, 0);
        }
        gatherKeywords(out, -50);
        break;
    case Kind::columnKeyword:
        if (catalogue)
            gatherColumnsInScope(out, text, caret);
        // With an empty prefix every function, routine and keyword would match and crowd the list,
        // so only columns are offered until something is typed.
        if (prefixEmpty)
            break;
        if (catalogue) {
            gatherBuiltinFunctions(out);
            gatherRoutines(out, -40);
        }
        gatherKeywords(out, -30);
        break;
    case Kind::other:
        // Away from a statement's start, a place without a context keyword gets no suggestions at
        // all.
        if (!isAtStatementStart(text, caret))
            break;
        gatherSavedQueries(out, savedQueries);
        gatherKeywords(out, 0);
        gatherSnippets(out);
        if (catalogue)
            gatherRelations(out, -10);
        break;
    }
}

void SQLCompletionEngine::gatherJoins(Gathering &out, const QList<ScopeTable> &scope) const
{
    const QList<SQLCompletionItem> items = joinSuggestions(scope);
    // Copied into the gathering before any address is taken, because the local list is gone when
    // this method returns.
    out.joinItems.assign(items.cbegin(), items.cend());
    for (const SQLCompletionItem &item : out.joinItems)
        out.add(Candidate::Source::join, item.sortScore, &item);
}

// ---- items ----

SQLCompletionItem SQLCompletionEngine::itemFor(const Candidate &candidate) const
{
    using Source = Candidate::Source;
    // Null without a store. The cases below that use it belong to sources gathered from the store,
    // so keywords, saved queries and snippets can be built without one.
    const SQLDialect *dialect = m_store ? m_store->dialect().get() : nullptr;
    const QString &label = candidate.label();
    SQLCompletionItem item;
    item.label = label;
    item.sortScore = candidate.sortScore;
    switch (candidate.source) {
    case Source::schema:
        item.insertText = dialect->catalogueNameIfNeeded(label);
        item.detail = QStringLiteral("schema");
        item.kind = SQLCompletionKind::schema;
        break;
    case Source::relation: {
        const auto &relation = candidate.as<RelationInfo>();
        // Relations in the schema "public" are inserted by their name alone; for others the schema
        // is handed to the dialect as well.
        item.insertText = relation.schema == QLatin1String("public")
            ? dialect->catalogueNameIfNeeded(relation.name)
            : dialect->qualifiedCatalogueNameIfNeeded(relation.schema, relation.name);
        item.detail = relation.schema + kSeparator + kindWord(relation.kind);
        item.kind = itemKind(relation.kind);
        break;
    }
    case Source::schemaRelation: {
        const auto &relation = candidate.as<RelationInfo>();
        // The schema already stands before the dot in the text, so it is not inserted again.
        item.insertText = dialect->catalogueNameIfNeeded(relation.name);
        item.detail = kindWord(relation.kind);
        item.kind = itemKind(relation.kind);
        break;
    }
    case Source::column:
        item.insertText = dialect->catalogueNameIfNeeded(label);
        item.detail = candidate.as<ColumnInfo>().dataType;
        item.kind = SQLCompletionKind::column;
        break;
    case Source::scopeColumn:
        item.insertText = dialect->catalogueNameIfNeeded(label);
        // gatherColumnsInScope sets owner for each candidate of this source, which is why it is
        // read without a check; candidates of the column source have none.
        item.detail = *candidate.owner + kSeparator + candidate.as<ColumnInfo>().dataType;
        item.kind = SQLCompletionKind::column;
        break;
    case Source::function:
        item.insertText = label + QStringLiteral("()");
        item.detail = QStringLiteral("function");
        item.kind = SQLCompletionKind::function;
        break;
    case Source::routine:
        // Routine names come from the catalogue too, so they are quoted like any other.
        item.insertText = dialect->catalogueNameIfNeeded(label) + QStringLiteral("()");
        item.detail = candidate.as<RoutineInfo>().resultType;
        item.kind = SQLCompletionKind::function;
        break;
    case Source::keyword:
        item.insertText = label;
        item.kind = SQLCompletionKind::keyword;
        break;
    case Source::savedQuery: {
        const auto &query = candidate.as<SavedQuerySummary>();
        item.insertText = query.sql;
        item.detail = query.shortcut.value_or(QStringLiteral("saved"));
        item.kind = SQLCompletionKind::savedQuery;
        item.savedQueryPayload = query;
        break;
    }
    case Source::snippet:
        item.insertText = candidate.as<Snippet>().insertText;
        item.detail = QStringLiteral("snippet");
        item.kind = SQLCompletionKind::snippet;
        break;
    case Source::join:
        // Join items come finished from joinSuggestions, with their own text and score, so the
        // item begun above is dropped.
        return candidate.as<SQLCompletionItem>();
    }
    return item;
}

// Builds an item for each candidate in gathering order, with no matching, sorting or limit. The
// methods that list a single source use it; complete ranks first and calls itemFor itself.
QList<SQLCompletionItem> SQLCompletionEngine::built(const Gathering &gathering) const
{
    QList<SQLCompletionItem> items;
    items.reserve(qsizetype(gathering.candidates.size()));
    for (const Candidate &candidate : gathering.candidates)
        items.append(itemFor(candidate));
    return items;
}

// Like the other methods here that list a store source, returns an empty list without a store.
QList<SQLCompletionItem> SQLCompletionEngine::schemaItems() const
{
    Gathering g;
    if (m_store)
        gatherSchemas(g);
    return built(g);
}

QList<SQLCompletionItem> SQLCompletionEngine::relationItems(int bias) const
{
    Gathering g;
    if (m_store)
        gatherRelations(g, bias);
    return built(g);
}

QList<SQLCompletionItem> SQLCompletionEngine::schemaRelationItems(const QString &schema) const
{
    Gathering g;
    if (m_store)
        gatherSchemaRelations(g, schema);
    return built(g);
}

QList<SQLCompletionItem> SQLCompletionEngine::qualifiedColumnItems(QStringView text,
                                                                   qsizetype caret,
                                                                   const QString &qualifier) const
{
    Gathering g;
    if (m_store)
        gatherQualifiedColumns(g, text, caret, qualifier);
    return built(g);
}

QList<SQLCompletionItem> SQLCompletionEngine::columnsInScopeItems(QStringView text,
                                                                  qsizetype caret) const
{
    Gathering g;
    if (m_store)
        gatherColumnsInScope(g, text, caret);
    return built(g);
}

QList<SQLCompletionItem> SQLCompletionEngine::builtinFunctionItems() const
{
    Gathering g;
    if (m_store)
        gatherBuiltinFunctions(g);
    return built(g);
}

QList<SQLCompletionItem> SQLCompletionEngine::routineItems(int score) const
{
    Gathering g;
    if (m_store)
        gatherRoutines(g, score);
    return built(g);
}

QList<SQLCompletionItem> SQLCompletionEngine::keywordItems(int score)
{
    Gathering g;
    gatherKeywords(g, score);
    // Keyword items need neither store nor dialect, so a default-constructed engine can build
    // them.
    return SQLCompletionEngine().built(g);
}

QList<SQLCompletionItem> SQLCompletionEngine::savedQueryItems() const
{
    // The provider is asked anew on each call. Its answer is kept in a local because the
    // candidates point into it until built returns.
    const QList<SavedQuerySummary> queries
        = m_savedQueriesProvider ? m_savedQueriesProvider() : QList<SavedQuerySummary> {};
    Gathering g;
    gatherSavedQueries(g, queries);
    return built(g);
}

QList<SQLCompletionItem> SQLCompletionEngine::snippetItems()
{
    Gathering g;
    gatherSnippets(g);
    return SQLCompletionEngine().built(g);
}

// ---- completion ----

SQLCompletionEngine::Completion SQLCompletionEngine::complete(QStringView text,
                                                              qsizetype caret) const
{
    const qsizetype c = clampedCaret(text, caret);
    const Word word = wordAtCaret(text, c);
    // The range is set before the first return, so the caller gets the word's place even when no
    // items are offered.
    Completion result {{}, word.replacementRange};
    if (isInsideStringLiteral(text, c))
        return result;

    const SQLCompletionContext context = detectContext(text, c);
    QList<SavedQuerySummary> savedQueries;
    // Same condition as in gatherContext, so the provider is not called on keys where its queries
    // could not be offered. The list is declared outside the block because the candidates point
    // into it until the end.
    if (context.kind == SQLCompletionContext::Kind::other && isAtStatementStart(text, c)
        && m_savedQueriesProvider) {
        savedQueries = m_savedQueriesProvider();
    }
    Gathering gathering;
    gatherContext(gathering, context, text, c, word.prefix.isEmpty(), savedQueries);

    // Scores first; items are built only for the ones returned.
    const QString prefix = word.prefix.toLower();
    std::vector<Candidate> matched;
    matched.reserve(gathering.candidates.size());
    for (Candidate &candidate : gathering.candidates) {
        std::optional<int> score;
        // Saved queries are scored even with an empty prefix, where they get 600. The other
        // sources then get 0 and are ordered by their sortScore alone.
        if (candidate.source == Candidate::Source::savedQuery) {
            score = savedQueryMatchScore(word.prefix, candidate.as<SavedQuerySummary>());
        } else if (prefix.isEmpty()) {
            score = 0;
        } else {
            const QString &label = candidate.label();
            // Relations and keywords bring their lower-cased label along; the labels of other
            // sources are lowered here, and only once something has been typed.
            score = candidate.lowerLabel ? loweredMatchScore(prefix, *candidate.lowerLabel, label)
                                         : loweredMatchScore(prefix, label.toLower(), label);
        }
        if (!score)
            continue;
        // With "us" typed after FROM, the relation users gets 545 + 10 = 555, and a keyword of
        // five letters that starts with "us" gets 545 - 50 = 495.
        candidate.finalScore = *score + candidate.sortScore;
        matched.push_back(candidate);
    }
    // The sort is stable, so candidates with equal scores stay in gathering order: relations as in
    // the store, keywords alphabetically.
    std::stable_sort(matched.begin(), matched.end(), [](const Candidate &a, const Candidate &b) {
        return a.finalScore > b.finalScore;
    });
    const qsizetype count = std::min<qsizetype>(maxItems, qsizetype(matched.size()));
    result.items.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        result.items.append(itemFor(matched[size_t(i)]));
    return result;
}

} // namespace vantorel
