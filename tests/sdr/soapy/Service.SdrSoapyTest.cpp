// The SoapySDR driver over the real SoapySDR library, with a module of our own
// (tests/support/soapytest) as the receivers: the probe switch, the skip list and
// the labels against SoapySDR's own list, a tone through the reading thread, the
// stall text, the failures of open and stream set-up, and a start through the
// panadapter engine.
#include "Service.SDRPlay.h"
#include "Service.SdrUsbDrivers.h"
#include "Dsp.Fft.h"
#include "Support.PulseAudio.h"
#include "Support.Pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <complex>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Service::SdrUsbDrivers;
using namespace Model::Sdr;
using namespace std::chrono_literals;

namespace {

// SoapySDR looks for its modules once, at its first list or make: point it at ours
// before anything in this program loads it.
[[maybe_unused]] const bool kSoapyModulePathSet = (::setenv("SOAPY_SDR_PLUGIN_PATH", QH_SOAPYTEST_MODULE_DIR, 1), true);

// At 4 MS/s and 8192 pairs this is exactly bin 512 (250000 * 8192 / 4000000), so the tone does not
// spread over neighbouring bins.
constexpr double kSoapyToneOffsetHz = 250000;

struct TSoapyTestClock
{
    // Atomic, so a test can move the time while another thread reads it. It moves only when a test
    // adds to it.
    std::atomic<std::uint64_t> Now{1000};
    // The returned function keeps a pointer to this object, so the clock must outlive whatever
    // reads it.
    Base::Clock::TMsClock Fn()
    {
        return [this] { return Now.load(); };
    }
};

// Pairs from the sink, up to a bound, after the first few blocks.
struct TSoapyIqCollector
{
    // Guards Iq and Skip, which the sink changes on the thread that delivers the blocks while the
    // test waits. WantPairs and Skip are set before the stream starts.
    std::mutex Mutex;
    std::condition_variable Cond;
    std::vector<float> Iq;
    std::size_t WantPairs = 8192;
    int Skip = 2;

    TSdrIqPushProc Sink()
    {
        return [this](const float* AIq, int APairs) {
            std::lock_guard lock(Mutex);
            if (Skip > 0) {
                --Skip;
                return;
            }
            // Room is counted in floats, two to a pair, and the min keeps the unsigned subtraction
            // from wrapping. With 8192 pairs wanted and 16000 floats held, room is 384, so a block
            // of 1000 pairs adds 384 floats. Once full, room is 0 and later blocks add nothing.
            const std::size_t room = WantPairs * 2 - std::min(Iq.size(), WantPairs * 2);
            Iq.insert(Iq.end(), AIq, AIq + std::min<std::size_t>(room, std::size_t(APairs) * 2));
            Cond.notify_all();
        };
    }
    bool WaitFull(std::chrono::milliseconds ATimeout)
    {
        std::unique_lock lock(Mutex);
        // The predicate is checked under the lock before each wait, so data that came before the
        // call counts. False means the time ran out with too few pairs.
        return Cond.wait_for(lock, ATimeout, [this] { return Iq.size() >= WantPairs * 2; });
    }
};

// Signed frequency of the strongest FFT bin, relative to the tuned centre. The transform length is
// the number of pairs given, so more pairs give finer steps.
double SoapyPeakHz(const std::vector<float>& AIq, double ARateHz)
{
    const std::size_t n = AIq.size() / 2;
    std::vector<std::complex<double>> in(n), out(n);
    for (std::size_t k = 0; k < n; ++k)
        in[k] = std::complex<double>(AIq[2 * k], AIq[2 * k + 1]);
    Dsp::Fft::TComplexFft<double> fft(n);
    fft.Forward(in, out);
    std::size_t best = 0;
    for (std::size_t k = 1; k < n; ++k)
        if (std::norm(out[k]) > std::norm(out[best]))
            best = k;
    // The upper half of the bins stands for negative frequencies. With 8192 bins at 4 MS/s, bin
    // 512 gives 250000 Hz, while bin 7680 becomes -512 and gives -250000 Hz.
    const double bin = best >= n / 2 ? double(best) - double(n) : double(best);
    return bin * ARateHz / double(n);
}

TSdrAdapterConfig SoapyProbeOn()
{
    TSdrAdapterConfig cfg = TSdrAdapterConfig::CreateDefault();
    cfg.EnableSoapyProbe = true;
    return cfg;
}

class SoapyDriver : public ::testing::Test
{
protected:
    // Opens with the default settings apart from the I/Q swap. When it returns false, the driver's
    // text is in Error.
    bool Start(const char* AId, double ARate, TSdrIqPushProc ASink, bool ASwap = false)
    {
        TSdrAdapterConfig cfg = TSdrAdapterConfig::CreateDefault();
        cfg.SwapIQ = ASwap;
        return Driver.OpenAndStart(QString::fromLatin1(AId), 7000000, ARate, 1, 2, 0, cfg, std::move(ASink), Error);
    }
    // Must stay ahead of Driver: members are destroyed in reverse order, so the clock is still
    // there while the driver closes.
    TSoapyTestClock Clock;
    TSoapySdrHardwareDriver Driver{std::string{}, Clock.Fn()};
    QString Error;
};

} // namespace

