/*
 * Filters, cleans up, limits and measures 16-bit mono audio one block at a time, and can invent a
 * receiver signal for demonstration. ApplySettings designs the filters and ResetDspState empties
 * their memories and the running estimates; the two are independent, so changing a setting does
 * not interrupt the sound. A received block passes through pass band and notch sample by sample,
 * then through noise reduction as a whole, then through equaliser, gain and limiter sample by
 * sample. The last loop also feeds the analyser, whose result waits until TakeSpectrum fetches it.
 * State carries over from block to block, so blocks must arrive in order.
 */
#include "Service.QuillAudioBridge.Dsp.h"

#include "Dsp.Window.h"
#include "Model.Numbers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Service::QuillAudioBridge {

using Model::Numbers::ClampLo;
using namespace Model::QuillAudio;

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// -1 .. +1 to 16 bits, halves to even, limited.
inline std::int16_t ToPcm(double AValue)
{
    // Scaling by 32767 makes +1 and -1 symmetrical; -32768 is reached only by values beyond -1.
    // For example 0.5 gives 16383.5, which rounds to the even 16384. The limit comes before the
    // cast because an out-of-range conversion is undefined.
    const double v = std::nearbyint(AValue * 32767.0);
    return std::int16_t(ClampLo(v, -32768.0, 32767.0));
}

// Shape of the gain curve in ProcessDnrFrame: GMin is the gain of a bin holding only noise, Knee
// the signal excess at which the gain is halfway between GMin and 1.
struct TDnrLevelParams
{
    float GMin;
    float Knee;
};

// The floors are about -9 dB for medium, -13 dB for high and -5 dB for the rest. The default also
// answers for qadnrOff, which ProcessRxChain turns into a disabled block beforehand.
TDnrLevelParams DnrParams(TQuillAudioDnrLevel ALevel)
{
    switch (ALevel)
    {
    case qadnrMedium: return {0.355f, 1.45f};
    case qadnrHigh: return {0.224f, 2.35f};
    default: return {0.562f, 0.85f};
    }
}

} // namespace

float LevelDbFs(double AValue)
{
    // Keeps zero and negative values away from the logarithm. Levels just above 1e-6 still end at
    // -96 through the clamp; 0.5 gives about -6.
    if (AValue <= 1e-6)
        return -96;
    return float(ClampLo(20 * std::log10(AValue), -96.0, 6.0));
}

TQuillAudioDsp::TQuillAudioDsp()
{
    using Dsp::Window::TWindowKind;
    using Dsp::Window::TWindowSymmetry;
    Dsp::Window::Fill<float>(FAnfWin, TWindowKind::Hann, TWindowSymmetry::Symmetric);
    Dsp::Window::Fill<float>(FSpecWin, TWindowKind::Hann, TWindowSymmetry::Symmetric);
    // Analysis and synthesis both: at 50 % overlap their product sums to 1.
    for (std::size_t i = 0; i < FDnrWin.size(); ++i)
        FDnrWin[i] = float(std::sqrt(std::max(
            0.0, Dsp::Window::ValueAt(TWindowKind::Hann, i, FDnrWin.size(), TWindowSymmetry::Periodic))));
    // The member initialisers leave the noise reduction's output queue empty, so this call is
    // needed before the first block to put its 512 zeros in place.
    ResetDspState();
    RebuildFilters();
}

void TQuillAudioDsp::ApplySettings(const TQuillAudioSettings& ASettings)
{
    FSettings = ASettings;
    RebuildFilters();
}

