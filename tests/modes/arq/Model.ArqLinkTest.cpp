// The native ARQ link frame against frame: one machine alone for the operations'
// checks and the bare retry rule, two or three machines on the frame channel for
// the protocol's exchanges under loss, repeats and delays.
#include "Model.ArqLink.h"
#include "Support.ArqFrameChannel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

using namespace Model::ArqLink;
using namespace Model::ArqFrames;
using namespace Model::ArqData;
using Support::ArqFrameChannel::TArqFrameChannel;
using Support::ArqFrameChannel::TFate;
using Support::ArqFrameChannel::TStation;

namespace {

std::string LkText(const QString& A)
{
    return A.toStdString();
}

QByteArray LkFrame(const char* AHeaderHex, const char* AText)
{
    return QByteArray::fromHex(AHeaderHex) + QByteArray(AText);
}

std::uint8_t LkTypeOf(const TArqTxFrame& AFrame)
{
    return AFrame.Frame.size() > 1 ? std::uint8_t(AFrame.Frame[1]) : 0;
}

QByteArray LkStream(int ABytes, int ASeed)
{
    std::mt19937 rng{std::uint32_t(ASeed)};
    QByteArray b(ABytes, '\0');
    for (char& c : b)
        c = char(rng() & 0xFF);
    return b;
}

std::vector<TArqLinkState> LkStates(std::initializer_list<TArqLinkState> A)
{
    return A;
}

bool LkHasNotice(const TStation& AStation, const TArqTncNotice& AWanted)
{
    return std::find(AStation.Notices.begin(), AStation.Notices.end(), AWanted) != AStation.Notices.end();
}

TArqTncNotice LkN(TArqNoticeKind AKind, QString A1 = {}, QString A2 = {}, int V1 = 0, int V2 = 0, bool AFlag = false)
{
    TArqTncNotice n;
    n.Kind = AKind;
    n.Call1 = A1;
    n.Call2 = A2;
    n.Value1 = V1;
    n.Value2 = V2;
    n.Flag = AFlag;
    return n;
}

// Two stations, A calling B, both at 2300 Hz heard at +10 dB (level 3).
class ArqLinkPair : public ::testing::Test
{
protected:
    TArqFrameChannel C;
    int A = C.AddStation("Q9AAA", abw2300, true, "JO01");
    int B = C.AddStation("Q9BBB", abw2300, true, "JN48");

    void ConnectAB()
    {
        ASSERT_TRUE(C.Connect(A, "q9bbb"));
        ASSERT_TRUE(C.RunUntil([&] { return C.At(A).Tel.LinkState == alsConnected; }, 120000));
        ASSERT_TRUE(C.RunUntilQuiet(60000));
    }
};

} // namespace

// ---------------------------------------------------------------- one machine

// The operations' checks in their order, with their texts.
TEST(ArqLinkOperations, RefusalsInTheirOrder)
{
    TArqLinkConfig cfg;
    cfg.Settings = TArqSettings::CreateDefault();
    cfg.StationCall = "Q9AAA";
    struct TRow
    {
        const char* Name;
        bool Running;
        TArqLinkState State;
        std::function<bool(TArqLinkVars&, TArqTelemetry&, TArqLinkOutput&)> Op;
        const char* Status;
    };
    const auto ping = [&](const char* T) {
        return [&cfg, T](TArqLinkVars& v, TArqTelemetry& t, TArqLinkOutput& o) { return SendPing(v, t, cfg, T, 1, o); };
    };
    const auto connect = [&](const char* T) {
        return [&cfg, T](TArqLinkVars& v, TArqTelemetry& t, TArqLinkOutput& o) {
            return ConnectPeer(v, t, cfg, T, 1, o);
        };
    };
    const auto queue = [&](QByteArray B) {
        return [&cfg, B](TArqLinkVars& v, TArqTelemetry& t, TArqLinkOutput& o) {
            return SendRawStreamBytes(v, t, cfg, B, 1, o);
        };
    };
    const auto beacon = [&](TArqLinkVars& v, TArqTelemetry& t, TArqLinkOutput& o) { return SendBeacon(v, t, cfg, 1, o); };
    const TRow rows[] = {
        {"beacon stopped", false, alsOffline, beacon, "Start the ARQ Modem first."},
        {"ping empty before running", false, alsOffline, ping(" #!"), "Enter a target callsign to Ping."},
        {"ping stopped", false, alsOffline, ping("Q9BBB"), "Start the ARQ Modem first."},
        {"connect empty before running", false, alsOffline, connect(""),
         "Enter a remote station or Winlink RMS callsign to connect."},
        {"connect stopped", false, alsOffline, connect("Q9BBB"), "Start the ARQ Modem first."},
        {"nothing before running", false, alsOffline, queue({}), "Nothing to send."},
        {"data stopped", false, alsOffline, queue("x"), "Start the ARQ Modem first."},
        {"data without a link", true, alsCalling, queue("x"), "Connect to a remote peer before queuing ARQ stream data."},
    };
    for (const TRow& r : rows) {
        TArqLinkVars v;
        TArqTelemetry t;
        t.ModemRunning = r.Running;
        t.LinkState = r.State;
        TArqLinkOutput o;
        EXPECT_FALSE(r.Op(v, t, o)) << r.Name;
        EXPECT_EQ(LkText(o.StatusMsg), r.Status) << r.Name;
        EXPECT_TRUE(o.Frames.empty()) << r.Name;
        EXPECT_EQ(t.LinkState, r.State) << r.Name;
        EXPECT_EQ(v.SessionId, 1) << r.Name;
    }
}

