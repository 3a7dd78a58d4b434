// The bridge's signal processing measured as signals: filter responses with sines,
// the FFT, the drift-following FIFO against two simulated clocks, the automatic notch
// and the noise reduction on tones in noise, and the receive and transmit chains.
#include "Service.QuillAudioBridge.Dsp.h"
#include "Support.AudioMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <random>

using namespace Service::QuillAudioBridge;
using namespace Model::QuillAudio;

namespace {

constexpr double kPi = std::numbers::pi;
// Sample counts below follow from this rate: 48 samples are 1 ms, and the usual block of 960 is 20
// ms.
constexpr int kFs = 48000;

// Gain in dB of AFilter for a sine at AHz, measured through ProcessSample after it
// settled: the output fitted by least squares to a sine and a cosine of that frequency.
double MeasuredGainDb(TBiquadFilter AFilter, double AHz)
{
    // The filter came in by value, so clearing its state and running it leaves the caller's filter
    // untouched.
    AFilter.ResetState();
    const int settle = kFs / 2;
    // A quarter of a second need not hold whole periods: at 30 Hz it holds 7.5. The sine and
    // cosine are then not quite orthogonal, which is why the fit keeps the cross term sc.
    const int n = kFs / 4;
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (int i = 0; i < settle + n; ++i)
    {
        const double ph = 2 * kPi * AHz * i / kFs;
        const double sn = std::sin(ph), cs = std::cos(ph);
        const double y = AFilter.ProcessSample(sn);
        if (i >= settle)
        {
            ss += sn * sn, sc += sn * cs, cc += cs * cs;
            ys += y * sn, yc += y * cs;
        }
    }
    // Determinant of the 2x2 normal equations. It vanishes when one of the two waves is zero
    // throughout, as at 0 Hz or half the sample rate, so AHz has to lie strictly between them.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    // The input has amplitude 1, so a² + b² is the power gain itself: an output of amplitude 0.5
    // gives 0.25, or -6.02 dB.
    return 10 * std::log10(a * a + b * b);
}

double ResponseDb(const TBiquadFilter& AFilter, double AHz)
{
    return 10 * std::log10(AFilter.MagnitudeSquaredAt(kFs, AHz));
}

// Deterministic white noise of a given RMS (uniform, so rms = a/sqrt(3)).
class TNoise
{
public:
    // The peak is sqrt(3) times the RMS, so an RMS of 0.05 spans about ±0.087. The seed is fixed
    // and the standard defines the sequence of mt19937, so the tolerances below meet the same
    // noise on each run.
    explicit TNoise(double ARms, std::uint32_t ASeed = 12345) : FGen(ASeed), FScale(ARms * std::sqrt(3.0)) {}
    double operator()() { return (double(FGen()) / double(std::mt19937::max()) * 2 - 1) * FScale; }

private:
    std::mt19937 FGen;
    double FScale;
};

// Power of AX in the band [ALo, AHi] Hz, by a Hann-windowed direct DFT at 1 Hz steps
// (the window keeps a strong tone elsewhere from leaking into the band).
double BandPower(const std::vector<double>& AX, double ALo, double AHi)
{
    double sum = 0;
    const double n = double(AX.size());
    // The sum is not normalised for length or window. Only the ratio of two results over the same
    // band and the same number of samples means anything.
    for (double f = ALo; f <= AHi; f += 1)
    {
        std::complex<double> acc = 0;
        // The phasor w is turned by one multiplication per sample instead of a fresh sine and
        // cosine. Its rounding error grows slowly with the length of AX, which is harmless for the
        // 24000 samples used here.
        const std::complex<double> step = std::polar(1.0, -2 * kPi * f / kFs);
        std::complex<double> w = 1;
        for (std::size_t i = 0; i < AX.size(); ++i)
        {
            acc += AX[i] * (0.5 - 0.5 * std::cos(2 * kPi * double(i) / (n - 1))) * w;
            w *= step;
        }
        sum += std::norm(acc);
    }
    return sum;
}

} // namespace

// ---------------------------------------------------------------- FFT

TEST(BridgeFft, RoundTripImpulseAndRefusals)
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(-1, 1);
    std::vector<float> re(1024), im(1024);
    for (std::size_t i = 0; i < 1024; ++i)
        re[i] = dist(gen), im[i] = dist(gen);
    // ComputeFft works in place, so the originals are kept for the comparison after the forward
    // and inverse pass.
    const std::vector<float> re0 = re, im0 = im;
    ComputeFft(re, im, 1024, false);
    ComputeFft(re, im, 1024, true);
    for (std::size_t i = 0; i < 1024; ++i)
    {
        ASSERT_NEAR(re[i], re0[i], 2e-5f);
        ASSERT_NEAR(im[i], im0[i], 2e-5f);
    }

    std::vector<float> ire(256, 0), iim(256, 0);
    // An impulse at index 0 has the value 1 and no imaginary part in each bin. This pins the
    // forward transform as unscaled, so the round trip above needs the whole 1/N in the inverse.
    ire[0] = 1;
    ComputeFft(ire, iim, 256, false);
    for (std::size_t k = 0; k < 256; ++k)
    {
        ASSERT_FLOAT_EQ(ire[k], 1);
        ASSERT_NEAR(iim[k], 0, 1e-7);
    }

    // A tone lands in its bin.
    std::vector<float> tre(512), tim(512, 0);
    for (std::size_t i = 0; i < 512; ++i)
        tre[i] = float(std::cos(2 * kPi * 37 * double(i) / 512));
    ComputeFft(tre, tim, 512, false);
    // A real cosine of amplitude 1 splits evenly between bins 37 and 512 - 37 = 475, each getting
    // N/2 = 256. With 37 whole periods in the buffer nothing leaks, so bin 40 stays empty.
    EXPECT_NEAR(tre[37], 256, 1e-2);
    EXPECT_NEAR(std::hypot(tre[40], tim[40]), 0, 1e-2);

    std::vector<float> a{1, 2}, b{3, 4};
    ComputeFft(a, b, 1, false);
    EXPECT_EQ(a, (std::vector<float>{1, 2}));
    ComputeFft(a, b, 4, false); // shorter than AN
    EXPECT_EQ(a, (std::vector<float>{1, 2}));
    EXPECT_EQ(b, (std::vector<float>{3, 4}));
}

