/*
 * Turns one filter clause into an SQL condition plus the values it binds. sql() hands any-column
 * clauses to CompositeFilter and gives the rest to a short-lived ClauseWriter, which picks a form
 * by operator. The column's type decides whether the two sides meet in that type or as text.
 * Values are appended to the caller's bind list, whose length supplies the placeholder numbers, so
 * conditions must be rendered in the order their values are to be bound.
 */
#include "FilterClause.h"

#include "CompositeFilter.h"
#include "FilterOperatorMenu.h"
#include "core/platform/BlankText.h"

namespace vantorel {

namespace {

// Null for an unknown name is a normal outcome: the clause is then compared as text.
const ColumnInfo *findColumn(const QList<ColumnInfo> &columns, const QString &name)
{
    for (const ColumnInfo &column : columns) {
        if (column.name == name)
            return &column;
    }
    return nullptr;
}

// Empty and blank pieces are dropped, duplicates and order are kept: "a, ,b,a" gives a, b and a.
QStringList listItems(const QString &value)
{
    QStringList items;
    for (const QString &piece : value.split(u',', Qt::SkipEmptyParts)) {
        // Spaces and tabs only: a line break inside an item is part of it.
        const QString item = trimmedOfSpacesAndTabs(piece);
        if (!item.isEmpty())
            items.append(item);
    }
    return items;
}

// The operators written as column, symbol, single value. condition() handles them before its
// switch, so they need no case there.
bool isComparison(FilterOperator op)
{
    switch (op) {
    case FilterOperator::equal:
    case FilterOperator::notEqual:
    case FilterOperator::greater:
    case FilterOperator::greaterEq:
    case FilterOperator::less:
    case FilterOperator::lessEq:
        return true;
    default:
        return false;
    }
}

// Writes the conditions of one clause on one column; every value goes through bind().
class ClauseWriter
{
public:
    // The clause, dialect and bind list are held by reference and the column by pointer, so the
    // writer must not outlive them. A null column leaves m_typed false.
    ClauseWriter(const FilterClause &clause, const ColumnInfo *column, const SQLDialect &dialect,
                 QStringList &binds)
        : m_clause(clause),
          m_column(column),
          m_dialect(dialect),
          m_binds(binds),
          m_quoted(dialect.quoteIdentifier(clause.column)),
          m_typed(column && comparesInOwnType(*column))
    { }

    // Call once per clause: although const, it appends to the caller's bind list, and a second
    // call would bind the values again. With contains and the value "ab" the text gets only a
    // placeholder, and "%ab%" is what is bound.
    QString condition() const
    {
        const FilterOperator op = m_clause.op;
        const QString &value = m_clause.value;
        if (isComparison(op))
            return compared() + QLatin1Char(' ') + comparisonWord(op) + QLatin1Char(' ')
                + typedBind(comparedValue());
        switch (op) {
        case FilterOperator::contains:
            return asText() + QLatin1Char(' ') + ci() + QLatin1Char(' ')
                + bind(QLatin1Char('%') + value + QLatin1Char('%'));
        case FilterOperator::notContains:
            return asText() + QStringLiteral(" NOT ") + ci() + QLatin1Char(' ')
                + bind(QLatin1Char('%') + value + QLatin1Char('%'));
        case FilterOperator::startsWith:
            return asText() + QLatin1Char(' ') + ci() + QLatin1Char(' ')
                + bind(value + QLatin1Char('%'));
        case FilterOperator::endsWith:
            return asText() + QLatin1Char(' ') + ci() + QLatin1Char(' ')
                + bind(QLatin1Char('%') + value);
        case FilterOperator::like:
            return asText() + QLatin1Char(' ') + m_dialect.likeOperator(false) + QLatin1Char(' ')
                + bind(value);
        case FilterOperator::ilike:
            return asText() + QLatin1Char(' ') + ci() + QLatin1Char(' ') + bind(value);
        case FilterOperator::inList:
        case FilterOperator::notInList:
            return inList(op == FilterOperator::notInList);
        case FilterOperator::isNull:
            // Tests the column itself without a text cast, and binds nothing.
            return m_quoted + QStringLiteral(" IS NULL");
        case FilterOperator::isNotNull:
            return m_quoted + QStringLiteral(" IS NOT NULL");
        default:
            return {};
        }
    }

private:
    QString asText() const { return m_dialect.castToText(m_quoted); }
    QString ci() const { return m_dialect.likeOperator(true); }
    // Numbers and dates meet the value in their own type; everything else as text.
    QString compared() const { return m_typed ? m_quoted : asText(); }

    QString comparisonWord(FilterOperator op) const
    {
        // The raw text of notEqual is a display sign, so the dialect supplies its operator; the
        // other comparisons have raw texts that are already SQL.
        return op == FilterOperator::notEqual ? m_dialect.notEqualOperator() : rawValue(op);
    }

    QString comparedValue() const
    {
        // A bool column is compared as text, so a recognised truth word is first replaced by the
        // dialect's own literal. Text that does not parse is bound as typed.
        if (m_column && m_column->typeName == QLatin1String("bool")) {
            if (const std::optional<bool> truth = parseBooleanText(m_clause.value))
                return m_dialect.booleanLiteral(*truth);
        }
        return m_clause.value;
    }

    QString bind(const QString &value) const
    {
        // The value is appended before the placeholder is made, so numbering starts at 1 and
        // continues across clauses: with two values already in the list, the next placeholder is
        // number 3.
        m_binds.append(value);
        return m_dialect.bindPlaceholder(int(m_binds.size()));
    }

    // Binds travel as text; where the dialect casts placeholders the value takes the column's
    // type there, and elsewhere the server converts it to the column's type.
    QString typedBind(const QString &value) const
    {
        if (!m_typed)
            return bind(value);
        // m_typed is only true with a column present, so m_column is not null here. A dialect
        // without a suffix for the type adds nothing.
        return bind(value) + m_dialect.castSuffix(m_column->typeName.toLower()).value_or(QString());
    }

    QString inList(bool negated) const
    {
        const QStringList items = listItems(m_clause.value);
        // An empty list holds for no row (NOT IN: for every row); T-SQL has no TRUE or FALSE.
        if (items.isEmpty())
            return negated ? QStringLiteral("1=1") : QStringLiteral("1=0");
        // One placeholder per item: "5, 7" on an int4 column, with one value already bound, takes
        // numbers 2 and 3.
        QStringList placeholders;
        for (const QString &item : items)
            placeholders.append(typedBind(item));
        return compared() + (negated ? QStringLiteral(" NOT IN (") : QStringLiteral(" IN ("))
            + placeholders.join(QStringLiteral(", ")) + QLatin1Char(')');
    }

    const FilterClause &m_clause;
    const ColumnInfo *m_column;
    const SQLDialect &m_dialect;
    QStringList &m_binds;
    QString m_quoted;
    bool m_typed;
};

} // namespace

QString FilterClause::sql(const QList<ColumnInfo> &columns, const SQLDialect &dialect,
                          QStringList &binds) const
{
    if (isAnyColumn) {
        QStringList names;
        names.reserve(columns.size());
        for (const ColumnInfo &c : columns)
            names.append(c.name);
        return CompositeFilter::anyColumnClause(*this, names, dialect, binds);
    }
    return ClauseWriter(*this, findColumn(columns, column), dialect, binds).condition();
}

size_t qHash(const FilterClause &clause, size_t seed) noexcept
{
    // Must cover no field that equality ignores, or equal clauses could hash differently.
    return qHashMulti(seed, clause.id, clause.connector, clause.column, clause.op, clause.value,
                      clause.isAnyColumn);
}

} // namespace vantorel
