// The ARQ engine driven frame by frame on a hand-driven clock: calling and answering,
// bandwidth negotiation and refusals, the session table (turnovers, repeats,
// disconnect, abort, break, time-outs), station IDs and pings. Each test compares
// the frames sent and the host's lines with what the host client relies on.
#include "ArdopArqSupport.h"
#include "ArdopTestSupport.h"
#include "ardop_host_commands.h"
#include "ardop_host_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace ArdopTest;
using namespace Ardop;

namespace {

// Drives a simulated station through whole ARQ exchanges and checks what it sends, tells the host
// and keeps in its context. A test sets context fields or host requests, then Run moves the
// bench's clock on while Rx and RxCall hand in a received frame. The effects are read from Sent,
// from Notices and from fields of Ctx. Call, ConnectAsCaller and ConnectAsAnswerer bring a bench
// to a known point, so later tests start in mid-session. Frames sent on the way there stay in
// Sent, which is why many tests note its size first and compare only what follows.
constexpr int KConReq200M = 0x31, KConReq500M = 0x32, KConReq1000M = 0x33, KConReq2000M = 0x34,
              KConReq1000F = 0x37;
constexpr int KConAck200 = 0x39, KConAck500 = 0x3A;
// Data types come in pairs, so 0x41 stands for the next new frame after 0x40, while 0x40 again is
// a repeat. The delivery test below relies on this.
constexpr int KFskData = 0x40; // 4FSK.200.50.E

// The index of ALine in ALines, or -1.
long At(const std::vector<std::string>& ALines, const std::string& ALine)
{
    // The whole line must match, trailing blank included: "NEWSTATE DISC " is not found without
    // it. The result for a missing line is -1, which is below every real index, so a check on
    // order alone can pass when the earlier line is absent. Check its presence as well.
    const auto it = std::find(ALines.begin(), ALines.end(), ALine);
    return it == ALines.end() ? -1 : long(it - ALines.begin());
}

// The host's ARQCALL served by the next pass.
void Call(TArqBench& B, const char* ATarget, int ARepeats = 5)
{
    // Target and repeat count must be in place before the clock runs, because NeedConReq is only a
    // request flag that is served during Run. The 10 ms are enough for the first ConReq to go out.
    B.Ctx.Run.ConnectToCall = ATarget;
    B.Ctx.Host.ARQConReqRepeats = ARepeats;
    B.Ctx.Run.NeedConReq = 1;
    B.Run(10);
}

// K1AB calls W1XY and the session comes up (W1XY answers with AConAck).
void ConnectAsCaller(TArqBench& B, int AConAck = KConAck2000)
{
    // The three steps mirror the handshake: ConReq out, ConAck in (the caller echoes it and waits
    // in ISSConAck), then the first DataACK in, which makes the session connected. With nothing
    // queued the station ends in IDLE and not in ISS, having already sent its first IDLE frame.
    Call(B, "W1XY");
    B.Run(500);
    B.Rx(AConAck);
    B.Run(500);
    B.Rx(KAck100);
}

// W1XY calls K1AB and the session comes up.
void ConnectAsAnswerer(TArqBench& B, int AConReq = KConReq2000M)
{
    // The ConReq makes this station IRS with a pending session, and the caller's ConAck confirms
    // it. The bench is left in IRS, substate IRSData, with its ConAck and a DataACK already in
    // Sent.
    B.RxCall(AConReq, "W1XY", "K1AB");
    B.Run(500);
    B.Rx(KConAck2000);
}

} // namespace

TEST(ArdopArqCall, ConReqsRepeatTwoSecondsAfterEachUntilTheCountIsUsedUp)
{
    // The count includes the first ConReq: with 1 a single frame is sent and the call still fails
    // only after its waiting time.
    for (int repeats : {1, 3, 5}) {
        SCOPED_TRACE(repeats);
        TArqBench b;
        Call(b, "W1XY", repeats);
        ASSERT_FALSE(b.Sent.empty());
        EXPECT_EQ(b.Sent[0].Type, 0x34); // 2000MAX calls with ConReq2000M
        // The ConReq itself goes out without a session; the decision expects the new one.
        EXPECT_EQ(b.Sent[0].Session, 0xFF);
        // The session ID depends on the order of the calls, caller first and called station
        // second. When W1XY calls us, the tests therefore use SessionOf("W1XY", "K1AB").
        EXPECT_EQ(b.Ctx.Ftd.bytPendingSessionID, SessionOf("K1AB", "W1XY"));
        EXPECT_EQ(b.State(), ISS);
        EXPECT_EQ(b.Sub(), ISSConReq);
        EXPECT_TRUE(b.Ctx.Ftd.blnPending);
        // Five ConReqs a little over 2 s apart need about 10 s, so 20 s also show that no sixth
        // one follows.
        b.Run(20000);
        ASSERT_EQ(b.Sent.size(), std::size_t(repeats));
        for (std::size_t i = 1; i < b.Sent.size(); ++i) {
            // The repeat is due only once more than 2000 ms have passed, hence the strict lower
            // bound. The upper bound leaves 20 ms for the pass that notices it.
            EXPECT_GT(b.Sent[i].At - b.Sent[i - 1].At, 2000u);
            EXPECT_LE(b.Sent[i].At - b.Sent[i - 1].At, 2020u);
        }
        const auto n = b.AllNotices();
        const long failed = At(n, "STATUS CONNECT TO W1XY FAILED!");
        ASSERT_GE(failed, 0);
        EXPECT_GE(At(n, "NEWSTATE DISC "), 0);
        EXPECT_EQ(b.State(), DISC);
        EXPECT_FALSE(b.Ctx.Ftd.blnPending);
    }
}

