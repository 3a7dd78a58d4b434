// The HackRF, Airspy HF+ and Airspy R2 drivers against Debian's libraries (no
// receiver here) and against the stand-in libraries of tests/support/fakesdr,
// which stream a tone on threads of their own through the libraries' callbacks:
// rate choices, the open sequences and gain tables as logged library calls, the
// stall check, closing while the callback races, and end to end through the
// panadapter engine. Run under ThreadSanitizer too.
#include "Service.SDRPlay.h"
#include "Sdr.UsbDriverProbes.h"
#include "Service.SdrUsbDrivers.h"

#include "Base.Library.h"
#include "Support.Pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Service::SdrUsbDrivers;
using namespace Model::Sdr;
using namespace std::chrono_literals;

namespace {

using TLog = std::vector<std::string>;

const std::string kHackRfDir = QH_FAKE_HACKRF_DIR;
const std::string kHackRfNoComputeDir = QH_FAKE_HACKRF_NOCOMPUTE_DIR;
const std::string kHackRfNoStartDir = QH_FAKE_HACKRF_NOSTART_DIR;
const std::string kAirspyHfDir = QH_FAKE_AIRSPYHF_DIR;
const std::string kAirspyDir = QH_FAKE_AIRSPY_DIR;
const std::string kAirspyHfNoStartDir = QH_FAKE_AIRSPYHF_NOSTART_DIR;
const std::string kAirspyNoStartDir = QH_FAKE_AIRSPY_NOSTART_DIR;

// A stand-in's script, bound from the same file the driver loads.
class TFakeLib
{
public:
    explicit TFakeLib(const std::string& APath)
    {
        EXPECT_TRUE(FLib.Open({APath})) << FLib.LastError();
        FLib.Bind("fakesdr_reset", Reset);
        FLib.Bind("fakesdr_add_device", AddDevice);
        FLib.Bind("fakesdr_set_rates", SetRatesRaw);
        FLib.Bind("fakesdr_set_flags", SetFlags);
        FLib.Bind("fakesdr_force_sample_type", ForceSampleType);
        FLib.Bind("fakesdr_set_stream", SetStream);
        FLib.Bind("fakesdr_set_stall", SetStall);
        FLib.Bind("fakesdr_blocks_delivered", BlocksDelivered);
        FLib.Bind("fakesdr_streaming", Streaming);
        FLib.Bind("fakesdr_last_buffer", LastBuffer);
        FLib.Bind("fakesdr_log_copy", LogCopy);
        FLib.Bind("fakesdr_log_clear", LogClear);
        EXPECT_TRUE(FLib.MissingSymbols().empty());
        Reset();
    }
    // The library's state belongs to the process and not to this object, so devices, flags and
    // rates are cleared for whichever test comes next.
    ~TFakeLib() { Reset(); }
    TLog Log() const
    {
        // The first call gives the length only and the second copies the text. Entries are then
        // cut at each newline, without the terminator that follows the last one.
        std::string text(LogCopy(nullptr, 0) + 1, '\0');
        LogCopy(text.data(), text.size());
        TLog lines;
        std::size_t start = 0;
        for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(text.substr(start, nl - start));
        return lines;
    }
    void SetRates(std::vector<std::uint32_t> ARates) { SetRatesRaw(ARates.data(), int(ARates.size())); }
    bool WaitBlocks(long AAtLeast) const
    {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (BlocksDelivered() < AAtLeast && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        return BlocksDelivered() >= AAtLeast;
    }

    void (*Reset)() = nullptr;
    void (*AddDevice)(const char*) = nullptr;
    void (*SetRatesRaw)(const std::uint32_t*, int) = nullptr;
    // In order: the rate list cannot be read, the start of the stream fails, opening through the
    // device list fails. The tests set one at a time, and a Reset clears them all.
    void (*SetFlags)(int, int, int) = nullptr;
    // With -1 the transfer keeps the type the driver asked for; 2 marks it as 16-bit pairs
    // whatever was asked.
    void (*ForceSampleType)(int) = nullptr;
    // Takes the tone's offset from the tuned frequency in Hz, the pairs in each block, and whether
    // blocks are paced (1) or sent back to back (0).
    void (*SetStream)(double, int, int) = nullptr;
    void (*SetStall)(int) = nullptr;
    long (*BlocksDelivered)() = nullptr;
    int (*Streaming)() = nullptr;
    // Serves only for comparing addresses with what the sink received; its contents are not read
    // here.
    const void* (*LastBuffer)() = nullptr;
    std::size_t (*LogCopy)(char*, std::size_t) = nullptr;
    void (*LogClear)() = nullptr;

private:
    Base::Library::TSharedLibrary FLib;
};

using SdrTest::Contains;
using SdrTest::TSinkProbe;
using SdrTest::TTestClock;

// One case for ExpectRates: the span and port that go in, then the hardware rate and decimation
// that must come out.
struct TRateRow
{
    double Span;
    int Port;
    double Rate;
    int Decim;
};

// Works through the interface, so one helper covers the HackRF and both Airspy drivers. The
// results start at 0 for each row, which exposes a call that returns true without setting them.
void ExpectRates(ISdrHardwareDriver& AD, std::initializer_list<TRateRow> ARows)
{
    for (const auto& r : ARows) {
        double rate = 0;
        int decim = 0;
        EXPECT_TRUE(AD.ChooseSampleRateForSpan(QString(), r.Span, r.Port, rate, decim));
        EXPECT_EQ(rate, r.Rate) << r.Span << " port " << r.Port;
        EXPECT_EQ(decim, r.Decim) << r.Span << " port " << r.Port;
    }
}

} // namespace

// ---------------------------------------------------------------- HackRF

namespace {

// The order of the members matters. Fake resets the library before the driver exists, and Clock
// has to stand before Driver, whose constructor takes a function made from it. Probe is destroyed
// before Driver, so the stream must be over by then.
class THackRfTest : public ::testing::Test
{
protected:
    TFakeLib Fake{kHackRfDir + "/libhackrf.so.0"};
    TTestClock Clock;
    THackRfHardwareDriver Driver{kHackRfDir, Clock.Fn()};
    TSinkProbe Probe;
    QString Error;