// ---------------------------------------------------------------- biquads

TEST(BridgeBiquad, EveryDesignMeasuresAsItsResponseAndAsTheCookbookSays)
{
    // The known gains come from the filter formulas: a high-pass or low-pass has gain Q at its
    // corner, a shelf half its dB there. The out-of-range cases are measured at the limit that
    // replaces the request: 5 Hz acts as 20 Hz, 30000 Hz as 21600 Hz, Q 0.05 as 0.2. A notch of Q
    // 1 is 3 dB down where f/fc - fc/f = 1, which is the golden ratio times fc, about 1618 Hz.
    struct TCase
    {
        const char* Name;
        std::function<void(TBiquadFilter&)> Design;
        double AtHz;     // a frequency whose cookbook gain is known
        double ExpectDb; // that gain
    } cases[] = {
        {"high-pass 600 Q 0.54", [](TBiquadFilter& f) { f.ConfigureHighPass(kFs, 600, 0.5411961); }, 600,
         20 * std::log10(0.5411961)},
        {"high-pass below its limit", [](TBiquadFilter& f) { f.ConfigureHighPass(kFs, 5, 0.7); }, 20,
         20 * std::log10(0.7)},
        {"high-pass Q below 0.2", [](TBiquadFilter& f) { f.ConfigureHighPass(kFs, 1000, 0.05); }, 1000,
         20 * std::log10(0.2)},
        {"low-pass 2800 Q 1.31", [](TBiquadFilter& f) { f.ConfigureLowPass(kFs, 2800, 1.30656296); }, 2800,
         20 * std::log10(1.30656296)},
        {"low-pass above its limit", [](TBiquadFilter& f) { f.ConfigureLowPass(kFs, 30000, 0.7); }, 21600,
         20 * std::log10(0.7)},
        {"peaking +6 at 1 kHz", [](TBiquadFilter& f) { f.ConfigurePeaking(kFs, 1000, 6, 0.85); }, 1000, 6},
        {"peaking -9 Q below 0.25", [](TBiquadFilter& f) { f.ConfigurePeaking(kFs, 2400, -9, 0.1); }, 2400, -9},
        {"low shelf +8", [](TBiquadFilter& f) { f.ConfigureLowShelf(kFs, 125, 8); }, 1, 8},
        {"low shelf half gain at fc", [](TBiquadFilter& f) { f.ConfigureLowShelf(kFs, 125, -6); }, 125, -3},
        {"high shelf -4.5", [](TBiquadFilter& f) { f.ConfigureHighShelf(kFs, 3200, -4.5); }, 3200, -2.25},
        {"notch Q 0.3 uses Q 1", [](TBiquadFilter& f) { f.ConfigureNotch(kFs, 1000, 0.3); }, 1000 * (std::sqrt(5.0) + 1) / 2,
         -3.0103},
    };
    // Twenty frequencies in equal ratios from 30 Hz to 20 kHz, so the low octaves get as many
    // points as the high ones.
    std::vector<double> freqs;
    for (int i = 0; i < 20; ++i)
        freqs.push_back(30 * std::pow(20000.0 / 30, i / 19.0));
    for (const TCase& c : cases)
    {
        TBiquadFilter f;
        c.Design(f);
        // Two links make the proof: the computed response is held against the known gain, then the
        // sine measure against the computed response. Together they tie ProcessSample to the
        // design.
        EXPECT_NEAR(ResponseDb(f, c.AtHz), c.ExpectDb, 0.05) << c.Name;
        for (const double hz : freqs)
        {
            const double want = ResponseDb(f, hz);
            if (want < -40)
                continue; // deep stop band: the sine measure is only as good as double rounding
            EXPECT_NEAR(MeasuredGainDb(f, hz), want, 0.05) << c.Name << " at " << hz;
        }
    }
}

