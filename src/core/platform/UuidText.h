#pragma once

#include <QString>
#include <QUuid>

namespace vantorel {

// The canonical text of an identifier as stored and named on disk: upper-case hexadecimal with
// hyphens and no braces (QUuid's own text is lower case in braces).
inline QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace vantorel