    // Opens with decimation 1 and port 0. The probe learns its driver first, because the library's
    // thread may call the sink before the open returns.
    bool Open(const char* AId = "HACKRF:0", double ARate = 8000000, int AGain = 0, TSdrAdapterConfig ACfg = {},
              std::int64_t ACenter = 14074000)
    {
        Probe.Driver = &Driver;
        return Driver.OpenAndStart(QString::fromLatin1(AId), ACenter, ARate, 1, AGain, 0, ACfg, Probe.Sink(), Error);
    }
    void TearDown() override
    {
        // Ends the stream while the probe still exists. Coming before the log check, it also puts
        // the calls of the close itself under the rule below.
        Driver.StopAndClose();
        // Nothing that could transmit was ever asked of the library.
        for (const std::string& l : Fake.Log()) {
            EXPECT_EQ(l.find("_tx"), std::string::npos) << l;
            EXPECT_NE(l, "hackrf_set_amp_enable 1");
        }
    }
};

} // namespace

TEST_F(THackRfTest, SampleRateForSpanPortCeilings)
{
    // Port 1 limits the rate to 4 MS/s, port 3 to 16 and port 0 to 8, even where the span asks for
    // more. Decimation keeps a margin: a span of 500000 gets 4000000 / 4 = 1000000, as a factor of
    // 8 would leave exactly 500000.
    ExpectRates(Driver, {{2000000, 0, 4000000, 1},
                         {500000, 0, 4000000, 4},
                         {10000000, 1, 4000000, 1},
                         {10000000, 3, 16000000, 1},
                         {10000000, 0, 8000000, 1},
                         {10000000, 7, 8000000, 1}, // an unknown port counts as port 0
                         {5000000, 2, 8000000, 1},
                         {10000, 3, 4000000, 32}}); // the cap is 32
}

// Debian's libhackrf without a board lists nothing and fails the open; a library
// without hackrf_start_rx counts as missing.
TEST(SdrHackRfDriver, DebianLibraryAndIncompleteLibrary)
{
    THackRfHardwareDriver real(std::string{});
    EXPECT_TRUE(real.IsDriverAvailable());
    EXPECT_TRUE(real.EnumerateDevices({}).empty());
    QString error;
    // The empty sink is enough here: the open fails before a stream exists, so no block can be
    // delivered to it.
    EXPECT_FALSE(real.OpenAndStart(QStringLiteral("HACKRF:0"), 14074000, 8e6, 1, 0, 0, {}, {}, error));
    EXPECT_EQ(error, QStringLiteral("HackRF One open failed."));

    THackRfHardwareDriver incomplete(kHackRfNoStartDir);
    EXPECT_FALSE(incomplete.IsDriverAvailable());
    EXPECT_TRUE(incomplete.EnumerateDevices({}).empty());
    // A missing start function makes the whole library count as not loaded, so the text names the
    // library and not the board. The filter function is treated otherwise: the driver runs without
    // it.
    EXPECT_FALSE(incomplete.OpenAndStart(QStringLiteral("HACKRF:0"), 14074000, 8e6, 1, 0, 0, {}, {}, error));
    EXPECT_EQ(error, QStringLiteral("libhackrf.so.0 could not be loaded."));
}

// A long serial is cut to its last sixteen characters and surrounding blanks are removed. An empty
// one is replaced in the label by the board's number, counted from 1, while the identifier counts
// from 0.
TEST_F(THackRfTest, ListShowsTheSerialsLastSixteenCharacters)
{
    Fake.AddDevice("0000000000000000a06063c8234e925f");
    Fake.AddDevice("");
    Fake.AddDevice("  1234abcd \t");
    const auto list = Driver.EnumerateDevices({});
    ASSERT_EQ(list.size(), 3u);
    const char* labels[] = {"HackRF One [RX-ONLY] (a06063c8234e925f)", "HackRF One [RX-ONLY] #2",
                            "HackRF One [RX-ONLY] (1234abcd)"};
    const char* serials[] = {"a06063c8234e925f", "", "1234abcd"};
    for (int i = 0; i < 3; ++i) {
        const auto& d = list[std::size_t(i)];
        EXPECT_EQ(d.DisplayLabel, QString::fromLatin1(labels[i]));
        EXPECT_EQ(d.SerialText, QString::fromLatin1(serials[i]));
        EXPECT_EQ(d.DeviceId, QStringLiteral("HACKRF:%1").arg(i));
        EXPECT_EQ(d.HwIndex, i);
        EXPECT_EQ(d.Backend, sbkHackRf);
        EXPECT_FALSE(d.IsSimulated);
    }
    // The library allocates the list, so the driver has to hand it back once the entries have been
    // copied. The log shows that nothing was opened just to list the boards.
    EXPECT_EQ(Fake.Log(), (TLog{"hackrf_device_list", "hackrf_device_list_free"}));
    // An empty list is freed too.
    Fake.Reset();
    EXPECT_TRUE(Driver.EnumerateDevices({}).empty());
    // Two entries and not four, because the reset cleared the log along with the boards.
    EXPECT_EQ(Fake.Log(), (TLog{"hackrf_device_list", "hackrf_device_list_free"}));
}

TEST_F(THackRfTest, OpenSequenceWithClampsAndFilter)
{
    Fake.AddDevice("a");
    Fake.AddDevice("b");
    TSdrAdapterConfig cfg;
    cfg.BiasTeeEnabled = true;
    ASSERT_TRUE(Open("HACKRF:1", 10000000, 1, cfg, 14200000)) << Error.toStdString();
    EXPECT_TRUE(Error.isEmpty());
    // The filter is set to 0.75 of the rate, 10000000 x 0.75 = 7500000, after the library's rule
    // has been asked. The amplifier goes off straight after the open and again with the gain
    // preset; the list is freed as soon as the board is open.
    EXPECT_EQ(Fake.Log(),
              (TLog{"hackrf_device_list", "hackrf_device_list_open 1", "hackrf_device_list_free",
                    "hackrf_set_amp_enable 0", "hackrf_set_sample_rate 10000000",
                    "hackrf_compute_baseband_filter_bw 7500000", "hackrf_set_baseband_filter_bandwidth 7500000",
                    "hackrf_set_antenna_enable 1", "hackrf_set_freq 14200000", "hackrf_set_amp_enable 0",
                    "hackrf_set_lna_gain 32", "hackrf_set_vga_gain 30", "hackrf_start_rx"}));

    // The rate clamped to 20 MS/s and the centre to 1 MHz; the filter from the
    // request itself, as the library's filter rule gives it.
    Fake.LogClear();
    // Opened again without a StopAndClose in between, so the log may hold more than the new open
    // and single calls are looked up. The filter starts from the unclamped request: 25100000 x
    // 0.75 = 18825000, which the library's rule brings down to 18750000.
    ASSERT_TRUE(Open("HACKRF:0", 25100000, 0, {}, 500000));
    const TLog high = Fake.Log();
    EXPECT_TRUE(Contains(high, "hackrf_set_sample_rate 20000000"));
    EXPECT_TRUE(Contains(high, "hackrf_compute_baseband_filter_bw 18825000"));
    EXPECT_TRUE(Contains(high, "hackrf_set_baseband_filter_bandwidth 18750000"));
    EXPECT_TRUE(Contains(high, "hackrf_set_freq 1000000"));
    EXPECT_TRUE(Contains(high, "hackrf_set_antenna_enable 0"));
    Fake.LogClear();
    // The opposite ends: a rate below the floor is raised to 2000000, and a centre above 6 GHz is
    // lowered to that limit.
    ASSERT_TRUE(Open("HACKRF:0", 1000000, 0, {}, 7000000000LL));
    EXPECT_TRUE(Contains(Fake.Log(), "hackrf_set_sample_rate 2000000"));
    EXPECT_TRUE(Contains(Fake.Log(), "hackrf_set_freq 6000000000"));
    Driver.StopAndClose();

    // Without the library's filter rule the request goes as it is.
    TFakeLib plain(kHackRfNoComputeDir + "/libhackrf.so.0");
    plain.AddDevice("a");
    THackRfHardwareDriver d(kHackRfNoComputeDir);
    // 2900000 x 0.75 = 2175000. With no function to round it to a width the filter offers, the
    // value goes out unchanged.
    ASSERT_TRUE(d.OpenAndStart(QStringLiteral("HACKRF:0"), 14074000, 2900000, 1, 0, 0, {}, {}, Error));
    // The function is absent and the open still succeeded, which marks it as optional.
    EXPECT_EQ(d.Api().compute_baseband_filter_bw, nullptr);
    EXPECT_TRUE(Contains(plain.Log(), "hackrf_set_baseband_filter_bandwidth 2175000"));
}

// An index past the list, or a list open that fails, opens the first board.
TEST_F(THackRfTest, OpenFallsBackToTheFirstBoard)
{
    Fake.AddDevice("a");
    Fake.AddDevice("b");
    ASSERT_TRUE(Open("HACKRF:5"));
    TLog log = Fake.Log();
    // Only the start of the sequence differs between the ways of opening, so the rest of the log
    // is cut off before the comparison. The list is freed before the plain open is tried.
    log.resize(3);
    EXPECT_EQ(log, (TLog{"hackrf_device_list", "hackrf_device_list_free", "hackrf_open"}));

    // Closed before the log is cleared, so the calls of the close do not stand at the head of the
    // next log.
    Driver.StopAndClose();
    // The third flag makes opening through the list fail although index 1 is valid, which leads to
    // the same fallback by another path.
    Fake.SetFlags(0, 0, 1);
    Fake.LogClear();
    ASSERT_TRUE(Open("HACKRF:1"));
    log = Fake.Log();
    log.resize(4);
    EXPECT_EQ(log, (TLog{"hackrf_device_list", "hackrf_device_list_open 1", "hackrf_device_list_free",
                         "hackrf_open"}));
    Driver.StopAndClose();

    // No board at all.
    Fake.Reset();
    // The fallback has no board to find either, so here the open fails, and the driver must then
    // count as closed and not as stalled.
    EXPECT_FALSE(Open("HACKRF:0"));
    EXPECT_EQ(Error, QStringLiteral("HackRF One open failed."));
    QString warning;
    EXPECT_TRUE(Driver.GetStreamHealth(warning));
}

TEST_F(THackRfTest, GainTableHoldsTheAmplifierOff)
{
    Fake.AddDevice("a");
    ASSERT_TRUE(Open());
    // Presets that are not in the table take the values of preset 0, LNA 24 and VGA 20. On
    // transmit the preset does not matter and the gains drop to 0 and 4.
    const struct
    {
        int Preset;
        bool Tx;
        int Lna, Vga;
    } rows[] = {{1, false, 32, 30}, {2, false, 24, 22}, {3, false, 16, 16}, {4, false, 0, 10},
                {0, false, 24, 20}, {9, false, 24, 20}, {2, true, 0, 4}};
    for (const auto& r : rows) {
        Fake.LogClear();
        Driver.ApplyGainPreset(r.Preset, r.Tx);
        // The whole log is compared, so switching the amplifier off has to come first with every
        // preset, not just at the open.
        EXPECT_EQ(Fake.Log(), (TLog{"hackrf_set_amp_enable 0", "hackrf_set_lna_gain " + std::to_string(r.Lna),
                                    "hackrf_set_vga_gain " + std::to_string(r.Vga)}))
            << r.Preset << " tx " << r.Tx;
    }
    Driver.StopAndClose();
    Fake.LogClear();
    Driver.ApplyGainPreset(1, false);
    Driver.RetuneHardware(7000000);
    EXPECT_TRUE(Fake.Log().empty());
}

TEST_F(THackRfTest, StartFailureClosesAgain)
{
    Fake.AddDevice("a");
    // The second flag lets the board open and be set up and makes just the last step fail.
    Fake.SetFlags(0, 1, 0);
    EXPECT_FALSE(Open());
    EXPECT_EQ(Error, QStringLiteral("HackRF start_rx failed."));
    const TLog log = Fake.Log();
    ASSERT_GE(log.size(), 2u);
    // The close follows the failed start directly, with no stop between them, since no stream was
    // ever running.
    EXPECT_EQ(log[log.size() - 2], "hackrf_start_rx");
    EXPECT_EQ(log.back(), "hackrf_close");
    Fake.LogClear();
    Driver.StopAndClose(); // nothing open any more
    EXPECT_TRUE(Fake.Log().empty());
}

// Blocks reach the sink converted (and swapped) with the lock released; the stall
// text follows the injectable clock; the close switches amplifier and antenna
// power off, stops, then closes, and no block arrives afterwards.
TEST_F(THackRfTest, StreamStallAndClose)
{
    Fake.AddDevice("a");
    Fake.SetStream(0, 4096, 1);
    TSdrAdapterConfig cfg;
    cfg.SwapIQ = true;
    ASSERT_TRUE(Open("HACKRF:0", 8000000, 0, cfg));
    ASSERT_TRUE(Support::PumpUntil([&] { return Probe.Calls.load() > 2; }, 5000ms));
    EXPECT_EQ(Probe.Pairs.load(), 4096);
    // A tone at 0 Hz: I = 100, Q = 0 from the library, swapped here.
    EXPECT_FLOAT_EQ(Probe.I0.load(), 0.0f);
    // The library delivers signed 8-bit values, and the driver scales them by 1/128: 100 / 128 =
    // 0.78125.
    EXPECT_FLOAT_EQ(Probe.Q0.load(), 100.0f / 128.0f);
    Driver.ApplyAdapterLiveOptions({});
    const int before = Probe.Calls.load();
    // Waits for two further calls. The first may carry a block that was converted before the
    // option changed, and only the next is sure to show the new order.
    ASSERT_TRUE(Support::PumpUntil([&] { return Probe.Calls.load() > before + 1; }, 5000ms));
    EXPECT_FLOAT_EQ(Probe.I0.load(), 100.0f / 128.0f);

    QString warning;
    Fake.SetStall(1);
    // Lets a block already on its way finish before the clock moves. If it landed afterwards it
    // would stamp the later time and the stall would not show.
    std::this_thread::sleep_for(20ms);
    // The clock has not moved since the last block, so this value is also the time of that block:
    // t + 1800 is still healthy, t + 1801 is not.
    const std::uint64_t t = Clock.Now.load();
    Clock.Now = t + 1800;
    EXPECT_TRUE(Driver.GetStreamHealth(warning));
    Clock.Now = t + 1801;
    EXPECT_FALSE(Driver.GetStreamHealth(warning));
    EXPECT_EQ(warning, QStringLiteral("HACKRF USB STREAM LOST"));
    Fake.SetStall(0);
    ASSERT_TRUE(Support::PumpUntil([&] { return Driver.GetStreamHealth(warning); }, 5000ms));

    Fake.LogClear();
    Driver.StopAndClose();
    const int after = Probe.Calls.load();
    // Amplifier and antenna power go off while the board is still open, and the stream stops
    // before the handle is closed.
    EXPECT_EQ(Fake.Log(), (TLog{"hackrf_set_amp_enable 0", "hackrf_set_antenna_enable 0", "hackrf_stop_rx",
                                "hackrf_close"}));
    EXPECT_EQ(Fake.Streaming(), 0);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Probe.Calls.load(), after);
    EXPECT_EQ(Probe.UnderLock.load(), 0);
    // Even with the clock far ahead, a closed driver reports no loss.
    Clock.Now = Clock.Now.load() + 99999;
    EXPECT_TRUE(Driver.GetStreamHealth(warning));
}

