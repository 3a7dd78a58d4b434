/*
 * Takes a received frame from the receive pipeline and hands it on according to its type, the
 * protocol mode and the link state. BindDelivery installs DeliverFrame as a pipeline stage; short
 * control frames and payload frames then follow separate paths, which meet in DeliverDecodedFrame
 * unless a link turnaround answers the frame first. The paths share the context, chiefly
 * Rx.intFrameType, Rx.frameLen and Dec.bytData. Each of them calls ResetReceive, so that reception
 * starts afresh whichever way the frame went.
 */
#include "ardop_delivery.h"

#include "ardop_arq.h"
#include "ardop_context.h"
#include "ardop_frames.h"
#include "ardop_host_commands.h"
#include "ardop_host_link.h"
#include "ardop_monitor.h"
#include "ardop_program.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

namespace Ardop {

namespace {

// Eight consecutive types count; 0x30 just below them is left out because the callers tag it for
// the host separately.
bool IsConReqType(int AType)
{
    return AType >= 0x31 && AType <= 0x38;
}

// Picks the counter by searching the modulation name, so a missing name or one holding neither PSK
// nor QAM counts as FSK.
void CountDecode(TArdopContext& ACtx, bool AGood)
{
    TDeliveryStats& s = ACtx.Stats;
    const char* mod = ACtx.Rx.strMod ? ACtx.Rx.strMod : "";
    if (std::strstr(mod, "PSK"))
        ++(AGood ? s.intGoodPSKFrameDataDecodes : s.intFailedPSKFrameDataDecodes);
    else if (std::strstr(mod, "QAM"))
        ++(AGood ? s.intGoodQAMFrameDataDecodes : s.intFailedQAMFrameDataDecodes);
    else
        ++(AGood ? s.intGoodFSKFrameDataDecodes : s.intFailedFSKFrameDataDecodes);
}

// A new data frame from the peer while this side waits to take over: it is not
// decoded, the peer is told to stop with a BREAK.
void AnswerWithBreak(TArdopContext& ACtx)
{
    // Both ends are inclusive, so the value passed on lies between 1000 and 2999.
    std::uniform_int_distribution<int> spread(0, 1999);
    ACtx.Run.intFrameRepeatInterval = ComputeInterFrameInterval(ACtx, 1000 + spread(ACtx.Random));
}

void ShowShortFrame(TArdopContext& ACtx, int AType)
{
    const char* name = Name(std::uint8_t(AType));
    DrawRXFrame(ACtx, 1, name);
    if (!ACtx.Dec.WebRxFrame)
        return;
    // Types in this range carry no quality in their number, so the name alone is shown.
    if (AType >= 0x20 && AType <= 0xDF) {
        ACtx.Dec.WebRxFrame(1, name);
        return;
    }
    // The low five bits hold the quality in steps of two from 38: 5 gives 48 and 31 gives 100.
    // Zero stands for 38 or less, hence the added sign, which makes the text read Q<=38/100.
    const int q = AType & 0x1F;
    char text[64];
    std::snprintf(text, sizeof text, "%s (Q%s=%d/100)", name, q == 0 ? "<" : "", 38 + 2 * q);
    ACtx.Dec.WebRxFrame(1, text);
}

void DeliverShortControlFrame(TArdopContext& ACtx)
{
    TReceiveState& r = ACtx.Rx;
    TArqLink& a = ACtx.Arq;
    const int t = r.intFrameType;
    // A short control frame has no payload; a length left from an earlier frame would otherwise
    // reach the handlers.
    r.frameLen = 0;
    ShowShortFrame(ACtx, t);
    // While BREAKs are being sent, an ACK (0xE0 and up) completes the turnaround: this side
    // becomes the sender and starts its data at once. The ACK is used up here and does not reach
    // DeliverDecodedFrame.
    if (ACtx.Run.ProtocolState == IRStoISS && t >= 0xE0) {
        txSleep(ACtx, 250);
        ACtx.Log.Write(LOGINFO, "",
                       "[ARDOPprotocol.ProcessNewSamples] ProtocolState=IRStoISS, substate = %s ACK received. Cease "
                       "BREAKS, NewProtocolState=ISS, substate ISSData",
                       ArqSubStateName(a.ARQState));
        ACtx.Run.blnEnbARQRpt = 0;
        a.intLastARQDataFrameToHost = -1;
        // Zero means no data frame type has been chosen yet, so one is fetched before SendData
        // runs.
        if (a.bytCurrentFrameType == 0) {
            ACtx.Log.Write(LOGINFO, "",
                           "[ARDOPprotocol.ProcessNewSamples, ProtocolState=IRStoISS, Initializing GetNextFrameData");
            GetNextFrameData(ACtx, a.intShiftUpDn, a.bytCurrentFrameType, true);
        }
        SetARDOPProtocolState(ACtx, ISS);
        ++a.intLinkTurnovers;
        a.ARQState = ISSData;
        SendData(ACtx);
        ResetReceive(ACtx);
        return;
    }
    // DeliverDecodedFrame reads Rx.intFrameType again after this call, so the reset has to leave
    // the type in place.
    ResetReceive(ACtx);
    ACtx.Log.Write(LOGINFO, "", "[DecodeFrame] Frame: %s ", Name(std::uint8_t(t)));
    ACtx.Fsk.DecodeCompleteTime = getTicks(ACtx);
    DeliverDecodedFrame(ACtx, true);
}

void DeliverPayloadFrame(TArdopContext& ACtx)
{
    TReceiveState& r = ACtx.Rx;
    TArqLink& a = ACtx.Arq;
    const int t = r.intFrameType;
    const char* name = Name(std::uint8_t(t));
    // The symbol count is checked first because the estimate divides by it.
    if (ACtx.Cmd.UseSDFT && r.Sdft.symbolCnt > 0 && r.intSampPerSym > 0) {
        const bool fsk50 = std::strncmp(name, "4FSK.200.50S", 12) == 0;
        const bool fsk100 = std::strncmp(name, "4FSK.500.100", 12) == 0;
        if (fsk50 || fsk100) {
            const double baud = fsk50 ? 50 : 100;
            // Average samples per symbol: the nominal length plus the mean timing advance. With
            // 240 nominal samples and a mean advance of 0.24 this is 240.24, and 50 baud is logged
            // as 49.950.
            const double per = double(r.Sdft.cumAdvances) / r.Sdft.symbolCnt + r.intSampPerSym;
            ACtx.Log.Write(LOGVERBOSE, "",
                           fsk50 ? "Estimated %s symbol rate = %.3f. (ideal=50.000)"
                                 : "Estimated %s symbol rate = %.3f. (ideal=100.000)",
                           name, baud / (per / r.intSampPerSym));
        }
    }
    const bool data = IsDataFrame(t);
    // A pending BREAK request is served only when the type differs from the last acknowledged one.
    // A repeat of that type goes on to normal decoding.
    if (ACtx.Run.blnBREAKCmd && ACtx.Run.ProtocolState == IRS && a.ARQState == IRSData &&
        t != a.bytLastACKedDataFrameType) {
        ACtx.Log.Write(LOGDEBUG, "",
                       "[ARDOPprotocol.ProcessNewSamples] Skip Data Decoding when blnBREAKCmd and ProtcolState=IRS");
        AnswerWithBreak(ACtx);
        SetARDOPProtocolState(ACtx, IRStoISS);
        SendCommandToHost(ACtx, "STATUS QUEUE BREAK new Protocol State IRStoISS");
        ACtx.Run.blnEnbARQRpt = 1;
        ACtx.Log.Write(LOGDEBUG, "",
                       "[ARDOPprotocol.ProcessNewSamples] %d bytes to send in ProtocolState: %s: Send BREAK,  New "
                       "state=IRStoISS (Rule 3.3)",
                       int(ACtx.bytDataToSendLength()), StateName(ACtx.Run.ProtocolState));
        ACtx.Log.Write(LOGDEBUG, "",
                       "[ARDOPprotocol.ProcessNewSamples] Skip Data Decoding when blnBREAKCmd and ProtcolState=IRS");
        // The request is used up. Later data frames find the state IRStoISS and get another BREAK
        // from the branch below, until an ACK ends the turnaround in DeliverShortControlFrame.
        ACtx.Run.blnBREAKCmd = 0;
        SendShortControlFrame(ACtx, 0x23, ACtx.Ftd.bytSessionID, ACtx.Host.intARQDefaultDlyMs);
        ResetReceive(ACtx);
        return;
    }
    if (ACtx.Run.ProtocolState == IRStoISS && data) {
        ACtx.Log.Write(LOGDEBUG, "",
                       "[ARDOPprotocol.ProcessNewSamples] Skip Data Decoding when ProtcolState=IRStoISS, Answer with "
                       "BREAK");
        AnswerWithBreak(ACtx);
        ACtx.Run.blnEnbARQRpt = 1;
        SendShortControlFrame(ACtx, 0x23, ACtx.Ftd.bytSessionID, ACtx.Host.intARQDefaultDlyMs);
        ResetReceive(ACtx);
        return;
    }
    const bool ok = DecodeFrame(ACtx) == 1;
    // The 4FSK frames were rated from their tone powers by the decoder.
    if (std::strcmp(r.strMod, "4FSK") == 0)
        ACtx.Log.Write(LOGDEBUG, "", "Qual = %d", ACtx.Fsk.intLastRcvdFrameQuality);
    // A failed frame is delivered too, with its bytes as received, because the handlers report or
    // answer failures as well.
    DeliverDecodedFrame(ACtx, ok);
}

} // namespace

// The frame is built in the shared Mod.Encoded buffer, replacing whatever was encoded there
// before.
bool SendShortControlFrame(TArdopContext& ACtx, std::uint8_t AType, std::uint8_t ASessionId, int ALeaderMs)
{
    FrameBuffer& f = ACtx.Mod.Encoded;
    const int len = Encode4FSKControl(AType, ASessionId, f);
    if (len <= 0) {
        ACtx.Log.Write(LOGERROR, "", "ERROR: In ProcessNewSamples() Invalid EncLen (%d).", len);
        return false;
    }
    Mod4FSKDataAndPlay(ACtx, AType, f.bytEncodedBytes, f.EncLen, ALeaderMs);
    return true;
}

void DeliverDecodedFrame(TArdopContext& ACtx, bool ADecoded)
{
    TReceiveState& r = ACtx.Rx;
    const int t = r.intFrameType;
    std::uint8_t* d = ACtx.Dec.bytData.data();
    // Keeps the length within bytData, whatever the receiver left in frameLen.
    const int len = std::clamp(r.frameLen, 0, KDecodedDataCap);
    const bool data = IsDataFrame(t);
    const int mode = ACtx.Host.ProtocolMode;
    // Taken before the ARQ engine runs, so a frame that makes the engine leave DISC is still
    // reported to the monitoring host below.
    const int state = ACtx.Run.ProtocolState;
    if (!ADecoded) {
        DrawRXFrame(ACtx, 2, Name(std::uint8_t(t)));
        if (ACtx.Dec.WebRxFrame)
            ACtx.Dec.WebRxFrame(2, Name(std::uint8_t(t)));
    }
    if (data)
        CountDecode(ACtx, ADecoded);
    if (ADecoded && data) {
        SetLED(ACtx, 4, 1);
        ACtx.Sound.PKTLEDTimer = getTicks(ACtx) + KPacketLedMs;
    }
    if (mode == RXO) {
        ProcessRXOFrame(ACtx, t, len, d, ADecoded);
    } else if (mode == ARQ && ADecoded) {
        // Once the timeout has triggered, the engine no longer sees frames, but the monitor output
        // below still works.
        if (!ACtx.Run.blnTimeoutTriggered)
            ProcessRcvdARQFrame(ACtx, t, d, len, true);
        if (state == DISC && ACtx.Host.Monitor) {
            if (t == 0x30)
                AddTagToDataAndSendToHost(ACtx, d, "IDF", std::size_t(len));
            else if (IsConReqType(t))
                ProcessUnconnectedConReqFrame(ACtx, t, d);
            else if (data)
                ProcessRcvdFECDataFrame(ACtx, t, d, true);
        }
    } else if (mode == ARQ) {
        // A failed frame in DISC reaches the host whatever Monitor says.
        if (state == DISC) {
            // Only ID and data frames are passed on when damaged; a failed connection request is
            // not shown to the host here.
            if (t == 0x30)
                AddTagToDataAndSendToHost(ACtx, d, "ERR", std::size_t(len));
            else if (data)
                ProcessRcvdFECDataFrame(ACtx, t, d, false);
        }
        if (!ACtx.Run.blnTimeoutTriggered)
            ProcessRcvdARQFrame(ACtx, t, d, len, false);
    } else if (mode == FEC) {
        if (data) {
            ProcessRcvdFECDataFrame(ACtx, t, d, ADecoded);
        } else if (t == 0x30) {
            AddTagToDataAndSendToHost(ACtx, d, ADecoded ? "IDF" : "ERR", std::size_t(len));
        } else if (ADecoded && IsConReqType(t)) {
            ProcessUnconnectedConReqFrame(ACtx, t, d);
        } else if (ADecoded && t == 0x29) {
            const std::uint8_t last = ACtx.Ftd.bytLastARQSessionID;
            ACtx.Log.Write(LOGDEBUG, "",
                           "[ARDOPprotocol.ProcessNewSamples]  DISC frame received in ProtocolMode FEC, Send END with "
                           "SessionID= %XX",
                           last);
            // Sets the final ID timer to three seconds from now, before the END is played.
            ACtx.Arq.tmrFinalID = getTicks(ACtx) + 3000;
            ACtx.Run.blnEnbARQRpt = 0;
            // If END cannot be encoded, the return skips the change to DISC and the connection
            // reset below, so the receiver has to be reset here.
            if (!SendShortControlFrame(ACtx, 0x2C, last, ACtx.Host.LeaderLength)) {
                ResetReceive(ACtx);
                return;
            }
        } else if (ADecoded && t == 0x3E) {
            ProcessPingFrame(ACtx, d);
        }
    } else if (ADecoded) {
        // The largest frames fill the buffer: the text is bounded by its length, not a NUL.
        ACtx.Log.Write(LOGDEBUG, "", "Received Data, No State %.*s", len, reinterpret_cast<const char*>(d));
    }
    // Reads the live state, not the copy taken above, since a handler may have changed it
    // meanwhile. Unless FEC sending is under way, each frame leaves FEC mode in DISC with fresh
    // connection data.
    if (mode == FEC && ACtx.Run.ProtocolState != FECSEND) {
        SetARDOPProtocolState(ACtx, DISC);
        InitializeConnection(ACtx);
    }
    ResetReceive(ACtx);
}

void DeliverFrame(TArdopContext& ACtx)
{
    if (IsShortControlFrame(std::uint8_t(ACtx.Rx.intFrameType)))
        DeliverShortControlFrame(ACtx);
    else
        DeliverPayloadFrame(ACtx);
}

// The last hook keeps a reference to the context, which must therefore stay at the same address
// for as long as the hook can be called. The other two receive the context as an argument.
void BindDelivery(TArdopContext& ACtx)
{
    ACtx.Rx.Stages.DeliverFrame = [](TArdopContext& AX) { DeliverFrame(AX); };
    ACtx.Ftd.RxoMinimalDistanceFrameType = [](TArdopContext& AX, const std::int32_t* AMags) {
        return RxoMinimalDistanceFrameType(AX, AMags);
    };
    // Memory ARQ giving a failed FEC frame up hands its held-back data to the host.
    ACtx.Dec.PassFECErrDataToHost = [&ACtx] { PassFECErrDataToHost(ACtx); };
}

} // namespace Ardop
