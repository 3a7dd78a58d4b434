// The RTL-SDR driver and the USB driver pattern, against Debian's librtlsdr (no
// stick here) and against the stand-in librtlsdr.so.0 of tests/support/fakesdr,
// which the driver finds through its program-folder search: labels, the open
// sequence, gains, direct sampling, the stall check, close and the sink outside the
// lock, and end to end through the panadapter engine. Run under ThreadSanitizer too.
#include "Service.SDRPlay.h"
#include "Service.SdrUsbDrivers.h"

#include "Base.Library.h"
#include "Sdr.UsbDriverProbes.h"
#include "Support.OutsideLeaks.h"
#include "Support.Pump.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace Service::SdrUsbDrivers;
using namespace Model::Sdr;
using namespace std::chrono_literals;

namespace {

using SdrTest::kFakeDir;
using SdrTest::kFakeNoBiasDir;
using SdrTest::kFakeNoReadDir;
// Compared with the driver's error character for character, so rewording the message in the driver
// fails the test that opens Debian's library without a stick.
const QString kOpenFailed = QStringLiteral("RTL-SDR open failed (verify udev rule 60-librtlsdr0.rules if needed).");

// The stand-in's script, bound from the same file the driver loads.
class TFakeRtl
{
public:
    // Opens the library first, binds each control function by name and resets last, because the
    // reset itself goes through a pointer bound here. The loader maps one file once per process,
    // so this object and the driver see the same state, and the reset clears what an earlier test
    // left in it.
    explicit TFakeRtl(const std::string& ADir = kFakeDir)
    {
        EXPECT_TRUE(FLib.Open({ADir + "/librtlsdr.so.0"})) << FLib.LastError();
        FLib.Bind("fakertl_reset", Reset);
        FLib.Bind("fakertl_add_device", AddDevice);
        FLib.Bind("fakertl_set_tuner_type", SetTunerType);
        FLib.Bind("fakertl_set_gain_count", SetGainCount);
        FLib.Bind("fakertl_gain", Gain);
        FLib.Bind("fakertl_set_tone_offset_hz", SetToneOffsetHz);
        FLib.Bind("fakertl_set_paced", SetPaced);
        FLib.Bind("fakertl_set_stall", SetStall);
        FLib.Bind("fakertl_set_read_ends_at_once", SetReadEndsAtOnce);
        FLib.Bind("fakertl_blocks_delivered", BlocksDelivered);
        FLib.Bind("fakertl_in_read", InRead);
        FLib.Bind("fakertl_log_copy", LogCopy);
        FLib.Bind("fakertl_log_clear", LogClear);
        EXPECT_TRUE(FLib.MissingSymbols().empty());
        Reset();
    }
    // Asks for the length with a null buffer, adds one for the terminator, then copies the text
    // and cuts it at each newline. A log of "a\nb\n" gives two entries; whatever follows the last
    // newline, here the terminator, is dropped.
    std::vector<std::string> Log() const
    {
        std::string text(LogCopy(nullptr, 0) + 1, '\0');
        LogCopy(text.data(), text.size());
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(text.substr(start, nl - start));
        return lines;
    }
    int Count(const std::string& ALine) const
    {
        const auto l = Log();
        return int(std::count(l.begin(), l.end(), ALine));
    }
    // The driver reads on a thread of its own, so a successful open does not mean the read has
    // begun. This polls each millisecond for at most five seconds and asks once more at the end,
    // so a timeout returns false.
    bool WaitInRead() const
    {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!InRead() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        return InRead() != 0;
    }

