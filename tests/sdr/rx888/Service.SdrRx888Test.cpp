// The RX888 driver over the real libquillhaven_sddc, which runs over the stand-in
// libusb of tests/support/fakeusb: listing, the ADC clock and decimation chosen for
// each link and port, a tone through the library's down-converter, the health
// texts, the transmit gain preset as the receiver sees it, the firmware upload and
// the failures of open, start and load.
#include "Dsp.Fft.h"
#include "Service.SDRPlay.h"
#include "Service.SdrUsbDrivers.h"
#include "Support.Pump.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <complex>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace Service::SdrUsbDrivers;
using namespace Model::Sdr;
using namespace std::chrono_literals;

namespace {

// Time moves only when a test adds to Now, so timeouts can be hit to the exact millisecond. The
// function returned by Fn() captures this, so the clock has to outlive the driver that holds it.
struct TRx888TestClock
{
    std::atomic<std::uint64_t> Now{1000};
    Base::Clock::TMsClock Fn()
    {
        return [this] { return Now.load(); };
    }
};

// Counts its calls and those made under the driver's lock.
struct TRx888SinkProbe
{
    std::atomic<int> Calls{0};
    std::atomic<int> UnderLock{0};
    // While this is null UnderLock stays at zero whatever happens, so a test that checks the lock
    // has to store its driver here before it starts the stream.
    std::atomic<const TSdrUsbDriverBase*> Driver{nullptr};
    TSdrIqPushProc Sink()
    {
        return [this](const float*, int) {
            const TSdrUsbDriverBase* d = Driver.load();
            // UnderLock is raised before Calls, so whoever has seen a certain number of calls also
            // sees the lock result of each of them.
            if (d && d->IsLockHeldByCallingThread())
                ++UnderLock;
            ++Calls;
        };
    }
};

// Compares the whole request text, timeout field included. A request that differs in one character
// counts as not sent, which matters most where a test expects false.
bool Rx888Sent(const std::vector<std::string>& ASent, const std::string& ARequest)
{
    return std::find(ASent.begin(), ASent.end(), ARequest) != ASent.end();
}

// The stand-in libusb, loaded before anything in this program asks for libusb by
// its soname, so the receiver library finds this bus and not the system's.
struct TRx888FakeBus
{
    using TScript = const char* (*)(const char*);
    using TSignal = int (*)(int, const std::int16_t*, std::size_t);
    void* Module = nullptr;
    TScript Script = nullptr;
    TSignal Signal = nullptr;

    TRx888FakeBus()
    {
        // RTLD_NOW resolves every symbol here, so an incomplete library fails at this call and not
        // in the middle of a test. On failure the function pointers stay null, which the fixtures
        // check in SetUp.
        Module = dlopen(QH_FAKE_USB_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
        if (Module) {
            Script = reinterpret_cast<TScript>(dlsym(Module, "fakeusb_script"));
            Signal = reinterpret_cast<TSignal>(dlsym(Module, "fakeusb_signal"));
        }
    }
    // The reply is copied into a string at once. Without the library the reply is empty, the same
    // as an empty answer, so the fixtures test the Script pointer itself.
    std::string Run(const std::string& ACommand) const { return Script ? Script(ACommand.c_str()) : std::string(); }
    // The control requests of the log, without "ctl ".
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> out;
        std::stringstream in(Run("log"));
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("ctl ", 0) == 0)
                out.push_back(line.substr(4));
        return out;
    }
};

// One bus serves the whole program. It is built on the first call, whichever static initialiser or
// test makes it, so its state carries over between tests until "reset" is sent.
TRx888FakeBus& Rx888Bus()
{
    static TRx888FakeBus bus;
    return bus;
}

// The comma expression calls Rx888Bus() for its side effect and yields true, which makes the load
// happen during static initialisation, before main runs a test. Nothing reads the value.
[[maybe_unused]] const bool kRx888BusLoadedFirst = (Rx888Bus(), true);

const std::string kRx888LibraryDir = QH_SDDC_LIBRARY_DIR;
// The same receiver library, built with a firmware image inside; the one in kRx888LibraryDir has
// none.
const std::string kRx888FwLibraryDir = QH_SDDC_FW_LIBRARY_DIR;
constexpr double kRx888AdcFast = 64000000.0;

