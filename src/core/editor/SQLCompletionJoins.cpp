// Foreign-key JOIN suggestions: which relations join the ones in scope, their aliases and
// ON clauses.
#include "SQLCompletionEngine.h"

#include "core/schema/ForeignKeyGroups.h"
#include "core/schema/SchemaIndexStore.h"

#include <algorithm>

namespace vantorel {

namespace {

// The first letter of text by code point, lower-cased by code point.
std::optional<QString> firstLetter(const QString &text)
{
    // Going by code point keeps a letter stored as a surrogate pair whole. Digits and underscores
    // are passed over, so "_2users" gives "u"; a text without a letter gives nothing.
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isLetter(c)) {
            const char32_t lower = QChar::toLower(c);
            return QString::fromUcs4(&lower, 1);
        }
    }
    return std::nullopt;
}

// A linear search by id. The pointer leads into the given list, so it holds only while that list
// stays unchanged; null means the id is not in it.
const RelationInfo *relationWithId(const QList<RelationInfo> &relations, qint64 id)
{
    const auto it = std::find_if(relations.cbegin(), relations.cend(),
                                 [id](const RelationInfo &r) { return r.id == id; });
    return it == relations.cend() ? nullptr : &*it;
}

const QString kPublic = QStringLiteral("public");

} // namespace

// Dereferences the store and its dialect unchecked, so callers need both in place. Quoting is left
// to the dialect for either form.
QString SQLCompletionEngine::relationReference(const QString &schema, const QString &name) const
{
    const SQLDialect &dialect = *m_store->dialect();
    return schema == kPublic ? dialect.catalogueNameIfNeeded(name)
                             : dialect.qualifiedCatalogueNameIfNeeded(schema, name);
}

QString SQLCompletionEngine::chooseAlias(const QString &relationName,
                                         const std::optional<QString> &hint,
                                         QSet<QString> &usedAliases)
{
    // The hint decides when it has a letter, then the relation's name, then "x", so the base is
    // never empty.
    std::optional<QString> letter = hint ? firstLetter(*hint) : std::nullopt;
    if (!letter)
        letter = firstLetter(relationName);
    const QString base = letter.value_or(QStringLiteral("x"));
    QString alias = base;
    // Numbering starts at 2 because the bare letter is the first one: with "u" and "u2" taken, the
    // result is "u3".
    for (int n = 2; usedAliases.contains(alias); ++n)
        alias = base + QString::number(n);
    // Recorded at once, because the suggestions of one pass share this set and each needs an alias
    // of its own.
    usedAliases.insert(alias);
    return alias;
}

std::optional<QString> SQLCompletionEngine::columnHintStem(const QString &columnName)
{
    // No ending here is the tail of another ("_oid" does not end in "_id"), so their order does
    // not matter. One ending at most is removed: "a_id_fk" becomes "a_id".
    static const QStringList endings {QStringLiteral("_id"), QStringLiteral("_oid"),
                                      QStringLiteral("_fk"), QStringLiteral("_pk"),
                                      QStringLiteral("_uuid")};
    QString stem = columnName.toLower();
    for (const QString &ending : endings) {
        if (stem.endsWith(ending)) {
            stem.chop(ending.size());
            break;
        }
    }
    // A column called just "_id" has nothing left to serve as a hint.
    if (stem.isEmpty())
        return std::nullopt;
    return stem;
}

// Both aliases go in as they are given, so a quoted base alias must arrive with its quotes; only
// the column names pass through the dialect. The list is taken by value because it is sorted here.
QString SQLCompletionEngine::buildOnClause(QList<ForeignKey> keys, const QString &newAlias,
                                           bool newIsSource, const QString &baseAlias) const
{
    const SQLDialect &dialect = *m_store->dialect();
    std::stable_sort(keys.begin(), keys.end(), [](const ForeignKey &a, const ForeignKey &b) {
        return a.ordinal < b.ordinal;
    });
    QStringList pairs;
    pairs.reserve(keys.size());
    for (const ForeignKey &key : std::as_const(keys)) {
        // Each pair starts with the joined relation. For a key orders.user_id to users.id, joining
        // orders as o to u gives "o.user_id = u.id"; joining users as u to o gives "u.id =
        // o.user_id".
        const QString &newColumn = newIsSource ? key.sourceColumn : key.targetColumn;
        const QString &baseColumn = newIsSource ? key.targetColumn : key.sourceColumn;
        pairs.append(newAlias + QLatin1Char('.') + dialect.catalogueNameIfNeeded(newColumn)
                     + QStringLiteral(" = ") + baseAlias + QLatin1Char('.')
                     + dialect.catalogueNameIfNeeded(baseColumn));
    }
    return pairs.join(QStringLiteral(" AND "));
}

