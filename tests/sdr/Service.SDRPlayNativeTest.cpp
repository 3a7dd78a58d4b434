// The panadapter engine's SDRplay path on the stand-in libsdrplay_api.so: the
// device entries, the start sequence and the parameter fields it writes, the
// release after every failure past selection, the gain, antenna and adapter
// set-ups and retuning with their update reasons, the stream callback's guards and
// reset, the events raised on the library's own thread (run under ThreadSanitizer
// too), and the stop sequence.
#include "Service.SDRPlay.h"

#include "FakeSdrPlayScript.h"
#include "Support.Pump.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Service::SDRPlay;
using namespace Model::Sdr;
using namespace SdrTest;
using namespace std::chrono_literals;

namespace {

// One device for the fake library to list. Make adds them in the order given, so a device's place
// in the initializer list is the index that Start and RawRspIndex use.
struct TRsp
{
    const char* Serial;
    int HwVer;
};

// (reason, extended reason) of each Update line.
std::vector<std::pair<std::string, std::string>> Reasons(const std::vector<std::string>& AUpdates)
{
    // Keeps the order of the log, so comparing the result with an expected list checks the
    // sequence of updates as well as their content.
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& l : AUpdates)
        out.emplace_back(Field(l, "reason"), Field(l, "ext"));
    return out;
}

// The highest display value within 3 pixels of AHz.
float LevelAt(const TSdrSpectrumFrame& AFrame, double AHz)
{
    // A frame without bins gives a level far below the thresholds the tests compare with (-20 and
    // -70), so it counts as showing no tone.
    if (!AFrame.BinsDb || AFrame.BinsDb->empty())
        return -999;
    const auto& bins = *AFrame.BinsDb;
    const double span = double(AFrame.ViewEndHz - AFrame.ViewStartHz);
    // Maps the view linearly onto the bins, with ViewStartHz at index 0 and ViewEndHz at the last
    // index. In a 500 kHz view of 4096 bins, a tone 100 kHz above the start lands on 0.2 * 4095 =
    // 819.
    const int px = int(std::lround((AHz - double(AFrame.ViewStartHz)) / span * double(bins.size() - 1)));
    float best = -999;
    // The 3 pixel margin allows for rounding and a peak that falls between bins. Both ends are
    // clamped to the array; a frequency more than 3 pixels outside the view leaves the loop empty
    // and the result at -999.
    for (int i = std::max(0, px - 3); i <= std::min(int(bins.size()) - 1, px + 3); ++i)
        best = std::max(best, bins[std::size_t(i)]);
    return best;
}

// Fixture that ties one fake library to one engine. A test scripts Fake, drives Engine, then reads
// the library calls back from Fake's log and the published frames from Frames. Tests that loop
// over models drop the engine, reset the fake and build both up again for each case.
class SdrPlayEngine : public ::testing::Test
{
protected:
    // The engine publishes a stopped frame from its destructor, and the handler appends it to
    // Frames. Frames is declared last and would be destroyed first, so the engine has to go here,
    // while Frames and Fake still exist.
    void TearDown() override { Engine.reset(); }