TEST_F(SoapyDriver, ListsOnlyWithTheProbeOnAndSkipsReceiversServedElsewhere)
{
    TSdrAdapterConfig off = TSdrAdapterConfig::CreateDefault();
    // Set outright, so the check does not hang on the default value.
    off.EnableSoapyProbe = false;
    EXPECT_TRUE(Driver.EnumerateDevices(off).empty());
    const auto devices = Driver.EnumerateDevices(SoapyProbeOn());
    struct TRow
    {
        const char* Id;
        const char* Label;
        const char* Serial;
    };
    // Our module also lists an "RTLSDR" and a "hackrf" receiver: left out.
    const TRow rows[] = {
        {"SOAPY:driver=qhtest,serial=QH1", "SoapySDR: QH Test Receiver", "QH1"},
        {"SOAPY:driver=qhtest,serial=QH2", "SoapySDR qhtest (QH2)", "QH2"},
        {"SOAPY:driver=qhtest", "SoapySDR qhtest ()", ""},
        {"SOAPY:driver=qhtest,serial=QH-STALL", "SoapySDR: Stalled", "QH-STALL"},
    };
    std::string listed;
    for (const auto& d : devices)
        listed += d.DeviceId.toStdString() + " | " + d.DisplayLabel.toStdString() + "\n";
    // Stops the test on a wrong count, because the loop below uses the device index on rows as
    // well; the joined list shows what was found.
    ASSERT_EQ(devices.size(), std::size(rows)) << listed;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i].DeviceId, QString::fromLatin1(rows[i].Id)) << i;
        EXPECT_EQ(devices[i].DisplayLabel, QString::fromLatin1(rows[i].Label)) << i;
        EXPECT_EQ(devices[i].SerialText, QString::fromLatin1(rows[i].Serial)) << i;
        // The index is the place in the returned list, so receivers left out make no gap in the
        // numbering.
        EXPECT_EQ(devices[i].HwIndex, std::int32_t(i));
        EXPECT_EQ(devices[i].Backend, sbkSoapySdr);
    }
}

TEST_F(SoapyDriver, SpanRates)
{
    struct TRow
    {
        double Span, Rate;
        int Decim;
    };
    // Rate divided by decimation stays above the span in each row: 500 kHz takes 2 MS/s over 2,
    // which leaves 1 MS/s, and 100 kHz takes 2 MS/s over 16, which leaves 125 kS/s. A 2 MHz span
    // does not settle for 2 MS/s, which would leave no margin.
    const TRow rows[] = {{2000000, 4000000, 1}, {500000, 2000000, 2}, {1800000, 2000000, 1}, {100000, 2000000, 16}};
    for (const TRow& r : rows) {
        double rate = 0;
        std::int32_t decim = 0;
        ASSERT_TRUE(Driver.ChooseSampleRateForSpan(QString(), r.Span, 0, rate, decim));
        EXPECT_EQ(rate, r.Rate) << r.Span;
        EXPECT_EQ(decim, r.Decim) << r.Span;
    }
}