QString SQLCompletionEngine::joinDetail(SQLJoinSuggestion::Direction direction, int fkCount)
{
    QString detail = SQLJoinSuggestion::glyph(direction);
    // One pair reads "1 FK" after the arrow, two read "2 FKs"; a count below one leaves the arrow
    // alone.
    if (fkCount >= 1) {
        detail += QLatin1Char(' ') + QString::number(fkCount) + QLatin1Char(' ')
            + (fkCount == 1 ? QStringLiteral("FK") : QStringLiteral("FKs"));
    }
    return detail;
}

SQLCompletionItem SQLCompletionEngine::joinItem(const JoinCandidate &candidate) const
{
    const SQLJoinSuggestion &s = candidate.suggestion;
    SQLCompletionItem item;
    // The label shows the plain catalogue name, without the dialect's quoting, which belongs in
    // the inserted text only.
    item.label = s.targetSchema == kPublic ? s.targetTable
                                           : s.targetSchema + QLatin1Char('.') + s.targetTable;
    if (s.disambiguator)
        item.label += QLatin1Char(' ') + *s.disambiguator;
    item.detail = joinDetail(s.direction, s.fkCount);
    // The word JOIN is not part of the text: it reads like "orders o ON o.user_id = u.id", or just
    // "orders o" when no condition is known.
    item.insertText = relationReference(s.targetSchema, s.targetTable) + QLatin1Char(' ') + s.alias;
    if (!s.onClause.isEmpty())
        item.insertText += QStringLiteral(" ON ") + s.onClause;
    item.kind = SQLCompletionKind::join;
    item.sortScore = candidate.sortScore;
    item.joinPayload = s;
    return item;
}

// Turns the scope into join bases in statement order and reserves the names they occupy, so that
// chooseAlias avoids them later. The relations must be loaded, which joinSuggestions checks first.
QList<SQLCompletionEngine::JoinBase>
SQLCompletionEngine::joinBases(const QList<ScopeTable> &scope, QSet<QString> &usedAliases) const
{
    const QList<RelationInfo> &relations = *m_store->relations().value();
    const SQLDialect &dialect = *m_store->dialect();
    QList<JoinBase> bases;
    for (const ScopeTable &table : scope) {
        // Exact after unquoting: the statement's spelling has to name this very relation.
        const QString name = dialect.unquoteIdentifier(table.name);
        const auto it = std::find_if(relations.cbegin(), relations.cend(),
                                     [&](const RelationInfo &r) { return r.name == name; });
        // A name the catalogue does not hold yields no base and reserves no alias.
        if (it == relations.cend())
            continue;
        if (table.alias) {
            // The reserved form is unquoted and lower-cased to compare with the lower-case aliases
            // chooseAlias makes, while the base keeps the alias as written for use in the ON
            // clause.
            usedAliases.insert(dialect.unquoteIdentifier(*table.alias).toLower());
            bases.append({*it, *table.alias});
        } else {
            // Without an alias the relation's own name is what the statement refers to, so a table
            // called "u" blocks the alias "u".
            usedAliases.insert(it->name.toLower());
            bases.append({*it, relationReference(it->schema, it->name)});
        }
    }
    return bases;
}

// Offers the relations whose foreign keys point at the base, one candidate per constraint, and the
// base itself when a key points back to it.
void SQLCompletionEngine::addInboundCandidates(const JoinBase &base, int weight,
                                               const QSet<qint64> &inStatement,
                                               QSet<QString> &usedAliases,
                                               QList<JoinCandidate> &out) const
{
    const auto &byTarget = m_store->foreignKeysByTargetSchemaTable();
    // This index is keyed by the target's schema, a dot and its name, unlike the outbound one,
    // which is keyed by relation id.
    const auto keys = byTarget.constFind(base.info.schema + QLatin1Char('.') + base.info.name);
    if (keys == byTarget.cend())
        return;
    const QList<RelationInfo> &relations = *m_store->relations().value();
    const auto groups = groupForeignKeysByConstraint(*keys);
    for (const QList<ForeignKey> &group : groups) {
        // The keys of a group belong to one constraint and so share their source table; the first
        // can speak for all of them.
        const ForeignKey &first = group.first();
        const RelationInfo *source = relationWithId(relations, first.sourceTableOID);
        if (!source)
            continue;
        JoinCandidate candidate;
        SQLJoinSuggestion &s = candidate.suggestion;
        std::optional<QString> hint;
        // This test has to come before the one on inStatement: the base is itself in the
        // statement, so a self-reference would otherwise be dropped.
        if (source->id == base.info.id) {
            // For employees.manager_id the hint is "manager", which gives the label "employees
            // (manager)" in the public schema and the alias "m" if that is free.
            hint = columnHintStem(first.sourceColumn);
            s.direction = SQLJoinSuggestion::Direction::selfRef;
            s.disambiguator
                = hint ? QLatin1Char('(') + *hint + QLatin1Char(')') : QStringLiteral("(self)");
            // Places self-references between inbound (120) and outbound (100) keys of the same
            // base.
            candidate.sortScore = 110 + weight;
        } else if (inStatement.contains(source->id)) {
            continue;
        } else {
            s.direction = SQLJoinSuggestion::Direction::inbound;
            candidate.sortScore = 120 + weight;
        }
        s.targetSchema = source->schema;
        s.targetTable = source->name;
        s.alias = chooseAlias(source->name, hint, usedAliases);
        // The joined relation holds the key's source columns here, hence true.
        s.onClause = buildOnClause(group, s.alias, true, base.alias);
        s.fkCount = int(group.size());
        candidate.targetKey = source->schema + QLatin1Char('.') + source->name;
        candidate.columnHint = first.sourceColumn;
        out.append(std::move(candidate));
    }
}

