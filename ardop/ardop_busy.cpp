#include "ardop_busy.h"

#include "ardop_context.h"
#include "ardop_fft.h"
#include "ardop_frames.h"
#include "ardop_host_commands.h"
#include "ardop_host_link.h"
#include "ardop_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Ardop {

namespace {

int BandwidthHz(const TArdopContext& ACtx)
{
    const int code = ACtx.Host.ARQBandwidth;
    if (code < 0 || code >= ArqBandwidthCount)
        return 0;
    return ExtractARQBandwidth(ARQBandwidths[code].name);
}

// The undefined bandwidth (and any code outside the table) is never judged busy.
bool BandwidthDefined(int ACode)
{
    return ACode >= 0 && ACode < ArqBandwidthCount - 1;
}

// A ratio of powers, capped far above every threshold: digital silence (0 / 0) or a
// tone in it (x / 0) must not put a NaN or infinity into the running means, which
// would then never change again.
float Ratio(float ATop, float ARest)
{
    constexpr float cap = 1000;
    if (!(ARest > 0))
        return ATop > 0 ? cap : 0;
    return std::min(ATop / ARest, cap);
}

// Whether the first ACount samples are all 0 (long silent stretches of a WAV file).
bool Silent(const std::int16_t* ASamples, int ACount)
{
    static constexpr std::array<std::int16_t, KBusyFft> zeros{};
    return std::memcmp(ASamples, zeros.data(), std::size_t(ACount) * sizeof(std::int16_t)) == 0;
}

} // namespace

void generateBH(TBusyState& ABusy)
{
    const double w = 2 * std::numbers::pi / KBusyFft;
    for (int i = 0; i <= 512; ++i)
        ABusy.bhWindow[std::size_t(i)] =
            float(0.35875 - 0.48829 * std::cos(w * i) + 0.14128 * std::cos(2 * w * i) - 0.01168 * std::cos(3 * w * i));
    float sum = 0;
    for (const float v : ABusy.bhWindow)
        sum += v;
    ABusy.wS1 = 2 * sum - ABusy.bhWindow[0] - ABusy.bhWindow[512];
}

void BusyBand(int ABandwidthHz, int ATuningRange, int& AFirst, int& ALast)
{
    const int h = ABandwidthHz / 2 + ATuningRange;
    const int u = std::max(0, int(float(h) / 11.719f));
    AFirst = std::max(3, 103 - u);
    ALast = 103 + std::min(u, 100);
}

namespace {

bool Measurable(int AFirst, int ALast)
{
    const int n = ALast - AFirst + 1;
    const int k = (2 * (ALast - AFirst)) / 3;
    return AFirst >= 0 && ALast < KBusyBins && n > 10 && n - k - 2 > 0 && k > 0;
}

// The running means of the two ratios of this evaluation against the thresholds.
bool ConditionFromRatios(TArdopContext& ACtx, int AFirst, int ALast, float ANarrow, float AWide)
{
    TBusyState& b = ACtx.Busy;
    const THostSettings& h = ACtx.Host;
    // Both ratios are running means with weight 0.2 for the new value; a new band
    // starts the narrow one afresh. (Read as a bare product with 0.2, the mean would
    // never accumulate and a band 10 dB over the floor would never be busy.)
    if (AFirst != b.intLastStart || ALast != b.intLastStop) {
        b.intLastStart = AFirst;
        b.intLastStop = ALast;
        b.dblAvgStoNNarrow = ANarrow;
    } else {
        b.dblAvgStoNNarrow = 0.8f * b.dblAvgStoNNarrow + 0.2f * ANarrow;
    }
    b.dblAvgStoNWide = 0.8f * b.dblAvgStoNWide + 0.2f * AWide;
    if (!Measurable(AFirst, ALast) || h.BusyDet <= 0 || !BandwidthDefined(h.ARQBandwidth))
        return false;
    const float s = float(h.BusyDet) * float(h.BusyDet) * float(h.BusyDet) * float(h.BusyDet);
    const int code = h.ARQBandwidth;
    const bool narrowBand = code == 0 || code == 1 || code == 4 || code == 5;
    return b.dblAvgStoNNarrow > 0.008f * s + 3 || b.dblAvgStoNWide > (narrowBand ? 0.02f : 0.016f) * s + 5;
}

} // namespace

