#include "Model.CwDsp.h"

#include "Dsp.Window.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace Model::CwDsp {

using Model::CwSignal::BuildKeyTiming;
using Model::CwSignal::ClampLo;
using Model::CwSignal::MorsePatternToText;
using Model::CwSignal::RoundHalfEven;

namespace {

constexpr double KTwoPi = 2 * std::numbers::pi;

std::int16_t ClampSample(double AValue)
{
    return std::int16_t(ClampLo<std::int64_t>(RoundHalfEven(AValue), -32767, 32767));
}

} // namespace

void ClampSettings(TCwDecoderSettings& ASettings)
{
    TCwDecoderSettings& s = ASettings;
    s.TargetPitchHz = ClampLo(s.TargetPitchHz, 300, 1200);
    s.FilterBandwidthHz = ClampLo(s.FilterBandwidthHz, 50, 600);
    s.ManualRxWpm = ClampLo(s.ManualRxWpm, 5, 60);
    s.TxWpm = ClampLo(s.TxWpm, 5, 60);
    s.WeightPct = ClampLo(s.WeightPct, 35, 65);
    s.ManualThresholdPct = ClampLo(s.ManualThresholdPct, 5, 95);
    s.AutoMarginDb = ClampLo(s.AutoMarginDb, 3, 24);
    s.InputGainDb = ClampLo(s.InputGainDb, -12, 24);
}

// ---- receive kernel

TCwDecoderKernel::TCwDecoderKernel()
    : FOwnTelemetry(TCwSignalLevels::CreateIdle(FSettings)),
      FRow(KSpectrumRowBins, -90.0f), FFft(KFftSize), FFrame(KFftSize), FBins(FFft.Bins())
{
    // A frame looked at alone: the symmetric window.
    Dsp::Window::Fill<float>(FHann, Dsp::Window::TWindowKind::Hann, Dsp::Window::TWindowSymmetry::Symmetric);
    ResetState();
}

void TCwDecoderKernel::ResetState()
{
    FRing.fill(0);
    FRingPos = 0;
    FHop = 0;
    FPhase = 0;
    FI1 = FQ1 = FI2 = FQ2 = FI3 = FQ3 = 0;
    FEnvCount = 0;
    FEnvSum = 0;
    FEffectivePitchHz = ClampLo(FSettings.TargetPitchHz, 300, 1200);
    FDetectedPitchHz = FEffectivePitchHz;
    FPeakDb = -72;
    FInputDb = -90;
    FWarmupTicks = 0;
    FTickRing.fill({});
    FAudio.assign(std::size_t(KTickRing) * KEnvelopeTick, 0.0f);
    FTicks = 0;
    FTicksFromAudio = true;
    FNoisePow = 1e-12;
    FNoiseUpdates = 0;
    FFloorFromWarmup = true;
    FFloorFallTicks = 0;
    FFloorFallSum = 0;
    FSignalPow = 0;
    FAcqPeakSum = 0;
    FAcqPeakMax = 0;
    FAcqMarks = 0;
    FSignalKnown = false;
    FProbe.Reset();
    FMatched.Reset();
    FSpeedEventCount = 0;
    FSpeedJumpVotes = 0;
    FInTransmission = false;
    FAcquiring = false;
    FTransmissionStart = 0;
    FProbeMarkStart = 0;
    FMatchedDoneTick = 0;
    FCharStartTick = 0;
    FRedecodeDue = false;
    FLongGapCount = 0;
    FLongGapPos = 0;
    FCharFlushed = true;
    FWordFlushed = true;
    FDitMs = 1200.0 / ClampLo(FSettings.ManualRxWpm, 5, 60);
    FPattern.clear();
    FTimingErr.fill(0);
    FTimingErrCount = 0;
    FTimingErrPos = 0;
}

void TCwDecoderKernel::AttachTelemetry(TCwSignalLevels* ATarget)
{
    TCwSignalLevels* target = ATarget ? ATarget : &FOwnTelemetry;
    if (target != FTelemetry)
        *target = *FTelemetry;
    FTelemetry = target;
}

void TCwDecoderKernel::ApplySettings(const TCwDecoderSettings& ASettings)
{
    FSettings = ASettings;
    ClampSettings(FSettings);
    const double p = FSettings.TargetPitchHz;
    FEffectivePitchHz = FSettings.AfcEnabled ? ClampLo(FEffectivePitchHz, p - 160, p + 160) : p;
    if (!FSettings.AutoRxWpm) {
        FDitMs = 1200.0 / FSettings.ManualRxWpm;
        FTelemetry->EstimatedRxWpm = FSettings.ManualRxWpm;
        FAcquiring = false;
    }
    FTelemetry->TargetPitchHz = FSettings.TargetPitchHz;
    FTelemetry->EffectivePitchHz = FEffectivePitchHz;
    FTelemetry->FilterBandwidthHz = FSettings.FilterBandwidthHz;
    FTelemetry->AfcEnabled = FSettings.AfcEnabled;
    FTelemetry->LevelMode = FSettings.LevelMode;
    FTelemetry->TxWpm = FSettings.TxWpm;
    if (FSettings.LevelMode == Model::CwSignal::clmManualThreshold)
        FTelemetry->EffectiveThresholdDbFs = FSettings.ManualThresholdDbFs();
}

