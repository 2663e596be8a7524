#pragma once

#include "DatabaseEngine.h"

#include <QChar>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace vantorel {

// The engine-specific fragments of the SQL the app writes itself. Dialects are immutable
// values; they are handed around as shared pointers to const, which is the same as copying.
//
// Names read from a catalogue or any other outside source always go through
// quoteIdentifier(). quoteIfNeeded() trusts an already-quoted text, so it is only for what
// the user typed, and even then only when the text is properly quoted.
class SQLDialect
{
public:
    virtual ~SQLDialect();

    virtual DatabaseEngine engine() const = 0;
    // The name always quoted, with the closing quote character inside it doubled.
    virtual QString quoteIdentifier(const QString &name) const = 0;
    virtual QString qualifiedName(const std::optional<QString> &schema,
                                  const QString &name) const = 0;
    // Placeholder of bind number index, counted from 1.
    virtual QString bindPlaceholder(int index) const = 0;
    virtual QString castToText(const QString &expression) const = 0;
    // A column's value as the grids show it: castToText, except that a binary column
    // (canonical type "bytea") is spelt in hex where a text cast would read its bytes as
    // characters, losing them.
    QString cellTextExpr(const QString &quotedName, const QString &typeName) const;
    virtual QString likeOperator(bool caseInsensitive) const = 0;
    virtual QString notEqualOperator() const = 0;
    virtual std::optional<QString> rowIdentityColumn() const = 0;
    virtual std::optional<QString> rowIdentitySelectExpr() const = 0;
    virtual QString rowIdentityPredicate(const QString &value) const = 0;
    virtual std::optional<QString> castSuffix(const QString &type) const = 0;
    // What a key column of the given types is compared with to find a row by its shown value:
    // the placeholder and the cast suffix of dataType.
    virtual QString keyValue(const QString &placeholder, const QString &dataType,
                             const QString &typeName) const;
    virtual bool supportsReturning() const = 0;
    virtual QString emptyRowInsertClause() const;
    virtual QString currentTimestampExpr() const = 0;
    virtual QString booleanLiteral(bool value) const = 0;
    virtual std::optional<QString> nullsOrdering(bool first) const = 0;
    virtual QString limitOffsetClause(qint64 limit, qint64 offset) const;
    // The ORDER BY that paging needs where a query has none of its own; absent where the
    // paging clause stands alone.
    virtual std::optional<QString> pagingFallbackOrderBy() const;
    virtual QChar identifierQuoteOpen() const;
    virtual QChar identifierQuoteClose() const;
    virtual bool foldsUnquotedIdentifiers() const;
    // Upper-case words that must be quoted when used as identifiers.
    virtual const QSet<QString> &reservedWords() const = 0;
    // Lower-case function names offered by completion.
    virtual const QStringList &builtinFunctions() const = 0;

    // At least two characters, starting with the opening and ending with the closing quote.
    bool isQuoted(const QString &identifier) const;
    // Quoted, and every closing-quote character inside is doubled, so the text stands for
    // exactly one identifier.
    bool isProperlyQuoted(const QString &identifier) const;
    QString unquoteIdentifier(const QString &identifier) const;
    bool needsQuoting(const QString &identifier) const;
    QString quoteIfNeeded(const QString &identifier) const;
    QString qualifiedNameIfNeeded(const std::optional<QString> &schema, const QString &name) const;
    // For names read from a catalogue: decided on the raw name, which is quoted whole with
    // quoteIdentifier() when it needs quoting. A name that merely looks quoted ("Users" with
    // its quotes) is quoted again, so it still names itself and nothing else.
    QString catalogueNameIfNeeded(const QString &name) const;
    QString qualifiedCatalogueNameIfNeeded(const std::optional<QString> &schema,
                                           const QString &name) const;

protected:
    // Whether a raw name, taken as it is, must be quoted to stand for itself.
    bool rawNameNeedsQuoting(const QString &name) const;
    // Wraps name in the open and close quotes, doubling every close quote inside it.
    QString quoteWithDoubledClose(const QString &name) const;
    // The quoted schema, ".", the quoted name; the quoted name alone without a schema.
    QString quotedWithSchema(const std::optional<QString> &schema, const QString &name) const;
};

using SQLDialectPtr = std::shared_ptr<const SQLDialect>;

// Reads a cell's text as a boolean: t/true/1/y/yes/on and f/false/0/n/no/off, any letter case,
// surrounding white space ignored; nothing for any other text or no text.
std::optional<bool> parseBooleanText(const std::optional<QString> &text);

// Turns a fixed word table into a set; dialects keep the result in a function-local static.
QSet<QString> wordSet(std::initializer_list<const char *> words);

} // namespace vantorel