TEST(ArdopArqCall, TheCallerConfirmsTheConAckAndConnectsOnTheFirstDataAck)
{
    TArqBench b;
    Call(b, "W1XY");
    b.Run(500);
    // The leader measured on the received ConAck has to be set before Rx, since the echoed ConAck
    // carries it back to the peer: 170 ms becomes the byte 17.
    b.Ctx.Ldr.intLeaderRcvdMs = 170;
    b.Rx(KConAck500);
    ASSERT_EQ(b.Sent.size(), 2u);
    EXPECT_EQ(b.Sent[1].Type, KConAck500);
    EXPECT_EQ(b.Sent[1].Session, SessionOf("K1AB", "W1XY"));
    EXPECT_EQ(b.Ctx.Mod.Encoded.bytEncodedBytes[2], 17); // our measured leader, in 10 ms
    EXPECT_EQ(b.Sub(), ISSConAck);
    // The ConAck repeats until the IRS answers it.
    b.Run(2500);
    EXPECT_EQ(b.SentTypes(), (std::vector<int>{0x34, KConAck500, KConAck500}));
    b.Notices();
    // This is the peer's report of our leader, taken over into intRmtLeaderMeas when the session
    // comes up. It has to be set before the DataACK that connects.
    b.Ctx.Ftd.intRmtLeaderMeasure = 350;
    b.Rx(KAck100);
    const auto n = b.Notices();
    EXPECT_TRUE(Has(n, "CONNECTED W1XY 500"));
    EXPECT_GT(At(n, "STATUS ARQ CONNECTION ESTABLISHED WITH W1XY, SESSION BW = 500 HZ"), At(n, "CONNECTED W1XY 500"));
    EXPECT_TRUE(b.Ctx.Ftd.blnARQConnected);
    EXPECT_FALSE(b.Ctx.Ftd.blnPending);
    EXPECT_EQ(b.Ctx.Arq.intRmtLeaderMeas, 350);
    // Nothing to send: the ISS goes IDLE, and its IDLE repeats at the measured interval.
    EXPECT_EQ(b.State(), IDLE);
    EXPECT_EQ(b.Sent.back().Type, KIdle);
    // The interval is the base of 2000 ms plus the 350 ms measured by the peer.
    EXPECT_EQ(b.Ctx.Run.intFrameRepeatInterval, 2350);
}

// A refusal in ISSConReq is reported to the host immediately, but the state stays ISS until the
// next ConReq would have been due. Only then does the station go to DISC, so a host must not take
// the REJECTED line as the end of the call.
TEST(ArdopArqCall, RefusalsEndTheCallAtTheNextRepeatTime)
{
    struct Row
    {
        int Refusal;
        const char* Notice;
        const char* Status;
    };
    for (const Row& r : {Row{KConRejBW, "REJECTEDBW W1XY", "STATUS ARQ CONNECTION REJECTED BY W1XY, INCOMPATIBLE BW."},
                         Row{KConRejBusy, "REJECTEDBUSY W1XY",
                             "STATUS ARQ CONNECTION REJECTED BY W1XY, REMOTE STATION BUSY."}}) {
        SCOPED_TRACE(r.Notice);
        TArqBench b;
        Call(b, "W1XY");
        b.Run(500);
        b.Notices();
        b.Rx(r.Refusal);
        auto n = b.Notices();
        EXPECT_EQ(n, (std::vector<std::string>{r.Notice, r.Status}));
        EXPECT_EQ(b.State(), ISS);
        // The refusal came about 500 ms after the ConReq, so 3 s reach well past the 2 s repeat
        // time.
        b.Run(3000);
        n = b.Notices();
        EXPECT_TRUE(Has(n, "NEWSTATE DISC "));
        EXPECT_EQ(b.Sent.size(), 1u); // no further ConReq
        b.Run(10000);
        EXPECT_EQ(b.Sent.size(), 1u);
    }
}

TEST(ArdopArqCall, ARefusalAfterTheConAckEndsTheCallAtOnce)
{
    for (int refusal : {int(KConRejBusy), int(KConRejBW)}) {
        TArqBench b;
        Call(b, "W1XY");
        b.Rx(KConAck500);
        ASSERT_EQ(b.Sub(), ISSConAck);
        b.Notices();
        b.Rx(refusal);
        // Unlike a refusal in ISSConReq, this one clears the queue and changes state within the
        // same Rx, and its status line gives no reason. Comparing the complete list fixes the
        // order as well: the refusal first, NEWSTATE last.
        EXPECT_EQ(b.Notices(), (std::vector<std::string>{refusal == KConRejBusy ? "REJECTEDBUSY W1XY" : "REJECTEDBW W1XY",
                                                         "STATUS ARQ CONNECTION REJECTED BY W1XY", "BUFFER 0",
                                                         "NEWSTATE DISC "}));
        EXPECT_EQ(b.State(), DISC);
    }
}