TEST(ArqLinkOperations, SessionIdsAndStatusTexts)
{
    TArqLinkConfig cfg;
    cfg.Settings = TArqSettings::CreateDefault();
    cfg.Settings.Bandwidth = abw1700;
    cfg.Settings.StatusBeaconText = "  ";
    cfg.StationGrid = "JO01";
    TArqLinkVars v;
    TArqTelemetry t;
    t.ModemRunning = true;
    t.LinkState = alsListening;
    TArqLinkOutput o;

    ASSERT_TRUE(SendBeacon(v, t, cfg, 1, o));
    EXPECT_EQ(LkText(o.StatusMsg), "Transmitting ARQ Beacon (NOCALL JO01)...");
    EXPECT_EQ(LkText(o.LogLines.value(0)), "[TX] Transmitting ARQ Beacon (NOCALL JO01)...");
    EXPECT_EQ(o.Frames.at(0).Frame, LkFrame("5A010000", "NOCALL|JO01|1700|CQ ARQ"));
    EXPECT_EQ(t.LinkState, alsListening);
    EXPECT_FALSE(v.WaitingAck);

    // A ping takes the next session, 0 included; a call skips 0.
    v.SessionId = 0xFF;
    o = {};
    ASSERT_TRUE(SendPing(v, t, cfg, "q9bbb", 1, o));
    EXPECT_EQ(v.SessionId, 0);
    EXPECT_EQ(LkText(o.StatusMsg), "Pinging Q9BBB...");
    EXPECT_EQ(LkText(o.LogLines.value(0)), "[PING] Pinging Q9BBB...");
    EXPECT_EQ(o.Frames.at(0).Frame, LkFrame("5A020000", "NOCALL|Q9BBB|JO01"));
    EXPECT_EQ(t.LinkState, alsPinging);
    EXPECT_TRUE(v.WaitingAck && v.AwaitPingAck);

    v.SessionId = 0xFF;
    o = {};
    ASSERT_TRUE(ConnectPeer(v, t, cfg, "q9bbb", 1, o));
    EXPECT_EQ(v.SessionId, 1);
    EXPECT_EQ(LkText(o.StatusMsg), "Calling Q9BBB (OFDM, 1700 Hz)...");
    EXPECT_EQ(LkText(o.LogLines.value(0)), "[LINK] Calling Q9BBB (OFDM, 1700 Hz)...");
    EXPECT_EQ(o.Frames.at(0).Frame, LkFrame("5A040100", "NOCALL|Q9BBB|1700|JO01"));
    EXPECT_EQ(o.Frames.at(0).ModeConst, KArqModeDatac4);
    EXPECT_TRUE(o.Frames.at(0).AwaitsAnswer);
    EXPECT_TRUE(o.RxStreamReset);
    EXPECT_EQ(t.LinkState, alsCalling);
}

