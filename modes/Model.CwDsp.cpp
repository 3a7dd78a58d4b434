#include "Model.CwDsp.h"

#include "Model.Numbers.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>

namespace Model::CwDsp {

using Model::ModesCW::BuildKeyTiming;
using Model::ModesCW::MorsePatternToText;
using Model::Numbers::ClampLo;
using Model::Numbers::RoundHalfEven;

namespace {

constexpr double KTwoPi = 2 * std::numbers::pi;

// In-place radix-2 transform of KFftSize points.
void Fft(std::array<std::complex<double>, KFftSize>& A)
{
    const int n = KFftSize;
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(A[std::size_t(i)], A[std::size_t(j)]);
    }
    for (int len = 2; len <= n; len <<= 1) {
        const double ang = -KTwoPi / len;
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (int i = 0; i < n; i += len) {
            std::complex<double> w(1, 0);
            for (int k = 0; k < len / 2; ++k) {
                const std::complex<double> u = A[std::size_t(i + k)];
                const std::complex<double> v = A[std::size_t(i + k + len / 2)] * w;
                A[std::size_t(i + k)] = u + v;
                A[std::size_t(i + k + len / 2)] = u - v;
                w *= wl;
            }
        }
    }
}

std::int16_t ClampSample(double AValue)
{
    return std::int16_t(ClampLo<std::int64_t>(RoundHalfEven(AValue), -32767, 32767));
}

} // namespace

TCwSettings ClampSettings(const TCwSettings& A)
{
    TCwSettings s = A;
    s.TargetPitchHz = ClampLo(s.TargetPitchHz, 300, 1200);
    s.FilterBandwidthHz = ClampLo(s.FilterBandwidthHz, 50, 600);
    s.ManualRxWpm = ClampLo(s.ManualRxWpm, 5, 60);
    s.TxWpm = ClampLo(s.TxWpm, 5, 60);
    s.WeightPct = ClampLo(s.WeightPct, 35, 65);
    s.ManualThresholdPct = ClampLo(s.ManualThresholdPct, 5, 95);
    s.AutoMarginDb = ClampLo(s.AutoMarginDb, 3, 24);
    s.InputGainDb = ClampLo(s.InputGainDb, -12, 24);
    return s;
}

// ---- receive kernel

TCwDecoderKernel::TCwDecoderKernel()
    : FSettings(TCwSettings::CreateDefault()), FTelemetry(TCwSignalTelemetry::CreateIdle(FSettings)),
      FRow(KSpectrumRowBins, -90.0f)
{
    for (int i = 0; i < KFftSize; ++i)
        FHann[std::size_t(i)] = float(0.5 * (1 - std::cos(KTwoPi * i / (KFftSize - 1))));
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
    FEnvHist.fill(0);
    FEnvHistPos = 0;
    FEnvHistCount = 0;
    FEffectivePitchHz = ClampLo(FSettings.TargetPitchHz, 300, 1200);
    FDetectedPitchHz = FEffectivePitchHz;
    FPeakDb = -72;
    FNoiseDb = -78;
    FInputDb = -90;
    FWarmupTicks = 0;
    FKeyDown = false;
    FMarkMs = 0;
    FMarkRawMs = 0;
    FMarkPending = false;
    FMarkHist.fill(0);
    FMarkHistPos = 0;
    FMarkHistCount = 0;
    FSpaceMs = 0;
    FCharFlushed = true;
    FWordFlushed = true;
    FDitMs = 1200.0 / ClampLo(FSettings.ManualRxWpm, 5, 60);
    FPattern.clear();
    FTimingErr.fill(0);
    FTimingErrCount = 0;
    FTimingErrPos = 0;
}

