#pragma once
// The ARQ protocol engine: the running session (its record, sub-states and the table
// of what each received frame does), connection setup (calling, answering, bandwidth
// negotiation, busy blocking), and everything done on time rather than on a frame
// (repeats, time-outs, the deferred host requests, station identification, pings).
//
// It all runs in the TNC's one thread. Frames are sent through the modulator, which
// returns once they have played; a repeat re-sends the frame buffer unchanged, so
// every frame built here goes into ACtx.Mod.Encoded. The session IDs and the pending
// and connected flags live in the frame-type decision's record (ACtx.Ftd), which
// measures received types against them.
#include "ardop_stationid.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Ardop {

struct TArdopContext;

// ARQ sub-states. ISSId, IRSBreak and DISCArqEnd have names only.
enum TArqSubState : int {
    None = 0,
    ISSConReq = 1,
    ISSConAck = 2,
    ISSData = 3,
    ISSId = 4,
    IRSConAck = 5,
    IRSData = 6,
    IRSBreak = 7,
    IRSfromISS = 8,
    DISCArqEnd = 9
};
inline constexpr std::array<const char*, 10> ARQSubStates = {"None",      "ISSConReq", "ISSConAck", "ISSData",
                                                             "ISSId",     "IRSConAck", "IRSData",   "IRSBreak",
                                                             "IRSfromISS", "DISCArqEnd"};
const char* ArqSubStateName(int AState);

// Frame types the engine sends and answers.
inline constexpr std::uint8_t KBreak = 0x23, KIdle = 0x24, KDisc = 0x29, KEnd = 0x2C, KConRejBusy = 0x2D,
                              KConRejBW = 0x2E, KIdFrame = 0x30, KPingAck = 0x3D, KPing = 0x3E;

// Positions of a data-mode list.
inline constexpr int KMaxDataModes = 16;

// The FEC sender's and receiver's record.
struct TFecLink
{
    // Repeats of the current frame sent so far; its type.
    int FECRepeatsSent = 0;
    int bytLastFECDataFrameSent = 0;
    bool blnSendIDFrame = false;
    // Set when the last call of the sender started a new frame (its repeats then run on).
    bool blnNewFrameSent = false;
    // The last good frame passed to the host (type, -1 none, and its data's CRC).
    int intLastFrameIDToHost = -1;
    std::uint16_t crcLastFECDataPassedToHost = 0;
    // The held-back data of the last frame that failed (type -1: none).
    std::vector<std::uint8_t> bytFailedData;
    int intLastFailedFrameID = -1;
};

// The session record and the timers. Times are ms ticks (getTicks); 0 = off.
struct TArqLink
{
    int ARQState = None;
    StationId ARQStationLocal, ARQStationRemote, ARQStationFinalId;
    int intSessionBW = 0;
    int intRepeatCount = 0;
    std::uint64_t dttTimeoutTrip = 0;
    std::uint64_t tmrIRSPendingTimeout = 0, tmrSendTimeout = 0, tmrFinalID = 0;
    int intLinkTurnovers = 0;
    // The peer's response delay (ms), measured on its first answer; 0 until then.
    int intRmtLeaderMeas = 0;
    int intReceivedLeaderLen = 0;
    int bytLastACKedDataFrameType = 0;
    int intLastARQDataFrameToHost = -1;
    int intTrackingQuality = -1;
    int intAvgQuality = 0;
    int bytLastARQDataFrameAcked = 0;
    std::uint64_t dttStartSession = 0;
    // The data transfer: the mode list of the session's bandwidth (even types, slowest
    // first) with the quality needed to leave each position upward, the position and
    // its mode (0: none chosen yet), the shift the next frame applies (-1, 0, +1).
    std::array<std::uint8_t, KMaxDataModes> bytFrameTypesForBW{};
    std::array<std::uint8_t, KMaxDataModes> bytShiftUpThresholds{};
    int bytFrameTypesForBWLength = 0;
    int intFrameTypePtr = 0;
    int bytCurrentFrameType = 0;
    int intShiftUpDn = 0;
    // Consecutive acknowledgements and refusals of data frames since the last shift.
    int intACKctr = 0, intNAKctr = 0;
    // Per list position: acknowledged evaluations, entered by an upward shift, refused.
    std::array<std::uint16_t, KMaxDataModes> ModeHasWorked{}, ModeHasBeenTried{}, ModeNAKS{};
    int intShiftUPs = 0, intShiftDNs = 0;
    // The full type (with its even/odd bit) of the last data frame sent.
    int bytLastARQDataFrameSent = 0;
    // Queue bytes carried by the data frame in flight; whether the last frame was data.
    int bytQDataInProcessLen = 0;
    bool blnLastFrameSentData = false;
    // Pings asked for.
    int intPINGRepeats = 0;
    TFecLink Fec;
};

// ---- the session state machine ----

// The session's values back to their start (the station IDs but the final one, no
// session ID, no acknowledged frame, the data leader from LeaderLength, no turnovers).
void InitializeConnection(TArdopContext& ACtx);
// What entering AState does to the session (the state change calls it before its
// notice).
void ArqStateEntered(TArdopContext& ACtx, int AState);
// One received frame in ARQ mode, decoded or not (for short control frames AOk is true
// once the type was recognised). AData holds ALength bytes.
void ProcessRcvdARQFrame(TArdopContext& ACtx, int AType, const std::uint8_t* AData, int ALength, bool AOk);
// True when the repeat timer is to send the last frame again; also applies abort,
// disconnect, connect-request limits and the inactivity time-out.
bool GetNextARQFrame(TArdopContext& ACtx);
// True when a requested disconnect has now been started.
bool CheckForDisconnect(TArdopContext& ACtx);
void Break(TArdopContext& ACtx);
void Abort(TArdopContext& ACtx);