// An acknowledgement of an older sequence changes nothing; the frame in flight
// goes again 4200 ms after it was queued (bare rule: no burst lengths known), and
// not before the transmitter is idle.
TEST(ArqLinkOperations, OldAcknowledgementIgnoredAndFrameResentAfter4200Ms)
{
    TArqLinkConfig cfg;
    cfg.Settings = TArqSettings::CreateDefault();
    cfg.StationCall = "Q9AAA";
    TArqLinkVars v;
    v.SessionId = 4;
    v.TxSeq = 5;
    v.ExpectedRxSeq = 5;
    TArqTelemetry t;
    t.ModemRunning = true;
    t.LinkState = alsConnected;
    TArqLinkOutput o;
    ASSERT_TRUE(SendRawStreamBytes(v, t, cfg, QByteArray(100, 'x'), 1000, o));
    ASSERT_EQ(o.Frames.size(), 1u);
    const QByteArray inFlight = o.Frames[0].Frame;
    EXPECT_EQ(inFlight.left(6), QByteArray::fromHex("5A0804050064"));
    EXPECT_EQ(LkText(o.StatusMsg), "Queued 100 bytes for ARQ delivery.");
    EXPECT_EQ(o.Notices.at(0), LkN(TArqNoticeKind::ankBuffer, {}, {}, 100, 0, true));
    EXPECT_EQ(o.Notices.at(1), LkN(TArqNoticeKind::ankBitrate, {}, {}, 2, 320));

    o = {};
    HandleArqFrame(v, t, cfg, 0, BuildDataAckFrame(4, 4, 3.0f), 6.0f, 0, 2000, o);
    EXPECT_TRUE(v.WaitingAck);
    EXPECT_EQ(v.TxSeq, 5);
    EXPECT_EQ(v.TxStreamQueue.size(), 100);
    EXPECT_TRUE(o.Frames.empty());

    o = {};
    RetryTick(v, t, cfg, true, 1000 + 4199, o);
    RetryTick(v, t, cfg, false, 1000 + 4300, o);
    EXPECT_TRUE(o.Frames.empty());
    RetryTick(v, t, cfg, true, 1000 + 4320, o);
    ASSERT_EQ(o.Frames.size(), 1u);
    EXPECT_EQ(o.Frames[0].Frame, inFlight);
    EXPECT_TRUE(o.Frames[0].Resend);
    EXPECT_EQ(LkText(o.LogLines.value(0)), "[ARQ] Retry 1/8...");

    // The right acknowledgement takes the SNR it reports, frees the bytes and says so.
    o = {};
    HandleArqFrame(v, t, cfg, 0, BuildDataAckFrame(4, 5, -1.5f), 6.0f, 0, 9000, o);
    EXPECT_FALSE(v.WaitingAck);
    EXPECT_EQ(v.TxSeq, 6);
    EXPECT_EQ(t.SnrDb, -1.5f);
    EXPECT_EQ(t.TxBytesTotal, 100);
    EXPECT_EQ(t.TxBufferBytes, 0);
    EXPECT_EQ(o.Notices.back(), LkN(TArqNoticeKind::ankBuffer, {}, {}, 0, 0, false));
}

// An abort drops the link's queue and waits at once; a frame that is no frame
// changes nothing, not even the SNR.
TEST(ArqLinkOperations, AbortAndNonFrames)
{
    TArqLinkConfig cfg;
    cfg.Settings = TArqSettings::CreateDefault();
    TArqLinkVars v;
    TArqTelemetry t;
    t.ModemRunning = true;
    t.LinkState = alsConnected;
    TArqLinkOutput o;
    ASSERT_TRUE(SendRawStreamBytes(v, t, cfg, QByteArray(900, 'x'), 1, o));
    o = {};
    for (const QByteArray& junk : {QByteArray("\x5A\x09\x01", 3), QByteArray("\x5B\x09\x01\x01", 4)})
        HandleArqFrame(v, t, cfg, 0, junk, 9.0f, 0, 2, o);
    EXPECT_FALSE(o.TelemetryChanged);
    EXPECT_TRUE(o.Notices.empty());
    EXPECT_FALSE(t.HasSnr);

    AbortImmediate(v, t, cfg, o);
    EXPECT_EQ(t.LinkState, alsListening);
    EXPECT_FALSE(v.WaitingAck);
    EXPECT_TRUE(v.TxStreamQueue.isEmpty());
    EXPECT_EQ(v.InFlightChunkLen, 0);
    EXPECT_EQ(t.TxBufferBytes, 0);
    EXPECT_EQ(o.Notices.back(), LkN(TArqNoticeKind::ankDisconnected));
    EXPECT_EQ(LkText(o.LogLines.value(0)), "[ABORT] Immediate TX/Link abort executed.");
    o = {};
    RetryTick(v, t, cfg, true, 100000, o);
    EXPECT_TRUE(o.Frames.empty());
    t.ModemRunning = false;
    AbortImmediate(v, t, cfg, o);
    EXPECT_EQ(t.LinkState, alsOffline);
}

// Our data frame waiting while the peer's stream moves on: each new frame of the
// peer's restarts our retry count; a repeated one does not.
TEST(ArqLinkOperations, PeerStreamMovingOnRestartsOurRetryCount)
{
    TArqLinkConfig cfg;
    cfg.Settings = TArqSettings::CreateDefault();
    TArqLinkVars v;
    v.SessionId = 3;
    TArqTelemetry t;
    t.ModemRunning = true;
    t.LinkState = alsConnected;
    TArqLinkOutput o;
    ASSERT_TRUE(SendRawStreamBytes(v, t, cfg, QByteArray(10, 'x'), 1, o));
    v.RetryCounter = 6;
    HandleArqFrame(v, t, cfg, 3, BuildDataFrame(3, 1, QByteArray("new")), 5.0f, 0, 2, o);
    EXPECT_EQ(v.RetryCounter, 0);
    v.RetryCounter = 6;
    HandleArqFrame(v, t, cfg, 3, BuildDataFrame(3, 1, QByteArray("new")), 5.0f, 0, 3, o);
    EXPECT_EQ(v.RetryCounter, 6);
    EXPECT_EQ(o.RxData, QByteArray("new"));
    EXPECT_EQ(t.SpeedLevel, 3);
    EXPECT_EQ(LkText(t.GearName), "SL3 DATAC1");
    EXPECT_EQ(t.BitrateBps, 980);
}