    void (*Reset)() = nullptr;
    void (*AddDevice)(const char*, const char*, const char*, const char*) = nullptr;
    void (*SetTunerType)(int) = nullptr;
    void (*SetGainCount)(int) = nullptr;
    int (*Gain)(int) = nullptr;
    void (*SetToneOffsetHz)(double) = nullptr;
    void (*SetPaced)(int) = nullptr;
    void (*SetStall)(int) = nullptr;
    void (*SetReadEndsAtOnce)(int) = nullptr;
    long (*BlocksDelivered)() = nullptr;
    int (*InRead)() = nullptr;
    std::size_t (*LogCopy)(char*, std::size_t) = nullptr;
    void (*LogClear)() = nullptr;

private:
    // The pointers above lead into this library and may be called only while it stays loaded, so
    // they must not be copied out of an object that can end first.
    Base::Library::TSharedLibrary FLib;
};

using SdrTest::Contains;
using SdrTest::TSinkProbe;
using SdrTest::TTestClock;

// Opens RTLSDR:0 with a hardware decimation of 1. The probe gets its driver before the start,
// because a block may reach the sink on the reading thread before OpenAndStart has returned.
bool Open(TRtlSdrHardwareDriver& AD, TSinkProbe& AProbe, QString& AError, std::int64_t ACenter = 14074000,
          double ARate = 2048000, int AGain = 2, int APort = 0, TSdrAdapterConfig ACfg = {})
{
    AProbe.Driver = &AD;
    return AD.OpenAndStart(QStringLiteral("RTLSDR:0"), ACenter, ARate, 1, AGain, APort, ACfg, AProbe.Sink(), AError);
}

} // namespace

// The index is the number after the last colon, so HACKRF:a:7 gives 7. A sign is kept, which lets
// -2 through to the caller, while a missing or unreadable number gives 0 and so means the first
// device.
TEST(SdrUsbDriverHelpers, DeviceIndexAndPrefix)
{
    const struct
    {
        const char* Id;
        int Index;
    } rows[] = {{"RTLSDR:3", 3}, {"RTLSDR:-2", -2}, {"HACKRF:a:7", 7}, {"RTLSDR", 0}, {"RTLSDR:x", 0}, {"", 0}};
    for (const auto& r : rows)
        EXPECT_EQ(ParseSdrDeviceIndex(QString::fromLatin1(r.Id)), r.Index) << r.Id;
    // The prefix matches whatever its letter case, and an identifier with another prefix comes
    // back whole instead of being cut.
    EXPECT_EQ(StripSdrIdPrefix(QStringLiteral("soapy:driver=rtlsdr"), QStringLiteral("SOAPY:")),
              QStringLiteral("driver=rtlsdr"));
    EXPECT_EQ(StripSdrIdPrefix(QStringLiteral("RTLSDR:1"), QStringLiteral("SOAPY:")), QStringLiteral("RTLSDR:1"));
}

TEST(SdrRtlDriver, SampleRateForSpan)
{
    // The choice is made with no device open and an empty identifier, so it may depend only on the
    // span, the port and the driver's own rate table.
    TRtlSdrHardwareDriver d(kFakeDir);
    const struct
    {
        double Span, Rate;
        // Where a factor above 1 is chosen, the decimated rate still covers the span: 1024000 / 4
        // = 256000 for 200000, while 8 would leave 128000. The last row settles on 1024000
        // although its span of 1150000 is a little wider.
        int Decim;
    } rows[] = {{200000, 1024000, 4}, {1500000, 2048000, 1}, {2000000, 2400000, 1}, {1150000, 1024000, 1}};
    for (const auto& r : rows) {
        // Cleared for each row, so a call that returns true without writing its results fails
        // instead of passing on the values of the row before.
        double rate = 0;
        int decim = 0;
        EXPECT_TRUE(d.ChooseSampleRateForSpan(QString(), r.Span, 0, rate, decim));
        EXPECT_EQ(rate, r.Rate) << r.Span;
        EXPECT_EQ(decim, r.Decim) << r.Span;
    }
}

