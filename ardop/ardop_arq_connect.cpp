// Setting a session up: calling, answering (own and auxiliary calls), the bandwidth
// negotiation, busy blocking and the report of connect requests heard between others.
#include "ardop_arq.h"

#include "ardop_arq_parts.h"
#include "ardop_context.h"
#include "ardop_frames.h"
#include "ardop_host_commands.h"
#include "ardop_host_link.h"
#include "ardop_program.h"
#include "ardop_sound.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace Ardop {

using namespace ArqParts;

namespace {

// Session bandwidths by our setting (rows, in the order of ARQBandwidths) and the
// ConReq received (columns 0x31..0x38: 200M 500M 1000M 2000M 200F 500F 1000F 2000F);
// 0 refuses.
constexpr int KBandwidthTable[ArqBandwidthCount][8] = {
    {200, 200, 200, 200, 200, 0, 0, 0},              // 200FORCED
    {0, 500, 500, 500, 0, 500, 0, 0},                // 500FORCED
    {0, 0, 1000, 1000, 0, 0, 1000, 0},               // 1000FORCED
    {0, 0, 0, 2000, 0, 0, 0, 2000},                  // 2000FORCED
    {200, 200, 200, 200, 200, 0, 0, 0},              // 200MAX
    {200, 500, 500, 500, 200, 500, 0, 0},            // 500MAX
    {200, 500, 1000, 1000, 200, 500, 1000, 0},       // 1000MAX
    {200, 500, 1000, 2000, 200, 500, 1000, 2000},    // 2000MAX
    {0, 0, 0, 0, 0, 0, 0, 0},                        // UNDEFINED
};

// Takes only the Hz values found in KBandwidthTable. Anything else, 0 included, falls through to
// the refusal code, so a new bandwidth in the table needs a case here too.
std::uint8_t ConAckFor(int AHz)
{
    switch (AHz) {
    case 200: return 0x39;
    case 500: return 0x3A;
    case 1000: return 0x3B;
    case 2000: return 0x3C;
    default: return KConRejBW;
    }
}

// The ID is initialised first so that an empty AText still gives a defined value. The outcome of
// parsing is not reported here; IsCallToMe tests each ID with stationid_ok before using it.
StationId FromText(const std::string& AText)
{
    StationId id;
    stationid_init(id);
    if (!AText.empty())
        stationid_from_str(AText.c_str(), id);
    return id;
}

// Rule (a) or (b) of busy blocking on the busy detector's times.
bool BlockedByBusy(TArdopContext& ACtx)
{
    const TBusyState& b = ACtx.Busy;
    // The ticks are unsigned, so the difference is turned into a signed value to let an earlier A
    // come out negative: A = 1000 and B = 1300 give -300, not a huge number.
    const auto d = [](std::uint64_t A, std::uint64_t B) { return std::int64_t(A - B); };
    const std::int64_t leaderAfterTrip = d(ACtx.Rx.dttLastLeaderDetect, b.dttLastBusyTrip);
    // A leader found 300 ms or more after the busy trip did not cause that trip, so the channel
    // was in use before the call. It blocks unless busy cleared at least 600 ms after tripping.
    // With a trip at 10000, a clear at 10400 blocks and one at 10600 does not; a clear older than
    // the trip is negative and blocks as well.
    if (leaderAfterTrip >= 300)
        return d(b.dttLastBusyClear, b.dttLastBusyTrip) <= 599;
    // Here the last trip is close enough to the leader to be the caller's own signal, so the trip
    // before it is the one judged.
    return d(b.dttLastBusyClear, b.dttPriorLastBusyTrip) < 600;
}

} // namespace

int NegotiatedBandwidth(int ASetting, int AConReqType)
{
    // Both arguments are checked before they index the table. For example, setting 5 (500MAX) with
    // type 0x34 reads row 5, column 3 and gives 500, while type 0x37 gives 0.
    if (ASetting < 0 || ASetting >= ArqBandwidthCount || AConReqType < 0x31 || AConReqType > 0x38)
        return 0;
    return KBandwidthTable[ASetting][AConReqType - 0x31];
}

std::uint8_t IRSNegotiateBW(TArdopContext& ACtx, int AConReqType)
{
    const int hz = NegotiatedBandwidth(ACtx.Host.ARQBandwidth, AConReqType);
    if (hz == 0)
        return KConRejBW;
    // Stored only when the two sides agree; a refusal leaves the earlier session bandwidth as it
    // was.
    ACtx.Arq.intSessionBW = hz;
    return ConAckFor(hz);
}