// Pings as received: answered with an empty target or our call while listening;
// heard in every case.
TEST(ArqLinkOperations, PingAnsweredOnlyForUsAndWhileListening)
{
    struct TRow
    {
        const char* Target;
        bool Listen;
        bool Answered;
    };
    const TRow rows[] = {{"", true, true}, {"q9bbb", true, true}, {"Q9CCC", true, false}, {"Q9BBB", false, false}};
    for (const TRow& r : rows) {
        TArqLinkConfig cfg;
        cfg.Settings = TArqSettings::CreateDefault();
        cfg.Settings.ListenEnabled = r.Listen;
        cfg.StationCall = "Q9BBB";
        cfg.StationGrid = "JN48";
        TArqLinkVars v;
        TArqTelemetry t;
        t.ModemRunning = true;
        TArqLinkOutput o;
        HandleArqFrame(v, t, cfg, 1, BuildPingFrame(42, "Q9AAA", r.Target, "jo01"), -2.25f, 12.5f, 5, o);
        ASSERT_EQ(o.Heard.size(), 1u) << r.Target;
        EXPECT_EQ(LkText(o.Heard[0].Call), "Q9AAA");
        EXPECT_EQ(LkText(o.Heard[0].Grid), "JO01");
        EXPECT_EQ(LkText(o.Heard[0].Notes), "PING");
        EXPECT_EQ(o.Heard[0].BandwidthHz, 500);
        EXPECT_EQ(t.FreqOffsetHz, 12.5f);
        EXPECT_EQ(o.Notices.at(0).Kind, TArqNoticeKind::ankSnr);
        if (r.Answered) {
            ASSERT_EQ(o.Frames.size(), 1u) << r.Target;
            EXPECT_EQ(o.Frames[0].Frame, LkFrame("5A032A00", "Q9BBB|Q9AAA|JN48|-2.2"));
            EXPECT_FALSE(o.Frames[0].AwaitsAnswer);
            EXPECT_EQ(LkText(o.LogLines.value(0)), "[PING] Answered ping from Q9AAA (RX -2.2 dB)");
        } else {
            EXPECT_TRUE(o.Frames.empty()) << r.Target;
            EXPECT_TRUE(o.LogLines.isEmpty()) << r.Target;
        }
    }
}

// ---------------------------------------------------------------- two stations

TEST_F(ArqLinkPair, ConnectCarryBothWaysAndCloseInOrder)
{
    ConnectAB();
    EXPECT_TRUE(C.At(A).Logged("[LINK] Calling Q9BBB (OFDM, 2300 Hz)..."));
    EXPECT_TRUE(C.At(B).Logged("[LINK] Connected incoming ARQ call from Q9AAA (2300 Hz, +10.0 dB)"));
    EXPECT_TRUE(C.At(A).Logged("[LINK] ARQ Link Connected with Q9BBB (JN48, SL3 DATAC1, +10.0 dB)"));
    EXPECT_TRUE(LkHasNotice(C.At(B), LkN(TArqNoticeKind::ankPending, {}, {}, 0, 0, true)));
    EXPECT_TRUE(LkHasNotice(C.At(B), LkN(TArqNoticeKind::ankConnected, "Q9AAA", "Q9BBB", 2300)));
    EXPECT_TRUE(LkHasNotice(C.At(A), LkN(TArqNoticeKind::ankConnected, "Q9AAA", "Q9BBB", 2300)));
    EXPECT_TRUE(LkHasNotice(C.At(A), LkN(TArqNoticeKind::ankBitrate, {}, {}, 3, 980)));
    EXPECT_EQ(LkText(C.At(B).Tel.RemoteCallsign), "Q9AAA");
    EXPECT_EQ(LkText(C.At(B).Tel.RemoteGrid), "JO01");

    const QByteArray ab = LkStream(2000, 1), ba = LkStream(2000, 2);
    ASSERT_TRUE(C.Queue(A, ab));
    ASSERT_TRUE(C.Queue(B, ba));
    ASSERT_TRUE(C.RunUntil([&] { return C.At(B).Rx == ab && C.At(A).Rx == ba && C.Quiet(); }, 600000));
    EXPECT_EQ(C.At(A).Tel.TxBytesTotal, 2000);
    EXPECT_EQ(C.At(B).Tel.RxBytesTotal, 2000);
    EXPECT_EQ(C.At(A).Tel.TxBufferBytes, 0);
    EXPECT_EQ(C.At(B).Tel.SpeedLevel, 3) << "the peer's level, from the decoding slot";

    C.Disconnect(A);
    ASSERT_TRUE(C.RunUntilQuiet(60000));
    EXPECT_TRUE(C.At(A).Logged("[LINK] ARQ session disconnected cleanly."));
    EXPECT_TRUE(C.At(B).Logged("[LINK] Remote station closed ARQ session."));
    EXPECT_TRUE(LkHasNotice(C.At(A), LkN(TArqNoticeKind::ankDisconnected)));
    EXPECT_TRUE(LkHasNotice(C.At(B), LkN(TArqNoticeKind::ankDisconnected)));
    EXPECT_EQ(C.At(A).States, LkStates({alsListening, alsCalling, alsConnected, alsDisconnecting, alsListening}));
    EXPECT_EQ(C.At(B).States, LkStates({alsListening, alsConnected, alsListening}));
    EXPECT_EQ(LkText(C.At(A).Tel.RemoteCallsign), "Q9BBB") << "kept after the link";
}