TEST(ArdopArqAnswer, AConReqToUsIsAnsweredWithTheNegotiatedConAck)
{
    TArqBench b;
    b.Ctx.Host.intARQDefaultDlyMs = 300;
    // The 420 ms are the caller's leader as received here, sent back in the ConAck as 42 units of
    // 10 ms. The 300 ms set above are the length of our own leader, a separate value.
    b.RxCall(KConReq1000M, "W1XY", "K1AB", 420);
    auto n = b.Notices();
    EXPECT_TRUE(Has(n, "TARGET K1AB"));
    EXPECT_TRUE(Has(n, "NEWSTATE IRS "));
    ASSERT_EQ(b.Sent.size(), 1u);
    EXPECT_EQ(b.Sent[0].Type, 0x3B); // ConAck1000
    EXPECT_EQ(b.Sent[0].Session, SessionOf("W1XY", "K1AB"));
    EXPECT_EQ(b.Ctx.Mod.Encoded.bytEncodedBytes[2], 42);
    EXPECT_EQ(b.Sub(), IRSConAck);
    EXPECT_TRUE(b.Ctx.Ftd.blnPending);
    EXPECT_STREQ(b.Ctx.Arq.ARQStationRemote.str, "W1XY");
    // The IRS does not repeat its ConAck.
    b.Run(5000);
    EXPECT_EQ(b.Sent.size(), 1u);
    // The caller's ConAck confirms it.
    b.Rx(0x3B);
    n = b.Notices();
    EXPECT_TRUE(Has(n, "CONNECTED W1XY 1000"));
    EXPECT_TRUE(Has(n, "STATUS ARQ CONNECTION FROM W1XY: SESSION BW = 1000 HZ"));
    EXPECT_EQ(b.Sub(), IRSData);
    EXPECT_EQ(b.Ctx.Ftd.bytSessionID, SessionOf("W1XY", "K1AB"));
    EXPECT_EQ(b.Ctx.Arq.tmrIRSPendingTimeout, 0u);
    EXPECT_GE(b.Sent.back().Type, 0xE0);
    // No pending time-out afterwards.
    b.Run(15000);
    EXPECT_EQ(b.State(), IRS);
}

TEST(ArdopArqAnswer, AuxiliaryCallsAnswerWithTheirOwnSessionId)
{
    TArqBench b;
    b.Ctx.Host.AuxCalls = {"K1AB-1", "N0AUX"};
    b.RxCall(KConReq500M, "W1XY", "N0AUX");
    ASSERT_EQ(b.Sent.size(), 1u);
    // The ID is built from the auxiliary call that was addressed, not from K1AB. The same call
    // becomes the local station and the one named in the final ID.
    EXPECT_EQ(b.Sent[0].Session, SessionOf("W1XY", "N0AUX"));
    EXPECT_TRUE(Has(b.Notices(), "TARGET N0AUX"));
    EXPECT_STREQ(b.Ctx.Arq.ARQStationLocal.str, "N0AUX");
    EXPECT_STREQ(b.Ctx.Arq.ARQStationFinalId.str, "N0AUX");
}

TEST(ArdopArqAnswer, RequestsNotForUsOrWhileNotListeningSendNothing)
{
    {
        // A call for another station still gives the host a CANCELPENDING, while with listening
        // off even a call for us gives it no line at all.
        TArqBench b;
        b.RxCall(KConReq500M, "W1XY", "N0NE");
        EXPECT_EQ(b.Notices(), std::vector<std::string>{"CANCELPENDING"});
        EXPECT_TRUE(b.Sent.empty());
        EXPECT_EQ(b.State(), DISC);
    }
    {
        TArqBench b;
        b.Ctx.Host.blnListen = 0;
        b.RxCall(KConReq500M, "W1XY", "K1AB");
        EXPECT_TRUE(b.Notices().empty());
        EXPECT_TRUE(b.Sent.empty());
    }
}

TEST(ArdopArqAnswer, ASecondConReqIsAnsweredAgainWithoutTarget)
{
    TArqBench b;
    // The two lengths differ on purpose, so that intCalcLeader at the end shows which of them the
    // second answer used.
    b.Ctx.Host.intARQDefaultDlyMs = 400;
    b.Ctx.Host.LeaderLength = 160;
    b.RxCall(KConReq500M, "W1XY", "K1AB");
    b.Notices();
    // The repeated ConReq comes 3 s into the 10 s limit and starts the limit anew, so a caller who
    // missed the ConAck gets the full time again.
    const std::uint64_t firstPending = b.Ctx.Arq.tmrIRSPendingTimeout;
    b.Run(3000);
    b.RxCall(KConReq500M, "W1XY", "K1AB");
    EXPECT_FALSE(Has(b.Notices(), "TARGET K1AB"));
    ASSERT_EQ(b.Sent.size(), 2u);
    EXPECT_EQ(b.Sent[1].Type, KConAck500);
    EXPECT_GT(b.Ctx.Arq.tmrIRSPendingTimeout, firstPending);
    EXPECT_EQ(b.Sub(), IRSConAck);
    // The leader of the answer again is LeaderLength, of the first intARQDefaultDlyMs:
    // the modulator keeps it as the repeat leader.
    EXPECT_EQ(b.Ctx.Mod.intCalcLeader, 160);
}

TEST(ArdopArqAnswer, AnUnconfirmedAnswerTimesOutWithoutNewstate)
{
    TArqBench b;
    b.RxCall(KConReq500M, "W1XY", "K1AB");
    b.Notices();
    // 9900 ms and then 200 ms enclose the 10 s limit: still pending just before it, ended just
    // after it.
    b.Run(9900);
    EXPECT_EQ(b.State(), IRS);
    b.Run(200);
    const auto n = b.Notices();
    // The host client must not wait for "NEWSTATE DISC " here: none comes.
    EXPECT_EQ(n, (std::vector<std::string>{"DISCONNECTED", "STATUS ARQ CONNECT REQUEST TIMEOUT FROM PROTOCOL STATE: IRS"}));
    EXPECT_EQ(b.State(), DISC);
    EXPECT_FALSE(b.Ctx.Ftd.blnPending);
    EXPECT_EQ(b.Sent.size(), 1u);
}

