/*
 * Turns a stream of I/Q samples into spectrum frames for a display, and can synthesise a band of
 * signals to feed the same path. Samples enter TSdrIqRing under its lock, either through the DC
 * removal and decimation of Intake or unprocessed through AppendRaw. TSdrSpectrumBuilder takes the
 * newest windowed block from the ring, transforms it, smooths the levels across frames and maps
 * them onto the view's pixels, from which it derives noise floor and peaks. Resets reach the
 * builder as atomic flags, acted on when the next frame is built. TSdrBandSimulator keeps its
 * oscillator phases between blocks, so successive blocks join up.
 */
#include "Service.SdrReceiveChain.h"

#include "Model.Numbers.h"
#include "Model.RigControl.BandPlan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <utility>

namespace Service::SdrReceiveChain {

namespace {

using Model::Numbers::ClampLo;

// Wrapping by mask needs kIqRingSize to be a power of two. It also brings a negative start back
// into range, which the copy methods rely on.
constexpr int kRingMask = kIqRingSize - 1;
// Share of the remaining error the DC estimate corrects per input sample, giving a time constant
// of about 2000 samples.
constexpr double kDcRate = 0.0005;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// 10 / ln 10: 10·log10(p) as a scaled natural log, which gives the same float at
// half the cost.
constexpr double kTenOverLn10 = 4.342944819032518276511289;

// Rounds towards minus infinity, so the result stays in 0..1 for negative input too: -0.25 gives
// 0.75.
double Frac(double AValue)
{
    return AValue - std::floor(AValue);
}

} // namespace

// ---------------------------------------------------------------- window

double WindowValue(int AIndex, int APoints)
{
    // Four-term Blackman-Harris window. It falls to 0.00006 at both ends and reaches 1 in the
    // middle. APoints must be at least 2, or the division is by zero.
    const double a = kTwoPi * AIndex / double(APoints - 1);
    return 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
}

TSdrWindow BuildWindow()
{
    TSdrWindow w;
    w.Values.resize(kFftSize);
    double sum = 0;
    for (int i = 0; i < kFftSize; ++i) {
        w.Values[std::size_t(i)] = WindowValue(i, kFftSize);
        sum += w.Values[std::size_t(i)];
    }
    // Dividing by the window's sum makes a full-scale complex tone centred on a bin come out with
    // magnitude 1, which is 0 dBFS. The lower bound of 1 keeps the division finite.
    w.GainCorr = 1.0 / std::max(1.0, sum);
    return w;
}

// The buffers come from std::aligned_alloc, which must be paired with std::free; delete would be
// undefined behaviour.
void TAlignedFree::operator()(std::complex<double>* AP) const noexcept
{
    std::free(AP);
}

// aligned_alloc expects a size that is a multiple of the alignment. At 16 bytes per value that
// holds as long as kFftSize is a multiple of 4.
TFftBuffer MakeFftBuffer()
{
    // 64-byte alignment matches FFTW's own arrays, so its plans run on these directly.
    void* p = std::aligned_alloc(64, sizeof(std::complex<double>) * kFftSize);
    if (!p)
        throw std::bad_alloc();
    auto* values = static_cast<std::complex<double>*>(p);
    std::fill_n(values, kFftSize, std::complex<double>());
    return TFftBuffer(values);
}

// ---------------------------------------------------------------- ring

TSdrIqRing::TSdrIqRing()
    : FIqRingI(kIqRingSize), FIqRingQ(kIqRingSize), FCopyI(kFftSize), FCopyQ(kFftSize)
{
}

// Shared by both Push methods, which differ only in how ASampleAt fetches and scales a sample. DC
// estimate, partial sum and count carry over between calls, so the batch size does not affect the
// result. With a factor of 4, four inputs become one averaged ring entry, even when they arrive in
// two batches.
template <class TSampleAt>
void TSdrIqRing::Intake(int ACount, TSampleAt ASampleAt) noexcept
{
    // Read once, so a changed factor takes effect with the next batch and never in the middle of
    // one. The lower bound of 1 guards the divisions below.
    const int d = std::max(1, FDecimFactor.load(std::memory_order_relaxed));
    std::lock_guard lock(FIqRingLock);
    // The state lives in locals for the batch, so the loop keeps it in registers.
    float* ringI = FIqRingI.data();
    float* ringQ = FIqRingQ.data();
    int pos = FIqWritePos;
    int held = FIqSampleCount;
    double meanI = FDcMeanI, meanQ = FDcMeanQ;
    double accI = FDecimAccI, accQ = FDecimAccQ;
    int accCount = FDecimCount;
    auto write = [&](double AI, double AQ) {
        ringI[pos] = float(AI);
        ringQ[pos] = float(AQ);
        pos = (pos + 1) & kRingMask;
        // The count stops at the ring's size; from then on each write replaces the oldest sample.
        held += held < kIqRingSize ? 1 : 0;
    };
    for (int k = 0; k < ACount; ++k) {
        double i, q;
        ASampleAt(k, i, q);
        // The estimate moves first and is then subtracted. Starting from zero, a sample of 1.0
        // moves it to 0.0005 and leaves 0.9995.
        meanI += (i - meanI) * kDcRate;
        meanQ += (q - meanQ) * kDcRate;
        i -= meanI;
        q -= meanQ;
        if (d == 1) {
            write(i, q);
            continue;
        }
        accI += i;
        accQ += q;
        // ">=" so that a factor lowered between calls still closes the sum.
        if (++accCount >= d) {
            write(accI / d, accQ / d);
            accI = accQ = 0;
            accCount = 0;
        }
    }
    FIqWritePos = pos;
    FIqSampleCount = held;
    FDcMeanI = meanI;
    FDcMeanQ = meanQ;
    FDecimAccI = accI;
    FDecimAccQ = accQ;
    FDecimCount = accCount;
}

void TSdrIqRing::PushFloatIq(const float* AInterleavedFloatIq, int AComplexPairs) noexcept
{
    if (!AInterleavedFloatIq || AComplexPairs < 1)
        return;
    Intake(AComplexPairs, [AInterleavedFloatIq](int k, double& i, double& q) {
        i = AInterleavedFloatIq[2 * k];
        q = AInterleavedFloatIq[2 * k + 1];
    });
}

void TSdrIqRing::PushSdrPlayIq(const std::int16_t* AXi, const std::int16_t* AXq, int ANumSamples) noexcept
{
    if (!AXi || !AXq || ANumSamples < 1)
        return;
    const bool swap = FSdrPlaySwapIq.load(std::memory_order_relaxed);
    const std::int16_t* a = swap ? AXq : AXi;
    const std::int16_t* b = swap ? AXi : AXq;
    Intake(ANumSamples, [a, b](int k, double& i, double& q) {
        i = a[k] / 32768.0;
        q = b[k] / 32768.0;
    });
}

// Stores samples as they are, with no DC removal or decimation, so they must already be at the
// ring's output rate. If more arrive than the ring can hold, the later runs overwrite the earlier
// ones and the newest remain.
void TSdrIqRing::AppendRaw(const float* AI, const float* AQ, int ACount) noexcept
{
    if (!AI || !AQ || ACount < 1)
        return;
    std::lock_guard lock(FIqRingLock);
    // In runs up to the ring's end, the position kept in a local.
    int pos = FIqWritePos;
    for (int k = 0; k < ACount;) {
        const int run = std::min(ACount - k, kIqRingSize - pos);
        std::copy_n(AI + k, run, FIqRingI.data() + pos);
        std::copy_n(AQ + k, run, FIqRingQ.data() + pos);
        k += run;
        // A run that ends exactly at the ring's end gives kIqRingSize, which the mask turns into
        // 0.
        pos = (pos + run) & kRingMask;
    }
    FIqWritePos = pos;
    // The inner limit caps ACount before the addition, so a huge count cannot overflow the int.
    FIqSampleCount = std::min(kIqRingSize, FIqSampleCount + std::min(ACount, kIqRingSize));
}

// The sample arrays keep their old contents, but with a count of zero neither copy method will
// hand them out. Decimation factor and I/Q swap are settings and survive.
void TSdrIqRing::Reset() noexcept
{
    std::lock_guard lock(FIqRingLock);
    FIqWritePos = FIqSampleCount = FDecimCount = 0;
    FDecimAccI = FDecimAccQ = FDcMeanI = FDcMeanQ = 0;
}

int TSdrIqRing::SampleCount() const
{
    std::lock_guard lock(FIqRingLock);
    return FIqSampleCount;
}

int TSdrIqRing::WritePos() const
{
    std::lock_guard lock(FIqRingLock);
    return FIqWritePos;
}

// All or nothing: if fewer than ACount samples are held, the outputs stay untouched. Otherwise
// they are filled oldest first. A count of zero succeeds and writes nothing.
bool TSdrIqRing::CopyNewest(int ACount, float* AI, float* AQ) const
{
    std::lock_guard lock(FIqRingLock);
    if (ACount < 0 || ACount > FIqSampleCount)
        return false;
    // With the write position at 10 and 30 samples wanted, -20 is masked to kIqRingSize - 20, and
    // the copy then runs across the ring's end.
    const int s = (FIqWritePos - ACount) & kRingMask;
    for (int k = 0; k < ACount; ++k) {
        const auto at = std::size_t((s + k) & kRingMask);
        AI[k] = FIqRingI[at];
        AQ[k] = FIqRingQ[at];
    }
    return true;
}

// AOut must have room for kFftSize values and is left alone on a false return. FCopyI and FCopyQ
// are shared members still read after the lock is released, so two calls on one ring must not
// overlap.
bool TSdrIqRing::ExtractWindowedIq(const TSdrWindow& AWindow, std::complex<double>* AOut) const
{
    // Only the copy runs under the lock; the window is applied after it.
    int n;
    {
        std::lock_guard lock(FIqRingLock);
        n = std::min(FIqSampleCount, kFftSize);
        if (n < kMinPartialSamples)
            return false;
        const int s = (FIqWritePos - n) & kRingMask;
        for (int k = 0; k < n; ++k) {
            const auto at = std::size_t((s + k) & kRingMask);
            FCopyI[std::size_t(k)] = FIqRingI[at];
            FCopyQ[std::size_t(k)] = FIqRingQ[at];
        }
    }
    if (n == kFftSize) {
        for (int k = 0; k < kFftSize; ++k) {
            const double w = AWindow.Values[std::size_t(k)];
            AOut[k] = {FCopyI[std::size_t(k)] * w, FCopyQ[std::size_t(k)] * w};
        }
        return true;
    }
    // A partial frame just after a start or reset: centred, with its own window,
    // scaled so that its levels read like a full frame's.
    std::fill_n(AOut, kFftSize, std::complex<double>());
    const int offset = (kFftSize - n) / 2;
    double sum = 0;
    for (int k = 0; k < n; ++k) {
        const double w = WindowValue(k, n);
        sum += w;
        AOut[offset + k] = {FCopyI[std::size_t(k)] * w, FCopyQ[std::size_t(k)] * w};
    }
    // The builder later multiplies by the full window's GainCorr. Dividing by it here cancels
    // that, leaving a net factor of one over the short window's own sum.
    const double scale = 1.0 / (std::max(1.0, sum) * AWindow.GainCorr);
    for (int k = 0; k < n; ++k)
        AOut[offset + k] *= scale;
    return true;
}

// ---------------------------------------------------------------- pure steps

namespace {

// The loudest of v[ALo..AHi].
inline float MaxOver(const float* AValues, int ALo, int AHi)
{
    float best = AValues[ALo];
    for (int i = ALo + 1; i <= AHi; ++i)
        best = std::max(best, AValues[i]);
    return best;
}

// Where a zoomed-in pixel sits between its bins: the bin below and the fraction.
struct TCubicAt
{
    int C;
    double T;
};

// Position 7.25 gives bin 7 and fraction 0.25. Positions outside the array are pinned to its first
// or last bin.
inline TCubicAt CubicAt(int AMaxIndex, double AX)
{
    const int c = ClampLo(int(std::floor(AX)), 0, AMaxIndex);
    return {c, ClampLo(AX - c, 0.0, 1.0)};
}

// Catmull-Rom curve through four neighbours, meeting p1 at t = 0 and p2 at t = 1. Neighbours past
// either end repeat the edge bin.
inline float CubicBetween(const float* AValues, int AMaxIndex, TCubicAt AAt)
{
    const int c = AAt.C;
    const double t = AAt.T;
    const double p0 = AValues[std::max(c - 1, 0)];
    const double p1 = AValues[c];
    const double p2 = AValues[std::min(c + 1, AMaxIndex)];
    const double p3 = AValues[std::min(c + 2, AMaxIndex)];
    const double y = 0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                            (3 * p1 - p0 - 3 * p2 + p3) * t * t * t);
    // The cubic can overshoot, so it is held between 0.4 below the lower middle bin and the
    // loudest of the four. For -100, -60, -60, -100 at t = 0.5 the curve gives -55, and the limit
    // brings it back to -60.
    const double lo = std::min(p1, p2) - 0.4;
    const double hi = std::max(std::max(p0, p1), std::max(p2, p3));
    return float(ClampLo(y, lo, hi));
}

// The bins under a zoomed-out pixel.
inline std::pair<int, int> MaxRange(int AMaxIndex, double AX, double ABinsPerPixel)
{
    const int lo = ClampLo(int(std::floor(AX - ABinsPerPixel / 2)), 0, AMaxIndex);
    return {lo, ClampLo(int(std::ceil(AX + ABinsPerPixel / 2)), lo, AMaxIndex)};
}

} // namespace

