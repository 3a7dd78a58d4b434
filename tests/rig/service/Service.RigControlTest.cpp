// The rig control service end to end: the real engine, a rig definition in a
// rigs folder and the fake transceiver on a pseudo-terminal or loopback TCP.
#include "RigServiceTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace RigServiceTest;

namespace {

class RigControlService : public TServiceFixture
{
};

} // namespace

TEST_F(RigControlService, CreationLoadsTheFolderOnTheWorkerAndPublishesTheReadyTexts)
{
    const TRigSnapshot s = Service->GetLatestSnapshot();
    EXPECT_EQ(s.LoadedRigCount, 1);
    EXPECT_EQ(s.RigsFolder, Rigs);
    EXPECT_EQ(s.RigModel, QStringLiteral("Corrix Ready (1 Radio Models Loaded)"));
    EXPECT_EQ(s.CorrixVersionStr, QStringLiteral("Corrix v2.1 Native Linux"));
    EXPECT_EQ(Service->GetAvailableRigModels(), (QStringList{QStringLiteral("NONE"), kModel}));
    EXPECT_FALSE(Service->HasWorker());
    EXPECT_NE(Service->WorkerThreadId(), std::this_thread::get_id());
    // The fixture subscribes after construction, so the load may have published
    // before anyone listened; a delivery that did arrive carries the ready texts.
    PumpUntil([&] { return Delivered > 0; }, std::chrono::milliseconds(200));
    if (Delivered > 0) {
        EXPECT_EQ(Last.RigModel, s.RigModel);
    }
}

// A receiver assigned after the load has published still gets the ready texts.
TEST_F(RigControlService, AReceiverAssignedLateGetsTheNewestSnapshot)
{
    TRigControlService other(Rigs, Clock.Fn());
    bool idle = false;
    other.WhenIdle([&] { idle = true; });
    ASSERT_TRUE(PumpUntil([&] { return idle; }));
    TRigSnapshot got;
    int count = 0;
    other.SetOnSnapshot([&](const TRigSnapshot& s) {
        EXPECT_TRUE(IsMainThread());
        got = s;
        ++count;
    });
    ASSERT_TRUE(PumpUntil([&] { return count > 0; }));
    EXPECT_EQ(got.RigModel, QStringLiteral("Corrix Ready (1 Radio Models Loaded)"));
    EXPECT_EQ(got.LoadedRigCount, 1);
    other.SetOnSnapshot({});
}

// The rig tab subscribes and then restores its VFO; a delivery already on its way
// (the new receiver's first snapshot, or the folder load's) must not bring back
// the state from before the restore.
TEST_F(RigControlService, AnOfflineVfoStateSetWhileADeliveryIsOnItsWayIsWhatArrives)
{
    TRigSnapshot got;
    int count = 0;
    Service->SetOnSnapshot([&](const TRigSnapshot& s) {
        got = s;
        ++count;
    });
    Service->SetOfflineVfoState(7185000, 14225000, QStringLiteral("LSB"), QStringLiteral("USB"), 2400, false,
                                QStringLiteral("VFOA"));
    ASSERT_TRUE(PumpUntil([&] { return count > 0; }));
    Sync();
    EXPECT_EQ(got.FreqAHz, 7185000);
    EXPECT_EQ(got.ModeA, QStringLiteral("LSB"));
    EXPECT_EQ(Service->GetLatestSnapshot().FreqAHz, 7185000);
}

TEST_F(RigControlService, MissingCustomFolderFallsBackToTheUnpackedRigsFolder)
{
    TRigControlService other(Data.DataDir() + QStringLiteral("/nowhere"), Clock.Fn());
    bool done = false;
    other.WhenIdle([&] { done = true; });
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    EXPECT_EQ(other.GetRigsFolder(), QDir(Data.DataDir()).filePath(QStringLiteral("Rigs")));
    EXPECT_GT(other.GetLatestSnapshot().LoadedRigCount, 10);
}

