#pragma once

#include "SQLCompletionContext.h"
#include "SQLCompletionItem.h"
#include "SavedQuerySummary.h"
#include "TextRange.h"
#include "core/database/RelationInfo.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

class SchemaIndexStore;
struct ColumnInfo;
struct ForeignKey;

// Computes, for an editor's text and caret, the ranked completion items and the range an
// accepted item replaces. Reads the connection's catalogue, its dialect and its saved queries;
// keeps nothing between calls but a cache of lower-cased relation names that the store's
// change signals clear. Main thread only, like the store it reads.
class SQLCompletionEngine
{
public:
    using ScopeTable = SQLScopeTable;
    using SavedQueriesProvider = std::function<QList<SavedQuerySummary>()>;

    // The typed word before the caret (ASCII letters, digits, "_"; never quotes) and the range
    // an accepted item replaces, widened over a quote that opens the word.
    struct Word
    {
        QString prefix;
        TextRange replacementRange;
    };

    struct Completion
    {
        QList<SQLCompletionItem> items; // best first
        TextRange replacementRange;
    };

    // A relation of the statement that join suggestions start from, and how the ON condition
    // refers to it (its alias as written, else its name as a reference).
    struct JoinBase
    {
        RelationInfo info;
        QString alias;
    };

    struct JoinCandidate
    {
        SQLJoinSuggestion suggestion;
        int sortScore = 0;
        // Schema "." name of the joined relation.
        QString targetKey;
        // The source column of the constraint's first key pair.
        std::optional<QString> columnHint;
    };

    static constexpr qsizetype maxItems = 80;
    static constexpr qsizetype maxRoutineItems = 200;
    // Without relations in scope, columns of this many leading relations are offered, this
    // many each.
    static constexpr qsizetype fallbackRelations = 60;
    static constexpr qsizetype fallbackColumnsPerRelation = 50;

    explicit SQLCompletionEngine(const SchemaIndexStore *store = nullptr,
                                 SavedQueriesProvider savedQueriesProvider = {});

    const SchemaIndexStore *store() const { return m_store; }
    const SavedQueriesProvider &savedQueriesProvider() const { return m_savedQueriesProvider; }
    void setSavedQueriesProvider(SavedQueriesProvider provider);

    // At most maxItems items; an unusable situation gives none, with the range still set. A
    // caret past the end counts as the end.
    Completion complete(QStringView text, qsizetype caret) const;

    // The steps of complete, each a pure function of text, caret and catalogue.
    static Word wordAtCaret(QStringView text, qsizetype caret);
    // An odd number of single quotes between the statement start and the caret.
    static bool isInsideStringLiteral(QStringView text, qsizetype caret);
    // Only white space between the statement start and the typed word.
    static bool isAtStatementStart(QStringView text, qsizetype caret);
    // The name right before a dot that is the last unit before the caret.
    static std::optional<QString> qualifierBeforeCaret(QStringView text, qsizetype caret);
    // The nearest context keyword before the caret in its statement, upper-cased.
    static std::optional<QString> previousContextKeyword(QStringView text, qsizetype caret);
    SQLCompletionContext detectContext(QStringView text, qsizetype caret) const;
    // From after the last ";" before the caret to the next ";" at or after it.
    static QStringView statementAroundCaret(QStringView text, qsizetype caret);
    // The same, but no more of it than completion reads on either side of the caret.
    static QStringView statementNearCaret(QStringView text, qsizetype caret);
    // The relation of each FROM and JOIN, in text order.
    static QList<ScopeTable> tablesInScope(QStringView statement);
    // Unquoted forms compared exactly when either is quoted, else lower-cased forms.
    bool namesMatch(const QString &statementName, const QString &catalogueName) const;
    // The relation a qualifier stands for: an alias in scope first, then a relation's name.
    const RelationInfo *resolveQualifier(QStringView text, qsizetype caret,
                                         const QString &qualifier) const;
    // How well text matches a typed prefix; nothing when it does not match at all.
    static std::optional<int> matchScore(QStringView prefix, QStringView text);
    static std::optional<int> savedQueryMatchScore(QStringView prefix,
                                                   const SavedQuerySummary &query);

