/*
 * Builds the values that say what a tab shows, the titles of table-data tabs, and the hashes of
 * both. Each maker fills just the fields of its own case, so the defaulted operator== can compare
 * whole kinds. The hash of a kind reads only the fields of its case, and the hash of a tab takes
 * in that of its kind.
 */
#include "WorkspaceTab.h"

#include "core/platform/GraphemeText.h"

namespace vantorel {

namespace {

constexpr qsizetype kMaxValueCharacters = 24;
constexpr qsizetype kShortenedValueCharacters = 21;

// The value as at most 24 user-perceived characters: longer ones keep 21 and an ellipsis, and
// a cut never splits an accented letter or an emoji.
QString valueLabel(const QString &value)
{
    if (value.isEmpty())
        return QStringLiteral("?");
    return elidedGraphemes(value, kMaxValueCharacters, kShortenedValueCharacters);
}

QString clauseLabel(const FilterClause &clause)
{
    const QString column = clause.isAnyColumn ? QStringLiteral("any") : clause.column;
    const QString label = column + QLatin1Char(' ') + rawValue(clause.op);
    // The null tests end at the operator; going on would add a stray "?" for an empty value.
    if (clause.op == FilterOperator::isNull || clause.op == FilterOperator::isNotNull)
        return label;
    return label + QLatin1Char(' ') + valueLabel(clause.value);
}

} // namespace

WorkspaceTab::Kind WorkspaceTab::Kind::tableData(QString schema, QString table,
                                                 CompositeFilter filter)
{
    Kind kind(Case::tableData);
    kind.m_schema = std::move(schema);
    kind.m_table = std::move(table);
    kind.m_filter = std::move(filter);
    return kind;
}

WorkspaceTab::Kind WorkspaceTab::Kind::tableStructure(QString schema, QString table)
{
    Kind kind(Case::tableStructure);
    kind.m_schema = std::move(schema);
    kind.m_table = std::move(table);
    return kind;
}

WorkspaceTab::Kind WorkspaceTab::Kind::board(const QUuid &boardID)
{
    Kind kind(Case::board);
    kind.m_boardID = boardID;
    return kind;
}

QString WorkspaceTab::tableDataTitle(const QString &table, const QList<FilterClause> &clauses)
{
    if (clauses.isEmpty())
        return table;
    if (clauses.size() == 1)
        return table + QStringLiteral(" (") + clauseLabel(clauses.first()) + QLatin1Char(')');
    // The count is at least 2 here, so the plural fits. arg() binds before the +, so a "%1" in a
    // table name stays as it is.
    return table + QStringLiteral(" (%1 filters)").arg(clauses.size());
}

size_t qHash(const WorkspaceTab::Kind &kind, size_t seed) noexcept
{
    using Case = WorkspaceTab::Kind::Case;
    seed = qHashMulti(seed, int(kind.kindCase()));
    switch (kind.kindCase()) {
    case Case::sql:
        break;
    case Case::tableData:
        // Equal kinds must hash alike, so hash only clause fields that FilterClause's own
        // comparison covers. Each step feeds the next seed, so the order of the clauses counts
        // too.
        seed = qHashMulti(seed, kind.schema(), kind.table(), kind.filter().clauses.size());
        for (const FilterClause &clause : kind.filter().clauses)
            seed = qHashMulti(seed, clause.id, rawValue(clause.connector), clause.column,
                              rawValue(clause.op), clause.value, clause.isAnyColumn);
        break;
    case Case::tableStructure:
        seed = qHashMulti(seed, kind.schema(), kind.table());
        break;
    case Case::board:
        seed = qHashMulti(seed, kind.boardID());
        break;
    }
    return seed;
}

size_t qHash(const WorkspaceTab &tab, size_t seed) noexcept
{
    // Every field that operator== compares goes in, so a tab must not be changed while it is a key
    // in a hash container.
    seed = qHashMulti(seed, tab.id, tab.kind, tab.title);
    return qHashMulti(qHashOptional(tab.initialSQL, seed), tab.autoFocusEditor);
}

} // namespace vantorel