void TCwDecoderKernel::ApplySettings(const TCwSettings& ASettings)
{
    FSettings = ClampSettings(ASettings);
    const double p = FSettings.TargetPitchHz;
    FEffectivePitchHz = FSettings.AfcEnabled ? ClampLo(FEffectivePitchHz, p - 160, p + 160) : p;
    if (!FSettings.AutoRxWpm) {
        FDitMs = 1200.0 / FSettings.ManualRxWpm;
        FTelemetry.EstimatedRxWpm = FSettings.ManualRxWpm;
    }
    FTelemetry.TargetPitchHz = FSettings.TargetPitchHz;
    FTelemetry.EffectivePitchHz = FEffectivePitchHz;
    FTelemetry.FilterBandwidthHz = FSettings.FilterBandwidthHz;
    FTelemetry.AfcEnabled = FSettings.AfcEnabled;
    FTelemetry.LevelMode = FSettings.LevelMode;
    FTelemetry.TxWpm = FSettings.TxWpm;
    if (FSettings.LevelMode == Model::ModesCW::clmManualThreshold)
        FTelemetry.EffectiveThresholdDbFs = FSettings.ManualThresholdDbFs();
}

void TCwDecoderKernel::Ingest(const std::int16_t* ASamples, int ACount, IDecoderSink& ASink)
{
    if (ACount <= 0 || !ASamples)
        return;
    // Our own transmission is not decoded.
    if (MuteRxDuringTx && FTelemetry.Transmitting && FSettings.TxMethod != Model::ModesCW::ctmSidetoneOnly)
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
        FEnvSum += std::sqrt(FI3 * FI3 + FQ3 * FQ3);
        if (++FEnvCount >= KEnvelopeTick) {
            const double e = FEnvSum / KEnvelopeTick;
            FEnvSum = 0;
            FEnvCount = 0;
            EnvelopeTick(e, ASink);
        }
        if (row)
            ASink.SpectrumRow(FRow, FTelemetry);
    }
    FInputDb = float(ClampLo(10 * std::log10(std::max(1e-9, energy / ACount)), -92.0, 0.0));
    UpdateTelemetry();
}

void TCwDecoderKernel::SpectrumAndAfc()
{
    std::array<std::complex<double>, KFftSize> buf;
    for (int i = 0; i < KFftSize; ++i)
        buf[std::size_t(i)] = {double(FRing[std::size_t((FRingPos + i) % KFftSize)]) * FHann[std::size_t(i)], 0.0};
    Fft(buf);
    FDb[0] = -95;
    FDb[KFftSize / 2] = -95;
    for (int k = 1; k < KFftSize / 2; ++k)
        FDb[std::size_t(k)] = ClampLo(20 * std::log10(std::max(1e-5, std::abs(buf[std::size_t(k)]) / 256)), -95.0, 0.0);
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
    const bool peak = m - (sum - m) / (hi - lo) >= 13.5 && m >= -52;
    if (peak) {
        const double d = FDb[std::size_t(c - 1)] - 2 * FDb[std::size_t(c)] + FDb[std::size_t(c + 1)];
        const double delta =
            std::abs(d) > 0.0001 ? ClampLo((FDb[std::size_t(c - 1)] - FDb[std::size_t(c + 1)]) * 0.5 / d, -0.5, 0.5) : 0.0;
        FDetectedPitchHz = 0.42 * FDetectedPitchHz + 0.58 * (c + delta) * KBinHz;
    }
    if (!FSettings.AfcEnabled)
        FEffectivePitchHz = P;
    else if (peak)
        FEffectivePitchHz = ClampLo(0.6 * FEffectivePitchHz + 0.4 * FDetectedPitchHz, P - 180, P + 180);
}

int TCwDecoderKernel::SmoothTicks() const
{
    return int(ClampLo<std::int64_t>(RoundHalfEven(FDitMs / 12), 1, KEnvelopeSmoothMax));
}

double TCwDecoderKernel::MinMarkMs() const
{
    return std::max(12.0, 0.4 * FDitMs);
}

double TCwDecoderKernel::MinSpaceMs() const
{
    return std::max(8.0, 0.3 * FDitMs);
}

