#include "HexDigest.h"

namespace vantorel {

QStringList hexDigest(const QByteArray &digest)
{
    QStringList parts;
    parts.reserve(digest.size());
    for (const char byte : digest)
        parts.append(QStringLiteral("%1").arg(uint(quint8(byte)), 2, 16, QLatin1Char('0')));
    return parts;
}

} // namespace vantorel
