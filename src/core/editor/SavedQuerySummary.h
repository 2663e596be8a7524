#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantorel {

class SavedQuery;

// The value form of a saved query, passed around instead of the stored object.
struct SavedQuerySummary
{
    QUuid id;
    QString name;
    std::optional<QString> shortcut; // absent when the query has none; never equals ""
    QString sql;

    static SavedQuerySummary of(const SavedQuery &query);

    friend bool operator==(const SavedQuerySummary &, const SavedQuerySummary &) = default;
};

inline size_t qHash(const SavedQuerySummary &summary, size_t seed = 0) noexcept
{
    size_t hash = qHashMulti(seed, summary.id, summary.name, summary.shortcut.has_value());
    if (summary.shortcut)
        hash = qHashMulti(hash, *summary.shortcut);
    return qHashMulti(hash, summary.sql);
}

} // namespace vantorel
