// The radix-2 FFT and the sliding DFT against FFTW (double precision) on the same
// samples, and the timing decisions of the sliding-DFT demodulator.
#include "ArdopTestSupport.h"
#include "ardop_fft.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

using namespace Ardop;

namespace {

// Compares a single-precision FFT and a sliding DFT with FFTW in double precision, and checks how
// a 4FSK demodulator follows symbol timing. The helpers synthesise tones and symbol streams at
// 12,000 samples per second. The demodulator returns only its end position, so the timing tests
// catch its log lines in a capture and parse the advance of each symbol from them. Tolerances are
// scaled to the largest reference value, since rounding errors of a float transform follow the
// strongest bins and not the weak ones.
constexpr double Pi = 3.14159265358979323846;

// FFTW's real-input DFT of x (size n), all n bins (the upper half by symmetry).
std::vector<std::complex<double>> fftwDft(const std::vector<double>& x)
{
    const int n = static_cast<int>(x.size());
    std::vector<double> in(x);
    // The real-input transform writes only n/2 + 1 bins. Memory from this allocator has to go back
    // through fftw_free().
    fftw_complex* out = fftw_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    // FFTW_ESTIMATE plans without touching the arrays. A measuring plan would overwrite the input,
    // which is already filled at this point.
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), out, FFTW_ESTIMATE);
    fftw_execute(plan);
    std::vector<std::complex<double>> bins(static_cast<std::size_t>(n));
    for (int k = 0; k <= n / 2; ++k)
        bins[k] = {out[k][0], out[k][1]};
    // A real input gives X[n - k] = conj(X[k]); for n = 8, bins 5, 6 and 7 come from 3, 2 and 1.
    for (int k = n / 2 + 1; k < n; ++k)
        bins[k] = std::conj(bins[n - k]);
    fftw_destroy_plan(plan);
    fftw_free(out);
    return bins;
}

std::vector<float> tone(int n, double hz, double amplitude = 10000, double phase = 0)
{
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2 * Pi * hz * i / 12000 + phase));
    return x;
}

// 4FSK symbols in the mixed receive domain: tone k at 1500 + (1.5 − k)·50 Hz, N = 240,
// continuous phase, starting at `offset` after `offset` samples of silence.
std::vector<int16_t> symbolStream(const std::vector<int>& tones, int offset, int tail = 1200)
{
    constexpr int N = 240;
    // The silent tail gives the demodulator samples to read beyond the last symbol; with a tail of
    // 0 the stream ends exactly there.
    std::vector<int16_t> s(static_cast<std::size_t>(offset + N * static_cast<int>(tones.size()) + tail), 0);
    // The phase runs on across symbols, so a change of tone causes no jump in the signal.
    double phase = 0;
    for (std::size_t j = 0; j < tones.size(); ++j) {
        // A higher tone number means a lower frequency: tone 0 is 1575 Hz and tone 3 is 1425 Hz.
        const double hz = 1500 + (1.5 - tones[j]) * 50;
        for (int i = 0; i < N; ++i) {
            s[offset + j * N + i] = static_cast<int16_t>(std::lround(12000 * std::sin(phase)));
            phase += 2 * Pi * hz / 12000;
        }
    }
    return s;
}

// The per-symbol advances the demodulator logged.
std::vector<int> loggedAdvances(const ArdopTest::TCapture& capture)
{
    std::vector<int> advances;
    for (const auto& line : capture.lines()) {
        const auto at = line.text.find("timing_advance=");
        // "timing_advance=" is 15 characters long. stoi() accepts a sign and stops at the first
        // character after the number, so negative advances and trailing text are fine.
        if (at != std::string::npos)
            advances.push_back(std::stoi(line.text.substr(at + 15)));
    }
    return advances;
}

} // namespace

