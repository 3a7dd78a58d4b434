// The ARQ modem service without real time: construction, settings, device lists,
// the start's failures and texts, the TNC server's collision rule, PTT by every
// method, the outside engines' forwarding and the client's events, the host-data
// bound, and deliveries dropped once the service is gone.
#include "Service.ArqModem.h"
#include "Support.ArqModemRig.h"
#include "Support.Pump.h"
#include "Support.TempDataDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <thread>

using namespace Service::ArqModem;
using namespace Model::ArqData;
using namespace Support::ArqModemRig;
using Support::FreeDvModemRig::TPttRecorder;
using Support::FreeDvModemRig::TRecordingKeyLines;

namespace {

const std::string kFakeCodec2Full = QH_FAKE_CODEC2_FULL_DIR;
const std::string kFakeCodec2NoRaw = QH_FAKE_CODEC2_NORAW_DIR;

std::string RealCodec2Dir()
{
    return Support::FreeDvSignal::Codec2Dir();
}

// A service over a scripted client, its events recorded synchronously.
struct TRig
{
    explicit TRig(std::string ACodecDir = {}, IModemAudioBackend* AAudio = nullptr)
    {
        TArqModemEnvironment e;
        e.Audio = AAudio;
        e.ProgramDir = std::move(ACodecDir);
        e.SystemCodec2 = false;
        e.TncClient = [s = Client] { return std::make_unique<TScriptedTncClient>(s); };
        e.SerialLines = [l = Lines] { return std::make_unique<TRecordingKeyLines>(l); };
        M = std::make_unique<TArqModemService>(std::move(e));
        M->SynchronousCallbacks = true;
        M->OnSetRigPtt = [this](bool on) { Rig.Add(on); };
        M->OnLogLine = [this](const QString& l) {
            std::lock_guard g(Lock);
            Log.push_back(l.toStdString());
        };
        M->OnTelemetry = [this](const TArqTelemetry& t) {
            std::lock_guard g(Lock);
            Last = t;
            ++Telemetries;
        };
        M->OnChatMessage = [this](bool in, const QString& r, const QString& t) {
            std::lock_guard g(Lock);
            Chats.push_back((in ? "in " : "out ") + r.toStdString() + " " + t.toStdString());
        };
        auto s = M->GetSettings();
        s.TncServerMode = atsmOff;
        M->ApplySettings(s);
    }
    void Set(const std::function<void(TArqSettings&)>& AEdit)
    {
        auto s = M->GetSettings();
        AEdit(s);
        M->ApplySettings(s);
    }
    bool HasLog(const std::string& AText)
    {
        std::lock_guard g(Lock);
        for (const auto& l : Log)
            if (l == AText)
                return true;
        return false;
    }
    std::vector<std::string> LogCopy()
    {
        std::lock_guard g(Lock);
        return Log;
    }

