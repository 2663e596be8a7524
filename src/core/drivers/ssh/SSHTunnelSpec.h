#pragma once

#include <QString>
#include <optional>
#include <variant>

namespace vantorel {

// What the in-process tunnel needs: the bastion to log in to, how, and the database host and
// port as the bastion sees them. Texts are passed on unchanged.
struct SSHTunnelSpec
{
    struct Password
    {
        QString password;
    };
    // A private key in the OpenSSH format; the passphrase decrypts an encrypted key.
    struct PrivateKey
    {
        QString openSSH;
        std::optional<QString> passphrase;
    };
    using Auth = std::variant<Password, PrivateKey>;

    QString bastionHost;
    int bastionPort = 22;
    QString username;
    Auth auth = Password {};
    QString dbHost;
    int dbPort = 0;
};

} // namespace vantorel