    void Make(std::initializer_list<TRsp> ADevices, const std::string& ADir = kSdrPlayFullDir)
    {
        // Devices are added before the engine is built because Start works on the list of an
        // earlier scan. A device added afterwards would need a ScanDevices call before Start could
        // index it.
        for (const TRsp& d : ADevices)
            Fake.AddDevice(d.Serial, d.HwVer);
        Engine = std::make_unique<TSdrPlayPanadapterService>(
            TSdrExtDrivers{}, std::make_unique<Api::SDRPlay::TSdrPlayApiLibrary>(ADir));
        // Needs no mutex: the engine calls the handler on the main thread, either while the test
        // pumps the event loop or directly from within a call such as Stop.
        Engine->SetOnFrame([this](const TSdrSpectrumFrame& F) { Frames.push_back(F); });
    }
    // One device of this model, started at 14.074 MHz with a 500 kHz view.
    void StartOne(int AHwVer, const char* ASerial = "2108DX01")
    {
        Make({{ASerial, AHwVer}});
        // The span is set before Start so that the stream opens with it. The log is cleared after
        // Start, which leaves callers only the updates their own calls cause, not those of the
        // start sequence.
        Engine->SetSpanPreset(ssp500k);
        QString status;
        ASSERT_TRUE(Engine->Start(0, status)) << status.toStdString();
        Fake.LogClear();
    }
    bool WaitFrame(const std::function<bool(const TSdrSpectrumFrame&)>& AWanted)
    {
        // Searches every frame kept so far, so one that arrived before the call can satisfy it. A
        // test that needs a newer frame clears Frames first. Stopped frames are excluded by
        // IsRunning.
        return Support::PumpUntil([&] {
            return std::any_of(Frames.begin(), Frames.end(), [&](const TSdrSpectrumFrame& F) {
                return F.IsRunning && AWanted(F);
            });
        }, 10s);
    }

    TFakeSdrPlay Fake;
    std::unique_ptr<TSdrPlayPanadapterService> Engine;
    std::vector<TSdrSpectrumFrame> Frames;
};

} // namespace

// ---------------------------------------------------------------- listing

TEST_F(SdrPlayEngine, DeviceEntriesComeFirstAndNameEachModel)
{
    // The third and fourth serials yield no usable text, so their ids fall back to the position
    // counted from one: index 2 becomes "#3". Hardware version 9 has no model name, so the label
    // shows the number instead.
    Make({{"1234ABCD", kRsp1}, {"2108DX01", kRspDx}, {"\x01\x02 ", kRsp2}, {"", kRspDuo}, {"ZZ9", 9}});
    const std::vector<TSdrDeviceEntry> list = Engine->GetDevices();
    struct TWant
    {
        const char* Id;
        const char* Name;
        const char* Serial;
        int HwVer;
    } want[] = {
        {"SDRPLAY:1234ABCD", "SDRplay RSP1 (1234ABCD)", "1234ABCD", kRsp1},
        {"SDRPLAY:2108DX01", "SDRplay RSPdx (2108DX01)", "2108DX01", kRspDx},
        {"SDRPLAY:#3", "SDRplay RSP2 #3", "SDRPLAY:#3", kRsp2},
        {"SDRPLAY:#4", "SDRplay RSPduo #4", "SDRPLAY:#4", kRspDuo},
        {"SDRPLAY:ZZ9", "SDRplay RSP (HW 9) (ZZ9)", "ZZ9", 9},
    };
    // The five devices plus the simulator, which the engine lists even when the library reports
    // nothing.
    ASSERT_EQ(list.size(), 6u);
    for (std::size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(list[k].DeviceId, QString::fromLatin1(want[k].Id));
        EXPECT_EQ(list[k].DisplayName, QString::fromLatin1(want[k].Name));
        EXPECT_EQ(list[k].SerialNo, QString::fromLatin1(want[k].Serial));
        EXPECT_EQ(list[k].HwVer, want[k].HwVer);
        EXPECT_EQ(list[k].Backend, sbkSdrPlay);
        // -1 means the entry belongs to no slot of the external drivers table; the engine serves
        // it through its own SDRplay path. RawRspIndex is the zero-based place in the library's
        // listing, one less than the "#n" of a device without a serial.
        EXPECT_EQ(list[k].DriverIndex, -1);
        EXPECT_EQ(list[k].RawRspIndex, int(k));
        EXPECT_EQ(list[k].Capabilities.FamilyBadge, TSdrDriverCapabilities::CreateDefault(sbkSdrPlay).FamilyBadge);
    }
    EXPECT_TRUE(list[5].IsSimulator);
    EXPECT_EQ(Engine->StatusSummary(), QStringLiteral("Found 5 physical SDR receiver(s) + Network IQ & Sim"));
    EXPECT_EQ(Fake.Calls(),
              (std::vector<std::string>{"Open", "ApiVersion", "LockDeviceApi", "GetDevices", "UnlockDeviceApi"}));
    ASSERT_EQ(Fake.Lines("GetDevices").size(), 1u);
    EXPECT_EQ(Fake.Lines("GetDevices")[0], "GetDevices max=16");

    // A failing query lists none of them, and the device lock is still released;
    // the session stays open across scans.
    Fake.LogClear();
    Fake.SetError("GetDevices", 3);
    QString status;
    EXPECT_EQ(Engine->ScanDevices(status).size(), 1u);
    EXPECT_EQ(status, QStringLiteral("Multi-SDR Ready - No USB SDR detected (Sim, rtl_tcp & SpyServer available)"));
    EXPECT_EQ(Fake.Calls(), (std::vector<std::string>{"LockDeviceApi", "GetDevices", "UnlockDeviceApi"}));
}