    std::shared_ptr<TScriptedTncClient::TShared> Client = std::make_shared<TScriptedTncClient::TShared>();
    std::shared_ptr<std::vector<std::string>> Lines = std::make_shared<std::vector<std::string>>();
    TPttRecorder Rig;
    std::mutex Lock;
    std::vector<std::string> Log, Chats;
    TArqTelemetry Last;
    int Telemetries = 0;
    std::unique_ptr<TArqModemService> M;
};

TEST(ArqModem, ConstructionStartsStoppedWithTheQuietLevels)
{
    Support::TTempDataDir data;
    TRig r;
    const TArqTelemetry t = r.M->GetTelemetry();
    EXPECT_FALSE(t.ModemRunning);
    EXPECT_FALSE(t.Transmitting);
    EXPECT_EQ(t.RxLevelDbFs, -90);
    EXPECT_EQ(t.TxLevelDbFs, -90);
    EXPECT_EQ(t.TncServerSummary, QStringLiteral("TNC OFF"));
    EXPECT_EQ(r.M->StationCallsign(), QStringLiteral("NOCALL"));
    EXPECT_EQ(r.M->DownloadsDir(), data.DataDir() + QStringLiteral("/ArqDownloads"));
}

TEST(ArqModem, SettingsAreClampedCopiedAndIdentityNormalised)
{
    Support::TTempDataDir data;
    TRig r;
    r.Set([](TArqSettings& s) {
        s.TxDriveDb = 6;
        s.CallRetries = 99;
        s.Engine = aekExternalArdopTnc;
        s.Bandwidth = abw2300;
    });
    const TArqSettings s = r.M->GetSettings();
    EXPECT_EQ(s.TxDriveDb, 0.0f);
    EXPECT_EQ(s.CallRetries, 20);
    const TArqTelemetry t = r.M->GetTelemetry();
    EXPECT_EQ(t.Engine, aekExternalArdopTnc);
    EXPECT_EQ(t.Bandwidth, abw2300);

    r.M->SetStationIdentity(QStringLiteral("  q9zzz/p!x "), QStringLiteral(" jo62qm "));
    EXPECT_EQ(r.M->StationCallsign(), QStringLiteral("Q9ZZZ/P"));
}

TEST(ArqModem, DeviceListsAndLookup)
{
    TArqBench bench;
    const auto in = TArqModemService::EnumerateAudioInputDevices(bench.Audio.get());
    ASSERT_GE(in.size(), 3u);
    EXPECT_EQ(in.front().DeviceId, -1);
    EXPECT_EQ(in.back().DeviceId, -99);
    EXPECT_EQ(in.back().DisplayName, QStringLiteral("ARQ Signal Sim (Demo Peer W1AW)"));
    for (const auto& d : in)
        EXPECT_NE(d.DeviceId, -2) << "the FreeDV simulator stays out";
    const auto out = TArqModemService::EnumerateAudioOutputDevices(bench.Audio.get());
    const auto freedvOut = Service::FreeDVModem::TFreeDVModemService::EnumerateAudioOutputDevices(bench.Audio.get());
    ASSERT_EQ(out.size(), freedvOut.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].DeviceId, freedvOut[i].DeviceId);
        EXPECT_EQ(out[i].DisplayName, freedvOut[i].DisplayName);
    }

    const QStringList names = bench.Audio->OutputDeviceNames();
    const int txCard = int(names.indexOf(Support::FreeDvModemRig::KRadioTxCard));
    ASSERT_GE(txCard, 0);
    struct TRow
    {
        const char* Name;
        int Want;
    } rows[] = {
        {"", -1},
        {"  ", -1},
        {"default", -1},
        {"DEFAULT", -1},
        {"  radio tx card ", txCard},
        {"tx card", txCard},
        {"no such card", -1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TArqModemService::FindWaveOutDevice(bench.Audio.get(), QString::fromLatin1(row.Name)), row.Want)
            << row.Name;
    EXPECT_TRUE(TArqModemService::IsSimulatedDeviceName(QStringLiteral(" sim_arq_demo ")));
    EXPECT_TRUE(TArqModemService::IsSimulatedDeviceName(QStringLiteral("arq signal sim (demo peer w1aw)")));
}

TEST(ArqModem, FailedStartsLeaveTheModemStoppedAndUnlogged)
{
    Support::TTempDataDir data;
    struct TRow
    {
        const char* What;
        std::string CodecDir;
        TArqEngineKind Engine;
        bool ClientAccepts;
        QString Want; // empty: any text
    } rows[] = {
        {"codec2 without raw data", kFakeCodec2NoRaw, aekCodec2Ofdm, true,
         QStringLiteral("Loaded libcodec2 does not export raw OFDM data functions.")},
        {"codec2 without the data modes", kFakeCodec2Full, aekCodec2Ofdm, true,
         QStringLiteral("Failed to open Codec2 OFDM mode CTRL DATAC13")},
        {"no codec2 at all", "/nonexistent", aekCodec2Ofdm, true, {}},
        {"managed TNC refused", {}, aekArdopNative, false, QStringLiteral("TNC refused")},
        {"outside TNC refused", {}, aekExternalVaraTnc, false, QStringLiteral("TNC refused")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.What);
        TRig r(row.CodecDir);
        r.Client->AcceptConnect = row.ClientAccepts;
        r.Set([&](TArqSettings& s) {
            s.Engine = row.Engine;
            s.TncServerMode = atsmVaraTcp;
            s.TncServerPort = FreePortPair();
        });
        QString status;
        EXPECT_FALSE(r.M->StartModem(status));
        if (!row.Want.isEmpty())
            EXPECT_EQ(status, row.Want);
        else
            EXPECT_FALSE(status.isEmpty());
        const TArqTelemetry t = r.M->GetTelemetry();
        EXPECT_FALSE(t.ModemRunning);
        EXPECT_FALSE(t.TncServerListening);
        for (const auto& l : r.LogCopy())
            EXPECT_NE(l.rfind("[MODEM]", 0), 0u) << l;
    }
}