TEST(ArdopArqAnswer, IncompatibleBandwidthIsRefusedWithConRejBW)
{
    TArqBench b;
    b.Ctx.Host.ARQBandwidth = 5; // 500MAX
    // The forced form is needed here. A 500MAX station answers ConReq1000M with 500 Hz, but a
    // caller who insists on 1000 Hz cannot be served and is refused.
    b.RxCall(KConReq1000F, "W1XY", "K1AB");
    EXPECT_EQ(b.Notices(), (std::vector<std::string>{"REJECTEDBW W1XY",
                                                     "STATUS ARQ CONNECTION FROM W1XY REJECTED, INCOMPATIBLE BANDWIDTHS."}));
    ASSERT_EQ(b.Sent.size(), 1u);
    EXPECT_EQ(b.Sent[0].Type, KConRejBW);
    EXPECT_EQ(b.Sent[0].Session, SessionOf("W1XY", "K1AB"));
    EXPECT_EQ(b.State(), DISC);
    // A 200 Hz request is taken at 200.
    b.RxCall(KConReq200M, "W1XY", "K1AB");
    EXPECT_EQ(b.Sent.back().Type, KConAck200);
    b.Rx(KConAck200);
    EXPECT_TRUE(Has(b.Notices(), "CONNECTED W1XY 200"));
}

TEST(ArdopArqAnswer, TheBandwidthTable)
{
    // Rows: our setting (ARQBandwidths order); columns: ConReq 200M 500M 1000M 2000M
    // 200F 500F 1000F 2000F; "-" refuses.
    const char* const table[] = {
        "200 200 200 200 200 - - -",          // 200FORCED
        "- 500 500 500 - 500 - -",            // 500FORCED
        "- - 1000 1000 - - 1000 -",           // 1000FORCED
        "- - - 2000 - - - 2000",              // 2000FORCED
        "200 200 200 200 200 - - -",          // 200MAX
        "200 500 500 500 200 500 - -",        // 500MAX
        "200 500 1000 1000 200 500 1000 -",   // 1000MAX
        "200 500 1000 2000 200 500 1000 2000", // 2000MAX
        "- - - - - - - -",                    // UNDEFINED
    };
    for (int setting = 0; setting < 9; ++setting) {
        std::string got;
        for (int t = 0x31; t <= 0x38; ++t) {
            // Two functions have to agree in each cell: NegotiatedBandwidth gives the width in Hz,
            // or 0 for a refusal, and IRSNegotiateBW gives the frame to send. For setting 5
            // (500MAX), type 0x33 (1000M) gives 500, and type 0x37 (1000F) gives 0, written as "-"
            // and answered with ConRejBW.
            const int hz = NegotiatedBandwidth(setting, t);
            got += (t > 0x31 ? " " : "") + (hz ? std::to_string(hz) : std::string("-"));
            // A new bench for each cell keeps one negotiation from influencing the next through
            // the context.
            TArqBench b;
            b.Ctx.Host.ARQBandwidth = setting;
            const std::uint8_t answer = IRSNegotiateBW(b.Ctx, t);
            EXPECT_EQ(answer == KConRejBW, hz == 0);
            if (hz) {
                EXPECT_EQ(ConAckBandwidth(answer), hz);
            }
        }
        EXPECT_EQ(got, table[setting]) << ARQBandwidths[setting].name;
    }
}

TEST(ArdopArqAnswer, BusyBlockingRefusesOnlyAfterRecentBusy)
{
    struct Row
    {
        const char* What;
        // Each pair of rows varies one time only. In (a) busy clears 500 ms after its trip and the
        // call is refused, or 1000 ms after it and the call is taken. In (b) the leader comes 100
        // ms after the trip, so the trip before decides: 500 ms earlier refuses, 40 s earlier does
        // not.
        std::uint64_t PriorTrip, Trip, Clear, Leader;
        bool Refused;
    };
    // Times in ms; the leader detect against the last busy trip decides the rule.
    for (const Row& r : std::vector<Row>{
             {"(a) busy cleared shortly after its trip, well before the leader", 1000, 50000, 50500, 52000, true},
             {"(a) busy long before", 1000, 50000, 51000, 52000, false},
             {"(b) the caller's own leader tripped it, and it was busy just before", 49500, 50000, 50050, 50100,
              true},
             {"(b) the caller's own leader tripped it on a quiet channel", 10000, 50000, 50050, 50100, false},
         }) {
        SCOPED_TRACE(r.What);
        TArqBench b;
        b.Ctx.Host.BusyBlock = 1;
        // The times are written straight into the detector's state before the call arrives,
        // because the decision is made while the ConReq is being handled.
        b.Ctx.Busy.dttPriorLastBusyTrip = r.PriorTrip;
        b.Ctx.Busy.dttLastBusyTrip = r.Trip;
        b.Ctx.Busy.dttLastBusyClear = r.Clear;
        b.Ctx.Rx.dttLastLeaderDetect = r.Leader;
        b.RxCall(KConReq500M, "W1XY", "K1AB");
        ASSERT_EQ(b.Sent.size(), 1u);
        EXPECT_EQ(b.Sent[0].Type == KConRejBusy, r.Refused);
        const auto n = b.Notices();
        EXPECT_EQ(Has(n, "REJECTEDBUSY W1XY"), r.Refused);
        EXPECT_EQ(Has(n, "STATUS ARQ CONNECTION REQUEST FROM W1XY REJECTED, CHANNEL BUSY."), r.Refused);
        EXPECT_EQ(b.State(), r.Refused ? DISC : IRS);
    }
}