TEST_F(SdrPlayEngine, WithoutTheLibraryOrItsLockCalls)
{
    // An empty directory makes loading the library fail. The engine must still come up and list
    // the simulator alone, although the fake has a device to offer.
    QTemporaryDir empty;
    Make({{"1234ABCD", kRsp1}}, empty.path().toStdString());
    EXPECT_FALSE(Engine->IsApiDllAvailable());
    ASSERT_EQ(Engine->GetDevices().size(), 1u);
    EXPECT_TRUE(Engine->GetDevices()[0].IsSimulator);
    Engine.reset();

    TFakeSdrPlay noLock(kSdrPlayNoLockDir);
    noLock.AddDevice("1234ABCD", kRsp1);
    TSdrPlayPanadapterService unlocked(TSdrExtDrivers{},
                                       std::make_unique<Api::SDRPlay::TSdrPlayApiLibrary>(kSdrPlayNoLockDir));
    ASSERT_EQ(unlocked.GetDevices().size(), 2u);
    EXPECT_EQ(unlocked.GetDevices()[0].DeviceId, QStringLiteral("SDRPLAY:1234ABCD"));
    QString status;
    ASSERT_TRUE(unlocked.Start(0, status)) << status.toStdString();
    // Without the lock calls the log reads Open, ApiVersion, GetDevices, SelectDevice, so
    // selection is at index 3. With them, index 3 would be GetDevices. It also shows that
    // GetDevices on the engine returns the stored list, since two calls to it add no further
    // query.
    EXPECT_EQ(noLock.Calls()[3], "SelectDevice");
    unlocked.Stop();
}

// ---------------------------------------------------------------- start and stop