TEST(ArqModem, OutsideEnginesWithoutAClientRefuseToStart)
{
    Support::TTempDataDir data;
    TArqModemEnvironment e;
    e.TncClient = [] { return std::unique_ptr<IArqExternalTncClient>(); };
    TArqModemService m(std::move(e));
    auto s = m.GetSettings();
    s.Engine = aekExternalArdopTnc;
    m.ApplySettings(s);
    QString status;
    EXPECT_FALSE(m.StartModem(status));
    EXPECT_EQ(status, KNoTncClientText);
}

TEST(ArqModem, NativeStartAndStopTexts)
{
    if (RealCodec2Dir().empty())
        GTEST_SKIP() << "the build has no codec2 1.2 (run scripts/setup)";
    Support::TTempDataDir data;
    TRig r(RealCodec2Dir());
    r.M->SetManualBurstDrainForTest(true);
    const std::uint16_t port = FreePortPair();
    r.Set([&](TArqSettings& s) {
        s.Bandwidth = abw2300;
        s.TncServerMode = atsmVaraTcp;
        s.TncServerPort = port;
    });
    QString status;
    ASSERT_TRUE(r.M->StartModem(status)) << status.toStdString();
    const QString want = QStringLiteral("Codec2 OFDM ARQ active (") + ArqBandwidthDisplayName(abw2300) + u')';
    EXPECT_EQ(status, want);
    EXPECT_TRUE(r.HasLog("[MODEM] " + want.toStdString()));
    TArqTelemetry t = r.M->GetTelemetry();
    EXPECT_TRUE(t.ModemRunning);
    EXPECT_EQ(t.GearName, QStringLiteral("SL1 DATAC4"));
    EXPECT_EQ(t.SpeedLevel, 1);
    EXPECT_EQ(t.BitrateBps, 87);
    EXPECT_EQ(t.LinkState, alsListening);
    EXPECT_EQ(t.NativeStatus, want);
    EXPECT_TRUE(t.TncServerListening);
    EXPECT_EQ(t.TncServerSummary, QStringLiteral("VARA :%1/:%2").arg(port).arg(port + 1));
    EXPECT_EQ(r.M->LiveThreads(), 0) << "manual mode starts no thread";

    // Manual mode: what is queued is what the owner drains.
    r.M->QueueTxBurst(std::vector<std::int16_t>(1234, 7));
    EXPECT_EQ(r.M->DrainPendingTxBurstForTest().size(), 1234u);
    EXPECT_EQ(r.M->RadioTxFifoCount(), 0);

    r.M->StopModem();
    t = r.M->GetTelemetry();
    EXPECT_FALSE(t.ModemRunning);
    EXPECT_EQ(t.LinkState, alsOffline);
    EXPECT_EQ(t.TncServerSummary, QStringLiteral("TNC OFF"));
    EXPECT_FALSE(t.TncServerListening);
}

