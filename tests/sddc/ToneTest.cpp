// The down-converter measured with FFTW: where a full-scale tone comes out and how
// strong, its image on the HF path (through the test export) and on the VHF path
// (through a stream from the stand-in bus), and what gets through just outside the
// output band.

#include "SddcBus.h"

#include "Dsp.Fft.h"

#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <vector>

using namespace SddcTest;

namespace {

constexpr std::size_t kPairs = 8192;
constexpr std::size_t kSettle = 64;  // pairs before the CIC and half-band are full
constexpr double kAdc = 64000000.0;

std::vector<std::int16_t> tone(double hz, std::size_t n, double amplitude = 32767.0)
{
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::int16_t>(std::lround(amplitude * std::cos(2 * std::numbers::pi * hz * double(i) / kAdc)));
    return out;
}

// The spectrum of kPairs pairs under a four-term Blackman-Harris window.
struct Spectrum
{
    std::vector<std::complex<double>> bins;
    double window_power = 0;  // sum of w²
    double rate = 0;

    Spectrum(const float* iq, double output_rate) : bins(kPairs), rate(output_rate)
    {
        std::vector<std::complex<double>> in(kPairs);
        for (std::size_t n = 0; n < kPairs; ++n)
        {
            const double x = 2 * std::numbers::pi * double(n) / double(kPairs);
            const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
            window_power += w * w;
            in[n] = std::complex<double>(iq[2 * n], iq[2 * n + 1]) * w;
        }
        Dsp::Fft::TComplexFft<double> fft(kPairs);
        fft.Forward(in, bins);
    }
    long bin_of(double hz) const { return std::lround(hz / rate * double(kPairs)); }
    double hz_of(long bin) const { return double(bin) * rate / double(kPairs); }
    const std::complex<double>& at(long bin) const
    {
        const long n = static_cast<long>(kPairs);
        return bins[static_cast<std::size_t>(((bin % n) + n) % n)];
    }
    // The amplitude of a tone near hz, from the power of its main lobe (Parseval),
    // so it does not depend on where between two bins the tone falls.
    double amplitude_near(double hz) const
    {
        double power = 0;
        const long centre = bin_of(hz);
        for (long k = centre - 6; k <= centre + 6; ++k)
            power += std::norm(at(k));
        return std::sqrt(power / (double(kPairs) * window_power));
    }
    double peak_hz() const
    {
        long best = 0;
        for (long k = 0; k < static_cast<long>(kPairs); ++k)
            if (std::norm(at(k)) > std::norm(at(best)))
                best = k;
        return hz_of(best >= static_cast<long>(kPairs) / 2 ? best - static_cast<long>(kPairs) : best);
    }
};

// Pairs from the export for a tone offset_hz from the NCO.
std::vector<float> export_pairs(double nco, double offset_hz, unsigned decimation)
{
    const std::size_t pairs = kPairs + kSettle;
    const auto input = tone(nco + offset_hz, pairs * decimation);
    std::vector<float> out(2 * pairs);
    const int n = shipped().test_ddc(input.data(), static_cast<int>(input.size()), 64000000, nco, decimation, 0,
                                     out.data(), static_cast<int>(pairs));
    EXPECT_EQ(n, static_cast<int>(pairs));
    return std::vector<float>(out.begin() + 2 * kSettle, out.end());
}

double rms(const std::vector<float>& iq)
{
    double power = 0;
    for (std::size_t n = 0; n + 1 < iq.size(); n += 2)
        power += double(iq[n]) * iq[n] + double(iq[n + 1]) * iq[n + 1];
    return std::sqrt(power / double(iq.size() / 2));
}

double db(double ratio)
{
    return 20 * std::log10(ratio);
}

}  // namespace

