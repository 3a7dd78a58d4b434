// What the protocol does on time: frame repeats, the session time-outs, the requests
// host commands leave for the main loop, station identification and pings.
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
#include <cstring>

namespace Ardop {

using namespace ArqParts;

namespace {

// Station IDs are due nine minutes after the first transmission since the last one.
constexpr std::uint64_t KIdIntervalMs = 540000;

// The host's callsign as a StationId. With no callsign, or one that does not parse, the result is
// a cleared record, which callers can detect with stationid_ok.
StationId OwnCall(TArdopContext& ACtx)
{
    StationId id;
    stationid_init(id);
    if (!ACtx.Host.Callsign.empty())
        stationid_from_str(ACtx.Host.Callsign.c_str(), id);
    return id;
}

bool Passed(std::uint64_t ATimer, std::uint64_t ANow)
{
    // A timer of 0 is disarmed. The signed difference makes a deadline still ahead negative
    // instead of a huge unsigned number. The test is strict: a timer of 1000 has not passed at
    // 1000 but has at 1001.
    return ATimer != 0 && std::int64_t(ANow - ATimer) > 0;
}

} // namespace

bool IdDue(TArdopContext& ACtx)
{
    // Zero means no ID is owed. With a value of 1000 the ID becomes due at 541001, one millisecond
    // beyond the interval.
    const std::uint64_t last = ACtx.Run.LastIDFrameTime;
    return last != 0 && getTicks(ACtx) - last > KIdIntervalMs;
}

int ComputeInterFrameInterval(TArdopContext& ACtx, int AMs)
{
    // The measured remote leader is added to AMs, and the sum is never allowed below one second:
    // 600 + 240 gives 1000, 1200 + 240 gives 1440.
    return std::max(1000, AMs + ACtx.Arq.intRmtLeaderMeas);
}

// Sends an ID frame for AStation, or for the host's own callsign when AStation is null or empty.
// Clearing tmrFinalID and LastIDFrameTime marks the ID as done, so neither the final nor the
// periodic ID fires again until something rearms them.
void SendID(TArdopContext& ACtx, const StationId* AStation, const char* AReason)
{
    TArqLink& a = ACtx.Arq;
    // Both timers stay as they are here, so a final or periodic ID that was due is tried again on
    // a later CheckTimers pass.
    if (ACtx.Run.SoundIsPlaying) {
        ACtx.Log.Write(LOGDEBUG, "", "Don't send ID now because SoundIsPlaying");
        return;
    }
    StationId id = AStation && stationid_ok(AStation) ? *AStation : OwnCall(ACtx);
    if (!stationid_ok(&id)) {
        ACtx.Log.Write(LOGERROR, "", "SendID() called with an invalid StationId and fallback to MYCALL is also invalid!");
        // With no usable callsign the timers are cleared too; otherwise CheckTimers would come
        // back here and log the error on each pass.
        a.tmrFinalID = 0;
        ACtx.Run.LastIDFrameTime = 0;
        return;
    }
    Locator grid;
    locator_init(grid);
    if (!ACtx.Host.GridSquare.empty())
        locator_from_str(ACtx.Host.GridSquare.c_str(), grid, &ACtx.Messages);
    // The longest text is far smaller: 10 characters of str, 8 of grid and 5 of punctuation and
    // blanks make 23.
    char text[80];
    std::snprintf(text, sizeof text, " %s:[%s] ", id.str, grid.grid);
    ACtx.Log.Write(LOGDEBUG, "", "SendID %s %s", text, AReason ? AReason : "");
    const int len = Encode4FSKIDFrame(ACtx.Rs, id, grid, ACtx.Mod.Encoded, &ACtx.Messages);
    if (len <= 0) {
        ACtx.Log.Write(LOGERROR, "", "ERROR: In SendID() Invalid EncLen (%d).", len);
        return;
    }
    // The host receives the same text that was logged, tagged "IDF", before the frame is played.
    AddTagToDataAndSendToHost(ACtx, reinterpret_cast<const std::uint8_t*>(text), "IDF", std::strlen(text));
    const FrameBuffer& f = ACtx.Mod.Encoded;
    Mod4FSKDataAndPlay(ACtx, KIdFrame, f.bytEncodedBytes, f.EncLen, ACtx.Host.LeaderLength);
    if (ACtx.Host.wantCWID)
        sendCWID(ACtx, id);
    a.tmrFinalID = 0;
    ACtx.Run.LastIDFrameTime = 0;
}

// Sends the first ping and sets up its repeats. A failed encoding returns before any repeat state
// is touched, so no repeat of an older frame in the buffer is started.
void SendPING(TArdopContext& ACtx, const StationId& AOwn, const StationId& ATarget, int ACount)
{
    TRunState& r = ACtx.Run;
    TArqLink& a = ACtx.Arq;
    const int len = EncodePing(ACtx.Rs, AOwn, ATarget, ACtx.Mod.Encoded, &ACtx.Messages);
    if (len <= 0) {
        ACtx.Log.Write(LOGERROR, "", "ERROR: In SendPING() Invalid EncLen (%d).", len);
        return;
    }
    // The interval and the repeat flag are set before the frame is played; CheckTimers looks at
    // that flag together with dttNextPlay to decide on a repeat.
    r.intFrameRepeatInterval = 2000;
    r.blnEnbARQRpt = 1;
    const FrameBuffer& f = ACtx.Mod.Encoded;
    Mod4FSKDataAndPlay(ACtx, KPing, f.bytEncodedBytes, f.EncLen, ACtx.Host.LeaderLength);
    r.blnAbort = 0;
    const std::uint64_t now = getTicks(ACtx);
    a.dttTimeoutTrip = now;
    // The ping just played counts as the first; ACount is stored as the number of repeats, and
    // while it is above 0 ProtocolDueMs keeps the wait at 100 ms or less.
    a.intRepeatCount = 1;
    a.intPINGRepeats = ACount;
    r.blnPINGrepeating = 1;
    ACtx.Dec.dttLastPINGSent = now;
    ACtx.Log.Write(LOGDEBUG, "", "[SendPING] MYCALL= %s TARGET=%s  Repeat=%d", AOwn.str, ATarget.str, ACount);
}

// Reads the stations, S:N and quality from ACtx.Fsk, where decoding left them; the frame bytes are
// not used. A ping is answered just when the state is DISC, listening is on, the ping is for this
// station and ping acknowledgement is enabled. Otherwise the host gets CANCELPENDING.
void ProcessPingFrame(TArdopContext& ACtx, const std::uint8_t*)
{
    TFskDecodeState& f = ACtx.Fsk;
    TArqLink& a = ACtx.Arq;
    ACtx.Log.Write(LOGDEBUG, "", "ProcessPingFrame Protocol State = %s", StateName(ACtx.Run.ProtocolState));
    const StationId& caller = f.LastDecodedStationCaller;
    const StationId& target = f.LastDecodedStationTarget;
    if (ACtx.Run.ProtocolState == DISC && ACtx.Host.blnListen && IsPingToMe(ACtx, caller, target) &&
        ACtx.Host.EnablePingAck) {
        ACtx.Log.Write(LOGINFO, "", "[ProcessPingFrame] PING from %s>%s S:N=%d Qual=%d Reply=1", caller.str,
                       target.str, f.stcLastPingintRcvdSN, f.stcLastPingintQuality);
        if (EncodePingAck(KPingAck, f.stcLastPingintRcvdSN, f.stcLastPingintQuality, ACtx.Mod.Encoded) > 0) {
            const FrameBuffer& b = ACtx.Mod.Encoded;
            Mod4FSKDataAndPlay(ACtx, KPingAck, b.bytEncodedBytes, b.EncLen, ACtx.Host.LeaderLength);
        }
        QueueCommandToHost(ACtx, "PINGREPLY");
        // A final ID already scheduled keeps its time and its station, so a run of pings cannot
        // push it back. The ID uses the callsign that was pinged, which IsPingToMe matched to this
        // station, and is due three seconds from now.
        if (a.tmrFinalID == 0) {
            a.ARQStationFinalId = target;
            a.tmrFinalID = getTicks(ACtx) + 3000;
        }
        return;
    }
    ACtx.Log.Write(LOGINFO, "", "[ProcessPingFrame] PING from %s>%s S:N=%d Qual=%d Reply=0", caller.str, target.str,
                   f.stcLastPingintRcvdSN, f.stcLastPingintQuality);
    QueueCommandToHost(ACtx, "CANCELPENDING");
}

void Send5SecTwoTone(TArdopContext& ACtx)
{
    SendTwoToneTest(ACtx);
}

// One pass over the timed work, meant to be called repeatedly. The steps run in a fixed order, and
// the later ones read the clock and the state afresh because an earlier one may have transmitted
// or ended the session.
void CheckTimers(TArdopContext& ACtx)
{
    TRunState& r = ACtx.Run;
    TArqLink& a = ACtx.Arq;
    const std::uint64_t now = getTicks(ACtx);
    // 1. The repeat of the last frame.
    if ((r.blnDISCRepeating || r.blnEnbARQRpt) && std::int64_t(now - r.dttNextPlay) > 0) {
        bool repeat = false;
        // Kept apart from repeat: GetNextFECFrame can return false because it has already sent a
        // new frame itself, which is different from having nothing left to send.
        bool newFecFrame = false;
        if (ACtx.Host.ProtocolMode != FEC && r.ProtocolState != FECSEND) {
            // Outside FEC, a mode other than ARQ leaves repeat false, so the repeat flag is
            // cleared below.
            if (ACtx.Host.ProtocolMode == ARQ)
                repeat = GetNextARQFrame(ACtx);
        } else if (r.ProtocolState == DISC || r.ProtocolState == FECSEND || r.ProtocolState == FECRCV) {
            repeat = GetNextFECFrame(ACtx);
            newFecFrame = a.Fec.blnNewFrameSent;
        }
        if (repeat) {
            ACtx.Log.Write(LOGDEBUG, "", "[Repeating Last Frame]");
            RemodulateLastFrame(ACtx);
        } else if (!newFecFrame) {
            // A new FEC frame sent here keeps its repeats: clearing them would send it
            // only once.
            r.blnEnbARQRpt = 0;
        }
    }
    // 2. The inactivity time-out ends the session.
    if (Passed(a.tmrSendTimeout, getTicks(ACtx))) {
        // Disarmed first, so the time-out is handled once.
        a.tmrSendTimeout = 0;
        // Copied because the state becomes DISC below, while the log and the host's STATUS line
        // must name the state that timed out.
        const int s = r.ProtocolState;
        ACtx.Log.Write(LOGDEBUG, "", "ARDOPprotocol.tmrSendTimeout]  ARQ Timeout from ProtocolState: %s Going to DISC state",
                       StateName(s));
        // The ID goes out under the session's station, falling back to the host's callsign when
        // none is set.
        SendID(ACtx, &a.ARQStationFinalId, "ARQ Timeout");
        if (ACtx.Ldr.AccumulateStats)
            LogStats(ACtx);
        QueueCommandToHost(ACtx, "DISCONNECTED");
        QueueCommandToHost(ACtx, Fmt("STATUS ARQ Timeout from Protocol State:  %s", StateName(s)));
        r.blnEnbARQRpt = 0;
        ClearDataToSend(ACtx);
        // The DISC frame carries the session's ID and is sent before the state changes and the
        // connection data is initialised again.
        SendControl(ACtx, KDisc, ACtx.Ftd.bytSessionID, ACtx.Host.LeaderLength, "timeout DISC");
        r.intFrameRepeatInterval = 2000;
        SetARDOPProtocolState(ACtx, DISC);
        InitializeConnection(ACtx);
        r.blnTimeoutTriggered = 0;
    }
    // 3. An answered call that was never confirmed. The state is set without the state
    // change's notice or its side effects.
    if (Passed(a.tmrIRSPendingTimeout, getTicks(ACtx))) {
        a.tmrIRSPendingTimeout = 0;
        const int s = r.ProtocolState;
        ACtx.Log.Write(LOGDEBUG, "",
                       "ARDOPprotocol.tmrIRSPendingTimeout]  ARQ Timeout from ProtocolState: %s Going to DISC state",
                       StateName(s));
        QueueCommandToHost(ACtx, "DISCONNECTED");
        QueueCommandToHost(ACtx, Fmt("STATUS ARQ CONNECT REQUEST TIMEOUT FROM PROTOCOL STATE: %s", StateName(s)));
        r.blnEnbARQRpt = 0;
        // Assigned directly, so unlike the inactivity time-out no frame and no ID is sent here;
        // the host learns of it from the two messages above.
        r.ProtocolState = DISC;
        ACtx.Ftd.blnPending = false;
        InitializeConnection(ACtx);
    }
    // 4. The final ID waits for a clear channel.
    if (Passed(a.tmrFinalID, getTicks(ACtx)) && !r.blnBusyStatus)
        SendID(ACtx, &a.ARQStationFinalId, "ARQ FinalID");
    // 5.-9. The deferred host requests.
    if (r.NeedConReq) {
        r.NeedConReq = 0;
        StationId target;
        stationid_init(target);
        stationid_from_str(r.ConnectToCall.c_str(), target);
        SendARQConnectRequest(ACtx, OwnCall(ACtx), target);
    }
    if (r.NeedPing) {
        r.NeedPing = 0;
        StationId target;
        stationid_init(target);
        stationid_from_str(r.ConnectToCall.c_str(), target);
        SendPING(ACtx, OwnCall(ACtx), target, r.PingCount);
    }
    if (r.NeedID) {
        // A null station makes SendID use the host's callsign.
        SendID(ACtx, nullptr, "Host/User requested");
        r.NeedID = 0;
    }
    if (r.NeedCWID) {
        const StationId own = OwnCall(ACtx);
        sendCWID(ACtx, own);
        r.NeedCWID = 0;
    }
    if (r.NeedTwoToneTest) {
        Send5SecTwoTone(ACtx);
        r.NeedTwoToneTest = 0;
    }
    // 10. The periodic ID of a station without a session.
    if (r.ProtocolState == DISC && ACtx.Rx.State == SearchingForLeader && !r.blnBusyStatus &&
        !r.blnPINGrepeating && IdDue(ACtx))
        SendID(ACtx, nullptr, "10 minute ID");
    // 11.
    if (Passed(r.tmrPollOBQueue, getTicks(ACtx)))
        r.tmrPollOBQueue = getTicks(ACtx) + 10000;
}

// Tells the caller how many milliseconds it may wait before CheckTimers has something to do: 0
// when a host request is pending, otherwise the time to the nearest armed deadline, at most
// AMaxMs.
int ProtocolDueMs(TArdopContext& ACtx, int AMaxMs)
{
    const TRunState& r = ACtx.Run;
    const TArqLink& a = ACtx.Arq;
    if (r.NeedConReq || r.NeedPing || r.NeedID || r.NeedCWID || r.NeedTwoToneTest)
        return 0;
    const std::uint64_t now = getTicks(ACtx);
    std::int64_t due = AMaxMs;
    // Skips disarmed timers, since 0 would look like a deadline long past. The extra millisecond
    // matches the strict comparison in Passed: a deadline 50 ms away gives 51, while waking at 50
    // would find nothing due.
    const auto until = [&](std::uint64_t AAt) {
        if (AAt != 0)
            due = std::min<std::int64_t>(due, std::int64_t(AAt - now) + 1);
    };
    if (r.blnDISCRepeating || r.blnEnbARQRpt)
        until(r.dttNextPlay);
    until(a.tmrSendTimeout);
    until(a.tmrIRSPendingTimeout);
    until(a.tmrFinalID);
    // A running session checks its inactivity time-out and the repeat decision often.
    const int s = r.ProtocolState;
    if (s == ISS || s == IRS || s == IDLE || s == IRStoISS || a.intPINGRepeats > 0)
        due = std::min<std::int64_t>(due, 100);
    // Without this test an unset time would give a deadline of 540000 ticks, which looks overdue
    // once the clock is beyond it and would turn the wait into 0.
    if (r.LastIDFrameTime != 0)
        until(r.LastIDFrameTime + KIdIntervalMs);
    // Overdue deadlines are negative at this point and become 0, meaning run CheckTimers at once.
    return int(std::clamp<std::int64_t>(due, 0, AMaxMs));
}

} // namespace Ardop