// BuildSpectrumFrame makes the same choice for a whole frame with the same 1.05 limit; change both
// together, or the two will disagree near that zoom.
float ResampleBinDb(const float* AValues, int AMaxIndex, double AX, double ABinsPerPixel)
{
    if (ABinsPerPixel > 1.05) {
        // Zoomed out: the loudest bin under the pixel, so no peak is lost.
        const auto [lo, hi] = MaxRange(AMaxIndex, AX, ABinsPerPixel);
        return MaxOver(AValues, lo, hi);
    }
    return CubicBetween(AValues, AMaxIndex, CubicAt(AMaxIndex, AX));
}

float PeakThresholdDb(float ANoiseFloorDb, int ASensitivityPct)
{
    return float(ANoiseFloorDb + 18.0 - ClampLo(ASensitivityPct, 10, 100) / 100.0 * 12.5);
}

// Scans from low to high frequency and stops at 32 peaks, so in a crowded view the lowest are
// kept, not the loudest. ABinsDb must hold kDisplayBins values.
std::vector<TSdrSignalPeak> FindSpectrumPeaks(const float* ABinsDb, float AThresholdDb, std::int64_t AViewStartHz,
                                              std::int64_t AViewEndHz)
{
    std::vector<TSdrSignalPeak> peaks;
    const double span = double(AViewEndHz - AViewStartHz);
    int px = 20;
    // The margins at both ends keep the look 12 pixels to either side inside the array.
    while (px <= kDisplayBins - 21 && peaks.size() < 32) {
        const float v = ABinsDb[px];
        // A peak must be at least as high as its direct neighbours and 3 dB above the levels 12
        // pixels away, which rejects broad humps. A flat top counts at its first pixel.
        if (v >= AThresholdDb && v >= ABinsDb[px - 1] && v >= ABinsDb[px + 1] && v >= ABinsDb[px - 12] + 3 &&
            v >= ABinsDb[px + 12] + 3) {
            // Pixel 819 lies a fifth of the way along, so a 100 kHz view puts it 20 kHz above the
            // start.
            peaks.push_back({Model::Numbers::RoundHalfEven(AViewStartHz + px / 4095.0 * span), v});
            // Skips ahead so that one signal is not reported again from its own slope.
            px += 36;
        } else {
            ++px;
        }
    }
    return peaks;
}

