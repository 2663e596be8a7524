#include "SQLiteCipherPragmas.h"

namespace vantorel {

QStringList sqliteCipherPragmas(SQLiteCipher scheme, const SQLiteCipherParams &params)
{
    QStringList result;
    if (scheme == SQLiteCipher::sqlcipher) {
        result
            << QStringLiteral("PRAGMA legacy = %1").arg(params.sqlcipherCompatibility.value_or(4));
    } else if (params.legacy) {
        result << QStringLiteral("PRAGMA legacy = %1").arg(*params.legacy ? 1 : 0);
    }
    if (params.kdfIter)
        result << QStringLiteral("PRAGMA kdf_iter = %1").arg(*params.kdfIter);
    return result;
}

} // namespace vantorel
