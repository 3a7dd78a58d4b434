#include "Dsp.Round.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace Dsp::Round {

std::int64_t RoundHalfEven(double AValue) noexcept
{
    if (std::isnan(AValue))
        return 0;
    // nearbyint follows the current rounding mode; the program never changes it
    // from round-to-nearest-even, but make sure of it here.
    const int saved = std::fegetround();
    if (saved != FE_TONEAREST)
        std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(AValue);
    if (saved != FE_TONEAREST)
        std::fesetround(saved);
    if (r >= 9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

} // namespace Dsp::Round
