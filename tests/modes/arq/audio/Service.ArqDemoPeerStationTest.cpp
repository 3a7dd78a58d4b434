// The station against its demo peer with the real threads on codec2 1.2: the
// simulator as receive device, no sound device, the station's own link operations
// and events. Beacons on a stepped clock; calls with and without the banner, chat,
// a file and pings on the monotonic one; and pat, a Winlink client from Debian, on
// the station's VARA server calling a mailbox through the peer.
#include "../../freedv/Support.FreeDvSignalTools.h"
#include "../Support.ArqModemRig.h"
#include "Service.ArqModem.h"
#include "Support.PatClient.h"
#include "Support.TempDataDir.h"

#include "Model.ArqFrames.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Service::ArqModem;
using namespace Model::ArqData;

namespace {

#define QH_DEMO_STATION_NEED_CODEC2()                                                                                  \
    if (Support::FreeDvSignal::Codec2Dir().empty())                                                                    \
    GTEST_SKIP() << "the build has no codec2 1.2 (run scripts/setup)"

// A station on the simulator, its events recorded for waits from the test thread.
struct TStation
{
    explicit TStation(bool ASteppedClock = false, TArqTncServerMode AServer = atsmOff, std::uint16_t APort = 0,
                      Service::ModemAudio::IModemAudioBackend* AAudio = nullptr)
    {
        Init(ASteppedClock, AServer, APort, AAudio);
    }
    ~TStation()
    {
        if (M)
            M->StopModem();
    }

    void Init(bool ASteppedClock, TArqTncServerMode AServer, std::uint16_t APort,
              Service::ModemAudio::IModemAudioBackend* AAudio)
    {
        TArqModemEnvironment e;
        e.Audio = AAudio;
        e.ProgramDir = Support::FreeDvSignal::Codec2Dir();
        e.SystemCodec2 = false;
        if (ASteppedClock)
            e.Clock = Clock.Clock();
        M = std::make_unique<TArqModemService>(std::move(e));
        M->SynchronousCallbacks = true;
        M->SetDownloadsDir(Downloads());
        M->SetStationIdentity(QStringLiteral("Q9ZZZ"), QStringLiteral("FN31PR"));
        M->OnLogLine = [this](const QString& A) { Add(Logs, A); };
        M->OnChatMessage = [this](bool AIn, const QString&, const QString& AText) {
            if (AIn)
                Add(Chats, AText);
        };
        auto s = M->GetSettings();
        s.Engine = aekCodec2Ofdm;
        s.TncServerMode = AServer;
        if (APort)
            s.TncServerPort = APort;
        s.RxInputDevice = QStringLiteral("ARQ Signal Sim (Demo Peer W1AW)");
        s.TxOutputDevice = QStringLiteral("ARQ Signal Sim (Demo Peer W1AW)");
        s.ListenEnabled = true;
        M->ApplySettings(s);
        QString status;
        Started = M->StartModem(status);
        EXPECT_TRUE(Started) << status.toStdString();
    }

    QString Downloads() const { return Data.Root() + QStringLiteral("/downloads"); }