void TQuillAudioDsp::RebuildFilters()
{
    const TQuillAudioSettings& s = FSettings;
    // The limits are applied here again so that the kernel can be used with unchecked settings.
    // With 600 Hz and 700 Hz asked for, the low-pass moves to 800 Hz, which keeps the pass band at
    // least 200 Hz wide.
    const double h = ClampLo(s.RxHpfHz, 50, 600);
    const double l = std::max(h + 200, double(ClampLo(s.RxLpfHz, 700, 4000)));
    // Starts from 1 on each rebuild, so a cut made for earlier band settings does not linger when
    // the boosts are gone or the equaliser is bypassed.
    FRxEqHeadroomLin = 1;
    if (s.EqBypass)
    {
        for (TBiquadFilter* f : {&FRxHpf1, &FRxHpf2, &FRxLpf1, &FRxLpf2})
            f->SetUnity();
        for (TBiquadFilter& f : FRxEqBiquads)
            f.SetUnity();
        // Only the notch filters become neutral here; the slots keep their tracked tone and Hold,
        // and an analysis that finds Hold at 4 or more designs the notch again.
        FAnf[0].Notch.SetUnity();
        FAnf[1].Notch.SetUnity();
    }
    else
    {
        // Two sections each: a 4th-order Butterworth.
        FRxHpf1.ConfigureHighPass(BridgeRate, h, 0.5411961);
        // The two Q values multiply to 0.7071, which puts the pair 3 dB down at the corner
        // frequency. They belong together: changing one alone gives a bump or a sag there.
        FRxHpf2.ConfigureHighPass(BridgeRate, h, 1.30656296);
        FRxLpf1.ConfigureLowPass(BridgeRate, l, 0.5411961);
        FRxLpf2.ConfigureLowPass(BridgeRate, l, 1.30656296);
        FRxEqBiquads[0].ConfigureLowShelf(BridgeRate, 125, s.RxEqBandsDb[0]);
        for (int i = 1; i <= 6; ++i)
            FRxEqBiquads[std::size_t(i)].ConfigurePeaking(BridgeRate, EqBandCenterHz[std::size_t(i)],
                                                          s.RxEqBandsDb[std::size_t(i)], 0.85);
        FRxEqBiquads[7].ConfigureHighShelf(BridgeRate, 3200, s.RxEqBandsDb[7]);
        double m = 0;
        for (const float g : s.RxEqBandsDb)
            m = std::max(m, double(g));
        // Boosts above 2.5 dB are paid for with 0.35 dB of overall cut per dB, based on the
        // strongest band only. A highest band of 6.5 dB gives 4 * 0.35 = 1.4 dB of cut, a factor
        // of about 0.85.
        if (m > 2.5)
            FRxEqHeadroomLin = std::pow(10.0, -0.35 * (m - 2.5) / 20);
        if (!s.RxAnfEnabled)
            for (TAnfSlot& slot : FAnf)
            {
                slot.Notch.SetUnity();
                // With Hold at 0 a tone must again be seen in four analyses before it is notched
                // once the automatic notch is switched back on.
                slot.Hold = 0;
                slot.ActiveHz = 0;
            }
    }
    // The transmit filters are designed whatever EqBypass says, since the bypass concerns the
    // receive side.
    if (s.TxHpf150Enabled)
        FTxHpf.ConfigureHighPass(BridgeRate, 150, 0.7071);
    else
        FTxHpf.SetUnity();
    if (s.TxPresenceBoostEnabled)
        FTxPresenceEq.ConfigurePeaking(BridgeRate, 2100, 3, 0.95);
    else
        FTxPresenceEq.SetUnity();
    FTxAntiSplatterLpf.ConfigureLowPass(BridgeRate, 3050, 0.7071);
}

// Clears what the chains remember, not the design of the pass band, equaliser and transmit
// filters. The notches do lose their design, because it comes from tracking and not from the
// settings. The demo phases, its random seed and the two switches for the spectrum and for unity
// gain stay as they are.
void TQuillAudioDsp::ResetDspState()
{
    for (TBiquadFilter* f : {&FRxHpf1, &FRxHpf2, &FRxLpf1, &FRxLpf2, &FTxHpf, &FTxPresenceEq, &FTxAntiSplatterLpf})
        f->ResetState();
    for (TBiquadFilter& f : FRxEqBiquads)
        f.ResetState();
    // ANF
    for (TAnfSlot& slot : FAnf)
    {
        slot.Notch.SetUnity();
        slot.Notch.ResetState();
        slot.CandHz = slot.CandPow = slot.ActiveHz = 0;
        slot.Hold = 0;
    }
    FAnfDecimAccum = 0;
    FAnfDecimCount = 0;
    FAnfRing.fill(0);
    FAnfWritePos = 0;
    FAnfHopCount = 0;
    // DNR: 512 zero samples queued, so the output runs 1024 samples behind.
    FDnrInRing.fill(0);
    FDnrOlaBuf.fill(0);
    FDnrReadyFifo.fill(0);
    FDnrReadyRead = 0;
    // ProcessDnrBlock takes one sample out for each one it puts in, but a frame yields its 512
    // only at the 512th input. The queue falls from 512 to 1, gains 512 and ends at 512 again, so
    // it does not run dry. Without the zeros the first 511 samples would pass through unprocessed.
    FDnrReadyWrite = 512;
    FDnrReadyCount = 512;
    FDnrHopFill = 0;
    FDnrSmoothPow.fill(1e-6f);
    FDnrNoiseFloor.fill(1e-6f);
    FDnrPrevGain.fill(1);
    FDnrPassbandFloor = 1e-5f;
    // The first frame after a reset loads the estimates from its own spectrum; the small values
    // above stand in only until then.
    FDnrInitialized = false;
    FLastDnrReductionDb = 0;
    // Chains
    FRxLimiterEnv = 0;
    FRxMuteGain = 1;
    FTxGateGain = 0;
    FTxLimiterEnv = 0;
    // Spectrum
    FSpecDecimCount = 0;
    FSpecPreAccum = FSpecPostAccum = 0;
    FSpecPreRing.fill(0);
    FSpecPostRing.fill(0);
    FSpecWritePos = 0;
    FSpecHopSamples = 0;
    FSpecPreSmoothed.fill(-88);
    FSpecPostSmoothed.fill(-88);
    FSpecInitialized = false;
    FSpectrumReady = false;
}

// ---------------------------------------------------------------- automatic notch