TEST(ArdopArqSession, DisconnectFromTheIssSendsFiveDiscsThenGivesUp)
{
    TArqBench b;
    ConnectAsCaller(b);
    ASSERT_EQ(b.State(), IDLE);
    const std::size_t before = b.Sent.size();
    b.Notices();
    b.Ctx.Run.blnARQDisconnect = 1;
    // Five DISCs take about 10 s. The rest of the 20 s shows that the station stops there and
    // sends no sixth.
    b.Run(20000);
    std::vector<TSentFrame> discs;
    for (std::size_t i = before; i < b.Sent.size(); ++i)
        if (b.Sent[i].Type == KDisc)
            discs.push_back(b.Sent[i]);
    ASSERT_EQ(discs.size(), 5u);
    for (std::size_t i = 1; i < discs.size(); ++i) {
        EXPECT_GT(discs[i].At - discs[i - 1].At, 2000u);
        EXPECT_LE(discs[i].At - discs[i - 1].At, 2020u);
        EXPECT_EQ(discs[i].Session, SessionOf("K1AB", "W1XY"));
    }
    const auto n = b.Notices();
    EXPECT_EQ(n.front(), "STATUS INITIATING ARQ DISCONNECT");
    const long gone = At(n, "DISCONNECTED");
    ASSERT_GE(gone, 0);
    EXPECT_EQ(At(n, "STATUS END NOT RECEIVED CLOSING ARQ SESSION WITH W1XY"), gone + 1);
    EXPECT_GT(At(n, "NEWSTATE DISC "), gone);
    EXPECT_EQ(b.State(), DISC);
}

TEST(ArdopArqSession, AnEndAfterTheSecondDiscEndsTheSession)
{
    TArqBench b;
    ConnectAsCaller(b);
    b.Notices();
    // No host command is given here: losing the host alone has to lead to the same DISC sequence
    // as a disconnect request.
    LostHost(b.Ctx); // the host went away: an orderly disconnect
    // The first DISC takes the place of the next IDLE repeat, the second 2 s later.
    b.Run(5000);
    const auto types = b.SentTypes();
    ASSERT_EQ(std::count(types.begin(), types.end(), int(KDisc)), 2);
    b.Rx(KEnd);
    const auto n = b.Notices();
    EXPECT_TRUE(Has(n, "DISCONNECTED"));
    // This text ends in a blank, while the line for a DISC from the peer has none. At and Has
    // compare whole lines, so the two are not interchangeable.
    EXPECT_TRUE(Has(n, "STATUS ARQ CONNECTION ENDED WITH W1XY "));
    EXPECT_TRUE(Has(n, "NEWSTATE DISC "));
    EXPECT_EQ(b.Sent.back().Type, KIdFrame);
    const std::size_t after = b.Sent.size();
    // The ID went out together with the end of the session, so neither a DISC repeat nor a second,
    // delayed ID may follow.
    b.Run(15000);
    EXPECT_EQ(b.Sent.size(), after);
}

TEST(ArdopArqSession, DisconnectFromTheIrsWaitsForThePeersIdle)
{
    TArqBench b;
    ConnectAsAnswerer(b);
    const std::size_t before = b.Sent.size();
    b.Ctx.Run.blnARQDisconnect = 1;
    // The IRS sends only in answer to the peer. The request therefore stays pending through these
    // 5 s of silence and is served by the next IDLE, with a DISC in place of the ACK.
    b.Run(5000);
    EXPECT_EQ(b.Sent.size(), before);
    b.Rx(KIdle);
    ASSERT_EQ(b.Sent.size(), before + 1);
    EXPECT_EQ(b.Sent.back().Type, KDisc);
    EXPECT_EQ(b.Sent.back().Session, SessionOf("W1XY", "K1AB"));
    EXPECT_TRUE(b.Ctx.Run.blnDISCRepeating);
}

TEST(ArdopArqSession, DiscIsAnsweredWithEndOfTheSessionAlsoAfterItEnded)
{
    TArqBench b;
    ConnectAsAnswerer(b);
    b.Notices();
    b.Rx(KDisc);
    const auto n = b.Notices();
    EXPECT_EQ(At(n, "DISCONNECTED") + 1, At(n, "STATUS ARQ CONNECTION ENDED WITH W1XY"));
    EXPECT_TRUE(Has(n, "NEWSTATE DISC "));
    ASSERT_EQ(b.Sent.back().Type, KEnd);
    EXPECT_EQ(b.Sent.back().Session, SessionOf("W1XY", "K1AB"));
    // The peer did not hear the END and repeats its DISC: END again, with the ended ID.
    b.Run(1000);
    // The station is already in DISC here, so it must remember the ID of the ended session. An END
    // under another ID would not belong to the session the peer is trying to close.
    b.Rx(KDisc);
    EXPECT_EQ(b.Sent.back().Type, KEnd);
    EXPECT_EQ(b.Sent.back().Session, SessionOf("W1XY", "K1AB"));
    // Three seconds after the DISC the final ID goes out, naming the called station.
    b.Run(3500);
    EXPECT_EQ(b.Sent.back().Type, KIdFrame);
}

TEST(ArdopArqSession, BreakInTheIssDropsTheQueueAndTurnsTheLinkOver)
{
    TArqBench b;
    ConnectAsCaller(b);
    // ConnectAsCaller leaves the station in IDLE. State and substate are set by hand to act as an
    // ISS in the middle of its data, without sending any.
    SetARDOPProtocolState(b.Ctx, ISS);
    b.Ctx.Arq.ARQState = ISSData;
    const std::vector<std::uint8_t> data(500, 'x');
    AddDataToDataToSend(b.Ctx, data.data(), data.size());
    // Queuing may itself produce BUFFER lines, so they are discarded here. The "BUFFER 0" below
    // then belongs to the BREAK.
    b.Notices();
    b.Rx(KBreak);
    const auto n = b.Notices();
    EXPECT_TRUE(Has(n, "BUFFER 0"));
    EXPECT_TRUE(Has(n, "NEWSTATE IRS "));
    EXPECT_TRUE(Has(n, "STATUS BREAK received from Protocol State ISS, new state IRS"));
    EXPECT_EQ(b.Ctx.bytDataToSendLength(), 0u);
    EXPECT_EQ(b.Sub(), IRSfromISS);
    EXPECT_EQ(b.Ctx.Arq.intLinkTurnovers, 1);
    EXPECT_EQ(b.Sent.back().Type, KAck100);
}

