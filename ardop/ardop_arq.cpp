// The running ARQ session: the received-frame table, the repeat decision, disconnect,
// abort, break and the inactivity time-out.
#include "ardop_arq.h"

#include "ardop_arq_parts.h"
#include "ardop_context.h"
#include "ardop_frames.h"
#include "ardop_host_commands.h"
#include "ardop_host_link.h"
#include "ardop_program.h"
#include "ardop_sound.h"
#include "ardop_webgui.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace Ardop {

using namespace ArqParts;

// A value outside the table gives an empty string, never null, so log calls can print it with %s.
const char* ArqSubStateName(int AState)
{
    return AState >= 0 && AState < int(ARQSubStates.size()) ? ARQSubStates[std::size_t(AState)] : "";
}

// ---- shared pieces ----

namespace ArqParts {

namespace {

// ALen is the result of the encoder that has just filled Mod.Encoded. Zero or less is logged under
// ACase and nothing is played. Otherwise the buffer is played, with its first byte passed as the
// frame type.
bool Play(TArdopContext& ACtx, int ALen, int ALeaderMs, const char* ACase)
{
    if (ALen <= 0) {
        ACtx.Log.Write(LOGERROR, "", "ERROR: In ProcessRcvdARQFrame() for %s Invalid EncLen (%d).", ACase, ALen);
        return false;
    }
    FrameBuffer& f = ACtx.Mod.Encoded;
    Mod4FSKDataAndPlay(ACtx, f.bytEncodedBytes[0], f.bytEncodedBytes, f.EncLen, ALeaderMs);
    return true;
}

} // namespace

// This and the three senders below encode into the one shared buffer Mod.Encoded, so each call
// replaces the frame that was there.
bool SendControl(TArdopContext& ACtx, std::uint8_t AType, std::uint8_t ASession, int ALeaderMs, const char* ACase)
{
    return Play(ACtx, Encode4FSKControl(AType, ASession, ACtx.Mod.Encoded), ALeaderMs, ACase);
}

// Reads the session ID at the time of the call, so a new session's ID must be in place before its
// first ACK.
bool SendDataAck(TArdopContext& ACtx, int AQuality, const char* ACase)
{
    return Play(ACtx, EncodeDATAACK(AQuality, ACtx.Ftd.bytSessionID, ACtx.Mod.Encoded), ACtx.Host.LeaderLength,
                ACase);
}

bool SendDataNak(TArdopContext& ACtx, int AQuality, const char* ACase)
{
    return Play(ACtx, EncodeDATANAK(AQuality, ACtx.Ftd.bytSessionID, ACtx.Mod.Encoded), ACtx.Host.LeaderLength,
                ACase);
}

// ATimingMs is the leader length measured on the received frame, which the ConAck carries back to
// the peer.
bool SendConAck(TArdopContext& ACtx, std::uint8_t AType, int ATimingMs, std::uint8_t ASession, int ALeaderMs,
                const char* ACase)
{
    return Play(ACtx, EncodeConACKwTiming(AType, ATimingMs, ASession, ACtx.Mod.Encoded), ALeaderMs, ACase);
}

// Restarts the inactivity time that GetNextARQFrame measures from dttTimeoutTrip.
void Alive(TArdopContext& ACtx)
{
    ACtx.Arq.dttTimeoutTrip = getTicks(ACtx);
}

void ShowRemoteCall(TArdopContext& ACtx, char ADirection, const char* ACall)
{
    displayCall(ACtx, ADirection, ACall);
    wg_send_rcall(ACtx, 0, ACall);
}

// Points into the live station record. InitializeConnection resets that record, so messages naming
// the peer must be formatted before it runs.
const char* RemoteText(TArdopContext& ACtx)
{
    return ACtx.Arq.ARQStationRemote.str;
}

// AFormat must hold exactly one %s. A result longer than 255 characters is cut, not overrun.
std::string Fmt(const char* AFormat, const char* AText)
{
    char line[256];
    std::snprintf(line, sizeof line, AFormat, AText);
    return line;
}

// AFormat must take the text first and the number second.
std::string Fmt(const char* AFormat, const char* AText, int AValue)
{
    char line[256];
    std::snprintf(line, sizeof line, AFormat, AText, AValue);
    return line;
}

// The remote call and intSessionBW must be set before this, because the CONNECTED line reports
// both. An empty AStatus sends that line alone, which lets IssBreak send its own status later.
void Connected(TArdopContext& ACtx, const std::string& AStatus)
{
    ACtx.Ftd.blnARQConnected = true;
    ACtx.Ftd.blnPending = false;
    QueueCommandToHost(ACtx, Fmt("CONNECTED %s %d", RemoteText(ACtx), ACtx.Arq.intSessionBW));
    if (!AStatus.empty())
        QueueCommandToHost(ACtx, AStatus);
}

// Must run before InitializeConnection, since the status line names the remote station.
// AStatusFormat takes that name as its single %s.
void Ended(TArdopContext& ACtx, const char* AStatusFormat)
{
    if (ACtx.Ldr.AccumulateStats)
        LogStats(ACtx);
    QueueCommandToHost(ACtx, "DISCONNECTED");
    QueueCommandToHost(ACtx, Fmt(AStatusFormat, RemoteText(ACtx)));
}

// Makes this station the receiver after it held the link. The caller sends the DataACK that
// confirms it to the peer.
void TurnoverToIRS(TArdopContext& ACtx, bool AFromISS)
{
    TArqLink& a = ACtx.Arq;
    SetARDOPProtocolState(ACtx, IRS);
    a.ARQState = IRSfromISS;
    ++a.intLinkTurnovers;
    // No frame type is -1, so the first data frame of the new turn reaches the host even if its
    // type equals the last one of an earlier turn.
    a.intLastARQDataFrameToHost = -1;
    ResetMemoryARQ(ACtx);
    a.dttTimeoutTrip = getTicks(ACtx);
    if (AFromISS)
        ACtx.Mem.LastDataFrameType = KBreak;
}

} // namespace ArqParts