// Debian's librtlsdr without a stick: nothing listed, the open fails and leaves
// the driver closed. An incomplete library counts as not loaded.
TEST(SdrRtlDriver, DebianLibraryWithoutStickAndIncompleteLibrary)
{
    TRtlSdrHardwareDriver real(std::string{});
    EXPECT_TRUE(real.IsDriverAvailable());
    // The bare library name, with no folder in front, shows that the system's loader found it and
    // not the search of a program folder.
    EXPECT_EQ(real.Api().LoadedPath(), "librtlsdr.so.0");
    EXPECT_TRUE(real.EnumerateDevices({}).empty());
    TSinkProbe probe;
    QString error;
    {
        Support::TOutsideLeakScope librtlsdrKeepsItsDeviceList;
        EXPECT_FALSE(Open(real, probe, error));
    }
    EXPECT_EQ(error, kOpenFailed);
    QString warning;
    // A failed open must leave no stream behind to be watched. With nothing open the health check
    // reports true and no text, so a receiver that did not start is not also shown as stalled.
    EXPECT_TRUE(real.GetStreamHealth(warning));
    EXPECT_TRUE(warning.isEmpty());

    TRtlSdrHardwareDriver incomplete(kFakeNoReadDir);
    EXPECT_FALSE(incomplete.IsDriverAvailable());
    EXPECT_TRUE(incomplete.EnumerateDevices({}).empty());
    // The error tells a library that could not be loaded from a device that could not be opened,
    // though both paths return false from the same call.
    EXPECT_FALSE(Open(incomplete, probe, error));
    EXPECT_EQ(error, QStringLiteral("librtlsdr.so.0 could not be loaded."));
}

// The devices go from the most telling descriptors to none. Blog V4 is recognised despite spaces
// and letter case, a NESDR product gets the Nooelec name even from another maker, maker and
// product go before the library's device name, and that name before a plain number.
TEST(SdrRtlDriver, LabelRulesAndSerial)
{
    TFakeRtl fake;
    fake.AddDevice("RTLSDRBlog", "Blog V4", "00000001", "");
    fake.AddDevice(" rtl-sdr blog ", "v4 ", "", "");
    fake.AddDevice("Nooelec", "NESDR SMArt v5", "12345678", "");
    fake.AddDevice("Generic", "NESDR clone", "", "");
    fake.AddDevice("Realtek", "RTL2838UHIDIR", "", "Generic RTL2832U OEM");
    fake.AddDevice("", "", "", "Generic RTL2832U OEM");
    fake.AddDevice("", "", "", "");
    TRtlSdrHardwareDriver d(kFakeDir);
    const auto list = d.EnumerateDevices({});
    const QStringList labels = {QStringLiteral("RTL-SDR Blog V4 (00000001)"), QStringLiteral("RTL-SDR Blog V4"),
                                QStringLiteral("Nooelec NESDR SMArt v5 (12345678)"),
                                QStringLiteral("Nooelec NESDR clone"), QStringLiteral("Realtek RTL2838UHIDIR"),
                                QStringLiteral("Generic RTL2832U OEM"), QStringLiteral("RTL2832U SDR #7")};
    // Has to stop the test on a mismatch, since the loop below indexes the list by the number of
    // labels.
    ASSERT_EQ(list.size(), std::size_t(labels.size()));
    for (int i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(list[std::size_t(i)].DisplayLabel, labels[i]) << i;
        // Identifiers count from 0 and the fallback label from 1, which is why the seventh device
        // is RTLSDR:6 yet reads #7.
        EXPECT_EQ(list[std::size_t(i)].DeviceId, QStringLiteral("RTLSDR:%1").arg(i));
        EXPECT_EQ(list[std::size_t(i)].HwIndex, i);
        EXPECT_EQ(list[std::size_t(i)].Backend, sbkRtlSdr);
        EXPECT_FALSE(list[std::size_t(i)].IsSimulated);
    }
    EXPECT_EQ(list[0].SerialText, QStringLiteral("00000001"));
    EXPECT_EQ(list[0].SubTag, QStringLiteral("RTLSDRBlog Blog V4"));
    // The descriptors trimmed, joined untrimmed.
    EXPECT_EQ(list[1].SubTag, QStringLiteral("rtl-sdr blog v4"));
    // Two empty descriptors leave just the space that joins them, so a caller that tests this tag
    // for emptiness does not see an empty string.
    EXPECT_EQ(list[6].SubTag, QStringLiteral(" "));
}

