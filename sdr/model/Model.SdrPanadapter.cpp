/*
 * Supplies the names, enum values and spans behind preset ordinals, and the arithmetic that turns
 * a pixel into a frequency. Ordinals pass through InRange before they index a table or become an
 * enum, so a bad one falls back to entry 0. The two frequency helpers hand back a frequency they
 * were given when there is nothing to compute.
 */
#include "Model.SdrPanadapter.h"

#include "Model.Numbers.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace Model::Sdr {

namespace {

struct TSpanRow
{
    const char* Name;
    std::int64_t SpanHz;
};

// Indexed by the TSdrSpanPreset ordinal, so rows must stay in enum order; a missing row would
// still compile and leave a null name.
constexpr std::array<TSpanRow, kSdrSpanPresetCount> kSpanRows{{
    {"Whole Band", 0},
    {"50 kHz", 50000},
    {"100 kHz", 100000},
    {"200 kHz", 200000},
    {"500 kHz", 500000},
    {"1.0 MHz", 1000000},
    {"2.0 MHz", 2000000},
}};

constexpr std::array<const char*, kSdrGainPresetCount> kGainNames{
    {"Auto IF AGC", "DX Max Gain", "Balanced", "Contest Strong", "Local Atten"}};

constexpr std::array<const char*, kSdrAntennaChoiceCount> kAntennaNames{{"Ant A", "Ant B", "Ant C / Hi-Z"}};

int InRange(int AOrdinal, int ACount)
{
    return AOrdinal >= 0 && AOrdinal < ACount ? AOrdinal : 0;
}

} // namespace

QString SdrSpanPresetName(int AOrdinal)
{
    return QString::fromLatin1(kSpanRows[std::size_t(InRange(AOrdinal, kSdrSpanPresetCount))].Name);
}

QString SdrGainPresetName(int AOrdinal)
{
    return QString::fromLatin1(kGainNames[std::size_t(InRange(AOrdinal, kSdrGainPresetCount))]);
}

QString SdrAntennaChoiceName(int AOrdinal)
{
    return QString::fromLatin1(kAntennaNames[std::size_t(InRange(AOrdinal, kSdrAntennaChoiceCount))]);
}

TSdrSpanPreset SdrSpanPresetFromOrdinal(int AOrdinal)
{
    return TSdrSpanPreset(InRange(AOrdinal, kSdrSpanPresetCount));
}

TSdrGainPreset SdrGainPresetFromOrdinal(int AOrdinal)
{
    return TSdrGainPreset(InRange(AOrdinal, kSdrGainPresetCount));
}

TSdrAntennaChoice SdrAntennaChoiceFromOrdinal(int AOrdinal)
{
    return TSdrAntennaChoice(InRange(AOrdinal, kSdrAntennaChoiceCount));
}

std::int64_t SdrSpanPresetHz(TSdrSpanPreset APreset)
{
    return kSpanRows[std::size_t(InRange(int(APreset), kSdrSpanPresetCount))].SpanHz;
}

std::int64_t MapPixelToFrequencyHz(float AX, float ALeft, float AWidth, std::int64_t AViewStartHz,
                                   std::int64_t AViewEndHz, std::int64_t AStepHz)
{
    if (AWidth <= 1 || AViewStartHz >= AViewEndHz)
        return AViewStartHz;
    const double t = Model::Numbers::ClampLo((double(AX) - double(ALeft)) / double(AWidth), 0.0, 1.0);
    // With left 100, width 200 and a view of 14000000..14200000, x 151 gives t 0.255 and f
    // 14051000.
    const std::int64_t f = AViewStartHz + Model::Numbers::RoundHalfEven(t * double(AViewEndHz - AViewStartHz));
    // Multiples count from 0 Hz, not from the view start, so the result can lie up to half a step
    // outside the view.
    if (AStepHz > 1)
        return AStepHz * Model::Numbers::RoundHalfEven(double(f) / double(AStepHz));
    return f;
}

std::int64_t SnapToNearestPeakHz(std::int64_t ARawFreqHz, std::int64_t AToleranceHz,
                                 const std::vector<TSdrSignalPeak>& APeaks)
{
    if (AToleranceHz <= 0 || APeaks.empty())
        return ARawFreqHz;
    std::int64_t best = AToleranceHz + 1;
    std::int64_t result = ARawFreqHz;
    for (const TSdrSignalPeak& p : APeaks) {
        const std::int64_t d = std::llabs(p.FreqHz - ARawFreqHz);
        // The <= decides ties: peaks at 1000 and 1200 with raw 1100 and tolerance 150 are both 100
        // away, and 1200 wins.
        if (d <= best) {
            best = d;
            result = p.FreqHz;
        }
    }
    return result;
}

} // namespace Model::Sdr