// The ADC clock request as the receiver sees it: 32-bit little-endian.
std::string Rx888AdcRequest(std::uint32_t AHz)
{
    char hex[9];
    // The lowest byte is printed first. 64000000 is 0x03D09000 and becomes "0090D003"; 32000000 is
    // 0x01E84800 and becomes "0048E801".
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", AHz & 0xFF, (AHz >> 8) & 0xFF, (AHz >> 16) & 0xFF,
                  (AHz >> 24) & 0xFF);
    return std::string("1 40 B2 0000 0000 ") + hex + " t=1000";
}

// A real cosine at AHz sampled at the fast ADC clock, whole periods long so the
// bus can serve it cyclically.
std::vector<std::int16_t> Rx888Tone(double AHz, std::size_t ASamples)
{
    // 64000 samples at 64 MHz last 1 ms, so 7.15 MHz makes exactly 7150 periods and the last
    // sample runs on into the first without a step. A broken period would add false frequencies at
    // each repeat. The peak of 16000 stays well inside 16 bits.
    std::vector<std::int16_t> out(ASamples);
    for (std::size_t i = 0; i < ASamples; ++i)
        out[i] = std::int16_t(std::lround(16000.0 * std::cos(2 * std::numbers::pi * AHz * double(i) / kRx888AdcFast)));
    return out;
}

// Pairs from the sink, up to a bound.
struct TRx888IqCollector
{
    std::mutex Mutex;
    std::condition_variable Cond;
    std::vector<float> Iq;
    std::size_t WantPairs = 0;
    int Skip = 4; // the first blocks, while the filters fill

    TSdrIqPushProc Sink()
    {
        return [this](const float* AIq, int APairs) {
            std::lock_guard lock(Mutex);
            if (Skip > 0) {
                --Skip;
                return;
            }
            // Room is counted in floats, two to a pair. For 8192 pairs the limit is 16384, so with
            // 16000 held only 384 more are taken, and once full nothing is added. The min keeps
            // the unsigned subtraction from wrapping.
            const std::size_t room = WantPairs * 2 - std::min(Iq.size(), WantPairs * 2);
            Iq.insert(Iq.end(), AIq, AIq + std::min<std::size_t>(room, std::size_t(APairs) * 2));
            Cond.notify_all();
        };
    }
    bool WaitFull(std::chrono::milliseconds ATimeout)
    {
        std::unique_lock lock(Mutex);
        // The predicate is also checked before waiting, so pairs that arrived earlier are not
        // missed. The result is false when the time runs out first.
        return Cond.wait_for(lock, ATimeout, [this] { return Iq.size() >= WantPairs * 2; });
    }
};

// The strongest frequency of the collected pairs, in Hz from the centre.
double Rx888PeakHz(const std::vector<float>& AIq, double ARateHz)
{
    const std::size_t n = AIq.size() / 2;
    std::vector<std::complex<double>> in(n), out(n);
    for (std::size_t k = 0; k < n; ++k) {
        // A Hann window. A tone rarely falls on the middle of a bin, and without the window its
        // energy would spread far over the others.
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(k) / double(n));
        in[k] = std::complex<double>(AIq[2 * k], AIq[2 * k + 1]) * w;
    }
    Dsp::Fft::TComplexFft<double> fft(n);
    fft.Forward(in, out);
    std::size_t best = 0;
    // std::norm is the squared magnitude, which ranks the bins the same way without a square root.
    // On a tie the lower index stays.
    for (std::size_t k = 1; k < n; ++k)
        if (std::norm(out[k]) > std::norm(out[best]))
            best = k;
    // The upper half of the transform holds the negative frequencies. With 8192 pairs at 2 MS/s,
    // bin 614 is +149902 Hz, while bin 7578 becomes -614 and gives -149902 Hz.
    const double bin = best >= n / 2 ? double(best) - double(n) : double(best);
    return bin * ARateHz / double(n);
}

