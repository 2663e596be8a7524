#pragma once

#include <QByteArray>
#include <QStringList>

namespace vantorel {

// One two-digit lower-case hex text per digest byte, in byte order; callers join them with
// the empty separator.
QStringList hexDigest(const QByteArray &digest);

} // namespace vantorel
