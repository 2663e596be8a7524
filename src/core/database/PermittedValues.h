#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vantorel {

// Reading the short value lists a column is limited to from schema text: MySQL enum(...) and
// set(...) types and CHECK constraints of the forms c = 'a' OR c = 'b', c IN ('a', 'b') and
// c = ANY (ARRAY['a', 'b']) as PostgreSQL, MySQL, SQLite and SQL Server print them.
// All pure and safe on any thread.

// The values a CHECK clause allows for the column, or nothing when it is not a plain list.
std::optional<QStringList> permittedValues(const QString &columnName, const QString &clause);

// The members of a MySQL enum(...) or set(...) column type.
std::optional<QStringList> enumMembers(const QString &columnType);

// The parenthesised body of every CHECK in a CREATE TABLE text, in text order.
QStringList checkClauses(const QString &createSQL);

// Gives each column without enumValues the first list one of the clauses allows for it.
// Column is any type with `name` (QString) and `enumValues` (std::optional<QStringList>).
template<typename Column>
QList<Column> fillPermittedValues(QList<Column> columns, const QStringList &clauses)
{
    if (clauses.isEmpty())
        return columns;
    for (Column &column : columns) {
        if (column.enumValues.has_value())
            continue;
        for (const QString &clause : clauses) {
            // A clause that never names the column cannot restrict it; skipping it spares the
            // pattern work, which dominates on catalogues with many columns.
            if (!clause.contains(column.name, Qt::CaseInsensitive))
                continue;
            if (auto values = permittedValues(column.name, clause)) {
                column.enumValues = std::move(values);
                break;
            }
        }
    }
    return columns;
}

} // namespace vantorel