TEST(BridgeBiquad, TinyGainsAreUnityAndStatesSurviveARedesignButNotDenormals)
{
    TBiquadFilter f;
    // A mark in the state: if a design call cleared it, the check for 0.25 below would fail.
    f.Z1 = 0.25;
    f.ConfigurePeaking(kFs, 777, 0.01, 3);
    EXPECT_EQ(f.B0, 1);
    EXPECT_EQ(f.B1, 0);
    EXPECT_EQ(f.B2, 0);
    EXPECT_EQ(f.A1, 0);
    EXPECT_EQ(f.A2, 0);
    EXPECT_EQ(f.Z1, 0.25); // a design never touches the state
    f.ConfigureLowShelf(kFs, 125, -0.015);
    EXPECT_EQ(f.B0, 1);

    // A decaying recursive filter can be held by rounding at a denormal value, which is slow to
    // compute with on many processors. The comparison after about 4 s of zeros is therefore with
    // exactly 0, not with something near it.
    TBiquadFilter hp;
    hp.ConfigureHighPass(kFs, 150, 0.7071);
    for (int i = 0; i < 1000; ++i)
        hp.ProcessSample(std::sin(i * 0.1));
    for (int i = 0; i < 200000; ++i)
        hp.ProcessSample(0);
    EXPECT_EQ(hp.Z1, 0);
    EXPECT_EQ(hp.Z2, 0);
}

// ---------------------------------------------------------------- adaptive FIFO

TEST(BridgeFifo, CapacityOverflowPrimingFadeAndUnderrun)
{
    // A request below the minimum size is raised to it.
    EXPECT_EQ(TAdaptiveAudioFifo(100).Capacity(), 4096);

    TAdaptiveAudioFifo f(4096);
    std::vector<std::int16_t> ramp(4200);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = std::int16_t(i);
    // 4000 + 200 samples go into room for 4096, so the values 0 to 103 are lost and the oldest one
    // left is 104.
    f.PushSamples(ramp.data(), 4000);
    f.PushSamples(ramp.data() + 4000, 200);
    EXPECT_EQ(f.Count(), 4096); // the 104 oldest went
    std::vector<std::int16_t> out(4096);
    f.PopAdaptiveBlock(out.data(), 64, 64);
    // Fading in: output i is sample 104 + i - 1 (one behind) times i/32.
    EXPECT_EQ(out[0], 0);
    // The fade-in is half way at 16 of 32: 119 · 0.5 = 59.5, which rounds to the even 60.
    EXPECT_EQ(out[16], std::int16_t(std::nearbyint((104 + 15) * 16 / 32.0)));
    // Past the fade the value is exact. The fill is far above the target of 64, yet the speed-up
    // that corrects it is too small to show within 40 samples.
    EXPECT_EQ(out[40], 104 + 39);

    TAdaptiveAudioFifo g(48000);
    const std::vector<std::int16_t> k1000(1000, 1000);
    g.PushSamples(k1000.data(), 1000);
    // Filled with 7 so that the test sees silence being written, not merely the buffer left alone.
    std::vector<std::int16_t> block(960, 7);
    g.PopAdaptiveBlock(block.data(), 960, 1920);
    EXPECT_EQ(block, std::vector<std::int16_t>(960, 0));
    EXPECT_FALSE(g.IsPrimed());
    // Until the fill reaches the target of 1920, a pop plays silence and takes nothing out. The
    // next push brings the fill to 2000 and playing starts.
    EXPECT_EQ(g.Count(), 1000);
    g.PushSamples(k1000.data(), 1000);
    g.PopAdaptiveBlock(block.data(), 960, 1920);
    EXPECT_TRUE(g.IsPrimed());
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[8], 250); // 1000·8/32
    EXPECT_EQ(block[40], 1000);

    // Exactly the target: step 1, the input one sample late.
    TAdaptiveAudioFifo h(48000);
    h.PushSamples(ramp.data(), 1920);
    h.PopAdaptiveBlock(block.data(), 960, 1920);
    for (int i = 32; i < 960; ++i)
        ASSERT_EQ(block[std::size_t(i)], i - 1);

    // Three samples left: a 32-sample fade of the last one to silence.
    TAdaptiveAudioFifo u(4096);
    const std::vector<std::int16_t> k3200(1923, 3200);
    u.PushSamples(k3200.data(), 1923);
    std::vector<std::int16_t> big(1920);
    u.PopAdaptiveBlock(big.data(), 1920, 1920);
    ASSERT_EQ(u.Count(), 3);
    std::vector<std::int16_t> fade(40);
    // Forty samples are wanted and three are there. The last value falls in 32 steps, 3200 · (1 -
    // i/32), so i = 16 gives 1600 and i = 31 gives 100. The FIFO then counts as unprimed.
    u.PopAdaptiveBlock(fade.data(), 40, 40);
    EXPECT_FALSE(u.IsPrimed());
    EXPECT_EQ(fade[0], 3200);
    EXPECT_EQ(fade[16], 1600);
    EXPECT_EQ(fade[31], 100);
    EXPECT_EQ(fade[32], 0);
    EXPECT_EQ(fade[39], 0);
}

TEST(BridgeFifo, TrimBacklogKeepsTheNewestSamplesUpToTheLimit)
{
    struct TCase
    {
        int Count, Limit, Dropped;
    };
    // The cases are a backlog above the limit, one exactly at it, one below it, and a limit of 0,
    // which empties the FIFO.
    for (const TCase c : {TCase{5760, 1920, 3840}, TCase{1920, 1920, 0}, TCase{1000, 1920, 0}, TCase{300, 0, 300}})
    {
        TAdaptiveAudioFifo f(48000);
        std::vector<std::int16_t> ramp(std::size_t(c.Count));
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = std::int16_t(i);
        f.PushSamples(ramp.data(), c.Count);
        EXPECT_EQ(f.TrimBacklog(c.Limit), c.Dropped) << c.Count << " " << c.Limit;
        EXPECT_EQ(f.Count(), c.Count - c.Dropped);
        // What stays is the newest, in order.
        if (f.Count() >= 64)
        {
            std::vector<std::int16_t> out(64);
            f.PopAdaptiveBlock(out.data(), 64, 64);
            // The first case drops 3840 samples, so the oldest value left is 3840 and output 40,
            // one sample late, is 3840 + 39 = 3879.
            EXPECT_EQ(out[40], c.Dropped + 39);
        }
    }
}