TEST(FourierTransform, AgreesWithFftwForEverySize)
{
    // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
    std::mt19937 rng(124);
    std::uniform_real_distribution<double> uni(-1, 1);
    for (int n = 64; n <= 4096; n *= 2) {
        std::vector<std::vector<float>> inputs;
        std::vector<float> random(static_cast<std::size_t>(n));
        for (auto& v : random)
            v = static_cast<float>(uni(rng) * 32767);
        inputs.push_back(random);
        inputs.push_back(tone(n, 1500));
        inputs.push_back(tone(n, 1234.5, 20000, 0.3));
        std::vector<float> impulse(static_cast<std::size_t>(n), 0.0f);
        // An impulse has magnitude 1 in every bin and only its phase turns, so the relative
        // tolerance is equally strict over the whole spectrum.
        impulse[3] = 1.0f;
        inputs.push_back(impulse);
        for (const auto& x : inputs) {
            std::vector<float> re(static_cast<std::size_t>(n)), im(static_cast<std::size_t>(n));
            ASSERT_TRUE(FourierTransform(n, x.data(), re.data(), im.data(), false));
            const auto ref = fftwDft(std::vector<double>(x.begin(), x.end()));
            double largest = 0;
            for (const auto& b : ref)
                largest = std::max(largest, std::abs(b));
            // All n bins are compared, so the mirrored upper half is checked too.
            for (int k = 0; k < n; ++k) {
                ASSERT_NEAR(re[k], ref[k].real(), 1e-4 * largest) << "n=" << n << " k=" << k;
                ASSERT_NEAR(im[k], ref[k].imag(), 1e-4 * largest) << "n=" << n << " k=" << k;
            }
            // The inverse of a real sequence is the conjugate forward transform over N.
            ASSERT_TRUE(FourierTransform(n, x.data(), re.data(), im.data(), true));
            for (int k = 0; k < n; ++k) {
                ASSERT_NEAR(re[k], ref[k].real() / n, 1e-4 * largest / n);
                ASSERT_NEAR(im[k], -ref[k].imag() / n, 1e-4 * largest / n);
            }
        }
    }
    // Sizes whose last stages step the recurrence between butterflies.
    for (int n : {8192, 65536}) {
        std::vector<float> x(static_cast<std::size_t>(n)), re(x.size()), im(x.size());
        for (auto& v : x)
            v = static_cast<float>(uni(rng) * 32767);
        ASSERT_TRUE(FourierTransform(n, x.data(), re.data(), im.data(), false));
        const auto ref = fftwDft(std::vector<double>(x.begin(), x.end()));
        double largest = 0;
        for (const auto& b : ref)
            largest = std::max(largest, std::abs(b));
        for (int k = 0; k < n; ++k) {
            ASSERT_NEAR(re[k], ref[k].real(), 1e-4 * largest) << "n=" << n << " k=" << k;
            ASSERT_NEAR(im[k], ref[k].imag(), 1e-4 * largest) << "n=" << n << " k=" << k;
        }
    }
}

TEST(FourierTransform, RefusesSizesThatAreNoPowerOfTwo)
{
    // The 7.0 filling reveals any write by a refused call. The buffers are shorter than 131,072,
    // so that size has to be refused before the data is touched.
    std::vector<float> in(70000, 1.0f), re(70000, 7.0f), im(70000, 7.0f);
    for (int n : {0, -4, 3, 12, 1000, 65537, 131072}) {
        EXPECT_FALSE(FourierTransform(n, in.data(), re.data(), im.data(), false)) << n;
        EXPECT_EQ(re[0], 7.0f);
        EXPECT_EQ(im[1], 7.0f);
    }
    // Size 1 is 2 to the power 0 and therefore valid: the transform of one sample is the sample
    // itself.
    EXPECT_TRUE(FourierTransform(1, in.data(), re.data(), im.data(), false));
    EXPECT_EQ(re[0], 1.0f);
    EXPECT_EQ(im[0], 0.0f);

    EXPECT_EQ(NumberOfBitsNeeded(1024), 10);
    // 12 is 0b1100, and the result 2 is the position of its lowest set bit, not its width. The
    // result alone therefore does not show that a size is a power of two.
    EXPECT_EQ(NumberOfBitsNeeded(12), 2);
    EXPECT_EQ(NumberOfBitsNeeded(0), 0);
    EXPECT_EQ(NumberOfBitsNeeded(1 << 17), 0);
    // Bit 0 of a 10-bit index moves to bit 9, which is 512.
    EXPECT_EQ(ReverseBits(1, 10), 512);
    EXPECT_EQ(ReverseBits(0b0011, 4), 0b1100);
    EXPECT_EQ(ipow(3, 5), 243);
    EXPECT_EQ(ipow(2, 0), 1);
}

