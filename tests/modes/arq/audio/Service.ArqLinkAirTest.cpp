// Two native modem services joined by the air channel in memory: the link
// through real codec2 bursts, noise, lost bursts and the speed levels the
// reported SNR chooses, and the application stream (chat and files) on top.
#include "Service.ArqModem.h"
#include "Model.ArqTncProtocol.h"
#include "Support.ArqAirChannel.h"
#include "Support.TempDataDir.h"
#include "Support.TempFolder.h"
#include "../Support.TncHost.h"
#include "net/Support.FreePorts.h"
#include "../../freedv/Support.FreeDvSignalTools.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

#include <mutex>
#include <random>
#include <thread>

using namespace Service::ArqModem;
using namespace Model::ArqData;
using Support::ArqAirChannel::TArqAirChannel;

namespace {

// GTEST_SKIP returns from the function it stands in, so the macro belongs directly in a test body,
// ahead of the stations: without codec2 they would be given an empty program directory.
#define QH_AIR_NEED_CODEC2()                                                                                              \
    if (Support::FreeDvSignal::Codec2Dir().empty())                                                                   \
    GTEST_SKIP() << "the build has no codec2 1.2 (run scripts/setup)"

// One modem service together with what its callbacks reported, kept in lists so that a test can
// run the channel first and check afterwards.
struct TAirStation
{
    // Log lines also come from the TNC server's thread (callbacks are synchronous
    // here): the list is read and written under its lock.
    mutable std::mutex LogLock;
    QStringList LogLines;
    // Returns a copy taken under the lock, so a caller can join, filter or search the lines while
    // the server's thread goes on appending.
    QStringList Log() const
    {
        std::lock_guard g(LogLock);
        return LogLines;
    }
    std::vector<std::pair<bool, QString>> Chats;
    std::vector<QString> Files; // saved paths
    std::vector<std::pair<QString, float>> Heard;
    // Last, so it goes first: stopping on destruction still logs (the TNC server
    // closing its hosts) into the lists above.
    std::unique_ptr<TArqModemService> M;
};

// Two stations, A (Q9AAA) and B (Q9BBB), listening, on one channel.
struct TAirPair
{
    // Builds both services and leaves them stopped, so a test can still change one station's
    // settings before Start. AEdit runs once for each station; ASeed goes to the channel.
    explicit TAirPair(std::function<void(TArqSettings&)> AEdit = {}, std::uint32_t ASeed = 1) : Air(ASeed)
    {
        const char* calls[2] = {"Q9AAA", "Q9BBB"};
        for (int i = 0; i < 2; ++i) {
            TArqModemEnvironment e;
            e.ProgramDir = Support::FreeDvSignal::Codec2Dir();
            e.SystemCodec2 = false;
            // Both services read the channel's clock, so their timers share one time, which is not
            // the wall clock.
            e.Clock = Air.Clock();
            // The callbacks below keep this reference, so it has to name the array element itself.
            // St lives as long as the pair, and the mutex inside each station keeps the pair from
            // being copied or moved.
            TAirStation& s = St[i];
            s.M = std::make_unique<TArqModemService>(std::move(e));
            s.M->SynchronousCallbacks = true;
            s.M->SetManualBurstDrainForTest(true);
            s.M->SetStationIdentity(QString::fromLatin1(calls[i]), i == 0 ? QStringLiteral("FN31") : QStringLiteral("JO62"));
            // Each station saves into its own subfolder, while the tests write their source files
            // directly into the folder above. A received file therefore never lands on the file it
            // was sent from.
            s.M->SetDownloadsDir(Folder.Path() + (i == 0 ? "/a" : "/b"));
            auto set = s.M->GetSettings();
            set.Engine = aekCodec2Ofdm;
            set.TncServerMode = atsmOff;
            set.ListenEnabled = true;
            set.Bandwidth = abw2300;
            // Runs after the defaults, so an edit wins over them: a case that sets abw500 replaces
            // the 2300 Hz above. The default argument is an empty function, hence the test before
            // the call.
            if (AEdit)
                AEdit(set);
            s.M->ApplySettings(set);
            s.M->OnLogLine = [&s](const QString& l) {
                std::lock_guard g(s.LogLock);
                s.LogLines << l;
            };
            s.M->OnChatMessage = [&s](bool in, const QString&, const QString& t) { s.Chats.emplace_back(in, t); };
            s.M->OnFileReceived = [&s](const QString&, const QString&, const QString& p, std::int64_t) {
                s.Files.push_back(p);
            };
            s.M->OnStationHeard = [&s](const QString& c, const QString&, std::int32_t, float snr, const QString&) {
                s.Heard.emplace_back(c, snr);
            };
        }
        // The channel gets plain pointers; St keeps the ownership.
        Air.Join(St[0].M.get(), St[1].M.get());
    }
    // Stops at the first station that fails and records its status text as a test failure. The
    // result still has to be asserted, or the test would run on with a stopped modem.
    bool Start()
    {
        for (TAirStation& s : St) {
            QString status;
            if (!s.M->StartModem(status)) {
                ADD_FAILURE() << status.toStdString();
                return false;
            }
        }
        return true;
    }
    TArqLinkState State(int I) const { return St[I].M->GetTelemetry().LinkState; }
    // A calls B, and the wait is for both ends, since one side can count itself connected while
    // the other still waits for a burst. A test in which B calls has to do its own connect.
    bool Connect(std::uint64_t AMaxMs = 60000)
    {
        QString status;
        EXPECT_TRUE(St[0].M->ConnectPeer(QStringLiteral("Q9BBB"), status)) << status.toStdString();
        return Air.RunUntil([&] { return State(0) == alsConnected && State(1) == alsConnected; }, AMaxMs);
    }
    // A hangs up. Both ends must come back to alsListening rather than to an idle state, because
    // the constructor switched listening on for both.
    bool Disconnect(std::uint64_t AMaxMs = 60000)
    {
        St[0].M->DisconnectPeer();
        return Air.RunUntil([&] { return State(0) == alsListening && State(1) == alsListening; }, AMaxMs);
    }

