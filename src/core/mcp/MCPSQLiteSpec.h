#pragma once

#include "core/store/SQLiteCipher.h"
#include "core/store/SQLiteKey.h"

#include <QString>
#include <optional>

namespace vantorel {

class SnakeCaseDecoder;

// How an agent asks for an SQLite file's encryption. Nothing here is defaulted: a field not
// given stays none until the connection is built.
struct MCPSQLiteSpec
{
    std::optional<bool> encrypted;
    std::optional<SQLiteCipher> cipher;
    std::optional<SQLiteKey::Mode> keyMode;
    std::optional<QString> passphrase; // secret; the hexadecimal key in rawHex mode
    std::optional<QString> keyPath;

    static MCPSQLiteSpec decode(const SnakeCaseDecoder &decoder);
};

} // namespace vantorel