// The Part's order, with the E4000's offset tuning, the rate and centre clamped,
// and the capabilities refined after the open.
TEST(SdrRtlDriver, OpenSequenceAndE4000Refinement)
{
    TFakeRtl fake;
    fake.AddDevice("Nooelec", "NESDR XTR", "", "");
    fake.SetTunerType(1);
    TRtlSdrHardwareDriver d(kFakeDir);
    // Taken before any open: the tuner type is not known yet, so the general badge stands until
    // the open has read it.
    EXPECT_EQ(d.GetCapabilities(QString()).FamilyBadge, QStringLiteral("RTL-SDR"));
    TSinkProbe probe;
    QString error;
    TSdrAdapterConfig cfg;
    cfg.PpmCorrection = -7;
    cfg.BiasTeeEnabled = true;
    cfg.RtlDirectSampling = sdsQBranchAdc;
    // Both the centre of 3 GHz and the rate of 3.2 MS/s lie above the driver's limits and arrive
    // below as 2200000000 and 2560000. Port 0 leaves the choice of direct sampling to the
    // configuration, which asks for the Q branch, value 2.
    ASSERT_TRUE(Open(d, probe, error, 3000000000LL, 3.2e6, 2, 0, cfg)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    // The last expected call, rtlsdr_read_async, is logged by the reading thread. Copying the log
    // without this wait could miss it.
    ASSERT_TRUE(fake.WaitInRead());
    // The gains are asked for twice, first with null for their count and then with a buffer for
    // the values. Manual gain mode has to come before the gain itself, and the buffer reset before
    // the read, as librtlsdr expects.
    const std::vector<std::string> want = {
        "rtlsdr_open 0", "rtlsdr_get_tuner_type", "rtlsdr_set_agc_mode 0", "rtlsdr_set_offset_tuning 1",
        "rtlsdr_get_tuner_gains null", "rtlsdr_get_tuner_gains buffer", "rtlsdr_set_sample_rate 2560000",
        "rtlsdr_set_tuner_bandwidth 0", "rtlsdr_set_direct_sampling 2", "rtlsdr_set_freq_correction -7",
        "rtlsdr_set_bias_tee 1", "rtlsdr_set_center_freq 2200000000", "rtlsdr_set_tuner_gain_mode 1",
        "rtlsdr_set_tuner_gain " + std::to_string(fake.Gain(17)), "rtlsdr_reset_buffer",
        "rtlsdr_read_async 12 32768"};
    auto log = fake.Log();
    // Takes out each device count query, so the comparison below holds however often and wherever
    // the driver asks for the number of sticks.
    log.erase(std::remove(log.begin(), log.end(), "rtlsdr_get_device_count"), log.end());
    EXPECT_EQ(log, want);
    EXPECT_EQ(d.GainSteps().size(), 29u);

    // Device 5 does not exist here. The answer is refined from the tuner seen at the last open,
    // not from the index in the identifier.
    const TSdrDriverCapabilities caps = d.GetCapabilities(QStringLiteral("RTLSDR:5"));
    EXPECT_EQ(caps.FamilyBadge, QStringLiteral("NOOELEC XTR"));
    EXPECT_EQ(caps.MaxFreqHz, 2200000000LL);
    EXPECT_TRUE(caps.NeedsLoOffsetAvoidDc);
    d.StopAndClose();
    // The tuner seen at the last open still refines after the close.
    EXPECT_TRUE(d.GetCapabilities(QString()).NeedsLoOffsetAvoidDc);

    // An R820T: no offset tuning, the rate and centre raised to their floors.
    fake.SetTunerType(5);
    fake.LogClear();
    // Opens with a centre of 5000 Hz, a rate of 100000 and gain preset 0. They come out as 100000
    // Hz, 250000 and tuner gain mode 0, the tuner's own AGC.
    ASSERT_TRUE(Open(d, probe, error, 5000, 100000, 0, 0));
    const auto r820 = fake.Log();
    EXPECT_FALSE(Contains(r820, "rtlsdr_set_offset_tuning 1"));
    EXPECT_TRUE(Contains(r820, "rtlsdr_set_sample_rate 250000"));
    EXPECT_TRUE(Contains(r820, "rtlsdr_set_center_freq 100000"));
    EXPECT_TRUE(Contains(r820, "rtlsdr_set_tuner_gain_mode 0"));
    // The stick's descriptors have not changed since the first open, so the badge seen earlier
    // came from the tuner type and not from the maker or product.
    EXPECT_EQ(d.GetCapabilities(QString()).FamilyBadge, QStringLiteral("RTL-SDR"));
}

TEST(SdrRtlDriver, GainTableAndDirectSampling)
{
    TFakeRtl fake;
    fake.AddDevice("Realtek", "RTL2838UHIDIR", "", "");
    TRtlSdrHardwareDriver d(kFakeDir);
    TSinkProbe probe;
    QString error;
    ASSERT_TRUE(Open(d, probe, error));
    // The read thread logs its start: wait for it, so it does not land in a table below.
    ASSERT_TRUE(fake.WaitInRead());
    // Transmit overrides the preset: rows 0 and 3 both drop to step 0 in manual mode. Preset 9 is
    // unknown and gets the step of preset 4, and preset 0 on receive goes back to the AGC.
    const struct
    {
        int Preset;
        bool Tx;
        int Mode, Step; // Step −1: no gain sent
    } rows[] = {{2, false, 1, 17}, {3, false, 1, 11}, {4, false, 1, 4}, {1, false, 1, 28}, {9, false, 1, 4},
                {0, false, 0, -1}, {0, true, 1, 0},   {3, true, 1, 0}};
    for (const auto& r : rows) {
        fake.LogClear();
        d.ApplyGainPreset(r.Preset, r.Tx);
        // The mode is sent with each preset and ahead of the gain, so the order of the two calls
        // is part of what is compared.
        std::vector<std::string> want = {"rtlsdr_set_tuner_gain_mode " + std::to_string(r.Mode)};
        if (r.Step >= 0)
            want.push_back("rtlsdr_set_tuner_gain " + std::to_string(fake.Gain(r.Step)));
        EXPECT_EQ(fake.Log(), want) << r.Preset << " tx " << r.Tx;
    }

    fake.LogClear();
    d.ApplyPortSelection(1);
    // Selecting the port already in use sends nothing, so the log below holds one call for two
    // requests.
    d.ApplyPortSelection(1);
    EXPECT_EQ(fake.Log(), std::vector<std::string>{"rtlsdr_set_direct_sampling 1"});
    fake.LogClear();
    d.ApplyPortSelection(0); // back to the tuner
    d.ApplyPortSelection(2);
    EXPECT_EQ(fake.Log(), (std::vector<std::string>{"rtlsdr_set_direct_sampling 0", "rtlsdr_set_direct_sampling 2"}));

    // A tuner without gain steps stays on its AGC.
    d.StopAndClose();
    // The gain steps are read while opening, so the new count takes effect only with the open that
    // follows.
    fake.SetGainCount(0);
    ASSERT_TRUE(Open(d, probe, error));
    ASSERT_TRUE(fake.WaitInRead());
    fake.LogClear();
    // Preset 2 asks for manual gain on a tuner that has steps. With an empty table no step can be
    // picked, and the AGC mode is sent in its place.
    d.ApplyGainPreset(2, false);
    EXPECT_EQ(fake.Log(), std::vector<std::string>{"rtlsdr_set_tuner_gain_mode 0"});
    d.StopAndClose();
    // Closed: nothing reaches the library.
    fake.LogClear();
    d.ApplyGainPreset(2, false);
    d.ApplyPortSelection(1);
    d.RetuneHardware(7000000);
    EXPECT_TRUE(fake.Log().empty());
}

TEST(SdrRtlDriver, StallWarningFollowsTheClock)
{
    TFakeRtl fake;
    fake.AddDevice("Realtek", "RTL2838UHIDIR", "", "");
    // Set before the open so that no block arrives at all: the time without data must count from
    // the start of the stream, not just from the last block.
    fake.SetStall(1);
    TTestClock clock;
    TRtlSdrHardwareDriver d(kFakeDir, clock.Fn());
    TSinkProbe probe;
    QString error, warning;
    ASSERT_TRUE(Open(d, probe, error));
    ASSERT_TRUE(fake.WaitInRead());
    // The test clock starts at 1000 and moves only when the test sets it. At 2800 exactly 1800 ms
    // have passed, which is still healthy; the stall begins at 1801.
    clock.Now = 2800; // 1800 ms: not yet
    EXPECT_TRUE(d.GetStreamHealth(warning));
    EXPECT_TRUE(warning.isEmpty());
    clock.Now = 2801;
    EXPECT_FALSE(d.GetStreamHealth(warning));
    EXPECT_EQ(warning, QStringLiteral("RTL-SDR USB STREAM STALLED - CHECK USB PORT"));
    // Blocks again: healthy at once.
    fake.SetStall(0);
    // The clock stays at 2801 here. The first block stamps that time as the latest data, which
    // clears the stall without a waiting period.
    ASSERT_TRUE(Support::PumpUntil([&] { return probe.Calls.load() > 0; }, 5000ms));
    EXPECT_TRUE(d.GetStreamHealth(warning));
    EXPECT_EQ(probe.Pairs.load(), 16384);
    d.StopAndClose();
    // However far the clock runs on, a closed driver has no stream and so cannot be stalled.
    clock.Now = 99999;
    EXPECT_TRUE(d.GetStreamHealth(warning));

    // A read that ends at once: the start still succeeds, and shows up as a stall.
    fake.SetReadEndsAtOnce(1);
    // Set before the open, which takes it as the time of the last data: 6801 - 5000 = 1801 ms, the
    // first value past the limit.
    clock.Now = 5000;
    ASSERT_TRUE(Open(d, probe, error));
    clock.Now = 6801;
    EXPECT_FALSE(d.GetStreamHealth(warning));
    d.StopAndClose();
}

// Every close cancels, joins, switches the bias-T off and closes; afterwards no
// block reaches the sink. A library without the optional bias-T entry point
// loads and the calls are skipped.
TEST(SdrRtlDriver, CloseSequenceAndNoSinkAfterClose)
{
    TFakeRtl fake;
    fake.AddDevice("Realtek", "RTL2838UHIDIR", "", "");
    // Without pacing the blocks follow each other as fast as the reading thread can deliver them,
    // which makes it likely that the close meets a callback in progress.
    fake.SetPaced(0);
    TRtlSdrHardwareDriver d(kFakeDir);
    TSinkProbe probe;
    QString error;
    ASSERT_TRUE(Open(d, probe, error));
    ASSERT_TRUE(Support::PumpUntil([&] { return probe.Calls.load() > 20; }, 5000ms));
    fake.LogClear();
    d.StopAndClose();
    const int after = probe.Calls.load();
    const auto log = fake.Log();
    ASSERT_GE(log.size(), 3u);
    // The first call and the last two are fixed; what lies between them is left open. The bias-T
    // must go off while the device is still open, hence its place before the close.
    EXPECT_EQ(log.front(), "rtlsdr_cancel_async");
    EXPECT_EQ(log[log.size() - 2], "rtlsdr_set_bias_tee 0");
    EXPECT_EQ(log.back(), "rtlsdr_close");
    // Gives a late block time to arrive, so that an unchanged count means something.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(probe.Calls.load(), after);
    EXPECT_EQ(fake.InRead(), 0);
    EXPECT_EQ(probe.UnderLock.load(), 0);
    fake.LogClear();
    // Closing twice is allowed, which lets callers close without keeping track of whether the
    // driver is open.
    d.StopAndClose(); // nothing open: no library call
    EXPECT_TRUE(fake.Log().empty());

    TFakeRtl noBias(kFakeNoBiasDir);
    noBias.AddDevice("Realtek", "RTL2838UHIDIR", "", "");
    TRtlSdrHardwareDriver nb(kFakeNoBiasDir);
    TSdrAdapterConfig cfg;
    cfg.BiasTeeEnabled = true;
    ASSERT_TRUE(Open(nb, probe, error, 14074000, 2048000, 2, 0, cfg));
    EXPECT_EQ(nb.Api().set_bias_tee, nullptr);
    nb.StopAndClose();
    // The log has not been cleared since the reset, so it covers the open with the bias-T asked
    // for as well as the close that would switch it off.
    for (const std::string& l : noBias.Log())
        EXPECT_EQ(l.find("bias"), std::string::npos) << l;
    EXPECT_TRUE(Contains(noBias.Log(), "rtlsdr_close"));
}

// A close right after the open may cancel before the read has begun (the
// library then has nothing to cancel): it must not hang, and the race of the
// reading thread's callbacks against the close is clean under ThreadSanitizer.
TEST(SdrRtlDriver, CloseRacingTheStream)
{
    TFakeRtl fake;
    fake.AddDevice("Realtek", "RTL2838UHIDIR", "", "");
    fake.SetPaced(0);
    TRtlSdrHardwareDriver d(kFakeDir);
    TSinkProbe probe;
    QString error, warning;
    // Even rounds close right after the open and odd ones wait a millisecond, so the close meets
    // the reading thread before, at and after the start of its read. Options and health are
    // touched in between, as both share state with the callback.
    for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(Open(d, probe, error));
        if (i % 2)
            std::this_thread::sleep_for(1ms);
        TSdrAdapterConfig swap;
        swap.SwapIQ = i % 3 == 0;
        d.ApplyAdapterLiveOptions(swap);
        d.GetStreamHealth(warning);
        d.StopAndClose();
        const int after = probe.Calls.load();
        // The read must have returned by the time StopAndClose does, otherwise the next round
        // would open a device that is still being read.
        EXPECT_EQ(fake.InRead(), 0);
        std::this_thread::sleep_for(1ms);
        EXPECT_EQ(probe.Calls.load(), after);
    }
    EXPECT_EQ(probe.UnderLock.load(), 0);
}