// ---- connection setup ----

// Starts a call; true when the ConReq was sent.
bool SendARQConnectRequest(TArdopContext& ACtx, const StationId& AOwn, const StationId& ATarget);
// True when ATarget is our callsign or one of the auxiliary calls; ASessionId is then
// the session ID of the caller and the call matched, AMatched that call.
bool IsCallToMe(TArdopContext& ACtx, const StationId& ACaller, const StationId& ATarget, std::uint8_t& ASessionId,
                StationId* AMatched = nullptr);
bool IsPingToMe(TArdopContext& ACtx, const StationId& ACaller, const StationId& ATarget);
// The ConAck type that answers a ConReq type under our ARQBandwidth (setting
// intSessionBW), or ConRejBW.
std::uint8_t IRSNegotiateBW(TArdopContext& ACtx, int AConReqType);
// The session bandwidth (Hz) for a bandwidth setting index and a ConReq type; 0 when
// they are incompatible.
int NegotiatedBandwidth(int ASetting, int AConReqType);
// Reports a connect request heard between other stations; AData is "CALLER TARGET".
void ProcessUnconnectedConReqFrame(TArdopContext& ACtx, int AType, const std::uint8_t* AData);

// ---- timers, station ID and ping ----

// One pass of the protocol timers and the deferred host requests.
void CheckTimers(TArdopContext& ACtx);
// The station ID (an ID frame, then the Morse ID when wanted); a null or empty AStation
// sends Callsign.
void SendID(TArdopContext& ACtx, const StationId* AStation, const char* AReason);
void SendPING(TArdopContext& ACtx, const StationId& AOwn, const StationId& ATarget, int ACount);
// The answer to a received Ping (its caller and target in the decoders' record).
void ProcessPingFrame(TArdopContext& ACtx, const std::uint8_t* AData);
// max(1000, AMs + the peer's measured response delay).
int ComputeInterFrameInterval(TArdopContext& ACtx, int AMs);
void Send5SecTwoTone(TArdopContext& ACtx);
// True when a station ID is due (nine minutes after the first transmission since the
// last one).
bool IdDue(TArdopContext& ACtx);
// The earliest protocol deadline from now in ms (0: due now), at most AMaxMs: the main
// loop's rest never passes it.
int ProtocolDueMs(TArdopContext& ACtx, int AMaxMs);

// ---- data transfer and the FEC sender and receiver ----

// The data modes (even types, slowest first) of a session bandwidth under the mode
// settings, and the quality needed to leave each position upward; the count of modes.
int GetDataModes(TArdopContext& ACtx, int ABandwidth, std::array<std::uint8_t, KMaxDataModes>& AModes,
                 std::array<std::uint8_t, KMaxDataModes>& AThresholds);
// What the ISS sends next (a data frame, or IDLE when nothing is queued).
void SendData(TArdopContext& ACtx);
// With AInitialise: the mode list of the session bandwidth and its starting mode (0 is
// returned). Otherwise the shift in AShiftUpDn is applied and cleared, AFrameType is
// the next data frame's type (even/odd alternating on each acknowledged frame), and
// the count of queued bytes it carries is returned.
int GetNextFrameData(TArdopContext& ACtx, int& AShiftUpDn, int& AFrameType, bool AInitialise);
// A DataACK or DataNAK in ISSData (the DataACK's caller then sends the next frame).
void ProcessDataAck(TArdopContext& ACtx, int AType);
void ProcessDataNak(TArdopContext& ACtx, int AType);
// The running average of the reported qualities (0: none yet).
void ComputeQualityAvg(TArdopContext& ACtx, int AQuality);
// Decides intShiftUpDn after a DataACK or DataNAK of a data frame.
void Gearshift_9(TArdopContext& ACtx);
// Drops ACount bytes from the front of the outbound queue and reports what is left.
void RemoveDataFromQueue(TArdopContext& ACtx, int ACount);
// The session statistics to the session log.
void LogStats(TArdopContext& ACtx);
// Zero the receive chain's counts and averages, and its per-family quality sums.
void ClearTuningStats(TArdopContext& ACtx);
void ClearQualityStats(TArdopContext& ACtx);
// Starts an FEC transmission of the queue (with AData appended) in AMode with ARepeats
// repeats of each frame, after a station ID when ASendId; while one runs the data is
// appended. False when there is nothing to send or the mode or count is not valid.
bool StartFEC(TArdopContext& ACtx, const std::uint8_t* AData, int ALength, const std::string& AMode, int ARepeats,
              bool ASendId);
// The FEC sender's next step: true when the last frame is to be sent again.
bool GetNextFECFrame(TArdopContext& ACtx);
// AData holds Rx.frameLen bytes.
void ProcessRcvdFECDataFrame(TArdopContext& ACtx, int AType, const std::uint8_t* AData, bool ADecoded);
// The held-back data of a failed FEC frame to the host tagged "ERR", then forgotten.
void PassFECErrDataToHost(TArdopContext& ACtx);

} // namespace Ardop