// Offers the relations the base's own foreign keys point at. Skipped groups leave the loop before
// chooseAlias, so they use up no alias.
void SQLCompletionEngine::addOutboundCandidates(const JoinBase &base, int weight,
                                                const QSet<qint64> &inStatement,
                                                QSet<QString> &usedAliases,
                                                QList<JoinCandidate> &out) const
{
    const auto &bySource = m_store->foreignKeysBySourceOID();
    const auto keys = bySource.constFind(base.info.id);
    if (keys == bySource.cend())
        return;
    const QList<RelationInfo> &relations = *m_store->relations().value();
    const auto groups = groupForeignKeysByConstraint(*keys);
    for (const QList<ForeignKey> &group : groups) {
        const ForeignKey &first = group.first();
        // Self-references came with the inbound keys.
        if (first.targetSchema == base.info.schema && first.targetTable == base.info.name)
            continue;
        // The key names its target by schema and table, so both are compared; a target outside the
        // loaded relations is skipped.
        const auto target
            = std::find_if(relations.cbegin(), relations.cend(), [&](const RelationInfo &r) {
                  return r.schema == first.targetSchema && r.name == first.targetTable;
              });
        if (target == relations.cend() || inStatement.contains(target->id))
            continue;
        JoinCandidate candidate;
        SQLJoinSuggestion &s = candidate.suggestion;
        s.targetSchema = target->schema;
        s.targetTable = target->name;
        s.alias = chooseAlias(target->name, std::nullopt, usedAliases);
        s.onClause = buildOnClause(group, s.alias, false, base.alias);
        s.direction = SQLJoinSuggestion::Direction::outbound;
        s.fkCount = int(group.size());
        candidate.sortScore = 100 + weight;
        candidate.targetKey = target->schema + QLatin1Char('.') + target->name;
        // This column lies on the base's side. It tells apart two keys to one target, such as
        // created_by and approved_by.
        candidate.columnHint = first.sourceColumn;
        out.append(std::move(candidate));
    }
}

QList<SQLCompletionItem> SQLCompletionEngine::joinSuggestions(const QList<ScopeTable> &scope) const
{
    // The helpers below dereference the store and the loaded relation list without checking again.
    if (!m_store || !m_store->relations().isLoaded())
        return {};
    QSet<QString> usedAliases;
    // All bases are collected before any candidate is made; otherwise an early base could offer a
    // relation, or take an alias, that a later part of the statement already uses.
    const QList<JoinBase> bases = joinBases(scope, usedAliases);
    QSet<qint64> inStatement;
    for (const JoinBase &base : bases)
        inStatement.insert(base.info.id);

    QList<JoinCandidate> candidates;
    const qsizetype n = bases.size();
    // Three bases weigh 15, 10 and 5. The weight can outdo the direction: with six bases, an
    // outbound key of the first scores 130 and an inbound key of the last 125.
    for (qsizetype i = 0; i < n; ++i) {
        // The first relation of the statement weighs most.
        const int weight = int(n - i) * 5;
        addInboundCandidates(bases[i], weight, inStatement, usedAliases, candidates);
        addOutboundCandidates(bases[i], weight, inStatement, usedAliases, candidates);
    }

    // The same relation offered twice is told apart by its key column.
    QHash<QString, int> perTarget;
    // Counting needs a pass of its own, since a label can be settled only once every candidate is
    // known.
    for (const JoinCandidate &candidate : std::as_const(candidates))
        ++perTarget[candidate.targetKey];
    QList<SQLCompletionItem> items;
    items.reserve(candidates.size());
    for (JoinCandidate &candidate : candidates) {
        // Two keys from orders to users become "users (created_by)" and "users (approved_by)". A
        // disambiguator already set, as for self-references, is kept. This must precede joinItem,
        // which copies it into the label.
        if (perTarget.value(candidate.targetKey) >= 2 && !candidate.suggestion.disambiguator
            && candidate.columnHint) {
            candidate.suggestion.disambiguator
                = QLatin1Char('(') + *candidate.columnHint + QLatin1Char(')');
        }
        items.append(joinItem(candidate));
    }
    return items;
}

} // namespace vantorel