double TQuillAudioDsp::ProcessAnfSample(double AX)
{
    // Averaging six samples brings the rate down to 8000 Hz, so the 256-point transform has bins
    // of 31.25 Hz. A new analysis follows every 64 averaged samples, which is every 8 ms.
    FAnfDecimAccum += AX;
    if (++FAnfDecimCount >= 6)
    {
        FAnfRing[std::size_t(FAnfWritePos)] = float(FAnfDecimAccum / 6);
        FAnfDecimAccum = 0;
        FAnfDecimCount = 0;
        // Advanced before the analysis, so that the write position then points at the oldest
        // sample of the ring.
        FAnfWritePos = (FAnfWritePos + 1) % 256;
        if (++FAnfHopCount >= 64)
        {
            FAnfHopCount = 0;
            AnalyzeAnfSpectrum();
        }
    }
    // Both notches run in series on the full-rate sample. The analysis above sees the input before
    // them, so a tone that is already notched out is still found and keeps its slot.
    return FAnf[1].Notch.ProcessSample(FAnf[0].Notch.ProcessSample(AX));
}

// Looks for up to two steady tones in the last 256 averaged samples: it windows them oldest first,
// takes bin powers, picks the two narrow peaks that stand out most from their surroundings and
// hands each to a tracking slot.
void TQuillAudioDsp::AnalyzeAnfSpectrum()
{
    for (int i = 0; i < 256; ++i)
        FAnfFrame[std::size_t(i)] = FAnfRing[std::size_t((FAnfWritePos + i) % 256)] * FAnfWin[std::size_t(i)];
    FAnfFft.Forward(FAnfFrame, FAnfBins);
    auto& P = FAnfPow;
    for (std::size_t k = 0; k <= 128; ++k)
        P[k] = double(FAnfBins[k].real()) * FAnfBins[k].real() + double(FAnfBins[k].imag()) * FAnfBins[k].imag();
    double total = 1e-11;
    for (int k = 5; k <= 123; ++k)
        total += P[std::size_t(k)];
    const auto p = [&P](int k) { return P[std::size_t(k)]; };

    // Counts the peaks that hold more than 4.5 % of the band's power. Voices show many such
    // harmonics at once, a whistle one or two; the count decides below how strict the search is.
    int peaks = 0;
    for (int k = 6; k <= 121; ++k)
        if (p(k) > 1e-5 && p(k) >= p(k - 1) && p(k) >= p(k + 1) && p(k) + (p(k - 1) + p(k + 1)) / 2 > 0.045 * total)
            ++peaks;

    struct TCand
    {
        int Bin = -1;
        double Ratio = 0;
        double Pow = 0;
    } best, second;
    for (int k = 6; k <= 121; ++k)
    {
        if (p(k) < 1e-5 || p(k - 1) > p(k) || p(k + 1) > p(k))
            continue;
        const double h = p(k) + (p(k - 1) + p(k + 1)) / 2;
        // With four or more strong peaks only one that carries at least 30 % of the power passes,
        // which protects voice harmonics from being notched.
        if (peaks >= 4 && h < 0.3 * total)
            continue;
        // The background three to seven bins either side, of those the spectrum has
        // (the lowest candidates reach below bin 0).
        double bg = 0;
        int bgBins = 0;
        for (int j = 3; j <= 7; ++j)
            for (const int b : {k - j, k + j})
                if (b >= 0 && b <= 128) {
                    bg += p(b);
                    ++bgBins;
                }
        // Bin 6 finds nine background bins: 0 to 3 below and 9 to 13 above. Upward there are five
        // for each candidate, so the divisor is not zero, and the lower limit keeps the ratio
        // below finite.
        bg = std::max(1e-11, bg / bgBins);
        const double ratio = h / bg;
        if (ratio < 14)
            continue;
        if (ratio > best.Ratio)
        {
            // The old best moves down to second place only when it lies more than three bins away;
            // nearer, it is the flank of the same peak. Together with the test below this keeps
            // the two results at least four bins, or 125 Hz, apart.
            if (best.Bin >= 0 && std::abs(best.Bin - k) > 3)
                second = best;
            best = {k, ratio, h};
        }
        else if (ratio > second.Ratio && std::abs(k - best.Bin) >= 4)
        {
            second = {k, ratio, h};
        }
    }
    // A frequency of 0 tells UpdateAnfSlot that no tone was found for the slot.
    double f1 = best.Bin >= 0 ? InterpolateAnfPeakHz(best.Bin) : 0;
    double p1 = best.Bin >= 0 ? best.Pow : 0;
    double f2 = second.Bin >= 0 ? InterpolateAnfPeakHz(second.Bin) : 0;
    double p2 = second.Bin >= 0 ? second.Pow : 0;
    // The tone slot 2 already notches stays with slot 2.
    const double a1 = FAnf[0].ActiveHz;
    const double a2 = FAnf[1].ActiveHz;
    // If slot 2 notches 1200 Hz, slot 1 is idle and the strongest peak is at 1210 Hz, the pairs
    // are exchanged. Otherwise slot 1 would start on that tone afresh while slot 2 let go of it.
    if (a2 > 0 && f1 > 0 && std::fabs(f1 - a2) < 25 && (a1 <= 0 || std::fabs(f1 - a1) >= 25))
    {
        std::swap(f1, f2);
        std::swap(p1, p2);
    }
    UpdateAnfSlot(FAnf[0], f1, p1);
    UpdateAnfSlot(FAnf[1], f2, p2);
}

