#pragma once

#include <QStringView>
#include <optional>

namespace vantorel {

// A decimal integer written as an optional "+" or "-" and ASCII digits, nothing else (no
// blanks, no group separators, no other scripts' digits), in the signed 64-bit range.
// Leading zeros are decimal, never octal.
std::optional<qint64> strictDecimalInteger(QStringView text);

} // namespace vantorel
