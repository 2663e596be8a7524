#include "OpenSSLExit.h"

#include <openssl/crypto.h>

namespace vantorel {

bool skipOpenSSLExitCleanup()
{
    // Only the first initialisation decides whether the exit handler is registered.
    static const bool skipped = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    return skipped;
}

namespace {
// A shared core library runs this as it loads, before any driver initialises OpenSSL.
[[maybe_unused]] const bool kSkippedAtLoad = skipOpenSSLExitCleanup();
} // namespace

} // namespace vantorel
