#pragma once

#include <QString>

namespace vantorel {

// What one tool call answers: a compact JSON object as text, and whether the tool failed.
struct MCPCallResult
{
    QString text;
    bool isError = false;
};

} // namespace vantorel