TEST(ArdopArqSession, TheIrsBreaksOnIdleWithQueuedDataOrOnTheHostsRequest)
{
    struct Row
    {
        const char* What;
        bool Queued, AutoBreak, HostBreak, IdDue;
        bool Breaks;
    };
    for (const Row& r : std::vector<Row>{{"data queued, AutoBreak", true, true, false, false, true},
                                         {"data queued, no AutoBreak", true, false, false, false, false},
                                         {"host BREAK", false, false, true, false, true},
                                         {"station ID due", false, true, false, true, true},
                                         {"nothing", false, true, false, false, false}}) {
        SCOPED_TRACE(r.What);
        TArqBench b;
        ConnectAsAnswerer(b);
        b.Ctx.Host.AutoBreak = r.AutoBreak;
        if (r.Queued) {
            const std::uint8_t x[3] = {1, 2, 3};
            AddDataToDataToSend(b.Ctx, x, 3);
        }
        if (r.HostBreak)
            Break(b.Ctx);
        if (r.IdDue)
            b.Ctx.Run.LastIDFrameTime = b.Now - 540001;
        b.Notices();
        b.Rx(KIdle);
        const auto n = b.Notices();
        // Without a reason to break, the IDLE is answered with an ordinary DataACK and the roles
        // stay as they are.
        EXPECT_EQ(b.Sent.back().Type, r.Breaks ? KBreak : KAck100);
        EXPECT_EQ(b.State(), r.Breaks ? IRStoISS : IRS);
        EXPECT_EQ(Has(n, "STATUS QUEUE BREAK new Protocol State IRStoISS"), r.Breaks);
        // The host's request counts once. If the flag stayed set, the station would break again on
        // a later IDLE after it had handed the link back.
        EXPECT_FALSE(b.Ctx.Run.blnBREAKCmd);
        // A BREAK repeats (1 to 3 s apart) until the peer's DataACK.
        if (r.Breaks) {
            EXPECT_TRUE(b.Ctx.Run.blnEnbARQRpt);
            EXPECT_GE(b.Ctx.Run.intFrameRepeatInterval, 1000);
            EXPECT_LT(b.Ctx.Run.intFrameRepeatInterval, 3000);
        }
    }
}

TEST(ArdopArqSession, AnIdleIssIdentifiesWhenItsIdIsDue)
{
    TArqBench b;
    ConnectAsCaller(b);
    b.Ctx.Arq.intRmtLeaderMeas = 300;
    const std::size_t before = b.Sent.size();
    b.Rx(KAck100); // nothing queued, no ID due: the IDLE just repeats
    EXPECT_EQ(b.Sent.size(), before);
    b.Ctx.Run.LastIDFrameTime = b.Now - 540001;
    // The ACK of an IDLE is the moment to identify. The ID frame goes first and a new IDLE follows
    // at once, so the peer has something to answer and the repeats go on at 2000 + 300 ms.
    b.Rx(KAck100);
    EXPECT_EQ(b.SentTypes(before), (std::vector<int>{KIdFrame, KIdle}));
    EXPECT_EQ(b.Ctx.Run.intFrameRepeatInterval, 2300);
    EXPECT_TRUE(b.Ctx.Run.blnEnbARQRpt);
    EXPECT_EQ(b.Ctx.Run.LastIDFrameTime, b.Now - 1); // the IDLE's transmission starts the next nine minutes
}

TEST(ArdopArqSession, AbortInTheIrsGoesToDiscAtOnceWithoutTransmitting)
{
    TArqBench b;
    ConnectAsAnswerer(b);
    const std::size_t before = b.Sent.size();
    b.Notices();
    // Run is not called before the checks: the change to DISC happens inside Abort itself. The 10
    // s afterwards show that neither a DISC nor a final ID is left scheduled.
    Abort(b.Ctx);
    EXPECT_EQ(b.State(), DISC);
    EXPECT_TRUE(Has(b.Notices(), "NEWSTATE DISC "));
    b.Run(10000);
    EXPECT_EQ(b.Sent.size(), before);
}

TEST(ArdopArqSession, DataFramesAreDeliveredOnceAndAcknowledgedOrRefused)
{
    TArqBench b;
    ConnectAsAnswerer(b);
    // The quality is packed into the ACK type in steps of two above 38: (84 - 38) / 2 = 23, so the
    // type is 0xE0 + 23 = 0xF7. Quality 100 gives 31 and thus 0xFF, the top of the ACK range.
    b.Rx(KFskData, true, {'h', 'i'}, 84);
    EXPECT_EQ(b.Sent.back().Type, 0xE0 + (84 - 38) / 2); // DataACK with the frame's quality
    EXPECT_EQ(b.Ctx.Arq.intLastARQDataFrameToHost, KFskData);
    // The peer missed the ACK and repeats: acknowledged, not delivered again.
    b.Rx(KFskData, true, {'h', 'i'});
    EXPECT_NE(b.Log().find("Frame with same Type - Discard"), std::string::npos);
    EXPECT_GE(b.Sent.back().Type, 0xE0);
    // A failed copy of the frame already acknowledged is acknowledged again.
    b.Rx(KFskData, false);
    EXPECT_GE(b.Sent.back().Type, 0xE0);
    // A failed new frame is refused.
    b.Rx(KFskData + 1, false, {}, 50);
    // Types up to 0x1F are the DataNAKs. The type 0x41 differs from the last one delivered, so
    // this data is still needed.
    EXPECT_LE(b.Sent.back().Type, 0x1F);
}