    // Members are destroyed from the last to the first, and this order relies on it: the stations
    // stop while the channel whose clock they read still exists, and the folders go after
    // everything that may write into them.
    Support::TTempDataDir Data;
    Support::TTempFolder Folder;
    TArqAirChannel Air;
    TAirStation St[2];
};

// One draw of the generator for each byte, of which the low eight bits are kept. The sequence of
// mt19937 is fixed by the standard, so a seed gives the same bytes on every platform, and they
// hardly compress.
QByteArray AirRandomBytes(int ALength, std::uint32_t ASeed)
{
    std::mt19937 rng(ASeed);
    QByteArray b(ALength, '\0');
    for (auto& c : b)
        c = char(rng() & 0xFF);
    return b;
}

} // namespace

TEST(ArqLinkAir, ConnectMovesTwoKilobytesEachWayAndDisconnects)
{
    QH_AIR_NEED_CODEC2();
    TAirPair p;
    ASSERT_TRUE(p.Start());
    p.Air.SnrDb = 10.0;
    // The streamed diagnostics are evaluated only when the assertion fails, so taking the decoded
    // frames here does not disturb a run that connects.
    ASSERT_TRUE(p.Connect()) << p.St[0].Log().join('\n').toStdString() << "\n--\n" << p.St[1].Log().join('\n').toStdString()
                             << " decoded by B " << p.St[1].M->TakeDecodedFramesForTest().size() << " A "
                             << p.St[0].M->TakeDecodedFramesForTest().size() << " tx " << p.Air.Transmissions[0] << "/"
                             << p.Air.Transmissions[1] << " fed " << p.Air.SamplesFed;
    const QByteArray ab = AirRandomBytes(2048, 1), ba = AirRandomBytes(2048, 2);
    QString status;
    ASSERT_TRUE(p.St[0].M->SendRawStreamBytes(ab, status)) << status.toStdString();
    ASSERT_TRUE(p.St[1].M->SendRawStreamBytes(ba, status)) << status.toStdString();
    // The wait is for exact totals: a resent burst counted twice would pass 2048 and end in the
    // time limit. The receivers' totals are checked right after it without running the channel
    // further, so bytes counted as sent must already have been delivered.
    ASSERT_TRUE(p.Air.RunUntil(
        [&] {
            return p.St[0].M->GetTelemetry().TxBytesTotal == 2048 && p.St[1].M->GetTelemetry().TxBytesTotal == 2048;
        },
        300000))
        << p.St[0].Log().join('\n').toStdString();
    EXPECT_EQ(p.St[0].M->GetTelemetry().RxBytesTotal, 2048);
    EXPECT_EQ(p.St[1].M->GetTelemetry().RxBytesTotal, 2048);
    EXPECT_EQ(p.St[0].M->GetTelemetry().GearName, QStringLiteral("SL3 DATAC1")) << "10 dB at 2300 Hz";
    ASSERT_TRUE(p.Disconnect());
    // The channel carries 8000 samples a second, so 80000 samples fed print as 10.0 s.
    std::printf("air channel: %.1f s of audio decoded, %.1f s on the clock\n", double(p.Air.SamplesFed) / 8000.0,
                double(p.Air.NowMs) / 1000.0);
}