// Tests the driver directly, with no engine around it. Clock is declared before Driver and so is
// destroyed after it, which the captured clock function relies on.
class Rx888Driver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(Rx888Bus().Script, nullptr) << dlerror();
        // Receivers and log lines left by an earlier test would shift the device numbers and
        // satisfy request checks by mistake.
        Rx888Bus().Run("reset");
    }
    void TearDown() override
    {
        // The stream is stopped while Probe, which the sink points to, still exists. Many tests
        // have already closed the driver by now, so a second close has to be harmless.
        Driver.StopAndClose();
        // Every test ends with this leak check: no USB handle may still be open once the driver is
        // closed.
        EXPECT_EQ(Rx888Bus().Run("handles"), "0");
    }
    // Opens the first receiver on the bus with the default configuration. Without a sink of its
    // own a test gets the counting probe. Error is cleared first so that its text belongs to this
    // attempt.
    bool Start(double ARate, std::int32_t APort, std::int64_t ACentre = 7000000, TSdrIqPushProc ASink = {})
    {
        Error.clear();
        return Driver.OpenAndStart(QStringLiteral("RX888:0"), ACentre, ARate, 1, 0, APort,
                                   TSdrAdapterConfig::CreateDefault(), ASink ? ASink : Probe.Sink(), Error);
    }
    TRx888TestClock Clock;
    TRx888HardwareDriver Driver{kRx888LibraryDir, Clock.Fn()};
    TRx888SinkProbe Probe;
    QString Error;
};

} // namespace

TEST_F(Rx888Driver, ListsTheReceiversWithTheirSerials)
{
    Rx888Bus().Run("add product=RX888 MkII;serial=0042");
    // The serial is two spaces and not absent, so the driver has to trim it before deciding that
    // there is none.
    Rx888Bus().Run("add model=3;serial=  ");
    const auto devices = Driver.EnumerateDevices(TSdrAdapterConfig::CreateDefault());
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].DeviceId, QStringLiteral("RX888:0"));
    EXPECT_EQ(devices[0].SerialText, QStringLiteral("0042"));
    EXPECT_TRUE(devices[0].DisplayLabel.endsWith(QStringLiteral(" (0042)"))) << devices[0].DisplayLabel.toStdString();
    EXPECT_EQ(devices[0].Backend, sbkRx888);
    EXPECT_FALSE(devices[0].IsSimulated);
    EXPECT_EQ(devices[1].DeviceId, QStringLiteral("RX888:1"));
    EXPECT_EQ(devices[1].HwIndex, 1);
    // A blank serial leaves the name alone.
    EXPECT_TRUE(devices[1].SerialText.isEmpty());
    EXPECT_FALSE(devices[1].DisplayLabel.contains(QLatin1Char('(')));
    EXPECT_FALSE(devices[1].DisplayLabel.isEmpty());
}

TEST_F(Rx888Driver, SpanRatesAndDecimations)
{
    struct TRow
    {
        double Span, Rate;
        int Decim;
    };
    // The rate has to be above the span, not equal to it: 1 MHz needs 2 MS/s, while 900 kHz fits
    // in 1 MS/s. For 200 kHz the rate stays at 1 MS/s and a decimation of 4 leaves 250 kS/s.
    const TRow rows[] = {{1000000, 2000000, 1}, {900000, 1000000, 1}, {2000000, 4000000, 1},
                         {4000000, 8000000, 1}, {500000, 1000000, 1}, {200000, 1000000, 4}};
    for (const TRow& r : rows) {
        double rate = 0;
        std::int32_t decim = 0;
        ASSERT_TRUE(Driver.ChooseSampleRateForSpan(QString(), r.Span, 0, rate, decim));
        EXPECT_EQ(rate, r.Rate) << r.Span;
        EXPECT_EQ(decim, r.Decim) << r.Span;
    }
    struct TDecimRow
    {
        std::uint32_t Adc;
        double Rate;
        std::uint32_t Decim;
    };
    // Floor of 500 kS/s, at least 4, always even.
    const TDecimRow decims[] = {{64000000, 100000, 128}, {32000000, 9000000, 4}, {64000000, 6000000, 12},
                                {64000000, 2000000, 32}, {32000000, 8000000, 4}, {64000000, 40000000, 4}};
    // 64 MHz over 6 MS/s is 10.67 and has to give 12, since an odd 11 is not allowed. 100 kS/s is
    // raised to 500 kS/s first, which gives 128, and 64 MHz over 40 MS/s is 1.6 and is lifted to
    // 4.
    for (const TDecimRow& d : decims)
        EXPECT_EQ(TRx888HardwareDriver::DecimationFor(d.Adc, d.Rate), d.Decim) << d.Adc << " / " << d.Rate;
}