// ---------------------------------------------------------------- end to end

namespace {

using Service::SDRPlay::TSdrPlayPanadapterService;

// The RTL-SDR driver as the engine's backend, with its sink wrapped to check that
// neither the driver's lock nor any engine lock is held where the sink lands.
class TCheckedRtlDriver final : public ISdrHardwareDriver
{
public:
    // The counter is kept by reference and has to outlive the driver, which the engine owns and
    // destroys.
    explicit TCheckedRtlDriver(std::atomic<int>& AViolations) : FInner(kFakeDir), FViolations(AViolations) {}
    // Null until the engine exists, since the driver has to be built first and handed to the
    // engine's constructor. The sink checks for null, and the test sets this before the start.
    TSdrPlayPanadapterService* Engine = nullptr;
    std::atomic<int> SinkCalls{0};

    TSdrBackendKind GetBackendKind() const override { return FInner.GetBackendKind(); }
    bool IsDriverAvailable() override { return FInner.IsDriverAvailable(); }
    std::vector<TSdrEnumeratedDevice> EnumerateDevices(const TSdrAdapterConfig& A) override
    {
        return FInner.EnumerateDevices(A);
    }
    TSdrDriverCapabilities GetCapabilities(const QString& A) override { return FInner.GetCapabilities(A); }
    bool ChooseSampleRateForSpan(const QString& A, double S, std::int32_t P, double& R, std::int32_t& D) override
    {
        return FInner.ChooseSampleRateForSpan(A, S, P, R, D);
    }
    bool OpenAndStart(const QString& AId, std::int64_t AHz, double ARate, std::int32_t ADecim, std::int32_t AGain,
                      std::int32_t APort, const TSdrAdapterConfig& ACfg, TSdrIqPushProc ASink,
                      QString& AError) override
    {
        // Copies the engine's sink but keeps a plain pointer to this object, so the stream must be
        // stopped before the wrapper goes away. The locks are examined on the reading thread, just
        // before the block is passed on.
        auto checked = [this, ASink](const float* AIq, int APairs) {
            if (FInner.IsLockHeldByCallingThread() || (Engine && Engine->LocksHeldByCallingThread() != 0))
                ++FViolations;
            ++SinkCalls;
            ASink(AIq, APairs);
        };
        return FInner.OpenAndStart(AId, AHz, ARate, ADecim, AGain, APort, ACfg, checked, AError);
    }
    void StopAndClose() noexcept override { FInner.StopAndClose(); }
    void RetuneHardware(std::int64_t A) override { FInner.RetuneHardware(A); }
    void ApplyGainPreset(std::int32_t A, bool T) override { FInner.ApplyGainPreset(A, T); }
    void ApplyPortSelection(std::int32_t A) override { FInner.ApplyPortSelection(A); }
    void ApplyAdapterLiveOptions(const TSdrAdapterConfig& A) override { FInner.ApplyAdapterLiveOptions(A); }
    bool GetStreamHealth(QString& A) override { return FInner.GetStreamHealth(A); }

private:
    TRtlSdrHardwareDriver FInner;
    std::atomic<int>& FViolations;
};

} // namespace

