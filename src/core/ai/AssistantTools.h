#pragma once

#include "InspectedTables.h"
#include "SQLRunBridge.h"
#include "llm/LLMTool.h"

#include <chrono>

namespace vantorel {

class SchemaIndexStore;

// Bounds of the assistant's tools.
struct AssistantToolLimits
{
    // A describe waits this long between looks at a column load that has not arrived…
    std::chrono::milliseconds columnWait {25};
    // …and gives up after this many looks.
    int columnLookups = 200;
    qint64 maxRows = 50;
    qsizetype maxCellCharacters = 300;
};

// The tools a hosted or local model gets for one turn: "list_tables", "describe_table" and
// "list_foreign_keys" answer from the schema index and never query the database; "run_sql",
// offered only with a bridge, runs through it. Every problem is an answer, never a throw.
// Tables described are recorded in inspected.
LLMToolSet makeAssistantTools(SchemaIndexStore *store, InspectedTablesPtr inspected,
                              SQLRunBridgePtr bridge, AssistantToolLimits limits = {});

} // namespace vantorel