// Radix-2 forward transform that overwrites its input and applies no scaling. AN must be a power
// of two.
void FftInPlace(double* ARe, double* AIm, int AN)
{
    // Puts the input in bit-reversed order by counting j upwards from the top bit: for 8 points,
    // index 1 trades places with 4. The i < j test swaps each pair once; a second swap would undo
    // it.
    for (int i = 1, j = 0; i < AN; ++i) {
        int bit = AN >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(ARe[i], ARe[j]);
            std::swap(AIm[i], AIm[j]);
        }
    }
    for (int len = 2; len <= AN; len <<= 1) {
        const double ang = -kTwoPi / len;
        const double wr = std::cos(ang);
        const double wi = std::sin(ang);
        for (int g = 0; g < AN; g += len) {
            double cr = 1, ci = 0;
            for (int k = 0; k < len / 2; ++k) {
                const int a = g + k;
                const int b = a + len / 2;
                const double vr = ARe[b] * cr - AIm[b] * ci;
                const double vi = ARe[b] * ci + AIm[b] * cr;
                // Element b is written first because it needs the old value of a, which the next
                // lines overwrite.
                ARe[b] = ARe[a] - vr;
                AIm[b] = AIm[a] - vi;
                ARe[a] += vr;
                AIm[a] += vi;
                // The new cosine waits in nr because the sine's update still needs the old one.
                const double nr = cr * wr - ci * wi;
                ci = cr * wi + ci * wr;
                cr = nr;
            }
        }
    }
}

