/*
 * Encrypts cached bytes with two random keys held in memory for the life of the process, so data
 * from an earlier run cannot be read back. For data read at arbitrary places it uses AES-256-CTR,
 * where the same call encrypts and decrypts and the size stays the same. apply moves a per-thread
 * context to the wanted offset on each call, while a Stream owns its context and runs on from its
 * starting offset. seal and open handle a whole value with AES-256-GCM, which refuses altered
 * data.
 */
#include "CacheCipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace vantorel {

namespace {

constexpr int kKeySize = 32;
constexpr int kBlockSize = 16;
constexpr int kSealNonceSize = 12;
constexpr int kSealTagSize = 16;

struct ProcessKeys
{
    // Separate keys for the two modes, so their key streams can never meet.
    std::array<unsigned char, kKeySize> stream {};
    std::array<unsigned char, kKeySize> seal {};
};

const ProcessKeys &processKeys()
{
    static ProcessKeys keys;
    static std::once_flag once;
    // Threads arriving together wait for one to fill both keys. If that throws, the flag stays
    // unset and the next call tries again.
    std::call_once(once, [] {
        if (RAND_bytes(keys.stream.data(), kKeySize) != 1
            || RAND_bytes(keys.seal.data(), kKeySize) != 1)
            throw std::runtime_error("no random source for the cache key");
    });
    return keys;
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), size) != 1)
        throw std::runtime_error("no random source for a cache nonce");
    return bytes;
}

struct CtxDeleter
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

Ctx newContext()
{
    Ctx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw std::bad_alloc();
    return ctx;
}

using UpdateFunction
    = int (*)(EVP_CIPHER_CTX *, unsigned char *, int *, const unsigned char *, int);

// Runs data through an initialised context in place, in pieces that fit an int.
bool runInPlace(UpdateFunction update, EVP_CIPHER_CTX *ctx, unsigned char *data, qsizetype size)
{
    while (size > 0) {
        const int piece = int(std::min<qsizetype>(size, INT_MAX / 2));
        int written = 0;
        // Both modes used here give out as many bytes as they take in, so any other count is a
        // failure. The context carries its position from piece to piece, so the split does not
        // change the result.
        if (update(ctx, data, &written, data, piece) != 1 || written != piece)
            return false;
        data += piece;
        size -= piece;
    }
    return true;
}

void updateInPlace(EVP_CIPHER_CTX *ctx, unsigned char *data, qsizetype size)
{
    if (!runInPlace(EVP_EncryptUpdate, ctx, data, size))
        throw std::runtime_error("cache cipher failed");
}

} // namespace

CacheCipher CacheCipher::forNewFile()
{
    // Makes the keys now, so a missing random source shows when the file is created and not at its
    // first write.
    processKeys();
    return CacheCipher(randomBytes(kNonceSize));
}

CacheCipher::CacheCipher(const QByteArray &nonce) : m_nonce(nonce)
{
    if (m_nonce.size() != kNonceSize)
        throw std::invalid_argument("cache cipher nonce must be 16 bytes");
}

namespace {

// Positions a keyed CTR context at byte offset: CTR counts 16-byte blocks as one big-endian
// 128-bit number, so it starts at nonce + block and skips into the block. Only the counter is
// set, the key schedule stays.
void position(EVP_CIPHER_CTX *ctx, const QByteArray &nonce, quint64 offset)
{
    std::array<unsigned char, kBlockSize> iv {};
    // Adds the block number to the nonce from the last byte up, carrying as it goes. With a nonce
    // ending in 00 ff and offset 16, block 1 turns the ending into 01 00. A carry out of the first
    // byte is dropped, which matches a 128-bit counter wrapping round.
    quint64 carry = offset / kBlockSize;
    for (int i = kBlockSize - 1; i >= 0; --i) {
        const quint64 sum = quint64(quint8(nonce.at(i))) + (carry & 0xff);
        iv[size_t(i)] = quint8(sum);
        carry = (carry >> 8) + (sum >> 8);
    }
    if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv.data()) != 1)
        throw std::runtime_error("cache cipher failed");
    const int skip = int(offset % kBlockSize);
    // Encrypting throwaway bytes uses up the key stream before the offset. Offset 37 is block 2
    // with 5 bytes to skip.
    if (skip) {
        std::array<unsigned char, kBlockSize> scratch {};
        updateInPlace(ctx, scratch.data(), skip);
    }
}

// Sets the cipher and key but no counter, so position must run before the context is used.
Ctx keyedContext()
{
    Ctx ctx = newContext();
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, processKeys().stream.data(),
                           nullptr)
        != 1)
        throw std::runtime_error("cache cipher failed");
    return ctx;
}