// Finds the peak between bins by laying a parabola through the logarithms of three neighbouring
// powers. Logs of -2, 0 and -1 around bin 32 give d = -3 and an offset of 1/6, so 1005.2 Hz
// instead of 1000. ABin needs a neighbour on both sides.
double TQuillAudioDsp::InterpolateAnfPeakHz(int ABin) const
{
    const double a = std::log(std::max(1e-14, FAnfPow[std::size_t(ABin - 1)]));
    const double b = std::log(std::max(1e-14, FAnfPow[std::size_t(ABin)]));
    const double c = std::log(std::max(1e-14, FAnfPow[std::size_t(ABin + 1)]));
    const double d = a - 2 * b + c;
    // Without a clear downward curve the division would blow up or point away from the peak, so
    // the centre of the bin is returned.
    if (d < -1e-7)
        return (ABin + ClampLo((a - c) / (2 * d), -0.5, 0.5)) * 31.25;
    return ABin * 31.25;
}

// Hold is a confidence count from 0 to 16. The same tone raises it, a missing or different one
// lowers it; from 4 on the notch is set, at 0 it is removed. Values from 1 to 3 change nothing, so
// a notch already set stays through a short fade.
void TQuillAudioDsp::UpdateAnfSlot(TAnfSlot& ASlot, double AHz, double APow)
{
    if (AHz > 0)
    {
        // The same tone means within 6.5 Hz of the smoothed frequency and between 0.45 and 2.25
        // times its smoothed power. The power test keeps out sounds that swell and fade quickly,
        // as speech does.
        const bool continues = ASlot.CandHz > 0 && std::fabs(AHz - ASlot.CandHz) <= 6.5 &&
                               (ASlot.CandPow <= 0 || (APow >= 0.45 * ASlot.CandPow && APow <= 2.25 * ASlot.CandPow));
        if (continues)
        {
            ASlot.CandHz = 0.4 * ASlot.CandHz + 0.6 * AHz;
            ASlot.CandPow = 0.5 * ASlot.CandPow + 0.5 * APow;
            ASlot.Hold = std::min(16, ASlot.Hold + 1);
        }
        else if (ASlot.Hold > 1)
        {
            --ASlot.Hold;
        }
        else
        {
            ASlot.CandHz = AHz;
            ASlot.CandPow = APow;
            ASlot.Hold = 1;
        }
    }
    else if (ASlot.Hold > 0)
    {
        --ASlot.Hold;
    }
    if (ASlot.Hold >= 4)
    {
        ASlot.ActiveHz = ASlot.CandHz;
        // Designed anew at each analysis, so the notch follows a tone that drifts.
        ASlot.Notch.ConfigureNotch(BridgeRate, ASlot.CandHz, 28);
    }
    else if (ASlot.Hold == 0)
    {
        ASlot.ActiveHz = 0;
        ASlot.Notch.SetUnity();
        ASlot.Notch.ResetState();
        ASlot.CandHz = 0;
        ASlot.CandPow = 0;
    }
}

// ---------------------------------------------------------------- noise reduction

void TQuillAudioDsp::ProcessDnrBlock(float* ASamples, int ACount, bool AEnabled)
{
    // Disabled, the samples stay as they are and are not delayed; enabled, they come out 1024
    // samples late.
    if (FSettings.EqBypass || !AEnabled)
    {
        FLastDnrReductionDb = 0;
        return;
    }
    for (int i = 0; i < ACount; ++i)
    {
        FDnrInRing[std::size_t(512 + FDnrHopFill)] = ASamples[i];
        if (++FDnrHopFill >= 512)
        {
            // The frame is worked before this sample's output is taken, because the queue is down
            // to its last entry here. Its upper half then moves down to become the older half of
            // the next frame.
            ProcessDnrFrame();
            std::copy(FDnrInRing.begin() + 512, FDnrInRing.end(), FDnrInRing.begin());
            FDnrHopFill = 0;
        }
        if (FDnrReadyCount > 0)
        {
            ASamples[i] = FDnrReadyFifo[std::size_t(FDnrReadyRead)];
            FDnrReadyRead = (FDnrReadyRead + 1) % 4096;
            --FDnrReadyCount;
        }
    }
}