// The library's thread races the close: unpaced blocks, opens and closes back to
// back. No sink call once StopAndClose has returned (and clean under
// ThreadSanitizer).
TEST_F(THackRfTest, CloseRacingTheCallback)
{
    Fake.AddDevice("a");
    Fake.SetStream(10000, 2048, 0);
    QString warning;
    for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(Open());
        // Later rounds may close before any block has come through. Without this wait a heavily
        // loaded machine could run all 25 rounds with no callback, and the last check of the count
        // would fail.
        if (i == 0) { // at least one block through, however loaded the machine
            ASSERT_TRUE(Support::PumpUntil([&] { return Probe.Calls.load() > 0; }, 5000ms));
        }
        if (i % 2)
            std::this_thread::sleep_for(1ms);
        TSdrAdapterConfig swap;
        swap.SwapIQ = i % 3 == 0;
        Driver.ApplyAdapterLiveOptions(swap);
        // Reads the time of the last block from this thread while the library's thread may be
        // writing it, which gives ThreadSanitizer both sides to look at.
        Driver.GetStreamHealth(warning);
        Driver.StopAndClose();
        // Read only once the close has returned: from here on the count must not change.
        const int after = Probe.Calls.load();
        std::this_thread::sleep_for(1ms);
        EXPECT_EQ(Probe.Calls.load(), after);
    }
    EXPECT_GT(Probe.Calls.load(), 0);
    EXPECT_EQ(Probe.UnderLock.load(), 0);
}