// ---------------------------------------------------------------- builder

TSdrSpectrumBuilder::TSdrSpectrumBuilder()
    : FWindow(BuildWindow()), FTimeBuf(MakeFftBuffer()), FFreqBuf(MakeFftBuffer()),
      FSmoothFftDb(kFftSize, kResetHistoryDb), FPeakFftDb(kFftSize, kResetHistoryDb)
{
}

// The plan is made once and kept. Calling this ahead of time takes the planning cost out of the
// first frame.
void TSdrSpectrumBuilder::Prepare()
{
    if (!FFft)
        FFft.emplace(kFftSize, Dsp::Fft::TPlanEffort::Measure);
}

void TSdrSpectrumBuilder::ApplyRequests(std::int64_t ANowMs)
{
    // exchange reads and clears the flag in one step, so a request arriving meanwhile is kept for
    // the next frame. History is handled before peaks, so with both pending the peaks copy the
    // already reset levels.
    if (FResetHistoryRequested.exchange(false, std::memory_order_acq_rel)) {
        FHistoryPrimed = false;
        std::fill(FSmoothFftDb.begin(), FSmoothFftDb.end(), kResetHistoryDb);
        std::fill(FPeakFftDb.begin(), FPeakFftDb.end(), kResetHistoryDb);
    }
    if (FResetPeaksRequested.exchange(false, std::memory_order_acq_rel))
        FPeakFftDb = FSmoothFftDb;
    if (FRestartFpsRequested.exchange(false, std::memory_order_acq_rel)) {
        FFrameCounter = 0;
        FLastFpsTick = ANowMs;
        FMeasuredFps = 24;
    }
}