TEST(ArqModem, TncServerCollisionRule)
{
    Support::TTempDataDir data;
    struct TRow
    {
        const char* What;
        TArqEngineKind Engine;
        QString Host;
        bool SamePort;
        bool Listening;
    } rows[] = {
        {"outside VARA on our own port", aekExternalVaraTnc, QStringLiteral("127.0.0.1"), true, false},
        {"outside VARA spelt localhost", aekExternalVaraTnc, QStringLiteral("localhost"), true, true},
        {"outside VARA on another port", aekExternalVaraTnc, QStringLiteral("127.0.0.1"), false, true},
        {"outside ARDOP on the same port", aekExternalArdopTnc, QStringLiteral("127.0.0.1"), true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.What);
        TRig r;
        const std::uint16_t port = FreePortPair();
        r.Set([&](TArqSettings& s) {
            s.Engine = row.Engine;
            s.ExtTncHost = row.Host;
            s.ExtTncControlPort = row.SamePort ? port : std::uint16_t(port == 40000 ? 40002 : 40000);
            s.TncServerMode = atsmVaraTcp;
            s.TncServerPort = port;
        });
        QString status;
        ASSERT_TRUE(r.M->StartModem(status)) << status.toStdString();
        EXPECT_EQ(r.M->GetTelemetry().TncServerListening, row.Listening);
        r.M->StopModem();
    }

    // Another spelling whose start fails (the port is taken) only warns.
    TRig r;
    Base::Socket::TTcpListener taken;
    ASSERT_TRUE(taken.Listen(0));
    r.Set([&](TArqSettings& s) {
        s.Engine = aekExternalVaraTnc;
        s.ExtTncHost = QStringLiteral("LOCALHOST");
        s.ExtTncControlPort = taken.Port();
        s.TncServerMode = atsmVaraTcp;
        s.TncServerPort = taken.Port();
    });
    QString status;
    ASSERT_TRUE(r.M->StartModem(status));
    EXPECT_TRUE(r.M->GetTelemetry().ModemRunning);
    bool warned = false;
    for (const auto& l : r.LogCopy())
        warned = warned || l.rfind("[TNC-SRV] Warning: ", 0) == 0;
    EXPECT_TRUE(warned);
}

TEST(ArqModem, PttByEveryMethodEndsReleased)
{
    Support::TTempDataDir data;
    using Model::FreeDV::TFreeDvPttMethod;
    using namespace Model::FreeDV;
    struct TRow
    {
        const char* What;
        TFreeDvPttMethod Method;
        QString Port;
        int Shared; // -1 no shared handler, 0 it answers false, 1 it answers true
        std::vector<bool> Rig;
        std::vector<std::string> SharedCalls;
        std::vector<std::string> Lines;
    } rows[] = {
        {"CAT", fdvPttCat, {}, -1, {true, false}, {}, {}},
        {"DTR on the shared port", fdvPttSerialDtr, QStringLiteral("/dev/ttyPTT0"), 1, {}, {"dtr 1", "dtr 0"}, {}},
        {"DTR on the own port", fdvPttSerialDtr, QStringLiteral("/dev/ttyPTT0"), 0, {},
         {"dtr 1", "dtr 0"},
         {"open /dev/ttyPTT0", "dtr 1", "dtr 0", "dtr 0", "rts 0", "close"}},
        {"RTS on the own port, no shared handler", fdvPttSerialRts, QStringLiteral(" /dev/ttyPTT1 "), -1, {}, {},
         {"open /dev/ttyPTT1", "rts 1", "rts 0", "dtr 0", "rts 0", "close"}},
        {"DTR with an empty port", fdvPttSerialDtr, QStringLiteral("  "), 0, {}, {"dtr 1", "dtr 0"}, {}},
        {"DTR with a relative name", fdvPttSerialDtr, QStringLiteral("COM7"), 0, {}, {"dtr 1", "dtr 0"}, {}},
        {"VOX", fdvPttVoxAudio, {}, -1, {}, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.What);
        TRig r;
        std::vector<std::string> shared;
        if (row.Shared >= 0)
            r.M->OnSetSharedSerialLine = [&shared, answer = row.Shared == 1](bool dtr, bool on) {
                shared.push_back(std::string(dtr ? "dtr " : "rts ") + (on ? "1" : "0"));
                return answer;
            };
        r.Set([&](TArqSettings& s) {
            s.PttMethod = row.Method;
            s.PttSerialPort = row.Port;
        });
        r.M->SetTxKeyState(true);
        EXPECT_TRUE(r.M->GetTelemetry().Transmitting);
        r.M->SetTxKeyState(true); // no second request
        r.M->SetTxKeyState(false);
        EXPECT_EQ(r.Rig.Seen(), row.Rig);
        EXPECT_EQ(shared, row.SharedCalls);
        EXPECT_EQ(*r.Lines, row.Lines);
        const TArqTelemetry t = r.M->GetTelemetry();
        EXPECT_FALSE(t.Transmitting);
        EXPECT_EQ(t.TxLevelDbFs, -90);
    }
}