// ---------------------------------------------------------------- end to end

namespace {

using Service::SDRPlay::TSdrPanTuningPlan;
using Service::SDRPlay::TSdrPlayPanadapterService;

// Filled by RunEngine. The plan is the one in force while the stream ran; PeakHz is where the
// strongest display bin lies, and BinHz is the distance between two display bins, which the
// callers use as tolerance.
struct TEngineRun
{
    QString Status;
    TSdrPanTuningPlan Plan;
    double PeakHz = 0;
    double BinHz = 0;
};

// One driver alone in the engine, in its slot: finds the device by its label,
// starts it with the span preset and an optional adapter profile, and returns
// where the strongest display bin of a settled frame lies.
bool RunEngine(std::size_t ASlot, ISdrHardwareDriver* ADriver, const QString& ALabel, TSdrSpanPreset ASpan,
               const QString& AProfileJson, TEngineRun& ARun, std::int64_t AVfoHz = 0)
{
    // Declared before the engine so that it outlives it, since the frame callback writes here by
    // reference.
    std::vector<TSdrSpectrumFrame> frames;
    Service::SDRPlay::TSdrExtDrivers drivers;
    // Ownership of the driver passes to the engine here, so callers hand in a new object and do
    // not delete it. The callers below use slot 1 for the HF+, 2 for the R2 and Mini, and 3 for
    // the HackRF.
    drivers[ASlot] = TSdrDriverPtr(ADriver);
    TSdrPlayPanadapterService engine(std::move(drivers));
    engine.SetOnFrame([&](const TSdrSpectrumFrame& F) { frames.push_back(F); });
    // The profile has to be in place before the start, because the driver is opened with its
    // adapter options.
    if (!AProfileJson.isEmpty())
        engine.ImportAdapterConfigsJson(AProfileJson);
    const auto devices = engine.GetDevices();
    int index = -1;
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].DisplayName == ALabel)
            index = int(i);
    EXPECT_GE(index, 0) << ALabel.toStdString();
    // A function that returns a value cannot use the ASSERT macros, so failures are recorded first
    // and then reported through the result.
    if (index < 0)
        return false;
    engine.SetSpanPreset(ASpan);
    // Used only when a frequency is given: the engine then follows the reported rig frequency
    // instead of staying at its default centre.
    if (AVfoHz > 0) {
        engine.SetTrackRig(true);
        engine.NotifyRigState(AVfoHz, false);
    }
    if (!engine.Start(index, ARun.Status)) {
        ADD_FAILURE() << ARun.Status.toStdString();
        return false;
    }
    // Taken between the start and the stop, so it describes the stream that the frames come from.
    ARun.Plan = engine.CurrentPlan();
    const bool settled = Support::PumpUntil(
        [&] {
            // Counts all collected frames anew on each pass and waits for twelve that are running
            // and have bins, so that the spectrum has settled.
            int running = 0;
            for (const auto& f : frames)
                running += f.IsRunning && f.BinsDb ? 1 : 0;
            return running >= 12;
        },
        10000ms);
    engine.Stop();
    EXPECT_TRUE(settled);
    const TSdrSpectrumFrame* last = nullptr;
    for (const auto& f : frames)
        if (f.IsRunning && f.BinsDb)
            last = &f;
    // Does not stop at the failed wait above: if some running frames came, the peak is still
    // worked out from the last of them, and only with none at all is there nothing to return.
    if (!last)
        return false;
    const std::vector<float>& bins = *last->BinsDb;
    // Neighbouring pixels that take the same strongest FFT bin show the same
    // value: the peak is the middle of that run.
    const auto first = std::max_element(bins.begin(), bins.end());
    auto end = first;
    while (end != bins.end() && *end == *first)
        ++end;
    // The run goes from first up to, but not including, end. If bins 100 to 102 share the maximum,
    // the peak is 100 + (103 - 100 - 1) / 2 = 101; a run of two gives a half bin, hence the
    // double.
    const double peak = double(first - bins.begin()) + double(end - first - 1) / 2;
    const double span = double(last->ViewEndHz - last->ViewStartHz);
    // Both edges of the view have a bin, so 4096 bins make 4095 steps.
    ARun.BinHz = span / 4095;
    ARun.PeakHz = double(last->ViewStartHz) + peak / 4095 * span;
    return true;
}

} // namespace

// The HackRF tunes 55 kHz above the view; the plan shifts the display back, so
// the tone shows where it is, in direct RF and with I and Q swapped.
TEST(SdrHackRfDriver, EngineShowsTheToneThroughTheLoOffset)
{
    TFakeLib fake(kHackRfDir + "/libhackrf.so.0");
    // On an FFT bin of the decimated stream (4 MS/s / 16 / 8192 points).
    constexpr double kToneHz = 655 * (4e6 / 16 / 8192);
    for (const bool swap : {false, true}) {
        fake.Reset();
        fake.AddDevice("0000000000000000a06063c8234e925f");
        fake.SetStream(kToneHz, 16384, 1);
        TEngineRun run;
        // The profile is filed under the device identifier, HACKRF:0, which is the one the driver
        // gives the first board in its list.
        ASSERT_TRUE(RunEngine(3, new THackRfHardwareDriver(kHackRfDir),
                              QStringLiteral("HackRF One [RX-ONLY] (a06063c8234e925f)"), ssp200k,
                              swap ? QStringLiteral(R"({"profiles":{"HACKRF:0":{"swapIQ":true}}})") : QString(), run));
        EXPECT_TRUE(run.Status.startsWith(QStringLiteral("HackRF One [RX-ONLY] (a06063c8234e925f) LIVE @ ")))
            << run.Status.toStdString();
        // The difference between the tuned frequency and the middle of the view. It keeps the
        // receiver's spike at its own centre 55 kHz away from where the user is looking.
        EXPECT_EQ(run.Plan.HwTuneHz - (run.Plan.ViewStartHz + run.Plan.ViewEndHz) / 2, 55000) << swap;
        // The library's tone sits kToneHz above the tuned frequency; swapped, the
        // spectrum is mirrored and the plan's centre moves with it.
        const double toneHz = swap ? run.Plan.FftCenterDisplayHz - kToneHz : run.Plan.FftCenterDisplayHz + kToneHz;
        // Unswapped, the FFT centre is the tuned frequency itself, so the tone shows about 55000 +
        // 19989 = 74989 Hz above the middle of the view.
        if (!swap) {
            EXPECT_EQ(run.Plan.FftCenterDisplayHz, double(run.Plan.HwTuneHz));
        }
        EXPECT_LE(std::abs(run.PeakHz - toneHz), run.BinHz * (1 + 1e-9)) << "swap " << swap << " peak " << run.PeakHz;
    }
}