TEST_F(Rx888Driver, TheClockFollowsTheLinkAndThePort)
{
    struct TRow
    {
        const char* Device;
        std::int32_t Port;
        double Rate;
        std::uint32_t Adc, Decim;
    };
    // speed=4 is a SuperSpeed link and speed=3 a USB 2.0 one. The fast clock needs both SuperSpeed
    // and port 0; port 1 takes 32 MHz even on the fast link, and the halved decimation keeps the
    // output at 2 MS/s.
    const TRow rows[] = {
        {"speed=4", 0, 2000000, 64000000, 32}, {"speed=4", 1, 2000000, 32000000, 16},
        {"speed=3", 0, 8000000, 32000000, 4},  {"speed=4", 0, 100000, 64000000, 128},
        {"speed=3", 0, 9000000, 32000000, 4},  {"speed=4", 0, 6000000, 64000000, 12},
    };
    for (const TRow& r : rows) {
        SCOPED_TRACE(std::string(r.Device) + " port " + std::to_string(r.Port) + " " + std::to_string(r.Rate));
        // Each row starts from an empty bus, so its receiver is RX888:0 again and the log holds no
        // clock request from the row before.
        Rx888Bus().Run("reset");
        Rx888Bus().Run(std::string("add stream=hold;") + r.Device);
        ASSERT_TRUE(Start(r.Rate, r.Port)) << Error.toStdString();
        EXPECT_EQ(Driver.AdcRateHz(), r.Adc);
        EXPECT_EQ(Driver.DdcDecim(), r.Decim);
        // The driver's own figure is not enough: the same clock must also have gone out to the
        // receiver.
        EXPECT_TRUE(Rx888Sent(Rx888Bus().Requests(), Rx888AdcRequest(r.Adc)));
        // Closed here so that the next row's reset does not hit a bus with an open handle.
        Driver.StopAndClose();
    }
}

TEST_F(Rx888Driver, AToneAboveTheCentreComesOutAboveIt)
{
    // "add" answers with the number of the new device, which Signal needs to know whose samples to
    // set.
    const int device = std::stoi(Rx888Bus().Run("add speed=4"));
    // 7.15 MHz fits whole periods in 64000 samples at 64 MHz.
    const auto tone = Rx888Tone(7150000, 64000);
    ASSERT_EQ(Rx888Bus().Signal(device, tone.data(), tone.size()), 0);
    TRx888IqCollector got;
    got.WantPairs = 8192;
    ASSERT_TRUE(Start(2000000, 0, 7000000, got.Sink())) << Error.toStdString();
    ASSERT_TRUE(got.WaitFull(10s));
    // After the stop no more blocks arrive, so got.Iq can be read without its mutex.
    Driver.StopAndClose();
    // One bin of 8192 at 2 MS/s is 244 Hz.
    EXPECT_NEAR(Rx888PeakHz(got.Iq, 2000000), 150000, 250);
    QString warning;
    EXPECT_TRUE(Driver.GetStreamHealth(warning));

    // Swapped, the tone moves to the other side.
    TRx888IqCollector swapped;
    swapped.WantPairs = 8192;
    TSdrAdapterConfig cfg = TSdrAdapterConfig::CreateDefault();
    cfg.SwapIQ = true;
    ASSERT_TRUE(Driver.OpenAndStart(QStringLiteral("RX888:0"), 7000000, 2000000, 1, 0, 0, cfg, swapped.Sink(), Error));
    ASSERT_TRUE(swapped.WaitFull(10s));
    Driver.StopAndClose();
    EXPECT_NEAR(Rx888PeakHz(swapped.Iq, 2000000), -150000, 250);
}