// A setting changed while keyed does not leave the keyed line behind.
TEST(ArqModem, ReleaseDrivesTheLineThatWasKeyed)
{
    Support::TTempDataDir data;
    TRig r;
    r.M->SetTxKeyState(true);
    r.Set([](TArqSettings& s) {
        s.PttMethod = Model::FreeDV::fdvPttSerialDtr;
        s.PttSerialPort = QStringLiteral("/dev/ttyPTT0");
    });
    r.M->SetTxKeyState(false);
    EXPECT_EQ(r.Rig.Seen(), (std::vector<bool>{true, false}));
    EXPECT_TRUE(r.Lines->empty());
}

// A stop releases the transmitter an outside TNC keyed before it waits for the
// server and the client to close.
TEST(ArqModem, StopReleasesBeforeTheTncIsClosed)
{
    Support::TTempDataDir data;
    TRig r;
    r.M->OnSetRigPtt = [&](bool on) {
        std::lock_guard g(r.Client->Lock);
        r.Client->Calls.push_back(on ? "rig 1" : "rig 0");
    };
    r.Set([](TArqSettings& s) { s.Engine = aekExternalArdopTnc; });
    QString status;
    ASSERT_TRUE(r.M->StartModem(status));
    r.Client->Events.OnPttChanged(true); // "PTT TRUE"
    r.M->StopModem();
    std::vector<std::string> calls = r.Client->TakeCalls();
    calls.erase(calls.begin(), calls.begin() + 2); // the start's stop and connect
    EXPECT_EQ(calls, (std::vector<std::string>{"rig 1", "rig 0", "disconnect-tnc"}));
    const TArqTelemetry t = r.M->GetTelemetry();
    EXPECT_FALSE(t.Transmitting);
    EXPECT_EQ(t.TxLevelDbFs, -90);
    EXPECT_EQ(t.TncServerSummary, QStringLiteral("TNC OFF"));
    EXPECT_EQ(t.LinkState, alsOffline);
}

// The rig's unkey reaches the handler before the host hears "PTT OFF".
TEST(ArqModem, ReleaseReachesTheRigBeforeTheHost)
{
    Support::TTempDataDir data;
    TRig r;
    r.M->SetManualBurstDrainForTest(true);
    const std::uint16_t port = FreePortPair();
    r.Set([&](TArqSettings& s) {
        s.Engine = aekExternalArdopTnc;
        s.TncServerMode = atsmVaraTcp;
        s.TncServerPort = port;
    });
    QString status;
    ASSERT_TRUE(r.M->StartModem(status));
    Support::TTncHost host;
    ASSERT_TRUE(host.Connect(port));
    ASSERT_TRUE(Support::PumpUntil([&] { return r.M->TncServer().HasConnectedHost(); }));
    std::string seenAtRelease = "unset";
    r.M->OnSetRigPtt = [&](bool on) {
        if (on)
            return;
        // Everything the host could have been sent by now.
        host.ReadUntil("PTT OFF", 300);
        seenAtRelease = host.In();
    };
    r.M->SetTxKeyState(true);
    ASSERT_TRUE(host.ReadUntil("PTT ON\r"));
    r.M->SetTxKeyState(false);
    EXPECT_EQ(seenAtRelease.find("PTT OFF"), std::string::npos) << seenAtRelease;
    EXPECT_TRUE(host.ReadUntil("PTT OFF\r"));
}