// Returns false and leaves AFrame untouched while the ring holds too few samples. Pending requests
// are applied even then. History and frame counter advance with each built frame, so attack and
// decay speeds follow the frame rate.
bool TSdrSpectrumBuilder::BuildSpectrumFrame(TSdrIqRing& ARing, const TSdrFrameInputs& AIn, TSdrSpectrumFrame& AFrame)
{
    ApplyRequests(AIn.NowMs);
    if (!ARing.ExtractWindowedIq(FWindow, FTimeBuf.get()))
        return false;
    Prepare();
    FFft->Forward({FTimeBuf.get(), std::size_t(kFftSize)}, {FFreqBuf.get(), std::size_t(kFftSize)});

    // FFT shift, dBFS, attack and decay, peak hold.
    const double corr2 = FWindow.GainCorr * FWindow.GainCorr * (AIn.RigTransmitting && !AIn.UsingHardware ? 0.01 : 1.0);
    const std::complex<double>* x = FFreqBuf.get();
    for (int i = 0; i < kFftSize; ++i) {
        // Index 0 takes the bin at minus half the rate and index kFftSize / 2 takes zero
        // frequency, so frequency rises with i. The mask needs a power-of-two size.
        const std::complex<double> v = x[(i + kFftSize / 2) & (kFftSize - 1)];
        const double p = (v.real() * v.real() + v.imag() * v.imag()) * corr2;
        // The lower bound on power keeps the logarithm finite for silent bins.
        const float db = float(ClampLo(kTenOverLn10 * std::log(std::max(1e-13, p)), -125.0, 0.0));
        const auto at = std::size_t(i);
        if (FHistoryPrimed) {
            float s = FSmoothFftDb[at];
            // Rises faster than it falls: from -100 a new level of -60 gives -79.2, while from -60
            // a new level of -100 gives -71.2.
            s = s + (db - s) * (db > s ? 0.52f : 0.28f);
            FSmoothFftDb[at] = s;
            // The held peak sinks 0.35 dB per frame but never below the smoothed trace.
            FPeakFftDb[at] = s >= FPeakFftDb[at] ? s : std::max(s, FPeakFftDb[at] - 0.35f);
        } else {
            // The first frame after a reset is taken directly, so the trace does not climb slowly
            // from the reset level.
            FSmoothFftDb[at] = FPeakFftDb[at] = db;
        }
    }
    FHistoryPrimed = true;

    // Geometry of the FFT bins against the view.
    const double rate = AIn.HwSampleRateHz / std::max(1, AIn.DecimFactor);
    // A display centre within 1 Hz of zero counts as unset, and the hardware centre is used
    // instead.
    const double c = std::abs(AIn.FftCenterDisplayHz) < 1 ? double(AIn.HwCenterHz) : AIn.FftCenterDisplayHz;
    const double f0 = c - rate / 2;
    const double binHz = std::max(1.0, rate / kFftSize);
    const double span = double(AIn.ViewEndHz - AIn.ViewStartHz);
    const double binsPerPixel = span / binHz / 4095.0;

    AFrame = TSdrSpectrumFrame();
    AFrame.IsRunning = true;
    AFrame.IsSimulated = !AIn.UsingHardware;
    AFrame.OverloadWarning = AIn.OverloadDetected;
    AFrame.RigTxMuted = AIn.RigTransmitting;
    AFrame.Backend = AIn.Backend;
    AFrame.FamilyBadge = AIn.FamilyBadge;
    AFrame.DeviceName = AIn.DeviceName;
    AFrame.StatusSummary = AIn.StatusSummary;
    AFrame.CenterFreqHz = AIn.HwCenterHz;
    AFrame.HardwareTuneHz = AIn.HwTuneHz;
    AFrame.ViewStartHz = AIn.ViewStartHz;
    AFrame.ViewEndHz = AIn.ViewEndHz;
    AFrame.EffectiveSampleRateHz = rate;
    AFrame.HardwareSampleRateHz = AIn.HwSampleRateHz;
    AFrame.CurrTotalGainDb = AIn.CurrHwGainDb;

    // New vectors for every frame, so a frame handed out earlier keeps its own data.
    auto bins = std::make_shared<std::vector<float>>(kDisplayBins);
    auto peakBins = std::make_shared<std::vector<float>>(kDisplayBins);
    // Both traces in one pass: each pixel's bins (or its place between two) are
    // found once for the smoothed and the peak values alike.
    const float* smooth = FSmoothFftDb.data();
    const float* peak = FPeakFftDb.data();
    float* outBins = bins->data();
    float* outPeaks = peakBins->data();
    const auto pixelPos = [&](int APx) {
        const double f = AIn.ViewStartHz + APx / 4095.0 * span;
        // Pixels beyond the received band repeat the level of the nearest edge bin.
        return ClampLo((f - f0) / binHz, 0.0, double(kFftSize - 1));
    };
    if (binsPerPixel > 1.05) {
        for (int px = 0; px < kDisplayBins; ++px) {
            const auto [lo, hi] = MaxRange(kFftSize - 1, pixelPos(px), binsPerPixel);
            outBins[px] = MaxOver(smooth, lo, hi);
            outPeaks[px] = MaxOver(peak, lo, hi);
        }
    } else {
        for (int px = 0; px < kDisplayBins; ++px) {
            const TCubicAt at = CubicAt(kFftSize - 1, pixelPos(px));
            outBins[px] = CubicBetween(smooth, kFftSize - 1, at);
            outPeaks[px] = CubicBetween(peak, kFftSize - 1, at);
        }
    }
    double sum = 0;
    int summed = 0;
    // Averages every 16th pixel as a cheap estimate of the floor, which is then set 2.5 dB lower
    // because signals pull the mean up.
    for (int px = 0; px < kDisplayBins; px += 16) {
        sum += outBins[px];
        ++summed;
    }
    AFrame.NoiseFloorDb = summed > 0 ? float(sum / summed - 2.5) : -105.0f;
    // Must run before bins is moved into the frame, which leaves the local pointer empty.
    AFrame.Peaks = FindSpectrumPeaks(bins->data(), PeakThresholdDb(AFrame.NoiseFloorDb, AIn.SensitivityPct),
                                     AIn.ViewStartHz, AIn.ViewEndHz);
    AFrame.BinsDb = std::move(bins);
    AFrame.PeakBinsDb = std::move(peakBins);

    ++FFrameCounter;
    const std::int64_t elapsed = AIn.NowMs - FLastFpsTick;
    if (elapsed >= 1000) {
        // Uses the real elapsed time, which may exceed a second: 60 frames in 1200 ms give 50.
        FMeasuredFps = Model::Numbers::RoundHalfEvenInt(FFrameCounter * 1000.0 / double(std::max<std::int64_t>(1, elapsed)));
        FFrameCounter = 0;
        FLastFpsTick = AIn.NowMs;
    }
    AFrame.Fps = FMeasuredFps;
    return true;
}