TEST(ArdopArqSession, NoSignOfLifeEndsTheSessionOneSecondAfterTheTimeout)
{
    TArqBench b;
    b.Ctx.Host.ARQTimeout = 30;
    ConnectAsAnswerer(b);
    b.Notices();
    const std::size_t before = b.Sent.size();
    // More than 30 whole seconds without a sign of life: the time-out starts...
    b.Run(31100);
    EXPECT_EQ(b.State(), IRS);
    EXPECT_TRUE(b.Ctx.Run.blnTimeoutTriggered);
    EXPECT_EQ(b.Sent.size(), before);
    // ... and a second later the session ends.
    b.Run(1100);
    const auto n = b.Notices();
    const long gone = At(n, "DISCONNECTED");
    ASSERT_GE(gone, 0);
    EXPECT_EQ(At(n, "STATUS ARQ Timeout from Protocol State:  IRS"), gone + 1);
    EXPECT_TRUE(Has(n, "NEWSTATE DISC "));
    // On a time-out the ID comes before a single DISC. The station is then in DISC, so that DISC
    // is not repeated.
    EXPECT_EQ(b.SentTypes(before), (std::vector<int>{KIdFrame, KDisc}));
    EXPECT_FALSE(b.Ctx.Run.blnTimeoutTriggered);
}

TEST(ArdopArqSession, FramesForAnotherStateAreIgnoredAndFloodsOfConReqsChangeNothing)
{
    TArqBench b;
    ConnectAsCaller(b);
    const std::size_t before = b.Sent.size();
    // Calls from a third station during a session must not cause even a refusal, since a ConRej
    // would go out on top of the running session. The late ConAck after them is ignored as well.
    for (int i = 0; i < 20; ++i)
        b.RxCall(KConReq500M, "N0BAD", "K1AB");
    b.Rx(KConAck500);
    EXPECT_EQ(b.Sent.size(), before);
    EXPECT_EQ(b.State(), IDLE);
    EXPECT_TRUE(b.Ctx.Ftd.blnARQConnected);
}

TEST(ArdopArqTimers, InterFrameIntervalAddsThePeersDelayButNeverGoesBelowOneSecond)
{
    struct Row
    {
        int Base, Measured, Expected;
    };
    // Worked through: 1500 - 800 = 700 is raised to 1000, 1500 + 250 = 1750 stays, and 500 + 0 is
    // raised to 1000. A negative measurement can thus shorten the interval, but only down to one
    // second.
    for (const Row& r : {Row{1500, -800, 1000}, Row{1500, 250, 1750}, Row{2000, 0, 2000}, Row{500, 0, 1000}}) {
        TArqBench b;
        b.Ctx.Arq.intRmtLeaderMeas = r.Measured;
        EXPECT_EQ(ComputeInterFrameInterval(b.Ctx, r.Base), r.Expected) << r.Base << " " << r.Measured;
    }
}

TEST(ArdopArqTimers, PingsRepeatUntilAnsweredOrCountedOut)
{
    for (bool answered : {false, true}) {
        SCOPED_TRACE(answered);
        TArqBench b;
        b.Ctx.Run.ConnectToCall = "W1XY";
        b.Ctx.Run.PingCount = 3;
        b.Ctx.Run.NeedPing = 1;
        b.Run(10);
        ASSERT_EQ(b.SentTypes(), std::vector<int>{KPing});
        if (answered)
            b.Ctx.Run.blnPINGrepeating = 0; // what the PingAck decoder does
        b.Run(10000);
        // PingCount includes the first ping, so three go out in all. Once answered, the first
        // stays the only one, and the repeat counter ends at 0 either way.
        ASSERT_EQ(b.Sent.size(), answered ? 1u : 3u);
        for (std::size_t i = 1; i < b.Sent.size(); ++i)
            EXPECT_NEAR(double(b.Sent[i].At - b.Sent[i - 1].At), 2005.0, 15.0);
        EXPECT_EQ(b.State(), DISC);
        EXPECT_EQ(b.Ctx.Arq.intPINGRepeats, 0);
    }
}

TEST(ArdopArqTimers, APingToUsIsAnsweredAndTheFinalIdFollowsThreeSecondsLater)
{
    TArqBench b;
    b.Ctx.Fsk.stcLastPingintRcvdSN = 12;
    b.Ctx.Fsk.stcLastPingintQuality = 80;
    b.RxCall(KPing, "W1XY", "K1AB");
    EXPECT_EQ(b.SentTypes(), std::vector<int>{KPingAck});
    // The upper five bits hold the signal-to-noise ratio plus 10 and the lower three the quality
    // step: 12 + 10 = 22, shifted by three is 176, and with 5 for quality 80 the byte is 181.
    EXPECT_EQ(b.Ctx.Mod.Encoded.bytEncodedBytes[2], std::uint8_t(((12 + 10) << 3) | 5));
    EXPECT_TRUE(Has(b.Notices(), "PINGREPLY"));
    // The second ping arrives 1.5 s into the wait and must not move the deadline, or a steady row
    // of pings could put off the ID without end. 1500 + 1600 ms pass the 3 s counted from the
    // first answer.
    const std::uint64_t due = b.Ctx.Arq.tmrFinalID;
    b.Run(1500);
    b.RxCall(KPing, "W1XY", "K1AB");
    EXPECT_EQ(b.Ctx.Arq.tmrFinalID, due);
    b.Run(1600);
    ASSERT_EQ(b.SentTypes(), (std::vector<int>{KPingAck, KPingAck, KIdFrame}));
    EXPECT_NEAR(double(b.Sent[2].At - b.Sent[0].At), 3000.0, 20.0);
    EXPECT_STREQ(b.Ctx.Arq.ARQStationFinalId.str, "K1AB");
    // Not answered: not for us, or answering off.
    b.RxCall(KPing, "W1XY", "N0NE");
    b.Ctx.Host.EnablePingAck = 0;
    b.RxCall(KPing, "W1XY", "K1AB");
    EXPECT_EQ(b.Sent.size(), 3u);
    const auto n = b.Notices();
    EXPECT_EQ(std::count(n.begin(), n.end(), std::string("CANCELPENDING")), 2);
}