TEST_F(ArqLinkPair, BeaconAndPingHeardWithTheirSnr)
{
    C.At(A).HeardSnrDb = 4.5f;
    C.At(B).HeardSnrDb = -1.0f;
    C.At(A).Config.Settings.StatusBeaconText = "QRV";
    ASSERT_TRUE(C.Do(A, [](auto& v, auto& t, auto& c, auto now, auto& o) { return SendBeacon(v, t, c, now, o); }).first);
    ASSERT_TRUE(C.RunUntilQuiet(30000));
    EXPECT_TRUE(C.At(B).Logged("[BEACON] Heard Q9AAA (JO01) at +4.5 dB - QRV"));
    EXPECT_TRUE(LkHasNotice(C.At(B), LkN(TArqNoticeKind::ankCqFrame, "Q9AAA", {}, 2300)));
    EXPECT_EQ(C.At(A).States, LkStates({alsListening}));

    ASSERT_TRUE(C.Ping(A, "Q9BBB"));
    ASSERT_TRUE(C.RunUntilQuiet(30000));
    EXPECT_TRUE(C.At(B).Logged("[PING] Answered ping from Q9AAA (RX +4.5 dB)"));
    EXPECT_TRUE(C.At(A).Logged("[PING] Reply from Q9BBB (JN48): Remote SNR +4.5 dB | Local RX -1.0 dB"));
    EXPECT_EQ(C.At(A).States, LkStates({alsListening, alsPinging, alsListening}));
    EXPECT_EQ(LkText(C.At(A).Tel.RemoteGrid), "JN48");
    ASSERT_FALSE(C.At(A).Heard.empty());
    EXPECT_EQ(LkText(C.At(A).Heard.back().Notes), "PING ACK");
}

// Why a resend waits for its answer's air time: with the bare 4200 ms from
// queuing, a 5.8 s call is resent the moment it ends, while its answer is on the
// air, and the caller (half duplex) never hears one.
TEST_F(ArqLinkPair, BareRetryRuleLosesEveryAnswerOfLongBursts)
{
    C.At(A).Config.BurstAirMs = {0, 0, 0, 0};
    ASSERT_TRUE(C.Connect(A, "Q9BBB"));
    ASSERT_TRUE(C.RunUntilQuiet(600000));
    EXPECT_EQ(C.At(A).SentOfType(aftConnect), 9);
    EXPECT_GT(C.At(B).SentOfType(aftConnectAck), 0) << "B answered; A never heard it";
    EXPECT_EQ(LkText(C.At(A).Log.back()), "[ARQ] Link attempt timed out after max retries.");
    EXPECT_EQ(C.At(A).States, LkStates({alsListening, alsCalling, alsListening}));
}

// A call nobody takes: another call's, or ours with listening off. With 8 retries
// it goes out 9 times, then the link gives up.
TEST_F(ArqLinkPair, CallNotTakenIsSentNineTimesThenTimesOut)
{
    struct TRow
    {
        const char* Target;
        bool Listen;
    };
    for (const TRow r : {TRow{"Q9CCC", true}, TRow{"Q9BBB", false}}) {
        TArqFrameChannel c;
        const int a = c.AddStation("Q9AAA");
        const int b = c.AddStation("Q9BBB", abw2300, r.Listen);
        ASSERT_TRUE(c.Connect(a, r.Target));
        ASSERT_TRUE(c.RunUntilQuiet(600000)) << r.Target;
        EXPECT_EQ(c.At(a).SentOfType(aftConnect), 9) << r.Target;
        EXPECT_TRUE(c.At(b).Sent.empty()) << r.Target;
        EXPECT_EQ(c.At(b).Tel.LinkState, r.Listen ? alsListening : alsOffline);
        EXPECT_TRUE(c.At(a).Logged("[ARQ] Retry 8/8..."));
        EXPECT_EQ(LkText(c.At(a).Log.back()), "[ARQ] Link attempt timed out after max retries.");
        EXPECT_EQ(c.At(a).Tel.LinkState, alsListening);
        EXPECT_EQ(c.At(a).Notices.back(), LkN(TArqNoticeKind::ankDisconnected));
    }
}

