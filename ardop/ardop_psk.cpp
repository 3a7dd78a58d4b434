/*
 * Turns the filtered samples of one 4PSK, 8PSK or 16QAM payload into bytes. Demod takes samples as
 * they arrive: it first finds the symbol timing and measures a reference symbol, then appends
 * phase differences and magnitudes to one row per carrier in ACtx.Psk until SymbolsLeft runs out.
 * EndOfPayload then removes the tuning drift, decides the bits, runs error correction, and for
 * carriers that still fail averages in earlier copies from ACtx.Mem and tries again. The carriers
 * share one row length, intPhasesLen, and a carrier already marked good in CarrierOk is passed
 * over at each stage.
 */
#include "ardop_psk.h"

#include "ardop_context.h"
#include "ardop_host_link.h"
#include "ardop_leader.h"
#include "ardop_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Ardop {

namespace {

bool IsQam(const char* AMod)
{
    return std::strcmp(AMod, "16QAM") == 0;
}

// Symbols per character of demodulation: 4PSK 4 (a byte), 8PSK 8 (three), 16QAM 2 (a byte).
int SymbolsPerChar(const char* AMod)
{
    return IsQam(AMod) ? 2 : AMod[0] == '8' ? 8 : 4;
}

// Moves the unread tail to the front of the buffer, so the next call to Demod can start at
// position 0. With 1000 samples and 480 used, samples 480 to 999 become 0 to 519. A negative
// remainder is logged and treated as an empty buffer.
void WaitForSamples(TArdopContext& ACtx, int APos, int ARemaining)
{
    TReceiveState& r = ACtx.Rx;
    if (ARemaining < 0) {
        ACtx.Log.Write(LOGERROR, "", "Corrupt intFilteredMixedSamplesLength (%d)", ARemaining);
        ARemaining = 0;
    }
    // The source and destination can overlap, which memmove allows and memcpy does not.
    std::memmove(r.intFilteredMixedSamples.data(), r.intFilteredMixedSamples.data() + APos,
                 std::size_t(ARemaining) * sizeof(std::int16_t));
    r.intFilteredMixedSamplesLength = ARemaining;
    r.intMFSReadPtr = 0;
}

// Each transmitted symbol is a carrier under a half-sine envelope of 120 samples. A
// window of that same shape is the matched filter, and its bin is blind to carriers
// 200 Hz away, which a Hanning window leaks at -21 dB each: enough, on the inner
// carriers of a frame, to floor 8PSK and 16QAM with errors at any S:N.
const std::array<float, 120>& PulseWindow()
{
    // Built on the first call and shared from then on. Dividing by 119 puts the zeros of the half
    // sine on the first and the last sample.
    static const std::array<float, 120> w = [] {
        std::array<float, 120> v{};
        for (std::size_t n = 0; n < v.size(); ++n)
            v[n] = float(std::sin(std::numbers::pi * double(n) / 119.0));
        return v;
    }();
    return w;
}

// The pulse window has exactly 120 entries, so a block of another length must take the Hanning
// path or the window would be read past its end.
void PulseBin(TArdopContext& ACtx, int AStart, int AN, float ABin, float& ARe, float& AIm)
{
    const std::int16_t* x = ACtx.Rx.intFilteredMixedSamples.data();
    if (AN == int(PulseWindow().size()))
        GoertzelRealImagWindowed(x, AStart, AN, ABin, PulseWindow().data(), ARe, AIm);
    else
        GoertzelRealImagHanning(ACtx, x, AStart, AN, ABin, ARe, AIm);
}

// One 120-sample symbol of carrier AC at AStart: magnitude and phase (mrad).
void MeasureSymbol(TArdopContext& ACtx, int AStart, int AC, int& AMag, int& APhase)
{
    TPskDemodState& p = ACtx.Psk;
    float re = 0, im = 0;
    PulseBin(ACtx, AStart, p.intNforGoertzel[std::size_t(AC)], p.dblFreqBin[std::size_t(AC)], re, im);
    // The rows hold 16-bit values, so a strong symbol is held at 32767 instead of wrapping to a
    // negative magnitude.
    AMag = std::min(32767, int(std::sqrt(re * re + im * im)));
    APhase = int(1000 * std::atan2(im, re));
}

// Where (0..2 x KPskLead) the symbols start: the largest summed magnitude of the first
// symbols of every carrier.
int PskSymbolTiming(TArdopContext& ACtx)
{
    TReceiveState& r = ACtx.Rx;
    const int n = std::clamp(r.intNumCar, 1, KMaxCarriers);
    // Magnitudes are summed, not complex values, so the unknown phase of each symbol cannot cancel
    // the total. Frequencies become bins of 100 Hz: 1500 Hz is bin 15.
    const auto metric = [&](int AD) {
        float m = 0;
        for (int c = 0; c < n; ++c)
            for (int k = 0; k < KPskTimingSymbols; ++k) {
                float re = 0, im = 0;
                PulseBin(ACtx, AD + 120 * k, 120, float(PskCarrierHz(n, c)) / 100.0f, re, im);
                m += std::sqrt(re * re + im * im);
            }
        return m;
    };
    int best = KPskLead;
    float bestMetric = -1;
    // Steps of two halve the work of the scan. The comparison is strict, so of equal offsets the
    // earliest is kept.
    for (int d = 0; d <= 2 * KPskLead; d += 2)
        if (const float m = metric(d); m > bestMetric) {
            bestMetric = m;
            best = d;
        }
    // The even steps found the neighbourhood; the odd ones either side finish it.
    const int coarse = best;
    // The neighbours are taken from the saved coarse value because best may change during this
    // loop. At either end of the range one neighbour falls outside and is skipped.
    for (const int d : {coarse - 1, coarse + 1})
        if (d >= 0 && d <= 2 * KPskLead)
            if (const float m = metric(d); m > bestMetric) {
                bestMetric = m;
                best = d;
            }
    return best;
}

// Measures the reference symbol of each carrier, so RefStart must be set before this runs. Its
// phase is what the first data symbol is compared with, and its magnitude sets the starting level
// that separates the two 16QAM amplitudes.
void InitDemod(TArdopContext& ACtx, int AMode)
{
    TPskDemodState& p = ACtx.Psk;
    TReceiveState& r = ACtx.Rx;
    p.intPSKMode = AMode;
    // Keeps later calls of Demod for the same frame from searching the timing again, which would
    // discard the rows gathered so far.
    r.PSKInitDone = 1;
    p.intPhasesLen = 0;
    r.intSampPerSym = 120;
    const int n = std::clamp(r.intNumCar, 1, KMaxCarriers);
    for (int c = 0; c < n; ++c) {
        const std::size_t i = std::size_t(c);
        p.intNforGoertzel[i] = 120;
        p.dblFreqBin[i] = float(PskCarrierHz(n, c)) / 100.0f;
        int mag = 0, phase = 0;
        MeasureSymbol(ACtx, p.RefStart, c, mag, phase);
        p.intPSKPhase_1[i] = std::int16_t(phase);
        // A reference magnitude of 1000 gives a threshold of 750, halfway between a full and a
        // half amplitude.
        p.intCarMagThreshold[i] = std::int16_t(int(float(mag) * 0.75f));
    }
}

// ASymbols symbols of carrier AC from AStart onto its phase and magnitude rows.
void DemodSymbols(TArdopContext& ACtx, int AStart, int AC, int ASymbols)
{
    TPskDemodState& p = ACtx.Psk;
    const std::size_t c = std::size_t(AC);
    // Symbols beyond the row capacity are not stored, and the length then stays at the cap.
    for (int k = 0; k < ASymbols && p.intPhasesLen < KCarrierSymbolsCap; ++k) {
        int mag = 0, phase = 0;
        MeasureSymbol(ACtx, AStart + 120 * k, AC, mag, phase);
        p.intMags[c][std::size_t(p.intPhasesLen)] = std::int16_t(mag);
        // The data lies in the change of phase, previous minus current, so an unknown but constant
        // carrier phase drops out. The current phase then becomes the reference for the next
        // symbol.
        p.intPhases[c][std::size_t(p.intPhasesLen)] = std::int16_t(ComputeAng1_Ang2(p.intPSKPhase_1[c], phase));
        ++p.intPhasesLen;
        p.intPSKPhase_1[c] = std::int16_t(phase);
    }
}

// Writes the bytes into the carrier's own block. Both decoders return at once for a carrier that
// is already good, so its block stays as it was.
void DecideCarrier(TArdopContext& ACtx, int AC, bool AQam)
{
    if (AQam)
        Decode1CarQAM(ACtx, FrameDataBlock(ACtx, AC), AC);
    else
        Decode1CarPSK(ACtx, FrameDataBlock(ACtx, AC), AC);
}

// The end of the payload: every carrier decided and corrected, memory ARQ, and the
// search starts again.
void EndOfPayload(TArdopContext& ACtx, bool AQam)
{
    TReceiveState& r = ACtx.Rx;
    TPskDemodState& p = ACtx.Psk;
    TMemoryArq& m = ACtx.Mem;
    ACtx.Fsk.DecodeCompleteTime = getTicks(ACtx);
    const int n = std::clamp(r.intNumCar, 1, KMaxCarriers);
    // This must come before any decision: a steady advance per symbol would push phases over the
    // sector limits of Psk4Symbol and Psk8Symbol.
    RemoveCommonPhaseAdvance(ACtx);
    if (AQam)
        CorrectPhaseForTuningOffset(ACtx, p.intPhases[0].data(), p.intPhasesLen, r.strMod);
    // Rated before the averaging below rewrites the rows, so the figure describes this reception
    // alone, as seen on the last carrier.
    ACtx.Fsk.intLastRcvdFrameQuality = UpdatePhaseConstellation(
        ACtx, p.intPhases[std::size_t(n - 1)].data(), p.intMags[std::size_t(n - 1)].data(), p.intPhasesLen, r.strMod,
        AQam);
    // Rebuilds the frame from length 0, each carrier's data following that of the one before. It
    // can therefore run a second time without doubling the length.
    const auto correctAll = [&] {
        r.frameLen = 0;
        for (int c = 0; c < n; ++c)
            r.frameLen += CorrectRawDataWithRS(ACtx, FrameDataBlock(ACtx, c), ACtx.Dec.bytData.data() + r.frameLen,
                                               r.intDataLen, r.intRSLen, r.intFrameType, c);
    };
    for (int c = 0; c < n; ++c)
        DecideCarrier(ACtx, c, AQam);
    correctAll();
    bool again = false;
    for (int c = 0; c < n; ++c) {
        if (m.CarrierOk[std::size_t(c)])
            continue;
        if (AQam)
            SaveQAMSamples(ACtx, c);
        else
            SavePSKSamples(ACtx, c);
        // A count of 1 means only this copy is stored, so deciding again would give the same bits.
        // From 2 on, the working rows hold averages and are worth a new decision.
        if (m.intSumCounts[std::size_t(c)] > 1) {
            DecideCarrier(ACtx, c, AQam);
            again = true;
        }
    }
    if (again) {
        ACtx.Log.Write(LOGDEBUG, "", AQam ? "DemodQAM retry RS on MEM ARQ Corrected frames"
                                          : "DemodPSK retry RS on MEM ARQ Corrected frames");
        // The whole frame is put together again, since the place of each carrier's data depends on
        // the lengths before it.
        correctAll();
        // A success of the averaging is counted only when every carrier of the frame is good.
        if (std::all_of(m.CarrierOk.begin(), m.CarrierOk.begin() + n, [](std::uint8_t AOk) { return AOk != 0; })) {
            if (AQam)
                ++p.intGoodQAMSummationDecodes;
            else
                ++p.intGoodPSKSummationDecodes;
        }
    }
    // Samples left behind the payload are dropped too, so the leader search begins with empty
    // buffers.
    r.State = SearchingForLeader;
    r.intFilteredMixedSamplesLength = 0;
    r.intMFSReadPtr = 0;
    r.rawSamplesLength = 0;
}

// Called repeatedly while a frame is being received. Each call consumes as many whole symbol
// groups as the buffer allows and leaves the rest for the next one.
void Demod(TArdopContext& ACtx, bool AQam)
{
    TReceiveState& r = ACtx.Rx;
    TPskDemodState& p = ACtx.Psk;
    if (r.State != AcquireFrame)
        return;
    const int M = AQam ? 2 : SymbolsPerChar(r.strMod);
    const int n = std::clamp(r.intNumCar, 1, KMaxCarriers);
    int pos = 0;
    int remaining = r.intFilteredMixedSamplesLength;
    if (!r.PSKInitDone) {
        // The second term is the farthest sample the timing scan reads: its last offset plus all
        // the timing symbols. The larger term wins, so the scan stays within the received samples.
        const int waitFor = std::max(AQam ? 9 * 120 + 10 : 300 * M, 2 * KPskLead + 120 * KPskTimingSymbols);
        if (remaining < waitFor) {
            WaitForSamples(ACtx, 0, remaining);
            return;
        }
        p.RefStart = PskSymbolTiming(ACtx);
        if (AQam)
            InitDemodQAM(ACtx);
        else
            InitDemodPSK(ACtx);
        // Data starts one symbol after the reference, which InitDemod has already used.
        pos = p.RefStart + 120;
        remaining -= pos;
    }
    // More than one group must be present before one is taken: 4PSK waits for 720 samples and
    // consumes 480, 16QAM waits for 970 and consumes 240.
    const int need = AQam ? 8 * 120 + 10 : 180 * M;
    while (remaining >= need) {
        const int first = p.intPhasesLen;
        for (int c = 0; c < n; ++c) {
            // Each carrier writes the same columns of its own row, so the shared length is rewound
            // before each one.
            p.intPhasesLen = first;
            // A good carrier is not measured, but the length moves on as if it were. Otherwise a
            // good last carrier would leave the length at its old value and the next group would
            // overwrite this one.
            if (ACtx.Mem.CarrierOk[std::size_t(c)])
                p.intPhasesLen = std::min(first + M, KCarrierSymbolsCap);
            else if (AQam)
                Demod1CarQAMChar(ACtx, pos, c);
            else
                Demod1CarPSKChar(ACtx, pos, c);
        }
        // SymbolsLeft counts bytes per carrier: eight 8PSK symbols carry 24 bits, so three are
        // taken off, while the other groups carry one byte.
        r.SymbolsLeft -= M == 8 && !AQam ? 3 : 1;
        pos += M * 120;
        remaining -= M * 120;
        // Steps of three can pass zero: 10 bytes left take four 8PSK groups and end at -2.
        if (r.SymbolsLeft <= 0) {
            EndOfPayload(ACtx, AQam);
            return;
        }
        if (r.State != AcquireFrame)
            return;
    }
    WaitForSamples(ACtx, pos, remaining);
}

} // namespace

