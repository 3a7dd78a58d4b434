#pragma once
// OpenSSL for the whole process, started once before its first use by our units
// or by libcurl, and told not to clean up at exit. Its exit handler frees the
// per-thread state of every thread that used it, while a pool thread that Qt has
// just joined may still be freeing its own in the thread's key destructors
// (QThread::wait returns before those run): the two frees of one block crashed
// the closing program after a download on a pool thread. The process's end
// returns that memory anyway.
namespace Platform::Crypto {

// Safe from any thread; every call after the first returns at once. Call it
// before anything that may start OpenSSL, so that it is the first start.
void EnsureStarted() noexcept;

} // namespace Platform::Crypto