TEST_F(RigControlService, WritesReachThePtyRadioAndComeBack)
{
    const std::string pty = Fake.StartPty();
    ASSERT_FALSE(pty.empty());
    ConnectOnline(QString::fromStdString(pty));
    WriteAndReadBack();
    Disconnect();
    EXPECT_EQ(Last.State, rcsDisconnected);
    EXPECT_EQ(Last.StatusText, QStringLiteral("Corrix Disconnected"));
    EXPECT_EQ(Last.FreqAHz, 7074000); // VFO state stays
    EXPECT_FALSE(Service->HasWorker());
}

TEST_F(RigControlService, WritesReachTheTcpRadioAndComeBack)
{
    const std::uint16_t port = Fake.StartTcp();
    ASSERT_NE(port, 0);
    ConnectOnline(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
    WriteAndReadBack();
}

TEST_F(RigControlService, ActionsRunInOrderOnTheWorkerAndInlineWithoutOne)
{
    const std::string pty = Fake.StartPty();
    ConnectOnline(QString::fromStdString(pty));
    std::mutex m;
    std::vector<int> order;
    std::atomic<bool> allOnWorker{true};
    for (int i = 0; i < 10; ++i) {
        Service->EnqueueRigAction([&, i] {
            if (std::this_thread::get_id() != Service->WorkerThreadId())
                allOnWorker = false;
            if (i == 3)
                throw std::runtime_error("action fault");
            std::lock_guard<std::mutex> l(m);
            order.push_back(i);
        });
    }
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard<std::mutex> l(m);
        return order.size() == 9;
    }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(allOnWorker);

    Disconnect();
    std::thread::id ranOn;
    Service->EnqueueRigAction([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_NO_THROW(Service->EnqueueRigAction([] { throw std::runtime_error("inline fault"); }));
}

TEST_F(RigControlService, DisconnectWhileTransmittingSendsReceiveFirst)
{
    const std::string pty = Fake.StartPty();
    ConnectOnline(QString::fromStdString(pty));
    Service->SetPtt(true);
    EXPECT_TRUE(Service->GetLatestSnapshot().IsTransmitting);
    ASSERT_TRUE(PumpUntil([&] { return Fake.State().Ptt; }));
    Disconnect();
    // The bytes have left our port; the radio's thread may still be reading them.
    EXPECT_TRUE(PumpUntil([&] { return !Fake.State().Ptt; }));
    EXPECT_TRUE(HasCommand(Fake, "RX;"));
}

TEST_F(RigControlService, DestroyingWithAReleaseQueuedStillUnkeys)
{
    const std::string pty = Fake.StartPty();
    ConnectOnline(QString::fromStdString(pty));
    Service->SetPtt(true);
    ASSERT_TRUE(PumpUntil([&] { return Fake.State().Ptt; }));
    // The release and the teardown follow at once: the release must not be lost.
    Service->SetPtt(false);
    Service.reset();
    EXPECT_TRUE(PumpUntil([&] { return !Fake.State().Ptt; }));
}

TEST_F(RigControlService, AnUnopenablePortIsAnErrorStatus)
{
    Service->Connect(crxRig1, Config(Data.DataDir() + QStringLiteral("/no-such-tty")), 100, true);
    ASSERT_TRUE(PumpUntil([&] { return Last.State == rcsError; })) << Last.StatusText.toStdString();
    EXPECT_TRUE(Last.StatusText.startsWith(QStringLiteral("Cannot open "))) << Last.StatusText.toStdString();
    Disconnect();
    EXPECT_EQ(Last.State, rcsDisconnected);
}

TEST_F(RigControlService, ConnectingSlotTwoLeavesSlotOnesPortInTheSettingsFile)
{
    TCorrixSlotConfig one = Config(QStringLiteral("/dev/ttySLOT1"));
    Service->SetSlotConfig(crxRig1, one);
    Sync();
    EXPECT_EQ(Service->GetSlotConfig(crxRig1).CustomPortName, QStringLiteral("/dev/ttySLOT1"));

    const std::string pty = Fake.StartPty();
    ConnectOnline(QString::fromStdString(pty), crxRig2);
    EXPECT_EQ(Last.Slot, crxRig2);
    EXPECT_FALSE(Service->CorrixComponent()->Rig1()->Enabled());
    EXPECT_EQ(Service->GetSlotConfig(crxRig1).CustomPortName, QStringLiteral("/dev/ttySLOT1"));
    QFile f(QDir(Data.DataDir()).filePath(QStringLiteral("OmniRig.ini")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray ini = f.readAll();
    EXPECT_TRUE(ini.contains("/dev/ttySLOT1")) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QByteArray::fromStdString(pty))) << ini.toStdString();
}

TEST_F(RigControlService, SlotSettingsAreClampedAndMapped)
{
    TCorrixSlotConfig c = Config(QStringLiteral("/dev/ttyUSB0"));
    c.PollMs = 20;
    c.TimeoutMs = 99999;
    c.DataBits = 9;
    c.ParityIndex = 7;
    c.LinePreset = rlpRtsHighDtrLow;
    Service->SetSlotConfig(crxRig2, c);
    Sync();
    const TCorrixSlotConfig back = Service->GetSlotConfig(crxRig2);
    EXPECT_EQ(back.PollMs, 50);
    EXPECT_EQ(back.TimeoutMs, 15000);
    EXPECT_EQ(back.DataBits, 8);
    EXPECT_EQ(back.ParityIndex, 4);
    EXPECT_EQ(back.LinePreset, rlpRtsHighDtrLow);
}

TEST_F(RigControlService, ImportValidatesNamesAndStores)
{
    const QString src = Data.DataDir() + QStringLiteral("/incoming.ini");
    QFile f(src);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(KenwoodDefinition()));
    f.close();
    QString name, error;
    EXPECT_TRUE(Import(src, QStringLiteral("My:Rig?.ini"), name, error)) << error.toStdString();
    EXPECT_EQ(name, QStringLiteral("MyRig"));
    EXPECT_TRUE(QFileInfo::exists(Rigs + QStringLiteral("/MyRig.ini")));
    EXPECT_EQ(Service->GetLatestSnapshot().LoadedRigCount, 2);

    EXPECT_TRUE(Import(src, QStringLiteral("none.ini"), name, error));
    EXPECT_EQ(name, QStringLiteral("CustomRig"));

    EXPECT_FALSE(Import(Data.DataDir() + QStringLiteral("/missing.ini"), {}, name, error));
    EXPECT_EQ(error, QStringLiteral("Selected .ini file does not exist or could not be read."));
    EXPECT_TRUE(name.isEmpty());
}

// Run under ThreadSanitizer too: connect, poll, write from the main thread while
// the worker, the engine and the port threads run, and disconnect, repeatedly.
TEST_F(RigControlService, RepeatedConnectWriteAndDisconnect)
{
    const std::string pty = Fake.StartPty();
    ASSERT_FALSE(pty.empty());
    for (int round = 0; round < 4; ++round) {
        ConnectOnline(QString::fromStdString(pty));
        for (int i = 0; i < 5; ++i) {
            Service->SetFreqA(7000000 + 1000 * (round * 5 + i));
            Service->SetModeAndFilter(i % 2 ? QStringLiteral("CW") : QStringLiteral("USB"), 0);
            Service->SetPtt(i == 2);
            QCoreApplication::processEvents();
        }
        const std::int64_t last = 7000000 + 1000 * (round * 5 + 4);
        ASSERT_TRUE(PumpUntil([&] { return Fake.State().FreqA == last; }));
        Disconnect();
        EXPECT_TRUE(PumpUntil([&] { return !Fake.State().Ptt; }));
        EXPECT_EQ(Last.State, rcsDisconnected);
    }
}

TEST_F(RigControlService, EngineTickFollowsHalfThePollPeriod)
{
    const std::string pty = Fake.StartPty();
    for (const auto& [poll, tick] : {std::pair{20, 40}, std::pair{5000, 250}, std::pair{300, 150}}) {
        TCorrixSlotConfig c = Config(QString::fromStdString(pty));
        c.PollMs = poll;
        Service->Connect(crxRig1, c, 0, true);
        Sync();
        EXPECT_EQ(Service->CorrixComponent()->TimerIntervalMs(), tick) << poll;
        EXPECT_TRUE(Service->HasWorker());
    }
    Disconnect();
}

TEST_F(RigControlService, DisconnectedSnapshotIsDeliveredAndStaysLast)
{
    const std::string pty = Fake.StartPty();
    ConnectOnline(QString::fromStdString(pty));
    // Let worker snapshots pile up in the mailbox without running the event loop.
    std::this_thread::sleep_for(300ms);
    Disconnect();
    EXPECT_EQ(Last.State, rcsDisconnected);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(Last.State, rcsDisconnected);
    EXPECT_EQ(Last.StatusText, QStringLiteral("Corrix Disconnected"));
}

TEST_F(RigControlService, OperationsWhileDisconnected)
{
    Service->SetFreqA(7074000); // ignored without an engine running
    EXPECT_EQ(Service->GetLatestSnapshot().FreqAHz, 14074000);
    Service->SetPtt(true);
    EXPECT_FALSE(Service->GetLatestSnapshot().IsTransmitting);
    Service->SetModeAndFilter(QStringLiteral("lsb"), 0); // shown, nothing queued
    const TRigSnapshot s = Service->GetLatestSnapshot();
    EXPECT_EQ(s.ModeA, QStringLiteral("LSB"));
    EXPECT_EQ(s.PassbandHz, DefaultPassbandHz(QStringLiteral("LSB"), rfpNormal));
    EXPECT_EQ(Last.ModeA, QStringLiteral("LSB")); // published on the main thread at once
}

TEST_F(RigControlService, SwitchesAndPresetsWhileDisconnectedOnlyChangeTheSnapshot)
{
    Service->ToggleNoiseBlanker();
    Service->CyclePreamp();
    Service->SetRepeaterTone(rtmToneEnc, 88.5, 0, 0, QStringLiteral("NN"));
    TRigSnapshot s = Service->GetLatestSnapshot();
    EXPECT_TRUE(s.NoiseBlanker);
    EXPECT_EQ(s.PreampDb, 10);
    EXPECT_EQ(s.ToneMode, rtmToneEnc);
    TRigMemoryPreset p;
    p.FreqAHz = 7074000;
    p.ModeA = QStringLiteral("LSB");
    Service->ApplyMemoryPreset(p);
    s = Service->GetLatestSnapshot();
    EXPECT_FALSE(s.NoiseBlanker); // the preset's
    EXPECT_EQ(s.FreqAHz, 7074000);
    EXPECT_EQ(Last.FreqAHz, 7074000);
    EXPECT_TRUE(Service->SendRawCustomCat(QStringLiteral("FA")).isEmpty()); // dropped without a message
    EXPECT_FALSE(Service->SendRawCustomCat(QStringLiteral("FE 1")).isEmpty());
    EXPECT_FALSE(Service->SendCatCwChunk(QStringLiteral("cq"), 20));
    EXPECT_FALSE(Service->SetSharedSerialLine(true, true));
}

TEST_F(RigControlService, SwitchesAndRepeaterReachTheRadio)
{
    const std::string pty = Fake.StartPty();
    for (const char* c : {"NB", "PA", "GT", "OS", "OF", "TN", "CT", "TO", "DQ"})
        Fake.SetTextWriteOnly(c);
    ConnectOnline(QString::fromStdString(pty));
    Fake.ClearRecords();
    Service->ToggleNoiseBlanker();
    Service->CyclePreamp();
    Service->CycleAgc();
    Service->ToggleDialLock();
    EXPECT_TRUE(Service->GetLatestSnapshot().DialLocked);
    Service->SetFreqA(7000000); // refused while locked
    EXPECT_EQ(Service->GetLatestSnapshot().FreqAHz, 14074000);
    Service->SetRepeaterTone(rtmToneEnc, 88.5, 0, 0, QStringLiteral("NN"));
    ASSERT_TRUE(PumpUntil([&] { return HasCommand(Fake, "TO1;"); }));
    // In call order; the TS-590 has no repeater commands: tones only.
    EXPECT_LT(IndexOf(Fake, "NB1;"), IndexOf(Fake, "PA1;"));
    EXPECT_LT(IndexOf(Fake, "PA1;"), IndexOf(Fake, "GT010;"));
    EXPECT_LT(IndexOf(Fake, "GT010;"), IndexOf(Fake, "LK1;"));
    EXPECT_LT(IndexOf(Fake, "LK1;"), IndexOf(Fake, "TN09;"));
    EXPECT_FALSE(HasCommand(Fake, "OS0;"));
}

TEST_F(RigControlService, OnlyEngineErrorLinesAreKept)
{
    Service->CorrixComponent()->Log(QStringLiteral("RIG1 sent FA;"));
    EXPECT_TRUE(Service->GetLatestSnapshot().LastEngineLog.isEmpty());
    Service->CorrixComponent()->Log(QStringLiteral("  RIG1 {!}reply timeout  "));
    EXPECT_EQ(Service->GetLatestSnapshot().LastEngineLog, QStringLiteral("RIG1 {!}reply timeout"));
    Service->CorrixComponent()->Log(QStringLiteral("RIG1 sent IF;"));
    EXPECT_EQ(Service->GetLatestSnapshot().LastEngineLog, QStringLiteral("RIG1 {!}reply timeout"));
}

// The live rig's definition changed: the rig is unkeyed, and started again on it.
TEST_F(RigControlService, ANewRigsFolderWhileConnectedUnkeysReloadsAndConnectsAgain)
{
    const std::string pty = Fake.StartPty();
    ConnectOnline(QString::fromStdString(pty));
    Service->SetPtt(true);
    ASSERT_TRUE(PumpUntil([&] { return Fake.State().Ptt; }));

    const QString other = Data.DataDir() + QStringLiteral("/OtherRigs");
    ASSERT_TRUE(QDir().mkpath(other));
    QFile f(other + u'/' + kModel + QStringLiteral(".ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(KenwoodDefinition()) + "\n; edited\n");
    f.close();
    bool done = false;
    Service->SetRigsFolder(other, [&] { done = true; });
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    EXPECT_TRUE(HasCommand(Fake, "RX;"));
    EXPECT_EQ(Service->GetRigsFolder(), other);
    ASSERT_TRUE(PumpUntil([&] { return Last.State == rcsConnected && !Fake.State().Ptt; }))
        << Last.StatusText.toStdString();
    EXPECT_EQ(Last.RigModel, kModel);
    EXPECT_EQ(Last.RigsFolder, other);
}

// Saving another rig's definition reloads the list but leaves the live rig alone:
// no unkey, no new opening of its port, no state other than connected.
TEST_F(RigControlService, AReloadForAnotherRigsFileLeavesTheLiveRigConnected)
{
    const std::string pty = Fake.StartPty();
    ConnectOnline(QString::fromStdString(pty));
    Service->SetPtt(true);
    ASSERT_TRUE(PumpUntil([&] { return Fake.State().Ptt; }));
    Sync();
    std::vector<TRigConnectionState> states;
    Service->SetOnSnapshot([&](const TRigSnapshot& s) {
        Last = s;
        states.push_back(s.State);
    });
    Fake.ClearRecords();

    QFile f(Rigs + QStringLiteral("/Q9-Other.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(KenwoodDefinition()));
    f.close();
    bool done = false;
    Service->SetRigsFolder(Rigs, [&] { done = true; });
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    EXPECT_EQ(Service->GetAvailableRigModels(), (QStringList{QStringLiteral("NONE"), QStringLiteral("Q9-Other"), kModel}));
    // Polling goes on over the same link.
    const std::size_t seen = Fake.CommandCount();
    ASSERT_TRUE(PumpUntil([&] { return Fake.CommandCount() > seen + 3; }));
    EXPECT_FALSE(HasCommand(Fake, "RX;"));
    EXPECT_TRUE(Fake.State().Ptt);
    for (TRigConnectionState st : states)
        EXPECT_EQ(st, rcsConnected);
    EXPECT_EQ(Service->GetLatestSnapshot().State, rcsConnected);
    EXPECT_EQ(Service->GetLatestSnapshot().LoadedRigCount, 2);
    Service->SetPtt(false);
    Disconnect();
}

// An adaptor unplugged and plugged in again: the far end of the pty goes, and
// later a new pty appears behind the same link.
TEST_F(RigControlService, AnUnpluggedSerialDeviceIsAPortErrorAndItIsOpenedAgainWhenBack)
{
    const QString link = Data.DataDir() + QStringLiteral("/ttyRig");
    ASSERT_TRUE(QFile::link(QString::fromStdString(Fake.StartPty()), link));
    // The drop is told when the device goes, not at the reply time-out (set far above
    // the bound, so a loaded machine does not blur the two).
    TCorrixSlotConfig cfg = Config(link);
    cfg.TimeoutMs = 15000;
    ConnectOnlineAs(cfg);

    const auto t0 = std::chrono::steady_clock::now();
    Fake.DropConnection();
    ASSERT_TRUE(PumpUntil([&] { return Last.State == rcsError; })) << Last.StatusText.toStdString();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 8000ms);
    EXPECT_TRUE(Last.StatusText.startsWith(QStringLiteral("Cannot open ") + link + QStringLiteral(" - ")))
        << Last.StatusText.toStdString();

    Fake.Stop();
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(QString::fromStdString(Fake.StartPty()), link));
    ASSERT_TRUE(PumpUntil([&] { return Last.State == rcsConnected; })) << Last.StatusText.toStdString();
    Disconnect();
}

// The radio answers the identity query well before its frequency and mode; and on
// a second connection the operator has turned the dial and the mode key while the
// link was down. Whoever receives the snapshots must never see the offline VFO
// state, or the last connection's, as the radio's.
TEST_F(RigControlService, EveryConnectedSnapshotCarriesWhatTheRadioReportsNow)
{
    Service->SetOfflineVfoState(21074000, 21074000, QStringLiteral("USB"), QStringLiteral("USB"), 2400, false,
                                QStringLiteral("VFOA"));
    std::vector<TRigSnapshot> seen;
    Service->SetOnSnapshot([&](const TRigSnapshot& s) {
        Last = s;
        ++Delivered;
        seen.push_back(s);
    });
    const std::string pty = Fake.StartPty();
    ASSERT_FALSE(pty.empty());
    const struct
    {
        std::int64_t Freq;
        int Mode;
        const char* Shown;
    } rounds[] = {{14250000, 3, "CW"}, {7074000, 1, "LSB"}};
    for (const auto& r : rounds) {
        Fake.Update([&](Support::TFakeTrxState& S) {
            S.FreqA = r.Freq;
            S.Mode = r.Mode;
        });
        // The identity answer, the write without one and the status query are slow,
        // so the link is up for a while before the frequency comes.
        Fake.SetReplyDelay(400ms);
        Fake.SetFault(Support::TFakeFault::ffSlowReply, 3);
        seen.clear();
        Service->Connect(crxRig1, Config(QString::fromStdString(pty)), 100, true);
        ASSERT_TRUE(PumpUntil([&] { return Last.State == rcsConnected; })) << Last.StatusText.toStdString();
        for (const TRigSnapshot& s : seen) {
            if (s.State != rcsConnected)
                continue;
            EXPECT_EQ(s.FreqAHz, r.Freq);
            EXPECT_EQ(s.ModeA, QString::fromLatin1(r.Shown));
        }
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const TRigSnapshot& s) {
            return s.State == rcsConnecting;
        })) << "the wait for the frequency was not seen";
        Disconnect();
    }
}