// Devices that add little delay: an answer keyed as soon as the call was decoded
// would start while the caller still sends its trailing silence and holds its PTT
// tail, deaf, and the link would live on retries.
TEST(ArqLinkAir, AnAnswerWaitsUntilTheCallersTurnHasEnded)
{
    QH_AIR_NEED_CODEC2();
    TAirPair p;
    // Set before the start, so the connect already runs with the short delay.
    p.Air.LatencyMs = 50;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Connect()) << p.St[0].Log().join('\n').toStdString();
    QString status;
    ASSERT_TRUE(p.St[0].M->SendChatMessage(QStringLiteral("turn"), status)) << status.toStdString();
    // The chat alone is not enough to wait for: B's acknowledgement follows it, and its key edges
    // must be recorded before they are examined. The accept gives B a key-down and a release, and
    // the acknowledgement's key-down is the third edge.
    ASSERT_TRUE(p.Air.RunUntil([&] { return !p.St[1].Chats.empty() && p.Air.Quiet(); }, 60000));
    EXPECT_FALSE(p.St[0].Log().join('\n').contains(QStringLiteral("Retry"))) << p.St[0].Log().join('\n').toStdString();
    // Every key-down of one station comes after the other's last release, with room
    // for our preamble to find its receiver listening.
    ASSERT_GE(p.Air.KeyEdges[1].size(), 3u) << "the accept and the acknowledgement";
    for (int s = 0; s < 2; ++s) {
        const auto& mine = p.Air.KeyEdges[s];
        const auto& other = p.Air.KeyEdges[1 - s];
        for (const auto& [t, down] : mine) {
            if (!down)
                continue;
            // Zero stands for no release so far. The first call of the link finds the other
            // station in that state, and the margin check below is then left out.
            std::uint64_t lastRelease = 0;
            bool otherKeyed = false;
            // Replays the other station's edges up to and including time t, so the last one that
            // matches tells whether it was keyed at that moment. This relies on the edges being
            // stored in the order of time.
            for (const auto& e : other)
                if (e.first <= t) {
                    otherKeyed = e.second;
                    if (!e.second)
                        lastRelease = e.first;
                }
            EXPECT_FALSE(otherKeyed) << "station " << s << " keyed at " << t << " while the other sent";
            if (lastRelease > 0) {
                // The latency counts towards the margin, since the sound of a key-down arrives
                // that much later. With 50 ms of latency and a release at 10000, a key-down is
                // accepted from 10000 plus the margin less 50.
                EXPECT_GE(t + p.Air.LatencyMs, lastRelease + Service::ArqModem::KTurnaroundMarginMs)
                    << "station " << s << " keyed at " << t;
            }
        }
    }
}

TEST(ArqLinkAir, ALostDataBurstIsResentAndTheStreamArrivesWhole)
{
    QH_AIR_NEED_CODEC2();
    TAirPair p;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Connect());
    // The number of A's bursts so far is also the index of its next one, counted from zero. If the
    // connect took one burst, index 1 is the chat's data burst, and its repetition gets index 2
    // and passes.
    const int dataBurst = p.Air.Transmissions[0];
    p.Air.Fate = [dataBurst](int AFrom, int AIndex) {
        Support::ArqAirChannel::TFate f;
        f.Lose = AFrom == 0 && AIndex == dataBurst;
        return f;
    };
    QString status;
    // Letters and signs outside ASCII take several bytes each in UTF-8, so a cut or a wrong
    // conversion on the way would show in the comparison.
    const QString text = QStringLiteral("Grüße über Funk, Ω ≠ ∞");
    ASSERT_TRUE(p.St[0].M->SendChatMessage(text, status)) << status.toStdString();
    ASSERT_TRUE(p.Air.RunUntil([&] { return !p.St[1].Chats.empty(); }, 60000)) << p.St[0].Log().join('\n').toStdString();
    EXPECT_EQ(p.Air.Lost[0], 1);
    // On a string list, contains compares whole lines, so this text must match the log line
    // exactly, with its count and its dots.
    EXPECT_TRUE(p.St[0].Log().contains(QStringLiteral("[ARQ] Retry 1/8...")));
    ASSERT_EQ(p.St[1].Chats.size(), 1u) << "the resent frame is delivered once";
    EXPECT_EQ(p.St[1].Chats[0], std::make_pair(true, text));
    ASSERT_EQ(p.St[0].Chats.size(), 1u);
    EXPECT_EQ(p.St[0].Chats[0], std::make_pair(false, text)) << "the own line echoed";
    EXPECT_EQ(p.State(0), alsConnected);
}