void TCwDecoderKernel::Ingest(const std::int16_t* ASamples, int ACount, IDecoderSink& ASink)
{
    if (ACount <= 0 || !ASamples)
        return;
    // Our own transmission is not decoded.
    if (MuteRxDuringTx && FTelemetry->Transmitting && FSettings.TxMethod != Model::CwSignal::ctmSidetoneOnly)
        return;
    const double gain = std::pow(10.0, FSettings.InputGainDb / 20.0);
    const double fc = ClampLo(FSettings.FilterBandwidthHz * 0.9805, 35.0, 1200.0);
    const double alpha = 1 - std::exp(-KTwoPi * fc / KSampleRate);
    double energy = 0;
    for (int n = 0; n < ACount; ++n) {
        const double x = ClampLo(ASamples[n] / 32768.0 * gain, -1.5, 1.5);
        energy += x * x;
        FRing[std::size_t(FRingPos)] = float(x);
        FRingPos = (FRingPos + 1) % KFftSize;
        FAudio[std::size_t((FTicks * KEnvelopeTick + FEnvCount) % std::int64_t(FAudio.size()))] = float(x);
        bool row = false;
        if (++FHop >= KSpectrumHop) {
            FHop = 0;
            SpectrumAndAfc();
            UpdateTelemetry();
            row = true;
        }
        const double w = KTwoPi * FEffectivePitchHz / KSampleRate;
        const double i = x * std::cos(FPhase);
        const double q = -x * std::sin(FPhase);
        FPhase += w;
        if (FPhase > KTwoPi)
            FPhase -= KTwoPi;
        FI1 += alpha * (i - FI1);
        FQ1 += alpha * (q - FQ1);
        FI2 += alpha * (FI1 - FI2);
        FQ2 += alpha * (FQ1 - FQ2);
        FI3 += alpha * (FI2 - FI3);
        FQ3 += alpha * (FQ2 - FQ3);
        // The complex average keeps the tone's phase, so the matched filter
        // downstream adds up the tone coherently and the noise does not.
        FEnvSum += std::complex<double>(FI3, FQ3);
        if (++FEnvCount >= KEnvelopeTick) {
            const std::complex<double> e = FEnvSum / double(KEnvelopeTick);
            FEnvSum = 0;
            FEnvCount = 0;
            EnvelopeTick(e, ASink);
        }
        if (row)
            ASink.SpectrumRow(FRow, *FTelemetry);
    }
    FInputDb = float(ClampLo(10 * std::log10(std::max(1e-9, energy / ACount)), -92.0, 0.0));
    UpdateTelemetry();
}

void TCwDecoderKernel::SpectrumAndAfc()
{
    for (int i = 0; i < KFftSize; ++i)
        FFrame[std::size_t(i)] = double(FRing[std::size_t((FRingPos + i) % KFftSize)]) * FHann[std::size_t(i)];
    FFft.Forward(FFrame, FBins);
    FDb[0] = -95;
    FDb[KFftSize / 2] = -95;
    for (int k = 1; k < KFftSize / 2; ++k)
        FDb[std::size_t(k)] = ClampLo(20 * std::log10(std::max(1e-5, std::abs(FBins[std::size_t(k)]) / 256)), -95.0, 0.0);
    for (int j = 0; j < KSpectrumRowBins; ++j) {
        const double f = 200 + 1300.0 * j / (KSpectrumRowBins - 1);
        const double p = f / KBinHz;
        const int a = ClampLo(int(p), 1, 510);
        const double t = p - a;
        const double v = (1 - t) * FDb[std::size_t(a)] + t * FDb[std::size_t(a + 1)];
        FRow[std::size_t(j)] = float(0.55 * FRow[std::size_t(j)] + 0.45 * v);
    }
    const double P = FSettings.TargetPitchHz;
    const double h = FSettings.AfcEnabled ? 180.0 : std::max(75.0, 0.8 * FSettings.FilterBandwidthHz);
    const int lo = int(ClampLo<std::int64_t>(RoundHalfEven((P - h) / KBinHz), 8, 508));
    const int hi = int(ClampLo<std::int64_t>(RoundHalfEven((P + h) / KBinHz), lo + 2, 509));
    double m = -120;
    int c = lo;
    double sum = 0;
    for (int k = lo; k <= hi; ++k) {
        const double d = FDb[std::size_t(k)];
        sum += d;
        if (d > m) {
            m = d;
            c = k;
        }
    }
    bool peak = m - (sum - m) / (hi - lo) >= 13.5 && m >= -52;
    if (peak) {
        const double d = FDb[std::size_t(c - 1)] - 2 * FDb[std::size_t(c)] + FDb[std::size_t(c + 1)];
        const double delta =
            std::abs(d) > 0.0001 ? ClampLo((FDb[std::size_t(c - 1)] - FDb[std::size_t(c + 1)]) * 0.5 / d, -0.5, 0.5) : 0.0;
        const double found = (c + delta) * KBinHz;
        // Once a transmission is being decoded the tone is followed only while
        // it is keyed and near where it was: the matched filter adds up a
        // dot's length coherently, and a pull towards a noise peak in a gap
        // would cost the next elements.
        if (FInTransmission && !FAcquiring && (!FProbe.KeyDown || std::abs(found - FDetectedPitchHz) > 25))
            peak = false;
        else
            FDetectedPitchHz = 0.42 * FDetectedPitchHz + 0.58 * found;
    }
    if (!FSettings.AfcEnabled)
        FEffectivePitchHz = P;
    else if (peak)
        FEffectivePitchHz = ClampLo(0.6 * FEffectivePitchHz + 0.4 * FDetectedPitchHz, P - 180, P + 180);
}

// ---- keying detector

namespace {

constexpr double KTickMs = 4;
// Filtered-power fraction of the mark above the floor where the filter's ramps
// are half-way up: an element keeps its length there.
constexpr double KHalfAmplitude = 0.25;
// The floor tracks the 30 % quantile of the probe's key-up power, which for
// noise alone lies at 0.357 of its mean (an exponential distribution).
constexpr double KNoiseQuantile = 0.3;
constexpr double KNoiseQuantileRatio = 0.35667;
constexpr double KNoiseRate = 0.02;
constexpr double KMinNoisePow = 1.6e-10;
// 20 dB below the floor for 20 ms, shorter than the gap in a character at 30 WPM.
// Noise alone dips that low in one probe value in a hundred, but the next ones
// share only five of six ticks with it and rarely stay down: five in a row come
// about once in 10^8.
constexpr double KFloorFallRatio = 0.01;
constexpr int KFloorFallTicks = 5;
// A transmission ends after this much silence; the next one may come at
// another speed and level.
constexpr double KEndOfTransmissionMs = 2000;
constexpr double KEndOfTransmissionDots = 20;
// Ticks before a transmission's first probe mark that are decoded again.
constexpr std::int64_t KRemixLeadTicks = 75;

int MsToTicks(double AMs)
{
    return int(std::lround(AMs / KTickMs));
}

class TStringSink : public IDecoderSink
{
public:
    std::string Text;
    void DecodedText(std::string_view AText) override { Text += AText; }
    void SpectrumRow(const std::vector<float>&, const TCwSignalLevels&) override {}
};

} // namespace