// The engine lists the stand-in stick, starts it, and its frames show the tone at
// its frequency within one display bin.
TEST(SdrRtlDriver, EngineStreamsTheStickAndShowsItsTone)
{
    TFakeRtl fake;
    fake.AddDevice("RTLSDRBlog", "Blog V4", "00000042", "");
    constexpr double kToneOffsetHz = 60000;
    fake.SetToneOffsetHz(kToneOffsetHz);
    // The counter and the frames are declared ahead of the engine, so they are destroyed after it
    // and its callbacks do not outlive them.
    std::atomic<int> violations{0};
    std::vector<Model::Sdr::TSdrSpectrumFrame> frames;
    Service::SDRPlay::TSdrExtDrivers drivers;
    // The raw pointer stays usable for the counters after the engine has taken ownership one line
    // below, but only as long as the engine lives.
    auto* checked = new TCheckedRtlDriver(violations);
    drivers[0] = TSdrDriverPtr(checked);
    TSdrPlayPanadapterService engine(std::move(drivers));
    checked->Engine = &engine;
    // The vector has no lock, so frames must be delivered on the thread that pumps, the same one
    // that reads the vector.
    engine.SetOnFrame([&](const Model::Sdr::TSdrSpectrumFrame& F) { frames.push_back(F); });

    const auto devices = engine.GetDevices();
    int index = -1;
    // Start takes a position in the engine's own list, which may hold other entries too, so the
    // stick is looked up by its label.
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].DisplayName == QStringLiteral("RTL-SDR Blog V4 (00000042)"))
            index = int(i);
    ASSERT_GE(index, 0);
    EXPECT_EQ(devices[std::size_t(index)].Backend, sbkRtlSdr);
    EXPECT_EQ(devices[std::size_t(index)].DeviceId, QStringLiteral("RTLSDR:0"));

    engine.SetSpanPreset(Model::Sdr::ssp200k);
    QString status;
    ASSERT_TRUE(engine.Start(index, status)) << status.toStdString();
    EXPECT_TRUE(status.startsWith(QStringLiteral("RTL-SDR Blog V4 (00000042) LIVE @ "))) << status.toStdString();
    const auto plan = engine.CurrentPlan();
    const double toneHz = plan.FftCenterDisplayHz + kToneOffsetHz;
    // The peak search further down covers just the view. A tone outside it would leave some other
    // bin as the strongest, so this is settled first.
    ASSERT_GT(toneHz, double(plan.ViewStartHz));
    ASSERT_LT(toneHz, double(plan.ViewEndHz));

    // Wait for frames whose spectrum has settled on the stream.
    ASSERT_TRUE(Support::PumpUntil(
        [&] {
            int running = 0;
            for (const auto& f : frames)
                running += f.IsRunning && f.BinsDb ? 1 : 0;
            return running >= 12;
        },
        10000ms));
    // Stopped before the frames are read. The search then takes the last one that was running and
    // had bins, which passes over frames marked as not running.
    engine.Stop();
    const Model::Sdr::TSdrSpectrumFrame* last = nullptr;
    for (const auto& f : frames)
        if (f.IsRunning && f.BinsDb)
            last = &f;
    ASSERT_NE(last, nullptr);
    const std::vector<float>& bins = *last->BinsDb;
    ASSERT_EQ(bins.size(), 4096u);
    const auto peak = std::max_element(bins.begin(), bins.end()) - bins.begin();
    const double span = double(last->ViewEndHz - last->ViewStartHz);
    // The 4096 bins include both edges of the view, so there are 4095 steps between them: bin 0
    // lies at ViewStartHz and bin 4095 at ViewEndHz. A view of 200000 Hz would have steps of about
    // 48.8 Hz.
    const double binHz = span / 4095;
    const double peakHz = double(last->ViewStartHz) + double(peak) / 4095 * span;
    // One display bin, with room for the rounding of the bin's own frequency.
    EXPECT_LE(std::abs(peakHz - toneHz), binHz * (1 + 1e-9)) << "peak bin " << peak << " at " << peakHz;
    EXPECT_EQ(last->Backend, sbkRtlSdr);
    EXPECT_GT(checked->SinkCalls.load(), 0);
    EXPECT_EQ(violations.load(), 0);
}