// The 0x40 row has eight codes and the other three have six, so 0x47 is accepted and 0x57 is not.
bool IsPskOrQamType(int AType)
{
    return (AType >= 0x40 && AType <= 0x47) || (AType >= 0x50 && AType <= 0x55) || (AType >= 0x60 && AType <= 0x65) ||
           (AType >= 0x70 && AType <= 0x75);
}

// Carrier 0 is the highest and each next one lies 200 Hz lower. Even counts are centred on 1500
// Hz: two give 1600 and 1400, eight run from 2200 down to 800.
int PskCarrierHz(int ACarriers, int AC)
{
    return ACarriers == 1 ? 1500 : (ACarriers / 2) * 200 + 1400 - 200 * AC;
}

// Difference of two angles in milliradians, wrapped to half a turn either way. For inputs within
// ±3142 one correction is enough: -3000 minus 3000 is -6000, which becomes 284.
int ComputeAng1_Ang2(int AAng1, int AAng2)
{
    int d = AAng1 - AAng2;
    if (d < -3142)
        d += 6284;
    else if (d > 3142)
        d -= 6284;
    return d;
}

// Adds the two angles as unit vectors with equal weight, so the average holds across the wrap:
// 3100 and -3100 average to about half a turn, where a plain mean would give 0.
int WeightedAngleAvg(int AAng1, int AAng2)
{
    const double a = AAng1 / 1000.0, b = AAng2 / 1000.0;
    const double v = std::atan2(std::sin(a) + std::sin(b), std::cos(a) + std::cos(b)) * 1000;
    // Truncated, but a whole milliradian a rounding error short of itself stays whole.
    return int(v + std::copysign(1e-6, v));
}