TEST_F(SdrPlayEngine, StartSelectsSetsTheFieldsThenStreams)
{
    // Two devices, and the second one started, so that a start which ignored the index would
    // select the wrong serial.
    Make({{"1234ABCD", kRsp1}, {"2108DX01", kRspDx}});
    TSdrAdapterConfig cfg;
    cfg.PpmCorrection = 3;
    // Stored before Start, so the correction has to be among the parameters already written when
    // Init runs; the ppm field of the Init line below checks that.
    Engine->SetAdapterConfig(QStringLiteral("SDRPLAY:2108DX01"), cfg);
    Engine->SetSpanPreset(ssp500k);
    Fake.LogClear();
    QString status;
    ASSERT_TRUE(Engine->Start(1, status));
    EXPECT_EQ(status, QStringLiteral("SDRplay RSPdx (2108DX01) LIVE @ 2.0 MS/s"));
    EXPECT_EQ(Engine->StatusSummary(), status);
    EXPECT_TRUE(Engine->IsRunning());

    const std::vector<std::string> calls = Fake.Calls();
    // Guards the begin() + 5 below, which would run past the end of a shorter log.
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 5),
              (std::vector<std::string>{"LockDeviceApi", "SelectDevice", "UnlockDeviceApi", "GetDeviceParams", "Init"}));
    ASSERT_EQ(Fake.Lines("SelectDevice").size(), 1u);
    EXPECT_EQ(Fake.Lines("SelectDevice")[0], "SelectDevice 2108DX01 tuner=1 duo=1");
    const std::string init = Fake.Lines("Init").at(0);
    // The fields as they stood at the moment of Init. The tuner frequency is compared with the
    // engine's own plan instead of a constant, and the 600 kHz bandwidth is wider than the 500 kHz
    // view.
    const std::pair<const char*, std::string> fields[] = {
        {"fs", "2000000"}, {"ppm", "3"},   {"if", "0"},   {"lo", "1"},  {"bw", "600"},
        {"rf", std::to_string(Engine->HwTuneHz())}, {"dc", "1"}, {"iq", "1"}, {"dec", "0/1"},
    };
    for (const auto& f : fields)
        EXPECT_EQ(Field(init, f.first), f.second) << f.first << " in " << init;
    // Then the antenna, gain and adapter set-ups, on tuner A.
    const std::vector<std::string> updates = Fake.Lines("Update");
    // In order: antenna, gain, AGC, ppm, bias tee. On the RSPdx the antenna and the bias tee
    // travel in the extended reason, which is why their plain reason is 0x0.
    EXPECT_EQ(Reasons(updates), (std::vector<std::pair<std::string, std::string>>{
                                    {"0x0", "0x4"}, {"0x8000", "0x0"}, {"0x1000000", "0x0"},
                                    {"0x2", "0x0"}, {"0x0", "0x2"}}));
    for (const std::string& u : updates)
        EXPECT_EQ(Field(u, "tuner"), "1");
    EXPECT_TRUE(Support::PumpUntil([&] { return Fake.BlocksDelivered() > 10; }, 10s));

    Fake.LogClear();
    Engine->Stop();
    const std::vector<std::string> down = Fake.Log();
    // Exactly two calls, with the stream shut down before the device is given back. Unlike
    // selection, the release is not wrapped in the device lock.
    ASSERT_EQ(down.size(), 2u);
    EXPECT_EQ(down[0], "Uninit");
    EXPECT_EQ(down[1], "ReleaseDevice 2108DX01");
    EXPECT_FALSE(Fake.Streaming());
    EXPECT_FALSE(Engine->IsRunning());
}

TEST_F(SdrPlayEngine, EveryFailureAfterSelectionReleases)
{
    // Call names the library call that fails, or is null when GetDeviceParams succeeds but hands
    // back no parameters, hence "Error 0" in that status. Released is false only for SelectDevice,
    // because no device was taken yet.
    struct TCase
    {
        const char* Call;
        bool ParamsMissing;
        const char* Status;
        bool Released;
    } cases[] = {
        {"SelectDevice", false, "SDRplay SelectDevice failed: sdrplay_api_HwError", false},
        {"GetDeviceParams", false, "SDRplay GetDeviceParams failed: sdrplay_api_HwError", true},
        {nullptr, true, "SDRplay GetDeviceParams failed: SDRplay Error 0", true},
        {"Init", false, "SDRplay Init failed: sdrplay_api_HwError", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Status);
        // The old engine goes first, so that nothing it does on its way down lands in the freshly
        // reset log. Reset also drops the devices and errors of the previous case, so Make adds
        // the device again.
        Engine.reset();
        Fake.Reset();
        Make({{"2108DX01", kRspDx}});
        Fake.SetErrorText(4, "sdrplay_api_HwError");
        if (c.Call)
            Fake.SetError(c.Call, 4);
        Fake.SetParamsMissing(c.ParamsMissing ? 1 : 0);
        Fake.LogClear();
        QString status;
        EXPECT_FALSE(Engine->Start(0, status));
        EXPECT_EQ(status, QString::fromLatin1(c.Status));
        EXPECT_EQ(Engine->StatusSummary(), status);
        EXPECT_FALSE(Engine->IsRunning());
        EXPECT_EQ(Fake.Lines("ReleaseDevice").size(), c.Released ? 1u : 0u);
        // In none of these cases did Init succeed, so there is no stream to shut down and only the
        // selection has to be undone.
        EXPECT_TRUE(Fake.Lines("Uninit").empty());
        // A later stop has nothing left to release.
        Fake.LogClear();
        Engine->Stop();
        EXPECT_TRUE(Fake.Log().empty());
    }
}