TEST(ArdopArqTimers, TheFinalIdWaitsForAClearChannel)
{
    TArqBench b;
    // The ID falls due after 3 s, but the channel stays busy for 10 s. It is held back and not
    // dropped, and goes out as soon as the channel clears. A timer value of 0 means that no final
    // ID is waiting.
    b.Ctx.Arq.tmrFinalID = b.Now + 3000;
    b.Ctx.Run.blnBusyStatus = 1;
    b.Run(10000);
    EXPECT_TRUE(b.Sent.empty());
    b.Ctx.Run.blnBusyStatus = 0;
    b.Run(20);
    EXPECT_EQ(b.SentTypes(), std::vector<int>{KIdFrame});
    EXPECT_EQ(b.Ctx.Arq.tmrFinalID, 0u);
}

TEST(ArdopArqTimers, ThePeriodicIdComesNineMinutesAfterTheFirstTransmission)
{
    TArqBench b;
    // No transmission since the last ID: no ID at all.
    b.Run(600000);
    EXPECT_TRUE(b.Sent.empty());
    b.Ctx.Run.NeedID = 1; // the host's SENDID starts a transmission
    b.Run(10);
    ASSERT_EQ(b.SentTypes(), std::vector<int>{KIdFrame});
    // 0 means nothing has been transmitted since the last ID. The ID frame sets it back to 0, and
    // the next other transmission starts the nine minutes, which is why an unused station stays
    // silent.
    EXPECT_EQ(b.Ctx.Run.LastIDFrameTime, 0u);
    // A ping is a transmission: the ID follows 540 s after it.
    b.Ctx.Run.ConnectToCall = "W1XY";
    b.Ctx.Run.PingCount = 1;
    b.Ctx.Run.NeedPing = 1;
    b.Run(10);
    const std::uint64_t pinged = b.Sent.back().At;
    b.Run(541000);
    ASSERT_EQ(b.SentTypes(), (std::vector<int>{KIdFrame, KPing, KIdFrame}));
    EXPECT_NEAR(double(b.Sent[2].At - pinged), 540000.0, 20.0);
}

TEST(ArdopArqTimers, AnIdWithoutACallsignIsRefused)
{
    TArqBench b("");
    // A past transmission and a final ID due in 10 ms are both set up. Each must be back at 0
    // afterwards although nothing was sent, so that the refused ID is not tried again on later
    // passes.
    b.Ctx.Run.LastIDFrameTime = b.Now;
    b.Ctx.Arq.tmrFinalID = b.Now + 10;
    b.Run(100);
    EXPECT_TRUE(b.Sent.empty());
    EXPECT_NE(b.Log().find("SendID() called with an invalid StationId and fallback to MYCALL is also invalid!"),
              std::string::npos);
    EXPECT_EQ(b.Ctx.Arq.tmrFinalID, 0u);
    EXPECT_EQ(b.Ctx.Run.LastIDFrameTime, 0u);
}

TEST(ArdopArqAnswer, ConReqsBetweenOthersReachTheHostTaggedArq)
{
    TArqBench b;
    b.Ctx.Cmd.port = FreePortPair();
    TCPHostInit(b.Ctx);
    THostClient host;
    // The client connects on a thread of its own because this thread has to keep polling for the
    // host link to accept both connections. The loop gives up after 500 polls of 2 ms, about one
    // second.
    std::thread connect([&] { host.Connect(b.Ctx.Cmd.port); });
    for (int i = 0; i < 500 && !(b.Ctx.Link.CONNECTED && b.Ctx.Link.DATACONNECTED); ++i) {
        TCPHostPoll(b.Ctx);
        std::this_thread::sleep_for(2ms);
    }
    // The join has to come before the ASSERT: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable terminates the program.
    connect.join();
    ASSERT_TRUE(b.Ctx.Link.DATACONNECTED);
    // The decoded text holds the caller and the called station with a blank between them. Type
    // 0x36 is ConReq500F, which gives the name in the expected text.
    b.Ctx.Fsk.bytData = "W1XY N0AUX-3";
    ProcessUnconnectedConReqFrame(b.Ctx, 0x36, nullptr);
    std::string got;
    char buf[64];
    while (got.size() < 32 && host.Data.WaitReadable(1000ms) == Base::Socket::TWaitResult::wrReady) {
        const auto n = host.Data.Receive(buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, std::size_t(n));
    }
    const std::string text = " [ConReq500F: W1XY > N0AUX-3]";
    // A block to the host starts with its length in two bytes, high byte first, and the length
    // counts the "ARQ" tag but not itself: 29 characters of text plus 3 make 32, so the bytes are
    // 0 and 32.
    EXPECT_EQ(got, std::string(1, char(0)) + char(text.size() + 3) + "ARQ" + text);
    TCPHostClose(b.Ctx);
}