// A lost connect acknowledgement: the repeated call is answered again, and what
// the called station queued meanwhile still arrives.
TEST_F(ArqLinkPair, LostConnectAcknowledgementAnsweredAgainKeepsQueuedData)
{
    C.Fate = [&](int AFrom, int, const TArqTxFrame& F, int AIndex) {
        return TFate{AFrom == B && LkTypeOf(F) == aftConnectAck && AIndex == 0};
    };
    ASSERT_TRUE(C.Connect(A, "Q9BBB"));
    ASSERT_TRUE(C.RunUntil([&] { return C.At(B).Tel.LinkState == alsConnected; }, 60000));
    const QByteArray ba = LkStream(900, 3);
    ASSERT_TRUE(C.Queue(B, ba));
    ASSERT_TRUE(C.RunUntil([&] { return C.At(A).Rx == ba && C.Quiet(); }, 600000));
    EXPECT_EQ(C.At(B).SentOfType(aftConnectAck), 2);
    EXPECT_EQ(C.At(B).RxResets, 1);
    EXPECT_EQ(C.At(B).States, LkStates({alsListening, alsConnected}));
}

// A lost data acknowledgement: the frame comes again, is acknowledged again and
// delivered once.
TEST_F(ArqLinkPair, RepeatedDataFrameAcknowledgedAgainDeliveredOnce)
{
    ConnectAB();
    int acks = 0;
    C.Fate = [&](int AFrom, int, const TArqTxFrame& F, int) {
        return TFate{AFrom == B && LkTypeOf(F) == aftDataAck && ++acks == 1};
    };
    const QByteArray ab = LkStream(1500, 4);
    ASSERT_TRUE(C.Queue(A, ab));
    ASSERT_TRUE(C.RunUntil([&] { return C.At(B).Rx == ab && C.Quiet(); }, 600000));
    EXPECT_EQ(C.At(B).Rx, ab);
    EXPECT_EQ(C.At(B).SentOfType(aftDataAck), 4) << "three frames, the first acknowledged twice";
    EXPECT_EQ(C.At(A).SentOfType(aftData), 4);
    EXPECT_TRUE(C.At(A).Logged("[ARQ] Retry 1/8..."));
}

// The channel repeats, delays and reorders frames: stale and doubled copies are
// acknowledged but never delivered twice or out of order.
TEST_F(ArqLinkPair, RepeatedAndReorderedFramesDeliverOnceInOrder)
{
    ConnectAB();
    std::mt19937 rng(7);
    C.Fate = [&](int, int, const TArqTxFrame&, int) {
        TFate f;
        f.Copies = 1 + int(rng() % 3);
        f.DelayMs = rng() % 4 == 0 ? 9000 : 0;
        return f;
    };
    const QByteArray ab = LkStream(3000, 5);
    ASSERT_TRUE(C.Queue(A, ab));
    ASSERT_TRUE(C.RunUntil([&] { return C.At(B).Rx.size() >= ab.size() && C.Quiet(); }, 3600000));
    EXPECT_EQ(C.At(B).Rx, ab);
}

// Both stations send and A's first data frame is lost: A resends that data frame
// (not the acknowledgement it sent meanwhile), and both streams arrive.
TEST_F(ArqLinkPair, BothSendingLostDataFrameResentAsItself)
{
    ConnectAB();
    bool lost = false;
    C.Fate = [&](int AFrom, int, const TArqTxFrame& F, int) {
        if (AFrom == A && LkTypeOf(F) == aftData && !lost) {
            lost = true;
            return TFate{true};
        }
        return TFate{};
    };
    const QByteArray ab = LkStream(1200, 6), ba = LkStream(1200, 7);
    ASSERT_TRUE(C.Queue(A, ab));
    ASSERT_TRUE(C.Queue(B, ba));
    ASSERT_TRUE(C.RunUntil([&] { return C.At(B).Rx == ab && C.At(A).Rx == ba && C.Quiet(); }, 900000));
    const auto& sent = C.At(A).Sent;
    const auto resend = std::find_if(sent.begin(), sent.end(), [](const TArqTxFrame& f) { return f.Resend; });
    ASSERT_NE(resend, sent.end());
    EXPECT_EQ(LkTypeOf(*resend), aftData);
    EXPECT_EQ(std::uint8_t(resend->Frame[3]), 1) << "the first data frame";
    const auto first = std::find_if(sent.begin(), sent.end(), [](const TArqTxFrame& f) { return LkTypeOf(f) == aftData; });
    EXPECT_EQ(resend->Frame, first->Frame);
}

