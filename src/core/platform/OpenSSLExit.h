#pragma once

namespace vantorel {

// Keeps OpenSSL from tearing its state down at process exit. Driver and tunnel threads may
// still be ending then, and OpenSSL's exit-time cleanup racing them frees its thread state
// twice; the system reclaims the memory anyway. Must run before anything else uses OpenSSL;
// loading the core library calls it, and so should the app's first line.
bool skipOpenSSLExitCleanup();

} // namespace vantorel