bool TKeyingDetector::Tick(double APow, double ARawPow, double AThreshold, int AMinSpaceTicks)
{
    const bool down = APow >= AThreshold;
    const int raw = ARawPow >= AThreshold ? 1 : 0;
    if (down && MarkPowCount < int(MarkPows.size()) && (KeyDown || MarkPending))
        MarkPows[std::size_t(MarkPowCount++)] = float(APow);
    if (down && KeyDown) {
        ++MarkTicks;
        MarkRawTicks += raw;
        MarkPeakPow = std::max(MarkPeakPow, APow);
    } else if (down && MarkPending && SpaceTicks < AMinSpaceTicks) {
        // A dip too short for a space is noise inside the mark.
        KeyDown = true;
        MarkPending = false;
        MarkTicks += SpaceTicks + 1;
        MarkRawTicks += raw;
        MarkPeakPow = std::max(MarkPeakPow, APow);
        SpaceTicks = 0;
    } else if (down) {
        KeyDown = true;
        MarkTicks = 1;
        MarkRawTicks = raw;
        MarkPeakPow = APow;
        MarkPows[0] = float(APow);
        MarkPowCount = 1;
        SpaceTicks = 0;
    } else if (KeyDown) {
        KeyDown = false;
        MarkPending = true;
        SpaceTicks = 1;
    } else {
        ++SpaceTicks;
        if (MarkPending && SpaceTicks >= AMinSpaceTicks) {
            MarkPending = false;
            return true;
        }
    }
    return false;
}

double TKeyingDetector::MarkLevelPow(int ATrim) const
{
    if (MarkPowCount == 0)
        return MarkPeakPow;
    const int trim = std::min(ATrim, (MarkPowCount - 1) / 2);
    double sum = 0;
    for (int i = trim; i < MarkPowCount - trim; ++i)
        sum += MarkPows[std::size_t(i)];
    return sum / (MarkPowCount - 2 * trim);
}

TSpeedFit FitDotLength(const TSpeedEvent* AEvents, int ACount, double APriorMs)
{
    constexpr double KCap = 0.4;
    TSpeedFit best;
    double bestCost = 0;
    int marks = 0;
    for (int i = 0; i < ACount; ++i)
        marks += AEvents[i].Mark ? 1 : 0;
    if (marks == 0)
        return best;
    const auto assess = [&](double ADot, TSpeedFit& AFit, double* ALogSum, int* ALogCount) {
        double cost = 0;
        int used = 0;
        for (int i = 0; i < ACount; ++i) {
            const TSpeedEvent& e = AEvents[i];
            const double r = e.Ms / ADot;
            if (!e.Mark && r > 5)
                continue; // a word gap or longer: any length
            const double c1 = std::pow(std::log(r), 2);
            const double c3 = std::pow(std::log(r / 3), 2);
            const double c = std::min(c1, c3);
            cost += std::min(c, KCap);
            ++used;
            if (e.Mark)
                ++(c1 <= c3 ? AFit.Dots : AFit.Dashes);
            else
                ++AFit.Gaps;
            if (ALogSum && c < KCap) {
                *ALogSum += std::log(c1 <= c3 ? e.Ms : e.Ms / 3);
                ++*ALogCount;
            }
        }
        cost /= std::max(1, used);
        // Marks of one length with gaps of the same or three times their length
        // are dots; only dashes would need a text of T, M and O alone.
        if (AFit.Dots == 0)
            cost += 0.1;
        return cost + 0.02 * std::pow(std::log(ADot / APriorMs), 2);
    };
    for (double dot = 24; dot <= 240; dot *= 1.02) {
        TSpeedFit fit;
        fit.DotMs = dot;
        const double cost = assess(dot, fit, nullptr, nullptr);
        if (best.DotMs == 0 || cost < bestCost) {
            best = fit;
            bestCost = cost;
        }
    }
    // The mean (on a log scale) of the elements that fit, as dot lengths.
    TSpeedFit refined;
    double logSum = 0;
    int logCount = 0;
    assess(best.DotMs, refined, &logSum, &logCount);
    if (logCount > 0)
        best.DotMs = ClampLo(std::exp(logSum / logCount), 20.0, 240.0);
    best.Cost = bestCost;
    return best;
}

int TCwDecoderKernel::MatchedTicks() const
{
    // A little shorter than a dot: a sender a little faster than the estimate
    // still has his elements apart.
    return ClampLo(MsToTicks(0.8 * FDitMs), 1, KMatchedMaxTicks);
}

double TCwDecoderKernel::FilteredPow(int ASpan, int AAgo) const
{
    const std::int64_t end = FTicks - AAgo;
    const int n = int(std::min<std::int64_t>(ASpan, end));
    if (n <= 0)
        return 0;
    std::complex<double> sum;
    for (int j = 1; j <= n; ++j)
        sum += std::complex<double>(FTickRing[std::size_t((end - j) % KTickRing)]);
    return std::norm(sum / double(n));
}