TEST_F(Rx888Driver, HealthStallFirstThenTheUsb2Warning)
{
    // Blocks keep coming from a USB 2.0 receiver, at the slow clock.
    Rx888Bus().Run("add speed=3");
    // Set before the start, so that even the first block is checked for the driver's lock.
    Probe.Driver = &Driver;
    ASSERT_TRUE(Start(8000000, 0)) << Error.toStdString();
    EXPECT_FALSE(Driver.IsSuperSpeed());
    ASSERT_TRUE(Support::PumpUntil([&] { return Probe.Calls.load() > 3; }, 5000ms));
    EXPECT_EQ(Probe.UnderLock.load(), 0);
    QString warning;
    // The result is false although blocks are flowing: a slow link is reported as a health problem
    // in its own right.
    EXPECT_FALSE(Driver.GetStreamHealth(warning));
    EXPECT_EQ(warning, QStringLiteral("USB 2.0 LINK DETECTED - USE BLUE USB 3.0 SUPERSPEED PORT"));
    Driver.StopAndClose();
    // The variable still holds the link warning, so this also shows that a closed driver clears
    // the text.
    EXPECT_TRUE(Driver.GetStreamHealth(warning));
    EXPECT_TRUE(warning.isEmpty());

    // A stream that delivers nothing: the stall text wins over the link's.
    Rx888Bus().Run("reset");
    Rx888Bus().Run("add speed=3;stream=hold");
    ASSERT_TRUE(Start(8000000, 0)) << Error.toStdString();
    // The stream started with the clock at 1000 and no block has moved its last activity since. At
    // 2800 exactly 1800 ms have passed, which is not yet a stall; the next millisecond makes it
    // one.
    Clock.Now += 1800;
    EXPECT_FALSE(Driver.GetStreamHealth(warning));
    EXPECT_EQ(warning, QStringLiteral("USB 2.0 LINK DETECTED - USE BLUE USB 3.0 SUPERSPEED PORT"));
    Clock.Now += 1;
    EXPECT_FALSE(Driver.GetStreamHealth(warning));
    EXPECT_EQ(warning, QStringLiteral("RX-888 FX3 STREAM LOST - CHECK USB 3.0 CABLE & COOLING"));
}

TEST_F(Rx888Driver, TransmitSendsTheQuietPresetAndTheChoiceReturnsAfter)
{
    Rx888Bus().Run("add speed=4;stream=hold");
    ASSERT_TRUE(Start(2000000, 0)) << Error.toStdString();
    // 003F is 63 in hexadecimal, sent to index 000A; the second request sends 2 to index 000B.
    // Together they are the quiet preset.
    const std::string att63 = "1 40 B6 003F 000A 00 t=1000";
    const std::string gain2 = "1 40 B6 0002 000B 00 t=1000";
    // Empties the log but keeps the receiver running, so the checks see only what the next call
    // sends and not the gain requests of the start.
    Rx888Bus().Run("clear");
    Driver.ApplyGainPreset(1, true);
    auto sent = Rx888Bus().Requests();
    EXPECT_TRUE(Rx888Sent(sent, att63));
    EXPECT_TRUE(Rx888Sent(sent, gain2));
    Rx888Bus().Run("clear");
    Driver.ApplyGainPreset(1, false);
    sent = Rx888Bus().Requests();
    EXPECT_TRUE(Rx888Sent(sent, "1 40 B6 0000 000A 00 t=1000"));
    // Guards the return to receive: the quiet attenuation must not be sent again along with the
    // chosen one.
    EXPECT_FALSE(Rx888Sent(sent, att63));
    // Out of range is clamped to the quietest.
    Rx888Bus().Run("clear");
    Driver.ApplyGainPreset(9, false);
    EXPECT_TRUE(Rx888Sent(Rx888Bus().Requests(), att63));
}

TEST_F(Rx888Driver, BootLoaderReceiverGetsTheImageOnlyWhenTheLibraryHasOne)
{
    // The shipped build carries no image: the open fails with the driver's text.
    Rx888Bus().Run("add pid=00F3;comeback=0;after_model=3");
    EXPECT_FALSE(Start(2000000, 0));
    EXPECT_EQ(Error, QStringLiteral("RX-888 FX3 open/firmware upload failed (verify udev rule & USB 3.0 port)."));
    // Checked right after the failure, since the close in TearDown would hide a handle the failed
    // open had left behind.
    EXPECT_EQ(Rx888Bus().Run("handles"), "0");

    // A second driver beside the fixture's one. TearDown closes only Driver, so this one is
    // stopped at the end of the test.
    TRx888HardwareDriver withImage(kRx888FwLibraryDir, Clock.Fn());
    Rx888Bus().Run("reset");
    Rx888Bus().Run("add pid=00F3;speed=4;comeback=0;after_model=3;stream=hold");
    ASSERT_TRUE(withImage.OpenAndStart(QStringLiteral("RX888:0"), 7000000, 2000000, 1, 0, 0,
                                       TSdrAdapterConfig::CreateDefault(), Probe.Sink(), Error))
        << Error.toStdString();
    std::size_t writes = 0;
    for (const std::string& r : Rx888Bus().Requests())
        writes += r.find(" 40 A0 ") != std::string::npos ? 1 : 0;
    EXPECT_GT(writes, 1u);
    withImage.StopAndClose();
}

