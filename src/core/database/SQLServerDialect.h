#pragma once

#include "SQLDialect.h"

namespace vantorel {

// SQL Server: bracketed names, @p placeholders, OFFSET … FETCH paging, no physical row
// identity and no RETURNING.
class SQLServerDialect : public SQLDialect
{
public:
    DatabaseEngine engine() const override { return DatabaseEngine::sqlserver; }
    QString quoteIdentifier(const QString &name) const override;
    QString qualifiedName(const std::optional<QString> &schema, const QString &name) const override;
    QString bindPlaceholder(int index) const override;
    QString castToText(const QString &expression) const override;
    QString likeOperator(bool caseInsensitive) const override;
    QString notEqualOperator() const override;
    std::optional<QString> rowIdentityColumn() const override;
    std::optional<QString> rowIdentitySelectExpr() const override;
    QString rowIdentityPredicate(const QString &value) const override;
    std::optional<QString> castSuffix(const QString &type) const override;
    bool supportsReturning() const override;
    QString limitOffsetClause(qint64 limit, qint64 offset) const override;
    QChar identifierQuoteOpen() const override { return QLatin1Char('['); }
    QChar identifierQuoteClose() const override { return QLatin1Char(']'); }
    // OFFSET … FETCH NEXT is accepted only after an ORDER BY; this one imposes no order.
    std::optional<QString> pagingFallbackOrderBy() const override
    {
        return QStringLiteral("ORDER BY (SELECT NULL)");
    }
    QString currentTimestampExpr() const override;
    QString booleanLiteral(bool value) const override;
    std::optional<QString> nullsOrdering(bool first) const override;
    const QSet<QString> &reservedWords() const override;
    const QStringList &builtinFunctions() const override;
};

} // namespace vantorel
