/*
 * Snapshots a stored query as a value; braces follow field order.
 */
#include "SavedQuerySummary.h"

#include "core/store/SavedQuery.h"

namespace vantorel {

SavedQuerySummary SavedQuerySummary::of(const SavedQuery &query)
{
    return {query.id(), query.name(), query.shortcut(), query.sql()};
}

} // namespace vantorel
