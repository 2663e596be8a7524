/*
 * Reads an agent's SQLite encryption settings from a decoder, one key per field, and only copies
 * them: no field is checked against another, so a cipher may arrive without a passphrase.
 */
#include "MCPSQLiteSpec.h"

#include "SnakeCaseDecoder.h"

namespace vantorel {

MCPSQLiteSpec MCPSQLiteSpec::decode(const SnakeCaseDecoder &decoder)
{
    MCPSQLiteSpec spec;
    spec.encrypted = decoder.boolean(QStringLiteral("encrypted"));
    spec.cipher
        = decoder.enumeration(QStringLiteral("cipher"), &sqliteCipherFromRaw, allSQLiteCiphers());
    spec.keyMode = decoder.enumeration(QStringLiteral("keyMode"), &sqliteKeyModeFromRaw,
                                       allSQLiteKeyModes());
    spec.passphrase = decoder.text(QStringLiteral("passphrase"));
    spec.keyPath = decoder.text(QStringLiteral("keyPath"));
    return spec;
}

} // namespace vantorel