TEST_F(Rx888Driver, AFailedStartClosesTheReceiver)
{
    // The open succeeds here and only the stream's transfers are refused, so the driver has to
    // undo its own open.
    Rx888Bus().Run("add speed=4;submit=fail");
    EXPECT_FALSE(Start(2000000, 0));
    EXPECT_EQ(Error, QStringLiteral("RX-888 FX3 bulk stream start failed."));
    EXPECT_EQ(Rx888Bus().Run("handles"), "0");
    QString warning;
    // A start that failed leaves nothing running, so there is no stall or link to warn about.
    EXPECT_TRUE(Driver.GetStreamHealth(warning));
}

TEST_F(Rx888Driver, ALibraryWithoutItsTestEntryIsNotUsed)
{
    // Our own library, built without that one export, with a receiver on the bus.
    Rx888Bus().Run("add speed=4");
    TRx888HardwareDriver stale(QH_SDDC_NOTEST_LIBRARY_DIR, Clock.Fn());
    EXPECT_FALSE(stale.IsDriverAvailable());
    // It was found and bound: only the one entry point is missing.
    EXPECT_NE(stale.Api().open, nullptr);
    EXPECT_EQ(stale.Api().test_ddc_real16_to_iqf32, nullptr);
    // There is a receiver on the bus, so the empty list comes from the library being refused and
    // not from an empty bus.
    EXPECT_TRUE(stale.EnumerateDevices(TSdrAdapterConfig::CreateDefault()).empty());
    EXPECT_FALSE(stale.OpenAndStart(QStringLiteral("RX888:0"), 7000000, 2000000, 1, 0, 0,
                                    TSdrAdapterConfig::CreateDefault(), Probe.Sink(), Error));
    EXPECT_EQ(Error, QStringLiteral("libquillhaven_sddc.so could not be loaded."));
}

// ---------------------------------------------------------------- through the engine

namespace {

using Service::SDRPlay::TSdrPlayPanadapterService;

// The newest running frame the engine published, taken on the main thread.
struct TRx888FrameLog
{
    TSdrSpectrumFrame Last;
    int Running = 0;
    Service::SDRPlay::TSdrFrameHandler Handler()
    {
        return [this](const TSdrSpectrumFrame& AFrame) {
            if (AFrame.IsRunning) {
                Last = AFrame;
                ++Running;
            }
        };
    }
};

class Rx888Engine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(Rx888Bus().Script, nullptr) << dlerror();
        Rx888Bus().Run("reset");
        Service::SDRPlay::TSdrExtDrivers drivers{};
        // Only this slot is filled; the others stay empty. No test clock is passed, so these tests
        // run in real time.
        drivers[4] = Model::Sdr::MakeSdrDriver<TRx888HardwareDriver>(kRx888LibraryDir);
        Engine = std::make_unique<TSdrPlayPanadapterService>(std::move(drivers));
        // The handler points into Frames, which is declared before Engine and therefore outlives
        // it.
        Engine->SetOnFrame(Frames.Handler());
        Engine->SetSpanPreset(ssp1M);
        Engine->NotifyRigState(7074000, false);
    }
    void TearDown() override
    {
        // The engine owns the driver, so destroying it has to close the receiver before the
        // handles are counted.
        Engine.reset();
        EXPECT_EQ(Rx888Bus().Run("handles"), "0");
    }
    // The receiver's entry in the engine's list, -1 when it is not there.
    int Rx888Index()
    {
        QString status;
        const auto devices = Engine->ScanDevices(status);
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (devices[i].Backend == sbkRx888)
                return int(i);
        return -1;
    }
    TRx888FrameLog Frames;
    std::unique_ptr<TSdrPlayPanadapterService> Engine;
};

// The frequency of the strongest pixel of a frame.
double Rx888FramePeakHz(const TSdrSpectrumFrame& AFrame)
{
    // The caller has to check that BinsDb is set; the frame also needs at least two pixels for the
    // division below.
    const std::vector<float>& bins = *AFrame.BinsDb;
    const auto best = std::max_element(bins.begin(), bins.end()) - bins.begin();
    const double span = double(AFrame.ViewEndHz - AFrame.ViewStartHz);
    // The first pixel sits on ViewStartHz and the last on ViewEndHz, so the view is divided into
    // one step fewer than there are pixels.
    return double(AFrame.ViewStartHz) + double(best) * span / double(bins.size() - 1);
}

} // namespace