void TQuillAudioDsp::ProcessDnrFrame()
{
    // One step of 512 samples, about 10.7 ms, over a window of 1024. Each bin of 46.9 Hz gets a
    // gain from the ratio of its smoothed power to a slowly tracked noise floor, and the frames
    // are then overlapped and added.
    for (std::size_t i = 0; i < 1024; ++i)
        FDnrFrame[i] = FDnrInRing[i] * FDnrWin[i];
    FDnrFft.Forward(FDnrFrame, FDnrBins);
    const TDnrLevelParams level = DnrParams(FSettings.RxDnrLevel);
    const auto power = [this](std::size_t k) {
        return double(FDnrBins[k].real()) * FDnrBins[k].real() + double(FDnrBins[k].imag()) * FDnrBins[k].imag();
    };

    double energy = 1e-8;
    for (std::size_t k = 5; k <= 62; ++k)
        energy += power(k);
    // The floor of the speech band, 234 to 2906 Hz, falls by a quarter of the gap per frame but
    // rises only 0.25 %, roughly 1 dB a second. It thus settles in the pauses and a sentence
    // hardly lifts it.
    if (!FDnrInitialized)
        FDnrPassbandFloor = float(std::max(1e-8, energy));
    else if (energy < FDnrPassbandFloor)
        FDnrPassbandFloor = float(0.75 * FDnrPassbandFloor + 0.25 * energy);
    else
        FDnrPassbandFloor = float(1.0025 * FDnrPassbandFloor + 1e-9);
    const bool speech = FDnrInitialized && energy > 2.6 * FDnrPassbandFloor;
    // While speech is present the bin floors nearly stand still, at about 0.06 dB a second, so
    // that a held vowel is not learned as noise. In pauses they climb about 2 dB a second.
    const double rise = speech ? 1.00015 : 1.005;

    for (std::size_t k = 0; k <= 512; ++k)
    {
        const double p = power(k);
        if (!FDnrInitialized)
        {
            FDnrSmoothPow[k] = float(std::max(1e-8, p));
            FDnrNoiseFloor[k] = float(std::max(1e-8, p));
            FDnrPrevGain[k] = 1;
        }
        else
        {
            FDnrSmoothPow[k] = float(0.5 * FDnrSmoothPow[k] + 0.5 * p);
            if (FDnrNoiseFloor[k] > FDnrSmoothPow[k])
                FDnrNoiseFloor[k] = float(0.8 * FDnrNoiseFloor[k] + 0.2 * FDnrSmoothPow[k]);
            else
                FDnrNoiseFloor[k] = float(rise * FDnrNoiseFloor[k] + 1e-10);
        }
        const double snr = std::max(0.0, double(FDnrSmoothPow[k]) / std::max(1e-9, double(FDnrNoiseFloor[k])) - 1.15);
        // With the medium level, a bin 2.6 times above its floor has an excess of 1.45, equal to
        // the knee, and so a target of 0.355 + 0.645 / 2 = 0.68. An excess of zero gives GMin.
        const double target = level.GMin + (1 - level.GMin) * snr / (snr + level.Knee);
        // Gains open fast, 78 % of the way in one frame, so that word beginnings are kept, and
        // close slowly at 14 % so that the noise does not flutter.
        const double g = target > FDnrPrevGain[k] ? 0.22 * FDnrPrevGain[k] + 0.78 * target
                                                  : 0.86 * FDnrPrevGain[k] + 0.14 * target;
        FDnrGain[k] = float(g);
        FDnrPrevGain[k] = float(g);
    }
    // Set only after the loop, since each bin in it has to take the first-frame branch.
    FDnrInitialized = true;

    const auto& g = FDnrGain;
    auto& gs = FDnrGainSmoothed;
    // Averages each gain with its neighbours to avoid isolated open bins, which sound like chirps.
    // The weights of every row add up to 1. The result goes to a second array so that the averages
    // read raw gains, as does the next frame through FDnrPrevGain.
    gs[0] = 0.65f * g[0] + 0.35f * g[1];
    gs[1] = 0.25f * g[0] + 0.45f * g[1] + 0.3f * g[2];
    for (std::size_t k = 2; k <= 510; ++k)
        gs[k] = 0.12f * g[k - 2] + 0.24f * g[k - 1] + 0.28f * g[k] + 0.24f * g[k + 1] + 0.12f * g[k + 2];
    gs[511] = 0.3f * g[510] + 0.45f * g[511] + 0.25f * g[512];
    gs[512] = 0.35f * g[511] + 0.65f * g[512];
    if (FDnrUnityGain)
        gs.fill(1);

    double before = 1e-9;
    double after = 1e-9;
    for (std::size_t k = 0; k <= 512; ++k)
    {
        // The power of bins 4 to 85 is summed before and after the gain is applied, so this test
        // has to stand on both sides of the multiplication.
        if (k >= 4 && k <= 85)
            before += power(k);
        FDnrBins[k] *= gs[k];
        if (k >= 4 && k <= 85)
            after += power(k);
    }
    FLastDnrReductionDb = float(ClampLo(10 * std::log10(before / std::max(1e-9, after)), 0.0, 18.0));

    // The real inverse takes the upper half as the mirror of the lower; unscaled.
    FDnrFft.Inverse(FDnrBins, FDnrFrame);
    // Adds the new frame to what the last one left in the lower half. Those 512 samples have now
    // received both their windowed parts and are final. The factor makes up for the unscaled
    // inverse.
    for (std::size_t i = 0; i < 1024; ++i)
        FDnrOlaBuf[i] += FDnrFrame[i] * (1.0f / 1024) * FDnrWin[i];
    for (std::size_t i = 0; i < 512; ++i)
    {
        if (FDnrReadyCount >= 4096)
            continue;
        FDnrReadyFifo[std::size_t(FDnrReadyWrite)] = FDnrOlaBuf[i];
        FDnrReadyWrite = (FDnrReadyWrite + 1) % 4096;
        ++FDnrReadyCount;
    }
    std::copy(FDnrOlaBuf.begin() + 512, FDnrOlaBuf.end(), FDnrOlaBuf.begin());
    // The upper half has to be zero again, since the next frame adds to it rather than overwriting
    // it.
    std::fill(FDnrOlaBuf.begin() + 512, FDnrOlaBuf.end(), 0.0f);
}