TEST_F(SdrPlayEngine, SessionOpenedByALaterScanAndStopIgnoresErrors)
{
    Fake.SetError("Open", 7);
    Make({{"2108DX01", kRspDx}});
    // No session: nothing listed yet; the next scan opens it.
    ASSERT_EQ(Engine->GetDevices().size(), 1u);
    Fake.SetError("Open", 0);
    QString status;
    Engine->ScanDevices(status);
    ASSERT_EQ(Engine->GetDevices().size(), 2u);

    // Errors on the way down change nothing: the stream is down and the device free.
    ASSERT_TRUE(Engine->Start(0, status));
    Fake.SetError("Uninit", 9);
    Fake.SetError("ReleaseDevice", 9);
    Engine->Stop();
    EXPECT_FALSE(Engine->IsRunning());
    EXPECT_FALSE(Fake.Streaming());
    // Stop delivers its stopped frame before it returns, so the last frame can be read without
    // pumping the event loop.
    ASSERT_FALSE(Frames.empty());
    EXPECT_EQ(Frames.back().StatusSummary, QStringLiteral("Panadapter Stopped"));
    // Only Uninit recovers here. ReleaseDevice keeps failing, and the second start must succeed
    // all the same.
    Fake.SetError("Uninit", 0);
    ASSERT_TRUE(Engine->Start(0, status)) << status.toStdString();
    Engine->Stop();
}

// ---------------------------------------------------------------- set-ups

TEST_F(SdrPlayEngine, GainSetUpByPresetAndTransmit)
{
    // Lna, Gr and Agc are the values expected in the log. Agc is only a prefix: "0/" accepts
    // whatever set point follows when the AGC is off, while "2/-35" pins both parts.
    struct TCase
    {
        int HwVer;
        TSdrGainPreset Preset;
        bool Tx;
        const char* Lna;
        const char* Gr;
        const char* Agc;
    } cases[] = {
        {kRspDx, sgpNormal, false, "6", "40", "0/"},  {kRspDx, sgpContest, false, "9", "46", "0/"},
        {kRspDx, sgpContest, true, "18", "59", "0/"}, {kRsp1, sgpContest, false, "2", "46", "0/"},
        {kRsp1, sgpAutoAgc, false, "1", "40", "2/-35"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.HwVer << " preset " << int(c.Preset) << " tx " << c.Tx);
        Engine.reset();
        Fake.Reset();
        Make({{"2108DX01", c.HwVer}});
        // Puts the engine on 7.1 MHz before the start, so the later notification with the same
        // frequency changes only the transmit flag. A retune would add updates and break the exact
        // list of two.
        Engine->NotifyRigState(7100000, false);
        QString status;
        ASSERT_TRUE(Engine->Start(0, status));
        Fake.LogClear();
        Engine->SetGainPreset(c.Preset);
        if (c.Tx) {
            // Drops the two updates of the preset itself, leaving only those caused by keying.
            Fake.LogClear();
            Engine->NotifyRigState(7100000, true);
        }
        const std::vector<std::string> updates = Fake.Lines("Update");
        ASSERT_EQ(Reasons(updates), (std::vector<std::pair<std::string, std::string>>{{"0x8000", "0x0"},
                                                                                        {"0x1000000", "0x0"}}));
        EXPECT_EQ(Field(updates[0], "lna"), c.Lna);
        EXPECT_EQ(Field(updates[0], "gr"), c.Gr);
        EXPECT_EQ(Field(updates[1], "agc").rfind(c.Agc, 0), 0u) << updates[1];
    }
    // Keying and unkeying: the transmit row, then the preset again.
    Engine->NotifyRigState(7100000, true);
    Fake.LogClear();
    Engine->NotifyRigState(7100000, false);
    ASSERT_EQ(Fake.Lines("Update").size(), 2u);
    // The engine here is the one left running by the last case, an RSP1 with the AGC preset, so
    // these values repeat that row. Reordering the cases changes what is expected here.
    EXPECT_EQ(Field(Fake.Lines("Update")[0], "lna"), "1");
    EXPECT_EQ(Field(Fake.Lines("Update")[0], "gr"), "40");
    EXPECT_EQ(Field(Fake.Lines("Update")[1], "agc"), "2/-35");
}

