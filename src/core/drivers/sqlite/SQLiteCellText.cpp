#include "SQLiteCellText.h"

#include <QString>
#include <sqlite3.h>

namespace vantorel {

CellBytes sqliteCellText(int storageClass, const char *data, int size, QByteArray &scratch)
{
    if (storageClass == SQLITE_NULL)
        return std::nullopt;
    const QByteArrayView bytes(data ? data : "", data ? qMax(size, 0) : 0);
    switch (storageClass) {
    case SQLITE_BLOB:
        if (bytes.isValidUtf8() && !bytes.contains('\0'))
            return bytes;
        scratch = QByteArray("0x") + bytes.toByteArray().toHex();
        return QByteArrayView(scratch);
    case SQLITE_TEXT:
        if (bytes.isValidUtf8())
            return bytes;
        scratch = QString::fromUtf8(bytes).toUtf8();
        return QByteArrayView(scratch);
    default:
        if (!data)
            return std::nullopt;
        return bytes;
    }
}

QByteArray hexString(const QByteArray &bytes)
{
    return bytes.toHex();
}

} // namespace vantorel
