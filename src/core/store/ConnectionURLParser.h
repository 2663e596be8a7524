#pragma once

#include "core/database/DatabaseEngine.h"
#include "core/platform/UserFacingError.h"
#include "core/store/ConnectionEnums.h"

#include <QString>
#include <optional>

namespace vantorel {

class Connection;

// What a database URL says about a new connection; everything but the engine may be absent.
struct ParsedConnectionURL
{
    DatabaseEngine engine = DatabaseEngine::postgres;
    std::optional<QString> name;
    std::optional<QString> host;
    std::optional<qint64> port;
    std::optional<QString> database;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<SSLMode> sslMode;

    bool operator==(const ParsedConnectionURL &) const = default;
};

// Reads "postgres://", "postgresql://" and "mysql://" URLs into connection fields, and writes
// a saved connection back out as a URL. Touches neither the store nor the keychain.
class ConnectionURLParser
{
public:
    class ParseError : public UserFacingError
    {
    public:
        enum class Kind { unsupportedScheme, invalidURL };
        static ParseError unsupportedScheme(const std::optional<QString> &scheme);
        static ParseError invalidURL();
        Kind kind() const { return m_kind; }

    private:
        ParseError(Kind kind, const QString &message) : UserFacingError(message), m_kind(kind) { }
        Kind m_kind;
    };

    static ParsedConnectionURL parse(const QString &text);
    // The connection as a URL; the password is written only when given and not empty.
    static QString url(const Connection &connection, const std::optional<QString> &password);
    static std::optional<SSLMode> sslMode(const QString &text);
};

} // namespace vantorel
