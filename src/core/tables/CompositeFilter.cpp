/*
 * Turns filter clauses into SQL text and a separate list of values to bind. whereClause chains the
 * clauses of one filter, while anyColumnClause spreads a single clause over several columns. Both
 * append to a bind list as the text grows, so the order of the values must follow that of the
 * placeholders.
 */
#include "CompositeFilter.h"

namespace vantorel {

// No clauses give empty text, without a WHERE. The first clause's connector is ignored, and no
// parentheses are added between clauses, so mixed connectors group by SQL's own precedence.
FilterSQL CompositeFilter::whereClause(const QList<ColumnInfo> &columns,
                                       const SQLDialect &dialect) const
{
    FilterSQL where;
    for (qsizetype i = 0; i < clauses.size(); ++i) {
        const FilterClause &clause = clauses.at(i);
        where.text += i == 0 ? QStringLiteral("WHERE ")
                             : QLatin1Char(' ') + rawValue(clause.connector) + QLatin1Char(' ');
        where.text += clause.sql(columns, dialect, where.binds);
    }
    return where;
}

QString CompositeFilter::anyColumnClause(const FilterClause &clause, const QStringList &columnNames,
                                         const SQLDialect &dialect, QStringList &binds)
{
    // Written so on every engine: T-SQL has no TRUE.
    const QString everyRow = QStringLiteral("1=1");
    if (columnNames.isEmpty())
        return everyRow;
    QStringList quoted;
    for (const QString &name : columnNames)
        quoted.append(dialect.quoteIdentifier(name));

    const auto joined = [](const QStringList &parts) {
        // The parentheses keep the OR chain together when the caller joins it to other conditions.
        return QLatin1Char('(') + parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    };
    // Null tests compare with no value, so they return before anything is bound.
    if (clause.op == FilterOperator::isNull || clause.op == FilterOperator::isNotNull) {
        const QString test = clause.op == FilterOperator::isNull ? QStringLiteral(" IS NULL")
                                                                 : QStringLiteral(" IS NOT NULL");
        QStringList parts;
        for (const QString &q : quoted)
            parts.append(q + test);
        return joined(parts);
    }

    QString pattern;
    QString comparison;
    const QString ci = dialect.likeOperator(true);
    switch (clause.op) {
    case FilterOperator::equal:
        pattern = clause.value;
        comparison = QStringLiteral(" = ");
        break;
    case FilterOperator::contains:
        pattern = QLatin1Char('%') + clause.value + QLatin1Char('%');
        comparison = QLatin1Char(' ') + ci + QLatin1Char(' ');
        break;
    case FilterOperator::notContains:
        pattern = QLatin1Char('%') + clause.value + QLatin1Char('%');
        comparison = QStringLiteral(" NOT ") + ci + QLatin1Char(' ');
        break;
    case FilterOperator::startsWith:
        pattern = clause.value + QLatin1Char('%');
        comparison = QLatin1Char(' ') + ci + QLatin1Char(' ');
        break;
    case FilterOperator::endsWith:
        pattern = QLatin1Char('%') + clause.value;
        comparison = QLatin1Char(' ') + ci + QLatin1Char(' ');
        break;
    default:
        return everyRow;
    }
    QStringList parts;
    for (const QString &q : quoted) {
        // The value is appended first, so the list's size is the placeholder's number. With one
        // value already bound, "ab" sought by contains in two columns binds "%ab%" twice, as
        // numbers 2 and 3.
        binds.append(pattern);
        parts.append(dialect.castToText(q) + comparison
                     + dialect.bindPlaceholder(int(binds.size())));
    }
    return joined(parts);
}

// Clauses are hashed in sequence, so their order affects the result.
size_t qHash(const CompositeFilter &filter, size_t seed) noexcept
{
    return qHashRange(filter.clauses.cbegin(), filter.clauses.cend(), seed);
}

} // namespace vantorel
