/*
 * Starts OpenSSL once per process without its exit handler; simultaneous first callers wait for
 * it.
 */
#include "Platform.Crypto.h"

#include <openssl/crypto.h>

#include <mutex>

namespace Platform::Crypto {

namespace {

std::once_flag GStarted;

} // namespace

void EnsureStarted() noexcept
{
    std::call_once(GStarted, [] { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); });
}

} // namespace Platform::Crypto
