#include "StrictQuoting.h"

#include "SQLTokenizer.h"
#include "core/platform/UserDefaults.h"
#include "core/schema/SchemaIndexStore.h"

#include <QHash>
#include <QSet>

#include <optional>

namespace vantorel {

namespace {

// Lower-cased name -> the first relation of that name that only quotes can reach.
QHash<QString, const RelationInfo *> quotingIndex(const QList<RelationInfo> &relations,
                                                  const SQLDialect &dialect)
{
    QHash<QString, const RelationInfo *> index;
    for (const RelationInfo &relation : relations) {
        if (relation.kind == RelationKind::sequence)
            continue;
        if (dialect.catalogueNameIfNeeded(relation.name) == relation.name)
            continue;
        const QString key = relation.name.toLower();
        if (!index.contains(key))
            index.insert(key, &relation);
    }
    return index;
}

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
    static const QSet<QString> words = wordSet(
        {"FROM", "JOIN", "UPDATE", "INTO", "TABLE", "REFERENCES", "TRUNCATE"});
    return words.contains(word.toString().toUpper());
}

class Lint
{
public:
    Lint(QStringView text, const QList<RelationInfo> &relations, const SQLDialect &dialect)
        : m_text(text), m_relations(relations), m_dialect(dialect)
    { }

    QList<SQLDiagnostic> run(const QHash<QString, const RelationInfo *> &index)
    {
        const SQLStringEscapes escapes = m_dialect.engine() == DatabaseEngine::mysql
            ? SQLStringEscapes::backslash
            : SQLStringEscapes::none;
        m_tokens = tokenizeSQL(m_text, escapes);
        QList<SQLDiagnostic> found;
        for (qsizetype i = 0; i < m_tokens.size(); ++i) {
            if (!isExamined(i))
                continue;
            const QStringView word = textOf(i);
            const auto entry = index.constFind(word.toString().toLower());
            if (entry == index.cend() || reachesARelation(word))
                continue;
            found.append(diagnostic(m_tokens[i].range, **entry));
        }
        return found;
    }

private:
    QStringView textOf(qsizetype i) const { return m_tokens[i].range.in(m_text); }

    bool isKind(qsizetype i, SQLTokenKind kind) const
    {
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
        if ((isDot(i - 1) && isKind(i - 2, SQLTokenKind::identifier)) || isDot(i + 1))
            return false;
        qsizetype before = i - 1;
        if (isKeyword(before) && textOf(before).compare(u"ONLY", Qt::CaseInsensitive) == 0)
            --before;
        return isKeyword(before) && isRelationKeyword(textOf(before));
    }

    // Names are only gathered once a word is about to be flagged, which is rare.
    bool reachesARelation(QStringView word)
    {
        if (!m_names) {
            m_names.emplace();
            m_names->reserve(m_relations.size());
            for (const RelationInfo &relation : m_relations) {
                if (relation.kind != RelationKind::sequence)
                    m_names->insert(relation.name);
            }
        }
        return m_names->contains(unquotedReach(word, m_dialect));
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
    const QList<RelationInfo> &m_relations;
    const SQLDialect &m_dialect;
    QList<SQLToken> m_tokens;
    std::optional<QSet<QString>> m_names;
};

} // namespace

QList<SQLDiagnostic> checkStrictQuoting(QStringView text, const SchemaIndexStore &store)
{
    const Loaded<QList<RelationInfo>> &loaded = store.relations();
    if (!loaded.isLoaded() || !store.dialect())
        return {};
    const QList<RelationInfo> &relations = *loaded.value();
    const SQLDialect &dialect = *store.dialect();
    const QHash<QString, const RelationInfo *> index = quotingIndex(relations, dialect);
    // Nothing can be flagged, so the text is not even tokenized.
    if (index.isEmpty())
        return {};
    return Lint(text, relations, dialect).run(index);
}

bool strictQuotingEnabled(const UserDefaults &defaults)
{
    return defaults.boolValue(QStringLiteral("sql.strictIdentifierQuoting"), true);
}

} // namespace vantorel
