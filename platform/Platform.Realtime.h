#pragma once
// Keying edges must not wait behind a busy desktop: a thread that keys a
// transmitter asks for real-time scheduling, where the system grants it.

namespace Platform::Realtime {

// Moves the calling thread to first-in-first-out real-time scheduling at a low
// real-time priority. False, leaving the thread as it was, when the process may
// not (no CAP_SYS_NICE and no RLIMIT_RTPRIO).
bool RaiseCurrentThreadForTiming();

} // namespace Platform::Realtime