// Quarter-turn sectors centred on 0, 1571, 3142 and -1571. Symbol 2 straddles the wrap and so
// needs two tests; what remains, -2355 to -786, is symbol 3.
int Psk4Symbol(int APhase)
{
    if (APhase >= -785 && APhase <= 785)
        return 0;
    if (APhase >= 786 && APhase <= 2355)
        return 1;
    if (APhase >= 2356 || APhase <= -2356)
        return 2;
    return 3;
}

// The same with eight sectors of about 785. Symbol 4 straddles the wrap, and the remainder, -1178
// to -393, is symbol 7.
int Psk8Symbol(int APhase)
{
    if (APhase >= -392 && APhase <= 392)
        return 0;
    if (APhase >= 393 && APhase <= 1178)
        return 1;
    if (APhase >= 1179 && APhase <= 1964)
        return 2;
    if (APhase >= 1965 && APhase <= 2750)
        return 3;
    if (APhase >= 2751 || APhase <= -2752)
        return 4;
    if (APhase >= -2751 && APhase <= -1966)
        return 5;
    if (APhase >= -1965 && APhase <= -1179)
        return 6;
    return 7;
}

void InitDemodPSK(TArdopContext& ACtx)
{
    InitDemod(ACtx, ACtx.Rx.strMod[0] == '8' ? 8 : 4);
}