// ---- the session ----

void InitializeConnection(TArdopContext& ACtx)
{
    // Besides the counters this clears both station records and the session ID. A caller that
    // still needs them for a message or a last frame must use or copy them first, as SessionDisc
    // does.
    TArqLink& a = ACtx.Arq;
    stationid_init(a.ARQStationLocal);
    stationid_init(a.ARQStationRemote);
    a.intReceivedLeaderLen = 0;
    ACtx.Ftd.bytSessionID = 0xFF;
    a.intSessionBW = 0;
    a.bytLastACKedDataFrameType = 0;
    ACtx.Mod.intCalcLeader = ACtx.Host.LeaderLength;
    a.intLinkTurnovers = 0;
    a.intNAKctr = a.intACKctr = 0;
    a.bytCurrentFrameType = 0;
    a.intShiftUpDn = 0;
    a.bytFrameTypesForBWLength = 0;
    a.intFrameTypePtr = 0;
    a.ModeHasWorked.fill(0);
    a.ModeHasBeenTried.fill(0);
    a.ModeNAKS.fill(0);
    a.intShiftUPs = a.intShiftDNs = 0;
    a.intAvgQuality = 0;
    a.bytQDataInProcessLen = 0;
    a.blnLastFrameSentData = false;
    ClearTuningStats(ACtx);
    ClearQualityStats(ACtx);
    a.dttStartSession = getTicks(ACtx);
}

// Applies the side effects of entering a state. In ISS and IDLE light 1 is on and light 2 off, in
// IRS and IRStoISS the reverse, and DISC turns both off; the web display gets the same change.
void ArqStateEntered(TArdopContext& ACtx, int AState)
{
    TRunState& r = ACtx.Run;
    switch (AState) {
    case DISC:
        // Drops a disconnect request that is still waiting, so it cannot end the next session.
        // Data not yet sent is discarded below for the same reason.
        r.blnARQDisconnect = 0;
        ACtx.Ftd.blnARQConnected = false;
        ACtx.Ftd.blnPending = false;
        ClearDataToSend(ACtx);
        SetLED(ACtx, 1, 0);
        SetLED(ACtx, 2, 0);
        wg_send_issled(ACtx, 0, false);
        wg_send_irsled(ACtx, 0, false);
        ShowRemoteCall(ACtx, ' ', "");
        break;
    case ISS:
    case IDLE:
        // A pending frame and the repeats of the former role must not go on in the new one.
        r.blnFramePending = 0;
        r.blnEnbARQRpt = 0;
        SetLED(ACtx, 1, 1);
        SetLED(ACtx, 2, 0);
        wg_send_issled(ACtx, 0, true);
        wg_send_irsled(ACtx, 0, false);
        break;
    case IRS:
    case IRStoISS:
        SetLED(ACtx, 2, 1);
        SetLED(ACtx, 1, 0);
        wg_send_irsled(ACtx, 0, true);
        wg_send_issled(ACtx, 0, false);
        // Forgets the type acknowledged in an earlier receiving turn; otherwise IrsFailedRepeat
        // could acknowledge a failed new frame that happens to have that type.
        ACtx.Arq.bytLastACKedDataFrameType = 0;
        break;
    case FECSEND:
        InitializeConnection(ACtx);
        ACtx.Arq.Fec.intLastFrameIDToHost = -1;
        ACtx.Arq.Fec.intLastFailedFrameID = -1;
        break;
    default:
        break;
    }
}

// Turns a waiting disconnect request into the DISC sequence. True means the request was taken up
// and the caller must do nothing more with its frame or repeat.
bool CheckForDisconnect(TArdopContext& ACtx)
{
    TRunState& r = ACtx.Run;
    if (!r.blnARQDisconnect)
        return false;
    QueueCommandToHost(ACtx, "STATUS INITIATING ARQ DISCONNECT");
    r.intFrameRepeatInterval = 2000;
    // Counts the first DISC, so GetNextARQFrame continues from 1. The request flag is cleared here
    // and blnDISCRepeating carries the sequence on.
    ACtx.Arq.intRepeatCount = 1;
    r.blnARQDisconnect = 0;
    r.blnDISCRepeating = 1;
    r.blnEnbARQRpt = 0;
    // While audio plays the first DISC waits for the repeat time.
    if (!r.SoundIsPlaying) {
        if (Encode4FSKControl(KDisc, ACtx.Ftd.bytSessionID, ACtx.Mod.Encoded) > 0)
            Mod4FSKDataAndPlay(ACtx, KDisc, ACtx.Mod.Encoded.bytEncodedBytes, ACtx.Mod.Encoded.EncLen,
                               ACtx.Host.LeaderLength);
    } else {
        Encode4FSKControl(KDisc, ACtx.Ftd.bytSessionID, ACtx.Mod.Encoded);
        // The frame is encoded but not played now; with the 2000 ms interval it is due two seconds
        // from this moment.
        r.dttNextPlay = getTicks(ACtx) + std::uint64_t(r.intFrameRepeatInterval);
    }
    return true;
}