// Our own callsign is tried before the auxiliary calls, and the first match wins. ASessionId and
// AMatched are written only on a match, so a caller must not read them after false.
bool IsCallToMe(TArdopContext& ACtx, const StationId& ACaller, const StationId& ATarget, std::uint8_t& ASessionId,
                StationId* AMatched)
{
    std::vector<StationId> own;
    own.push_back(FromText(ACtx.Host.Callsign));
    for (const std::string& aux : ACtx.Host.AuxCalls)
        own.push_back(FromText(aux));
    for (const StationId& me : own) {
        if (!stationid_ok(&me) || !stationid_eq(me, ATarget))
            continue;
        // Made from the caller and then the called station, the same order SendARQConnectRequest
        // uses, so both ends arrive at the same ID without sending it.
        ASessionId = GenerateSessionID(ACaller.str, me.str, &ACtx.Messages);
        if (AMatched)
            *AMatched = me;
        return true;
    }
    return false;
}

bool IsPingToMe(TArdopContext& ACtx, const StationId& ACaller, const StationId& ATarget)
{
    std::uint8_t unused = 0;
    return IsCallToMe(ACtx, ACaller, ATarget, unused);
}

bool SendARQConnectRequest(TArdopContext& ACtx, const StationId& AOwn, const StationId& ATarget)
{
    TArqLink& a = ACtx.Arq;
    TRunState& r = ACtx.Run;
    // This has to come before the station fields are filled in, because it puts the local and
    // remote IDs back to their start values.
    InitializeConnection(ACtx);
    a.intRmtLeaderMeas = 0;
    a.ARQStationRemote = ATarget;
    a.ARQStationLocal = AOwn;
    a.ARQStationFinalId = AOwn;
    const int call = ACtx.Host.CallBandwidth;
    // A call bandwidth of 8, the UNDEFINED row of the table, means that the call has no setting of
    // its own and ARQBandwidth is used instead.
    const int index = call == 8 ? ACtx.Host.ARQBandwidth : call;
    const int len = EncodeARQConRequest(ACtx.Rs, AOwn, ATarget, index, ACtx.Mod.Encoded, &ACtx.Messages);
    if (len <= 0) {
        ACtx.Log.Write(LOGERROR, "",
                       call == 8 ? "ERROR: In SendARQConnectRequest() with UNDEFINED BW Invalid EncLen (%d)."
                                 : "ERROR: In SendARQConnectRequest() Invalid EncLen (%d).",
                       len);
        // Leaving here keeps the protocol state and the repeat flag as they were, since both are
        // changed only once the request has been encoded.
        return false;
    }
    r.blnAbort = 0;
    a.dttTimeoutTrip = getTicks(ACtx);
    SetARDOPProtocolState(ACtx, ISS);
    a.ARQState = ISSConReq;
    a.intRepeatCount = 1;
    ShowRemoteCall(ACtx, '>', ATarget.str);
    // The ID is both the session's and the pending one from the start, so the type decision can
    // already measure the answer against it while blnPending is set.
    ACtx.Ftd.bytSessionID = ACtx.Ftd.bytPendingSessionID = GenerateSessionID(AOwn.str, ATarget.str, &ACtx.Messages);
    ACtx.Ftd.blnPending = true;
    ACtx.Ftd.blnARQConnected = false;
    r.intFrameRepeatInterval = 2000;
    r.blnEnbARQRpt = 1;
    const FrameBuffer& f = ACtx.Mod.Encoded;
    Mod4FSKDataAndPlay(ACtx, f.bytEncodedBytes[0], f.bytEncodedBytes, f.EncLen, ACtx.Host.LeaderLength);
    return true;
}

