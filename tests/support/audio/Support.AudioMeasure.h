#pragma once
// Measurements of test audio: tones, their level at one frequency (a Goertzel filter
// over a Hann window, so a tone reads at its amplitude whatever its phase), RMS.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace Support {

// A sine of AAmplitude (of full scale) at AHz, ACount frames of AChannels, starting at frame AStart.
inline std::vector<std::int16_t> MakeTone(double AHz, double AAmplitude, int ARate, std::size_t ACount,
                                          int AChannels = 1, std::int64_t AStart = 0)
{
    std::vector<std::int16_t> out(ACount * std::size_t(AChannels));
    for (std::size_t i = 0; i < ACount; ++i)
    {
        const double v = AAmplitude * std::sin(2 * std::numbers::pi * AHz * double(std::int64_t(i) + AStart) / ARate);
        for (int c = 0; c < AChannels; ++c)
            out[i * std::size_t(AChannels) + std::size_t(c)] = std::int16_t(std::lrint(v * 32767.0));
    }
    return out;
}

// Amplitude (of full scale) of the AHz component of one channel of interleaved samples.
inline double ToneAmplitude(const std::vector<std::int16_t>& ASamples, double AHz, int ARate, int AChannels = 1,
                            int AChannel = 0)
{
    const std::size_t n = ASamples.size() / std::size_t(AChannels);
    if (n < 2)
        return 0;
    double re = 0;
    double im = 0;
    double wsum = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n - 1));
        const double x = ASamples[i * std::size_t(AChannels) + std::size_t(AChannel)] / 32768.0 * w;
        const double ph = 2 * std::numbers::pi * AHz * double(i) / ARate;
        re += x * std::cos(ph);
        im -= x * std::sin(ph);
        wsum += w;
    }
    return 2 * std::sqrt(re * re + im * im) / wsum;
}

// The AHz level of each ABlock-frame piece of mono samples, and the one at AQuantile
// (0.5 the median) of them. A gap a busy machine leaves, or a FIFO's dropped or repeated
// block, breaks the tone's phase only in the pieces it falls in.
inline double ToneAmplitudeQuantile(const std::vector<std::int16_t>& ASamples, double AHz, int ARate,
                                    std::size_t ABlock, double AQuantile)
{
    std::vector<double> levels;
    for (std::size_t at = 0; ABlock > 0 && at + ABlock <= ASamples.size(); at += ABlock)
        levels.push_back(ToneAmplitude({ASamples.begin() + std::ptrdiff_t(at), ASamples.begin() + std::ptrdiff_t(at + ABlock)},
                                       AHz, ARate));
    if (levels.empty())
        return 0;
    const auto at = levels.begin() + std::ptrdiff_t(std::min(levels.size() - 1, std::size_t(double(levels.size()) * AQuantile)));
    std::nth_element(levels.begin(), at, levels.end());
    return *at;
}

inline double ToDb(double AAmplitude)
{
    return 20 * std::log10(std::max(AAmplitude, 1e-12));
}

inline double RmsOf(const std::vector<std::int16_t>& ASamples)
{
    if (ASamples.empty())
        return 0;
    double sum = 0;
    for (const std::int16_t s : ASamples)
        sum += double(s) / 32768.0 * (double(s) / 32768.0);
    return std::sqrt(sum / double(ASamples.size()));
}

} // namespace Support