TEST(BridgeFifo, AReaderThatStartsLateOrStallsPlaysCloseBehindTheWriterAfterTheTrim)
{
    // The writer ran 120 ms (six blocks of a ramp) before the reader's first pop; the
    // reader trims to the target fill once, then to the target plus three blocks.
    TAdaptiveAudioFifo f(8192);
    // The ramp runs on across all pushes, so a sample's value is its position in the stream.
    // Fifteen blocks reach 14400, well inside 16 bits; many more blocks would overflow it.
    std::int16_t next = 0;
    const auto push = [&](int ABlocks) {
        std::vector<std::int16_t> block(960);
        for (int b = 0; b < ABlocks; ++b)
        {
            for (auto& v : block)
                v = next++;
            f.PushSamples(block.data(), 960);
        }
    };
    push(6);
    // 5760 samples are queued and 1920 may stay, so the 3840 oldest go.
    f.TrimBacklog(1920);
    std::vector<std::int16_t> out(960);
    f.PopAdaptiveBlock(out.data(), 960, 1920);
    EXPECT_TRUE(f.IsPrimed());
    EXPECT_EQ(out[100], 3840 + 99); // 80 ms dropped, one sample of interpolation lag
    EXPECT_EQ(f.Count(), 960);      // 20 ms behind the newest sample, not 100 ms

    // Steady rounds, then the reader stalls for six blocks (the ring wraps meanwhile).
    for (int i = 0; i < 3; ++i)
    {
        // Each round starts with 960 samples left over. The push makes 1920, exactly the target,
        // so the trim finds nothing to drop and the FIFO plays at step 1.
        push(1);
        f.TrimBacklog(1920 + 2880);
        f.PopAdaptiveBlock(out.data(), 960, 1920);
    }
    push(6);
    // 960 left over plus six blocks make 6720, which is 1920 above the limit of 4800.
    EXPECT_GT(f.TrimBacklog(1920 + 2880), 0);
    EXPECT_EQ(f.Count(), 4800);
    EXPECT_TRUE(f.IsPrimed()); // no fade: it goes on playing
    f.PopAdaptiveBlock(out.data(), 960, 1920);
    // The oldest sample kept is next - 4800 = 14400 - 4800 = 9600, so output 100 is 9699.
    EXPECT_EQ(out[100], std::int16_t(next - 4800 + 99));
}

TEST(BridgeFifo, FollowsTwoClocks100PpmApartWithoutUnderrun)
{
    // The radio card delivers 48-sample chunks every millisecond of its clock; the
    // speaker takes 960 samples every 20 ms of its own. Time in microseconds.
    for (const double ppm : {100.0, -100.0})
    {
        TAdaptiveAudioFifo f(48000);
        // A producer that is 100 ppm fast has a period of 999.9 µs. Over the ten measured minutes
        // the clocks part by 60 ms, or 2880 samples. Uncorrected, that would break the bound of
        // 100 samples, and in the slow case drain the whole target of 1920.
        const double producerPeriodUs = 1000.0 / (1 + ppm * 1e-6);
        const std::vector<std::int16_t> chunk(48, 1000);
        std::vector<std::int16_t> out(960);
        double nextProduce = 0;
        double nextConsume = 0;
        bool primedOnce = false;
        int underruns = 0;
        int worst = 0;
        const double settleUs = 60e6;
        const double endUs = settleUs + 600e6;
        while (nextConsume < endUs)
        {
            // The events run in the order of simulated time, and on a tie the producer goes first.
            // No real clock is involved, so the result does not depend on the machine.
            if (nextProduce <= nextConsume)
            {
                f.PushSamples(chunk.data(), 48);
                nextProduce += producerPeriodUs;
                continue;
            }
            // The fill is read just before a pop, the same moment at which the FIFO is given its
            // target, so the two can be compared directly.
            if (nextConsume >= settleUs)
                worst = std::max(worst, std::abs(f.Count() - 1920));
            f.PopAdaptiveBlock(out.data(), 960, 1920);
            // The silent pops while the FIFO first fills are no underruns; losing the primed state
            // counts only once it was reached.
            if (f.IsPrimed())
                primedOnce = true;
            else if (primedOnce)
                ++underruns;
            nextConsume += 20000;
        }
        EXPECT_TRUE(primedOnce);
        EXPECT_EQ(underruns, 0) << ppm;
        EXPECT_LE(worst, 100) << ppm;
    }
}

// ---------------------------------------------------------------- automatic notch