namespace {

// The dot length from recent mark lengths that fall into two groups, dots and
// dashes (split where the spread within both is least, on a log scale, and the
// dashes at least twice the dots); none when the marks are all of one kind.
std::optional<double> DotFromMarkGroups(std::array<float, KMarkHistory> AMarks, int ACount)
{
    if (ACount < 4)
        return std::nullopt;
    std::sort(AMarks.begin(), AMarks.begin() + ACount);
    std::array<double, KMarkHistory + 1> sum{}, sumSq{};
    for (int i = 0; i < ACount; ++i) {
        const double l = std::log(double(AMarks[std::size_t(i)]));
        sum[std::size_t(i + 1)] = sum[std::size_t(i)] + l;
        sumSq[std::size_t(i + 1)] = sumSq[std::size_t(i)] + l * l;
    }
    const auto spread = [&](int AFrom, int ATo) {
        const double n = ATo - AFrom;
        const double s1 = sum[std::size_t(ATo)] - sum[std::size_t(AFrom)];
        return sumSq[std::size_t(ATo)] - sumSq[std::size_t(AFrom)] - s1 * s1 / n;
    };
    int split = 0;
    double best = 0;
    for (int i = 1; i < ACount; ++i) {
        const double cost = spread(0, i) + spread(i, ACount);
        if (split == 0 || cost < best) {
            split = i;
            best = cost;
        }
    }
    const double shortLog = sum[std::size_t(split)] / split;
    const double longLog = (sum[std::size_t(ACount)] - sum[std::size_t(split)]) / (ACount - split);
    if (longLog - shortLog < std::log(2.0))
        return std::nullopt;
    double total = 0;
    for (int i = 0; i < ACount; ++i)
        total += i < split ? AMarks[std::size_t(i)] : AMarks[std::size_t(i)] / 3.0;
    return total / ACount;
}

// The level halfway between two levels in amplitude: a smoothed mark crosses it
// half-way up its edge, so marks and spaces keep their lengths.
float MidLevelDb(float ALowDb, float AHighDb)
{
    const double a = (std::pow(10.0, ALowDb / 20.0) + std::pow(10.0, AHighDb / 20.0)) / 2;
    return float(20 * std::log10(a));
}

} // namespace

void TCwDecoderKernel::EnvelopeTick(double AEnvelope, IDecoderSink& ASink)
{
    // A third of a dot of averaging takes most of the noise off the envelope and
    // keeps every element's length.
    FEnvHist[std::size_t(FEnvHistPos)] = AEnvelope;
    FEnvHistPos = (FEnvHistPos + 1) % KEnvelopeSmoothMax;
    FEnvHistCount = std::min(FEnvHistCount + 1, KEnvelopeSmoothMax);
    const int n = std::min(SmoothTicks(), FEnvHistCount);
    double sum = 0;
    for (int k = 1; k <= n; ++k)
        sum += FEnvHist[std::size_t((FEnvHistPos - k + KEnvelopeSmoothMax) % KEnvelopeSmoothMax)];
    const double envelope = sum / n;
    const float L = float(ClampLo(20 * std::log10(std::max(1e-5, 2 * envelope)), -92.0, 0.0));
    const float rawL = float(ClampLo(20 * std::log10(std::max(1e-5, 2 * AEnvelope)), -92.0, 0.0));
    if (FWarmupTicks < 6) {
        FNoiseDb = FWarmupTicks == 0 ? L : 0.65f * FNoiseDb + 0.35f * L;
        FPeakDb = std::max(FNoiseDb + 1, L);
        ++FWarmupTicks;
        FTelemetry.KeyDown = FKeyDown;
        return;
    }
    if (L > FPeakDb)
        FPeakDb = L;
    else
        FPeakDb = std::max(FNoiseDb, FPeakDb - 0.0065f);
    // The floor is the mean level between marks: it follows the key-up level,
    // drops quickly when the band goes quiet, and never rises into a mark.
    if (L < FNoiseDb - 6)
        FNoiseDb += 0.25f * (L - FNoiseDb);
    else if (!FKeyDown)
        FNoiseDb = std::min(FPeakDb, FNoiseDb + (FPeakDb - FNoiseDb < 9 ? 0.08f : 0.03f) * (L - FNoiseDb));
    const float T = FSettings.LevelMode == Model::ModesCW::clmManualThreshold
                        ? FSettings.ManualThresholdDbFs()
                        : std::max(FNoiseDb + float(FSettings.AutoMarginDb), MidLevelDb(FNoiseDb, FPeakDb));
    FTelemetry.EffectiveThresholdDbFs = T;
    const bool down = FKeyDown ? L >= T - 2.2f : L >= T;
    // The averaging stretches a click to a third of a dot: the ticks loud in the
    // raw envelope tell a click from an element.
    const double rawMs = rawL >= T ? 4 : 0;
    if (down && FKeyDown) {
        FMarkMs += 4;
        FMarkRawMs += rawMs;
    } else if (down && FMarkPending && FSpaceMs < MinSpaceMs()) {
        // A dip too short for a space is noise inside the mark.
        FKeyDown = true;
        FMarkMs += FSpaceMs + 4;
        FMarkRawMs += rawMs;
        FSpaceMs = 0;
    } else if (down) {
        FKeyDown = true;
        FMarkMs = 4;
        FMarkRawMs = rawMs;
        FSpaceMs = 0;
        FCharFlushed = false;
        FWordFlushed = false;
    } else if (FKeyDown) {
        FKeyDown = false;
        FMarkPending = true;
        FSpaceMs = 4;
    } else {
        FSpaceMs += 4;
        if (FMarkPending && FSpaceMs >= MinSpaceMs())
            FinishMark();
        if (!FMarkPending && !FCharFlushed && !FPattern.isEmpty() && FSpaceMs >= 2.25 * FDitMs) {
            const QString text = MorsePatternToText(FPattern);
            FPattern.clear();
            FCharFlushed = true;
            FTelemetry.CurrentMorsePattern.clear();
            ASink.DecodedText(text);
        }
        if (FCharFlushed && !FWordFlushed && FSpaceMs >= 5.2 * FDitMs) {
            FWordFlushed = true;
            ASink.DecodedText(QStringLiteral(" "));
        }
    }
    FTelemetry.KeyDown = FKeyDown;
}

