#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <memory>
#include <optional>

namespace vantorel {

// Encryption at rest for our cache files (spilled rows, the result spool), so rows read from
// an encrypted database never reach the disk in the clear. The keys are random, made once per
// process and held only in memory: cache files are deleted at every start, so nothing needs
// them later.
//
// The seekable form is AES-256-CTR keyed by byte offset: any byte range of a file can be
// encrypted or decrypted on its own, so a window of a spill file is still one seek and one
// read. Each file gets its own random nonce, kept beside the file's offsets in memory.
class CacheCipher
{
public:
    static constexpr int kNonceSize = 16;

    // The process key with a fresh random nonce, for one new file.
    static CacheCipher forNewFile();
    // A cipher for a file whose nonce is known; nonce must be kNonceSize bytes.
    explicit CacheCipher(const QByteArray &nonce);

    QByteArray nonce() const { return m_nonce; }

    // XORs the key stream of byte positions offset ..< offset + size into data; the same call
    // encrypts and decrypts.
    void apply(quint64 offset, char *data, qsizetype size) const;
    QByteArray applied(quint64 offset, QByteArrayView data) const;

    // The key stream from offset on, applied to consecutive bytes in order: for a writer
    // that appends, one cipher set-up for the whole file instead of one per write.
    class Stream
    {
    public:
        Stream(const CacheCipher &cipher, quint64 offset);
        ~Stream();
        Stream(Stream &&) noexcept;
        Stream &operator=(Stream &&) noexcept;
        void apply(char *data, qsizetype size);

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };

    // Whole small files: a random nonce, the AES-256-GCM ciphertext and its tag. open()
    // answers nothing for anything not sealed by this process unchanged.
    static QByteArray seal(QByteArrayView plain);
    static std::optional<QByteArray> open(QByteArrayView sealed);

private:
    QByteArray m_nonce;
};

} // namespace vantorel