TEST_F(SdrPlayEngine, AntennaSetUpPerModel)
{
    // A null Reason marks a model without a selectable antenna: the choice must then cause no
    // update at all.
    struct TCase
    {
        int HwVer;
        TSdrAntennaChoice Choice;
        const char* Reason;
        const char* Ext;
        const char* Fields; // "key=value" pairs the update carries
    } cases[] = {
        {kRsp2, sacAntB, "0x300", "0x0", "ant2=6 am2=0"},       {kRsp2, sacAntCOrHiZ, "0x300", "0x0", "ant2=5 am2=1"},
        {kRspDuo, sacAntCOrHiZ, "0x10000000", "0x0", "duoam=1"}, {kRspDuo, sacAntA, "0x10000000", "0x0", "duoam=0"},
        {kRspDx, sacAntB, "0x0", "0x4", "dxant=1"},             {kRspDxR2, sacAntCOrHiZ, "0x0", "0x4", "dxant=2"},
        {kRsp1, sacAntB, nullptr, nullptr, ""},                  {kRsp1A, sacAntCOrHiZ, nullptr, nullptr, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.HwVer << " antenna " << int(c.Choice));
        Engine.reset();
        Fake.Reset();
        StartOne(c.HwVer);
        Engine->SetAntennaChoice(c.Choice);
        const std::vector<std::string> updates = Fake.Lines("Update");
        if (!c.Reason) {
            EXPECT_TRUE(updates.empty());
            continue;
        }
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(Field(updates[0], "reason"), c.Reason);
        EXPECT_EQ(Field(updates[0], "ext"), c.Ext);
        // The spaces on both sides make the match cover whole pairs: without the trailing one,
        // "dxant=1" would also be found in "dxant=10". Where two pairs are given, they have to
        // stand side by side in that order.
        EXPECT_NE((updates[0] + " ").find(std::string(" ") + c.Fields + " "), std::string::npos) << updates[0];
    }
}

TEST_F(SdrPlayEngine, AdapterSetUpPpmThenBiasTeePerModel)
{
    struct TCase
    {
        int HwVer;
        const char* Reason;
        const char* Ext;
        const char* Field;
    } cases[] = {
        {kRsp2, "0x80", "0x0", "bt2"},   {kRspDuo, "0x8000000", "0x0", "btduo"}, {kRspDx, "0x0", "0x2", "btdx"},
        {kRspDxR2, "0x0", "0x2", "btdx"}, {kRsp1B, "0x10", "0x0", "bt1a"},       {kRsp1A, "0x10", "0x0", "bt1a"},
        {kRsp1, nullptr, nullptr, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.HwVer);
        Engine.reset();
        Fake.Reset();
        StartOne(c.HwVer);
        TSdrAdapterConfig cfg;
        cfg.PpmCorrection = -4;
        cfg.BiasTeeEnabled = true;
        // The id is taken from the list because only the profile of the running device is applied
        // live.
        Engine->SetAdapterConfig(Engine->GetDevices()[0].DeviceId, cfg);
        const std::vector<std::string> updates = Fake.Lines("Update");
        // The ppm update comes first for every model; the RSP1 has no bias tee and gets that one
        // alone.
        ASSERT_EQ(updates.size(), c.Reason ? 2u : 1u);
        EXPECT_EQ(Field(updates[0], "reason"), "0x2");
        EXPECT_EQ(Field(updates[0], "ppm"), "-4");
        if (c.Reason) {
            EXPECT_EQ(Field(updates[1], "reason"), c.Reason);
            EXPECT_EQ(Field(updates[1], "ext"), c.Ext);
            EXPECT_EQ(Field(updates[1], c.Field), "1");
        }
    }
}