Ctx streamContext(const QByteArray &nonce, quint64 offset)
{
    Ctx ctx = keyedContext();
    position(ctx.get(), nonce, offset);
    return ctx;
}

} // namespace

void CacheCipher::apply(quint64 offset, char *data, qsizetype size) const
{
    if (size <= 0)
        return;
    // Keyed once per thread: a grid's sorted screen reads its rows one by one, each with a
    // call here, and setting up the key costs more than a row's bytes.
    thread_local const Ctx keyed = keyedContext();
    // The context is shared by every CacheCipher used on this thread, so each call must set its
    // own nonce and offset again.
    position(keyed.get(), m_nonce, offset);
    updateInPlace(keyed.get(), reinterpret_cast<unsigned char *>(data), size);
}

struct CacheCipher::Stream::State
{
    Ctx ctx;
};

CacheCipher::Stream::Stream(const CacheCipher &cipher, quint64 offset)
    : m_state(std::make_unique<State>(State {streamContext(cipher.m_nonce, offset)}))
{ }

// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it.
CacheCipher::Stream::~Stream() = default;
CacheCipher::Stream::Stream(Stream &&) noexcept = default;
CacheCipher::Stream &CacheCipher::Stream::operator=(Stream &&) noexcept = default;

void CacheCipher::Stream::apply(char *data, qsizetype size)
{
    // Each call goes on where the last one ended: from offset 100, calls of 10 and 20 bytes cover
    // 100 to 129. A stream that was moved from has no state and must not be given data.
    if (size > 0)
        updateInPlace(m_state->ctx.get(), reinterpret_cast<unsigned char *>(data), size);
}

QByteArray CacheCipher::applied(quint64 offset, QByteArrayView data) const
{
    QByteArray out(data.data(), data.size());
    apply(offset, out.data(), out.size());
    return out;
}

QByteArray CacheCipher::seal(QByteArrayView plain)
{
    const QByteArray nonce = randomBytes(kSealNonceSize);
    QByteArray out = nonce;
    out.append(plain.data(), plain.size());
    // The result is nonce, body, tag: 5 plain bytes become 12 + 5 + 16 = 33.
    out.resize(out.size() + kSealTagSize);
    auto *body = reinterpret_cast<unsigned char *>(out.data()) + kSealNonceSize;
    Ctx ctx = newContext();
    // The cipher comes first, then the nonce length, and only then the key and nonce, since the
    // length must be known when the nonce is read.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kSealNonceSize, nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, processKeys().seal.data(),
                              reinterpret_cast<const unsigned char *>(nonce.constData()))
            != 1)
        throw std::runtime_error("cache cipher failed");
    updateInPlace(ctx.get(), body, plain.size());
    int finalLength = 0;
    // GCM writes no bytes at the end, so the space after the body is free for the tag, which
    // exists only once the final call is done.
    if (EVP_EncryptFinal_ex(ctx.get(), body + plain.size(), &finalLength) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kSealTagSize, body + plain.size())
            != 1)
        throw std::runtime_error("cache cipher failed");
    return out;
}

std::optional<QByteArray> CacheCipher::open(QByteArrayView sealed)
{
    // Shorter input cannot hold a nonce and a tag. Exactly 28 bytes is a sealed empty value.
    if (sealed.size() < kSealNonceSize + kSealTagSize)
        return std::nullopt;
    const qsizetype bodySize = sealed.size() - kSealNonceSize - kSealTagSize;
    QByteArray plain(sealed.data() + kSealNonceSize, bodySize);
    QByteArray tag(sealed.data() + kSealNonceSize + bodySize, kSealTagSize);
    Ctx ctx = newContext();
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kSealNonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, processKeys().seal.data(),
                              reinterpret_cast<const unsigned char *>(sealed.data()))
            != 1)
        return std::nullopt;
    if (!runInPlace(EVP_DecryptUpdate, ctx.get(), reinterpret_cast<unsigned char *>(plain.data()),
                    bodySize))
        return std::nullopt;
    int finalLength = 0;
    unsigned char end[kBlockSize];
    // The final call compares the tag set just before it. Until it succeeds the decrypted bytes
    // are unproven, so they are returned only after it; altered data or a different key gives
    // nullopt.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kSealTagSize, tag.data()) != 1
        || EVP_DecryptFinal_ex(ctx.get(), end, &finalLength) != 1)
        return std::nullopt;
    return plain;
}

} // namespace vantorel