TEST_F(ArqLinkPair, PingWhileConnectedKeepsTheLink)
{
    ConnectAB();
    ASSERT_TRUE(C.Ping(A, "Q9BBB"));
    EXPECT_FALSE(C.At(A).Vars.WaitingAck) << "sent once, nothing awaited";
    ASSERT_TRUE(C.RunUntil([&] { return C.At(A).Logged("[PING] Reply from Q9BBB (JN48): Remote SNR +10.0 dB | Local RX +10.0 dB"); }, 60000));
    EXPECT_TRUE(C.At(B).Logged("[PING] Answered ping from Q9AAA (RX +10.0 dB)"));
    EXPECT_EQ(C.At(A).Tel.LinkState, alsConnected);

    // Again with data in flight: the ping may collide with the stream, which goes on.
    const QByteArray ab = LkStream(2500, 8);
    ASSERT_TRUE(C.Queue(A, ab));
    ASSERT_TRUE(C.RunUntil([&] { return C.At(B).Rx.size() >= 504; }, 60000));
    ASSERT_TRUE(C.Ping(A, "Q9BBB"));
    ASSERT_TRUE(C.RunUntil([&] { return C.At(B).Rx == ab && C.Quiet(); }, 900000));
    EXPECT_EQ(C.At(A).States, LkStates({alsListening, alsCalling, alsConnected}));
    EXPECT_EQ(C.At(B).States, LkStates({alsListening, alsConnected}));
}

// A third station calling B while B is connected to A is ignored: B answers
// nothing, stays A's, and A's data still reaches it.
TEST_F(ArqLinkPair, ThirdStationCannotTakeOverALiveLink)
{
    const int X = C.AddStation("Q9XXX");
    ConnectAB();
    ASSERT_TRUE(C.Connect(X, "Q9BBB"));
    ASSERT_TRUE(C.RunUntilQuiet(600000));
    EXPECT_EQ(C.At(X).SentOfType(aftConnect), 9);
    EXPECT_EQ(C.At(B).SentOfType(aftConnectAck), 1);
    EXPECT_TRUE(C.At(X).Logged("[ARQ] Link attempt timed out after max retries."));
    EXPECT_EQ(C.At(X).Tel.LinkState, alsListening);

    const QByteArray ab = LkStream(1500, 9);
    ASSERT_TRUE(C.Queue(A, ab));
    ASSERT_TRUE(C.RunUntil([&] { return C.At(B).Rx == ab && C.Quiet(); }, 600000));
    EXPECT_EQ(LkText(C.At(B).Tel.RemoteCallsign), "Q9AAA");
    EXPECT_EQ(C.At(B).States, LkStates({alsListening, alsConnected}));
    EXPECT_EQ(C.At(B).RxResets, 1);
}

// The peer calling again with a new session while connected starts a new link.
TEST_F(ArqLinkPair, PeerCallingAgainStartsANewLink)
{
    ConnectAB();
    const std::uint8_t first = C.At(B).Vars.SessionId;
    ASSERT_TRUE(C.Connect(A, "Q9BBB"));
    ASSERT_TRUE(C.RunUntilQuiet(120000));
    EXPECT_EQ(C.At(B).Vars.SessionId, std::uint8_t(first + 1));
    EXPECT_EQ(C.At(A).Tel.LinkState, alsConnected);
    EXPECT_EQ(C.At(B).RxResets, 2);
}

TEST_F(ArqLinkPair, DisconnectSentAtMostTwiceWhileCallingOnlyStopsWaiting)
{
    ConnectAB();
    C.Fate = [&](int AFrom, int, const TArqTxFrame&, int) { return TFate{AFrom == A}; };
    C.Disconnect(A);
    ASSERT_TRUE(C.RunUntilQuiet(120000));
    EXPECT_EQ(C.At(A).SentOfType(aftDisconnect), 2);
    EXPECT_EQ(LkText(C.At(A).Log.back()), "[ARQ] Link attempt timed out after max retries.");
    EXPECT_EQ(C.At(A).Tel.LinkState, alsListening);

    C.Fate = nullptr;
    ASSERT_TRUE(C.Connect(A, "Q9CCC"));
    C.Disconnect(A);
    EXPECT_EQ(C.At(A).Tel.LinkState, alsListening);
    EXPECT_FALSE(C.At(A).Vars.WaitingAck);
    ASSERT_TRUE(C.RunUntilQuiet(60000));
    EXPECT_EQ(C.At(A).SentOfType(aftConnect), 2) << "the first call and this one, no retry";
    EXPECT_EQ(C.At(A).SentOfType(aftDisconnect), 2);
}