double TCwDecoderKernel::ProbeThreshold() const
{
    if (FSettings.LevelMode == Model::CwSignal::clmManualThreshold)
        return std::pow(10.0, FSettings.ManualThresholdDbFs() / 10) / 4;
    const double margin = std::pow(10.0, FSettings.AutoMarginDb / 10.0);
    // Before a mark is known only a level well clear of the noise starts one;
    // then the key follows the half-way level between floor and mark.
    // A floor from few ticks may lie well below the true one.
    if (!FSignalKnown) {
        // While the speed is found, strong marks set the level already (noise
        // marks are too weak to lower it).
        const double idle = FNoisePow * margin * 1.6 * (1 + 10.0 / FNoiseUpdates);
        return FAcqMarks > 0 ? std::max(idle, FNoisePow + KHalfAmplitude * FAcqPeakSum / FAcqMarks) : idle;
    }
    return std::max(FNoisePow + KHalfAmplitude * FSignalPow, FNoisePow * std::sqrt(margin));
}

double TCwDecoderKernel::MatchedThreshold() const
{
    if (FSettings.LevelMode == Model::CwSignal::clmManualThreshold)
        return ProbeThreshold();
    // White noise averaged over more ticks loses power in proportion.
    const double noise = FNoisePow * KProbeTicks / MatchedTicks();
    const double margin = std::pow(10.0, FSettings.AutoMarginDb / 10.0);
    if (!FSignalKnown)
        return noise * margin * 1.6 * (1 + 10.0 / FNoiseUpdates);
    return std::max(noise + KHalfAmplitude * FSignalPow, noise * std::sqrt(margin));
}

void TCwDecoderKernel::LearnSignal(double APeakPow)
{
    const double s = std::max(0.0, APeakPow);
    FSignalPow = FSignalKnown ? 0.75 * FSignalPow + 0.25 * s : s;
    FSignalKnown = true;
}

void TCwDecoderKernel::AddSpeedEvent(bool AMark, double AMs)
{
    if (FSpeedEventCount == KSpeedEvents) {
        std::copy(FSpeedEvents.begin() + 1, FSpeedEvents.end(), FSpeedEvents.begin());
        --FSpeedEventCount;
    }
    FSpeedEvents[std::size_t(FSpeedEventCount++)] = {AMark, float(AMs)};
}

void TCwDecoderKernel::AddLongGap(double AMs)
{
    FLongGaps[std::size_t(FLongGapPos)] = float(AMs);
    FLongGapPos = (FLongGapPos + 1) % int(FLongGaps.size());
    FLongGapCount = std::min(FLongGapCount + 1, int(FLongGaps.size()));
}

double TCwDecoderKernel::WordGapMs() const
{
    double wordGap = 5.2 * FDitMs;
    if (FLongGapCount >= 5) {
        // Most long gaps are between characters: the lower third of them is one.
        std::array<float, 8> g = FLongGaps;
        for (int i = 1; i < FLongGapCount; ++i)
            for (int j = i; j > 0 && g[std::size_t(j)] < g[std::size_t(j - 1)]; --j)
                std::swap(g[std::size_t(j)], g[std::size_t(j - 1)]);
        wordGap = std::max(wordGap, 1.7 * g[std::size_t(FLongGapCount / 3)]);
    }
    return wordGap;
}

void TCwDecoderKernel::EnvelopeTick(std::complex<double> ATick, IDecoderSink& ASink)
{
    FTickRing[std::size_t(FTicks % KTickRing)] = std::complex<float>(ATick);
    ++FTicks;
    const double probe = FilteredPow(KProbeTicks);
    if (FWarmupTicks < 6) {
        FNoisePow = std::max(KMinNoisePow, FWarmupTicks == 0 ? probe : 0.65 * FNoisePow + 0.35 * probe);
        FNoiseUpdates = FWarmupTicks + 1;
        FPeakDb = float(ClampLo(10 * std::log10(std::max(1e-10, 4 * FNoisePow)), -92.0, 0.0)) + 1;
        ++FWarmupTicks;
        FMatchedDoneTick = FTicks;
        FTelemetry->KeyDown = false;
        return;
    }
    ProbeTick(probe, std::norm(ATick));
    if (FAcquireDue)
        Acquire(ASink);
    if (FRedecodeDue) {
        FRedecodeDue = false;
        if (FInTransmission && !FAcquiring && !FPattern.empty()) {
            FMatched.Reset();
            FPattern.clear();
            FCharFlushed = true;
            FWordFlushed = true;
            const std::int64_t from = std::max(FCharStartTick, FTicks - KTickRing + KMatchedMaxTicks);
            for (std::int64_t k = from; k < FMatchedDoneTick; ++k)
                MatchedTick(k, ASink);
        }
    }
    if (!FSettings.AutoRxWpm || (FInTransmission && !FAcquiring)) {
        if (FMatchedDoneTick < FTicks)
            MatchedTick(FTicks - 1, ASink);
    } else if (FAcquiring && FTicks - FTransmissionStart > KTickRing - KMatchedMaxTicks - 8) {
        // The start of the transmission is about to leave the ring.
        Acquire(ASink);
    }
    FMatchedDoneTick = std::max(FMatchedDoneTick, FTicks);
    // Without the matched filter live, the probe tells when the band went quiet.
    const bool matchedLive = !FSettings.AutoRxWpm || (FInTransmission && !FAcquiring);
    const TKeyingDetector& quiet = matchedLive ? FMatched : FProbe;
    if (FInTransmission && !quiet.KeyDown && !quiet.MarkPending &&
        quiet.SpaceTicks * KTickMs >= std::max(KEndOfTransmissionMs, KEndOfTransmissionDots * FDitMs)) {
        // An unconfirmed run of marks is decoded only when it made up Morse or
        // was one mark clearly above the noise.
        if (FAcquiring) {
            const TSpeedFit fit = FitDotLength(FSpeedEvents.data(), FSpeedEventCount, FDitMs);
            if ((fit.Gaps > 0 && fit.Cost < 0.05) || FAcqPeakMax > 2.5 * ProbeThreshold())
                Acquire(ASink);
            else
                FAcquiring = false;
        }
        EmitPending(ASink);
        EndTransmission();
    }
    const float level = float(ClampLo(10 * std::log10(std::max(1e-10, 4 * probe)), -92.0, 0.0));
    if (FProbe.KeyDown && level > FPeakDb)
        FPeakDb = level;
    else
        FPeakDb = std::max(float(10 * std::log10(std::max(1e-10, 4 * FNoisePow * KProbeTicks / MatchedTicks()))),
                           FPeakDb - 0.0065f);
    FTelemetry->EffectiveThresholdDbFs =
        float(ClampLo(10 * std::log10(std::max(1e-10, 4 * MatchedThreshold())), -92.0, 0.0));
    FTelemetry->KeyDown = matchedLive ? FMatched.KeyDown : FProbe.KeyDown;
}