// On the HF path a tone 10 kHz above the NCO comes out at +10 kHz with magnitude
// 1.0, its image at -10 kHz at least 60 dB down.
TEST(DdcTone, HfToneAboveTheNcoComesOutPositiveWithItsImageSuppressed)
{
    ASSERT_TRUE(shipped().loaded());
    for (unsigned decimation : {4u, 16u, 32u})
    {
        SCOPED_TRACE(decimation);
        const auto iq = export_pairs(7100000.0, 10000.0, decimation);
        const Spectrum spectrum(iq.data(), kAdc / decimation);
        const double bin = kAdc / decimation / double(kPairs);
        EXPECT_NEAR(spectrum.peak_hz(), 10000.0, bin);
        const double image = db(spectrum.amplitude_near(-10000.0) / spectrum.amplitude_near(10000.0));
        std::printf("HF decimation %u: tone at %+.0f Hz, magnitude %.4f, image %.1f dB\n", decimation,
                    spectrum.peak_hz(), spectrum.amplitude_near(10000.0), image);
        EXPECT_NEAR(spectrum.amplitude_near(10000.0), 1.0, 0.02);
        EXPECT_LE(image, -60.0);
    }
}

// On the VHF path the NCO sits at the tuner's 4.57 MHz IF and Q keeps its sign: a
// tone 10 kHz above the IF, streamed from the bus, comes out at -10 kHz.
TEST(DdcTone, VhfToneAboveTheIfComesOutNegative)
{
    ASSERT_TRUE(shipped().loaded());
    bus("reset");
    bus("add model=4;speed=4;bulk=ok,ok,ok,ok,ok;stream=hold");
    // 4.58 MHz is 229/3200 of the ADC rate: 64 000 samples hold whole cycles and loop cleanly.
    const auto signal = tone(4580000.0, 64000);
    ASSERT_EQ(fakeusb_signal(1, signal.data(), signal.size()), 0);
    Library& lib = shipped();
    sddc_device* dev = lib.open(0);
    ASSERT_NE(dev, nullptr);
    lib.set_rates(dev, 64000000, 32);
    lib.set_center_freq(dev, 145000000);
    ASSERT_EQ(dev->vhf, 1);

    struct Collect
    {
        std::mutex lock;
        std::condition_variable full;
        std::vector<float> iq;
        static void on_iq(const float* p, unsigned n, void* user)
        {
            auto* self = static_cast<Collect*>(user);
            std::lock_guard<std::mutex> guard(self->lock);
            self->iq.insert(self->iq.end(), p, p + 2 * n);
            self->full.notify_all();
        }
    } got;
    ASSERT_EQ(lib.start_rx(dev, &Collect::on_iq, &got), 0);
    {
        std::unique_lock<std::mutex> guard(got.lock);
        ASSERT_TRUE(got.full.wait_for(guard, std::chrono::seconds(5),
                                      [&] { return got.iq.size() >= 2 * (kPairs + kSettle); }));
    }
    lib.stop_rx(dev);
    lib.close(dev);

    const Spectrum spectrum(got.iq.data() + 2 * kSettle, kAdc / 32);
    EXPECT_NEAR(spectrum.peak_hz(), -10000.0, kAdc / 32 / double(kPairs));
    const double image = db(spectrum.amplitude_near(10000.0) / spectrum.amplitude_near(-10000.0));
    std::printf("VHF: tone at %+.0f Hz, magnitude %.4f, image %.1f dB\n", spectrum.peak_hz(),
                spectrum.amplitude_near(-10000.0), image);
    EXPECT_NEAR(spectrum.amplitude_near(-10000.0), 1.0, 0.02);
    EXPECT_LE(image, -60.0);
}

// Tones just outside the output band, at 0.55, 0.75 and 1.5 times the output rate
// from the NCO: the CIC and the half-band attenuate them, relative to a tone in
// the band. The filter is fixed; the levels are measured and printed, and must
// only lie below the in-band tone.
TEST(DdcTone, ToneOutsideTheOutputBandIsAttenuated)
{
    ASSERT_TRUE(shipped().loaded());
    std::printf("decimation  0.55 x out  0.75 x out  1.5 x out   (dB relative to a tone at +10 kHz)\n");
    for (unsigned decimation : {4u, 16u, 32u})
    {
        const double out_rate = kAdc / decimation;
        const double reference = rms(export_pairs(5000000.0, 10000.0, decimation));
        std::printf("%10u", decimation);
        for (double m : {0.55, 0.75, 1.5})
        {
            const double level = db(rms(export_pairs(5000000.0, m * out_rate, decimation)) / reference);
            std::printf("  %10.1f", level);
            testing::Test::RecordProperty("d" + std::to_string(decimation) + "_x" + std::to_string(m), std::to_string(level));
            EXPECT_LT(level, -1.0) << decimation << " " << m;
        }
        std::printf("\n");
    }
}
