/*
 * Derives millisecond readings from the standard steady and system clocks.
 */
#include "Base.Clock.h"

#include <chrono>

namespace Base::Clock {

std::uint64_t MonotonicMs()
{
    using namespace std::chrono;
    // Set once, by the first caller, even when several threads race; that first reading is about
    // 1.
    static const steady_clock::time_point start = steady_clock::now();
    const auto ms = duration_cast<milliseconds>(steady_clock::now() - start).count();
    return static_cast<std::uint64_t>(ms) + 1;
}

std::int64_t UtcMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace Base::Clock