TEST_F(SdrPlayEngine, RetuningReasonsForSpanTuneAndRigTracking)
{
    StartOne(kRspDx);
    // A wider span: a new rate, then its bandwidth; the centre stays.
    Engine->SetSpanPreset(ssp2M);
    std::vector<std::string> u = Fake.Lines("Update");
    ASSERT_EQ(Reasons(u), (std::vector<std::pair<std::string, std::string>>{{"0x1", "0x0"}, {"0x40000", "0x0"}}));
    // With the tuning plan's factor of 1.12, a 2 MHz view needs 2.24 MS/s, which 2 MS/s cannot
    // give, so the rate steps up to 5 MS/s.
    EXPECT_EQ(Field(u[0], "fs"), "5000000");
    EXPECT_EQ(Field(u[1], "bw"), "5000");

    Engine->SetSpanPreset(ssp100k);
    Fake.LogClear();
    // Rig tracking: bandwidth and tuner in one update.
    Engine->NotifyRigState(14200000, false);
    u = Fake.Lines("Update");
    // Both reasons in one call: 0x40000 for the bandwidth plus 0x20000 for the tuner gives
    // 0x60000. The change of span below sends the same two as separate updates.
    ASSERT_EQ(Reasons(u), (std::vector<std::pair<std::string, std::string>>{{"0x60000", "0x0"}}));
    EXPECT_EQ(Field(u[0], "rf"), std::to_string(Engine->HwTuneHz()));
    EXPECT_EQ(Field(u[0], "bw"), "200");

    // The whole band: same rate, a new centre.
    Fake.LogClear();
    Engine->SetSpanPreset(sspWholeBand);
    u = Fake.Lines("Update");
    ASSERT_EQ(Reasons(u), (std::vector<std::pair<std::string, std::string>>{{"0x40000", "0x0"}, {"0x20000", "0x0"}}));
    EXPECT_EQ(Field(u[1], "rf"), std::to_string(Engine->HwTuneHz()));
    // The whole band view is placed by the band's edges and not by the VFO; the tuning plan's
    // table has 14 175 000 as the centre for 20 m.
    EXPECT_NE(Engine->HwTuneHz(), 14200000);

    // Nothing reaches the library once stopped.
    Engine->Stop();
    Fake.LogClear();
    Engine->SetSpanPreset(ssp2M);
    Engine->SetGainPreset(sgpContest);
    Engine->SetAntennaChoice(sacAntB);
    Engine->NotifyRigState(7100000, true);
    EXPECT_TRUE(Fake.Lines("Update").empty());
}

// ---------------------------------------------------------------- stream and events

