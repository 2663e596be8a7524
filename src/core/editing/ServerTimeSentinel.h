#pragma once

#include <QString>

namespace vantorel {

// The cell text that asks for the server's current time instead of a value. Control
// characters around the name keep it apart from anything a user could type; it is never
// bound, but replaced by the dialect's current-timestamp expression.
inline QString serverTimeSentinel()
{
    return QStringLiteral("\u0001\u0001vantorel.server_now\u0001\u0001");
}

} // namespace vantorel
