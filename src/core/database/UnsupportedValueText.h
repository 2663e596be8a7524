#pragma once

#include <QByteArrayView>

namespace vantorel {

// A driver shows a value of a type it cannot read as this prefix, the type's name and ")".
// Exports look for it: a file must not pass it off as the data.
inline constexpr char kUnsupportedValuePrefix[] = "(unsupported: ";

inline bool isUnsupportedValueText(QByteArrayView text)
{
    return text.startsWith(kUnsupportedValuePrefix) && text.endsWith(')');
}

} // namespace vantorel
