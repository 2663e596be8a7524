/*
 * Finds unquoted relation names that the server would resolve to nothing although a relation
 * exists in another letter case. StrictQuotingLint::check() has gatherRelations() build two
 * lookups from the store's loaded relations: m_index for names that need quotes and m_names for
 * names as stored. A short-lived Lint then tokenizes the text and tests the identifiers after
 * relation keywords against both. The lookups stay in StrictQuotingLint between calls and are
 * rebuilt when the store signals a change or hands over another list.
 */
#include "StrictQuoting.h"

#include "SQLTokenizer.h"
#include "core/platform/UserDefaults.h"
#include "core/schema/SchemaIndexStore.h"

#include <QHash>
#include <QSet>

namespace vantorel {

namespace {

// What the server makes of an unquoted word: folding servers lower-case ASCII letters only
// (PostgreSQL with a multibyte encoding leaves the rest as written).
QString unquotedReach(QStringView word, const SQLDialect &dialect)
{
    QString reach = word.toString();
    if (!dialect.foldsUnquotedIdentifiers())
        return reach;
    for (QChar &c : reach) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return reach;
}

bool isRelationKeyword(QStringView word)
{
    static const QSet<QString> words
        = wordSet({"FROM", "JOIN", "UPDATE", "INTO", "TABLE", "REFERENCES", "TRUNCATE"});
    return words.contains(word.toString().toUpper());
}

// One pass over one text. It keeps only a view of the text and a reference to the dialect, so both
// must outlive it; check() uses it within a single expression.
class Lint
{
public:
    Lint(QStringView text, const SQLDialect &dialect) : m_text(text), m_dialect(dialect) { }

    QList<SQLDiagnostic> run(const QHash<QString, const RelationInfo *> &index,
                             const QSet<QString> &names)
    {
        // The tokenizer must end string literals where the server does: with backslash escapes
        // 'it\'s' is one literal, without them it would close after the backslash.
        const SQLStringEscapes escapes = m_dialect.engine() == DatabaseEngine::mysql
            ? SQLStringEscapes::backslash
            : SQLStringEscapes::none;
        m_tokens = tokenizeSQL(m_text, escapes);
        QList<SQLDiagnostic> found;
        for (qsizetype i = 0; i < m_tokens.size(); ++i) {
            if (!isExamined(i))
                continue;
            const QStringView word = textOf(i);
            // With only a table "Users" on a folding server, the word Users finds the key "users"
            // but reaches users, which is not in names, so it is flagged. A second table named
            // users would make the same word right.
            const auto entry = index.constFind(word.toString().toLower());
            // A word the server resolves to some relation is right as it is.
            if (entry == index.cend() || names.contains(unquotedReach(word, m_dialect)))
                continue;
            found.append(diagnostic(m_tokens[i].range, **entry));
        }
        return found;
    }

private:
    QStringView textOf(qsizetype i) const { return m_tokens[i].range.in(m_text); }

    bool isKind(qsizetype i, SQLTokenKind kind) const
    {
        // The bounds test lets callers probe i - 2 or i + 1 at either end of the text.
        return i >= 0 && i < m_tokens.size() && m_tokens[i].kind == kind;
    }

    bool isDot(qsizetype i) const
    {
        return isKind(i, SQLTokenKind::punctuation) && textOf(i) == u".";
    }

    bool isKeyword(qsizetype i) const { return isKind(i, SQLTokenKind::keyword); }

    // An unquoted, unqualified identifier where a statement names a relation.
    bool isExamined(qsizetype i) const
    {
        if (!isKind(i, SQLTokenKind::identifier))
            return false;
        if (m_dialect.isQuoted(textOf(i).toString()))
            return false;
        // In app.Users, app is left out for the dot after it and Users for the dot before it.
        if ((isDot(i - 1) && isKind(i - 2, SQLTokenKind::identifier)) || isDot(i + 1))
            return false;
        // Steps over ONLY, so that in FROM ONLY Users the keyword tested is FROM.
        qsizetype before = i - 1;
        if (isKeyword(before) && textOf(before).compare(u"ONLY", Qt::CaseInsensitive) == 0)
            --before;
        return isKeyword(before) && isRelationKeyword(textOf(before));
    }

    SQLDiagnostic diagnostic(TextRange range, const RelationInfo &relation) const
    {
        const QString quoted = m_dialect.catalogueNameIfNeeded(relation.name);
        return {range, SQLDiagnostic::Severity::warning,
                QStringLiteral("Identifier ") + quoted
                    + QStringLiteral(" must be quoted to refer to this object on ")
                    + displayName(m_dialect.engine()) + QLatin1Char('.'),
                quoted, QStringLiteral("Replace with ") + quoted};
    }

    QStringView m_text;
    const SQLDialect &m_dialect;
    QList<SQLToken> m_tokens;
};

} // namespace

StrictQuotingLint::StrictQuotingLint(const SchemaIndexStore *store) : m_store(store)
{
    if (m_store) {
        // The signal only clears the flag; gathering waits for the next check().
        QObject::connect(m_store, &SchemaIndexStore::relationsChanged, &m_context,
                         [this] { m_valid = false; });
    }
}

void StrictQuotingLint::gatherRelations(const QList<RelationInfo> &relations)
{
    // The index holds pointers into the list's own storage, so the same address and size are
    // required besides the flag.
    if (m_valid && m_source == relations.constData() && m_sourceSize == relations.size())
        return;
    const SQLDialect &dialect = *m_store->dialect();
    m_index.clear();
    m_names.clear();
    m_names.reserve(relations.size());
    for (const RelationInfo &relation : relations) {
        // A word that reaches a sequence names something as well.
        m_names.insert(relation.name);
        if (relation.kind == RelationKind::sequence)
            continue;
        // A name the dialect writes without quotes is reachable as it stands and never needs a
        // warning.
        if (dialect.catalogueNameIfNeeded(relation.name) == relation.name)
            continue;
        const QString key = relation.name.toLower();
        if (!m_index.contains(key))
            m_index.insert(key, &relation);
    }
    m_source = relations.constData();
    m_sourceSize = relations.size();
    m_valid = true;
}

QList<SQLDiagnostic> StrictQuotingLint::check(QStringView text)
{
    if (!m_store || !m_store->dialect() || !m_store->relations().isLoaded())
        return {};
    gatherRelations(*m_store->relations().value());
    // Nothing can be flagged, so the text is not even tokenized.
    if (m_index.isEmpty())
        return {};
    return Lint(text, *m_store->dialect()).run(m_index, m_names);
}

QList<SQLDiagnostic> checkStrictQuoting(QStringView text, const SchemaIndexStore &store)
{
    // The temporary starts without lookups, so each call gathers the relations afresh.
    return StrictQuotingLint(&store).check(text);
}

bool strictQuotingEnabled(const UserDefaults &defaults)
{
    return defaults.boolValue(strictQuotingKey, true);
}

} // namespace vantorel