void TCwDecoderKernel::FinishMark()
{
    FMarkPending = false;
    if (FMarkMs >= MinMarkMs() && FMarkRawMs >= 12) {
        if (FSettings.AutoRxWpm)
            LearnMarkLength(FMarkMs);
        const bool dot = FMarkMs < 2 * FDitMs;
        if (FPattern.size() < 10)
            FPattern += dot ? u'.' : u'-';
        RecordTimingError(FMarkMs, dot ? FDitMs : 3 * FDitMs);
    }
    FMarkMs = 0;
    FMarkRawMs = 0;
}

void TCwDecoderKernel::LearnMarkLength(double AMarkMs)
{
    FMarkHist[std::size_t(FMarkHistPos)] = float(AMarkMs);
    FMarkHistPos = (FMarkHistPos + 1) % KMarkHistory;
    FMarkHistCount = std::min(FMarkHistCount + 1, KMarkHistory);
    // Dots and dashes seen together give the speed even when the last estimate
    // was far off (a dash of a fast sender is shorter than two slow dots).
    if (const std::optional<double> dot = DotFromMarkGroups(FMarkHist, FMarkHistCount)) {
        FDitMs = 0.7 * FDitMs + 0.3 * ClampLo(*dot, 20.0, 240.0);
        return;
    }
    const bool dot = AMarkMs < 2 * FDitMs;
    if (dot && AMarkMs >= 18 && AMarkMs <= 260)
        FDitMs = 0.82 * FDitMs + 0.18 * ClampLo(AMarkMs, 20.0, 240.0);
    else if (!dot && AMarkMs >= 54 && AMarkMs <= 780)
        FDitMs = 0.84 * FDitMs + 0.16 * ClampLo(AMarkMs / 3, 20.0, 240.0);
}

void TCwDecoderKernel::RecordTimingError(double AActual, double AExpected)
{
    if (AExpected <= 1)
        return;
    FTimingErr[std::size_t(FTimingErrPos)] = float(ClampLo(std::abs(AActual - AExpected) / AExpected, 0.0, 1.0));
    FTimingErrPos = (FTimingErrPos + 1) % 16;
    FTimingErrCount = std::min(16, FTimingErrCount + 1);
}