// Airspy HF+ and R2 / Mini through the engine: each listed by its label, started,
// and its tone shown at its frequency.
TEST(SdrAirspyDrivers, EngineShowsTheTone)
{
    {
        TFakeLib fake(kAirspyHfDir + "/libairspyhf.so.1");
        fake.AddDevice("3b52ab5dada12535");
        const double toneHz = 655 * (384000.0 / 8192); // on an FFT bin at 384 kS/s
        fake.SetStream(toneHz, 2048, 1);
        TEngineRun run;
        ASSERT_TRUE(RunEngine(1, new TAirspyHfHardwareDriver(kAirspyHfDir),
                              QStringLiteral("Airspy HF+ Discovery (3B52AB5DADA12535)"), ssp200k, QString(), run));
        // For this span 192000 would be too narrow, so the engine must come out at 384000. The
        // tone was placed for that rate: 655 x 46.875 = 30703.125 Hz.
        EXPECT_EQ(run.Plan.HwSampleRateHz, 384000);
        EXPECT_LE(std::abs(run.PeakHz - (run.Plan.FftCenterDisplayHz + toneHz)), run.BinHz * (1 + 1e-9))
            << run.PeakHz;
    }
    {
        TFakeLib fake(kAirspyDir + "/libairspy.so.0");
        fake.AddDevice("26A064DC2B5B5F4F");
        // One FFT bin is 2500000 / 8192, about 305.18 Hz, which puts the tone roughly 199890 Hz
        // above the centre.
        const double toneHz = 655 * (2500000.0 / 8192);
        fake.SetStream(toneHz, 16384, 1);
        TEngineRun run;
        // The frequency of 145 MHz lies inside the range of this receiver. Its driver raises
        // anything below 24 MHz to that floor, which would separate the tuning from the view.
        ASSERT_TRUE(RunEngine(2, new TAirspyR2HardwareDriver(kAirspyDir),
                              QStringLiteral("Airspy R2 / Mini (26A064DC2B5B5F4F)"), ssp2M, QString(), run,
                              145000000));
        EXPECT_EQ(run.Plan.HwSampleRateHz, 2500000);
        EXPECT_LE(std::abs(run.PeakHz - (run.Plan.FftCenterDisplayHz + toneHz)), run.BinHz * (1 + 1e-9))
            << run.PeakHz;
    }
}

// ---------------------------------------------------------------- Airspy HF+

namespace {

// The common part of both Airspy fixtures; the driver type is the only thing that differs. Clock
// stands before Driver because the driver's constructor takes a function made from it.
template <class TDriver>
class TAirspyTestBase : public ::testing::Test
{
protected:
    TAirspyTestBase(const std::string& ALibPath, const std::string& ADir)
        : Fake(ALibPath), Driver(ADir, Clock.Fn())
    {
    }
    TFakeLib Fake;
    TTestClock Clock;
    TDriver Driver;
    TSinkProbe Probe;
    QString Error;

    // Takes the identifier as text because these drivers address a receiver by its serial and not
    // by its place in a list.
    bool Open(const QString& AId, double ARate, int AGain = 0, TSdrAdapterConfig ACfg = {},
              std::int64_t ACenter = 7074000)
    {
        Probe.Driver = &Driver;
        return Driver.OpenAndStart(AId, ACenter, ARate, 1, AGain, 0, ACfg, Probe.Sink(), Error);
    }
    // The library calls between the open and the start, after AFrom.
    TLog Between(const std::string& AFrom, const std::string& ATo) const
    {
        const TLog log = Fake.Log();
        auto b = std::find(log.begin(), log.end(), AFrom);
        auto e = std::find(log.begin(), log.end(), ATo);
        return b == log.end() || e == log.end() || e < b ? TLog{} : TLog(b + 1, e);
    }
};

class TAirspyHfTest : public TAirspyTestBase<TAirspyHfHardwareDriver>
{
protected:
    TAirspyHfTest() : TAirspyTestBase(kAirspyHfDir + "/libairspyhf.so.1", kAirspyHfDir) {}
};

class TAirspyR2Test : public TAirspyTestBase<TAirspyR2HardwareDriver>
{
protected:
    TAirspyR2Test() : TAirspyTestBase(kAirspyDir + "/libairspy.so.0", kAirspyDir) {}
};

} // namespace

TEST(SdrAirspyDrivers, SampleRateForSpan)
{
    TAirspyHfHardwareDriver hf(kAirspyHfDir);
    // 50000 gets 192000 / 2 = 96000, since a factor of 4 would leave 48000. 400000 lies above
    // 384000 and moves on to 768000, while 10000 stops at 192000 / 8 = 24000.
    ExpectRates(hf, {{300000, 0, 384000, 1}, {50000, 0, 192000, 2}, {400000, 0, 768000, 1},
                     {170000, 0, 192000, 1}, {10000, 0, 192000, 8}}); // the cap is 8
    TAirspyR2HardwareDriver r2(kAirspyDir);
    // Port 0 gives a span of 2500000 room with 10000000 / 2 = 5000000, while port 1 holds the rate
    // at 2500000 even for a span of 8000000. With the cap of 16, 100000 gets 2500000 / 16 =
    // 156250.
    ExpectRates(r2, {{2500000, 0, 10000000, 2}, {2500000, 1, 2500000, 1}, {2000000, 0, 2500000, 1},
                     {8000000, 1, 2500000, 1}, {100000, 0, 2500000, 16}}); // the cap is 16
}

// Debian's libraries without a receiver: nothing listed, the open fails. An
// incomplete library is not loaded.
TEST(SdrAirspyDrivers, DebianLibrariesWithoutReceiverAndIncompleteLibraries)
{
    QString error;
    TAirspyHfHardwareDriver hf(std::string{});
    EXPECT_TRUE(hf.IsDriverAvailable()) << hf.Api().LoadFailure();
    EXPECT_TRUE(hf.EnumerateDevices({}).empty());
    // With no serial in the identifier the driver tries the first device, and the R2 case below
    // asks for a particular serial. Neither exists here, so both ways of opening are seen to fail.
    EXPECT_FALSE(hf.OpenAndStart(QStringLiteral("AIRSPYHF:"), 7074000, 384000, 1, 0, 0, {}, {}, error));
    EXPECT_EQ(error, QStringLiteral("Airspy HF+ open failed."));
    TAirspyR2HardwareDriver r2(std::string{});
    EXPECT_TRUE(r2.IsDriverAvailable()) << r2.Api().LoadFailure();
    EXPECT_TRUE(r2.EnumerateDevices({}).empty());
    EXPECT_FALSE(r2.OpenAndStart(QStringLiteral("AIRSPY:0000000000000001"), 145000000, 2.5e6, 1, 0, 0, {}, {}, error));
    EXPECT_EQ(error, QStringLiteral("Airspy R2/Mini open failed."));

    // A library without its start entry point counts as missing.
    TAirspyHfHardwareDriver hfIncomplete(kAirspyHfNoStartDir);
    EXPECT_FALSE(hfIncomplete.IsDriverAvailable());
    EXPECT_TRUE(hfIncomplete.EnumerateDevices({}).empty());
    EXPECT_FALSE(hfIncomplete.OpenAndStart(QStringLiteral("AIRSPYHF:1"), 7074000, 384000, 1, 0, 0, {}, {}, error));
    // Each message carries the library's full file name, which tells the user what is to be
    // installed, unlike the open errors above.
    EXPECT_EQ(error, QStringLiteral("libairspyhf.so.1 could not be loaded."));
    TAirspyR2HardwareDriver r2Incomplete(kAirspyNoStartDir);
    EXPECT_FALSE(r2Incomplete.IsDriverAvailable());
    EXPECT_FALSE(r2Incomplete.OpenAndStart(QStringLiteral("AIRSPY:1"), 145000000, 2.5e6, 1, 0, 0, {}, {}, error));
    EXPECT_EQ(error, QStringLiteral("libairspy.so.0 could not be loaded."));
}