void ResetDspState(TSdrIqRing& ARing, TSdrSpectrumBuilder& ABuilder) noexcept
{
    ABuilder.RequestHistoryReset();
    ARing.Reset();
}

// ---------------------------------------------------------------- simulator

TSdrSimSignalTable BuildSimSignalTable(const TSdrSimInputs& AIn)
{
    TSdrSimSignalTable table;
    auto add = [&](double AFreqHz, double AAmplitude) {
        if (table.Count < kSimMaxSignals)
            table.Signals[std::size_t(table.Count++)] = {AFreqHz - double(AIn.CenterHz), AAmplitude};
    };
    const double t = AIn.NowMs * 0.001;
    std::int64_t bs = 0, be = 0, mark = 0, ps = 0;
    QString label;
    if (Model::RigControl::TryGetBandSpan(AIn.CenterHz, bs, be, mark, ps, label)) {
        // Switches between a strong and a faint level like a keyed carrier: a cycle lasts about
        // 0.59 s, with the strong part taking 65 percent.
        add(bs + 25000.0, Frac(1.7 * t) < 0.65 ? 0.018 : 0.0005);
        add(bs + 41500.0, Frac(2.3 * t + 0.3) < 0.55 ? 0.011 : 0.0004);
        if (be - bs >= 80000) {
            add(bs + 74600.0, 0.024);
            add(bs + 75450.0, 0.016);
            add(bs + 76200.0, 0.012);
        }
        if (be - ps >= 60000) {
            // Sits a third of the way from ps to the band end and sways by 650 Hz either way, with
            // its strength varying between 45 and 100 percent of 0.022.
            add(double(ps + (be - ps) / 3) + 650 * std::sin(7 * t), 0.022 * (0.45 + 0.55 * std::abs(std::sin(4.2 * t))));
            add(double(ps + 2 * (be - ps) / 3) + 700 * std::cos(5.5 * t),
                0.014 * (0.4 + 0.6 * std::abs(std::cos(3.3 * t))));
        }
    }
    const double fs = AIn.EffectiveRateHz;
    for (std::size_t i = 0; i < AIn.Spots.size() && table.Count < kSimMaxSignals; ++i) {
        const std::int64_t f = AIn.Spots[i].FreqHz;
        // Spots near or beyond the edge of the sampled band are left out and take no slot. The
        // index in the sine makes the spots fade out of step with each other.
        if (std::abs(double(f - AIn.CenterHz)) < 0.46 * fs)
            add(double(f), 0.02 * (0.55 + 0.45 * std::abs(std::sin(3.1 * t + double(i)))));
    }
    return table;
}