TEST(FourierTransform, TonePeaksWhereItShould)
{
    const auto x = tone(1024, 1500);
    std::vector<float> re(1024), im(1024);
    ASSERT_TRUE(FourierTransform(1024, x.data(), re.data(), im.data(), false));
    int best = 1;
    // Bin 0 is the constant part, and the bins above 512 mirror those below, so neither is
    // searched.
    for (int k = 1; k < 512; ++k)
        if (re[k] * re[k] + im[k] * im[k] > re[best] * re[best] + im[best] * im[best])
            best = k;
    // 1500 Hz lies exactly on a bin: 1500 * 1024 / 12000 = 128.
    EXPECT_EQ(best, 128);

    const auto samples = tone(1000, 1500);
    // Exact equality is possible because the tone falls on a bin at both sizes: 128 * 11.71875 Hz
    // at 1024 and bin 256 at 2048.
    EXPECT_EQ(peakFrequency(samples.data(), 1000, 1024), 1500.0f);
    EXPECT_EQ(peakFrequency(samples.data(), 1000, 2048), 1500.0f);
    const auto off = tone(1001, 1037);
    // 1037 Hz falls between bins, at about 88.5, so the result may be off by half a bin, 5.86 Hz.
    EXPECT_NEAR(peakFrequency(off.data(), 1001, 1024), 1037, 12000.0 / 1024 / 2);
    std::vector<int16_t> shorts(1000);
    for (int i = 0; i < 1000; ++i)
        shorts[i] = static_cast<int16_t>(samples[i]);
    EXPECT_EQ(peakFrequencyShorts(shorts.data(), 1000, 1024), 1500.0f);
    // Unusable transform sizes give 0 in place of a frequency: 2 here, and 1000, which is no power
    // of two, below.
    EXPECT_EQ(peakFrequency(samples.data(), 1000, 2), 0.0f);
    EXPECT_EQ(peakFrequency(samples.data(), 1000, 1000), 0.0f);
}

TEST(SlidingDft, CoefficientsAreMadeOnceForTheirFrequencyAndLength)
{
    SdftState state;
    ArdopTest::TCapture capture;
    update_sdft_coeff(state, 1500, 240, capture.sink());
    // The angle is the tone's turn per sample: 1500 / 12000 = 0.125 for the centre plus 1.5 tone
    // steps of 1/240, which is 1575 / 12000 = 0.13125.
    const double angle = 2 * Pi * (1.5 / 240 + 0.125);
    EXPECT_NEAR(state.sdft_coeff[0].real(), std::cos(angle), 1e-7);
    EXPECT_NEAR(state.sdft_coeff[0].imag(), std::sin(angle), 1e-7);
    EXPECT_NEAR(std::arg(state.sdft_coeff[3]), 2 * Pi * (-1.5 / 240 + 0.125), 1e-6);
    ASSERT_EQ(capture.lines().size(), 4u);
    char expected[64];
    std::snprintf(expected, sizeof expected, "sdft_coeff[0]=%.6f j%.6f", state.sdft_coeff[0].real(),
                  state.sdft_coeff[0].imag());
    EXPECT_EQ(capture.lines()[0].text, expected);
    const auto before = state.sdft_coeff[2];
    capture.clear();
    update_sdft_coeff(state, 1500, 240, capture.sink());
    // The four log lines appear only when the coefficients are computed, so silence here means
    // that the stored ones were kept. Changing the length alone, as below, computes them again.
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(state.sdft_coeff[2], before);
    update_sdft_coeff(state, 1500, 120, capture.sink());
    EXPECT_EQ(capture.lines().size(), 4u);
    EXPECT_NEAR(std::arg(state.sdft_coeff[0]), 2 * Pi * (1.5 / 120 + 0.125), 1e-6);
}