    void Add(QStringList& AList, const QString& AText)
    {
        std::lock_guard g(Lock);
        AList << AText;
        Cv.notify_all();
    }
    // How many lines of AList contain AText.
    int Count(const QStringList& AList, const QString& AText)
    {
        std::lock_guard g(Lock);
        int n = 0;
        for (const QString& l : AList)
            n += l.contains(AText) ? 1 : 0;
        return n;
    }
    bool WaitCount(const QStringList& AList, const QString& AText, int ACount, int ATimeoutMs = 60000)
    {
        std::unique_lock g(Lock);
        return Cv.wait_for(g, std::chrono::milliseconds(ATimeoutMs), [&] {
            int n = 0;
            for (const QString& l : AList)
                n += l.contains(AText) ? 1 : 0;
            return n >= ACount;
        });
    }
    // Lets the receive thread take this many more blocks.
    void LetBlocksPass(int ABlocks)
    {
        const auto until = M->RxSamplesFed() + std::int64_t(ABlocks) * KArqBlockSamples;
        while (M->RxSamplesFed() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QString AllLogs()
    {
        std::lock_guard g(Lock);
        return Logs.join(QLatin1Char('\n'));
    }

    Support::TTempDataDir Data;
    Support::ArqModemRig::TSteppedClock Clock;
    std::unique_ptr<TArqModemService> M;
    bool Started = false;
    std::mutex Lock;
    std::condition_variable Cv;
    QStringList Logs, Chats;
};

} // namespace

// The peer on the receive thread, below the link: its beacon and its answer to a
// burst the station queues reach the station's own decoders through the air, and
// no sound device is opened either way.
TEST(ArqDemoPeerStation, ThePeerRunsOnTheReceiveThreadAndItsBurstsReachTheDecoders)
{
    QH_DEMO_STATION_NEED_CODEC2();
    Support::ArqModemRig::TArqBench bench;
    TStation st(true, atsmOff, 0, bench.Audio.get());
    ASSERT_TRUE(st.Started);
    st.LetBlocksPass(2);
    *st.Clock.Now += 1500;
    std::vector<TArqDecodedFrame> got;
    const auto waitFrame = [&](int ASlot) {
        for (int i = 0; i < 600; ++i) {
            for (auto& f : st.M->TakeDecodedFramesForTest())
                got.push_back(f);
            for (const auto& f : got)
                if (f.Slot == ASlot)
                    return f.Bytes;
            // The transmitter's tail runs on this clock too: slower than real time,
            // so no second beacon comes meanwhile.
            *st.Clock.Now += 20;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return QByteArray();
    };
    Model::ArqFrames::TArqFrame beacon;
    ASSERT_TRUE(Model::ArqFrames::ParseArqFrame(waitFrame(1), beacon));
    EXPECT_EQ(beacon.Type, Model::ArqFrames::aftBeacon);
    EXPECT_EQ(beacon.Text, QStringLiteral("W1AW|FN31|500|CQ ARQ Demo"));

    // A disconnect request from the station: answered in DATAC13 (slot 0).
    got.clear();
    st.M->QueueTxBurst(st.M->BuildRawDataBurstForTest(
        Model::ArqFrames::KArqModeDatac13, Model::ArqFrames::BuildDisconnectFrame(3, QStringLiteral("Q9ZZZ")), -3.0f));
    Model::ArqFrames::TArqFrame ack;
    ASSERT_TRUE(Model::ArqFrames::ParseArqFrame(waitFrame(0), ack));
    EXPECT_EQ(ack.Type, Model::ArqFrames::aftDisconnectAck);
    EXPECT_EQ(ack.Text, QStringLiteral("W1AW"));
    EXPECT_EQ(bench.World->OpenStreamCount(), 0);
}

TEST(ArqDemoPeerStation, BeaconsAreHeardOnceAfterTheStartThenEveryPeriodWhileIdle)
{
    QH_DEMO_STATION_NEED_CODEC2();
    TStation st(true);
    ASSERT_TRUE(st.Started);
    const QString heard = QStringLiteral("[BEACON] Heard W1AW (FN31) at ");
    st.LetBlocksPass(2); // the peer's first turn has started its timer
    *st.Clock.Now += 1499;
    st.LetBlocksPass(8);
    EXPECT_EQ(st.Count(st.Logs, heard), 0);
    *st.Clock.Now += 1;
    ASSERT_TRUE(st.WaitCount(st.Logs, heard, 1)) << st.AllLogs().toStdString();
    EXPECT_EQ(st.Count(st.Logs, QStringLiteral(" - CQ ARQ Demo")), 1) << st.AllLogs().toStdString();
    *st.Clock.Now += 17999;
    st.LetBlocksPass(8);
    EXPECT_EQ(st.Count(st.Logs, heard), 1);
    *st.Clock.Now += 1;
    ASSERT_TRUE(st.WaitCount(st.Logs, heard, 2)) << st.AllLogs().toStdString();
}

TEST(ArqDemoPeerStation, CallsToW1awLinkWithoutABannerAndOtherCallsAreGreeted)
{
    QH_DEMO_STATION_NEED_CODEC2();
    {
        TStation st;
        ASSERT_TRUE(st.Started);
        QString status;
        ASSERT_TRUE(st.M->ConnectPeer(QStringLiteral("W1AW"), status)) << status.toStdString();
        ASSERT_TRUE(st.WaitCount(st.Logs, QStringLiteral("[LINK] ARQ Link Connected with W1AW"), 1))
            << st.AllLogs().toStdString();
        st.LetBlocksPass(60); // a banner would have followed the acknowledgement by now
        EXPECT_EQ(st.Count(st.Logs, QStringLiteral("RX < ")), 0) << st.AllLogs().toStdString();
        EXPECT_EQ(st.M->GetTelemetry().LinkState, alsConnected);
    }
    {
        TStation st;
        ASSERT_TRUE(st.Started);
        QString status;
        ASSERT_TRUE(st.M->ConnectPeer(QStringLiteral("Q9XYZ"), status)) << status.toStdString();
        ASSERT_TRUE(st.WaitCount(st.Logs, QStringLiteral("RX < Harbrook Sim CMS >"), 1)) << st.AllLogs().toStdString();
        // A call resent before the answer came is greeted again: at least once.
        EXPECT_GE(st.Count(st.Logs, QStringLiteral("RX < [WL2K-5.0-B2FWIHJM$]")), 1) << st.AllLogs().toStdString();
        EXPECT_EQ(st.M->GetTelemetry().RemoteCallsign, QStringLiteral("Q9XYZ"));
    }
}

TEST(ArqDemoPeerStation, ChatIsCopiedAndAFileIsAnsweredWithoutAnythingWritten)
{
    QH_DEMO_STATION_NEED_CODEC2();
    TStation st;
    ASSERT_TRUE(st.Started);
    QString status;
    ASSERT_TRUE(st.M->ConnectPeer(QStringLiteral("W1AW"), status)) << status.toStdString();
    ASSERT_TRUE(st.WaitCount(st.Logs, QStringLiteral("[LINK] ARQ Link Connected with W1AW"), 1))
        << st.AllLogs().toStdString();

    ASSERT_TRUE(st.M->SendChatMessage(QStringLiteral("good morning"), status)) << status.toStdString();
    ASSERT_TRUE(st.WaitCount(st.Chats, QStringLiteral("RR de W1AW (FN31): Copied \"good morning\""), 1))
        << st.AllLogs().toStdString();

    const QString path = st.Data.Root() + QStringLiteral("/notes.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("seventy-three\n");
    f.close();
    ASSERT_TRUE(st.M->SendFileTransfer(path, status)) << status.toStdString();
    ASSERT_TRUE(st.WaitCount(st.Chats, QStringLiteral("File \"notes.txt\" received 100% error-free at W1AW! 73!"), 1))
        << st.AllLogs().toStdString();
    const QDir downloads(st.Downloads());
    EXPECT_TRUE(!downloads.exists() || downloads.isEmpty());
}

TEST(ArqDemoPeerStation, PingsAreAnsweredUnderThePingedCall)
{
    QH_DEMO_STATION_NEED_CODEC2();
    TStation st;
    ASSERT_TRUE(st.Started);
    for (const char* call : {"K7ABC", "W1AW"}) {
        QString status;
        ASSERT_TRUE(st.M->SendPing(QString::fromLatin1(call), status)) << status.toStdString();
        const QString reply = QStringLiteral("[PING] Reply from %1 (FN31): Remote SNR +11.5 dB").arg(call);
        ASSERT_TRUE(st.WaitCount(st.Logs, reply, 1)) << st.AllLogs().toStdString();
    }
}

TEST(ArqDemoPeerStation, PatReachesTheMailboxBannerThroughTheVaraServer)
{
    QH_DEMO_STATION_NEED_CODEC2();
    const QString pat = Support::PatProgram();
    if (pat.isEmpty())
        GTEST_SKIP() << "pat-winlink (Debian package pat) is not installed";
    const std::uint16_t port = Support::FreePortPair();
    ASSERT_NE(port, 0);
    TStation st(false, atsmVaraTcp, port);
    ASSERT_TRUE(st.Started);

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess client;
    ASSERT_TRUE(Support::StartPatConnect(client, pat, home.path(), port, 500, QStringLiteral("Q9XYZ")));

    // pat prints the banner, then sends its handshake over the link; the peer
    // acknowledges it and drops what is no record, so pat waits for an answer.
    QByteArray out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    const std::int64_t sentBefore = st.M->GetTelemetry().TxBytesTotal;
    while (std::chrono::steady_clock::now() < deadline) {
        client.waitForReadyRead(200);
        out += client.readAll();
        if (out.contains("Harbrook Sim CMS >") && st.M->GetTelemetry().TxBytesTotal > sentBefore + 20)
            break;
    }
    const std::int64_t sent = st.M->GetTelemetry().TxBytesTotal - sentBefore;
    st.M->DisconnectPeer();
    if (!client.waitForFinished(30000))
        client.kill();
    out += client.readAll();
    // pat tells of the server's CONNECTED in its own words.
    EXPECT_TRUE(out.contains("Connected to Q9XYZ")) << out.toStdString();
    EXPECT_TRUE(out.contains("[WL2K-5.0-B2FWIHJM$]")) << out.toStdString();
    EXPECT_TRUE(out.contains("Harbrook Sim CMS >")) << out.toStdString();
    EXPECT_GT(sent, 20) << st.AllLogs().toStdString();
}
