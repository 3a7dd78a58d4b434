/*
 * Turns raw 12000 Hz audio into a position in the mixed signal where frame decoding can start, in
 * three stages that must run in order. SearchFor2ToneLeader3 measures the raw samples and, on
 * success, sets the oscillator and State. Acquire2ToneLeaderSymbolFraming then works on the mixed,
 * filtered samples: it takes a coarse position from EnvelopeCorrelator and moves intMFSReadPtr to
 * a symbol start. AcquireFrameSyncRSB walks on from there symbol by symbol. The stages share the
 * window caches, scratch buffers and prior offset in ACtx.Ldr, so one context cannot serve two of
 * these calls at once.
 */
#include "ardop_leader.h"

#include "Dsp.Goertzel.h"
#include "ardop_context.h"
#include "ardop_receive.h"
#include "ardop_sound.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <span>

namespace Ardop {

namespace {

// One bin of AN floats, scaled by 2/N. The signal library's Goertzel turns a
// fractional bin's phase back to the block's start; the demodulators measure it at the
// block's end, so that turn is undone here.
void Bin(const float* AX, int AN, float ABin, float& AReal, float& AImag)
{
    // With the 2/N scale, a sine of amplitude A centred on a bin comes out with magnitude A. The
    // turn matters for fractional bins only: bin 122.5 turns by 122 whole turns and a half, which
    // flips the sign, while bin 30 is unchanged.
    std::complex<double> x = Dsp::Goertzel::Bin<float>(std::span<const float>(AX, std::size_t(AN)), double(ABin));
    x *= std::polar(2.0 / double(AN), 2 * std::numbers::pi * double(ABin));
    AReal = float(x.real());
    AImag = float(x.imag());
}

// The optional outputs let a caller keep the complex value of a bin for PeakFraction without
// transforming the block twice.
float Power(const float* AX, int AN, float ABin, float* AReal = nullptr, float* AImag = nullptr)
{
    float re = 0, im = 0;
    Bin(AX, AN, ABin, re, im);
    if (AReal)
        *AReal = re;
    if (AImag)
        *AImag = im;
    return re * re + im * im;
}

// The window is cached by length and rebuilt only when AN changes. The search and
// GoertzelRealImagHamming share this one cache. AN must be at least 2, as AN - 1 is a divisor, and
// must not pass the array's capacity; neither is checked here.
void EnsureHamming(TLeaderState& L, int AN)
{
    if (L.HamWinLen == AN)
        return;
    L.HamWinLen = AN;
    L.dblHamAng = 2 * std::numbers::pi_v<float> / float(AN - 1);
    for (int i = 0; i < AN; ++i)
        L.dblHamWin[std::size_t(i)] = 0.54f - 0.46f * std::cos(float(i) * L.dblHamAng);
}

void EnsureHanning(TLeaderState& L, int AN)
{
    if (L.HanWinLen == AN)
        return;
    L.HanWinLen = AN;
    L.dblHanAng = 2 * std::numbers::pi_v<float> / float(AN - 1);
    for (int i = 0; i < AN; ++i)
        L.dblHanWin[std::size_t(i)] = 0.5f - 0.5f * std::cos(float(i) * L.dblHanAng);
}

// The power of the stronger tone when one is four times the other, else their
// geometric mean.
float TonePower(float APL, float APU)
{
    if (APL > 4 * APU)
        return APU;
    if (APU > 4 * APL)
        return APL;
    return std::sqrt(APL * APU);
}

// AK needs a neighbour on both sides in the arrays. The result is in bins, so the caller
// multiplies it by the bin width.
float PeakFraction(const float* ARe, const float* AIm, int AK)
{
    float mag = 0;
    return SpectralPeakLocator(ARe[AK - 1], AIm[AK - 1], ARe[AK], AIm[AK], ARe[AK + 1], AIm[AK + 1], mag);
}

float Phase(const std::int16_t* ASamples, int AStart, int AN, float ABin)
{
    float re = 0, im = 0;
    GoertzelRealImag(ASamples, AStart, AN, ABin, re, im);
    return std::atan2(im, re);
}

// One correction is enough because AD is the difference of two atan2 results and so lies within
// two pi of zero. A difference of 3.5 becomes about -2.78.
float Wrap(float AD)
{
    const float pi = std::numbers::pi_v<float>;
    if (AD > pi)
        AD -= 2 * pi;
    else if (AD < -pi)
        AD += 2 * pi;
    return AD;
}

} // namespace

// Built on the first call and then shared. The difference of the sines never passes 2, so the
// values stay within 28600 and fit 16 bits. The 50 Hz spacing makes the envelope zero at the
// symbol's start and largest in its middle, which gives the correlator a shape to lock to.
const std::array<std::int16_t, 240>& TwoToneLeaderTemplate()
{
    static const std::array<std::int16_t, 240> t = [] {
        std::array<std::int16_t, 240> v{};
        const double w = 2 * std::numbers::pi / 12000.0;
        for (int n = 0; n < 240; ++n)
            v[std::size_t(n)] =
                std::int16_t(std::nearbyint(28600.0 * 0.5 * (std::sin(w * 1475 * n) - std::sin(w * 1525 * n))));
        return v;
    }();
    return t;
}

void GoertzelRealImag(const std::int16_t* ASamples, int AStart, int AN, float ABin, float& AReal, float& AImag)
{
    // The length is checked before the copy because x holds only KGoertzelCap floats. On refusal
    // the outputs keep what the caller put there, which is why Phase presets them to 0.
    if (AN < 1 || AN > KGoertzelCap)
        return;
    float x[KGoertzelCap];
    for (int i = 0; i < AN; ++i)
        x[i] = float(ASamples[AStart + i]);
    Bin(x, AN, ABin, AReal, AImag);
}

void GoertzelRealImagWindowed(const std::int16_t* ASamples, int AStart, int AN, float ABin, const float* AWindow,
                              float& AReal, float& AImag)
{
    if (AN < 1 || AN > KGoertzelCap)
        return;
    float x[KGoertzelCap];
    for (int i = 0; i < AN; ++i)
        x[i] = float(ASamples[AStart + i]) * AWindow[i];
    Bin(x, AN, ABin, AReal, AImag);
}

void GoertzelRealImagHanning(TArdopContext& ACtx, const std::int16_t* ASamples, int AStart, int AN, float ABin,
                             float& AReal, float& AImag)
{
    // Two samples are the least a window can have, since its angle is divided by AN - 1.
    if (AN < 2 || AN > KHanWinCap)
        return;
    TLeaderState& L = ACtx.Ldr;
    EnsureHanning(L, AN);
    float x[KHanWinCap];
    for (int i = 0; i < AN; ++i)
        x[i] = float(ASamples[AStart + i]) * L.dblHanWin[std::size_t(i)];
    Bin(x, AN, ABin, AReal, AImag);
}

void GoertzelRealImagHamming(TArdopContext& ACtx, const std::int16_t* ASamples, int AStart, int AN, float ABin,
                             float& AReal, float& AImag)
{
    if (AN < 2 || AN > KHamWinCap)
        return;
    TLeaderState& L = ACtx.Ldr;
    EnsureHamming(L, AN);
    float x[KHamWinCap];
    for (int i = 0; i < AN; ++i)
        x[i] = float(ASamples[AStart + i]) * L.dblHamWin[std::size_t(i)];
    Bin(x, AN, ABin, AReal, AImag);
}

float SpectralPeakLocator(float AXm1Re, float AXm1Im, float AX0Re, float AX0Im, float AXp1Re, float AXp1Im,
                          float& AMag)
{
    const float mm = std::sqrt(AXm1Re * AXm1Re + AXm1Im * AXm1Im);
    const float m = std::sqrt(AX0Re * AX0Re + AX0Im * AX0Im);
    const float mp = std::sqrt(AXp1Re * AXp1Re + AXp1Im * AXp1Im);
    AMag = m;
    // Magnitudes 0, 1, 1 give 1.22 x 1 / 2 = 0.61 of a bin upwards; equal neighbours give 0. Three
    // zero bins give 0/0, a NaN, which the search's tests for a fraction below 1 reject.
    return 1.22f * (mp - mm) / (mm + m + mp);
}

// Works from coarse to fine: an optional wide scan finds the tone pair, S:N is tested over the
// full window and over its first 40 ms, and the peaks then refine the offset. Only a second
// estimate that agrees with the stored one returns 1 and changes the receiver's state.
int SearchFor2ToneLeader3(TArdopContext& ACtx, const std::int16_t* ASamples, int ACount, float& AOffsetHz,
                          int& ASnDb, bool ASilent)
{
    if (ACount < KLeaderWindow || ASamples == nullptr)
        return 0;
    TLeaderState& L = ACtx.Ldr;
    const THostSettings& h = ACtx.Host;
    constexpr int n = KLeaderWindow;
    const std::uint64_t now = getTicks(ACtx);
    // No accepted frame type yet counts as long ago: the clock starts near 0.
    const bool wide = h.TuningRange > 0 &&
                      (L.dttLastGoodFrameTypeDecode == 0 || now - L.dttLastGoodFrameTypeDecode >= 20001);
    // A silent window (hours of it in a WAV file's padding) ends as the transforms
    // would end it: no pair in the wide search, else no S:N.
    static constexpr std::array<std::int16_t, KLeaderWindow> zeros{};
    if (ASilent || std::memcmp(ASamples, zeros.data(), sizeof zeros) == 0) {
        // The NaN stands for an S:N that could not be measured. The wide case forgets the prior
        // offset instead, just as a scan without a tone pair does below.
        if (wide || (h.TuningRange > 0 && std::fabs(AOffsetHz) > float(h.TuningRange)))
            L.dblPriorFineOffset = 1000;
        else
            L.dblSNdBPwr = std::numeric_limits<float>::quiet_NaN();
        return 0;
    }
    EnsureHamming(L, n);
    float* win = L.Windowed.data();
    float* plain = L.Plain.data();
    // The plain copy is kept for the early measurement: its 480 samples would see only the rising
    // part of a window made for the full length.
    for (int i = 0; i < n; ++i) {
        plain[i] = float(ASamples[i]);
        win[i] = plain[i] * L.dblHamWin[std::size_t(i)];
    }
    float coarse = AOffsetHz;
    if (wide) {
        // The margin l narrows the scan to the tuning range. For 100 Hz, l is 10 and i runs from
        // 15 to 35, which is -100 to +100 Hz around i = 25. The bounds on i keep i - 5 and i + 10
        // inside the bins computed here.
        const int l = std::max(0, (200 - h.TuningRange) / 10);
        float p[56] = {}, re[56] = {}, im[56] = {};
        for (int m = l; m <= 55 - l; ++m)
            p[m] = Power(win, n, float(m) + 122.5f, &re[m], &im[m]);
        int best = -1;
        float bestScore = 0;
        for (int i = l + 5; i <= 45 - l; ++i) {
            // The geometric mean of two bins 50 Hz apart is divided by the mean of four bins lying
            // 30 and 50 Hz outside the pair. A single strong carrier scores low because its
            // partner bin is weak.
            const float score = std::sqrt(p[i] * p[i + 5]) / (0.25f * (p[i - 5] + p[i - 3] + p[i + 8] + p[i + 10]));
            if (score > bestScore) {
                bestScore = score;
                best = i;
            }
        }
        if (best < 0) {
            L.dblPriorFineOffset = 1000;
            return 0;
        }
        float sum = 0;
        int valid = 0;
        // A peak fraction of a whole bin or more is not believed; one believable tone is enough to
        // refine the pair.
        for (const int k : {best, best + 5}) {
            const float d = PeakFraction(re, im, k);
            if (std::fabs(d) < 1) {
                sum += d;
                ++valid;
            }
        }
        if (valid == 0) {
            L.dblPriorFineOffset = 1000;
            return 0;
        }
        // Index 25 is bin 147.5, the lower tone at 1475 Hz, hence no offset. With best = 27 and
        // fractions 0.2 and 0.4 the offset is (2 + 0.3) x 10 = 23 Hz.
        coarse = (float(best - 25) + sum / float(valid)) * 10;
        if (!(coarse < 999))
            coarse = AOffsetHz;
    }
    // This also catches a fallback offset from the caller that lies outside the range. A range of
    // 0 switches both the scan and this limit off.
    if (h.TuningRange > 0 && std::fabs(coarse) > float(h.TuningRange)) {
        L.dblPriorFineOffset = 1000;
        return 0;
    }

    // Fine measurement in 10 Hz bins at the coarse offset.
    const float fb = coarse / 10;
    // Noise is the mean power 25 and 50 Hz outside each tone: 1425, 1450, 1550 and 1575 Hz before
    // the offset is added.
    const float n1 = (Power(win, n, 142.5f + fb) + Power(win, n, 145 + fb) + Power(win, n, 155 + fb) +
                      Power(win, n, 157.5f + fb)) /
                     4;
    float re[3] = {}, im[3] = {}, reU[3] = {}, imU[3] = {};
    for (int k = 0; k < 3; ++k)
        Power(win, n, 146.5f + float(k) + fb, &re[k], &im[k]);
    Power(win, n, 151.5f + fb, &reU[0], &imU[0]);
    Power(win, n, 152.5f + fb, &reU[1], &imU[1]);
    Power(plain, n, 153.5f + fb, &reU[2], &imU[2]);
    const float pl = re[1] * re[1] + im[1] * im[1];
    const float pu = reU[1] * reU[1] + imU[1] * imU[1];
    L.dblSNdBPwr = 10 * std::log10(TonePower(pl, pu) / n1);

    // Early measurement: the first 40 ms in 25 Hz bins.
    const float eb = coarse / 25;
    float n2 = (Power(plain, 480, 57 + eb) + Power(plain, 480, 58 + eb) + Power(plain, 480, 62 + eb) +
                Power(plain, 480, 63 + eb)) /
               4;
    // The floor keeps near-silent noise bins from giving a huge or infinite ratio.
    n2 = std::max(n2, 1000.0f);
    const float early = 10 * std::log10(TonePower(Power(plain, 480, 59 + eb), Power(plain, 480, 61 + eb)) / n2);
    // The test is written as a negation so that a NaN in either figure fails it. The early figure
    // ensures that the leader already fills the start of the window.
    if (!(L.dblSNdBPwr > float(h.Squelch + 4) && early > float(h.Squelch)))
        return 0;

    const float dL = PeakFraction(re, im, 1);
    const float dU = PeakFraction(reU, imU, 1);
    const float xl = std::sqrt(pl), xu = std::sqrt(pu);
    const float b = (dL * xl + dU * xu) / (xl + xu);
    if (!(std::fabs(b) < 1))
        return 0;
    // The amplitude-weighted fraction is in 10 Hz bins and one search moves the offset by at most
    // 3 Hz: 0.2 gives 2 Hz, 0.5 gives 3 Hz.
    const float correction = b > 0 ? std::min(b * 10, 3.0f) : std::max(b * 10, -3.0f);
    const float offset = coarse + correction;
    // Handed back before the agreement test, so the caller's next search can start from it even
    // when this one returns 0.
    AOffsetHz = offset;

    // A stored 1000 can never agree, so a first estimate is only remembered. After 12 Hz, a result
    // of 14 Hz is accepted, while 16 Hz replaces the 12 and waits for another search.
    if (!(std::fabs(L.dblPriorFineOffset - offset) < 2.9f)) {
        L.dblPriorFineOffset = offset;
        return 0;
    }
    ACtx.Log.Write(LOGDEBUG, "", "Prior-Offset= %f", double(L.dblPriorFineOffset - offset));
    char capture[KDecodeCaptureCap];
    // The subtractions refer S:N to a 3 kHz bandwidth: 10 log10(3000 / 25) is about 20.8 for the
    // early bins and 10 log10(3000 / 10) is 24.77 for the full ones.
    std::snprintf(capture, sizeof capture, "Ldr; S:N(3KHz) Early= %f dB, Full %f dB, Offset= %f Hz: ",
                  double(early - 20.8f), double(L.dblSNdBPwr - 24.77f), double(offset));
    L.strDecodeCapture = capture;
    if (L.AccumulateStats) {
        ++L.intLeaderDetects;
        L.dblLeaderSNAvg += (L.dblSNdBPwr - L.dblLeaderSNAvg) / float(L.intLeaderDetects);
    }
    TReceiveState& r = ACtx.Rx;
    // With the leader centred on 1500 Hz plus the offset, an oscillator at 3000 Hz plus the same
    // offset makes the difference 1500 Hz whatever the offset is. The increment is in radians per
    // sample.
    r.dblNCOFreq = 3000 + offset;
    r.dblNCOPhaseInc = r.dblNCOFreq * 6.283185f / 12000;
    L.dttStartRmtLeaderMeasure = now;
    r.dttLastLeaderDetect = now;
    r.State = AcquireSymbolSync;
    ASnDb = int(L.dblSNdBPwr - 24.77f);
    L.dblPriorFineOffset = 1000;
    return 1;
}

int EnvelopeCorrelator(TArdopContext& ACtx)
{
    TReceiveState& r = ACtx.Rx;
    TLeaderState& L = ACtx.Ldr;
    // The block is 720 samples because the highest index read below is 120 + 359 + 239 = 718.
    if (r.intFilteredMixedSamplesLength < r.intMFSReadPtr + 720)
        return -1;
    std::int16_t* f = L.Envelope.data();
    Filter75Hz(ACtx, f, 720);
    const auto& t = TwoToneLeaderTemplate();
    // Products reach 9e8 and a sum of 240 of them passes 32 bits.
    std::int64_t corMax = 0, maxProduct = 0;
    int best = 0;
    for (int j = 0; j < 360; ++j) {
        std::int64_t c = 0;
        for (int k = 0; k < 240; ++k) {
            const std::int64_t p = std::int64_t(t[std::size_t(k)]) * f[j + 120 + k];
            c += p;
            maxProduct = std::max(maxProduct, p < 0 ? -p : p);
        }
        // The sign is dropped because a leader symbol may arrive with either polarity.
        const std::int64_t a = c < 0 ? -c : c;
        if (a > corMax) {
            corMax = a;
            best = j;
        }
    }
    const double ratio = maxProduct > 0 ? double(corMax) / double(maxProduct) : 0.0;
    if (L.AccumulateStats) {
        ++L.intEnvelopeCors;
        L.dblAvgCorMaxToMaxProduct += (float(ratio) - L.dblAvgCorMaxToMaxProduct) / float(L.intEnvelopeCors);
    }
    // Comparing with the largest single product makes the test independent of signal level. The
    // ratio could reach 240 at most, and a peak must pass 40.
    if (maxProduct > 0 && corMax > 40 * maxProduct) {
        ACtx.Log.Write(LOGDEBUG, "", "EnvelopeCorrelator CorMax:MaxProd= %f  J= %d", ratio, best);
        return best;
    }
    return -1;
}

int Acquire2ToneLeaderSymbolFraming(TArdopContext& ACtx)
{
    TReceiveState& r = ACtx.Rx;
    const int a = r.intMFSReadPtr;
    if (r.intFilteredMixedSamplesLength - a < 860)
        return 0;
    const int j = EnvelopeCorrelator(ACtx);
    // Without an envelope peak there is no symbol position to frame: the leader is
    // given up rather than framed one sample early.
    if (j < 0)
        return 0;
    const float pi = std::numbers::pi_v<float>;
    float minError = 5000;
    int atMin = 0;
    for (int s = -2; s <= 2; ++s) {
        const float phi = Phase(r.intFilteredMixedSamples.data(), a + j + s, 120, 30);
        const float error = std::fabs(phi - pi * std::ceil(phi / pi));
        if (error < minError) {
            minError = error;
            atMin = s;
        }
    }
    // From here the read pointer stands on a symbol start, which the 240-sample steps of
    // AcquireFrameSyncRSB rely on.
    r.intMFSReadPtr = a + j + atMin;
    ACtx.Log.Write(LOGDEBUG, "", "[Acquire2ToneLeaderSymbolFraming] intIatMinError= %d", atMin);
    r.State = AcquireFrameSync;
    if (ACtx.Ldr.AccumulateStats)
        ++ACtx.Ldr.intLeaderSyncs;
    return 1;
}

int AcquireFrameSyncRSB(TArdopContext& ACtx)
{
    TReceiveState& r = ACtx.Rx;
    TLeaderState& L = ACtx.Ldr;
    int a = r.intMFSReadPtr;
    const int len = r.intFilteredMixedSamplesLength;
    if (len - a < 720)
        return 0;
    const std::int16_t* x = r.intFilteredMixedSamples.data();
    float p1 = Phase(x, a, 240, 30);
    float p2 = Phase(x, a + 240, 240, 30);
    const int symbols = (len - a) / 240;
    a += 480;
    // Each pass compares three neighbouring symbols at 1500 Hz. Phases 0, pi, 0 are plain
    // alternation and go on; 0, pi, pi are the sync. The limits are 120 and 60 degrees.
    for (int i = 0; i < symbols - 2; ++i) {
        const float p3 = Phase(x, a, 240, 30);
        const float d1 = Wrap(p1 - p2);
        const float d2 = Wrap(p2 - p3);
        // Two symbols of opposite polarity, then one that repeats the last: the sync.
        if (std::fabs(d1) > 2.0945f && std::fabs(d2) < 1.0471f) {
            // Counted from the start of the buffer at 12 samples a millisecond: a = 2430 gives 200
            // ms.
            L.intLeaderRcvdMs = (a - 30) / 12;
            // Skips the sync symbol itself, which starts at a.
            r.intMFSReadPtr = a + 240;
            if (L.AccumulateStats)
                ++L.intFrameSyncs;
            return 1;
        }
        a += 240;
        p1 = p2;
        p2 = p3;
    }
    // The last two whole symbols are kept as the first pair of the next call, so a sync that
    // straddles two calls is not missed. From 0 with 1000 samples, four symbols are tested and the
    // pointer ends at 480.
    r.intMFSReadPtr = a - 480;
    return 0;
}

} // namespace Ardop