TEST_F(Rx888Engine, ASuperSpeedReceiverShowsItsToneAtItsFrequency)
{
    const int device = std::stoi(Rx888Bus().Run("add speed=4;serial=7A"));
    const int index = Rx888Index();
    ASSERT_GE(index, 0);
    EXPECT_TRUE(Engine->GetDevices()[std::size_t(index)].DisplayName.endsWith(QStringLiteral("(7A)")));
    QString status;
    ASSERT_TRUE(Engine->Start(index, status)) << status.toStdString();
    // The 1 MHz span preset leads to 2 MS/s, as in the driver's span table.
    EXPECT_EQ(Engine->CurrentPlan().HwSampleRateHz, 2000000);
    EXPECT_TRUE(Rx888Sent(Rx888Bus().Requests(), Rx888AdcRequest(64000000)));
    // Read after the start and used as the reference for the tone, because the hardware need not
    // be tuned to the rig's own frequency.
    const std::int64_t centre = Engine->HwTuneHz();
    // Whole periods of any kHz frequency fit 64000 samples at 64 MHz.
    const auto tone = Rx888Tone(double(centre + 150000), 64000);
    ASSERT_EQ(Rx888Bus().Signal(device, tone.data(), tone.size()), 0);
    // Frames counted so far may show the bus as it was before the tone was set.
    Frames.Running = 0;
    // Frames built after the new signal has filled the spectrum's history.
    ASSERT_TRUE(Support::PumpUntil([&] { return Frames.Running >= 12; }, 10000ms));
    ASSERT_TRUE(Frames.Last.BinsDb);
    // One pixel of a view 4096 pixels wide, the finest difference the frame can show.
    const double pixel = double(Frames.Last.ViewEndHz - Frames.Last.ViewStartHz) / 4095.0;
    EXPECT_NEAR(Rx888FramePeakHz(Frames.Last), double(centre + 150000), pixel);
    EXPECT_NE(Frames.Last.StatusSummary, QStringLiteral("USB 2.0 LINK DETECTED - USE BLUE USB 3.0 SUPERSPEED PORT"));

    // Transmitting: the quietest preset reaches the receiver, and the chosen one
    // comes back after.
    Rx888Bus().Run("clear");
    // The frequency is unchanged, so the requests that follow come from the transmit flag alone.
    Engine->NotifyRigState(7074000, true);
    const auto sent = Rx888Bus().Requests();
    EXPECT_TRUE(Rx888Sent(sent, "1 40 B6 003F 000A 00 t=1000"));
    EXPECT_TRUE(Rx888Sent(sent, "1 40 B6 0002 000B 00 t=1000"));
    Rx888Bus().Run("clear");
    Engine->NotifyRigState(7074000, false);
    bool attenuator = false;
    // Looks for any value sent to the attenuator index, because the chosen preset's value is the
    // engine's affair and not fixed by this test.
    for (const std::string& r : Rx888Bus().Requests())
        attenuator = attenuator || (r.find("1 40 B6 ") == 0 && r.find(" 000A 00") != std::string::npos);
    EXPECT_TRUE(attenuator);
    Engine->Stop();
}

TEST_F(Rx888Engine, AUsb2ReceiverStreamsOnTheSlowClockAndSaysSo)
{
    Rx888Bus().Run("add speed=3");
    const int index = Rx888Index();
    ASSERT_GE(index, 0);
    QString status;
    ASSERT_TRUE(Engine->Start(index, status)) << status.toStdString();
    EXPECT_TRUE(Rx888Sent(Rx888Bus().Requests(), Rx888AdcRequest(32000000)));
    // The driver's warning reaches the user through the frame's status, and only with a later
    // frame, so the test waits for the text instead of checking once.
    ASSERT_TRUE(Support::PumpUntil(
        [&] {
            return Frames.Last.StatusSummary ==
                   QStringLiteral("USB 2.0 LINK DETECTED - USE BLUE USB 3.0 SUPERSPEED PORT");
        },
        10000ms));
    Engine->Stop();
}