TEST(ArqLinkAir, BeaconAndPingAreHeardWithTheirSnr)
{
    QH_AIR_NEED_CODEC2();
    TAirPair p;
    ASSERT_TRUE(p.Start());
    p.Air.SnrDb = 8.0;
    QString status;
    ASSERT_TRUE(p.St[0].M->SendBeacon(status)) << status.toStdString();
    ASSERT_TRUE(p.Air.RunUntil([&] { return !p.St[1].Heard.empty(); }, 20000));
    EXPECT_EQ(p.St[1].Heard[0].first, QStringLiteral("Q9AAA"));
    // The receiver estimates the SNR from one noisy burst, so the value is only held to within 3
    // dB of the channel's.
    EXPECT_NEAR(p.St[1].Heard[0].second, 8.0f, 3.0f);
    // B can report the beacon before A's turn is over, so the ping waits for a quiet channel.
    ASSERT_TRUE(p.Air.RunUntil([&] { return p.Air.Quiet(); }, 20000));

    ASSERT_TRUE(p.St[0].M->SendPing(QStringLiteral("Q9BBB"), status)) << status.toStdString();
    ASSERT_TRUE(p.Air.RunUntil([&] { return !p.St[0].Heard.empty(); }, 30000)) << p.St[0].Log().join('\n').toStdString();
    EXPECT_EQ(p.St[0].Heard[0].first, QStringLiteral("Q9BBB"));
    EXPECT_NEAR(p.St[0].Heard[0].second, 8.0f, 3.0f);
    // filter keeps the lines that contain the text, and value(0) gives an empty string when there
    // are none, so a missing reply fails the check below instead of reading past the list.
    const QString reply = p.St[0].Log().filter(QStringLiteral("[PING] Reply from Q9BBB (JO62)")).value(0);
    EXPECT_FALSE(reply.isEmpty()) << p.St[0].Log().join('\n').toStdString();
    const TArqTelemetry t = p.St[0].M->GetTelemetry();
    EXPECT_TRUE(t.HasSnr);
    EXPECT_NE(t.LinkState, alsPinging);
}

// The data frames' mode follows the SNR the peer reports, capped by the bandwidth.
TEST(ArqLinkAir, SpeedLevelFollowsTheReportedSnr)
{
    QH_AIR_NEED_CODEC2();
    struct TCase
    {
        TArqBandwidth Bandwidth;
        double SnrDb;
        const char* Gear;
    };
    // The cases separate the two limits. At 2300 Hz, going from 10 dB to 2 dB lowers the level
    // from SL3 to SL2; at 500 Hz even 10 dB stays at SL2, so there the bandwidth decides.
    const TCase cases[] = {{abw2300, 10.0, "SL3 DATAC1"}, {abw2300, 2.0, "SL2 DATAC3"}, {abw500, 10.0, "SL2 DATAC3"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Gear);
        SCOPED_TRACE(c.SnrDb);
        // A new pair for each case, so no level or SNR report is carried over from the case
        // before. The edit gives both stations the same bandwidth.
        TAirPair p([&](TArqSettings& s) { s.Bandwidth = c.Bandwidth; });
        p.Air.SnrDb = c.SnrDb;
        ASSERT_TRUE(p.Start());
        ASSERT_TRUE(p.Connect());
        QString status;
        ASSERT_TRUE(p.St[0].M->SendRawStreamBytes(AirRandomBytes(200, 3), status));
        ASSERT_TRUE(p.Air.RunUntil([&] { return p.St[0].M->GetTelemetry().TxBytesTotal == 200; }, 120000));
        EXPECT_EQ(p.St[0].M->GetTelemetry().GearName, QLatin1String(c.Gear));
        EXPECT_EQ(p.St[1].M->GetTelemetry().GearName, QLatin1String(c.Gear)) << "the receiver sees the same mode";
    }
}