void TCwDecoderKernel::ProbeTick(double APow, double ARawPow)
{
    const int gapTicks = FProbe.SpaceTicks;
    const bool wasDown = FProbe.KeyDown;
    const bool wasPending = FProbe.MarkPending;
    const bool ended = FProbe.Tick(APow, ARawPow, ProbeThreshold(), 2);
    if (FProbe.KeyDown && !wasDown && !wasPending) {
        FFloorFromWarmup = false;
        FProbeMarkStart = FTicks - 1;
        if (FInTransmission && FSpeedEventCount > 0)
            AddSpeedEvent(false, gapTicks * KTickMs);
    }
    // The floor as a low quantile of the key-up levels: marks too weak to key
    // the probe, or not yet tuned in, stay out of it, where an average would
    // climb with them.
    if (!FProbe.KeyDown && !FProbe.MarkPending) {
        FNoiseUpdates = std::min(FNoiseUpdates + 1, 1000000);
        const double step = APow < FNoisePow * KNoiseQuantileRatio ? -(1 - KNoiseQuantile) : KNoiseQuantile;
        // Digital silence must not pull it to nothing (-92 dBFS at least).
        FNoisePow = std::max(KMinNoisePow, FNoisePow * std::exp(KNoiseRate * step));
        // The warm-up takes its floor from whatever comes first; a tone keyed
        // from the first sample on (a signal already there when decoding starts)
        // puts it so high that no mark keys until the slow quantile has come
        // down, seconds later. Until the first mark, a short run of key-up ticks
        // far below the floor is the noise (noise alone never stays that low),
        // taken at once.
        if (FFloorFromWarmup && FTicks > KTickRing)
            FFloorFromWarmup = false;
        if (FFloorFromWarmup && APow < FNoisePow * KFloorFallRatio) {
            FFloorFallSum += APow;
            if (++FFloorFallTicks >= KFloorFallTicks) {
                FNoisePow = std::max(KMinNoisePow, FFloorFallSum / FFloorFallTicks);
                FFloorFallTicks = 0;
                FFloorFallSum = 0;
            }
        } else {
            FFloorFallTicks = 0;
            FFloorFallSum = 0;
        }
    }
    if (!ended)
        return;
    const double ms = FProbe.MarkTicks * KTickMs;
    if (ms < 12 || FProbe.MarkRawTicks * KTickMs < 12) {
        // A click: its gap does not count either.
        if (FSpeedEventCount > 0 && !FSpeedEvents[std::size_t(FSpeedEventCount - 1)].Mark)
            --FSpeedEventCount;
        return;
    }
    if (!FInTransmission) {
        FInTransmission = true;
        FAcquiring = FSettings.AutoRxWpm;
        FTransmissionStart = std::max<std::int64_t>(0, FProbeMarkStart - 2);
        FSpeedEventCount = 0;
        FSpeedJumpVotes = 0;
        FAcqPeakSum = 0;
        FAcqPeakMax = 0;
        FAcqMarks = 0;
    }
    const double peak = FProbe.MarkLevelPow(KProbeTicks / 2) - FNoisePow;
    AddSpeedEvent(true, ms);
    if (!FSettings.AutoRxWpm) {
        if (!FSignalKnown)
            LearnSignal(peak);
        return;
    }
    if (FAcquiring) {
        // The mark level counts only once the marks make up Morse: noise alone
        // must not lower the threshold.
        FAcqPeakSum += peak;
        FAcqPeakMax = std::max(FAcqPeakMax, peak);
        ++FAcqMarks;
        const TSpeedFit fit = FitDotLength(FSpeedEvents.data(), FSpeedEventCount, FDitMs);
        if ((fit.Dots > 0 && fit.Dashes > 0 && fit.Gaps > 0 && fit.Cost < 0.05 && FAcqMarks >= 5) ||
            FAcqMarks >= 10) {
            FDitMs = fit.DotMs;
            FAcquireDue = true;
        }
        return;
    }
    // Following the sender: the latest four marks and their gaps, when they fit
    // well (a jump only on a clean fit: in noise a few marks mislead).
    const int from = std::max(0, FSpeedEventCount - 8);
    const TSpeedFit fit = FitDotLength(FSpeedEvents.data() + from, FSpeedEventCount - from, FDitMs);
    if (fit.Dots == 0 || fit.Dashes == 0 || fit.Cost > 0.08)
        return;
    const double change = std::abs(std::log(fit.DotMs / FDitMs));
    if (change > std::log(1.4) && fit.Cost < 0.03) {
        // A new speed is taken once two fits in a row agree on it, or at once
        // when it is far off; the character in progress is decoded again at it,
        // and the gaps seen at the old speed no longer place the word gap.
        if (++FSpeedJumpVotes >= 2 || change > std::log(1.7)) {
            FDitMs = fit.DotMs;
            FSpeedJumpVotes = 0;
            FLongGapCount = 0;
            FLongGapPos = 0;
            FRedecodeDue = true;
        }
        return;
    }
    FSpeedJumpVotes = 0;
    if (change <= std::log(1.4))
        FDitMs = 0.8 * FDitMs + 0.2 * fit.DotMs;
}