bool BusyCondition(TArdopContext& ACtx, const float* APower, int AFirst, int ALast)
{
    const int n = ALast - AFirst + 1;
    const int k = (2 * (ALast - AFirst)) / 3;
    float narrow = 0, wide = 0;
    // A band too narrow for the two ratios (the undefined bandwidth with no tuning
    // range) has no busy condition.
    if (Measurable(AFirst, ALast) && *std::max_element(APower + AFirst, APower + ALast + 1) > 0) {
        std::array<float, KBusyBins> v{};
        std::copy(APower + AFirst, APower + ALast + 1, v.begin());
        std::sort(v.begin(), v.begin() + n);
        float top = 0, rest = 0;
        for (int i = 0; i < n; ++i)
            (i >= n - 8 ? top : rest) += v[std::size_t(i)];
        narrow = Ratio(top / 8, rest / float(n - 10));
        top = 0;
        rest = 0;
        for (int i = 0; i < n; ++i)
            (i >= n - k ? top : rest) += v[std::size_t(i)];
        wide = Ratio(top / float(k), rest / float(n - k - 2));
    }
    return ConditionFromRatios(ACtx, AFirst, ALast, narrow, wide);
}

bool BusyCount(TArdopContext& ACtx, bool AMet)
{
    TBusyState& b = ACtx.Busy;
    const std::uint64_t now = getTicks(ACtx);
    if (AMet) {
        if (b.intBusyOnCnt >= 3)
            b.dttLastTrip = now;
        ++b.intBusyOnCnt;
        b.intBusyOffCnt = 0;
        if (!b.blnLastBusy && b.intBusyOnCnt >= 3) {
            b.dttPriorLastBusyTrip = b.dttLastBusyTrip;
            b.dttLastBusyTrip = now;
            b.blnLastBusy = true;
            return true;
        }
    } else {
        ++b.intBusyOffCnt;
        b.intBusyOnCnt = 0;
    }
    if (b.blnLastBusy && now - b.dttLastTrip > std::uint64_t(b.intHoldMs) && b.intBusyOffCnt >= 3) {
        b.dttLastBusyClear = now;
        b.blnLastBusy = false;
        return false;
    }
    return b.blnLastBusy;
}

bool BusyDetect3(TArdopContext& ACtx, const float* APower, int AFirst, int ALast)
{
    return BusyCount(ACtx, BusyCondition(ACtx, APower, AFirst, ALast));
}

void ClearBusy(TArdopContext& ACtx)
{
    TBusyState& b = ACtx.Busy;
    const std::uint64_t now = getTicks(ACtx);
    b.dttLastBusyTrip = now;
    b.dttPriorLastBusyTrip = now;
    b.dttLastBusyClear = now + 610;
    // Read by difference, so a clock still below the hold time wraps harmlessly.
    b.dttLastTrip = now - std::uint64_t(b.intHoldMs);
    b.blnLastBusy = false;
    b.intBusyOnCnt = 0;
    b.intBusyOffCnt = 0;
    b.intLastStart = 0;
    b.intLastStop = 0;
}

std::array<std::uint8_t, 208> WaterfallLine(TArdopContext& ACtx, const float* APower)
{
    const TBusyState& b = ACtx.Busy;
    std::array<std::uint8_t, 208> out{};
    float sum = 0;
    for (int j = 0; j < KBusyBins; ++j)
        sum += APower[j];
    // A total of exactly 5000 would divide by zero: the scale keeps its constant part.
    const float l = std::log10(sum / 5000);
    const float g = l != 0 ? 2.5f / l + 0.25f : 0.25f;
    for (int j = 0; j < KBusyBins; ++j) {
        const float v = g * std::log10(APower[j] + 0.01f);
        out[std::size_t(j)] = v > 6.5f ? 5 : v > 6 ? 6 : v > 5.5f ? 7 : v > 5 ? 8 : v > 4.5f ? 9 : v > 4 ? 10 : 11;
    }
    out[102] = 1;
    const bool busy = ACtx.Run.blnBusyStatus != 0;
    const std::uint8_t marker = ACtx.Host.BusyDet == 0 ? 12 : busy ? 13 : 3;
    for (const int i : {b.First - 1, b.First, b.Last, b.Last + 1})
        if (i >= 0 && i < KBusyBins)
            out[std::size_t(i)] = marker;
    out[206] = ACtx.Sound.CurrentLevel;
    out[207] = busy ? 1 : 0;
    return out;
}

