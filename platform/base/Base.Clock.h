#pragma once
// The clocks of the ground floor. Timers read an injectable millisecond clock so
// tests drive time without sleeping; wall-clock time is for stamps and file names.
#include <cstdint>
#include <functional>

namespace Base::Clock {

// Milliseconds on the monotonic clock since the first call in this process, never 0:
// 0 means "off" to the timers that hold these readings. Compare readings by their
// difference, never by their order against a fixed value.
std::uint64_t MonotonicMs();

// A millisecond clock a component reads; empty means MonotonicMs.
using TMsClock = std::function<std::uint64_t()>;

// AClock's reading, or MonotonicMs when AClock is empty.
inline std::uint64_t Read(const TMsClock& AClock)
{
    return AClock ? AClock() : MonotonicMs();
}

// Milliseconds since 1970-01-01 UTC.
std::int64_t UtcMs();

} // namespace Base::Clock