TEST(BridgeAnf, NotchesASteadyToneInNoiseSparesItsNeighboursAndReleasesAfterTheHold)
{
    TQuillAudioDsp dsp;
    TNoise noise(std::pow(10.0, -50 / 20.0));
    const double amp = 0.1; // -20 dBFS
    std::vector<double> inTone, outTone;
    int i = 0;
    // 70 ms of tone: the notch engages.
    for (; i < 3360; ++i)
        dsp.ProcessAnfSample(amp * std::sin(2 * kPi * 1000 * i / kFs) + noise());
    // Notches are numbered from 1, and an idle one reports 0 Hz. This is an assertion because the
    // measurements below mean nothing without an engaged notch.
    ASSERT_NEAR(dsp.AnfActiveHz(1), 1000, 10);
    // The next 0.5 s, measured: the tone at least 20 dB down, noise 300 Hz away as it was.
    std::vector<double> in, out;
    // The sample index runs on from the first loop, so the tone keeps its phase and the notch sees
    // no jump.
    for (int end = i + 24000; i < end; ++i)
    {
        const double x = amp * std::sin(2 * kPi * 1000 * i / kFs) + noise();
        in.push_back(x);
        out.push_back(dsp.ProcessAnfSample(x));
    }
    // ToneAmplitude takes 16-bit samples, while the notch works on doubles.
    std::vector<std::int16_t> out16;
    for (const double y : out)
        out16.push_back(std::int16_t(std::lrint(y * 32767)));
    EXPECT_LT(Support::ToDb(Support::ToneAmplitude(out16, 1000, kFs) / amp), -20);
    for (const double centre : {700.0, 1300.0})
        EXPECT_NEAR(10 * std::log10(BandPower(out, centre - 30, centre + 30) / BandPower(in, centre - 30, centre + 30)), 0,
                    1)
            << centre;

    // The tone stops: the notch stays for the 32 ms window and the 16-analysis hold, then goes.
    const int stop = i;
    for (; i < stop + 48 * 110; ++i)
        dsp.ProcessAnfSample(noise());
    // 48 samples are 1 ms: the notch must still be there 110 ms after the tone stopped and be gone
    // by 200 ms.
    EXPECT_GT(dsp.AnfActiveHz(1), 0);
    for (; i < stop + 48 * 200; ++i)
        dsp.ProcessAnfSample(noise());
    EXPECT_EQ(dsp.AnfActiveHz(1), 0);
}

TEST(BridgeAnf, TwoTonesApartGetTwoNotchesCloseOnesOne)
{
    // Tones 500 Hz apart need a notch each, while tones 60 Hz apart share one. The second tone is
    // slightly weaker, 0.04 against 0.05.
    struct TCase
    {
        double F1, F2;
        bool Both;
    } cases[] = {{800, 1300, true}, {1000, 1060, false}};
    for (const TCase& c : cases)
    {
        TQuillAudioDsp dsp;
        for (int i = 0; i < kFs / 4; ++i)
            dsp.ProcessAnfSample(0.05 * std::sin(2 * kPi * c.F1 * i / kFs) + 0.04 * std::sin(2 * kPi * c.F2 * i / kFs));
        EXPECT_GT(dsp.AnfActiveHz(1), 0) << c.F1;
        EXPECT_EQ(dsp.AnfActiveHz(2) > 0, c.Both) << c.F1 << " " << c.F2;
    }
}

// ---------------------------------------------------------------- noise reduction

namespace {

TQuillAudioDsp DnrAt(TQuillAudioDnrLevel ALevel)
{
    TQuillAudioDsp dsp;
    TQuillAudioSettings s;
    s.RxDnrLevel = ALevel;
    dsp.ApplySettings(s);
    return dsp;
}

} // namespace

TEST(BridgeDnr, OverlapAddReconstructsTheInput1024SamplesLate)
{
    TQuillAudioDsp dsp = DnrAt(qadnrHigh);
    // With the gains held at 1, only the windowing and the overlap-add are left, so any departure
    // from the delayed input is a fault of the reconstruction and not of the noise estimate.
    dsp.SetDnrUnityGainForTest(true);
    TNoise noise(0.2);
    std::vector<float> in(8192);
    for (float& x : in)
        x = float(noise());
    std::vector<float> out = in;
    // The 960-sample blocks do not divide the 8192 samples: eight of them leave a last one of 512.
    // The result may not depend on how the caller cuts up the signal.
    for (std::size_t pos = 0; pos < out.size(); pos += 960)
        dsp.ProcessDnrBlock(out.data() + pos, int(std::min<std::size_t>(960, out.size() - pos)), true);
    for (std::size_t i = 0; i < 1024; ++i)
        ASSERT_NEAR(out[i], 0, 1e-6);
    for (std::size_t i = 1024; i < out.size(); ++i)
        ASSERT_NEAR(out[i], in[i - 1024], 1e-5) << i;
}