std::array<std::uint8_t, 210> SpectrumLine(TArdopContext& ACtx)
{
    TBusyState& b = ACtx.Busy;
    std::array<std::uint8_t, 210> out{};
    const auto [mnIt, mxIt] = std::minmax_element(b.dblMagSpectrum.begin(), b.dblMagSpectrum.end());
    const float mn = *mnIt, mx = *mxIt;
    if (mn / mx < 0.0001f)
        b.dblMaxScale = std::max(mx, 0.9f * b.dblMaxScale);
    else
        b.dblMaxScale = std::max(10000 * mn, mx);
    for (int j = 0; j < KBusyBins; ++j) {
        float level = 63;
        if (b.dblMaxScale > 0) {
            const float v = std::max(b.dblMagSpectrum[std::size_t(j)], b.dblMaxScale / 10000);
            level = std::clamp(-15.75f * std::log10(v / b.dblMaxScale), 0.0f, 63.0f);
        }
        out[std::size_t(j)] = std::uint8_t(level);
    }
    out[206] = ACtx.Sound.CurrentLevel;
    out[207] = ACtx.Run.blnBusyStatus ? 1 : 0;
    out[208] = std::uint8_t(b.First);
    out[209] = std::uint8_t(b.Last);
    return out;
}

void UpdateBusyDetector(TArdopContext& ACtx, const std::int16_t* ASamples, bool ASilent)
{
    TBusyState& b = ACtx.Busy;
    const THostLink& link = ACtx.Link;
    const bool disc = ACtx.Run.ProtocolState == DISC;
    if (!disc && !link.WaterfallActive && !link.SpectrumActive && !b.WebGuiClients)
        return;
    const std::uint64_t now = getTicks(ACtx);
    if (now - b.LastBusyCheck < KBusyIntervalMs)
        return;
    b.LastBusyCheck = now;
    if (b.wS1 == 0)
        generateBH(b);
    const bool silent = ASilent || Silent(ASamples, KBusyFft);
    if (silent) {
        // Silence has an empty spectrum; long silent stretches skip the transform.
        b.Power.fill(0);
        // The smoothed spectrum decays to nothing and then stays there.
        if (!b.MagSpectrumZero) {
            bool any = false;
            for (float& m : b.dblMagSpectrum) {
                m *= 0.8f;
                any = any || m != 0;
            }
            b.MagSpectrumZero = !any;
        }
    } else {
        b.MagSpectrumZero = false;
        for (int k = 0; k < KBusyFft; ++k)
            b.In[std::size_t(k)] = float(ASamples[k]) * b.bhWindow[std::size_t(k <= 512 ? k : KBusyFft - k)];
        FourierTransform(KBusyFft, b.In.data(), b.Re.data(), b.Im.data(), false);
        for (int j = 0; j < KBusyBins; ++j) {
            const float re = b.Re[std::size_t(j + KBusyFirstFftBin)], im = b.Im[std::size_t(j + KBusyFirstFftBin)];
            b.Power[std::size_t(j)] = re * re + im * im;
            b.dblMagSpectrum[std::size_t(j)] =
                0.8f * b.dblMagSpectrum[std::size_t(j)] + 0.2f * b.Power[std::size_t(j)];
        }
    }
    BusyBand(BandwidthHz(ACtx), ACtx.Host.TuningRange, b.First, b.Last);
    if (disc) {
        // Silence has no ratios to compute.
        const bool busyNow = silent ? BusyCount(ACtx, ConditionFromRatios(ACtx, b.First, b.Last, 0, 0))
                                    : BusyDetect3(ACtx, b.Power.data(), b.First, b.Last);
        ACtx.Run.blnBusyStatus = busyNow ? 1 : 0;
        const bool busy = ACtx.Run.blnBusyStatus != 0;
        if (busy != b.LastReported) {
            QueueCommandToHost(ACtx, busy ? "BUSY TRUE" : "BUSY FALSE");
            if (!link.WaterfallActive && !link.SpectrumActive) {
                const std::uint8_t flag = busy ? 1 : 0;
                SendtoGUI(ACtx, 'B', &flag, 1);
            }
            if (b.WebBusy)
                b.WebBusy(busy);
            b.LastReported = busy;
        }
    }
    if (link.WaterfallActive) {
        const auto line = WaterfallLine(ACtx, b.Power.data());
        SendtoGUI(ACtx, 'W', line.data(), line.size());
    } else if (link.SpectrumActive) {
        const auto line = SpectrumLine(ACtx);
        clearDisplay(ACtx);
        SendtoGUI(ACtx, 'X', line.data(), line.size());
    }
    if (b.WebFftData)
        b.WebFftData(b.Power.data(), KBusyBins);
}

} // namespace Ardop
