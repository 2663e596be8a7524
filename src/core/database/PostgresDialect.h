/*
 * Answers in PostgreSQL's syntax the questions SQLDialect leaves to each engine: how names are
 * quoted and qualified, how parameters and casts are written, and how one row is addressed. The
 * methods are const and the class adds no fields, so a dialect object holds no state of its own.
 */
#pragma once

#include "SQLDialect.h"

namespace vantorel {

// PostgreSQL: double-quoted names folded to lower case, numbered placeholders, :: casts,
// physical rows by ctid, RETURNING.
class PostgresDialect : public SQLDialect
{
public:
    DatabaseEngine engine() const override { return DatabaseEngine::postgres; }
    QString quoteIdentifier(const QString &name) const override;
    QString qualifiedName(const std::optional<QString> &schema, const QString &name) const override;
    QString bindPlaceholder(int index) const override;
    QString castToText(const QString &expression) const override;
    QString likeOperator(bool caseInsensitive) const override;
    QString notEqualOperator() const override;
    // A row's ctid changes when the row is updated, so a value read earlier may no longer find
    // that row.
    std::optional<QString> rowIdentityColumn() const override;
    std::optional<QString> rowIdentitySelectExpr() const override;
    QString rowIdentityPredicate(const QString &value) const override;
    std::optional<QString> castSuffix(const QString &type) const override;
    bool supportsReturning() const override;
    bool foldsUnquotedIdentifiers() const override { return true; }
    QString currentTimestampExpr() const override;
    QString booleanLiteral(bool value) const override;
    std::optional<QString> nullsOrdering(bool first) const override;
    const QSet<QString> &reservedWords() const override;
    const QStringList &builtinFunctions() const override;
};

} // namespace vantorel
