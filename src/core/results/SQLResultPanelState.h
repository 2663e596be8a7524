#pragma once

#include "ResultMeta.h"
#include "core/database/QueryResult.h"

#include <QString>

namespace vantorel {

// The result state of an SQL tab, which the result panel draws: a result with rows or columns,
// a result with neither, a failure, a result spilled to the spool, nothing yet, or a run.
struct SQLResultPanelState
{
    enum class Kind { success, okNoRows, failed, spilled, idle, running };
    Kind kind = Kind::idle;
    QueryResult result; // success, okNoRows
    QString message; // failed
    ResultMeta meta; // spilled

    static SQLResultPanelState success(QueryResult result)
    {
        return {Kind::success, std::move(result), {}, {}};
    }
    static SQLResultPanelState okNoRows(QueryResult result)
    {
        return {Kind::okNoRows, std::move(result), {}, {}};
    }
    static SQLResultPanelState failed(QString message)
    {
        return {Kind::failed, {}, std::move(message), {}};
    }
    static SQLResultPanelState spilled(ResultMeta meta) { return {Kind::spilled, {}, {}, meta}; }
    static SQLResultPanelState idle() { return {}; }
    static SQLResultPanelState running() { return {Kind::running, {}, {}, {}}; }
};

} // namespace vantorel