TEST_F(SoapyDriver, TheToneComesThroughTheReadingThread)
{
    TSoapyIqCollector plain;
    ASSERT_TRUE(Start("SOAPY:driver=qhtest,serial=QH2", 4000000, plain.Sink())) << Error.toStdString();
    ASSERT_TRUE(plain.WaitFull(10s));
    QString warning;
    // The test clock has not moved since the start, so a slow machine cannot turn this into a
    // stall.
    EXPECT_TRUE(Driver.GetStreamHealth(warning));
    Driver.StopAndClose();
    EXPECT_FALSE(Driver.HasDevice());
    // One bin of 8192 at 4 MS/s is 488 Hz.
    EXPECT_NEAR(SoapyPeakHz(plain.Iq, 4000000), kSoapyToneOffsetHz, 500);

    TSoapyIqCollector swapped;
    // Reuses the driver just closed, and gives the prefix in lower case and no serial: both must
    // still open a receiver.
    ASSERT_TRUE(Start("soapy:driver=qhtest", 4000000, swapped.Sink(), true)) << Error.toStdString();
    ASSERT_TRUE(swapped.WaitFull(10s));
    Driver.StopAndClose();
    EXPECT_NEAR(SoapyPeakHz(swapped.Iq, 4000000), -kSoapyToneOffsetHz, 500);
}

TEST_F(SoapyDriver, AStreamThatOnlyTimesOutShowsAsStalledAfterTwoSeconds)
{
    TSoapyIqCollector none;
    ASSERT_TRUE(Start("SOAPY:driver=qhtest,serial=QH-STALL", 2000000, none.Sink())) << Error.toStdString();
    QString warning;
    // The stream started at 1000, so this makes 3000: a gap of exactly 2000 ms still counts as
    // healthy, and the extra millisecond below tips it over.
    Clock.Now += 2000;
    EXPECT_TRUE(Driver.GetStreamHealth(warning));
    Clock.Now += 1;
    EXPECT_FALSE(Driver.GetStreamHealth(warning));
    EXPECT_EQ(warning, QStringLiteral("SOAPYSDR STREAM STALLED"));
    // The reading thread notices the stop within one read time-out.
    const auto t0 = std::chrono::steady_clock::now();
    // Timed with the real steady clock, since the test clock stands still during the call.
    Driver.StopAndClose();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    // The clock is still past the limit, but with the stream closed there is nothing to report as
    // stalled.
    EXPECT_TRUE(Driver.GetStreamHealth(warning));
}

TEST_F(SoapyDriver, OpenAndStreamFailuresLeaveNothingOpen)
{
    TSoapyIqCollector none;
    EXPECT_FALSE(Start("SOAPY:driver=nosuch", 2000000, none.Sink()));
    // The text carries the device arguments without the SOAPY: prefix.
    EXPECT_EQ(Error, QStringLiteral("SoapySDR open failed for driver=nosuch"));
    EXPECT_FALSE(Driver.HasDevice());
    // SoapySDR's own null device has no receive channel.
    EXPECT_FALSE(Start("SOAPY:driver=null", 2000000, none.Sink()));
    EXPECT_EQ(Error, QStringLiteral("SoapySDR CF32 RX stream setup failed."));
    // Here the device itself opened and only the stream set-up failed, so this shows that the
    // driver let go of it again.
    EXPECT_FALSE(Driver.HasDevice());
    QString warning;
    EXPECT_TRUE(Driver.GetStreamHealth(warning));
}

