#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vantorel {

// A relation named by a statement's FROM or JOIN: the last identifier of the reference as
// written (quotes kept, schema dropped) and its alias as written.
struct SQLScopeTable
{
    QString name;
    std::optional<QString> alias;

    friend bool operator==(const SQLScopeTable &, const SQLScopeTable &) = default;
};

// What the text before the caret asks completion for.
struct SQLCompletionContext
{
    enum class Kind {
        // A name and a dot right before the caret; the name is a loaded schema.
        schemaQualifier,
        // A name and a dot right before the caret; the name is no loaded schema.
        relationQualifier,
        // After JOIN, with relations already in scope.
        join,
        // After FROM, UPDATE, INTO, TABLE, REFERENCES, TRUNCATE, ALTER, or a JOIN with none.
        relationKeyword,
        // After SELECT, WHERE, ON, BY and the other words that take a column.
        columnKeyword,
        // No context keyword before the caret.
        other,
    };

    Kind kind = Kind::other;
    // The name before the dot, for the two qualifier kinds.
    QString qualifier;
    // The relations in scope, for join.
    QList<SQLScopeTable> scope;

    friend bool operator==(const SQLCompletionContext &, const SQLCompletionContext &) = default;
};

} // namespace vantorel
