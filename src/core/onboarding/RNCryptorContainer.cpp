/*
 * Checks and decrypts a password-protected container held wholly in memory. Opening it first tests
 * the size, version and options, then derives one key to verify the HMAC and a second key to
 * decrypt. Each stage throws its own kind of TablePlusImportError, and no plaintext exists until
 * the HMAC has matched. Keys and the UTF-8 password sit in KeyBytes, so they are wiped on normal
 * return and on a throw alike.
 */
#include "RNCryptorContainer.h"

#include "TablePlusImportError.h"

#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace vantorel {

namespace {

// Key bytes wiped whichever way the scope is left.
struct KeyBytes
{
    QByteArray bytes;
    ~KeyBytes() { wipe(bytes); }
};

QByteArray hmacSHA256(const QByteArray &key, const char *data, qsizetype size)
{
    QByteArray mac(RNCryptorContainer::kHMACSize, Qt::Uninitialized);
    // Starts at 0, so a call that fails without setting it yields an empty result, which the
    // caller detects by its size.
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), int(key.size()),
         reinterpret_cast<const unsigned char *>(data), std::size_t(size),
         reinterpret_cast<unsigned char *>(mac.data()), &length);
    mac.resize(int(length));
    return mac;
}

QByteArray decryptAES256CBC(const QByteArray &key, const QByteArray &iv, const char *data,
                            qsizetype size)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> cipher(EVP_CIPHER_CTX_new(),
                                                                           EVP_CIPHER_CTX_free);
    // One spare block, because OpenSSL may write up to a block more than the input length during
    // an update.
    QByteArray plain(size + RNCryptorContainer::kIVSize, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *ivBytes = reinterpret_cast<const unsigned char *>(iv.constData());
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
    // The chain stops at the first failing call, including a context that could not be allocated.
    // The final call also checks the padding.
    const bool ok = cipher
        && EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_cbc(), nullptr, keyBytes, ivBytes) == 1
        && EVP_DecryptUpdate(cipher.get(), out, &written,
                             reinterpret_cast<const unsigned char *>(data), int(size))
            == 1
        && EVP_DecryptFinal_ex(cipher.get(), out + written, &finalWritten) == 1;
    if (!ok) {
        // A failed final step can leave decrypted blocks in the buffer, so it is wiped before the
        // throw.
        wipe(plain);
        throw TablePlusImportError::corrupted();
    }
    // Drops the padding and the spare block: 16 bytes of ciphertext leave 0 to 15 bytes of
    // plaintext.
    plain.resize(written + finalWritten);
    return plain;
}

} // namespace

// OPENSSL_cleanse is used because a plain memset before a free may be optimised away. Calling
// data() detaches a shared array, so pass the sole owner of the bytes: other copies are not
// overwritten.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}

QByteArray RNCryptorContainer::deriveKey(const QByteArray &password, const QByteArray &salt)
{
    QByteArray key(kKeySize, Qt::Uninitialized);
    PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                      reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                      kRounds, EVP_sha1(), kKeySize, reinterpret_cast<unsigned char *>(key.data()));
    return key;
}

QByteArray RNCryptorContainer::open(const QByteArray &container, const QString &password)
{
    // The smallest container holds one block of ciphertext.
    if (container.size() < kHeaderSize + kIVSize + kHMACSize)
        throw TablePlusImportError::notAnExport();
    const int version = quint8(container.at(0));
    if (version != kVersion)
        throw TablePlusImportError::unsupportedVersion(version);
    if (quint8(container.at(1)) != kPasswordOption)
        throw TablePlusImportError::notAnExport();

    // With 8-byte salts and a 16-byte IV, the encryption salt is at bytes 2 to 9, the HMAC salt at
    // 10 to 17, the IV at 18 to 33, and the ciphertext starts at 34.
    const QByteArray encryptionSalt = container.mid(2, kSaltSize);
    const QByteArray hmacSalt = container.mid(2 + kSaltSize, kSaltSize);
    const QByteArray iv = container.mid(2 + 2 * kSaltSize, kIVSize);
    // For the smallest container, 82 bytes, this is 50, which leaves 16 bytes of ciphertext after
    // the header.
    const qsizetype signedSize = container.size() - kHMACSize;

    KeyBytes secret {password.toUtf8()};
    {
        KeyBytes hmacKey {deriveKey(secret.bytes, hmacSalt)};
        const QByteArray expected = hmacSHA256(hmacKey.bytes, container.constData(), signedSize);
        // The size is compared first so that CRYPTO_memcmp does not read past a short result.
        // Altered bytes and a wrong password look the same here, and both are reported as a wrong
        // password.
        if (expected.size() != kHMACSize
            || CRYPTO_memcmp(expected.constData(), container.constData() + signedSize, kHMACSize)
                != 0)
            throw TablePlusImportError::wrongPassword();
    }
    const qsizetype cipherSize = signedSize - kHeaderSize;
    // CBC works on whole blocks, so a remainder means damage even though the HMAC matched.
    if (cipherSize % kIVSize != 0)
        throw TablePlusImportError::corrupted();
    KeyBytes encryptionKey {deriveKey(secret.bytes, encryptionSalt)};
    return decryptAES256CBC(encryptionKey.bytes, iv, container.constData() + kHeaderSize,
                            cipherSize);
}

} // namespace vantorel
