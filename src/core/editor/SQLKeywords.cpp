/*
 * Holds the SQL keywords and tells whether an upper-case word is one of them. A single set, built
 * on first use, serves both the ordered list and the lookup. The lookup hashes the word to a slot
 * and walks on from there until it meets the word or an empty slot.
 */
#include "SQLKeywords.h"

#include <array>

namespace vantorel {

namespace {

// The words, and an open-addressing table over them with a cheap hash of length and three
// letters: the tokenizer looks up every word of the text, so this must cost little more than a
// comparison.
struct KeywordSet
{
    static constexpr size_t tableSize = 512; // a power of two, over four times the word count

    QStringList words;
    // The views point at characters owned by words, so the list must not change once the table is
    // filled.
    std::array<QStringView, tableSize> table; // views into words, which live as long as the set

    // The word must not be empty, since its first and last letters are read. "BY" gives 2 * 131 +
    // 66 * 31 + 89 * 7 + 89 = 3020, and the mask turns that into slot 460.
    static size_t slotOf(QStringView word)
    {
        const size_t n = size_t(word.size());
        return (n * 131 + word[0].unicode() * 31 + word[n - 1].unicode() * 7
                + word[n / 2].unicode())
            & (tableSize - 1);
    }

    bool contains(QStringView word) const
    {
        // The step wraps round at the end of the table. The search is sure to end only because the
        // table keeps empty slots, so it must never be filled up.
        for (size_t slot = slotOf(word);; slot = (slot + 1) & (tableSize - 1)) {
            if (table[slot].isNull())
                return false;
            if (table[slot] == word)
                return true;
        }
    }

    KeywordSet()
    {
        static constexpr const char16_t *fixed[] = {
            u"SELECT",       u"FROM",      u"WHERE",     u"JOIN",         u"INNER",
            u"LEFT",         u"RIGHT",     u"FULL",      u"OUTER",        u"CROSS",
            u"ON",           u"USING",     u"GROUP",     u"BY",           u"ORDER",
            u"LIMIT",        u"OFFSET",    u"FETCH",     u"FIRST",        u"ONLY",
            u"INSERT",       u"INTO",      u"VALUES",    u"UPDATE",       u"SET",
            u"DELETE",       u"CREATE",    u"TABLE",     u"INDEX",        u"VIEW",
            u"MATERIALIZED", u"SCHEMA",    u"DATABASE",  u"SEQUENCE",     u"ALTER",
            u"DROP",         u"TRUNCATE",  u"RENAME",    u"COMMENT",      u"CONSTRAINT",
            u"PRIMARY",      u"KEY",       u"FOREIGN",   u"REFERENCES",   u"UNIQUE",
            u"CHECK",        u"DEFAULT",   u"NOT",       u"AS",           u"AND",
            u"OR",           u"IN",        u"IS",        u"NULL",         u"LIKE",
            u"ILIKE",        u"BETWEEN",   u"EXISTS",    u"DISTINCT",     u"HAVING",
            u"UNION",        u"INTERSECT", u"EXCEPT",    u"ALL",          u"ANY",
            u"SOME",         u"RETURNING", u"WITH",      u"RECURSIVE",    u"CASE",
            u"WHEN",         u"THEN",      u"ELSE",      u"END",          u"BEGIN",
            u"COMMIT",       u"ROLLBACK",  u"SAVEPOINT", u"TRANSACTION",  u"CAST",
            u"COALESCE",     u"NULLIF",    u"TRUE",      u"FALSE",        u"ASC",
            u"DESC",         u"NULLS",     u"LATERAL",   u"WINDOW",       u"OVER",
            u"PARTITION",    u"ROW",       u"ROWS",      u"RANGE",        u"GRANT",
            u"REVOKE",       u"ROLE",      u"USER",      u"PASSWORD",     u"ENCRYPTED",
            u"IF",           u"DO",        u"LOOP",      u"WHILE",        u"FOR",
            u"DECLARE",      u"RAISE",     u"NOTICE",    u"LANGUAGE",     u"REPLACE",
            u"FUNCTION",     u"PROCEDURE", u"TRIGGER",   u"EXTENSION",    u"GENERATED",
            u"ALWAYS",       u"STORED",    u"IDENTITY",  u"CONCURRENTLY", u"SETOF",
        };
        words.reserve(qsizetype(std::size(fixed)));
        for (const char16_t *word : fixed)
            words.append(QString::fromUtf16(word));
        for (const QString &word : std::as_const(words)) {
            // Insertion probes in the same way as contains; a different step here would leave
            // colliding words unfindable.
            size_t slot = slotOf(word);
            while (!table[slot].isNull())
                slot = (slot + 1) & (tableSize - 1);
            table[slot] = word;
        }
    }
};

const KeywordSet &keywordSet()
{
    static const KeywordSet set; // thread-safe lazy initialisation
    return set;
}

} // namespace

const QStringList &SQLKeywords::words()
{
    return keywordSet().words;
}

bool SQLKeywords::contains(QStringView upperCaseWord)
{
    // The empty check protects slotOf, and the length check turns long identifiers away before
    // hashing. A keyword longer than longestWord would never be found, so that limit has to grow
    // with the list. Lower-case input is not folded: "select" gives false.
    return !upperCaseWord.isEmpty() && upperCaseWord.size() <= longestWord
        && keywordSet().contains(upperCaseWord);
}

} // namespace vantorel