TEST_F(SdrPlayEngine, StreamCallbackIgnoresEmptyBlocksAndResetRestartsSmoothing)
{
    Make({{"2108DX01", kRspDx}});
    // In manual mode blocks arrive only through Deliver, so the test decides exactly which samples
    // and which reset flag the engine sees.
    Fake.SetManual(1);
    Engine->SetSpanPreset(ssp500k);
    QString status;
    ASSERT_TRUE(Engine->Start(0, status));
    const double centre = double(Engine->HwTuneHz());
    // The tones lie on opposite sides of the centre, 250 kHz apart, so the 3 pixel search around
    // one cannot pick up the other.
    const double a = centre + 100000, b = centre - 150000;
    // Null arrays and empty blocks are dropped before they reach the ring.
    ASSERT_TRUE(Fake.Deliver(1, 4096, 100000, 0));
    ASSERT_TRUE(Fake.Deliver(2, 4096, 100000, 0));
    ASSERT_TRUE(Fake.Deliver(3, 4096, 100000, 0));
    // Twice the window: the 500 kHz view is decimated by two.
    ASSERT_TRUE(Fake.Deliver(0, 16384, 100000, 0));
    ASSERT_TRUE(WaitFrame([&](const TSdrSpectrumFrame& F) { return LevelAt(F, a) > -20; }));

    // The other tone with the reset flag: the history starts over, so the old
    // tone is gone within two frames instead of fading out over many.
    Frames.clear();
    ASSERT_TRUE(Fake.Deliver(0, 16384, -150000, 1));
    ASSERT_TRUE(Support::PumpUntil([&] {
        // Counts the frames in which the new tone is visible; waiting for two guarantees that
        // oldTone below gets both of its entries.
        int seen = 0;
        for (const auto& f : Frames)
            seen += f.IsRunning && LevelAt(f, b) > -70 ? 1 : 0;
        return seen >= 2;
    }, 10s));
    std::vector<float> oldTone;
    for (const auto& f : Frames)
        if (f.IsRunning && LevelAt(f, b) > -70 && oldTone.size() < 2)
            oldTone.push_back(LevelAt(f, a));
    // The minimum is tested, so one of the two frames may still show the old tone as long as the
    // other has lost it.
    EXPECT_LT(*std::min_element(oldTone.begin(), oldTone.end()), -100) << oldTone[0] << " " << oldTone[1];
    Engine->Stop();
}

TEST_F(SdrPlayEngine, OverloadAndGainEventsFromTheLibrarysThread)
{
    Make({{"2108DX01", kRspDx}});
    Fake.SetManual(1);
    QString status;
    ASSERT_TRUE(Engine->Start(0, status));
    ASSERT_TRUE(Fake.Deliver(0, 8192, 100000, 0));
    ASSERT_TRUE(WaitFrame([](const TSdrSpectrumFrame& F) { return !F.OverloadWarning; }));

    // Detected: acknowledged on the event thread before the callback returns.
    Fake.LogClear();
    ASSERT_TRUE(Fake.RaiseEvent(1, 1, 0, 0));
    // Read without waiting, because the acknowledgement has to be in the log by the time
    // RaiseEvent returns.
    const std::vector<std::string> acks = Fake.Lines("Update");
    ASSERT_EQ(acks.size(), 1u);
    // The first 40 characters are exactly the tuner, reason and extended reason; the parameter
    // fields after them do not matter here.
    EXPECT_EQ(acks[0].substr(0, 40), "Update tuner=1 reason=0x4000000 ext=0x0 ");
    Frames.clear();
    ASSERT_TRUE(WaitFrame([](const TSdrSpectrumFrame& F) { return F.OverloadWarning; }));

    // Corrected: the warning clears (and is acknowledged the same way).
    ASSERT_TRUE(Fake.RaiseEvent(1, 1, 0, 1));
    EXPECT_EQ(Fake.Lines("Update").size(), 2u);
    // Frames from before the overload also had no warning and would satisfy the wait at once. No
    // new block is delivered either, so the engine has to keep publishing from the samples it has.
    Frames.clear();
    ASSERT_TRUE(WaitFrame([](const TSdrSpectrumFrame& F) { return !F.OverloadWarning; }));

    ASSERT_TRUE(Fake.RaiseEvent(0, 1, 37.5, 0));
    // 37.5 is exact in binary, so comparing floats with == is sound here.
    ASSERT_TRUE(WaitFrame([](const TSdrSpectrumFrame& F) { return F.CurrTotalGainDb == 37.5f; }));
    // Other events change nothing and are not acknowledged.
    ASSERT_TRUE(Fake.RaiseEvent(5, 1, 0, 0));
    // Still the two overload acknowledgements: neither the gain event nor event 5 added one.
    EXPECT_EQ(Fake.Lines("Update").size(), 2u);
    Engine->Stop();
}