// ---------------------------------------------------------------- chains

void TQuillAudioDsp::ProcessRxChain(const std::int16_t* AIn, std::int16_t* AOutSpeaker, std::int16_t* AOutPostEq,
                                    int ACount, bool ATransmitting, TQuillAudioTelemetry& ATelemetry)
{
    // Without input nothing changes, neither the outputs nor the telemetry.
    if (ACount <= 0 || !AIn)
        return;
    const TQuillAudioSettings& s = FSettings;
    const bool bypass = s.EqBypass;
    const bool anf = !bypass && s.RxAnfEnabled;
    double gain = std::pow(10.0, double(s.RxOutputGainDb) / 20);
    if (!bypass)
        gain *= FRxEqHeadroomLin;
    // The mute acts on the speaker alone; the post-equaliser output and the spectrum go on during
    // transmission.
    const float muteTarget = ATransmitting && s.RxMuteOnTx ? 0.0f : 1.0f;

    if (int(FBlockWork.size()) < ACount)
    {
        FBlockWork.resize(std::size_t(ACount));
        FBlockPre.resize(std::size_t(ACount));
    }
    double preEnergy = 0;
    for (int i = 0; i < ACount; ++i)
    {
        double x = AIn[i] / 32768.0;
        FBlockPre[std::size_t(i)] = float(x);
        preEnergy += x * x;
        if (!bypass)
        {
            x = FRxLpf2.ProcessSample(FRxLpf1.ProcessSample(FRxHpf2.ProcessSample(FRxHpf1.ProcessSample(x))));
            if (anf)
                x = ProcessAnfSample(x);
        }
        FBlockWork[std::size_t(i)] = float(x);
    }
    // Works in place on the whole block. While it is active the spectrum's input trace runs 1024
    // samples ahead of its output trace, because FBlockPre is not delayed with it.
    ProcessDnrBlock(FBlockWork.data(), ACount, s.RxDnrLevel != qadnrOff);

    double postEnergy = 0;
    double peak = 0;
    bool limiting = false;
    for (int i = 0; i < ACount; ++i)
    {
        double u = FBlockWork[std::size_t(i)];
        if (!bypass)
            for (TBiquadFilter& f : FRxEqBiquads)
                u = f.ProcessSample(u);
        u *= gain;
        if (s.RxQrnLimiterEnabled)
        {
            const double mag = std::fabs(u);
            // The envelope jumps three quarters of the way up at once and decays over some 14 ms.
            // From rest, a sample of 1.5 lifts it to 1.125 and is scaled to 1.19, which is why a
            // hard limit at 0.98 still follows.
            FRxLimiterEnv = float(mag > FRxLimiterEnv ? 0.25 * FRxLimiterEnv + 0.75 * mag
                                                      : 0.9985 * FRxLimiterEnv + 0.0015 * mag);
            if (FRxLimiterEnv > 0.89f)
            {
                u = u * 0.89 / FRxLimiterEnv;
                limiting = true;
            }
        }
        if (u > 0.98 || u < -0.98)
        {
            u = ClampLo(u, -0.98, 0.98);
            limiting = true;
        }
        postEnergy += u * u;
        peak = std::max(peak, std::fabs(u));
        FeedSpectrumSample(FBlockPre[std::size_t(i)], float(u));
        if (AOutPostEq)
            AOutPostEq[i] = ToPcm(u);
        // The gain glides with a time constant of about 83 samples, under 2 ms, to avoid a click.
        // It also moves when no speaker buffer is given, so the state stays right.
        FRxMuteGain += (muteTarget - FRxMuteGain) * 0.012f;
        if (AOutSpeaker)
            AOutSpeaker[i] = ToPcm(u * FRxMuteGain);
    }
    ATelemetry.RxPreRmsDbFs = LevelDbFs(std::sqrt(preEnergy / ACount));
    ATelemetry.RxPostRmsDbFs = LevelDbFs(std::sqrt(postEnergy / ACount));
    ATelemetry.RxPeakDbFs = LevelDbFs(peak);
    ATelemetry.RxLimiting = limiting;
    ATelemetry.NoiseReductionEstDb = FLastDnrReductionDb;
    ATelemetry.AnfLockedHz = anf ? float(FAnf[0].ActiveHz) : 0.0f;
}