// Every state of a symbol is the DFT of the N samples that end there, at the tone's
// frequency: FFTW's DFT of the same samples, zero-padded to 2N so the half-bin tones
// fall on bins.
TEST(SlidingDft, TonePowersAgreeWithFftw)
{
    for (int n : {240, 120}) {
        std::mt19937 rng(static_cast<unsigned>(n));
        // Half a symbol of silence comes before two symbols of noise. For n = 240 that is 120
        // zeros and 480 random samples.
        std::vector<int16_t> v(static_cast<std::size_t>(5 * n / 2), 0);
        for (int i = n / 2; i < 5 * n / 2; ++i)
            v[i] = static_cast<int16_t>(static_cast<int>(rng() % 40001) - 20000);
        SdftState state;
        // init_sdft() gets the start of the symbol, but sdft() gets the position half a symbol
        // earlier, where its search begins.
        init_sdft(state, 1500, v.data() + n / 2, n);
        int mags[4];
        int index = 0;
        sdft(state, v.data(), mags, index, n);
        EXPECT_EQ(index, 4);
        double largest = 0;
        std::vector<std::vector<double>> ref(static_cast<std::size_t>(n - 1));
        for (int pos = 0; pos < n - 1; ++pos) {
            std::vector<double> segment(static_cast<std::size_t>(2 * n), 0.0);
            // State pos covers samples pos + 1 to pos + n. For n = 240, pos 119 covers samples 120
            // to 359, exactly the first symbol.
            for (int i = 0; i < n; ++i)
                segment[i] = v[pos + 1 + i];
            const auto bins = fftwDft(segment);
            for (int k = 0; k < 4; ++k) {
                const double hz = 1500 + (1.5 - k) * 12000.0 / n;
                // Padding to 2n halves the bin width to 6000 / n. For n = 240, 1575 Hz becomes bin
                // 63 at 25 Hz each; unpadded it would fall on 31.5.
                const double mag = std::abs(bins[static_cast<std::size_t>(std::lround(hz / (6000.0 / n)))]);
                ref[pos].push_back(mag);
                largest = std::max(largest, mag);
            }
        }
        // This needs its own loop because the tolerance depends on the largest magnitude over all
        // positions.
        for (int pos = 0; pos < n - 1; ++pos)
            for (int k = 0; k < 4; ++k)
                ASSERT_NEAR(std::abs(state.sdft_s[k][pos]), ref[pos][k], 1e-4 * largest)
                    << "n=" << n << " pos=" << pos << " tone " << k;
    }
}

