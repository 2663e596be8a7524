#pragma once

#include <QByteArray>
#include <QString>

namespace vantorel {

// Opens the password form of an RNCryptor version 3 container: version, options, two salts,
// the IV, AES-256-CBC ciphertext and an HMAC-SHA256 over all of it. The HMAC is checked (in
// constant time) before anything is decrypted; keys are wiped after use.
class RNCryptorContainer
{
public:
    static constexpr int kVersion = 3;
    static constexpr int kPasswordOption = 1;
    static constexpr int kSaltSize = 8;
    static constexpr int kIVSize = 16;
    static constexpr int kHMACSize = 32;
    static constexpr int kKeySize = 32;
    static constexpr int kRounds = 10000;
    static constexpr int kHeaderSize = 2 + 2 * kSaltSize + kIVSize;

    // The plaintext; throws TablePlusImportError by cause.
    static QByteArray open(const QByteArray &container, const QString &password);

    // PBKDF2-HMAC-SHA1 with the container's rounds.
    static QByteArray deriveKey(const QByteArray &password, const QByteArray &salt);
};

// Overwrites the bytes in place before they are freed.
void wipe(QByteArray &bytes);

} // namespace vantorel