void InitDemodQAM(TArdopContext& ACtx)
{
    // 16QAM uses the eight phase steps of 8PSK; its fourth bit comes from the amplitude.
    InitDemod(ACtx, 8);
}

int Demod1CarPSKChar(TArdopContext& ACtx, int AStart, int AC)
{
    // The number of phase steps is also the group size: 4 symbols for one byte, 8 symbols for
    // three. Demod advances its position by itself and does not use the returned sample count.
    const int M = ACtx.Psk.intPSKMode;
    DemodSymbols(ACtx, AStart, AC, M);
    ACtx.Psk.intPSKSymbolCnt += M;
    return M * 120;
}

int Demod1CarQAMChar(TArdopContext& ACtx, int AStart, int AC)
{
    DemodSymbols(ACtx, AStart, AC, 2);
    ACtx.Psk.intQAMSymbolCnt += 2;
    return 240;
}

void DemodPSK(TArdopContext& ACtx)
{
    Demod(ACtx, false);
}

void DemodQAM(TArdopContext& ACtx)
{
    Demod(ACtx, true);
}

void Decode1CarPSK(TArdopContext& ACtx, std::uint8_t* AOut, int AC)
{
    if (AC < 0 || AC >= KMaxCarriers || ACtx.Mem.CarrierOk[std::size_t(AC)])
        return;
    TPskDemodState& p = ACtx.Psk;
    const std::int16_t* d = p.intPhases[std::size_t(AC)].data();
    const int len = std::min(p.intPhasesLen, KCarrierSymbolsCap);
    if (ACtx.Rx.strMod[0] == '8') {
        // Takes whole groups only, and only while three more bytes fit the block. The first symbol
        // ends up in the highest bits: 1 2 3 4 5 6 7 0 gives the bytes 29 CB B8 in hex.
        for (int g = 0; g + 8 <= len && 3 * g / 8 + 3 <= KPskBlockCap; g += 8) {
            std::uint32_t acc = 0;
            for (int k = 0; k < 8; ++k)
                acc = (acc << 3) | std::uint32_t(Psk8Symbol(d[g + k]));
            std::uint8_t* o = AOut + 3 * (g / 8);
            o[0] = std::uint8_t(acc >> 16);
            o[1] = std::uint8_t(acc >> 8);
            o[2] = std::uint8_t(acc);
        }
    } else {
        for (int i = 0; i + 4 <= len && i / 4 < KPskBlockCap; i += 4) {
            int b = 0;
            // Symbols 1 0 3 2 give binary 01001110, hex 4E.
            for (int k = 0; k < 4; ++k)
                b = (b << 2) | Psk4Symbol(d[i + k]);
            AOut[i / 4] = std::uint8_t(b);
        }
    }
    p.intPSKSymbolsDecoded += len;
}