// A lost link is in error while the engine keeps reopening the path; its meters
// fall to rest, Disconnect stops the reopening, and the path coming back later
// (here another program's device) is left alone.
TEST_F(RigControlService, ALostLinkRestsItsMetersAndStaysStoppedOnceDisconnected)
{
    const QString link = Data.DataDir() + QStringLiteral("/ttyRig");
    ASSERT_TRUE(QFile::link(QString::fromStdString(Fake.StartPty()), link));
    Fake.Update([](Support::TFakeTrxState& S) { S.SMeter = 20; });
    ConnectOnlineAs(Config(link));
    ASSERT_TRUE(PumpUntil([&] { return Last.SignalDbOverS9 > -54.0; })) << Last.SignalDbOverS9;

    Fake.DropConnection();
    ASSERT_TRUE(PumpUntil([&] { return Last.State == rcsError; })) << Last.StatusText.toStdString();
    EXPECT_TRUE(Service->IsConnectedOrConnecting()); // wanted, and being reopened
    EXPECT_EQ(Last.SignalDbOverS9, -54.0);
    EXPECT_EQ(Last.SignalPeakDb, -54.0);
    EXPECT_EQ(Last.RfPowerWatts, 0.0);
    EXPECT_EQ(Last.SwrRatio, 1.0);

    Disconnect();
    EXPECT_FALSE(Service->IsConnectedOrConnecting());
    Fake.Stop();
    ASSERT_TRUE(QFile::remove(link));
    TFakeTrx other(TFakeCatStyle::fcsKenwood);
    ASSERT_TRUE(QFile::link(QString::fromStdString(other.StartPty()), link));
    EXPECT_FALSE(other.WaitForCommands(1, 1500ms));
    EXPECT_EQ(Service->GetLatestSnapshot().State, rcsDisconnected);
}