// Serials are numbers shown as sixteen hex digits in upper case, so "1" is padded with zeros. The
// identifier carries the serial, which keeps it valid when receivers are plugged in another order.
TEST_F(TAirspyHfTest, ListsSerialsInUpperCaseHex)
{
    Fake.AddDevice("3b52ab5dada12535");
    Fake.AddDevice("1");
    const auto list = Driver.EnumerateDevices({});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].DeviceId, QStringLiteral("AIRSPYHF:3B52AB5DADA12535"));
    EXPECT_EQ(list[0].SerialText, QStringLiteral("3B52AB5DADA12535"));
    EXPECT_EQ(list[0].DisplayLabel, QStringLiteral("Airspy HF+ Discovery (3B52AB5DADA12535)"));
    EXPECT_EQ(list[1].DeviceId, QStringLiteral("AIRSPYHF:0000000000000001"));
    EXPECT_EQ(list[1].HwIndex, 1);
    EXPECT_EQ(list[1].Backend, sbkAirspyHf);
    EXPECT_TRUE(list[1].SubTag.isEmpty());
    // A single call with room for sixteen serials, and no receiver is opened to read its name.
    EXPECT_EQ(Fake.Log(), TLog{"airspyhf_list_devices 16"});
    // More than sixteen: the first sixteen.
    for (int i = 0; i < 16; ++i)
        Fake.AddDevice(std::to_string(100 + i).c_str());
    // Two devices and sixteen more make eighteen, of which the buffer takes sixteen.
    EXPECT_EQ(Driver.EnumerateDevices({}).size(), 16u);
}

TEST_F(TAirspyHfTest, OpenSequenceAndRatePick)
{
    Fake.AddDevice("3b52ab5dada12535");
    Fake.SetRates({912000, 768000, 456000, 384000, 256000, 192000});
    TSdrAdapterConfig cfg;
    cfg.PpmCorrection = -7;
    // The prefix and the hex digits are accepted in lower case, and the library is still asked for
    // the same serial in its usual form.
    ASSERT_TRUE(Open(QStringLiteral("airspyhf:3b52ab5dada12535"), 384000, 2, cfg, 300000000)) << Error.toStdString();
    // The rates are asked for twice, with 0 for their number and then for all six. The correction
    // goes from parts per million to parts per billion, -7 x 1000 = -7000, and the centre is held
    // at 260 MHz.
    EXPECT_EQ(Fake.Log(), (TLog{"airspyhf_open_sn 3B52AB5DADA12535", "airspyhf_set_lib_dsp 1",
                                "airspyhf_get_samplerates 0", "airspyhf_get_samplerates 6",
                                "airspyhf_set_samplerate 384000", "airspyhf_set_calibration -7000",
                                "airspyhf_set_freq 260000000", "airspyhf_set_hf_agc 1",
                                "airspyhf_set_hf_agc_threshold 0", "airspyhf_set_hf_lna 1", "airspyhf_start"}));
    // The pick is the smallest rate that reaches 90 % of the request. For 760000 that is 684000,
    // so 768000 is taken; 2000000 would need 1800000, which no entry reaches.
    const struct
    {
        double Request;
        const char* Set;
    } rows[] = {{100000, "airspyhf_set_samplerate 192000"},  // the smallest at or above 90 %
                {400000, "airspyhf_set_samplerate 384000"},  // 384000 ≥ 360000
                {2000000, "airspyhf_set_samplerate 912000"}, // the first when all are below
                {760000, "airspyhf_set_samplerate 768000"}};
    for (const auto& r : rows) {
        Fake.LogClear();
        ASSERT_TRUE(Open(QStringLiteral("AIRSPYHF:3B52AB5DADA12535"), r.Request));
        EXPECT_TRUE(Contains(Fake.Log(), r.Set)) << r.Request;
    }
    // A list that cannot be read, or is too long: the rounded request.
    Fake.SetFlags(1, 0, 0);
    Fake.LogClear();
    // The request is rounded to whole samples, 250000.4 to 250000, without matching it to a list.
    // The centre of 1000 Hz is raised to the floor of 9000.
    ASSERT_TRUE(Open(QStringLiteral("AIRSPYHF:3B52AB5DADA12535"), 250000.4, 0, {}, 1000));
    EXPECT_TRUE(Contains(Fake.Log(), "airspyhf_set_samplerate 250000"));
    EXPECT_TRUE(Contains(Fake.Log(), "airspyhf_set_freq 9000"));
    Fake.SetFlags(0, 0, 0);
    // Seventeen entries are one more than the list of sixteen rates just fills. Had the list been
    // used, the result would be 192000; the 300000 below shows that it was set aside.
    Fake.SetRates(std::vector<std::uint32_t>(17, 192000));
    Fake.LogClear();
    ASSERT_TRUE(Open(QStringLiteral("AIRSPYHF:3B52AB5DADA12535"), 300000));
    EXPECT_TRUE(Contains(Fake.Log(), "airspyhf_set_samplerate 300000"));
}

// No serial, an unreadable one or zero opens the first device; a serial that is
// not attached fails.
TEST_F(TAirspyHfTest, IdentifiersWithoutSerialOpenTheFirst)
{
    // The serial is read as hex, so the identifier 78 further down means another receiver and not
    // a rounding of this one.
    Fake.AddDevice("77");
    for (const char* id : {"AIRSPYHF:", "AIRSPYHF:zz", "AIRSPYHF:0", "AIRSPYHF"}) {
        Fake.LogClear();
        ASSERT_TRUE(Open(QString::fromLatin1(id), 192000)) << id;
        // The plain open and not the one by serial: the four spellings all mean that no particular
        // receiver is wanted.
        EXPECT_EQ(Fake.Log().front(), "airspyhf_open") << id;
        // Closed in every round, so that the next log begins with the open itself.
        Driver.StopAndClose();
    }
    // A readable serial is binding. The driver does not fall back to the receiver that is
    // attached, as the HackRF does with an index past its list.
    EXPECT_FALSE(Open(QStringLiteral("AIRSPYHF:0000000000000078"), 192000));
    EXPECT_EQ(Error, QStringLiteral("Airspy HF+ open failed."));
}

TEST_F(TAirspyHfTest, GainTableInCallOrder)
{
    Fake.AddDevice("77");
    ASSERT_TRUE(Open(QStringLiteral("AIRSPYHF:77"), 192000));
    // Presets 1, 3 and 4 set the gain by hand, with the AGC off and the preamplifier and
    // attenuator fixed. Presets 2 and 0 leave it to the AGC with threshold 0 or 1, and an unknown
    // preset counts as 0. The rows run on one open device, so each starts from the state the row
    // before left.
    const struct
    {
        int Preset;
        bool Tx;
        TLog Calls;
    } rows[] = {
        {2, true, {"airspyhf_set_hf_agc 0", "airspyhf_set_hf_lna 0", "airspyhf_set_hf_att 8"}},
        // Back to receive with preset 2: the attenuator keeps its last value.
        {2, false, {"airspyhf_set_hf_agc 1", "airspyhf_set_hf_agc_threshold 0", "airspyhf_set_hf_lna 1"}},
        {1, false, {"airspyhf_set_hf_agc 0", "airspyhf_set_hf_lna 1", "airspyhf_set_hf_att 0"}},
        {3, false, {"airspyhf_set_hf_agc 0", "airspyhf_set_hf_lna 0", "airspyhf_set_hf_att 2"}},
        {4, false, {"airspyhf_set_hf_agc 0", "airspyhf_set_hf_lna 0", "airspyhf_set_hf_att 6"}},
        {0, false, {"airspyhf_set_hf_agc 1", "airspyhf_set_hf_agc_threshold 1"}},
        {7, false, {"airspyhf_set_hf_agc 1", "airspyhf_set_hf_agc_threshold 1"}},
    };
    for (const auto& r : rows) {
        Fake.LogClear();
        Driver.ApplyGainPreset(r.Preset, r.Tx);
        EXPECT_EQ(Fake.Log(), r.Calls) << r.Preset << " tx " << r.Tx;
    }
}