TEST(BridgeDnr, AnImpulsePeaksAt1024ScaledByTheFirstFrameGain)
{
    TQuillAudioDsp dsp = DnrAt(qadnrLow);
    std::vector<float> x(4096, 0);
    x[0] = 0.5f;
    dsp.ProcessDnrBlock(x.data(), 4096, true);
    const auto peak = std::max_element(x.begin(), x.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(peak - x.begin(), 1024);
    // First frame: every gain falls from 1 towards the floor, 0.86 + 0.14·0.562.
    EXPECT_NEAR(*peak, 0.5 * (0.86 + 0.14 * 0.562), 1e-4);
}

TEST(BridgeDnr, WhiteNoiseFallsTowardsEachLevelsFloorSilenceStaysSilentOffPassesThrough)
{
    struct TCase
    {
        TQuillAudioDnrLevel Level;
        double FloorDb;
    } cases[] = {{qadnrLow, -5}, {qadnrMedium, -9}, {qadnrHigh, -13}};
    // Starting from 0 dB, Low has to reach at least -1 dB, and each later level must lie another 1
    // dB below the one before. The cases must therefore stay in order from weak to strong.
    double previous = 0;
    for (const TCase& c : cases)
    {
        TQuillAudioDsp dsp = DnrAt(c.Level);
        // The same seed for each level, so the levels are compared on identical noise.
        TNoise noise(0.05, 99);
        std::vector<float> block(960);
        double inE = 0, outE = 0;
        for (int b = 0; b < 500; ++b) // 10 s
        {
            std::vector<float> in(960);
            for (float& v : in)
                v = float(noise());
            block = in;
            dsp.ProcessDnrBlock(block.data(), 960, true);
            // The first 6 s let the noise estimate settle and the last 4 s are measured. The
            // output lags by 1024 samples, but over so long a stretch of steady noise that hardly
            // moves the energy ratio.
            if (b >= 300)
                for (std::size_t i = 0; i < 960; ++i)
                    inE += double(in[i]) * in[i], outE += double(block[i]) * block[i];
            EXPECT_GE(dsp.LastDnrReductionDb(), 0);
            EXPECT_LE(dsp.LastDnrReductionDb(), 18);
        }
        // Noise alone is pulled down, never past the level's floor, and each level pulls
        // harder: about 1.3, 2.7 and 4.3 dB for Low, Medium and High (the bins' own
        // fluctuation keeps their gains above the floor).
        const double db = 10 * std::log10(outE / inE);
        EXPECT_LT(db, previous - 1) << c.FloorDb;
        EXPECT_LT(db, -0.8) << c.FloorDb;
        EXPECT_GT(db, c.FloorDb - 0.2) << c.FloorDb;
        previous = db;
    }

    TQuillAudioDsp quiet = DnrAt(qadnrHigh);
    std::vector<float> zeros(4800, 0);
    quiet.ProcessDnrBlock(zeros.data(), 4800, true);
    // Exact equality also catches a division by zero noise power: a NaN is not equal to 0.
    EXPECT_EQ(zeros, std::vector<float>(4800, 0));
    EXPECT_EQ(quiet.LastDnrReductionDb(), 0);

    TQuillAudioDsp off = DnrAt(qadnrHigh);
    std::vector<float> ramp(2048);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i) / 4096;
    std::vector<float> copy = ramp;
    // This active pass fills the overlap buffers. The switched-off pass after it must then return
    // its own input at once, with neither the 1024-sample delay nor remains of the earlier frames.
    off.ProcessDnrBlock(copy.data(), 2048, true);
    copy = ramp;
    off.ProcessDnrBlock(copy.data(), 2048, false);
    EXPECT_EQ(copy, ramp);
    EXPECT_EQ(off.LastDnrReductionDb(), 0);
}

// ---------------------------------------------------------------- chains

namespace {

// The flat preset takes the equaliser's shaping out, so that a test sees only the stages it sets
// itself.
TQuillAudioSettings Flat()
{
    TQuillAudioSettings s;
    s.ApplyPreset(TQuillAudioEqPreset::BuiltIn(qaepFlat), qaepFlat);
    return s;
}

struct TRxRun
{
    std::vector<std::int16_t> Speaker, PostEq;
    TQuillAudioTelemetry Telemetry;
};

// The chain's state carries on from block to block and from one run to the next on the same ADsp.
// The same telemetry object goes into each call, so the caller sees it as the last block left it.
TRxRun RunRx(TQuillAudioDsp& ADsp, const std::vector<std::int16_t>& AIn, bool ATransmitting = false)
{
    TRxRun r;
    r.Speaker.resize(AIn.size());
    r.PostEq.resize(AIn.size());
    for (std::size_t pos = 0; pos < AIn.size(); pos += 960)
    {
        const int n = int(std::min<std::size_t>(960, AIn.size() - pos));
        ADsp.ProcessRxChain(AIn.data() + pos, r.Speaker.data() + pos, r.PostEq.data() + pos, n, ATransmitting, r.Telemetry);
    }
    return r;
}

} // namespace