TEST(SoapyEngine, StartsAListedReceiverAtFourMegasamplesAndShowsItsTone)
{
    Service::SDRPlay::TSdrExtDrivers drivers{};
    drivers[6] = MakeSdrDriver<TSoapySdrHardwareDriver>(std::string{});
    Service::SDRPlay::TSdrPlayPanadapterService engine(std::move(drivers));
    engine.SetGlobalDiscoveryConfig(SoapyProbeOn());
    // This preset leads to the 4 MS/s checked below, as the 2 MHz row of SpanRates does.
    engine.SetSpanPreset(ssp2M);
    engine.NotifyRigState(7074000, false);
    TSdrSpectrumFrame last;
    int running = 0;
    engine.SetOnFrame([&](const TSdrSpectrumFrame& AFrame) {
        if (AFrame.IsRunning) {
            last = AFrame;
            ++running;
        }
    });
    QString status;
    const auto devices = engine.ScanDevices(status);
    // The receiver is looked up by its name, so the test does not depend on its place in the list.
    int index = -1;
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].DisplayName == QStringLiteral("SoapySDR: QH Test Receiver"))
            index = int(i);
    ASSERT_GE(index, 0);
    ASSERT_TRUE(engine.Start(index, status)) << status.toStdString();
    EXPECT_EQ(engine.CurrentPlan().HwSampleRateHz, 4000000);
    ASSERT_TRUE(Support::PumpUntil([&] { return running >= 12; }, 10000ms));
    ASSERT_TRUE(last.BinsDb);
    const std::vector<float>& bins = *last.BinsDb;
    const auto best = std::max_element(bins.begin(), bins.end()) - bins.begin();
    const double span = double(last.ViewEndHz - last.ViewStartHz);
    // The first bin lies on the start of the view and the last on its end, so there is one step
    // fewer than there are bins.
    const double peak = double(last.ViewStartHz) + double(best) * span / double(bins.size() - 1);
    // The tone keeps its distance from the frequency the hardware is tuned to, hence HwTuneHz and
    // not the rig's 7074000. The tolerance is one step of a 4096-bin view, about 488 Hz if the
    // view is 2 MHz wide.
    EXPECT_NEAR(peak, double(engine.HwTuneHz()) + kSoapyToneOffsetHz, span / 4095.0);
    engine.Stop();
}

// ---------------------------------------------------------------- a real sound card

namespace {

// SoapySDR's audio module on a private PulseAudio daemon with one null sink. Skips
// when the daemon cannot start or the module is not installed.
class SoapyAudioDevice : public ::testing::Test
{
protected:
    // A skip here also keeps the test body from running. A SoapySDR library that does not load is
    // a failure, not a skip.
    void SetUp() override
    {
        QString reason;
        if (!Pulse.Start({QStringLiteral("soapysink")}, reason))
            GTEST_SKIP() << "no private PulseAudio daemon: " << reason.toStdString();
        Api::OpenSourceSdr::TSoapySdrApi api{std::string{}};
        ASSERT_TRUE(api.TryLoad()) << api.LoadFailure();
        std::size_t n = 0;
        // Asks the library directly, because the driver's own list leaves the audio device out and
        // could not tell whether the module is installed.
        SoapySDRKwargs* list = api.Device_enumerateStrArgs("", &n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k < list[i].size; ++k)
                HasAudio = HasAudio || (std::string(list[i].keys[k]) == "driver" &&
                                        std::string(list[i].vals[k]) == "audio");
        // The library allocated the list and its strings, so it must free them, and only after the
        // loop has compared them.
        if (list)
            api.KwargsList_clear(list, n);
        if (!HasAudio)
            GTEST_SKIP() << "SoapySDR lists no audio device (soapysdr0.8-module-audio not installed)";
    }
    Support::TPrivatePulseAudio Pulse;
    bool HasAudio = false;
    TSoapyTestClock Clock;
    TSoapySdrHardwareDriver Driver{std::string{}, Clock.Fn()};
    QString Error;
};

} // namespace

TEST_F(SoapyAudioDevice, IsInSoapySdrsListButNotInOurs)
{
    // SetUp has already found the audio device in SoapySDR's list, so its absence here comes from
    // the driver's skipping.
    for (const auto& d : Driver.EnumerateDevices(SoapyProbeOn()))
        EXPECT_FALSE(d.DeviceId.contains(QStringLiteral("driver=audio"), Qt::CaseInsensitive))
            << d.DeviceId.toStdString();
}