    // The item sources, unranked, in their own order.
    QList<SQLCompletionItem> schemaItems() const;
    QList<SQLCompletionItem> relationItems(int bias) const;
    QList<SQLCompletionItem> schemaRelationItems(const QString &schema) const;
    QList<SQLCompletionItem> qualifiedColumnItems(QStringView text, qsizetype caret,
                                                  const QString &qualifier) const;
    QList<SQLCompletionItem> columnsInScopeItems(QStringView text, qsizetype caret) const;
    QList<SQLCompletionItem> builtinFunctionItems() const;
    QList<SQLCompletionItem> routineItems(int score) const;
    static QList<SQLCompletionItem> keywordItems(int score);
    QList<SQLCompletionItem> savedQueryItems() const;
    static QList<SQLCompletionItem> snippetItems();

    // Foreign-key JOIN clauses for the relations in scope, unranked: bases in statement
    // order, each with its inbound keys before its outbound ones.
    QList<SQLCompletionItem> joinSuggestions(const QList<ScopeTable> &scope) const;
    // A free alias for a joined relation, taken from the hint's or the name's first letter;
    // it is added to usedAliases (lower-cased texts).
    static QString chooseAlias(const QString &relationName, const std::optional<QString> &hint,
                               QSet<QString> &usedAliases);
    // The column pairs of one constraint in ordinal order, joined with AND.
    QString buildOnClause(QList<ForeignKey> keys, const QString &newAlias, bool newIsSource,
                          const QString &baseAlias) const;
    // The column name without a key ending ("manager_id" -> "manager"); none when nothing is
    // left.
    static std::optional<QString> columnHintStem(const QString &columnName);
    SQLCompletionItem joinItem(const JoinCandidate &candidate) const;
    static QString joinDetail(SQLJoinSuggestion::Direction direction, int fkCount);

    static const QSet<QString> &contextKeywords();
    static const QSet<QString> &aliasStopWords();

private:
    struct Candidate;
    class Gathering;
    class NameCache;

    QList<SQLCompletionItem> built(const Gathering &gathering) const;
    SQLCompletionItem itemFor(const Candidate &candidate) const;

    void gatherSchemas(Gathering &out) const;
    void gatherRelations(Gathering &out, int bias) const;
    void gatherSchemaRelations(Gathering &out, const QString &schema) const;
    void gatherQualifiedColumns(Gathering &out, QStringView text, qsizetype caret,
                                const QString &qualifier) const;
    void gatherColumnsInScope(Gathering &out, QStringView text, qsizetype caret) const;
    void gatherBuiltinFunctions(Gathering &out) const;
    void gatherRoutines(Gathering &out, int score) const;
    static void gatherKeywords(Gathering &out, int score);
    static void gatherSavedQueries(Gathering &out, const QList<SavedQuerySummary> &queries);
    static void gatherSnippets(Gathering &out);
    void gatherJoins(Gathering &out, const QList<ScopeTable> &scope) const;
    QList<JoinBase> joinBases(const QList<ScopeTable> &scope, QSet<QString> &usedAliases) const;
    void addInboundCandidates(const JoinBase &base, int weight, const QSet<qint64> &inStatement,
                              QSet<QString> &usedAliases, QList<JoinCandidate> &out) const;
    void addOutboundCandidates(const JoinBase &base, int weight, const QSet<qint64> &inStatement,
                               QSet<QString> &usedAliases, QList<JoinCandidate> &out) const;
    // The relation as a statement names it: bare in public, else schema-qualified.
    QString relationReference(const QString &schema, const QString &name) const;
    void gatherContext(Gathering &out, const SQLCompletionContext &context, QStringView text,
                       qsizetype caret, bool prefixEmpty,
                       const QList<SavedQuerySummary> &savedQueries) const;

    // The first relation whose name matches, in the store's order.
    const RelationInfo *firstRelationNamed(const QString &name) const;
    const QList<ColumnInfo> *loadedColumns(const RelationInfo &relation) const;
    const QStringList &lowerRelationNames() const;

    const SchemaIndexStore *m_store = nullptr;
    SavedQueriesProvider m_savedQueriesProvider;
    std::shared_ptr<NameCache> m_names;
};

} // namespace vantorel