namespace ArqParts {

// AAgain marks a repeat of a request already being answered. It skips the busy test and the
// CANCELPENDING, TARGET and remote call notices, but negotiates and sets the session up anew, so a
// caller that missed the first ConAck gets another.
void AnswerConReq(TArdopContext& ACtx, int AType, bool AAgain)
{
    TArqLink& a = ACtx.Arq;
    const StationId caller = ACtx.Fsk.LastDecodedStationCaller;
    const StationId target = ACtx.Fsk.LastDecodedStationTarget;
    std::uint8_t session = 0;
    StationId called;
    if (!IsCallToMe(ACtx, caller, target, session, &called)) {
        if (!AAgain) {
            QueueCommandToHost(ACtx, "CANCELPENDING");
            ACtx.Run.blnEnbARQRpt = 0;
        }
        return;
    }
    ACtx.Ftd.bytPendingSessionID = session;
    if (!AAgain && ACtx.Host.BusyBlock && BlockedByBusy(ACtx)) {
        const TBusyState& b = ACtx.Busy;
        ACtx.Log.Write(LOGINFO, "",
                       "[ProcessRcvdARQFrame] Con Req Blocked by BUSY!  LeaderTrippedBusy=%d, Prior Last Busy "
                       "Trip=%d, Last Busy Clear=%d,  Last Leader Detect=%d",
                       int(ACtx.Rx.dttLastLeaderDetect - b.dttLastBusyTrip),
                       int(b.dttLastBusyTrip - b.dttPriorLastBusyTrip), int(b.dttLastBusyClear - b.dttLastBusyTrip),
                       int(ACtx.Rx.dttLastLeaderDetect - b.dttLastBusyClear));
        // The busy times are cleared once they have been logged and before the refusal is sent, so
        // the log line must stay above this call.
        ClearBusy(ACtx);
        SendControl(ACtx, KConRejBusy, session, ACtx.Host.LeaderLength, "ConRejBusy");
        QueueCommandToHost(ACtx, Fmt("REJECTEDBUSY %s", caller.str));
        QueueCommandToHost(ACtx, Fmt("STATUS ARQ CONNECTION REQUEST FROM %s REJECTED, CHANNEL BUSY.", caller.str));
        return;
    }
    const std::uint8_t answer = IRSNegotiateBW(ACtx, AType);
    if (answer == KConRejBW) {
        QueueCommandToHost(ACtx, Fmt("REJECTEDBW %s", caller.str));
        QueueCommandToHost(ACtx,
                           Fmt("STATUS ARQ CONNECTION FROM %s REJECTED, INCOMPATIBLE BANDWIDTHS.", caller.str));
        SendControl(ACtx, KConRejBW, session, ACtx.Host.LeaderLength, "ConRejBW");
        return;
    }
    if (!AAgain)
        QueueCommandToHost(ACtx, Fmt("TARGET %s", called.str));
    InitializeConnection(ACtx);
    ACtx.bytDataToSend.clear();
    if (!AAgain)
        ShowRemoteCall(ACtx, '<', caller.str);
    ACtx.Ftd.blnPending = true;
    ACtx.Run.blnEnbARQRpt = 0;
    // Gives the caller 10 seconds from this answer to go on with the session; a repeated request
    // moves the limit forward.
    a.tmrIRSPendingTimeout = getTicks(ACtx) + 10000;
    Alive(ACtx);
    SetARDOPProtocolState(ACtx, IRS);
    a.ARQState = IRSConAck;
    a.intLastARQDataFrameToHost = -1;
    ResetMemoryARQ(ACtx);
    a.ARQStationRemote = caller;
    // The matched call may be an auxiliary one, and the session then identifies itself with that
    // call rather than with Callsign.
    a.ARQStationLocal = a.ARQStationFinalId = called;
    a.intAvgQuality = 0;
    a.intReceivedLeaderLen = ACtx.Ldr.intLeaderRcvdMs;
    // The ConAck carries the length of the leader we received, taken from the detector just above.
    // A first answer uses the ARQ default leader and a repeated one the configured LeaderLength.
    SendConAck(ACtx, answer, a.intReceivedLeaderLen, session,
               AAgain ? ACtx.Host.LeaderLength : ACtx.Host.intARQDefaultDlyMs, "ConAck");
}

} // namespace ArqParts

void ProcessUnconnectedConReqFrame(TArdopContext& ACtx, int AType, const std::uint8_t*)
{
    // The decoder's text of the request: caller, one blank, target.
    const std::string& text = ACtx.Fsk.bytData;
    const auto blank = text.find(' ');
    // Without a blank, find gives npos: the whole text becomes the caller and the target stays
    // empty, so the host still gets a line.
    const std::string caller = text.substr(0, blank);
    const std::string target = blank == std::string::npos ? "" : text.substr(blank + 1);
    char line[128];
    // snprintf returns the length it wanted to write, which can exceed the buffer. The count
    // passed on is therefore held to 127, the characters that fit before the terminator.
    const int n = std::snprintf(line, sizeof line, " [%s: %s > %s]", Name(std::uint8_t(AType)), caller.c_str(),
                                target.c_str());
    if (n > 0)
        AddTagToDataAndSendToHost(ACtx, reinterpret_cast<const std::uint8_t*>(line), "ARQ",
                                  std::size_t(std::min<int>(n, int(sizeof line) - 1)));
}

} // namespace Ardop