void TQuillAudioDsp::ProcessTxChain(const std::int16_t* AMic, std::int16_t* AOut, int ACount, bool ATransmitting,
                                    bool& AVoiceDetected, TQuillAudioTelemetry& ATelemetry)
{
    // Cleared first so that the early returns report no voice.
    AVoiceDetected = false;
    if (ACount <= 0 || !AMic || !AOut)
        return;
    const TQuillAudioSettings& s = FSettings;
    double sum = 0;
    for (int i = 0; i < ACount; ++i)
    {
        const double x = AMic[i] / 32768.0;
        sum += x * x;
    }
    const double rms = std::sqrt(sum / ACount);
    ATelemetry.TxMicRmsDbFs = LevelDbFs(rms);
    // VOX needs the raw microphone level, before any gain, to be 6 dB above the gate: with the
    // gate at -45 dBFS it triggers at -39.
    if (s.BridgeMode == qabmFullTransceive && s.PttMethod == qapttVox)
        AVoiceDetected = ATelemetry.TxMicRmsDbFs >= s.TxNoiseGateDbFs + 6;
    // The block in which VOX first hears a voice does not end here but is processed, so the start
    // of the word is kept. On the silent path the gate gain goes to zero and the next transmission
    // fades in.
    if (!ATransmitting && !AVoiceDetected)
    {
        std::fill(AOut, AOut + ACount, std::int16_t(0));
        ATelemetry.TxOutPeakDbFs = -96;
        ATelemetry.TxAlcLimiting = false;
        FTxGateGain = 0;
        return;
    }
    const double micGain = std::pow(10.0, double(s.TxMicGainDb) / 20);
    const double drive = std::pow(10.0, double(s.TxDriveDb) / 20);
    // Decided once per block from its RMS level. A closed gate leaves 0.08, about 22 dB down,
    // rather than silence.
    const float gateTarget = rms >= std::pow(10.0, double(s.TxNoiseGateDbFs) / 20) ? 1.0f : 0.08f;
    double peak = 0;
    bool alc = false;
    for (int i = 0; i < ACount; ++i)
    {
        FTxGateGain += (gateTarget - FTxGateGain) * 0.008f;
        double v = AMic[i] / 32768.0 * FTxGateGain * micGain;
        v = FTxAntiSplatterLpf.ProcessSample(FTxPresenceEq.ProcessSample(FTxHpf.ProcessSample(v)));
        if (s.TxAlcLimiterEnabled)
        {
            const double mag = std::fabs(v);
            FTxLimiterEnv = float(mag > FTxLimiterEnv ? 0.3 * FTxLimiterEnv + 0.7 * mag
                                                      : 0.998 * FTxLimiterEnv + 0.002 * mag);
            if (FTxLimiterEnv > 0.84f)
            {
                v = v * 0.84 / FTxLimiterEnv;
                alc = true;
            }
        }
        // Drive comes after the ALC, so it can exceed the limit again: 0.84 with 6 dB of drive is
        // 1.68 and is cut to 0.97. That cut does not count as ALC limiting.
        const double out = ClampLo(v * drive, -0.97, 0.97);
        AOut[i] = ToPcm(out);
        peak = std::max(peak, std::fabs(out));
    }
    ATelemetry.TxOutPeakDbFs = LevelDbFs(peak);
    ATelemetry.TxAlcLimiting = alc;
}

// ---------------------------------------------------------------- spectrum and curve

void TQuillAudioDsp::FeedSpectrumSample(float APre, float APost)
{
    // Averages six samples as the notch analysis does, for 8000 Hz. A spectrum is due every 400
    // averaged samples, or 50 ms, over the last 512, so neighbouring spectra overlap.
    FSpecPreAccum += APre;
    FSpecPostAccum += APost;
    if (++FSpecDecimCount < 6)
        return;
    FSpecPreRing[std::size_t(FSpecWritePos)] = FSpecPreAccum / 6;
    FSpecPostRing[std::size_t(FSpecWritePos)] = FSpecPostAccum / 6;
    FSpecPreAccum = FSpecPostAccum = 0;
    FSpecDecimCount = 0;
    FSpecWritePos = (FSpecWritePos + 1) % 512;
    if (++FSpecHopSamples >= 400)
    {
        FSpecHopSamples = 0;
        ComputeSpectrum();
    }
}

void TQuillAudioDsp::ComputeSpectrum()
{
    // The rings go on filling while nobody listens, so the first spectrum after switching on
    // already shows current audio.
    if (!FSpectrumWanted)
        return;
    for (int pass = 0; pass < 2; ++pass)
    {
        const auto& ring = pass == 0 ? FSpecPreRing : FSpecPostRing;
        auto& smoothed = pass == 0 ? FSpecPreSmoothed : FSpecPostSmoothed;
        for (std::size_t i = 0; i < 512; ++i)
            FSpecFrame[i] = ring[(std::size_t(FSpecWritePos) + i) % 512] * FSpecWin[i];
        FSpecFft.Forward(FSpecFrame, FSpecBins);
        const auto mag = [this](int k) {
            return std::hypot(double(FSpecBins[std::size_t(k)].real()), double(FSpecBins[std::size_t(k)].imag()));
        };
        for (int i = 0; i < SpectrumBins; ++i)
        {
            // Maps a display step of 20 Hz onto transform bins of 15.625 Hz. Step 49 is centred on
            // 990 Hz, which is position 63.36: 64 % of bin 63 and 36 % of bin 64.
            const double a = (i + 0.5) * 20 / 8000 * 512;
            const int b = ClampLo(int(a), 1, 254);
            const double d = a - b;
            // A full-scale sine under a 512-point Hann window peaks near 128, so this division
            // puts it at 0 dB.
            const double m = ((1 - d) * mag(b) + d * mag(b + 1)) / 128;
            const float level = float(ClampLo(20 * std::log10(std::max(1e-5, m)), -92.0, 0.0));
            smoothed[std::size_t(i)] =
                FSpecInitialized ? 0.62f * smoothed[std::size_t(i)] + 0.38f * level : level;
        }
    }
    FSpecInitialized = true;
    // Published as a set; if the previous one was not fetched, it is replaced.
    FSpectrum.PreDb = FSpecPreSmoothed;
    FSpectrum.PostDb = FSpecPostSmoothed;
    BuildFilterCurveBins(FSpectrum.CurveDb);
    FSpectrumReady = true;
}