void Decode1CarQAM(TArdopContext& ACtx, std::uint8_t* AOut, int AC)
{
    if (AC < 0 || AC >= KMaxCarriers || ACtx.Mem.CarrierOk[std::size_t(AC)])
        return;
    TPskDemodState& p = ACtx.Psk;
    const std::int16_t* d = p.intPhases[std::size_t(AC)].data();
    const std::int16_t* mag = p.intMags[std::size_t(AC)].data();
    const int len = std::min(p.intPhasesLen, KCarrierSymbolsCap);
    // Works on a copy of the threshold, so a second decision after averaging starts from the
    // reference level again.
    int T = p.intCarMagThreshold[std::size_t(AC)];
    for (int i = 0; i + 2 <= len && i / 2 < KPskBlockCap; i += 2) {
        int b = 0;
        for (int k = 0; k < 2; ++k) {
            const int m = mag[i + k];
            // The top bit marks the weaker amplitude. With a threshold of 750, magnitude 500 and
            // phase 785 give 8 + 1 = 9.
            const int nibble = (m < T ? 8 : 0) | Psk8Symbol(d[i + k]);
            // The threshold follows fading by a tenth per symbol. A weak symbol counts double, so
            // both amplitudes pull towards the same level: from 750, a magnitude of 1000 and one
            // of 500 each leave it at 750.
            T = (900 * T + (m < T ? 150 : 75) * m) / 1000;
            b = (b << 4) | nibble;
        }
        AOut[i / 2] = std::uint8_t(b);
    }
    p.intQAMSymbolsDecoded += len;
}