TEST_F(SoapyAudioDevice, StreamsAToneFromTheSinkAtTheAudioRate)
{
    QString error;
    auto pacat = Pulse.StartClient(QStringLiteral("pacat"),
                                   {QStringLiteral("--playback"), QStringLiteral("--device=soapysink"),
                                    QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                                    QStringLiteral("--channels=2")},
                                   error);
    ASSERT_TRUE(pacat) << error.toStdString();
    // Eight seconds of a 3 kHz tone, cosine left and sine right, fed from a thread.
    std::atomic<bool> stopFeeding{false};
    // A thread of its own, because write blocks while the pipe is full and this thread has to wait
    // for the samples.
    std::thread feeder([&] {
        // pacat may end first; its closed pipe must fail the write, not end the test program.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        // The mask belongs to this thread alone, and SIGPIPE goes to the thread that wrote, so the
        // rest of the program is unaffected.
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        std::vector<float> chunk(2 * 4800);
        for (int c = 0; c < 80 && !stopFeeding.load(); ++c) {
            for (std::size_t i = 0; i < 4800; ++i) {
                // The phase comes from the sample count since the start, so the tone runs on
                // unbroken from one 4800-frame chunk (0.1 s) to the next.
                const double ph = 2 * std::numbers::pi * 3000.0 * double(std::size_t(c) * 4800 + i) / 48000.0;
                chunk[2 * i] = float(0.5 * std::cos(ph));
                chunk[2 * i + 1] = float(0.5 * std::sin(ph));
            }
            const char* p = reinterpret_cast<const char*>(chunk.data());
            std::size_t left = chunk.size() * sizeof(float);
            // A pipe may take only part of the 38400 bytes, so the rest is offered again from
            // where it stopped.
            while (left > 0) {
                const ssize_t w = ::write(pacat->InFd(), p, left);
                if (w <= 0)
                    return;
                p += w;
                left -= std::size_t(w);
            }
        }
    });
    TSoapyIqCollector got;
    // 16384 pairs at 48 kHz make bins of about 2.93 Hz and put 3 kHz exactly on bin 1024; the
    // tolerance of 6 Hz below is about two bins.
    got.WantPairs = 16384;
    got.Skip = 4;
    // The results are kept and asserted only after the join: an ASSERT returning earlier would
    // destroy a running std::thread, which ends the program.
    const bool started = Driver.OpenAndStart(QStringLiteral("SOAPY:driver=audio"), 0, 48000, 1, 0, 0,
                                             TSdrAdapterConfig::CreateDefault(), got.Sink(), Error);
    const bool full = started && got.WaitFull(10s);
    Driver.StopAndClose();
    // The feeder ends before pacat's pipe is closed under it; pacat still reads its last chunk.
    stopFeeding = true;
    feeder.join();
    pacat->Stop();
    ASSERT_TRUE(started) << Error.toStdString();
    ASSERT_TRUE(full);
    // The absolute value accepts the tone on either side of zero, whichever channel arrives as I.
    EXPECT_NEAR(std::abs(SoapyPeakHz(got.Iq, 48000)), 3000, 6);
}

TEST_F(SoapyAudioDevice, AtTheEnginesRateTheStreamFailsAndTheDeviceIsReleased)
{
    TSoapyIqCollector none;
    // The id opens although the driver does not list it. Only the frequency and the rate differ
    // from the start that works at 48000.
    EXPECT_FALSE(Driver.OpenAndStart(QStringLiteral("SOAPY:driver=audio"), 7074000, 2000000, 1, 0, 0,
                                     TSdrAdapterConfig::CreateDefault(), none.Sink(), Error));
    EXPECT_EQ(Error, QStringLiteral("SoapySDR CF32 RX stream setup failed."));
    EXPECT_FALSE(Driver.HasDevice());
}