bool TQuillAudioDsp::TakeSpectrum(TQuillAudioSpectrum& AOut)
{
    if (!FSpectrumReady)
        return false;
    AOut = FSpectrum;
    FSpectrumReady = false;
    return true;
}

// Multiplies the squared magnitudes of pass band and equaliser, hence the 10 * log10 in the
// callers. Notches, output gain and headroom are not part of it.
double TQuillAudioDsp::CompositeProduct(double AFreqHz) const
{
    double product = FRxHpf1.MagnitudeSquaredAt(BridgeRate, AFreqHz) * FRxHpf2.MagnitudeSquaredAt(BridgeRate, AFreqHz) *
                     FRxLpf1.MagnitudeSquaredAt(BridgeRate, AFreqHz) * FRxLpf2.MagnitudeSquaredAt(BridgeRate, AFreqHz);
    for (const TBiquadFilter& f : FRxEqBiquads)
        product *= f.MagnitudeSquaredAt(BridgeRate, AFreqHz);
    return product;
}

void TQuillAudioDsp::BuildFilterCurveBins(std::array<float, SpectrumBins>& ACurveDb) const
{
    for (int i = 0; i < SpectrumBins; ++i)
    {
        if (FSettings.EqBypass)
        {
            ACurveDb[std::size_t(i)] = 0;
            continue;
        }
        const double f = std::max(20.0, (i + 0.5) * 20);
        ACurveDb[std::size_t(i)] = float(ClampLo(10 * std::log10(std::max(1e-8, CompositeProduct(f))), -36.0, 18.0));
    }
}

float TQuillAudioDsp::EvaluateCompositeEqResponseDb(double AFreqHz) const
{
    if (FSettings.EqBypass)
        return 0;
    return float(ClampLo(10 * std::log10(std::max(1e-8, CompositeProduct(AFreqHz))), -48.0, 24.0));
}

// ---------------------------------------------------------------- demo receiver

void TQuillAudioDsp::SynthesizeDemoSamples(std::vector<std::int16_t>& ABuf, int ACount)
{
    if (ACount <= 0)
        return;
    // The buffer grows but does not shrink, so it may be longer than ACount afterwards.
    if (int(ABuf.size()) < ACount)
        ABuf.resize(std::size_t(ACount));
    const auto advance = [](double& APhase, double AHz) {
        APhase += kTwoPi * AHz / BridgeRate;
        if (APhase >= kTwoPi)
            APhase -= kTwoPi;
    };
    for (int i = 0; i < ACount; ++i)
    {
        // A 32-bit xorshift generator. The state must not be zero, because zero would only produce
        // zeros.
        std::uint32_t s = FSimRngSeed;
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        FSimRngSeed = s;
        double noise = (double(s & 0xFFFFu) - 32768.0) / 32768.0 * 0.12;
        // True for one value in 16384, which gives a crackle about three times a second on
        // average.
        if ((s & 0x3FFFu) == 1)
            noise += 0.72;
        advance(FSimPhaseHum, 60);
        advance(FSimPhaseHet, 1050);
        advance(FSimPhaseEnv, 3.2);
        advance(FSimPhaseVoice, 190);
        const double hum = 0.085 * std::sin(FSimPhaseHum) + 0.045 * std::sin(2 * FSimPhaseHum);
        const double het = 0.075 * std::sin(FSimPhaseHet);
        // Cutting off the negative half leaves silent gaps between bursts, like the pauses between
        // syllables.
        const double env = std::max(0.0, 0.65 * std::sin(FSimPhaseEnv) + 0.25 * std::sin(2.7 * FSimPhaseEnv));
        const double voice = env * (0.14 * std::sin(2 * FSimPhaseVoice) + 0.11 * std::sin(4 * FSimPhaseVoice) +
                                    0.09 * std::sin(8 * FSimPhaseVoice) + 0.07 * std::sin(10 * FSimPhaseVoice));
        ABuf[std::size_t(i)] = ToPcm(ClampLo(voice + noise + hum + het, -0.98, 0.98));
    }
}

} // namespace Service::QuillAudioBridge