// Draws the constellation and rates it from 0 to 100 by the mean distance of the phases from their
// nearest step. For 4PSK a mean error of 0.1 rad rates 87, and phases spread evenly rate about 50.
// For 16QAM the spread of the two amplitudes lowers the result further.
int UpdatePhaseConstellation(TArdopContext& ACtx, const std::int16_t* APhases, const std::int16_t* AMags,
                             int ACount, const char* AMod, bool AQam)
{
    TPskDemodState& p = ACtx.Psk;
    clearDisplay(ACtx);
    const double pi = std::numbers::pi;
    const double b = std::strcmp(AMod, "4PSK") == 0 ? pi / 2 : pi / 4;
    const int count = std::min(ACount, KCarrierSymbolsCap);
    double quality = 0;
    // Fewer than two symbols leave nothing to rate.
    if (count >= 2) {
        int mx = 0;
        for (int i = 1; i < count; ++i)
            mx = std::max<int>(mx, AMags[i]);
        double qamFactor = 1;
        if (AQam) {
            double sumLow = 0, sumHigh = 0;
            int nLow = 0, nHigh = 0;
            for (int i = 1; i < count; ++i) {
                // A first split at three quarters of the peak gives the two mean amplitudes. The
                // spread is then measured around a split midway between those means.
                if (AMags[i] < 0.75 * mx) {
                    sumLow += AMags[i];
                    ++nLow;
                } else {
                    sumHigh += AMags[i];
                    ++nHigh;
                }
            }
            const double meanLow = nLow ? sumLow / nLow : 0, meanHigh = nHigh ? sumHigh / nHigh : 0;
            double eLow = 0, eHigh = 0;
            for (int i = 1; i < count; ++i) {
                if (AMags[i] > (meanLow + meanHigh) / 2)
                    eHigh += std::fabs(meanHigh - AMags[i]);
                else
                    eLow += std::fabs(meanLow - AMags[i]);
            }
            // An empty group (all symbols of one amplitude, or none with power) rates 0.
            qamFactor = nLow == 0 || nHigh == 0 || meanLow <= 0 || meanHigh <= 0
                            ? 0
                            : 1 - (eLow / (nLow * meanLow) + eHigh / (nHigh * meanHigh));
        }
        double errors = 0;
        for (int i = 1; i < count; ++i) {
            const double d = APhases[i] / 1000.0;
            errors += std::fabs(d - std::round(d / b) * b);
            // The strongest symbol is drawn at radius 42 around 44, so coordinates stay within 2
            // to 86. The test on mx avoids a division by zero on silence.
            const double rr = mx > 0 ? 42.0 * AMags[i] / mx : 0;
            mySetPixel(ACtx, std::uint8_t(int(44 + std::cos(d) * rr)), std::uint8_t(int(44 + std::sin(d) * rr)), 4);
        }
        // Large errors could make the rating negative, as could the amplitude factor, so both
        // steps stop at 0.
        quality = std::max(0.0, 100 - 200 * (errors / count) / b);
        if (AQam)
            quality = std::max(0.0, quality * qamFactor);
    }
    if (AQam) {
        p.intQAMQuality += int(quality);
        ++p.intQAMQualityCnts;
    } else {
        const std::size_t k = std::strcmp(AMod, "4PSK") == 0 ? 0 : 1;
        p.intPSKQuality[k] += int(quality);
        ++p.intPSKQualityCnts[k];
    }
    DrawAxes(ACtx, int(quality), AMod);
    return int(quality);
}