QString TCwDecoderKernel::FlushPendingCharacter()
{
    if (FMarkPending)
        FinishMark();
    if (FPattern.isEmpty())
        return QString();
    const QString text = MorsePatternToText(FPattern);
    FPattern.clear();
    FCharFlushed = true;
    FWordFlushed = true;
    FTelemetry.CurrentMorsePattern.clear();
    return text;
}

void TCwDecoderKernel::UpdateTelemetry()
{
    TCwSignalTelemetry& t = FTelemetry;
    if (FTimingErrCount == 0) {
        t.TimingStabilityPct = t.SnrDb >= 10 ? 75.0f : 0.0f;
    } else {
        double sum = 0;
        for (int i = 0; i < FTimingErrCount; ++i)
            sum += FTimingErr[std::size_t(i)];
        t.TimingStabilityPct = float(ClampLo((1 - sum / FTimingErrCount * 1.45) * 100, 0.0, 100.0));
    }
    t.TargetPitchHz = FSettings.TargetPitchHz;
    t.EffectivePitchHz = FEffectivePitchHz;
    t.DetectedPitchHz = FDetectedPitchHz;
    t.PitchOffsetHz = FDetectedPitchHz - FSettings.TargetPitchHz;
    t.FilterBandwidthHz = FSettings.FilterBandwidthHz;
    t.AfcEnabled = FSettings.AfcEnabled;
    t.LevelMode = FSettings.LevelMode;
    t.InputLevelDbFs = FInputDb;
    t.SignalPeakDbFs = FPeakDb;
    t.NoiseFloorDbFs = FNoiseDb;
    t.SnrDb = ClampLo(FPeakDb - FNoiseDb, 0.0f, 50.0f);
    t.EstimatedRxWpm = ClampLo(1200.0 / std::max(20.0, FDitMs), 5.0, 60.0);
    t.CurrentMorsePattern = FPattern;
    if (t.SnrDb < 4.5f) {
        t.QualityScorePct = 0;
        t.QualityGrade = Model::ModesCW::csqNoSignal;
        return;
    }
    const double score =
        55 * std::min(1.0, std::max(0.0, (t.SnrDb - 3) / 22.0)) + 0.3 * t.TimingStabilityPct +
        15 * std::max(0.0, std::min(1.0, 1 - std::abs(FDetectedPitchHz - FEffectivePitchHz) /
                                                 std::max(40.0, 0.75 * FSettings.FilterBandwidthHz)));
    t.QualityScorePct = int(ClampLo<std::int64_t>(RoundHalfEven(score), 5, 100));
    t.QualityGrade = t.QualityScorePct >= 82   ? Model::ModesCW::csqExcellent
                     : t.QualityScorePct >= 62 ? Model::ModesCW::csqGood
                     : t.QualityScorePct >= 38 ? Model::ModesCW::csqFair
                                               : Model::ModesCW::csqWeakNoisy;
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

std::vector<std::int16_t> SynthesizeCwPcm(const QString& AText, int APitchHz, int AWpm, double ASnrDb,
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

QString TCwSignalSimulator::CqMessage()
{
    return QStringLiteral("CQ CQ POTA DE W1AW W1AW K ");
}

QString TCwSignalSimulator::AnswerMessage(const QString& AStationCall)
{
    return AStationCall +
           QStringLiteral(" DE W1AW GM UR RST 599 5NN NAME OTIS QTH HARBROOK CT FN31 <BT> HW? <AR> K ");
}

void TCwSignalSimulator::NextBlock(int ATargetPitchHz, double AOffsetHz, const QString& AStationCall,
                                   std::int16_t* AOut)
{
    const double pitch = ClampLo(ATargetPitchHz, 300, 1200);
    const double interferer = std::min(1440.0, pitch + 310);
    for (int i = 0; i < KAudioBlock; ++i) {
        if (FPos >= FMessage.size()) {
            const QString text = FNextMessage == 0 ? CqMessage() : AnswerMessage(AStationCall);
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