// A host on A's VARA control port hears the link as a VARA TNC reports it.
TEST(ArqLinkAir, VaraHostOnTheControlPortSeesTheLinkInOrder)
{
    QH_AIR_NEED_CODEC2();
    // A pair is needed because the VARA server uses two neighbouring ports: commands on this one
    // and data on the next.
    const std::uint16_t port = Support::FreePortPair();
    TAirPair p;
    {
        auto s = p.St[0].M->GetSettings();
        s.TncServerMode = atsmVaraTcp;
        s.TncServerPort = port;
        p.St[0].M->ApplySettings(s);
    }
    ASSERT_TRUE(p.Start());
    Support::TTncHost control, data;
    ASSERT_TRUE(control.Connect(port));
    ASSERT_TRUE(data.Connect(port + 1));
    QString status;
    // B calls this time, so A's host sees an incoming link: PENDING first, then CONNECTED with the
    // caller's sign ahead of its own.
    ASSERT_TRUE(p.St[1].M->ConnectPeer(QStringLiteral("Q9AAA"), status));
    ASSERT_TRUE(p.Air.RunUntil([&] { return p.State(0) == alsConnected && p.State(1) == alsConnected; }, 60000));
    ASSERT_TRUE(data.Send("host says hello\r"));
    // The host's bytes come through a real socket on the server's thread, which the channel's
    // clock does not drive. This waits in real time, up to five seconds, until they have become a
    // burst in the transmit FIFO; only then is the channel run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (p.St[0].M->RadioTxFifoCount() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The text is 16 bytes with its carriage return, the same number the host is told in BUFFER 16
    // below.
    ASSERT_TRUE(p.Air.RunUntil([&] { return p.St[0].M->GetTelemetry().TxBytesTotal == 16; }, 60000));
    ASSERT_TRUE(p.St[1].M->SendBeacon(status));
    ASSERT_TRUE(p.Air.RunUntil([&] { return !p.St[0].Heard.empty(); }, 30000));
    p.St[1].M->DisconnectPeer();
    ASSERT_TRUE(p.Air.RunUntil([&] { return p.State(0) == alsListening && p.State(1) == alsListening; }, 60000));
    ASSERT_TRUE(control.ReadUntil("DISCONNECTED\r")) << control.In();
    const std::string& in = control.In();
    // Each search starts one character past the last match, so the lines must come in this order
    // while others may stand between them. "SN " is matched without its number, which depends on
    // the noise.
    std::size_t at = 0;
    for (const char* want : {"PENDING\r", "CONNECTED Q9BBB Q9AAA 2300\r", "BUFFER 16\r", "BITRATE (3) 980 BPS\r", "SN ",
                             "CQFRAME Q9BBB 2300\r", "DISCONNECTED\r"}) {
        const std::size_t found = in.find(want, at);
        ASSERT_NE(found, std::string::npos) << want << " after " << at << " in:\n" << in;
        at = found + 1;
    }
}

// With data flowing both ways each station's bursts carry answers too; a lost
// data burst must come back as itself, not as the answer queued after it.
TEST(ArqLinkAir, WithDataBothWaysALostDataBurstIsResentAsItself)
{
    QH_AIR_NEED_CODEC2();
    TAirPair p;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Connect());
    // Bursts from before the loss rule count too, so the lost one is the third that A sends after
    // connecting: if the connect took one, that is index 3. By then B's data is also under way and
    // A has answers to send.
    const int from = p.Air.Transmissions[0];
    p.Air.Fate = [from](int AFrom, int AIndex) {
        Support::ArqAirChannel::TFate f;
        f.Lose = AFrom == 0 && AIndex == from + 2;
        return f;
    };
    QString status;
    ASSERT_TRUE(p.St[0].M->SendRawStreamBytes(AirRandomBytes(1500, 4), status));
    ASSERT_TRUE(p.St[1].M->SendRawStreamBytes(AirRandomBytes(1500, 5), status));
    ASSERT_TRUE(p.Air.RunUntil(
        [&] {
            return p.St[0].M->GetTelemetry().TxBytesTotal == 1500 && p.St[1].M->GetTelemetry().TxBytesTotal == 1500;
        },
        300000))
        << p.St[0].Log().join('\n').toStdString();
    EXPECT_EQ(p.Air.Lost[0], 1);
    // Exact totals on both sides show that no data went missing and that none was delivered twice.
    EXPECT_EQ(p.St[1].M->GetTelemetry().RxBytesTotal, 1500);
    EXPECT_EQ(p.St[0].M->GetTelemetry().RxBytesTotal, 1500);
    EXPECT_EQ(p.State(0), alsConnected);
}