TEST_F(TAirspyHfTest, StartFailureClosesAgain)
{
    Fake.AddDevice("77");
    // The second flag fails only the start, after the receiver has been opened and set up.
    Fake.SetFlags(0, 1, 0);
    EXPECT_FALSE(Open(QStringLiteral("AIRSPYHF:77"), 192000));
    EXPECT_EQ(Error, QStringLiteral("Airspy HF+ streaming start failed."));
    // The handle must be given back on this path too, or the receiver would stay taken and the
    // next open would fail.
    EXPECT_EQ(Fake.Log().back(), "airspyhf_close");
    Fake.LogClear();
    // The failed open has already closed the receiver, so a further close has nothing to do and
    // makes no call.
    Driver.StopAndClose();
    EXPECT_TRUE(Fake.Log().empty());
}

// Without swapping the sink gets the library's own buffer; swapped, a copy.
// Stall text, close order, and nothing after the close.
TEST_F(TAirspyHfTest, StreamStallAndClose)
{
    Fake.AddDevice("77");
    Fake.SetStream(0, 1024, 1);
    ASSERT_TRUE(Open(QStringLiteral("AIRSPYHF:77"), 192000));
    ASSERT_TRUE(Support::PumpUntil([&] { return Probe.Calls.load() > 2; }, 5000ms));
    EXPECT_EQ(Probe.Pairs.load(), 1024);
    // The samples are already float pairs, so without swapping the block goes on without a copy.
    // The pointer the sink receives therefore belongs to the library and not to the driver.
    EXPECT_EQ(static_cast<const void*>(Probe.Buffer.load()), Fake.LastBuffer());
    EXPECT_FLOAT_EQ(Probe.I0.load(), 0.5f);
    EXPECT_FLOAT_EQ(Probe.Q0.load(), 0.0f);
    TSdrAdapterConfig swap;
    swap.SwapIQ = true;
    Driver.ApplyAdapterLiveOptions(swap);
    const int before = Probe.Calls.load();
    // Two more calls, since the first may still hold a block handled with the old option.
    ASSERT_TRUE(Support::PumpUntil([&] { return Probe.Calls.load() > before + 1; }, 5000ms));
    // Swapping has to work on a copy: the buffer belongs to the library and must not be changed in
    // place.
    EXPECT_NE(static_cast<const void*>(Probe.Buffer.load()), Fake.LastBuffer());
    EXPECT_FLOAT_EQ(Probe.I0.load(), 0.0f);
    EXPECT_FLOAT_EQ(Probe.Q0.load(), 0.5f);

    QString warning;
    Fake.SetStall(1);
    // Waits out a block already under way, which would otherwise stamp the time the clock is about
    // to be moved to.
    std::this_thread::sleep_for(20ms);
    const std::uint64_t t = Clock.Now.load();
    Clock.Now = t + 1800;
    EXPECT_TRUE(Driver.GetStreamHealth(warning));
    Clock.Now = t + 1801;
    EXPECT_FALSE(Driver.GetStreamHealth(warning));
    EXPECT_EQ(warning, QStringLiteral("AIRSPY HF+ USB STREAM LOST"));
    Fake.SetStall(0);

    Fake.LogClear();
    Driver.StopAndClose();
    const int after = Probe.Calls.load();
    // This receiver has neither amplifier nor antenna power to switch off here, so the stop and
    // the close are the whole sequence.
    EXPECT_EQ(Fake.Log(), (TLog{"airspyhf_stop", "airspyhf_close"}));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Probe.Calls.load(), after);
    EXPECT_EQ(Probe.UnderLock.load(), 0);
    // The clock still stands past the limit, so a true result comes from the driver being closed
    // and not from fresh data.
    EXPECT_TRUE(Driver.GetStreamHealth(warning));
}

TEST_F(TAirspyHfTest, CloseRacingTheCallback)
{
    Fake.AddDevice("77");
    Fake.SetStream(10000, 512, 0);
    for (int i = 0; i < 25; ++i) {
        TSdrAdapterConfig cfg;
        // Swapping depends on two and the pause on three, so every combination of the two comes up
        // within six rounds.
        cfg.SwapIQ = i % 2 == 0;
        ASSERT_TRUE(Open(QStringLiteral("AIRSPYHF:77"), 192000, 0, cfg));
        if (i == 0) { // at least one block through, however loaded the machine
            ASSERT_TRUE(Support::PumpUntil([&] { return Probe.Calls.load() > 0; }, 5000ms));
        }
        if (i % 3)
            std::this_thread::sleep_for(1ms);
        // Turns swapping off while the library's thread may be in the middle of a swapped copy,
        // then closes straight away.
        Driver.ApplyAdapterLiveOptions({});
        Driver.StopAndClose();
        const int after = Probe.Calls.load();
        std::this_thread::sleep_for(1ms);
        // The count is allowed to grow until StopAndClose returns, but not after it.
        EXPECT_EQ(Probe.Calls.load(), after);
    }
    EXPECT_GT(Probe.Calls.load(), 0);
    EXPECT_EQ(Probe.UnderLock.load(), 0);
}

// ---------------------------------------------------------------- Airspy R2 / Mini

TEST_F(TAirspyR2Test, ListAndOpenSequenceWithNearestRate)
{
    Fake.AddDevice("26a064dc2b5b5f4f");
    const auto list = Driver.EnumerateDevices({});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].DeviceId, QStringLiteral("AIRSPY:26A064DC2B5B5F4F"));
    EXPECT_EQ(list[0].DisplayLabel, QStringLiteral("Airspy R2 / Mini (26A064DC2B5B5F4F)"));
    EXPECT_EQ(list[0].Backend, sbkAirspy);

    Fake.SetRates({10000000, 2500000});
    TSdrAdapterConfig cfg;
    cfg.BiasTeeEnabled = true;
    Fake.LogClear();
    // The nearest rate wins here, unlike the 90 % rule of the HF+: 6000000 is 3500000 away from
    // 2500000 and 4000000 away from 10000000.
    ASSERT_TRUE(Open(list[0].DeviceId, 6000000, 1, cfg, 145000000)) << Error.toStdString();
    // The sample type is set before the rate, and the bias-T is switched on before the tuning.
    // Both AGCs go off ahead of the gain, and the start comes last, when the receiver is fully set
    // up.
    EXPECT_EQ(Fake.Log(), (TLog{"airspy_open_sn 26A064DC2B5B5F4F", "airspy_set_sample_type 0",
                                "airspy_get_samplerates 0", "airspy_get_samplerates 2", "airspy_set_samplerate 2500000",
                                "airspy_set_rf_bias 1", "airspy_set_freq 145000000", "airspy_set_lna_agc 0",
                                "airspy_set_mixer_agc 0", "airspy_set_sensitivity_gain 19", "airspy_start_rx"}));
    // 6250000 is 3750000 away from both rates, and the one listed first is taken. The centres show
    // the tuning limits: 7 MHz is raised to 24 MHz and 2.5 GHz is lowered to 1.8 GHz.
    const struct
    {
        double Request;
        std::int64_t Center;
        const char *Rate, *Freq;
    } rows[] = {{6250000, 7000000, "airspy_set_samplerate 10000000", "airspy_set_freq 24000000"}, // a tie: the first
                {9000000, 2500000000LL, "airspy_set_samplerate 10000000", "airspy_set_freq 1800000000"},
                {1000000, 145000000, "airspy_set_samplerate 2500000", "airspy_set_freq 145000000"}};
    for (const auto& r : rows) {
        Fake.LogClear();
        ASSERT_TRUE(Open(list[0].DeviceId, r.Request, 0, {}, r.Center));
        EXPECT_TRUE(Contains(Fake.Log(), r.Rate)) << r.Request;
        EXPECT_TRUE(Contains(Fake.Log(), r.Freq)) << r.Center;
    }
    // No readable list: the rounded request; no serial: the first device.
    Driver.StopAndClose();
    Fake.SetFlags(1, 0, 0);
    Fake.LogClear();
    ASSERT_TRUE(Open(QStringLiteral("AIRSPY:"), 3000000.5));
    EXPECT_EQ(Fake.Log().front(), "airspy_open");
    // A request halfway between two whole numbers goes to the even one, so 3000000.5 becomes
    // 3000000. Rounding halves upwards would give 3000001.
    EXPECT_TRUE(Contains(Fake.Log(), "airspy_set_samplerate 3000000"));
}