// The spread curve's peak follows where the symbol lies. An isolated symbol (silence on
// both sides) keeps the curve symmetric; between other tones its peak shifts with the
// neighbouring tones, so those streams show no clean offset.
TEST(SlidingDft, TracksTheSymbolTiming)
{
    constexpr int N = 240;
    struct Row
    {
        const char* what;
        int offset;
        int firstAdvance;
    };
    const Row rows[] = {
        {"aligned", 0, 0},
        {"10 samples late", 10, 2},
    };
    for (const auto& row : rows) {
        // Only the first of the four demodulated symbols holds a tone; the other three windows lie
        // in the silent tail.
        auto s = symbolStream({2}, row.offset);
        SdftState state;
        ArdopTest::TCapture capture;
        int mags[40];
        int index = 0;
        uint8_t data[4] = {};
        const int next = Demod1Car4FSK_SDFT(state, s.data(), static_cast<int>(s.size()), 0, false, N, 1500, mags,
                                            index, data, 1, capture.sink());
        const auto advances = loggedAdvances(capture);
        ASSERT_EQ(advances.size(), 4u) << row.what;
        // A symbol that is 10 samples late moves the window by 2, so one advance corrects only
        // part of the offset.
        EXPECT_EQ(advances[0], row.firstAdvance) << row.what;
        int sum = 0;
        for (int a : advances)
            sum += a;
        EXPECT_EQ(next, 4 * N + sum) << row.what; // each symbol's window moved by its advance
        EXPECT_EQ(state.cumAdvances, sum);
        EXPECT_EQ(state.Corrections, sum);
        EXPECT_EQ(state.symbolCnt, 4);
        // One tone holds nearly all the power of the symbol.
        const double total = mags[0] + mags[1] + mags[2] + mags[3];
        EXPECT_GT(mags[2] / total, 0.95) << row.what;
    }

    // A byte of four symbols, first symbol in the top bit pair.
    const auto s = symbolStream({2, 0, 3, 1, 2, 2}, 0);
    SdftState state;
    int mags[40];
    int index = 0;
    uint8_t data[4] = {};
    ASSERT_GT(Demod1Car4FSK_SDFT(state, s.data(), static_cast<int>(s.size()), 0, false, N, 1500, mags, index, data, 1),
              0);
    // The last argument picks the byte to write, so 1 stores into data[1]. Two bits per tone give
    // 10 00 11 01.
    EXPECT_EQ(data[1], 0b10001101); // tones 2, 0, 3, 1
    // Each of the four symbols adds four tone magnitudes.
    EXPECT_EQ(index, 16);
}

TEST(SlidingDft, ASteadyToneGivesNoAdvance)
{
    constexpr int N = 240;
    const auto steady = symbolStream(std::vector<int>(14, 1), 0);
    SdftState state;
    ArdopTest::TCapture capture;
    int mags[40];
    int index = 0;
    ASSERT_GT(Demod1Car4FSK_SDFT(state, steady.data(), static_cast<int>(steady.size()), 0, true, N, 1500, mags, index,
                                 nullptr, 0, capture.sink()),
              0);
    const auto advances = loggedAdvances(capture);
    // With the flag set to true the call takes ten symbols, filling all 40 magnitudes, and needs
    // no data buffer. The 14 symbols supplied keep the tone going past the last window.
    ASSERT_EQ(advances.size(), 10u);
    // The first advance is left out because the stream begins there, with no tone before it.
    for (std::size_t i = 1; i < advances.size(); ++i)
        EXPECT_EQ(advances[i], 0) << i;
    EXPECT_TRUE(std::any_of(capture.lines().begin(), capture.lines().end(), [](const auto& l) {
        return l.text.rfind("Demod4FSK 99(", 0) == 0;
    }));
}

TEST(SlidingDft, StopsAtTheEndOfTheSamples)
{
    // Without a tail the stream has 960 samples, while four symbols and a half need 960 + 120 =
    // 1080.
    const auto s = symbolStream({1, 2, 3, 0}, 0, 0);
    SdftState state;
    int mags[40];
    int index = 0;
    uint8_t data[1] = {0x5A};
    // 4 symbols need 4N samples plus the next half symbol: refused, nothing stored.
    EXPECT_EQ(Demod1Car4FSK_SDFT(state, s.data(), static_cast<int>(s.size()), 0, false, 240, 1500, mags, index, data, 0),
              -1);
    EXPECT_EQ(data[0], 0x5A);
    // A negative start is refused with the same result as a stream that is too short.
    EXPECT_EQ(Demod1Car4FSK_SDFT(state, s.data(), static_cast<int>(s.size()), -5, false, 240, 1500, mags, index, data,
                                 0),
              -1);
}

TEST(SlidingDftDeathTest, AnUnsupportedSymbolLengthStops)
{
    SdftState state;
    std::vector<int16_t> w(600, 0);
    int mags[4];
    int index = 0;
    // The lengths in use pass this check: 240 / 4 - 1 = 59 and 120 / 4 - 1 = 29 are odd, whereas
    // 100 gives 24. The call runs in a child process, so its abort does not end the test program.
    EXPECT_DEATH(sdft(state, w.data(), mags, index, 100), "sdft_var_sumlen % 2 == 1"); // 100 / 4 - 1 is even
}
