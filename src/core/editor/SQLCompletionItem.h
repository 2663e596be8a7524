#pragma once

#include "SQLCompletionKind.h"
#include "SQLJoinSuggestion.h"
#include "SavedQuerySummary.h"

#include <QString>

#include <optional>

namespace vantorel {

// One entry of the completion list.
struct SQLCompletionItem
{
    // Shown in the list and matched against the typed prefix.
    QString label;
    // Replaces the replacement range when the item is accepted.
    QString insertText;
    // Secondary text: type, schema, kind word, shortcut.
    std::optional<QString> detail;
    SQLCompletionKind kind = SQLCompletionKind::keyword;
    // The score its source gave it; ranking adds the match score without changing this.
    int sortScore = 0;
    std::optional<SQLJoinSuggestion> joinPayload;
    std::optional<SavedQuerySummary> savedQueryPayload;

    friend bool operator==(const SQLCompletionItem &, const SQLCompletionItem &) = default;
};

inline size_t qHash(const SQLCompletionItem &item, size_t seed = 0) noexcept
{
    size_t hash = qHashMulti(seed, item.label, item.insertText, item.kind, item.sortScore);
    hash = qHashOptional(item.detail, hash);
    hash = qHashOptional(item.joinPayload, hash);
    return qHashOptional(item.savedQueryPayload, hash);
}

} // namespace vantorel