// KISS hosts of our own on both stations' servers: a frame from A's host comes
// out of B's host as the same bytes, escapes and all.
TEST(ArqLinkAir, KissHostToKissHostOverTheLink)
{
    QH_AIR_NEED_CODEC2();
    const std::uint16_t ports[2] = {Support::FreePortPair(), Support::FreePortPair()};
    TAirPair p;
    for (int i = 0; i < 2; ++i) {
        auto s = p.St[i].M->GetSettings();
        s.TncServerMode = atsmKissTcp;
        s.TncServerPort = ports[i];
        p.St[i].M->ApplySettings(s);
    }
    ASSERT_TRUE(p.Start());
    Support::TTncHost hostA, hostB;
    ASSERT_TRUE(hostA.Connect(ports[0]));
    ASSERT_TRUE(hostB.Connect(ports[1]));
    ASSERT_TRUE(p.Connect());
    QByteArray payload = AirRandomBytes(300, 21);
    // 0xC0 ends a KISS frame and 0xDB starts an escape. Placed by hand, they make sure that both
    // escapes are used whatever the seed gives.
    payload[0] = char(0xC0);
    payload[1] = char(0xDB);
    const QByteArray frame = Model::ArqTncProtocol::KissEncode(payload);
    ASSERT_TRUE(hostA.Send(frame.toStdString()));
    // Real time again: the frame has to pass the socket and the server's thread before the channel
    // has a burst to carry.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (p.St[0].M->RadioTxFifoCount() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // 300 is the length of the payload without KISS framing and escapes, so those are taken off
    // before the link and put back for B's host.
    ASSERT_TRUE(p.Air.RunUntil([&] { return p.St[1].M->GetTelemetry().RxBytesTotal == 300; }, 60000));
    QByteArray got;
    Model::ArqTncProtocol::TKissAccumulator acc;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The payload may reach the host in several reads and several KISS frames. The accumulator
    // keeps an unfinished frame between reads, so the buffer is emptied once handed over, and the
    // frames are joined: the bytes are compared, not the frame borders.
    while (got.size() < payload.size() && std::chrono::steady_clock::now() < deadline) {
        if (!hostB.ReadBytes(hostB.In().size() + 1, 1000))
            break;
        std::vector<QByteArray> frames;
        acc.Append(hostB.In().data(), hostB.In().size(), frames);
        hostB.In().clear();
        for (const QByteArray& f : frames)
            got += f;
    }
    // Compared as hex, so that a failure prints readable text for bytes that are mostly not
    // printable.
    EXPECT_EQ(got.toHex().toStdString(), payload.toHex().toStdString());
}

// ---------------------------------------------------------------- chat and files

namespace {

QByteArray Sha256(const QByteArray& ABytes)
{
    return QCryptographicHash::hash(ABytes, QCryptographicHash::Sha256);
}

// The file is closed when f goes out of scope, so all its bytes are written out before the caller
// hands the path to a modem.
QString WriteSource(const QString& AFolder, const QString& AName, const QByteArray& ABytes)
{
    const QString path = AFolder + QLatin1Char('/') + AName;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ABytes);
    return path;
}

