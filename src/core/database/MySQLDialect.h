/*
 * Declares MySQL's answers to the SQLDialect interface, so code that holds a SQLDialect gets MySQL
 * syntax through virtual calls. The class adds no fields of its own; its overrides are const and
 * hand back SQL fragments, capability answers or word lists.
 */
#pragma once

#include "SQLDialect.h"

namespace vantorel {

// MySQL: backtick-quoted names, question-mark placeholders, no physical row identity and no
// RETURNING, so rows are edited by primary key only.
class MySQLDialect : public SQLDialect
{
public:
    DatabaseEngine engine() const override { return DatabaseEngine::mysql; }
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
    QString keyValue(const QString &placeholder, const QString &dataType,
                     const QString &typeName) const override;
    bool supportsReturning() const override;
    QString emptyRowInsertClause() const override;
    // MySQL opens and closes a quoted name with the same character, so a scanner cannot tell the
    // two ends apart by the character alone.
    QChar identifierQuoteOpen() const override { return QLatin1Char('`'); }
    QChar identifierQuoteClose() const override { return QLatin1Char('`'); }
    QString currentTimestampExpr() const override;
    QString booleanLiteral(bool value) const override;
    std::optional<QString> nullsOrdering(bool first) const override;
    // Returned by reference, as is the function list below, so the container must outlive the
    // call.
    const QSet<QString> &reservedWords() const override;
    const QStringList &builtinFunctions() const override;
};

} // namespace vantorel