void Break(TArdopContext& ACtx)
{
    // Only the IRS can ask for the link. The request is just noted here and acted on when the next
    // suitable frame arrives, in IrsIdle or IrsData.
    if (ACtx.Run.ProtocolState == IRS) {
        ACtx.Run.blnBREAKCmd = 1;
        return;
    }
    ACtx.Log.Write(LOGINFO, "", "[ARDOPprotocol.Break] |BREAK command received in ProtocolState: %s :",
                   StateName(ACtx.Run.ProtocolState));
}

void Abort(TArdopContext& ACtx)
{
    // The flag is carried out by GetNextARQFrame. In IRS, IDLE and IRStoISS that is called at
    // once; in other states the abort waits for its next call.
    ACtx.Run.blnAbort = 1;
    const int s = ACtx.Run.ProtocolState;
    if (s == IRS || s == IDLE || s == IRStoISS)
        GetNextARQFrame(ACtx);
}

namespace {

// The states in which the inactivity time-out applies.
bool InSession(int AState)
{
    return AState == ISS || AState == IRS || AState == IDLE || AState == IRStoISS;
}

// The ConReq counting of a call.
bool NextConReq(TArdopContext& ACtx)
{
    // With ARQConReqRepeats at 5 and the count at 0, five calls return true; the sixth gives the
    // call up and returns to DISC.
    TArqLink& a = ACtx.Arq;
    if (a.intRepeatCount < ACtx.Host.ARQConReqRepeats) {
        ++a.intRepeatCount;
        return true;
    }
    ClearDataToSend(ACtx);
    SetARDOPProtocolState(ACtx, DISC);
    a.intRepeatCount = 0;
    ACtx.Ftd.blnPending = false;
    ShowRemoteCall(ACtx, ' ', "");
    // Tested and printed before InitializeConnection below clears the remote station.
    if (stationid_ok(&a.ARQStationRemote))
        QueueCommandToHost(ACtx, Fmt("STATUS CONNECT TO %s FAILED!", a.ARQStationRemote.str));
    else
        QueueCommandToHost(ACtx, "STATUS END ARQ CALL");
    InitializeConnection(ACtx);
    return false;
}

// The ping counting in DISC.
bool NextPing(TArdopContext& ACtx)
{
    // True while pings remain, and the time of each is recorded. When the count is used up or
    // pinging was switched off, both ping settings are cleared, so later calls skip this function.
    TArqLink& a = ACtx.Arq;
    if (a.intRepeatCount < a.intPINGRepeats && ACtx.Run.blnPINGrepeating) {
        ++a.intRepeatCount;
        ACtx.Dec.dttLastPINGSent = getTicks(ACtx);
        return true;
    }
    a.intPINGRepeats = 0;
    ACtx.Run.blnPINGrepeating = 0;
    return false;
}

} // namespace

// Decides at a repeat time whether the last frame is repeated; true means yes. The order of the
// tests is the priority: abort, running DISC sequence, new disconnect request, call set-up,
// inactivity, pings, and last the plain repeat flag. Branches that play a frame themselves return
// false.
bool GetNextARQFrame(TArdopContext& ACtx)
{
    TRunState& r = ACtx.Run;
    TArqLink& a = ACtx.Arq;
    const std::uint64_t now = getTicks(ACtx);
    // Ends the session locally; this branch sends nothing to the peer. The flag is cleared so that
    // the next session is not aborted too.
    if (r.blnAbort) {
        ClearDataToSend(ACtx);
        SetARDOPProtocolState(ACtx, DISC);
        InitializeConnection(ACtx);
        r.blnAbort = 0;
        r.blnEnbARQRpt = 0;
        r.blnDISCRepeating = 0;
        a.intRepeatCount = 0;
        return false;
    }
    if (r.blnDISCRepeating) {
        // From a count of 1, the values 1 to 4 each send another DISC. The fifth visit sees 5 and
        // closes the session without the peer's END.
        if (a.intRepeatCount++ < 5) {
            ACtx.Log.Write(LOGINFO, "", "Repeating DISC %d", a.intRepeatCount);
            if (Encode4FSKControl(KDisc, ACtx.Ftd.bytSessionID, ACtx.Mod.Encoded) > 0)
                Mod4FSKDataAndPlay(ACtx, KDisc, ACtx.Mod.Encoded.bytEncodedBytes, ACtx.Mod.Encoded.EncLen,
                                   ACtx.Host.LeaderLength);
            return false;
        }
        // Both messages go out before InitializeConnection clears the remote call that the second
        // one names.
        QueueCommandToHost(ACtx, "DISCONNECTED");
        QueueCommandToHost(ACtx, Fmt("STATUS END NOT RECEIVED CLOSING ARQ SESSION WITH %s", RemoteText(ACtx)));
        r.blnDISCRepeating = 0;
        r.blnEnbARQRpt = 0;
        ClearDataToSend(ACtx);
        SetARDOPProtocolState(ACtx, DISC);
        a.intRepeatCount = 0;
        InitializeConnection(ACtx);
        return false;
    }
    const int s = r.ProtocolState;
    if (s == ISS || s == IDLE) {
        // A disconnect request also wins over a call still being set up, so this comes before the
        // ConReq count.
        if (CheckForDisconnect(ACtx))
            return false;
        if (s == ISS && a.ARQState == ISSConReq)
            return NextConReq(ACtx);
    }
    // Whole seconds are compared with "greater than": with ARQTimeout at 120, 120999 ms counts as
    // 120 and passes, while 121000 ms trips. The trip stops the repeats and sets tmrSendTimeout
    // one second ahead.
    if (InSession(s) && !r.blnTimeoutTriggered &&
        (now - a.dttTimeoutTrip) / 1000 > std::uint64_t(ACtx.Host.ARQTimeout)) {
        ACtx.Log.Write(LOGDEBUG, "", "[ARDOPprotocol.GetNexARQFrame] Timeout setting SendTimeout timer to start.");
        r.blnEnbARQRpt = 0;
        r.blnTimeoutTriggered = 1;
        a.tmrSendTimeout = now + 1000;
        return false;
    }
    // After the trip nothing is repeated in a session until the flag is cleared.
    if (InSession(s) && r.blnTimeoutTriggered)
        return false;
    if (s == DISC && a.intPINGRepeats > 0)
        return NextPing(ACtx);
    if (s != DISC)
        return r.blnEnbARQRpt != 0;
    // Plain DISC with no pings left: a stale disconnect request or count must not carry over into
    // the next call.
    r.blnARQDisconnect = 0;
    a.intRepeatCount = 0;
    return false;
}