// 300 data frames at level 1 (48 bytes each): sequences wrap past 255 on both sides.
TEST(ArqLinkChannel, SequencesWrapPast255)
{
    TArqFrameChannel c;
    const int a = c.AddStation("Q9AAA", abw200);
    const int b = c.AddStation("Q9BBB", abw200);
    ASSERT_TRUE(c.Connect(a, "Q9BBB"));
    ASSERT_TRUE(c.RunUntilQuiet(120000));
    const QByteArray ab = LkStream(300 * 48, 10);
    ASSERT_TRUE(c.Queue(a, ab));
    ASSERT_TRUE(c.RunUntil([&] { return c.At(b).Rx == ab && c.Quiet(); }, 24 * 3600000ull));
    EXPECT_EQ(c.At(a).SentOfType(aftData), 300);
    EXPECT_EQ(c.At(a).Vars.TxSeq, std::uint8_t(1 + 300));
    EXPECT_EQ(c.At(b).Vars.ExpectedRxSeq, std::uint8_t(1 + 300));
    EXPECT_EQ(c.At(a).Tel.SpeedLevel, 1);
}

// The checkers look at memory and threads, not at the spread of loss patterns: a
// tenth of the runs there. GCC names them by macros, Clang by __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int KLossRuns = 1000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int KLossRuns = 1000;
#else
constexpr int KLossRuns = 10000;
#endif
#else
constexpr int KLossRuns = 10000;
#endif

// Random loss patterns over a 20 kB stream each way: each stream arrives exactly
// once and in order, or its sender gave up with the time-out line and is idle.
// Even runs send both streams at once, odd runs B's after A's. At once, the
// caller's stream holds the channel (each acknowledgement brings its next frame at
// once), the answering station's frame gets through only in its gaps and
// collisions cost both sides retries: more of those runs end in a time-out.
TEST(ArqLinkChannel, RandomLossDeliversOnceInOrderOrTimesOut)
{
    constexpr int kRuns = KLossRuns;
    constexpr int kBytes = 20000;
    const QByteArray ab = LkStream(kBytes, 11), ba = LkStream(kBytes, 12);
    int delivered[2] = {}, timedOut = 0;
    for (int run = 0; run < kRuns; ++run) {
        const bool together = run % 2 == 0;
        std::mt19937 rng{std::uint32_t(run)};
        const double loss = std::uniform_real_distribution<double>(0.0, 0.3)(rng);
        TArqFrameChannel c;
        const int a = c.AddStation("Q9AAA");
        const int b = c.AddStation("Q9BBB");
        c.Fate = [&](int, int, const TArqTxFrame&, int) {
            return TFate{std::uniform_real_distribution<double>(0.0, 1.0)(rng) < loss};
        };
        bool queuedA = false, queuedB = false, everA = false, everB = false;
        ASSERT_TRUE(c.Connect(a, "Q9BBB"));
        const bool ended = c.RunUntil(
            [&] {
                if (!queuedA && c.At(a).Tel.LinkState == alsConnected)
                    queuedA = everA = c.Queue(a, ab);
                if (!queuedB && c.At(b).Tel.LinkState == alsConnected && (together || c.At(b).Rx.size() == kBytes))
                    queuedB = everB = c.Queue(b, ba);
                // Sizes only: every step would compare 20 kB otherwise; the bytes are checked below.
                return (c.At(b).Rx.size() == kBytes && c.At(a).Rx.size() == kBytes) || c.Quiet();
            },
            48 * 3600000ull);
        ASSERT_TRUE(ended) << "run " << run;
        const auto check = [&](int AFrom, int ATo, const QByteArray& AStream, bool AEver) {
            const TStation& from = c.At(AFrom);
            const TStation& to = c.At(ATo);
            ASSERT_TRUE(AStream.startsWith(to.Rx)) << "run " << run << ": not once and in order";
            if (to.Rx == AStream)
                return;
            const bool gaveUp = from.Logged("[ARQ] Link attempt timed out after max retries.") &&
                                from.Tel.LinkState == alsListening;
            // A stream never queued: the call, or the stream before it, gave up.
            const bool callGaveUp = !AEver && c.At(a).Logged("[ARQ] Link attempt timed out after max retries.") &&
                                    c.At(a).Tel.LinkState != alsConnected;
            ASSERT_TRUE(gaveUp || callGaveUp) << "run " << run << ", loss " << loss << ": " << to.Rx.size()
                                              << " bytes arrived and no time-out";
            ++timedOut;
        };
        check(a, b, ab, everA);
        check(b, a, ba, everB);
        if (c.At(b).Rx == ab && c.At(a).Rx == ba)
            ++delivered[together ? 0 : 1];
    }
    // The property holds either way; runs that deliver nothing would prove little.
    EXPECT_GT(delivered[0], kRuns / 4);
    EXPECT_GT(delivered[1], kRuns / 4);
    std::printf("both streams delivered: %d of %d runs at once, %d of %d one after the other; %d directions "
                "ended in a time-out\n",
                delivered[0], kRuns / 2, delivered[1], kRuns / 2, timedOut);
}
