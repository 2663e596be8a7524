#include "SQLiteCellText.h"

#include <QByteArrayView>
#include <QString>
#include <sqlite3.h>

namespace vantorel {

std::optional<QByteArray> sqliteCellText(int storageClass, const char *data, int size)
{
    if (storageClass == SQLITE_NULL)
        return std::nullopt;
    const QByteArrayView bytes(data, data ? qMax(size, 0) : 0);
    switch (storageClass) {
    case SQLITE_BLOB:
        if (bytes.isValidUtf8() && !bytes.contains('\0'))
            return bytes.toByteArray();
        return QByteArray("0x") + bytes.toByteArray().toHex();
    case SQLITE_TEXT:
        if (bytes.isValidUtf8())
            return bytes.toByteArray();
        return QString::fromUtf8(bytes).toUtf8();
    default:
        if (!data)
            return std::nullopt;
        return bytes.toByteArray();
    }
}

QByteArray hexString(const QByteArray &bytes)
{
    return bytes.toHex();
}

} // namespace vantorel