// ---- the received-frame table ----

namespace {

// One received frame as the row functions see it. It refers to the context and borrows the data,
// so it is valid only during ProcessRcvdARQFrame.
struct TRx
{
    TArdopContext& Ctx;
    int Type;
    const std::uint8_t* Data;
    int Length;
    bool Ok;
};

// What a row asks of the decoder: anything, a good decode, or a failed one.
enum TNeed { nAny, nOk, nFailed };

// A row: the state, the sub-states (a bit per sub-state, 0 = any), the frame, whether it
// must have decoded, and the action. An action returns false to let later rows try the
// frame (only the "every frame" pre-step of ISSData does).
struct TRow
{
    int State;
    unsigned SubStates;
    bool (*Frame)(const TRx&);
    TNeed Need;
    bool (*Action)(TRx&);
};

// Sub-state 3 gives 1 << 3 = 8. A sub-state must therefore be non-negative and smaller than the
// number of bits in an unsigned.
constexpr unsigned Sub(int AState)
{
    return 1u << unsigned(AState);
}

bool IsConReq(int AType)
{
    return AType >= 0x31 && AType <= 0x38;
}
bool IsConAck(int AType)
{
    return AType >= 0x39 && AType <= 0x3C;
}
// Takes in the whole top range, 0xE0 to 0xFF, so 0xDF is not an ACK.
bool IsAck(int AType)
{
    return AType >= 0xE0 && AType <= 0xFF;
}
bool IsNak(int AType)
{
    return AType >= 0x00 && AType <= 0x1F;
}

bool FAny(const TRx&)
{
    return true;
}
// The frame type is a template argument, so each constant type gets its own plain function that
// fits TRow's pointer.
template <int T> bool FIs(const TRx& R)
{
    return R.Type == T;
}
bool FConReq(const TRx& R)
{
    return IsConReq(R.Type);
}
bool FConAck(const TRx& R)
{
    return IsConAck(R.Type);
}
bool FAck(const TRx& R)
{
    return IsAck(R.Type);
}
bool FNak(const TRx& R)
{
    return IsNak(R.Type);
}
bool FData(const TRx& R)
{
    return IsDataFrame(R.Type);
}
bool FConRej(const TRx& R)
{
    return R.Type == KConRejBusy || R.Type == KConRejBW;
}
// Compares with the type IrsData last acknowledged, which is how a repeat is recognised even when
// its data failed to decode.
bool FLastAcked(const TRx& R)
{
    return R.Type == R.Ctx.Arq.bytLastACKedDataFrameType;
}
// An ACK counts only when decoded, but a BREAK counts either way. That is why its row asks for
// nAny and the check on Ok sits here.
bool FAckOrBreak(const TRx& R)
{
    return (IsAck(R.Type) && R.Ok) || R.Type == KBreak;
}

// The quality figure reported back to the peer in ACKs and NAKs.
int LastQuality(TArdopContext& ACtx)
{
    return ACtx.Fsk.intLastRcvdFrameQuality;
}

void RepeatsOff(TArdopContext& ACtx)
{
    ACtx.Run.blnEnbARQRpt = 0;
}

// The IRS takes the link: a BREAK goes out and is repeated until the peer's DataACK.
void IrsBreaks(TArdopContext& ACtx)
{
    // The random part makes the interval start from 1000 to 2999 ms, different from one BREAK to
    // the next. This only sets up state and repeats; the caller must send the BREAK frame itself.
    std::uniform_int_distribution<int> spread(0, 1999);
    ACtx.Run.intFrameRepeatInterval = ComputeInterFrameInterval(ACtx, 1000 + spread(ACtx.Random));
    SetARDOPProtocolState(ACtx, IRStoISS);
    QueueCommandToHost(ACtx, "STATUS QUEUE BREAK new Protocol State IRStoISS");
    ACtx.Run.blnEnbARQRpt = 1;
}

// -- DISC

bool DiscConReq(TRx& R)
{
    // When not listening, the request is consumed without an answer and without the "unexpected
    // frame" log line.
    if (!R.Ctx.Host.blnListen)
        return true;
    AnswerConReq(R.Ctx, R.Type, false);
    return true;
}

bool DiscDisc(TRx& R)
{
    TArdopContext& c = R.Ctx;
    // A DISC here is answered with END under the ID saved from the last session, because the
    // current session ID may already have been reset. It also moves the final ID three seconds
    // ahead again.
    c.Arq.tmrFinalID = getTicks(c) + 3000;
    RepeatsOff(c);
    SendControl(c, KEnd, c.Ftd.bytLastARQSessionID, c.Host.LeaderLength, "DISC->END");
    return true;
}

bool DiscPing(TRx& R)
{
    ProcessPingFrame(R.Ctx, R.Data);
    return true;
}

// -- ISS in setup

bool IssConReqConAck(TRx& R)
{
    // The peer's ConAck type fixes the session bandwidth. The same type is sent back with the
    // leader length measured here, and is repeated every 2000 ms until the peer answers it.
    TArdopContext& c = R.Ctx;
    TArqLink& a = c.Arq;
    a.intSessionBW = ConAckBandwidth(std::uint8_t(R.Type));
    GetNextFrameData(c, a.intShiftUpDn, a.bytCurrentFrameType, true);
    a.intReceivedLeaderLen = c.Ldr.intLeaderRcvdMs;
    c.Run.intFrameRepeatInterval = 2000;
    c.Run.blnEnbARQRpt = 1;
    a.ARQState = ISSConAck;
    SendConAck(c, std::uint8_t(R.Type), a.intReceivedLeaderLen, c.Ftd.bytSessionID, c.Host.LeaderLength,
               "ConAck->ConAck");
    return true;
}

bool IssConReqRejected(TRx& R)
{
    // Only tells the host; the state stays ISS until GetNextARQFrame acts on the abort flag.
    TArdopContext& c = R.Ctx;
    const bool busy = R.Type == KConRejBusy;
    QueueCommandToHost(c, Fmt(busy ? "REJECTEDBUSY %s" : "REJECTEDBW %s", RemoteText(c)));
    QueueCommandToHost(c, Fmt(busy ? "STATUS ARQ CONNECTION REJECTED BY %s, REMOTE STATION BUSY."
                                   : "STATUS ARQ CONNECTION REJECTED BY %s, INCOMPATIBLE BW.",
                              RemoteText(c)));
    // The call ends at the next repeat time.
    c.Run.blnAbort = 1;
    return true;
}

bool IssConAckConfirmed(TRx& R)
{
    TArdopContext& c = R.Ctx;
    TArqLink& a = c.Arq;
    // Zero means not yet measured, so only the first measurement of the peer is kept.
    if (a.intRmtLeaderMeas == 0)
        a.intRmtLeaderMeas = c.Ftd.intRmtLeaderMeasure;
    a.intAvgQuality = 0;
    RepeatsOff(c);
    a.bytLastARQDataFrameAcked = 1;
    Connected(c, Fmt("STATUS ARQ CONNECTION ESTABLISHED WITH %s, SESSION BW = %d HZ", RemoteText(c), a.intSessionBW));
    a.ARQState = ISSData;
    a.intTrackingQuality = -1;
    a.intNAKctr = 0;
    // An ACK leaves the link with this station, and so does a BREAK while data is waiting. Only a
    // BREAK with an empty queue hands the link over, and the DataACK then confirms the turnover.
    if (IsAck(R.Type) || c.bytDataToSendLength() > 0) {
        SendData(c);
        return true;
    }
    ClearDataToSend(c);
    TurnoverToIRS(c, true);
    SendDataAck(c, 100, "ConAck + BREAK->DataACK");
    return true;
}

bool IssConAckRejected(TRx& R)
{
    TArdopContext& c = R.Ctx;
    // Unlike a rejection during ConReq, this ends the session at once. Both messages must precede
    // InitializeConnection, which clears the remote call.
    QueueCommandToHost(c, Fmt(R.Type == KConRejBusy ? "REJECTEDBUSY %s" : "REJECTEDBW %s", RemoteText(c)));
    QueueCommandToHost(c, Fmt("STATUS ARQ CONNECTION REJECTED BY %s", RemoteText(c)));
    SetARDOPProtocolState(c, DISC);
    InitializeConnection(c);
    return true;
}

// -- ISS in session

bool IssEveryFrame(TRx& R)
{
    // Must stay the first ISSData row. A disconnect request swallows the frame, a failed decode is
    // dropped, and only a good frame returns false and goes on to the rows below.
    if (CheckForDisconnect(R.Ctx))
        return true;
    return !R.Ok;
}

bool IssAck(TRx& R)
{
    // The ACK restarts the inactivity time and is processed before the next data is sent, so
    // SendData works from the updated queue.
    Alive(R.Ctx);
    ProcessDataAck(R.Ctx, R.Type);
    SendData(R.Ctx);
    return true;
}

bool IssNak(TRx& R)
{
    // Unlike IssAck, this row does not itself restart the inactivity time.
    ProcessDataNak(R.Ctx, R.Type);
    return true;
}

bool IssBreak(TRx& R)
{
    TArdopContext& c = R.Ctx;
    // Read before Connected sets the flag. If the BREAK is the first sign that the call succeeded,
    // the host gets CONNECTED first and the "established" status after the BREAK status.
    const bool connecting = !c.Ftd.blnARQConnected;
    if (connecting)
        Connected(c, "");
    ClearDataToSend(c);
    RepeatsOff(c);
    c.Arq.intTrackingQuality = -1;
    c.Arq.intNAKctr = 0;
    TurnoverToIRS(c, true);
    QueueCommandToHost(c, "STATUS BREAK received from Protocol State ISS, new state IRS");
    if (connecting)
        QueueCommandToHost(c, Fmt("STATUS ARQ CONNECTION ESTABLISHED WITH %s, SESSION BW = %d HZ", RemoteText(c),
                                  c.Arq.intSessionBW));
    SendDataAck(c, 100, "BREAK->DataACK");
    return true;
}

bool IssEnd(TRx& R)
{
    TArdopContext& c = R.Ctx;
    // Reported first, while the remote call is still there to be named.
    Ended(c, "STATUS ARQ CONNECTION ENDED WITH %s");
    ClearDataToSend(c);
    c.Run.blnDISCRepeating = 0;
    SendID(c, &c.Arq.ARQStationFinalId, "Rcvd END in ISSData ARQState");
    SetARDOPProtocolState(c, DISC);
    InitializeConnection(c);
    return true;
}

// The DISC of a session, in ISS or IRS: answered with END of the session's ID.
bool SessionDisc(TRx& R)
{
    TArdopContext& c = R.Ctx;
    Ended(c, "STATUS ARQ CONNECTION ENDED WITH %s");
    // Kept so that DiscDisc can answer if the peer misses the END and repeats its DISC.
    c.Ftd.bytLastARQSessionID = c.Ftd.bytSessionID;
    c.Arq.tmrFinalID = getTicks(c) + 3000;
    c.Run.blnDISCRepeating = 0;
    ClearDataToSend(c);
    // InitializeConnection overwrites the session ID with 0xFF, and the END below must still carry
    // the ID the peer knows.
    const std::uint8_t session = c.Ftd.bytSessionID;
    SetARDOPProtocolState(c, DISC);
    InitializeConnection(c);
    RepeatsOff(c);
    SendControl(c, KEnd, session, c.Host.LeaderLength, "END");
    return true;
}

// -- IRS in setup

bool IrsConAckConfirmed(TRx& R)
{
    TArdopContext& c = R.Ctx;
    TArqLink& a = c.Arq;
    a.intSessionBW = ConAckBandwidth(std::uint8_t(R.Type));
    // The pending ID becomes the session's before the DataACK below, which is encoded with it.
    c.Ftd.bytSessionID = c.Ftd.bytPendingSessionID;
    Connected(c, Fmt("STATUS ARQ CONNECTION FROM %s: SESSION BW = %d HZ", RemoteText(c), a.intSessionBW));
    a.tmrIRSPendingTimeout = 0;
    Alive(c);
    a.ARQState = IRSData;
    // As after a turnover, -1 lets the first data frame through to the host.
    a.intLastARQDataFrameToHost = -1;
    a.intTrackingQuality = -1;
    a.intNAKctr = 0;
    RepeatsOff(c);
    GetNextFrameData(c, a.intShiftUpDn, a.bytCurrentFrameType, true);
    SendDataAck(c, LastQuality(c), "ConAck->DataACK");
    return true;
}

bool IrsConReqAgain(TRx& R)
{
    // The peer is still calling, so it is answered again, with true marking a repeat. When not
    // listening the request is dropped.
    if (!R.Ctx.Host.blnListen)
        return true;
    AnswerConReq(R.Ctx, R.Type, true);
    return true;
}

// -- IRS in session

bool IrsConAck(TRx& R)
{
    // A ConAck inside the session means the peer missed the first DataACK, so that is sent again.
    // The row takes failed decodes too, since the type alone is enough.
    TArdopContext& c = R.Ctx;
    c.Arq.intSessionBW = ConAckBandwidth(std::uint8_t(R.Type));
    Alive(c);
    SendDataAck(c, LastQuality(c), "repeat ConAck->DataACK");
    return true;
}

bool IrsEnd(TRx& R)
{
    TArdopContext& c = R.Ctx;
    // Must come before InitializeConnection clears the remote call. Repeats are switched off last,
    // so none survives into DISC.
    Ended(c, "STATUS ARQ CONNECTION ENDED WITH %s");
    c.Run.blnDISCRepeating = 0;
    ClearDataToSend(c);
    SetARDOPProtocolState(c, DISC);
    SendID(c, &c.Arq.ARQStationFinalId, "Rcvd END in IRSData or IRSfromISS ARQState");
    InitializeConnection(c);
    RepeatsOff(c);
    return true;
}

bool IrsBreak(TRx& R)
{
    // This station is already the receiver, so a BREAK is a repeat whose DataACK was missed; only
    // the ACK is sent again and no turnover takes place.
    RepeatsOff(R.Ctx);
    Alive(R.Ctx);
    SendDataAck(R.Ctx, 100, "BREAK->DataACK");
    return true;
}

bool IrsIdle(TRx& R)
{
    TArdopContext& c = R.Ctx;
    RepeatsOff(c);
    // A waiting disconnect takes the place of the answer to the IDLE frame.
    if (CheckForDisconnect(c))
        return true;
    const bool idDue = IdDue(c);
    // Three things make the receiver take the link: queued data with AutoBreak on, a BREAK asked
    // for by Break, or an identification that is due. Without them the IDLE is simply
    // acknowledged.
    if ((c.Host.AutoBreak && c.bytDataToSendLength() > 0) || c.Run.blnBREAKCmd || idDue) {
        if (idDue)
            c.Log.Write(LOGINFO, "", "Need 10 minute ID, but IRS, so BREAK on receiving IDLEFRAME");
        c.Run.blnBREAKCmd = 0;
        IrsBreaks(c);
        SendControl(c, KBreak, c.Ftd.bytSessionID, c.Host.LeaderLength, "IDLE->BREAK");
        return true;
    }
    Alive(c);
    SendDataAck(c, 100, "IDLE->DataACK");
    return true;
}

bool IrsFailedRepeat(TRx& R)
{
    // The type was acknowledged before, so its data already arrived and a failed copy is no loss:
    // an ACK lets the peer move on. The row stands before IrsFailedData, which would send a NAK.
    RepeatsOff(R.Ctx);
    SendDataAck(R.Ctx, LastQuality(R.Ctx), "repeat DataACK");
    return true;
}

bool IrsFailedData(TRx& R)
{
    TArdopContext& c = R.Ctx;
    // Even a data frame that failed shows that the peer has started sending, so the turnover phase
    // is over.
    if (c.Arq.ARQState == IRSfromISS)
        c.Arq.ARQState = IRSData;
    RepeatsOff(c);
    SendDataNak(c, LastQuality(c), "DataNAK");
    return true;
}

bool IrsData(TRx& R)
{
    TArdopContext& c = R.Ctx;
    TArqLink& a = c.Arq;
    if (a.intRmtLeaderMeas == 0)
        a.intRmtLeaderMeas = c.Ftd.intRmtLeaderMeasure;
    // The link is taken only on a type not acknowledged yet; a repeat of the last one still gets
    // its ACK first. During the turnover phase, IRSfromISS, the request keeps waiting.
    if (a.ARQState == IRSData && c.Run.blnBREAKCmd && R.Type != a.bytLastACKedDataFrameType) {
        Alive(c);
        c.Run.blnBREAKCmd = 0;
        IrsBreaks(c);
        SendControl(c, KBreak, c.Ftd.bytSessionID, c.Host.LeaderLength, "Rule 3.4 BREAK");
        return true;
    }
    // The same type twice in a row is a repeat of data the host already has, so it is not
    // delivered again. It is still acknowledged below, or the peer would go on repeating it.
    if (R.Type == a.intLastARQDataFrameToHost) {
        c.Log.Write(LOGINFO, "", "Frame with same Type - Discard");
    } else {
        if (R.Length > 0)
            AddTagToDataAndSendToHost(c, R.Data, "ARQ", std::size_t(R.Length));
        a.intLastARQDataFrameToHost = R.Type;
    }
    Alive(c);
    if (a.ARQState == IRSfromISS)
        a.ARQState = IRSData;
    RepeatsOff(c);
    // Recorded for the two checks that recognise a repeat: FLastAcked on a failed decode and the
    // BREAK test above.
    a.bytLastACKedDataFrameType = R.Type;
    SendDataAck(c, LastQuality(c), "DataACK");
    return true;
}

// -- IDLE

bool IdleAck(TRx& R)
{
    TArdopContext& c = R.Ctx;
    // Data that was queued while idle turns the link back to sending on this ACK.
    if (c.bytDataToSendLength() > 0) {
        SetARDOPProtocolState(c, ISS);
        c.Arq.ARQState = ISSData;
        SendData(c);
        return true;
    }
    // Repeats are off while the identification is sent, then IDLE starts again with a fresh
    // interval. When nothing is due the ACK changes nothing, and the running IDLE repeats go on.
    if (IdDue(c)) {
        RepeatsOff(c);
        SendID(c, nullptr, "ARQ 10 minute ID (while IDLE)");
        c.Run.blnEnbARQRpt = 1;
        c.Arq.bytCurrentFrameType = 0;
        c.Run.intFrameRepeatInterval = ComputeInterFrameInterval(c, 2000);
        SendControl(c, KIdle, c.Ftd.bytSessionID, c.Host.LeaderLength, "IDLE");
    }
    return true;
}

bool IdleEnd(TRx& R)
{
    TArdopContext& c = R.Ctx;
    Ended(c, "STATUS ARQ CONNECTION ENDED WITH %s ");
    ClearDataToSend(c);
    SendID(c, &c.Arq.ARQStationFinalId, "Rcvd END in IDLE ProtocolState");
    SetARDOPProtocolState(c, DISC);
    RepeatsOff(c);
    c.Run.blnDISCRepeating = 0;
    return true;
}

bool IdleDisc(TRx& R)
{
    TArdopContext& c = R.Ctx;
    Ended(c, "STATUS ARQ CONNECTION ENDED WITH %s ");
    c.Arq.tmrFinalID = getTicks(c) + 3000;
    c.Run.blnDISCRepeating = 0;
    // The END is encoded with the current session ID, which is then saved so that DiscDisc can
    // answer a repeated DISC.
    SendControl(c, KEnd, c.Ftd.bytSessionID, c.Host.LeaderLength, "END");
    c.Ftd.bytLastARQSessionID = c.Ftd.bytSessionID;
    ClearDataToSend(c);
    SetARDOPProtocolState(c, DISC);
    RepeatsOff(c);
    return true;
}

bool IdleBreak(TRx& R)
{
    TArdopContext& c = R.Ctx;
    Alive(c);
    RepeatsOff(c);
    // With false, Mem.LastDataFrameType stays as it is; the turnovers from ISS set it to KBreak.
    TurnoverToIRS(c, false);
    QueueCommandToHost(c, "STATUS BREAK received from Protocol State IDLE, new state IRS");
    SendDataAck(c, 100, "BREAK->DataACK");
    return true;
}

constexpr unsigned KIssData = Sub(ISSData);
// Receiving in session covers both the normal phase and the phase just after a turnover, so the
// rows below apply to either.
constexpr unsigned KIrsSession = Sub(IRSData) | Sub(IRSfromISS);

// Searched from top to bottom, so order matters where rows overlap: the "every frame" row before
// the other ISSData rows, and FLastAcked before FData for failed frames. A type with no row ends
// in the log only.
const TRow KRows[] = {
    {DISC, 0, FConReq, nOk, DiscConReq},
    {DISC, 0, FIs<KDisc>, nOk, DiscDisc},
    {DISC, 0, FIs<KPing>, nOk, DiscPing},

    {ISS, Sub(ISSConReq), FConAck, nOk, IssConReqConAck},
    {ISS, Sub(ISSConReq), FConRej, nOk, IssConReqRejected},
    {ISS, Sub(ISSConAck), FAckOrBreak, nAny, IssConAckConfirmed},
    {ISS, Sub(ISSConAck), FConRej, nOk, IssConAckRejected},

    {ISS, KIssData, FAny, nAny, IssEveryFrame},
    {ISS, KIssData, FAck, nOk, IssAck},
    {ISS, KIssData, FNak, nOk, IssNak},
    {ISS, KIssData, FIs<KBreak>, nOk, IssBreak},
    {ISS, KIssData, FIs<KEnd>, nOk, IssEnd},
    {ISS, KIssData, FIs<KDisc>, nOk, SessionDisc},

    {IRS, Sub(IRSConAck), FConAck, nOk, IrsConAckConfirmed},
    {IRS, Sub(IRSConAck), FConReq, nOk, IrsConReqAgain},

    {IRS, KIrsSession, FConAck, nAny, IrsConAck},
    {IRS, KIrsSession, FIs<KDisc>, nOk, SessionDisc},
    {IRS, KIrsSession, FIs<KEnd>, nOk, IrsEnd},
    {IRS, KIrsSession, FIs<KBreak>, nOk, IrsBreak},
    {IRS, KIrsSession, FIs<KIdle>, nOk, IrsIdle},
    {IRS, KIrsSession, FLastAcked, nFailed, IrsFailedRepeat},
    {IRS, KIrsSession, FData, nFailed, IrsFailedData},
    {IRS, KIrsSession, FData, nOk, IrsData},

    {IDLE, 0, FAck, nOk, IdleAck},
    {IDLE, 0, FIs<KEnd>, nOk, IdleEnd},
    {IDLE, 0, FIs<KDisc>, nOk, IdleDisc},
    {IDLE, 0, FIs<KBreak>, nOk, IdleBreak},
};

bool Matches(const TRow& ARow, const TRx& R)
{
    // The state is read from the context for each row, not once per frame. An action that returns
    // false must therefore leave the state unchanged, or rows of another state could match.
    const int s = R.Ctx.Run.ProtocolState;
    if (ARow.State != s)
        return false;
    if (ARow.SubStates != 0 && (ARow.SubStates & Sub(R.Ctx.Arq.ARQState)) == 0)
        return false;
    if ((ARow.Need == nOk && !R.Ok) || (ARow.Need == nFailed && R.Ok))
        return false;
    return ARow.Frame(R);
}

} // namespace

