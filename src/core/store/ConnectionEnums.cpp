/*
 * Converts the connection enums to raw strings and back. One constant table for each enum serves
 * the listing, the writing and the parsing, so the three can't drift apart.
 */
#include "ConnectionEnums.h"

#include "RawEnumTable.h"

namespace vantorel {

namespace {
// The raw text here is "verifyFull", while a connection URL says "verify-full", so the two
// spellings can't stand in for each other. The number in the table type has to grow with the enum.
constexpr RawEnumTable<SSLMode, 4> kSSLModes {{"disable", "prefer", "require", "verifyFull"}};
constexpr RawEnumTable<SSHAuthMode, 3> kAuthModes {{"password", "key", "opensshConfig"}};
constexpr RawEnumTable<SSHSecretPersistence, 2> kPersistences {{"keychain", "askEachTime"}};
} // namespace

QList<SSLMode> allSSLModes()
{
    return kSSLModes.all();
}

QString rawValue(SSLMode mode)
{
    return kSSLModes.raw(mode);
}

std::optional<SSLMode> sslModeFromRaw(const QString &raw)
{
    return kSSLModes.parse(raw);
}

QList<SSHAuthMode> allSSHAuthModes()
{
    return kAuthModes.all();
}

QString rawValue(SSHAuthMode mode)
{
    return kAuthModes.raw(mode);
}

std::optional<SSHAuthMode> sshAuthModeFromRaw(const QString &raw)
{
    return kAuthModes.parse(raw);
}

QList<SSHSecretPersistence> allSSHSecretPersistences()
{
    return kPersistences.all();
}

QString rawValue(SSHSecretPersistence persistence)
{
    return kPersistences.raw(persistence);
}

std::optional<SSHSecretPersistence> sshSecretPersistenceFromRaw(const QString &raw)
{
    return kPersistences.parse(raw);
}

} // namespace vantorel
