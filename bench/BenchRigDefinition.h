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

// A Kenwood-style definition the fake transceiver answers: frequency, USB,
// receive and transmit, and the IF status with frequency, TX flag and mode.
inline std::string KenwoodDefinition()
{
    return "[INIT1]\nCommand=(ID;)\nReplyEnd=(;)\nValidate=(ID...;)\n"
           "[pmFreqA]\nCommand=(FA...........;)\nValue=2|11|vfText|1|0\n"
           "[pmRx]\nCommand=(RX;)\n[pmTx]\nCommand=(TX;)\n"
           "[pmSSB_U]\nCommand=(MD2;)\n"
           "[STATUS1]\nCommand=(IF;)\nReplyEnd=(;)\nValidate=" +
           Pattern(38, {{0, 'I'}, {1, 'F'}, {37, ';'}}) + "\nValue1=2|11|vfText|1|0|pmFreq\nFlag1=" +
           Pattern(38, {{28, '0'}}) + "|pmRx\nFlag2=" + Pattern(38, {{28, '1'}}) + "|pmTx\nFlag3=" +
           Pattern(38, {{29, '2'}}) + "|pmSSB_U\n";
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
