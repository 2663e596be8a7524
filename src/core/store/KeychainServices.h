#pragma once

#include <QString>

namespace vantorel::KeychainServices {

// The keychain service each kind of connection secret is stored under; the account is the
// connection's identifier text. Stored items outlive releases, so these never change.
// Database passwords and SQLite keys or passphrases.
inline const QString connection = QStringLiteral("com.vantorel.connection");
// SSH passwords and key passphrases.
inline const QString ssh = QStringLiteral("com.vantorel.ssh");

} // namespace vantorel::KeychainServices