TEST_F(TAirspyR2Test, GainTableInCallOrder)
{
    Fake.AddDevice("1");
    ASSERT_TRUE(Open(QStringLiteral("AIRSPY:1"), 2.5e6));
    // Both AGCs are set first in every row, since they would work against a fixed gain. Preset 1
    // uses the sensitivity table and presets 2 to 4 the linearity one; presets 0 and 6 leave both
    // AGCs on and send no gain.
    const struct
    {
        int Preset;
        bool Tx;
        TLog Calls;
    } rows[] = {
        {2, true, {"airspy_set_lna_agc 0", "airspy_set_mixer_agc 0", "airspy_set_linearity_gain 1"}},
        {1, false, {"airspy_set_lna_agc 0", "airspy_set_mixer_agc 0", "airspy_set_sensitivity_gain 19"}},
        {2, false, {"airspy_set_lna_agc 0", "airspy_set_mixer_agc 0", "airspy_set_linearity_gain 13"}},
        {3, false, {"airspy_set_lna_agc 0", "airspy_set_mixer_agc 0", "airspy_set_linearity_gain 8"}},
        {4, false, {"airspy_set_lna_agc 0", "airspy_set_mixer_agc 0", "airspy_set_linearity_gain 3"}},
        {0, false, {"airspy_set_lna_agc 1", "airspy_set_mixer_agc 1"}},
        {6, false, {"airspy_set_lna_agc 1", "airspy_set_mixer_agc 1"}},
    };
    for (const auto& r : rows) {
        Fake.LogClear();
        Driver.ApplyGainPreset(r.Preset, r.Tx);
        // Comparing the whole log also shows that no gain is sent after the AGCs are switched on.
        EXPECT_EQ(Fake.Log(), r.Calls) << r.Preset << " tx " << r.Tx;
    }
}

TEST_F(TAirspyR2Test, StartFailureClosesAgain)
{
    Fake.AddDevice("1");
    Fake.SetFlags(0, 1, 0);
    EXPECT_FALSE(Open(QStringLiteral("AIRSPY:1"), 2.5e6));
    EXPECT_EQ(Error, QStringLiteral("Airspy R2/Mini RX start failed."));
    // After a failed start the receiver is closed before the open returns, so the caller has
    // nothing to clean up.
    EXPECT_EQ(Fake.Log().back(), "airspy_close");
}

// Float pairs and, when the transfer says so, 16-bit pairs, both swapped on
// demand into the scratch buffer; the close switches the bias-T off first.
TEST_F(TAirspyR2Test, BothSampleTypesStallAndClose)
{
    Fake.AddDevice("1");
    Fake.SetStream(0, 4096, 1);
    // With -1 the blocks come as the float pairs the driver asked for at the open, with 2 as
    // 16-bit pairs. The driver has to follow the type in each transfer, not the one it requested.
    for (const int type : {-1, 2}) {
        Fake.ForceSampleType(type);
        for (const bool swap : {false, true}) {
            TSdrAdapterConfig cfg;
            cfg.SwapIQ = swap;
            // Read before the open, so that the wait below covers blocks delivered since then and
            // not the total of the earlier cases.
            const int before = Probe.Calls.load();
            ASSERT_TRUE(Open(QStringLiteral("AIRSPY:1"), 2.5e6, 0, cfg));
            ASSERT_TRUE(Support::PumpUntil([&] { return Probe.Calls.load() > before + 1; }, 5000ms));
            EXPECT_EQ(Probe.Pairs.load(), 4096);
            // Here the sink gets the driver's own buffer even without swapping, unlike with the
            // HF+.
            EXPECT_NE(static_cast<const void*>(Probe.Buffer.load()), Fake.LastBuffer());
            // Both sample types must arrive at the same scale, so the expected values depend on
            // the swap alone and not on the type.
            EXPECT_FLOAT_EQ(Probe.I0.load(), swap ? 0.0f : 0.5f) << type;
            EXPECT_FLOAT_EQ(Probe.Q0.load(), swap ? 0.5f : 0.0f) << type;
        }
    }
    QString warning;
    Fake.SetStall(1);
    std::this_thread::sleep_for(20ms);
    // The clock stood still while blocks came in, so moving it on by 1801 ms is exactly one past
    // the limit.
    Clock.Now = Clock.Now.load() + 1801;
    EXPECT_FALSE(Driver.GetStreamHealth(warning));
    EXPECT_EQ(warning, QStringLiteral("AIRSPY USB STREAM LOST"));
    Fake.SetStall(0);
    Fake.LogClear();
    Driver.StopAndClose();
    const int after = Probe.Calls.load();
    // The bias-T goes off while the receiver is still open, as nothing could reach it after the
    // close, and an antenna amplifier would stay powered.
    EXPECT_EQ(Fake.Log(), (TLog{"airspy_set_rf_bias 0", "airspy_stop_rx", "airspy_close"}));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Probe.Calls.load(), after);
    EXPECT_EQ(Probe.UnderLock.load(), 0);
}

TEST_F(TAirspyR2Test, CloseRacingTheCallback)
{
    Fake.AddDevice("1");
    Fake.SetStream(10000, 2048, 0);
    for (int i = 0; i < 25; ++i) {
        // Changes the sample type between the sessions, so both conversions get to race against
        // the close, each with and without swapping.
        Fake.ForceSampleType(i % 2 ? 2 : -1);
        TSdrAdapterConfig cfg;
        cfg.SwapIQ = i % 3 == 0;
        ASSERT_TRUE(Open(QStringLiteral("AIRSPY:1"), 2.5e6, 0, cfg));
        if (i == 0) { // at least one block through, however loaded the machine
            ASSERT_TRUE(Support::PumpUntil([&] { return Probe.Calls.load() > 0; }, 5000ms));
        }
        if (i % 2)
            std::this_thread::sleep_for(1ms);
        // Changes the swap option from this thread while the callback may be reading it, with the
        // close right behind it.
        Driver.ApplyAdapterLiveOptions({});
        Driver.StopAndClose();
        const int after = Probe.Calls.load();
        std::this_thread::sleep_for(1ms);
        EXPECT_EQ(Probe.Calls.load(), after);
    }
    EXPECT_GT(Probe.Calls.load(), 0);
    EXPECT_EQ(Probe.UnderLock.load(), 0);
}