void ProcessRcvdARQFrame(TArdopContext& ACtx, int AType, const std::uint8_t* AData, int ALength, bool AOk)
{
    // An answer never starts sooner than 250 ms (and the extra delay) after the frame
    // that it answers was decoded.
    const std::uint64_t earliest = ACtx.Fsk.DecodeCompleteTime + 250 + std::uint64_t(std::max(0, ACtx.Host.extraDelay));
    // Decoded at 10000 with an extra delay of 100, the earliest answer is at 10350; at 10200 this
    // sleeps 150 ms. There is no wait without sound or without a recorded decode time.
    const std::uint64_t now = getTicks(ACtx);
    if (!ACtx.Sound.NoSound && ACtx.Fsk.DecodeCompleteTime != 0 && earliest > now)
        txSleep(ACtx, int(earliest - now));
    const int s = ACtx.Run.ProtocolState;
    const char* frame = Name(std::uint8_t(AType));
    // These states have no rows. Frames in IRStoISS are dropped without a log line, while the
    // other three leave a debug message.
    if (s == OFFLINE || s == FECSEND || s == FECRCV || s == IRStoISS) {
        if (s != IRStoISS)
            ACtx.Log.Write(LOGDEBUG, "", "Shouldnt get Here: ProtocolState=%s.  ARQState=%s. FrameType=%s.",
                           StateName(s), ArqSubStateName(ACtx.Arq.ARQState), frame);
        return;
    }
    TRx r{ACtx, AType, AData, ALength, AOk};
    for (const TRow& row : KRows) {
        if (!Matches(row, r))
            continue;
        // The first action that returns true ends the search; after false the rows below are still
        // tried.
        if (row.Action(r))
            return;
    }
    // Reached when no row took the frame. The state printed is the one read before the search.
    ACtx.Log.Write(LOGDEBUG, "",
                   AOk ? "Received correctly decoded frame of unexpected FrameType=%s while ProtocolState=%s ARQState=%s"
                       : "Received (FAILED decode) frame of unexpected FrameType=%s while ProtocolState=%s ARQState=%s",
                   frame, StateName(s), ArqSubStateName(ACtx.Arq.ARQState));
}

} // namespace Ardop