void TCwDecoderKernel::Acquire(IDecoderSink& ASink)
{
    FAcquiring = false;
    FAcquireDue = false;
    if (FAcqMarks > 0) {
        FSignalPow = FAcqPeakSum / FAcqMarks;
        FSignalKnown = true;
    }
    if (FSpeedEventCount > 0) {
        const TSpeedFit fit = FitDotLength(FSpeedEvents.data(), FSpeedEventCount, FDitMs);
        if (fit.Dots + fit.Dashes > 0)
            FDitMs = fit.DotMs;
    }
    // The AFC may have found the tone only during the first marks: the start
    // is mixed down again at its pitch, from a little before the first mark
    // the probe saw.
    const std::int64_t from =
        std::max({FTransmissionStart - KRemixLeadTicks, FTicks - KTickRing + KMatchedMaxTicks + 8, std::int64_t(0)});
    if (FTicksFromAudio)
        RemixTicks(from);
    // The probe's marks are rough in noise: the speed is checked again on the
    // matched filter's marks, which are cleaner, and on those of that speed.
    std::array<TSpeedEvent, 96> events{};
    int count = 0;
    for (int pass = 0; pass < 2; ++pass) {
        double peakSum = 0;
        int marks = 0;
        count = CollectMatchedEvents(from + 8, FDitMs, events.data(), int(events.size()), peakSum, marks);
        const TSpeedFit fit = FitDotLength(events.data(), count, FDitMs);
        if (fit.Dots + fit.Dashes < 2)
            break;
        FDitMs = fit.DotMs;
        FSignalPow = peakSum / marks;
    }
    FLongGapCount = 0;
    FLongGapPos = 0;
    for (int i = 0; i < count; ++i)
        if (!events[std::size_t(i)].Mark && events[std::size_t(i)].Ms >= 2 * FDitMs)
            AddLongGap(events[std::size_t(i)].Ms);
    FMatched.Reset();
    FMatched.SpaceTicks = 1000;
    FPattern.clear();
    FCharFlushed = true;
    FWordFlushed = true;
    for (std::int64_t k = from + 8; k < FTicks; ++k)
        MatchedTick(k, ASink);
    FMatchedDoneTick = FTicks;
}

int TCwDecoderKernel::CollectMatchedEvents(std::int64_t AFromTick, double ADitMs, TSpeedEvent* AOut, int AMax,
                                           double& APeakSum, int& AMarks) const
{
    const int span = ClampLo(MsToTicks(0.8 * ADitMs), 1, KMatchedMaxTicks);
    const double noise = FNoisePow * KProbeTicks / span;
    const double threshold = FSettings.LevelMode == Model::CwSignal::clmManualThreshold
                                 ? ProbeThreshold()
                                 : std::max(noise + KHalfAmplitude * FSignalPow,
                                            noise * std::pow(10.0, FSettings.AutoMarginDb / 20.0));
    TKeyingDetector d;
    d.SpaceTicks = 1000;
    int count = 0;
    const int minSpace = std::max(2, MsToTicks(0.3 * ADitMs));
    for (std::int64_t k = AFromTick; k < FTicks; ++k) {
        const int gap = d.SpaceTicks;
        const bool wasUp = !d.KeyDown && !d.MarkPending;
        const double raw = std::norm(std::complex<double>(FTickRing[std::size_t(k % KTickRing)]));
        const bool ended = d.Tick(FilteredPow(span, int(FTicks - 1 - k)), raw, threshold, minSpace);
        if (d.KeyDown && wasUp && gap < 1000 && count > 0 && count < AMax)
            AOut[count++] = {false, float(gap * KTickMs)};
        if (ended) {
            const double ms = d.MarkTicks * KTickMs;
            if (ms >= std::max(12.0, 0.4 * ADitMs) && d.MarkRawTicks * KTickMs >= 12 && count < AMax) {
                AOut[count++] = {true, float(ms)};
                APeakSum += std::max(0.0, d.MarkLevelPow(span / 2) - noise);
                ++AMarks;
            } else if (count > 0 && !AOut[count - 1].Mark) {
                --count;
            }
        }
    }
    return count;
}

void TCwDecoderKernel::RemixTicks(std::int64_t AFromTick)
{
    const double fc = ClampLo(FSettings.FilterBandwidthHz * 0.9805, 35.0, 1200.0);
    const double alpha = 1 - std::exp(-KTwoPi * fc / KSampleRate);
    const double w = KTwoPi * FEffectivePitchHz / KSampleRate;
    const std::int64_t first = AFromTick * KEnvelopeTick;
    const std::int64_t end = FTicks * KEnvelopeTick;
    // The phase that meets the live oscillator's at the end, so the filter
    // adds the remixed ticks and the next live ones up in phase.
    double phase = std::fmod(FPhase - w * double(end + FEnvCount - first), KTwoPi);
    double i1 = 0, q1 = 0, i2 = 0, q2 = 0, i3 = 0, q3 = 0;
    std::complex<double> sum;
    const std::int64_t size = std::int64_t(FAudio.size());
    for (std::int64_t n = first; n < end; ++n) {
        const double x = FAudio[std::size_t(n % size)];
        i1 += alpha * (x * std::cos(phase) - i1);
        q1 += alpha * (-x * std::sin(phase) - q1);
        i2 += alpha * (i1 - i2);
        q2 += alpha * (q1 - q2);
        i3 += alpha * (i2 - i3);
        q3 += alpha * (q2 - q3);
        phase += w;
        sum += std::complex<double>(i3, q3);
        if ((n + 1) % KEnvelopeTick == 0) {
            FTickRing[std::size_t(((n + 1) / KEnvelopeTick - 1) % KTickRing)] =
                std::complex<float>(sum / double(KEnvelopeTick));
            sum = 0;
        }
    }
}