// A listener whose backlog is full leaves the next connect waiting for an answer.
TEST_F(RigControlService, ATcpConnectStillRunningIsConnectingNotAPortError)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof sa;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }

    Service->Connect(crxRig1, Config(QStringLiteral("tcp://127.0.0.1:%1").arg(ntohs(sa.sin_port))), 100, true);
    Sync();
    ASSERT_TRUE(Service->CorrixComponent()->Rig1()->ComPort().IsConnecting());
    const TRigSnapshot s = Service->GetLatestSnapshot();
    EXPECT_EQ(s.State, rcsConnecting) << s.StatusText.toStdString();
    EXPECT_TRUE(s.StatusText.startsWith(QStringLiteral("Polling "))) << s.StatusText.toStdString();
    Disconnect();
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);
}

TEST_F(RigControlService, ImportingWhileKeyedUnkeysAndDisconnects)
{
    const std::string pty = Fake.StartPty();
    ConnectOnline(QString::fromStdString(pty));
    Service->SetPtt(true);
    ASSERT_TRUE(PumpUntil([&] { return Fake.State().Ptt; }));
    const QString src = Data.DataDir() + QStringLiteral("/incoming.ini");
    QFile f(src);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(KenwoodDefinition()));
    f.close();
    QString name, error;
    EXPECT_TRUE(Import(src, QStringLiteral("Second.ini"), name, error)) << error.toStdString();
    EXPECT_FALSE(Service->IsConnectedOrConnecting());
    EXPECT_FALSE(Service->HasWorker());
    ASSERT_TRUE(PumpUntil([&] { return Last.State == rcsDisconnected && !Fake.State().Ptt; }));
    EXPECT_EQ(Service->GetLatestSnapshot().LoadedRigCount, 2);
}
