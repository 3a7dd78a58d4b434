#pragma once
// Pieces the rig benches share: the fixed-width pattern of a rig definition's
// reply check and the percentile of a set of timings.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace BenchRig {

// "(....)" of AWidth characters with the given characters at their places.
inline std::string Pattern(int AWidth, std::initializer_list<std::pair<int, char>> AChars)
{
    std::string p(std::size_t(AWidth), '.');
    for (const auto& [pos, c] : AChars)
        p[std::size_t(pos)] = c;
    return "(" + p + ")";
}

// The value at fraction AQ of the sorted timings (nearest rank); 0 for none.
inline double Percentile(std::vector<double> AValues, double AQ)
{
    if (AValues.empty())
        return 0;
    std::sort(AValues.begin(), AValues.end());
    return AValues[std::min(AValues.size() - 1, std::size_t(AQ * double(AValues.size() - 1) + 0.5))];
}

} // namespace BenchRig