TEST(ArqModem, OutsideEngineForwardsTheLinkOperations)
{
    Support::TTempDataDir data;
    TRig r;
    QString status;
    EXPECT_FALSE(r.M->SendBeacon(status));
    EXPECT_EQ(status, QStringLiteral("Start the ARQ Modem first."));
    EXPECT_FALSE(r.M->SendPing(QStringLiteral(" "), status));
    EXPECT_EQ(status, QStringLiteral("Enter a target callsign to Ping."));
    EXPECT_FALSE(r.M->SendRawStreamBytes({}, status));
    EXPECT_EQ(status, QStringLiteral("Nothing to send."));

    r.Set([](TArqSettings& s) {
        s.Engine = aekExternalVaraTnc;
        s.ExtTncHost = QStringLiteral("127.0.0.1");
        s.ExtTncControlPort = 8300;
        s.ExtTncDataPort = 8301;
        s.Bandwidth = abw2300;
        s.CallRetries = 5;
    });
    ASSERT_TRUE(r.M->StartModem(status)) << status.toStdString();
    EXPECT_EQ(status, QStringLiteral("External TNC connected."));
    EXPECT_EQ(r.M->GetTelemetry().GearName, ArqEngineShortName(aekExternalVaraTnc));
    r.M->QueueTxBurst(std::vector<std::int16_t>(800, 100));
    EXPECT_EQ(r.M->RadioTxFifoCount(), 0) << "the TNC keys its own bursts";
    EXPECT_TRUE(r.M->SendBeacon(status));
    EXPECT_TRUE(r.M->SendPing(QStringLiteral("q9xyz"), status));
    EXPECT_TRUE(r.M->ConnectPeer(QStringLiteral("Q9XYZ"), status));
    EXPECT_TRUE(r.M->SendRawStreamBytes("hello", status));
    EXPECT_EQ(status, QStringLiteral("Queued 5 bytes for ARQ delivery."));
    r.M->DisconnectPeer();
    r.M->AbortImmediate();
    r.Client->Connected = false;
    EXPECT_FALSE(r.M->SendRawStreamBytes("late", status));
    EXPECT_EQ(status, QStringLiteral("External TNC is not connected."));
    r.M->StopModem();
    const std::vector<std::string> want = {
        "disconnect-tnc", // every start stops first
        "connect-ext VARA 127.0.0.1 8300 8301 NOCALL  2300 1",
        "beacon NOCALL 2300",
        "ping Q9XYZ",
        "call NOCALL Q9XYZ 5",
        "data hello",
        "disconnect-link",
        "abort-link",
        "disconnect-tnc",
    };
    EXPECT_EQ(r.Client->TakeCalls(), want);
    EXPECT_TRUE(r.HasLog("[ABORT] Immediate TX/Link abort executed."));
}

