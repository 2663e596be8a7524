#pragma once

#include <QString>
#include <exception>

namespace vantorel {

// The text a schema load reports for a caught error: a user-facing message as it stands, else
// the exception's own text.
QString errorDescription(const std::exception_ptr &error);

} // namespace vantorel
