#include "SQLiteCellText.h"
#include "core/platform/Utf8Text.h"

#include <QString>
#include <sqlite3.h>

namespace vantorel {

CellBytes sqliteCellText(int storageClass, const char *data, int size, QByteArray &scratch)
{
    if (storageClass == SQLITE_NULL)
        return std::nullopt;
    const QByteArrayView bytes(data ? data : "", data ? qMax(size, 0) : 0);
    if (storageClass == SQLITE_BLOB) {
        if (bytes.isValidUtf8() && !bytes.contains('\0'))
            return bytes;
        scratch = QByteArray("0x") + bytes.toByteArray().toHex();
        return QByteArrayView(scratch);
    }
    // Numbers and text come as text; the engine gives none only when it runs out of memory.
    if (!data)
        return std::nullopt;
    if (storageClass == SQLITE_TEXT && !bytes.isValidUtf8()) {
        scratch = textFromUtf8(bytes).toUtf8();
        return QByteArrayView(scratch);
    }
    return bytes;
}

QByteArray hexString(const QByteArray &bytes)
{
    return bytes.toHex();
}

} // namespace vantorel