// Estimates a leftover phase offset from the residues and subtracts it in place, as a straight
// line over the frame when both ends give enough symbols, otherwise as one mean value. If too few
// residues are usable, the phases stay untouched.
void CorrectPhaseForTuningOffset(TArdopContext& ACtx, std::int16_t* APhases, int ACount, const char* AMod)
{
    const int count = std::min(ACount, KCarrierSymbolsCap);
    // Too few symbols to measure a drift by.
    if (count < 2)
        return;
    const int P = std::strcmp(AMod, "8PSK") == 0 || std::strcmp(AMod, "16QAM") == 0 ? 8 : 4;
    const int S = 6284 / P, L = 2793 / P;
    int sum = 0, n = 0, sumB = 0, nB = 0, sumE = 0, nE = 0;
    for (int i = 0; i < count; ++i) {
        // The residue keeps the sign of the phase, and only values within L count. With eight
        // steps S is 785 and L is 349: a phase of 800 leaves 15 and is used, one of 400 is left
        // out.
        const int r = APhases[i] % S;
        if (!((r >= 0 && r <= L) || (r >= -L && r < 0)))
            continue;
        sum += r;
        ++n;
        if (i <= count / 4) {
            sumB += r;
            ++nB;
        }
        if (i >= 3 * count / 4) {
            sumE += r;
            ++nE;
        }
    }
    const auto wrap = [](int AV) { return AV > 3142 ? AV - 6284 : AV < -3142 ? AV + 6284 : AV; };
    if (nB > count / 8 && nE > count / 8) {
        const int ab = sumB / nB, ae = sumE / nE;
        // Blends from the first quarter's mean to the last quarter's. With 40 and 120 over 100
        // symbols, symbol 50 loses 20 + 60 = 80.
        for (int i = 0; i < count; ++i)
            APhases[i] = std::int16_t(wrap(APhases[i] - ((ab * (count - i)) / count + (ae * i) / count)));
        ACtx.Log.Write(LOGDEBUG, "", "[CorrectPhaseForTuningOffset] AvgOffsetBeginning=%d AvgOffsetEnd=%d AccOffsetCnt=%d/%d",
                       ab, ae, n, count);
    } else if (n > count / 2) {
        const int mean = sum / n;
        for (int i = 0; i < count; ++i)
            APhases[i] = std::int16_t(wrap(APhases[i] - mean));
        ACtx.Log.Write(LOGDEBUG, "", "[CorrectPhaseForTuningOffset] AvgOffset=%d AccOffsetCnt=%d/%d", mean, n, count);
    }
}