TEST(ArqModem, ClientEventsReachTelemetryTheTabAndTheHost)
{
    Support::TTempDataDir data;
    TRig r;
    std::vector<std::string> heard;
    r.M->OnStationHeard = [&](const QString& c, const QString& g, std::int32_t bw, float snr, const QString& n) {
        heard.push_back(QStringLiteral("%1 %2 %3 %4 %5").arg(c, g).arg(bw).arg(double(snr)).arg(n).toStdString());
    };
    const std::uint16_t port = FreePortPair();
    r.Set([&](TArqSettings& s) {
        s.Engine = aekExternalArdopTnc;
        s.TncServerMode = atsmVaraTcp;
        s.TncServerPort = port;
        s.Bandwidth = abw500;
    });
    r.M->SetStationIdentity(QStringLiteral("Q9ZZZ"), {});
    QString status;
    ASSERT_TRUE(r.M->StartModem(status));
    Support::TTncHost host, data2;
    // Each port has its own accept thread: the data host is taken in first.
    ASSERT_TRUE(data2.Connect(port + 1));
    ASSERT_TRUE(Support::PumpUntil([&] { return r.M->TncServer().HasConnectedHost(); }, std::chrono::milliseconds(5000)));
    ASSERT_TRUE(host.Connect(port));
    ASSERT_TRUE(host.Send("VERSION\r"));
    ASSERT_TRUE(host.ReadUntil("\r")); // the control host is served
    auto& ev = r.Client->Events;

    ev.OnBusyChanged(true);
    EXPECT_TRUE(r.M->GetTelemetry().ChannelBusy);
    EXPECT_TRUE(host.ReadUntil("BUSY ON\r"));
    // The local busy detector leaves an outside TNC's report alone.
    const std::vector<std::int16_t> quiet(8000, 0);
    r.M->FeedRxSamples8k(quiet.data(), int(quiet.size()));
    EXPECT_TRUE(r.M->GetTelemetry().ChannelBusy);
    ev.OnBufferUpdated(5);
    EXPECT_EQ(r.M->GetTelemetry().TxBufferBytes, 5);
    EXPECT_TRUE(host.ReadUntil("BUFFER 5\r"));
    ev.OnBufferUpdated(-3);
    EXPECT_EQ(r.M->GetTelemetry().TxBufferBytes, 0);
    ev.OnLinkConnected(QStringLiteral("Q9XYZ"), 2300);
    EXPECT_EQ(r.M->GetTelemetry().LinkState, alsConnected);
    EXPECT_TRUE(r.HasLog("[LINK] External TNC connected with Q9XYZ (2300 Hz)"));
    EXPECT_TRUE(host.ReadUntil("CONNECTED Q9ZZZ Q9XYZ 2300\r"));
    ev.OnBitrateUpdated(3, 1200);
    EXPECT_EQ(r.M->GetTelemetry().GearName, QStringLiteral("SL3 (1200 bps)"));
    ev.OnRxData(QByteArray("hello there\r\n"));
    EXPECT_TRUE(data2.ReadUntil("hello there\r\n"));
    EXPECT_EQ(r.M->GetTelemetry().RxBytesTotal, 13);
    ev.OnStationHeard(QStringLiteral("Q9ABC"), QStringLiteral("JO62"), -4.5f);
    ev.OnPingReply({}, 4.5f);
    EXPECT_TRUE(r.HasLog("[PING] Reply from Q9XYZ: +4.5 dB"));
    ev.OnLinkDisconnected();
    EXPECT_EQ(r.M->GetTelemetry().LinkState, alsListening);
    EXPECT_TRUE(r.HasLog("[LINK] External TNC disconnected."));
    EXPECT_TRUE(host.ReadUntil("DISCONNECTED\r"));
    ev.OnRxData({});
    {
        std::lock_guard g(r.Lock);
        EXPECT_EQ(r.Chats, std::vector<std::string>{"in Q9XYZ hello there"});
    }
    EXPECT_EQ(heard, std::vector<std::string>{"Q9ABC JO62 500 -4.5 TNC Monitor"});

    // An outside TNC that keyed and then went away: its release reaches the rig.
    ev.OnPttChanged(true);
    ev.OnPttChanged(false);
    EXPECT_EQ(r.Rig.Seen(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(r.M->GetTelemetry().Transmitting);
}

TEST(ArqModem, HostCommandsDriveTheEngine)
{
    Support::TTempDataDir data;
    TRig r;
    const std::uint16_t port = FreePortPair();
    r.Set([&](TArqSettings& s) {
        s.Engine = aekExternalVaraTnc;
        s.ExtTncControlPort = std::uint16_t(port == 40000 ? 40002 : 40000);
        s.TncServerMode = atsmVaraTcp;
        s.TncServerPort = port;
    });
    QString status;
    ASSERT_TRUE(r.M->StartModem(status));
    Support::TTncHost host;
    ASSERT_TRUE(host.Connect(port));
    ASSERT_TRUE(host.Send("MYCALL Q9ZZZ\rLISTEN OFF\rCONNECT Q9ZZZ Q9XYZ\r"));
    ASSERT_TRUE(Support::PumpUntil([&] {
        for (const auto& c : r.Client->TakeCalls())
            if (c == "call Q9ZZZ Q9XYZ 8")
                return true;
        return false;
    }, std::chrono::milliseconds(5000)));
    EXPECT_FALSE(r.M->GetSettings().ListenEnabled);
    EXPECT_EQ(r.M->GetTelemetry().LinkState, alsOffline);
    EXPECT_EQ(r.M->StationCallsign(), QStringLiteral("Q9ZZZ"));
}

// The native queue is bounded: the tab is refused past it and a host's data
// waits (its socket unread) until there is room again, then arrives whole.
TEST(ArqModem, HostDataIsThrottledNotDropped)
{
    if (RealCodec2Dir().empty())
        GTEST_SKIP() << "the build has no codec2 1.2 (run scripts/setup)";
    Support::TTempDataDir data;
    TRig r(RealCodec2Dir());
    r.M->SetManualBurstDrainForTest(true);
    const std::uint16_t port = FreePortPair();
    r.Set([&](TArqSettings& s) {
        s.TncServerMode = atsmVaraTcp;
        s.TncServerPort = port;
    });
    QString status;
    ASSERT_TRUE(r.M->StartModem(status)) << status.toStdString();
    EXPECT_FALSE(r.M->SendRawStreamBytes("x", status));
    EXPECT_EQ(status, QStringLiteral("Connect to a remote peer before queuing ARQ stream data."));
    // The link is up (the client reports it for every engine).
    r.Client->Events.OnLinkConnected(QStringLiteral("Q9XYZ"), 500);
    const QByteArray mib(int(KTxStreamQueueLimit), 'a');
    ASSERT_TRUE(r.M->SendRawStreamBytes(mib, status));
    EXPECT_FALSE(r.M->SendRawStreamBytes("b", status));
    EXPECT_EQ(status, KTxQueueFullText);

    Support::TTncHost dataHost;
    ASSERT_TRUE(dataHost.Connect(port + 1));
    ASSERT_TRUE(dataHost.Send("host data"));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(r.M->TxStreamQueueBytes(), KTxStreamQueueLimit) << "held back while the queue is full";
    // Room again: the abort empties the queue, and the held data is handed on. The
    // abort also ends the link, and data handed on before the test has raised the
    // link again is refused as the service refuses any data without a link; then
    // the host's next data goes through. Either way the host is no longer held.
    r.M->AbortImmediate();
    r.Client->Events.OnLinkConnected(QStringLiteral("Q9XYZ"), 500);
    if (!Support::PumpUntil([&] { return r.M->TxStreamQueueBytes() == 9; }, std::chrono::milliseconds(1500))) {
        EXPECT_EQ(r.M->TxStreamQueueBytes(), 0u);
        ASSERT_TRUE(dataHost.Send("host data"));
    }
    ASSERT_TRUE(Support::PumpUntil([&] { return r.M->TxStreamQueueBytes() == 9; }, std::chrono::milliseconds(5000)));
}

// A delivery still queued when the service is freed never runs.
TEST(ArqModem, QueuedDeliveriesAreDroppedWithTheService)
{
    Support::TTempDataDir data;
    auto r = std::make_unique<TRig>();
    r->M->SynchronousCallbacks = false;
    std::atomic<int> ran{0};
    r->M->OnLogLine = [&](const QString&) { ++ran; };
    r->Set([](TArqSettings& s) { s.Engine = aekExternalArdopTnc; });
    QString status;
    ASSERT_TRUE(r->M->StartModem(status)); // on the main thread: at once
    EXPECT_EQ(ran.load(), 1);
    std::thread([&] { r->Client->Events.OnLogLine(QStringLiteral("[TNC-CLI] from a reader")); }).join();
    EXPECT_EQ(ran.load(), 1) << "queued, not run on the reader";
    r.reset();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.load(), 1);
}

} // namespace