TSdrBandSimulator::TSdrBandSimulator(std::uint32_t ASeed)
    : FRandom(ASeed), FAccI(kFftSize), FAccQ(kFftSize), FOutI(kFftSize), FOutQ(kFftSize), FRotC(kSimChunk),
      FRotS(kSimChunk)
{
}

// Asks for a full block until the ring can supply a complete frame, then for smaller top-ups.
int TSdrBandSimulator::SamplesWanted(const TSdrIqRing& ARing)
{
    return ARing.SampleCount() >= kFftSize ? 2048 : kFftSize;
}

void TSdrBandSimulator::GenerateSimulatedIq(TSdrIqRing& ARing, const TSdrSimInputs& AIn, int ACount)
{
    // The work arrays hold kFftSize values, so a larger request is cut down to that.
    const int n = ClampLo(ACount, 0, kFftSize);
    if (n == 0)
        return;
    const TSdrSimSignalTable table = BuildSimSignalTable(AIn);
    const double fs = AIn.EffectiveRateHz;
    const double k = kTwoPi / std::max(1000.0, fs);
    // Triangular noise: the sum of two uniform values per component.
    for (int j = 0; j < n; ++j) {
        // Separate initialisers run left to right, which fixes the draw each component gets;
        // inside one expression the order would be open.
        const double r1 = Uniform(), r2 = Uniform(), r3 = Uniform(), r4 = Uniform();
        FAccI[std::size_t(j)] = ((r1 - 0.5) + (r2 - 0.5)) * 0.0014;
        FAccQ[std::size_t(j)] = ((r3 - 0.5) + (r4 - 0.5)) * 0.0014;
    }
    // Slot by slot over the block, in the same order per sample as sample by
    // sample. The running phase is still stepped and wrapped one sample at a time;
    // its cosine and sine come from one sincos at the start of each chunk, turned
    // on by the powers of the step's rotation. They agree with cos and sin of the
    // running phase to about 1e-14, far below what the float samples resolve, with
    // one sincos per 64 samples.
    double* accI = FAccI.data();
    double* accQ = FAccQ.data();
    double* rotC = FRotC.data();
    double* rotS = FRotS.data();
    for (int s = 0; s < table.Count; ++s) {
        const TSdrSimSignal& sig = table.Signals[std::size_t(s)];
        // Stays clear of half the sample rate, beyond which a tone would fold back to a wrong
        // frequency. It also keeps a step below pi, so one wrap per sample is enough. A skipped
        // signal still occupies its slot, so later ones keep their phases.
        if (!(std::abs(sig.OffsetHz) < 0.48 * fs))
            continue;
        const double step = sig.OffsetHz * k;
        const double a = sig.Amplitude;
        const double stepC = std::cos(step), stepS = std::sin(step);
        rotC[0] = 1;
        rotS[0] = 0;
        for (int m = 1; m < kSimChunk; ++m) {
            rotC[m] = rotC[m - 1] * stepC - rotS[m - 1] * stepS;
            rotS[m] = rotC[m - 1] * stepS + rotS[m - 1] * stepC;
        }
        // Resumes where the previous block stopped; starting from zero would put a jump at each
        // block boundary.
        double phase = FSimPhaseRad[std::size_t(s)];
        for (int j0 = 0; j0 < n; j0 += kSimChunk) {
            const int len = std::min(kSimChunk, n - j0);
            double c0 = 0, s0 = 0;
            for (int m = 0; m < len; ++m) {
                phase += step;
                if (phase > std::numbers::pi)
                    phase -= kTwoPi;
                else if (phase < -std::numbers::pi)
                    phase += kTwoPi;
                if (m == 0) {
                    c0 = a * std::cos(phase);
                    s0 = a * std::sin(phase);
                }
            }
            // __restrict promises that the two arrays do not overlap, so the loop can be
            // vectorised.
            double* __restrict outI = accI + j0;
            double* __restrict outQ = accQ + j0;
            for (int m = 0; m < len; ++m) {
                // Angle addition: the chunk's first value, turned by m steps, gives the tone at
                // sample m. It is added on top of the noise and earlier slots.
                outI[m] += c0 * rotC[m] - s0 * rotS[m];
                outQ[m] += c0 * rotS[m] + s0 * rotC[m];
            }
        }
        FSimPhaseRad[std::size_t(s)] = phase;
    }
    for (int j = 0; j < n; ++j) {
        FOutI[std::size_t(j)] = float(FAccI[std::size_t(j)]);
        FOutQ[std::size_t(j)] = float(FAccQ[std::size_t(j)]);
    }
    // The block is already at the effective rate, so it bypasses Intake, which would decimate it
    // again.
    ARing.AppendRaw(FOutI.data(), FOutQ.data(), n);
}

} // namespace Service::SdrReceiveChain
