// A SoapySDR module for the driver's tests: driver "qhtest" lists a few receivers
// (with and without label and serial); "RTLSDR" and "hackrf" list one receiver
// each, of drivers the program serves itself and streams a tone a fixed offset above the centre, as CF32, at
// whatever rate it is given, paced to that rate; the receiver with serial
// "QH-STALL" only ever times out.
#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.h>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Registry.hpp>

#include <chrono>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Three static registry entries make drivers out of two small parts: find functions that return
// fixed lists, and one factory that turns the serial argument into a working or a stalling device.
// A client finds, makes, sets the rate, activates and then reads. Samples are computed inside
// readStream on the caller's own thread, so the device needs neither a thread nor a buffer. Phase
// and the next due time are members and carry over from one read to the next, which keeps the tone
// continuous and the pace steady.
constexpr double kToneOffsetHz = 250000;

class TQhTestDevice final : public SoapySDR::Device
{
public:
    explicit TQhTestDevice(bool AStalls) : FStalls(AStalls) {}
    std::string getDriverKey() const override { return "qhtest"; }
    std::string getHardwareKey() const override { return "qhtest"; }
    size_t getNumChannels(const int direction) const override { return direction == SOAPY_SDR_RX ? 1 : 0; }
    std::vector<std::string> getStreamFormats(const int, const size_t) const override { return {SOAPY_SDR_CF32}; }

    SoapySDR::Stream* setupStream(const int direction, const std::string& format, const std::vector<size_t>& channels,
                                  const SoapySDR::Kwargs&) override
    {
        if (direction != SOAPY_SDR_RX || format != SOAPY_SDR_CF32 || channels.size() > 1)
            throw std::runtime_error("qhtest: CF32 receive only");
        // The device serves as its own stream: the handle is just this pointer under an opaque
        // type and is not used as a Stream, so closeStream has nothing to free.
        return reinterpret_cast<SoapySDR::Stream*>(this);
    }
    void closeStream(SoapySDR::Stream*) override {}
    int activateStream(SoapySDR::Stream*, const int, const long long, const size_t) override
    {
        // Starts the pacing clock, so the first read returns at once. With FNext left at the
        // clock's epoch, every due time would lie far in the past and reads would run unpaced.
        FNext = std::chrono::steady_clock::now();
        return 0;
    }
    int deactivateStream(SoapySDR::Stream*, const int, const long long) override { return 0; }

    int readStream(SoapySDR::Stream*, void* const* buffs, const size_t numElems, int& flags, long long& timeNs,
                   const long timeoutUs) override
    {
        flags = 0;
        timeNs = 0;
        // Sleeps through the whole timeout before reporting it, so a caller that retries in a loop
        // does not spin. The buffers stay untouched.
        if (FStalls) {
            std::this_thread::sleep_for(std::chrono::microseconds(timeoutUs));
            return SOAPY_SDR_TIMEOUT;
        }
        std::this_thread::sleep_until(FNext);
        auto* out = static_cast<std::complex<float>*>(buffs[0]);
        // Radians per sample; the positive sign puts the tone above the centre. At the default
        // rate of 1000000 the step is a quarter turn, giving about (0.5, 0), (0, 0.5), (-0.5, 0),
        // (0, -0.5).
        const double step = 2 * std::numbers::pi * kToneOffsetHz / FRate;
        for (size_t i = 0; i < numElems; ++i) {
            out[i] = std::complex<float>(float(0.5 * std::cos(FPhase)), float(0.5 * std::sin(FPhase)));
            // Wrapping to one turn keeps the value small, so a long stream does not lose
            // precision.
            FPhase = std::fmod(FPhase + step, 2 * std::numbers::pi);
        }
        // Counts on from the previous due time and not from now, so small delays do not add up; a
        // late caller gets blocks without waiting until it has caught up. 1000 samples at 1000000
        // per second move it by 1 ms.
        FNext += std::chrono::nanoseconds(static_cast<long long>(1e9 * double(numElems) / FRate));
        return int(numElems);
    }

    void setSampleRate(const int, const size_t, const double rate) override
    {
        // FRate is a divisor in readStream, so zero, negative and NaN rates are ignored and the
        // former one stays.
        if (rate > 0)
            FRate = rate;
    }
    double getSampleRate(const int, const size_t) const override { return FRate; }
    void setFrequency(const int, const size_t, const double frequency, const SoapySDR::Kwargs&) override
    {
        // Kept only to be read back: the samples are relative to the centre, so tuning does not
        // change them.
        FFrequency = frequency;
    }
    double getFrequency(const int, const size_t) const override { return FFrequency; }
    void setGainMode(const int, const size_t, const bool) override {}
    void setGain(const int, const size_t, const double) override {}

private:
    bool FStalls;
    double FRate = 1000000;
    double FFrequency = 0;
    double FPhase = 0;
    std::chrono::steady_clock::time_point FNext;
};

SoapySDR::KwargsList FindQhTest(const SoapySDR::Kwargs& args)
{
    const SoapySDR::KwargsList all = {
        {{"driver", "qhtest"}, {"label", "QH Test Receiver"}, {"serial", "QH1"}},
        {{"driver", "qhtest"}, {"serial", "QH2"}},
        {{"driver", "qhtest"}},
        {{"driver", "qhtest"}, {"label", "Stalled"}, {"serial", "QH-STALL"}},
    };
    SoapySDR::KwargsList out;
    for (const auto& d : all) {
        const auto want = args.find("serial");
        const auto have = d.find("serial");
        // A requested serial also drops entries that have none: "QH1" leaves one entry, no serial
        // leaves all four.
        if (want != args.end() && (have == d.end() || have->second != want->second))
            continue;
        if (args.count("driver") != 0 && d.at("driver") != "qhtest")
            continue;
        out.push_back(d);
    }
    return out;
}

SoapySDR::Device* MakeQhTest(const SoapySDR::Kwargs& args)
{
    const auto serial = args.find("serial");
    // An unknown or absent serial still gives a streaming device. Ownership passes to SoapySDR,
    // which deletes the device on unmake.
    return new TQhTestDevice(serial != args.end() && serial->second == "QH-STALL");
}

// The constructor registers the driver while the module is being loaded, so the object must have
// static lifetime.
const SoapySDR::Registry kQhTestRegistration("qhtest", &FindQhTest, &MakeQhTest, SOAPY_SDR_ABI_VERSION);

// SoapySDR names each listed device after the factory that found it, so a
// receiver of a driver the program serves itself needs a factory of that name.
SoapySDR::KwargsList FindStick(const SoapySDR::Kwargs&)
{
    return {{{"label", "a stick"}, {"serial", "0001"}}};
}

SoapySDR::KwargsList FindHackRf(const SoapySDR::Kwargs&)
{
    return {{{"serial", "77"}}};
}

const SoapySDR::Registry kStickRegistration("RTLSDR", &FindStick, &MakeQhTest, SOAPY_SDR_ABI_VERSION);
const SoapySDR::Registry kHackRfRegistration("hackrf", &FindHackRf, &MakeQhTest, SOAPY_SDR_ABI_VERSION);

} // namespace
