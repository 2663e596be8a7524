#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace vantorel {

// Transport encryption of network connections.
enum class SSLMode { disable, prefer, require, verifyFull };
// How the SSH tunnel logs in.
enum class SSHAuthMode { password, key, opensshConfig };
// Where the SSH secret is kept.
enum class SSHSecretPersistence { keychain, askEachTime };

QList<SSLMode> allSSLModes();
QString rawValue(SSLMode mode);
std::optional<SSLMode> sslModeFromRaw(const QString &raw);

QList<SSHAuthMode> allSSHAuthModes();
QString rawValue(SSHAuthMode mode);
std::optional<SSHAuthMode> sshAuthModeFromRaw(const QString &raw);

QList<SSHSecretPersistence> allSSHSecretPersistences();
QString rawValue(SSHSecretPersistence persistence);
std::optional<SSHSecretPersistence> sshSecretPersistenceFromRaw(const QString &raw);

} // namespace vantorel