TEST(BridgeRxChain, HeadroomCurveAndTheHighPassOctaveBelowItsCorner)
{
    TQuillAudioDsp dsp;
    EXPECT_EQ(dsp.RxEqHeadroomLin(), 1); // defaults: largest boost 2 dB
    TQuillAudioSettings boost;
    boost.RxEqBandsDb[4] = 12;
    dsp.ApplySettings(boost);
    // Headroom is 0.35 dB for each dB of the largest boost above 2.5 dB: 12 dB gives 0.35 · 9.5 =
    // 3.325 dB, a factor of about 0.68. The default boost of 2 dB stays under that threshold,
    // hence the factor 1 above.
    EXPECT_NEAR(dsp.RxEqHeadroomLin(), std::pow(10.0, -0.35 * 9.5 / 20), 1e-12);

    dsp.ApplySettings(Flat());
    EXPECT_NEAR(dsp.EvaluateCompositeEqResponseDb(1000), 0, 0.1);
    TQuillAudioSettings hp = Flat();
    hp.RxHpfHz = 600;
    dsp.ApplySettings(hp);
    // A fourth-order Butterworth high-pass is down 10·log10(1 + 2^8) = 24.1 dB an octave below its
    // corner.
    EXPECT_NEAR(dsp.EvaluateCompositeEqResponseDb(300), -24, 0.5);
    std::array<float, SpectrumBins> curve{};
    dsp.BuildFilterCurveBins(curve);
    EXPECT_NEAR(curve[14], dsp.EvaluateCompositeEqResponseDb(290), 1e-4); // bin 14 is at 290 Hz
    EXPECT_EQ(curve[0], -36);                                            // limited

    // Measured through the chain: a 300 Hz tone comes out 24 dB down.
    const auto tone = Support::MakeTone(300, 0.25, kFs, kFs);
    TRxRun r = RunRx(dsp, tone);
    // Only the last half second is measured, so the filters' start-up transient does not count.
    const std::vector<std::int16_t> tail(r.PostEq.end() - kFs / 2, r.PostEq.end());
    EXPECT_NEAR(Support::ToDb(Support::ToneAmplitude(tail, 300, kFs) / 0.25), -24, 0.6);

    TQuillAudioSettings bypass;
    bypass.EqBypass = true;
    dsp.ApplySettings(bypass);
    dsp.BuildFilterCurveBins(curve);
    EXPECT_EQ(curve, (std::array<float, SpectrumBins>{}));
    EXPECT_EQ(dsp.EvaluateCompositeEqResponseDb(300), 0);
}

TEST(BridgeRxChain, BypassAppliesOnlyGainLimiterClipAndMute)
{
    TQuillAudioDsp dsp;
    TQuillAudioSettings s;
    s.EqBypass = true;
    // 0.2 raised by 6 dB is about 0.4, well below the clip level, so the output can be compared
    // sample by sample with plain gain.
    s.RxOutputGainDb = 6;
    s.RxQrnLimiterEnabled = false;
    s.RxDnrLevel = qadnrHigh; // bypass turns it off too
    s.RxAnfEnabled = true;
    dsp.ApplySettings(s);
    const auto tone = Support::MakeTone(1000, 0.2, kFs, 4800);
    TRxRun r = RunRx(dsp, tone);
    const double g = std::pow(10.0, 6 / 20.0);
    // Samples come in divided by 32768 and go out times 32767, so even unity gain is no exact
    // copy: 20000 would return as 19999. Equal indices also show that the noise reduction's delay
    // is absent.
    for (std::size_t i = 0; i < tone.size(); ++i)
        ASSERT_EQ(r.PostEq[i], std::int16_t(std::nearbyint(tone[i] / 32768.0 * g * 32767))) << i;
    EXPECT_EQ(r.Speaker, r.PostEq);
    EXPECT_EQ(r.Telemetry.NoiseReductionEstDb, 0);
    EXPECT_EQ(r.Telemetry.AnfLockedHz, 0);
}

TEST(BridgeRxChain, LimiterClipMuteAndMeters)
{
    std::vector<std::int16_t> square(9600);
    // Half periods of 24 samples make a full-scale square wave of 1 kHz.
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 24) % 2 ? 32767 : -32767;
    // With the limiter off the final clip still holds the level at 0.98, and it too reports
    // limiting.
    for (const bool limiter : {true, false})
    {
        TQuillAudioDsp dsp;
        TQuillAudioSettings s;
        s.EqBypass = true;
        s.RxQrnLimiterEnabled = limiter;
        dsp.ApplySettings(s);
        TRxRun r = RunRx(dsp, square);
        EXPECT_TRUE(r.Telemetry.RxLimiting) << limiter;
        for (const std::int16_t v : r.PostEq)
            ASSERT_LE(std::abs(v), 32112); // 0.98 of full scale
    }

    // Muted while transmitting: the speaker glides to silence in a few ms, post-EQ keeps the signal.
    TQuillAudioDsp dsp;
    dsp.ApplySettings(Flat());
    const auto tone = Support::MakeTone(1000, 0.3, kFs, 4800);
    TRxRun r = RunRx(dsp, tone, true);
    EXPECT_NEAR(dsp.RxMuteGain(), 0, 1e-6);
    // The first block is left out because the mute gain is still gliding down in it.
    for (std::size_t i = 960; i < tone.size(); ++i)
        ASSERT_LE(std::abs(r.Speaker[i]), 1) << i;
    const std::vector<std::int16_t> tail(r.PostEq.end() - 2400, r.PostEq.end());
    EXPECT_GT(Support::ToneAmplitude(tail, 1000, kFs), 0.25);

    TQuillAudioDsp quiet;
    TRxRun silent = RunRx(quiet, std::vector<std::int16_t>(1920, 0));
    // Digital silence has no finite level in dB; the meters stop at -96 instead.
    EXPECT_EQ(silent.Telemetry.RxPreRmsDbFs, -96);
    EXPECT_EQ(silent.Telemetry.RxPostRmsDbFs, -96);
    EXPECT_EQ(silent.Telemetry.RxPeakDbFs, -96);
}