// Finds one advance for all carriers together and subtracts it from their rows, returning it in
// milliradians. It can only tell advances up to half a constellation step, about 785 for 4PSK and
// 393 for the others; a larger one looks like a neighbouring step.
int RemoveCommonPhaseAdvance(TArdopContext& ACtx)
{
    TReceiveState& r = ACtx.Rx;
    TPskDemodState& p = ACtx.Psk;
    const int n = std::clamp(r.intNumCar, 1, KMaxCarriers);
    const int count = std::min(p.intPhasesLen, KCarrierSymbolsCap);
    // P-th powers of the phase changes fold every constellation step onto 0: what is
    // left is the advance a carrier gains per symbol from a tuning error.
    const double P = std::strcmp(r.strMod, "4PSK") == 0 ? 4 : 8;
    double sx = 0, sy = 0;
    for (int c = 0; c < n; ++c) {
        // The row of a good carrier was not filled for this frame, so its old phases must not
        // enter the sum.
        if (ACtx.Mem.CarrierOk[std::size_t(c)])
            continue;
        for (int i = 0; i < count; ++i) {
            // With P = 8 a phase of 805, one step plus 20, becomes 6440, or 157 past a full turn;
            // dividing by 8 gives back about 20.
            const double a = P * p.intPhases[std::size_t(c)][std::size_t(i)] / 1000.0;
            sx += std::cos(a);
            sy += std::sin(a);
        }
    }
    // Without a usable carrier or symbol there is no direction to measure.
    if (sx == 0 && sy == 0)
        return 0;
    const int advance = int(std::lround(1000 * std::atan2(sy, sx) / P));
    if (advance == 0)
        return 0;
    for (int c = 0; c < n; ++c) {
        if (ACtx.Mem.CarrierOk[std::size_t(c)])
            continue;
        for (int i = 0; i < count; ++i) {
            std::int16_t& d = p.intPhases[std::size_t(c)][std::size_t(i)];
            d = std::int16_t(ComputeAng1_Ang2(d, advance));
        }
    }
    ACtx.Log.Write(LOGDEBUG, "", "[DemodPSK] Phase advance of %d mrad per symbol taken out", advance);
    return advance;
}

// Stores the first copy of a carrier's phases and averages later ones into both the store and the
// working row, which is where the next decision reads them. The newest copy weighs as much as all
// earlier ones together: 100, 200 and 300 give 150, then 225.
void SavePSKSamples(TArdopContext& ACtx, int AC)
{
    if (AC < 0 || AC >= KMaxCarriers)
        return;
    TMemoryArq& m = ACtx.Mem;
    TPskDemodState& p = ACtx.Psk;
    const std::size_t c = std::size_t(AC);
    const int count = std::min(p.intPhasesLen, KCarrierSymbolsCap);
    auto& avg = m.intCarPhaseAvg[c];
    auto& ph = p.intPhases[c];
    for (int i = 0; i < count; ++i) {
        const std::size_t k = std::size_t(i);
        if (m.intSumCounts[c] == 0)
            avg[k] = ph[k];
        else
            ph[k] = avg[k] = std::int16_t(WeightedAngleAvg(avg[k], ph[k]));
    }
    // Raised only after the loop, which tests the count to recognise a first copy.
    ++m.intSumCounts[c];
    MemarqUpdated(ACtx);
}

void SaveQAMSamples(TArdopContext& ACtx, int AC)
{
    if (AC < 0 || AC >= KMaxCarriers)
        return;
    TMemoryArq& m = ACtx.Mem;
    TPskDemodState& p = ACtx.Psk;
    const std::size_t c = std::size_t(AC);
    const int count = std::min(p.intPhasesLen, KCarrierSymbolsCap);
    // The number of copies before this one, read before SavePSKSamples raises it. Magnitudes get a
    // true running mean, unlike the phases: 900, 600 and 300 give 750, then 600.
    const int k = m.intSumCounts[c];
    auto& avg = m.intCarMagAvg[c];
    auto& mag = p.intMags[c];
    for (int i = 0; i < count; ++i) {
        const std::size_t j = std::size_t(i);
        if (k == 0)
            avg[j] = mag[j];
        else
            mag[j] = avg[j] = std::int16_t((k * avg[j] + mag[j]) / (k + 1));
    }
    // The phases as for PSK (which counts the copy).
    SavePSKSamples(ACtx, AC);
}

} // namespace Ardop