void TCwDecoderKernel::EndTransmission()
{
    FInTransmission = false;
    FAcquiring = false;
    FAcquireDue = false;
    FSignalKnown = false;
    FSpeedEventCount = 0;
    FSpeedJumpVotes = 0;
    FAcqPeakSum = 0;
    FAcqPeakMax = 0;
    FAcqMarks = 0;
}

void TCwDecoderKernel::MatchedTick(std::int64_t ATick, IDecoderSink& ASink)
{
    const int ago = int(FTicks - 1 - ATick);
    const double pow = FilteredPow(MatchedTicks(), ago);
    const double raw = std::norm(std::complex<double>(FTickRing[std::size_t(ATick % KTickRing)]));
    const int gapTicks = FMatched.SpaceTicks;
    const bool wasDown = FMatched.KeyDown;
    const bool wasPending = FMatched.MarkPending;
    const double threshold = MatchedThreshold();
    const bool ended = FMatched.Tick(pow, raw, threshold, std::max(2, MsToTicks(0.3 * FDitMs)));
    if (FMatched.KeyDown && !wasDown && !wasPending) {
        if (FPattern.empty())
            FCharStartTick = ATick - MatchedTicks();
        FCharFlushed = false;
        FWordFlushed = false;
        if (gapTicks * KTickMs >= 2 * FDitMs && gapTicks < 1000)
            AddLongGap(gapTicks * KTickMs);
    }
    if (ended) {
        const double ms = FMatched.MarkTicks * KTickMs;
        if (ms >= std::max(12.0, 0.4 * FDitMs) && FMatched.MarkRawTicks * KTickMs >= 12) {
            LearnSignal(FMatched.MarkLevelPow(MatchedTicks() / 2) - FNoisePow * KProbeTicks / MatchedTicks());
            const bool dot = ms < 2 * FDitMs;
            if (FPattern.size() < 10)
                FPattern += dot ? '.' : '-';
            RecordTimingError(ms, dot ? FDitMs : 3 * FDitMs);
        }
    }
    if (FMatched.KeyDown || FMatched.MarkPending)
        return;
    const double space = FMatched.SpaceTicks * KTickMs;
    if (!FCharFlushed && !FPattern.empty() && space >= 2.25 * FDitMs) {
        const std::string text = MorsePatternToText(FPattern);
        FPattern.clear();
        FCharFlushed = true;
        FTelemetry->CurrentMorsePattern.clear();
        ASink.DecodedText(text);
    }
    if (FCharFlushed && !FWordFlushed && space >= WordGapMs()) {
        FWordFlushed = true;
        ASink.DecodedText(" ");
    }
}

void TCwDecoderKernel::EmitPending(IDecoderSink& ASink)
{
    const std::string text = FlushPendingCharacter();
    if (!text.empty())
        ASink.DecodedText(text);
}

void TCwDecoderKernel::RecordTimingError(double AActual, double AExpected)
{
    if (AExpected <= 1)
        return;
    FTimingErr[std::size_t(FTimingErrPos)] = float(ClampLo(std::abs(AActual - AExpected) / AExpected, 0.0, 1.0));
    FTimingErrPos = (FTimingErrPos + 1) % 16;
    FTimingErrCount = std::min(16, FTimingErrCount + 1);
}

std::string TCwDecoderKernel::FlushPendingCharacter()
{
    TStringSink held;
    if (FAcquiring)
        Acquire(held);
    // A mark still keyed or not yet judged ends here.
    if (FMatched.KeyDown || FMatched.MarkPending) {
        const double ms = FMatched.MarkTicks * KTickMs;
        if (ms >= std::max(12.0, 0.4 * FDitMs) && FMatched.MarkRawTicks * KTickMs >= 12 && FPattern.size() < 10)
            FPattern += ms < 2 * FDitMs ? '.' : '-';
        FMatched.KeyDown = false;
        FMatched.MarkPending = false;
        FMatched.MarkTicks = 0;
    }
    std::string text = held.Text;
    if (!FPattern.empty()) {
        text += MorsePatternToText(FPattern);
        FPattern.clear();
    }
    FCharFlushed = true;
    FWordFlushed = true;
    FTelemetry->CurrentMorsePattern.clear();
    return text;
}

void TCwDecoderKernel::UpdateTelemetry()
{
    TCwSignalLevels& t = *FTelemetry;
    if (FTimingErrCount == 0) {
        t.TimingStabilityPct = t.SnrDb >= 10 ? 75.0f : 0.0f;
    } else {
        double sum = 0;
        for (int i = 0; i < FTimingErrCount; ++i)
            sum += FTimingErr[std::size_t(i)];
        t.TimingStabilityPct = float(ClampLo((1 - sum / FTimingErrCount * 1.45) * 100, 0.0, 100.0));
    }
    const float noiseDb =
        float(ClampLo(10 * std::log10(std::max(1e-10, 4 * FNoisePow * KProbeTicks / MatchedTicks())), -92.0, 0.0));
    t.TargetPitchHz = FSettings.TargetPitchHz;
    t.EffectivePitchHz = FEffectivePitchHz;
    t.DetectedPitchHz = FDetectedPitchHz;
    t.PitchOffsetHz = FDetectedPitchHz - FSettings.TargetPitchHz;
    t.FilterBandwidthHz = FSettings.FilterBandwidthHz;
    t.AfcEnabled = FSettings.AfcEnabled;
    t.LevelMode = FSettings.LevelMode;
    t.InputLevelDbFs = FInputDb;
    t.SignalPeakDbFs = FPeakDb;
    t.NoiseFloorDbFs = noiseDb;
    t.SnrDb = ClampLo(FPeakDb - noiseDb, 0.0f, 50.0f);
    t.EstimatedRxWpm = ClampLo(1200.0 / std::max(20.0, FDitMs), 5.0, 60.0);
    t.CurrentMorsePattern = FPattern;
    if (t.SnrDb < 4.5f) {
        t.QualityScorePct = 0;
        t.QualityGrade = Model::CwSignal::csqNoSignal;
        return;
    }
    const double score =
        55 * std::min(1.0, std::max(0.0, (t.SnrDb - 3) / 22.0)) + 0.3 * t.TimingStabilityPct +
        15 * std::max(0.0, std::min(1.0, 1 - std::abs(FDetectedPitchHz - FEffectivePitchHz) /
                                                 std::max(40.0, 0.75 * FSettings.FilterBandwidthHz)));
    t.QualityScorePct = int(ClampLo<std::int64_t>(RoundHalfEven(score), 5, 100));
    t.QualityGrade = t.QualityScorePct >= 82   ? Model::CwSignal::csqExcellent
                     : t.QualityScorePct >= 62 ? Model::CwSignal::csqGood
                     : t.QualityScorePct >= 38 ? Model::CwSignal::csqFair
                                               : Model::CwSignal::csqWeakNoisy;
}