TEST(BridgeRxChain, SpectraArriveEvery50msWithTheToneInItsBin)
{
    TQuillAudioDsp dsp;
    dsp.ApplySettings(Flat());
    dsp.SetSpectrumWanted(true);
    const auto tone = Support::MakeTone(1010, 0.3, kFs, 2400 * 4);
    TQuillAudioTelemetry t;
    std::vector<std::int16_t> out(960);
    int spectra = 0;
    TQuillAudioSpectrum spec;
    for (std::size_t pos = 0; pos < tone.size(); pos += 960)
    {
        dsp.ProcessRxChain(tone.data() + pos, out.data(), nullptr, 960, false, t);
        // Spectra fall due at 2400, 4800, 7200 and 9600 samples, so they turn up after blocks 3,
        // 5, 8 and 10. No block brings two, and asking once after each block misses none.
        spectra += dsp.TakeSpectrum(spec) ? 1 : 0;
    }
    EXPECT_EQ(spectra, 4);
    EXPECT_EQ(std::max_element(spec.PreDb.begin(), spec.PreDb.end()) - spec.PreDb.begin(), 50); // 1000..1020 Hz

    TQuillAudioDsp deaf;
    for (std::size_t pos = 0; pos < tone.size(); pos += 960)
        deaf.ProcessRxChain(tone.data() + pos, out.data(), nullptr, 960, false, t);
    // No spectrum is handed out unless SetSpectrumWanted asked for it.
    EXPECT_FALSE(deaf.TakeSpectrum(spec));
}

TEST(BridgeTxChain, VoxNeedsSixDbAboveTheGateAndSilenceWhenIdle)
{
    TQuillAudioSettings s;
    s.BridgeMode = qabmFullTransceive;
    s.PttMethod = qapttVox;
    s.TxNoiseGateDbFs = -48;
    struct TCase
    {
        double AboveGateDb;
        bool Voice;
    } cases[] = {{6.05, true}, {5.0, false}};
    // The gate is at -48 dBFS, so voice needs -42: the first case is at -41.95 and the second at
    // -43.
    for (const TCase& c : cases)
    {
        TQuillAudioDsp dsp;
        dsp.ApplySettings(s);
        const double rms = std::pow(10.0, (-48 + c.AboveGateDb) / 20);
        // A sine's peak is sqrt(2) times its RMS, and 960 samples hold exactly 20 periods of 1
        // kHz, so one block has the intended level without a window error.
        const auto mic = Support::MakeTone(1000, rms * std::sqrt(2.0), kFs, 960);
        // Filled with 1 so that an idle block must really be overwritten with zeros.
        std::vector<std::int16_t> out(960, 1);
        bool voice = false;
        TQuillAudioTelemetry t;
        dsp.ProcessTxChain(mic.data(), out.data(), 960, false, voice, t);
        EXPECT_EQ(voice, c.Voice) << c.AboveGateDb;
        const bool silent = std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v == 0; });
        EXPECT_EQ(silent, !c.Voice) << c.AboveGateDb;
        if (!c.Voice)
        {
            EXPECT_EQ(t.TxOutPeakDbFs, -96);
        }
    }
}

TEST(BridgeTxChain, TransmittingAudioIsLimitedByTheAlcAndTheDrive)
{
    TQuillAudioDsp dsp;
    TQuillAudioSettings s;
    s.TxMicGainDb = 20;
    s.TxDriveDb = 0;
    dsp.ApplySettings(s);
    // 20 dB of gain on 0.9 asks for 9 times full scale, so the level control has to hold the
    // signal back.
    const auto mic = Support::MakeTone(1000, 0.9, kFs, 9600);
    std::vector<std::int16_t> out(960);
    bool voice = false;
    TQuillAudioTelemetry t;
    for (std::size_t pos = 0; pos < mic.size(); pos += 960)
        dsp.ProcessTxChain(mic.data() + pos, out.data(), 960, true, voice, t);
    EXPECT_TRUE(t.TxAlcLimiting);
    EXPECT_LE(t.TxOutPeakDbFs, 20 * std::log10(0.97) + 1e-4);
    // The buffer is overwritten on each round, so these checks see the last block, after the level
    // control had 180 ms to settle.
    for (const std::int16_t v : out)
        ASSERT_LE(std::abs(v), 31784); // 0.97 of full scale
    // A lower bound as well, since a chain that merely silenced the signal would pass the limits
    // above.
    EXPECT_GT(Support::ToneAmplitude(out, 1000, kFs), 0.5);
}

TEST(BridgeDemo, TheDemoReceiverIsTheSameOnEveryRun)
{
    TQuillAudioDsp a, b;
    // One vector starts empty and the other with ten samples; equal results show that the call
    // sets the size and does not append.
    std::vector<std::int16_t> x, y(10, 0);
    a.SynthesizeDemoSamples(x, 48000);
    b.SynthesizeDemoSamples(y, 48000);
    EXPECT_EQ(x.size(), 48000u);
    EXPECT_EQ(x, y);
    // Hum, heterodyne and noise are all there.
    EXPECT_GT(Support::ToneAmplitude(x, 60, kFs), 0.07);
    EXPECT_GT(Support::ToneAmplitude(x, 1050, kFs), 0.06);
    const double rms = Support::RmsOf(x);
    EXPECT_GT(rms, 0.08);
    EXPECT_LT(rms, 0.3);
    // It goes on where it stopped.
    std::vector<std::int16_t> more;
    a.SynthesizeDemoSamples(more, 100);
    // The generator keeps its position between calls, so the next 100 samples differ from the
    // first 100.
    EXPECT_NE(std::vector<std::int16_t>(more.begin(), more.begin() + 100), std::vector<std::int16_t>(x.begin(), x.begin() + 100));
}