// A file that cannot be opened reads as empty, and the hash comparison then fails for every source
// that has content.
QByteArray ReadAll(const QString& APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A text of ABytes made of numbered lines, compressible as text is.
QByteArray TextOf(int ABytes)
{
    // The loop adds whole lines until the length is reached or passed, and left cuts the surplus,
    // so the size is exact but the last line may be incomplete.
    QByteArray out;
    for (int i = 0; out.size() < ABytes; ++i)
        out += "Line " + QByteArray::number(i) + ": signal report 59, QSB on 40 m, antenna dipole at 12 m.\n";
    return out.left(ABytes);
}

// Sends the file from station AFrom and waits until the other station saved it.
void SendAndCompare(TAirPair& P, int AFrom, const QString& AName, const QByteArray& ABytes, std::uint64_t AMaxMs)
{
    const int to = 1 - AFrom;
    // Earlier files of the same pair stay in the list, so the wait is for growth and not for a
    // list that has entries.
    const std::size_t before = P.St[to].Files.size();
    QString status;
    const QString path = WriteSource(P.Folder.Path(), AName, ABytes);
    // A failed ASSERT leaves only this helper; the test that called it goes on with its next
    // statement.
    ASSERT_TRUE(P.St[AFrom].M->SendFileTransfer(path, status)) << status.toStdString();
    EXPECT_TRUE(status.startsWith(QStringLiteral("Queued \"") + AName + QStringLiteral("\" (")))
        << status.toStdString();
    ASSERT_TRUE(P.Air.RunUntil([&] { return P.St[to].Files.size() > before; }, AMaxMs))
        << P.St[to].Log().join('\n').toStdString();
    const QString saved = P.St[to].Files.back();
    EXPECT_EQ(saved, P.St[to].M->DownloadsDir() + QLatin1Char('/') + AName);
    // Hashes keep the failure message short where whole files would fill the log.
    EXPECT_EQ(Sha256(ReadAll(saved)), Sha256(ABytes)) << AName.toStdString();
}

} // namespace

TEST(ArqStreamAir, ChatBothWaysAndFilesArriveWhole)
{
    QH_AIR_NEED_CODEC2();
    TAirPair p;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Connect());
    QString status;
    const QString hello = QStringLiteral("Привет из Москвы — 73 ✓"), back = QStringLiteral("こんにちは、良い DX を");
    ASSERT_TRUE(p.St[0].M->SendChatMessage(QStringLiteral("  ") + hello + QStringLiteral(" \n"), status));
    ASSERT_TRUE(p.St[1].M->SendChatMessage(back, status));
    // Each station ends with two entries, the echo of its own line and then the other's, which is
    // why the checks below read index 1.
    ASSERT_TRUE(p.Air.RunUntil([&] { return p.St[0].Chats.size() == 2 && p.St[1].Chats.size() == 2; }, 90000));
    EXPECT_EQ(p.St[1].Chats[1], std::make_pair(true, hello)) << "trimmed and whole";
    EXPECT_EQ(p.St[0].Chats[1], std::make_pair(true, back));

    // Random bytes one way and repetitive text the other, so the transfer is tried with content
    // that hardly compresses and with content that compresses well.
    SendAndCompare(p, 0, QStringLiteral("random.bin"), AirRandomBytes(8192, 7), 400000);
    SendAndCompare(p, 1, QStringLiteral("notes.txt"), TextOf(32768), 400000);
}

TEST(ArqStreamAir, FileAtFiveHundredHertzAndThreeDecibels)
{
    QH_AIR_NEED_CODEC2();
    TAirPair p([](TArqSettings& s) { s.Bandwidth = abw500; });
    // Set before the connect, so the call and its answer have to get through the same noise as the
    // file.
    p.Air.SnrDb = 3.0;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Connect());
    SendAndCompare(p, 0, QStringLiteral("small.bin"), AirRandomBytes(1024, 9), 400000);
}

TEST(ArqStreamAir, FileSurvivesEveryFifthBurstLost)
{
    QH_AIR_NEED_CODEC2();
    TAirPair p;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Connect());
    // The sender is ignored, so data and answers are both hit: indexes 4, 9, 14 and so on of each
    // station. A repetition has a new index, and two bursts in a row from one station are never
    // both lost.
    p.Air.Fate = [](int, int AIndex) {
        Support::ArqAirChannel::TFate f;
        f.Lose = AIndex % 5 == 4;
        return f;
    };
    SendAndCompare(p, 0, QStringLiteral("lossy.bin"), AirRandomBytes(2048, 11), 400000);
    // Guards against a transfer so short that no burst reached a losing index, which would prove
    // nothing.
    EXPECT_GT(p.Air.Lost[0] + p.Air.Lost[1], 0);
    EXPECT_EQ(p.State(0), alsConnected);
}