// ---- tone rendering, synthesis, simulator

TToneRender RenderToneSchedule(const std::vector<TCwKeyTimingElement>& AElements, int APitchHz, int AVolPct)
{
    TToneRender r;
    int total = 0;
    for (const TCwKeyTimingElement& e : AElements) {
        total += int(std::max<std::int64_t>(1, RoundHalfEven(e.DurationMs / 1000.0 * KSampleRate)));
        r.Ends.push_back(total);
    }
    if (total == 0)
        return r;
    r.Pcm.assign(std::size_t(total), 0);
    const double pitch = ClampLo(APitchHz, 300, 1200);
    const double amp = ClampLo(AVolPct, 0, 100) / 100.0 * 26000;
    const double step = KTwoPi * pitch / KSampleRate;
    double phase = 0;
    int start = 0;
    for (std::size_t e = 0; e < AElements.size(); ++e) {
        const int n = r.Ends[e] - start;
        if (AElements[e].KeyDown && amp > 1) {
            const int ramp = std::min(80, n / 2);
            for (int k = 0; k < n; ++k) {
                double f = 1;
                if (k < ramp)
                    f = (1 - std::cos(std::numbers::pi * (k + 1) / ramp)) / 2;
                else if (k >= n - ramp)
                    f = (1 - std::cos(std::numbers::pi * (n - k) / ramp)) / 2;
                r.Pcm[std::size_t(start + k)] = ClampSample(std::sin(phase) * amp * f);
                phase += step;
                if (phase > KTwoPi)
                    phase -= KTwoPi;
            }
        }
        start = r.Ends[e];
    }
    return r;
}

std::vector<std::int16_t> SynthesizeCwPcm(std::string_view AText, int APitchHz, int AWpm, double ASnrDb,
                                          int ATrailingSilenceMs, int AFarnsworthWpm, int AWeightPct)
{
    const TToneRender tone =
        RenderToneSchedule(BuildKeyTiming(AText, AWpm, AFarnsworthWpm, AWeightPct), APitchHz, 65);
    const int trailing = std::max(80, ATrailingSilenceMs) * KSampleRate / 1000;
    std::vector<std::int16_t> out(2880, 0);
    out.insert(out.end(), tone.Pcm.begin(), tone.Pcm.end());
    out.insert(out.end(), std::size_t(trailing), 0);
    if (ASnrDb < 80) {
        const double sigma = 0.28 * 16900 / std::pow(10.0, ClampLo(ASnrDb, 3.0, 79.0) / 20);
        std::uint32_t state = 2463534242u;
        for (std::int16_t& s : out) {
            const double u1 = std::max(1e-6, (NextLcg(state) & 0xFFFFFFu) / 16777216.0);
            const double u2 = (NextLcg(state) & 0xFFFFFFu) / 16777216.0;
            const double g = std::sqrt(-2 * std::log(u1)) * std::cos(KTwoPi * u2);
            s = ClampSample(s + g * sigma);
        }
    }
    return out;
}

std::string TCwSignalSimulator::CqMessage()
{
    return "CQ CQ POTA DE W1AW W1AW K ";
}

std::string TCwSignalSimulator::AnswerMessage(std::string_view AStationCall)
{
    return std::string(AStationCall) + " DE W1AW GM UR RST 599 5NN NAME OTIS QTH HARBROOK CT FN31 <BT> HW? <AR> K ";
}

void TCwSignalSimulator::NextBlock(int ATargetPitchHz, double AOffsetHz, std::string_view AStationCall,
                                   std::int16_t* AOut)
{
    const double pitch = ClampLo(ATargetPitchHz, 300, 1200);
    const double interferer = std::min(1440.0, pitch + 310);
    for (int i = 0; i < KAudioBlock; ++i) {
        if (FPos >= FMessage.size()) {
            const std::string text = FNextMessage == 0 ? CqMessage() : AnswerMessage(AStationCall);
            FNextMessage = 1 - FNextMessage;
            const int tonePitch = int(ClampLo<std::int64_t>(RoundHalfEven(pitch + AOffsetHz), 320, 1180));
            FMessage = RenderToneSchedule(BuildKeyTiming(text, 20, 0, 50), tonePitch, 58).Pcm;
            FMessage.insert(FMessage.end(), 1800, 0);
            FPos = 0;
        }
        const double n = ((NextLcg(FNoise) >> 8) & 0xFFFFu) / 32768.0 - 1;
        const double g = 0.82 + 0.18 * std::sin(FFadePhase);
        FFadePhase += 0.0001;
        if (FFadePhase > KTwoPi)
            FFadePhase -= KTwoPi;
        double carrier = 0;
        if (FPos % 2600 < 1200)
            carrier = 1450 * std::sin(FInterfererPhase);
        FInterfererPhase += KTwoPi * interferer / KSampleRate;
        if (FInterfererPhase > KTwoPi)
            FInterfererPhase -= KTwoPi;
        AOut[i] = ClampSample(FMessage[FPos] * g + carrier + 420 * n);
        ++FPos;
    }
}

} // namespace Model::CwDsp
