// Data transfer in a session: the outbound queue, the data-mode lists and the gear
// shift that moves along them by the peer's acknowledgements, and what the ISS sends
// next. FEC data received in DISC goes to the host.
#include "ardop_arq.h"

#include "ardop_arq_parts.h"
#include "ardop_context.h"
#include "ardop_frames.h"
#include "ardop_host_commands.h"
#include "ardop_host_link.h"
#include "ardop_decode.h"
#include "ardop_delivery.h"
#include "ardop_frametype.h"
#include "ardop_fsk.h"
#include "ardop_leader.h"
#include "ardop_psk.h"
#include "ardop_receive.h"
#include "ardop_modulator.h"
#include "ardop_ptt.h"
#include "ardop_sound.h"
#include "ardop_program.h"
#include "ardop_station_seam.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace Ardop {

using namespace ArqParts;

namespace {

// Entries left out of an initialiser become null names and zero thresholds. The first null name
// ends the list, so a list must have no gaps and must stay within KMaxDataModes.
struct TModeList
{
    const char* Modes[KMaxDataModes];
    int Thresholds[KMaxDataModes];
};

// The lists by bandwidth and mode settings: each mode by its even type's name, the
// qualities needed to leave each position upward (none for the last).
const TModeList K200Fsk{{"4FSK.200.50S.E"}, {82}};
const TModeList K200{{"4FSK.200.50S.E", "4PSK.200.100S.E", "4PSK.200.100.E", "8PSK.200.100.E", "16QAM.200.100.E"},
                     {82, 84, 84, 85}};
const TModeList K500Fsk{{"4FSK.200.50S.E"}, {80}};
const TModeList K500{{"4FSK.200.50S.E", "4PSK.200.100S.E", "4PSK.200.100.E", "4PSK.500.100.E", "8PSK.500.100.E",
                      "16QAM.500.100.E"},
                     {80, 84, 84, 75, 79}};
const TModeList K1000Fsk{{"4FSK.500.100S.E", "4FSK.500.100.E"}, {80}};
const TModeList K1000{{"4FSK.500.100S.E", "4FSK.500.100.E", "4PSK.500.100.E", "4PSK.1000.100.E", "8PSK.1000.100.E",
                       "16QAM.1000.100.E"},
                      {80, 80, 80, 80, 75}};
const TModeList K2000With600{{"4FSK.500.100S.E", "4FSK.500.100.E", "4FSK.2000.600S.E", "4FSK.2000.600.E"},
                             {60, 85, 85}};
const TModeList K2000Fsk{{"4FSK.500.100S.E", "4FSK.500.100.E"}, {80}};
const TModeList K2000{{"4FSK.500.100S.E", "4FSK.500.100.E", "4PSK.500.100.E", "4PSK.1000.100.E", "4PSK.2000.100.E",
                       "8PSK.2000.100.E", "16QAM.2000.100.E"},
                      {80, 80, 80, 76, 85, 75}};
const TModeList KNone{{}, {80, 80, 80, 76, 85, 75}};

// The result refers to one of the constant lists above and needs no release. At 2000 Hz the 600
// baud choice is tested first, so with Use600Modes set, or a tuning range of zero or less, FSKOnly
// has no effect. An unknown bandwidth gives a list without modes.
const TModeList& ListFor(const THostSettings& AHost, int ABandwidth)
{
    switch (ABandwidth) {
    case 200: return AHost.FSKOnly ? K200Fsk : K200;
    case 500: return AHost.FSKOnly ? K500Fsk : K500;
    case 1000: return AHost.FSKOnly ? K1000Fsk : K1000;
    case 2000:
        if (AHost.Use600Modes || AHost.TuningRange <= 0)
            return K2000With600;
        return AHost.FSKOnly ? K2000Fsk : K2000;
    default: return KNone;
    }
}

// A mode's name without its ".E"/".O".
std::string ModeName(int AType)
{
    // Only a one-character suffix is cut: "4PSK.200.100S.E" becomes "4PSK.200.100S". A name
    // without a dot in that place is returned whole.
    std::string n = Name(std::uint8_t(AType));
    if (n.size() > 2 && n[n.size() - 2] == '.')
        n.resize(n.size() - 2);
    return n;
}

void ShowMode(TArdopContext& ACtx)
{
    DrawTXMode(ACtx, shortName(std::uint8_t(ACtx.Arq.bytCurrentFrameType)));
}

int Carriers(int AType)
{
    FrameTypeInfo info{};
    return FrameInfo(std::uint8_t(AType), info) ? info.carriers : 0;
}

// The repeat interval of a data frame grows with its carriers (its length on the air).
int DataRepeatMs(int AType)
{
    // A type that FrameInfo does not know counts as 0 carriers and takes the default of 2000.
    // SendData then adds the peer's delay through ComputeInterFrameInterval: 4 carriers and a
    // measured 300 ms give 1900 + 300 = 2200 ms.
    switch (Carriers(AType)) {
    case 1: return 1500;
    case 2: return 1700;
    case 4: return 1900;
    case 8: return 2100;
    default: return 2000;
    }
}

void LogOutgoing(TArdopContext& ACtx, const std::uint8_t* AData, int ALen)
{
    if (!ACtx.Log.Enabled(LOGVERBOSE))
        return;
    char line[3000];
    int at = std::snprintf(line, sizeof line, "[Encoding Data to TX] %d bytes as hex values: ", ALen);
    // Each byte needs two digits, a blank and the terminator, four places in all, which is what
    // the limit leaves room for. A frame too long for the buffer is cut off in the log only.
    for (int i = 0; i < ALen && at > 0 && std::size_t(at) + 3 < sizeof line; ++i)
        at += std::snprintf(line + at, sizeof line - std::size_t(at), "%02X ", AData[i]);
    ACtx.Log.Write(LOGVERBOSE, "", "%s", line);
    // Queue bytes have no terminator, so the text is printed with an explicit length, and only
    // when it is valid UTF-8.
    if (StationSeam::IsUtf8(AData, std::size_t(ALen)))
        ACtx.Log.Write(LOGVERBOSE, "", "[Encoding Data to TX] %d bytes as utf8 text: '%.*s'", ALen, ALen,
                       reinterpret_cast<const char*>(AData));
}

} // namespace

int GetDataModes(TArdopContext& ACtx, int ABandwidth, std::array<std::uint8_t, KMaxDataModes>& AModes,
                 std::array<std::uint8_t, KMaxDataModes>& AThresholds)
{
    const TModeList& l = ListFor(ACtx.Host, ABandwidth);
    int n = 0;
    // Stops at the first null name. Positions of AModes from n onward keep what they held before,
    // so readers must stay below the returned count; the thresholds are copied for all positions,
    // with zeros past the end of the list.
    for (; n < KMaxDataModes && l.Modes[n]; ++n)
        AModes[std::size_t(n)] = FrameCode(l.Modes[n]);
    for (int i = 0; i < KMaxDataModes; ++i)
        AThresholds[std::size_t(i)] = std::uint8_t(l.Thresholds[i]);
    return n;
}

void RemoveDataFromQueue(TArdopContext& ACtx, int ACount)
{
    if (ACount <= 0)
        return;
    auto& q = ACtx.bytDataToSend;
    // The count is held to the queue's size, since erasing past the end would be undefined: asking
    // for 100 bytes with 40 queued removes 40 and reports BUFFER 0.
    q.erase(q.begin(), q.begin() + std::min<std::ptrdiff_t>(ACount, std::ptrdiff_t(q.size())));
    if (q.empty())
        SetLED(ACtx, 3, 0);
    char line[32];
    std::snprintf(line, sizeof line, "BUFFER %d", int(q.size()));
    QueueCommandToHost(ACtx, line);
}

int GetNextFrameData(TArdopContext& ACtx, int& AShiftUpDn, int& AFrameType, bool AInitialise)
{
    TArqLink& a = ACtx.Arq;
    // Must run after intSessionBW is settled and before the first data frame, because the shifts
    // below move within the list loaded here. An empty list leaves the current type at 0.
    if (AInitialise) {
        a.bytFrameTypesForBWLength = GetDataModes(ACtx, a.intSessionBW, a.bytFrameTypesForBW, a.bytShiftUpThresholds);
        // A fast start begins in the middle of the list: the six modes of the full 500 Hz list
        // start at position 3, 4PSK.500.100.E. A list of one mode gives 1 / 2 = 0, its only
        // position.
        a.intFrameTypePtr = ACtx.Host.fastStart ? a.bytFrameTypesForBWLength / 2 : 0;
        a.bytCurrentFrameType = a.bytFrameTypesForBWLength > 0 ? a.bytFrameTypesForBW[std::size_t(a.intFrameTypePtr)] : 0;
        ShowMode(ACtx);
        ACtx.Log.Write(LOGINFO, "", "[ARDOPprotocol.GetNextFrameData] Initial Frame Type: %s",
                       Name(std::uint8_t(a.bytCurrentFrameType)));
        AShiftUpDn = 0;
        return 0;
    }
    const char* shift = nullptr;
    // One call moves one position at most. A request past either end of the list changes nothing,
    // and it is still cleared below so that it cannot take effect later.
    if (AShiftUpDn < 0 && a.intFrameTypePtr > 0) {
        --a.intFrameTypePtr;
        shift = "Shift Down";
    } else if (AShiftUpDn > 0 && a.intFrameTypePtr < a.bytFrameTypesForBWLength - 1) {
        ++a.intFrameTypePtr;
        shift = "Shift Up";
    }
    AShiftUpDn = 0;
    if (shift) {
        a.bytCurrentFrameType = a.bytFrameTypesForBW[std::size_t(a.intFrameTypePtr)];
        ShowMode(ACtx);
    }
    // A frame sent again before its DataACK keeps its parity; each new one flips it.
    const int type = (a.bytCurrentFrameType & 0xFE) | ((a.bytLastARQDataFrameAcked & 1) ^ 1);
    // ProcessDataAck copies this type to bytLastARQDataFrameAcked, and that copy is what flips the
    // parity. If the last acknowledged type was odd, the next frame is even and stays even through
    // refusals, including a change of mode after a DataNAK.
    a.bytLastARQDataFrameSent = type;
    AFrameType = type;
    if (shift)
        ACtx.Log.Write(LOGINFO, "", "[ARDOPprotocol.GetNextFrameData] %s, Frame Type: %s", shift,
                       Name(std::uint8_t(type)));
    else
        ACtx.Log.Write(LOGINFO, "", "[ARDOPprotocol.GetNextFrameData] No shift, Frame Type: %s",
                       Name(std::uint8_t(type)));
    // The bytes are only counted here and stay in the queue until they are acknowledged. A
    // 128-byte frame with 50 bytes queued gives 50.
    return std::min<int>(FrameSize[std::size_t(type & 0xFF)], int(ACtx.bytDataToSendLength()));
}

// Runs on only in the ISS state; a disconnect in progress or started here ends the turn first. The
// frame it builds stays in the shared buffer so that the repeat timer can send it again until an
// answer turns repeats off.
void SendData(TArdopContext& ACtx)
{
    TRunState& r = ACtx.Run;
    TArqLink& a = ACtx.Arq;
    if (r.blnDISCRepeating)
        return;
    if (r.ProtocolState == IDLE) {
        ACtx.Log.Write(LOGDEBUG, "", "[ARDOPProtocol.SendData] Sending Data from IDLE state! Exit SendData");
        return;
    }
    if (r.ProtocolState != ISS)
        return;
    if (CheckForDisconnect(ACtx))
        return;
    // The ID frame goes out through the same buffer that repeats are sent from, so repeating is
    // switched off first. Otherwise the timer could repeat the ID as if it were session traffic.
    // Both branches below switch it on again.
    if (IdDue(ACtx)) {
        r.blnEnbARQRpt = 0;
        SendID(ACtx, &a.ARQStationLocal, "ARQ 10 minute ID (while ISS)");
    }
    FrameBuffer& f = ACtx.Mod.Encoded;
    if (ACtx.bytDataToSendLength() == 0) {
        SetARDOPProtocolState(ACtx, IDLE);
        r.blnEnbARQRpt = 1;
        a.dttTimeoutTrip = getTicks(ACtx);
        // Tells ProcessDataAck and ProcessDataNak that the frame being answered carried no data,
        // so an answer to an IDLE neither removes queue bytes nor counts towards a gear shift.
        a.blnLastFrameSentData = false;
        r.intFrameRepeatInterval = ComputeInterFrameInterval(ACtx, 2000);
        ClearDataToSend(ACtx);
        const int len = Encode4FSKControl(KIdle, ACtx.Ftd.bytSessionID, f);
        if (len <= 0) {
            ACtx.Log.Write(LOGERROR, "", "ERROR: In SendData() for IDLE Invalid EncLen (%d).", len);
            return;
        }
        Mod4FSKDataAndPlay(ACtx, KIdle, f.bytEncodedBytes, f.EncLen, ACtx.Host.LeaderLength);
        ACtx.Log.Write(LOGDEBUG, "", "[ARDOPprotocol.SendData]  Send IDLE with Repeat, Set ProtocolState=IDLE ");
        return;
    }
    int type = 0;
    // Applies and clears the shift that Gearshift_9 left in intShiftUpDn, so the type returned may
    // belong to another mode than the last frame.
    const int n = GetNextFrameData(ACtx, a.intShiftUpDn, type, false);
    // Remembered so that the DataACK removes exactly the bytes this frame carried, even if the
    // host has added more to the queue in the meantime.
    a.bytQDataInProcessLen = n;
    a.blnLastFrameSentData = true;
    r.intFrameRepeatInterval = ComputeInterFrameInterval(ACtx, DataRepeatMs(type));
    a.dttTimeoutTrip = getTicks(ACtx);
    r.blnEnbARQRpt = 1;
    a.ARQState = ISSData;
    // Points into the queue itself, so nothing may add to or remove from the queue until the frame
    // is encoded.
    const std::uint8_t* data = ACtx.bytDataToSend.data();
    LogOutgoing(ACtx, data, n);
    FrameTypeInfo info{};
    const bool known = FrameInfo(std::uint8_t(type), info);
    // The modulation name is looked at only when FrameInfo succeeded. An unknown type therefore
    // takes the PSK/QAM encoder and is left to its length check.
    const bool fsk = known && std::string_view(info.modulation) == "4FSK";
    const int len = fsk ? EncodeFSKData(ACtx.Rs, std::uint8_t(type), data, n, ACtx.Ftd.bytSessionID, f, &ACtx.Messages)
                        : EncodePSKData(ACtx.Rs, std::uint8_t(type), data, n, ACtx.Ftd.bytSessionID, f, &ACtx.Messages);
    if (len <= 0) {
        ACtx.Log.Write(LOGERROR, "",
                       fsk ? "ERROR: In SendData() for 4FSK Invalid EncLen (%d)."
                           : "ERROR: In SendData() for PSK and QAM Invalid EncLen (%d).",
                       len);
        return;
    }
    ModulateFrame(ACtx, f.bytEncodedBytes, f.EncLen, ACtx.Mod.intCalcLeader);
}

void ComputeQualityAvg(TArdopContext& ACtx, int AQuality)
{
    TArqLink& a = ACtx.Arq;
    // An average of 0 stands for "no value yet", so the first report is taken as it is.
    // Gearshift_9 sets 0 on each shift, which keeps reports from the old mode out of the new
    // mode's average.
    if (a.intAvgQuality == 0) {
        a.intAvgQuality = AQuality;
        ACtx.Log.Write(LOGDEBUG, "", "[ARDOPprotocol.ComputeQualityAvg] Initialize AvgQuality= %d", AQuality);
        return;
    }
    // Old and new weigh the same, and the last 0.5 rounds to the nearest whole number: an average
    // of 80 and a report of 91 give 40 + 45.5 + 0.5 = 86. A single poor report thus pulls the
    // average halfway down.
    a.intAvgQuality = int(0.5 * a.intAvgQuality + 0.5 * AQuality + 0.5);
    ACtx.Log.Write(LOGDEBUG, "", "[ARDOPprotocol.ComputeQualityAvg] Reported Quality= %d  New Avg Quality= %d",
                   AQuality, a.intAvgQuality);
}

// Works on the counters and the average that ProcessDataAck and ProcessDataNak update just before
// the call. It only decides: the result waits in intShiftUpDn, and the position moves when
// GetNextFrameData applies it. Moving down is tested first and ends the call.
void Gearshift_9(TArdopContext& ACtx)
{
    TArqLink& a = ACtx.Arq;
    const int p = a.intFrameTypePtr;
    if (p < 0 || p >= KMaxDataModes)
        return;
    const std::size_t at = std::size_t(p);
    // Read before the counts below are raised, so the test for a shift down sees only earlier
    // evaluations of this mode.
    const int worked = a.ModeHasWorked[at];
    if (a.intACKctr > 0)
        ++a.ModeHasWorked[at];
    else if (a.intNAKctr > 0)
        ++a.ModeNAKS[at];
    // A mode that never worked is left at its first refusal, one that did at its second.
    if ((a.intACKctr > 0 || a.intNAKctr > 0) && p > 0 && a.intNAKctr >= (worked == 0 ? 1 : 2)) {
        a.intShiftUpDn = -1;
        ACtx.Log.Write(LOGINFO, "", "[ARDOPprotocol.Gearshift_9] intNAKCtr= %d Shift down from Frame type %s New Mode: %s",
                       a.intNAKctr, ModeName(a.bytFrameTypesForBW[at]).c_str(),
                       ModeName(a.bytFrameTypesForBW[at - 1]).c_str());
        // The average and both counters start again because they describe the mode being left.
        // Without this, old refusals could push the new mode down at once.
        a.intAvgQuality = 0;
        a.intACKctr = a.intNAKctr = 0;
        ++a.intShiftDNs;
        return;
    }
    // The average must be above the threshold, not equal to it, with at least two acknowledgements
    // counted since the last shift or refusal. With a threshold of 84, an average of 84 stays and
    // 85 may move up. The last position has no mode above it.
    if (a.intAvgQuality > a.bytShiftUpThresholds[at] && a.intACKctr >= 2 && p < a.bytFrameTypesForBWLength - 1) {
        const std::size_t up = at + 1;
        // Nothing to gain while the queue fits the current mode; a faster mode that was
        // tried and never worked needs five acknowledgements in a row.
        const bool fits = int(ACtx.bytDataToSendLength()) <= FrameSize[std::size_t(a.bytCurrentFrameType & 0xFF)];
        // Holding back leaves the average and the counters as they are, so the evidence keeps
        // building: a mode tried before without success becomes open again at the fifth
        // acknowledgement.
        if (fits || (a.ModeHasBeenTried[up] && a.ModeHasWorked[up] == 0 && a.intACKctr < 5)) {
            a.intShiftUpDn = 0;
            return;
        }
        a.intShiftUpDn = 1;
        // Marks the faster mode as tried before it has carried a frame. If it is then refused
        // before it has worked, Gearshift_9 leaves it at once, and this mark makes the next
        // attempt wait longer.
        a.ModeHasBeenTried[up] = 1;
        ACtx.Log.Write(LOGINFO, "", "[ARDOPprotocol.Gearshift_9] ShiftUpDn = %d, AvgQuality=%d New Mode: %s",
                       a.intShiftUpDn, a.intAvgQuality, ModeName(a.bytFrameTypesForBW[up]).c_str());
        a.intAvgQuality = 0;
        a.intACKctr = a.intNAKctr = 0;
        ++a.intShiftUPs;
    }
}

// The order matters: the acknowledged bytes leave the queue before Gearshift_9, which compares
// what is left with the frame size, and the quality is averaged before the shift is decided on it.
void ProcessDataAck(TArdopContext& ACtx, int AType)
{
    TArqLink& a = ACtx.Arq;
    a.dttTimeoutTrip = getTicks(ACtx);
    if (a.blnLastFrameSentData) {
        ++a.intACKctr;
        SetLED(ACtx, 4, 1);
        ACtx.Sound.PKTLEDTimer = getTicks(ACtx) + 200;
        a.bytLastARQDataFrameAcked = a.bytLastARQDataFrameSent;
        // The count is cleared once used, so a second DataACK for the same frame cannot remove
        // bytes that have not been sent yet.
        if (a.bytQDataInProcessLen != 0) {
            RemoveDataFromQueue(ACtx, a.bytQDataInProcessLen);
            a.bytQDataInProcessLen = 0;
        }
        ComputeQualityAvg(ACtx, AckQuality(std::uint8_t(AType)));
        Gearshift_9(ACtx);
    }
    // Cleared only after Gearshift_9 has run, so that call still sees refusals from before this
    // DataACK.
    a.intNAKctr = 0;
    // Stops the timer from sending the acknowledged frame again; SendData turns it on for the next
    // one.
    ACtx.Run.blnEnbARQRpt = 0;
}

// Without a shift nothing is sent from here, and the repeat timer sends the same buffer again.
// With a shift that buffer is in the wrong mode, so SendData encodes a new frame at once from the
// bytes still queued.
void ProcessDataNak(TArdopContext& ACtx, int AType)
{
    TArqLink& a = ACtx.Arq;
    if (!a.blnLastFrameSentData) {
        ACtx.Log.Write(LOGDEBUG, "",
                       "Received DataNAK with ARQState == ISSData, but blnLastFrameSentData is FALSE.  Not sure "
                       "how/why this happened.  Ignoring.");
        return;
    }
    ++a.intNAKctr;
    ComputeQualityAvg(ACtx, AckQuality(std::uint8_t(AType)));
    Gearshift_9(ACtx);
    if (a.intShiftUpDn != 0) {
        // The same queue bytes go out at once in the new mode.
        a.dttTimeoutTrip = getTicks(ACtx);
        a.intNAKctr = 0;
        SendData(ACtx);
    }
    // A refusal breaks the run of acknowledgements, so the count towards an upward shift begins
    // again. It comes after Gearshift_9, which still reads the old count.
    a.intACKctr = 0;
}

void ClearTuningStats(TArdopContext& ACtx)
{
    TLeaderState& l = ACtx.Ldr;
    l.intLeaderDetects = l.intLeaderSyncs = l.intFrameSyncs = l.intEnvelopeCors = 0;
    l.dblLeaderSNAvg = l.dblAvgCorMaxToMaxProduct = 0;
    TFrameTypeState& f = ACtx.Ftd;
    f.intGoodFSKFrameTypes = f.intFailedFSKFrameTypes = f.intDecodeDistanceCount = 0;
    f.dblAvgDecodeDistance = 0;
    // Assigning a fresh record also resets fields added to TDeliveryStats later, while the
    // counters set one by one here need a new line for each addition.
    ACtx.Stats = TDeliveryStats{};
    ACtx.Fsk.intFSKSymbolCnt = 0;
    ACtx.Rx.Sdft.intAccumFSKTracking = 0;
    TPskDemodState& p = ACtx.Psk;
    p.intPSKSymbolCnt = p.intQAMSymbolCnt = p.intPSKSymbolsDecoded = p.intQAMSymbolsDecoded = 0;
    p.intGoodPSKSummationDecodes = p.intGoodQAMSummationDecodes = 0;
}

// Each sum is cleared together with its count, because LogStats divides one by the other; clearing
// only one would give a wrong average for the next session.
void ClearQualityStats(TArdopContext& ACtx)
{
    ACtx.Dec.int4FSKQuality = ACtx.Dec.int4FSKQualityCnts = 0;
    ACtx.Psk.intPSKQuality.fill(0);
    ACtx.Psk.intPSKQualityCnts.fill(0);
    ACtx.Psk.intQAMQuality = ACtx.Psk.intQAMQualityCnts = 0;
}

void LogStats(TArdopContext& ACtx)
{
    TArdopLog& log = ACtx.Log;
    if (!log.Enabled(LOGINFO))
        return;
    const TArqLink& a = ACtx.Arq;
    const TLeaderState& l = ACtx.Ldr;
    const TFrameTypeState& f = ACtx.Ftd;
    const TDeliveryStats& s = ACtx.Stats;
    const TPskDemodState& p = ACtx.Psk;
    const std::uint64_t now = getTicks(ACtx);
    // The comparison comes before the subtraction because the ticks are unsigned: a start of 0 or
    // one later than now gives 0 minutes instead of a wrapped value. Part minutes are dropped, so
    // 150000 ms is reported as 2.
    const int minutes = a.dttStartSession && now > a.dttStartSession ? int((now - a.dttStartSession) / 60000) : 0;
    log.SessionHeader(RemoteText(ACtx), minutes);
    // The leader's S:N is measured in the detector's own bandwidth; the report gives it
    // in 3 kHz of noise.
    log.Write(LOGINFO, "a", "     LeaderDetects= %d   AvgLeader S+N:N(3KHz noise BW)= %f dB  LeaderSyncs= %d",
              l.intLeaderDetects, double(l.dblLeaderSNAvg) - 23.8, l.intLeaderSyncs);
    log.Write(LOGINFO, "a", "     AvgCorrelationMax:MaxProd= %f over %d  correlations",
              double(l.dblAvgCorMaxToMaxProduct), l.intEnvelopeCors);
    log.Write(LOGINFO, "a", "     FrameSyncs=%d  Good Frame Type Decodes=%d  Failed Frame Type Decodes =%d",
              l.intFrameSyncs, f.intGoodFSKFrameTypes, f.intFailedFSKFrameTypes);
    log.Write(LOGINFO, "a", "     Avg Frame Type decode distance= %f over %d decodes", double(f.dblAvgDecodeDistance),
              f.intDecodeDistanceCount);
    // These totals cover the three families together, although they are printed in the FSK
    // section. If no FSK data frame was received, that section and the totals are left out.
    const int good = s.intGoodFSKFrameDataDecodes + s.intGoodPSKFrameDataDecodes + s.intGoodQAMFrameDataDecodes;
    const int failed = s.intFailedFSKFrameDataDecodes + s.intFailedPSKFrameDataDecodes + s.intFailedQAMFrameDataDecodes;
    // 4FSK frames are never summed, so that family has no recovered carriers.
    const int fskSummed = 0;
    if (s.intGoodFSKFrameDataDecodes + s.intFailedFSKFrameDataDecodes + fskSummed > 0) {
        log.Write(LOGINFO, "a", "%s", "");
        log.Write(LOGINFO, "a", "  FSK:");
        log.Write(LOGINFO, "a",
                  "     Good FSK Data Frame Decodes= %d  RecoveredFSKCarriers with Summation=%d  Failed FSK Data Frame "
                  "Decodes=%d",
                  s.intGoodFSKFrameDataDecodes, fskSummed, s.intFailedFSKFrameDataDecodes);
        log.Write(LOGINFO, "a",
                  "     AccumFSKTracking= %d   over %d symbols   Good Data Frame Decodes= %d   Failed Data Frame "
                  "Decodes=%d\n",
                  ACtx.Rx.Sdft.intAccumFSKTracking, ACtx.Fsk.intFSKSymbolCnt, good, failed);
    }
    // The PSK and QAM demodulators keep no tracking sums: those fields stay 0.
    if (s.intGoodPSKFrameDataDecodes + s.intFailedPSKFrameDataDecodes + p.intGoodPSKSummationDecodes > 0) {
        log.Write(LOGINFO, "a", "%s", "");
        log.Write(LOGINFO, "a", "  PSK:");
        log.Write(LOGINFO, "a",
                  "     Good PSK Data Frame Decodes=%d  RecoveredPSKCarriers with Summation=%d  Failed PSK Data Frame "
                  "Decodes=%d",
                  s.intGoodPSKFrameDataDecodes, p.intGoodPSKSummationDecodes, s.intFailedPSKFrameDataDecodes);
        log.Write(LOGINFO, "a", "     AccumPSKTracking=%d  %d attempts over %d total PSK Symbols\n", 0, 0,
                  p.intPSKSymbolCnt);
    }
    if (s.intGoodQAMFrameDataDecodes + s.intFailedQAMFrameDataDecodes + p.intGoodQAMSummationDecodes > 0) {
        log.Write(LOGINFO, "a", "%s", "");
        log.Write(LOGINFO, "a", "  QAM:");
        log.Write(LOGINFO, "a",
                  "     Good QAM Data Frame Decodes=%d  RecoveredQAMCarriers with Summation=%d  Failed QAM Data Frame "
                  "Decodes=%d",
                  s.intGoodQAMFrameDataDecodes, p.intGoodQAMSummationDecodes, s.intFailedQAMFrameDataDecodes);
        log.Write(LOGINFO, "a", "     AccumQAMTracking=%d  %d attempts over %d total QAM Symbols\n", 0, 0,
                  p.intQAMSymbolCnt);
    }
    log.Write(LOGINFO, "a", "  Squelch= %d BusyDet= %d Mode Shift UPs= %d   Mode Shift DOWNs= %d  Link Turnovers= %d\n",
              ACtx.Host.Squelch, ACtx.Host.BusyDet, a.intShiftUPs, a.intShiftDNs, a.intLinkTurnovers);
    log.Write(LOGINFO, "a", "  Received Frame Quality:");
    struct TFamily
    {
        const char* Name;
        int Sum, Count;
    };
    const TFamily families[] = {
        {"4FSK", ACtx.Dec.int4FSKQuality, ACtx.Dec.int4FSKQualityCnts},
        {"4PSK", p.intPSKQuality[0], p.intPSKQualityCnts[0]},
        {"8PSK", p.intPSKQuality[1], p.intPSKQualityCnts[1]},
        {"QAM", p.intQAMQuality, p.intQAMQualityCnts},
    };
    // Families without a frame are skipped, which also keeps the division from having a zero
    // divisor. The average is cut to a whole number: a sum of 250 over 3 frames shows 83.
    for (const TFamily& q : families)
        if (q.Count > 0)
            log.Write(LOGINFO, "a", "     Avg %s Quality=%d on %d frame(s)", q.Name, q.Sum / q.Count, q.Count);
    log.Write(LOGINFO, "a", "\nType              ACKS  NAKS");
    // Lists only the modes loaded for the session's bandwidth. Both counts are indexed by list
    // position, so they match these names only while that list stays loaded.
    for (int i = 0; i < a.bytFrameTypesForBWLength && i < KMaxDataModes; ++i)
        log.Write(LOGINFO, "a", "%-16s %5d %5d", Name(a.bytFrameTypesForBW[std::size_t(i)]),
                  int(a.ModeHasWorked[std::size_t(i)]), int(a.ModeNAKS[std::size_t(i)]));
    log.SessionFooter();
}

bool StartFEC(TArdopContext& ACtx, const std::uint8_t* AData, int ALength, const std::string& AMode, int ARepeats,
              bool ASendId)
{
    TRunState& r = ACtx.Run;
    // Stored before the state test, so a call made while a transmission is running also changes
    // the repeat count that GetNextFECFrame compares with.
    ACtx.Host.FECRepeats = ARepeats;
    if (r.ProtocolState == FECSEND) {
        ACtx.Log.Write(LOGDEBUG, "",
                       "[ARDOPprotocol.StartFEC] %d bytes received while in FECSend state...append to data to send.",
                       ALength);
        if (AData && ALength > 0)
            AddDataToDataToSend(ACtx, AData, std::size_t(ALength));
        return true;
    }
    // Data already waiting in the queue is enough to start, so AData may be null or empty when the
    // host has queued its data beforehand.
    if ((!AData || ALength <= 0) && ACtx.bytDataToSendLength() == 0) {
        ACtx.Log.Write(LOGDEBUG, "", "[ARDOPprotocol.StartFEC] No data to send!");
        return false;
    }
    bool known = false;
    for (const char* m : strAllDataModes)
        known = known || AMode == m;
    // Tested before anything is queued or the mode is stored, so a refused call adds no data and
    // leaves the protocol state alone. Repeats may be 0 to 5, and the mode must equal one of the
    // known names exactly.
    if (ARepeats < 0 || ARepeats > 5 || !known)
        return false;
    ACtx.Host.strFECMode = AMode;
    r.blnAbort = 0;
    r.intFrameRepeatInterval = 400;
    if (AData && ALength > 0)
        AddDataToDataToSend(ACtx, AData, std::size_t(ALength));
    SetARDOPProtocolState(ACtx, FECSEND);
    ACtx.Arq.Fec.blnSendIDFrame = ASendId;
    if (ASendId)
        r.NeedID = 1;
    return true;
}

// True asks the caller to play the buffer again. A new frame is encoded and played in here, and
// the result is then false, with blnNewFrameSent set to tell it apart from having nothing to do.
bool GetNextFECFrame(TArdopContext& ACtx)
{
    TRunState& r = ACtx.Run;
    TFecLink& fec = ACtx.Arq.Fec;
    fec.blnNewFrameSent = false;
    // An abort is handled before any other state. The flag is cleared at the end so that it does
    // not also stop the next transmission.
    if (r.blnAbort) {
        ClearDataToSend(ACtx);
        ACtx.Log.Write(LOGDEBUG, "", "[GetNextFECFrame] FECAbort. Going to DISC state");
        KeyPTT(ACtx, false);
        SetARDOPProtocolState(ACtx, DISC);
        r.blnAbort = 0;
        return false;
    }
    // An empty queue is not enough, because the last frame may still be owed repeats. With
    // FECRepeats at 2 each frame goes out three times, and the end comes only after the second
    // repeat of the last one.
    if (ACtx.bytDataToSendLength() == 0 && fec.FECRepeatsSent >= ACtx.Host.FECRepeats && r.ProtocolState == FECSEND) {
        ACtx.Log.Write(LOGINFO, "", "[GetNextFECFrame] All data and repeats sent.  Going to DISC state");
        SetARDOPProtocolState(ACtx, DISC);
        r.blnEnbARQRpt = 0;
        KeyPTT(ACtx, false);
        return false;
    }
    // Pings run in the DISC state and share the repeat logic of the ARQ side, so the decision is
    // handed over to it.
    if (r.ProtocolState == DISC && ACtx.Arq.intPINGRepeats > 0)
        return GetNextARQFrame(ACtx);
    if (r.ProtocolState != FECSEND)
        return false;
    int type;
    if (r.FECFramesSent != 0) {
        if (fec.FECRepeatsSent < ACtx.Host.FECRepeats) {
            ++fec.FECRepeatsSent;
            ++r.FECFramesSent;
            return true;
        }
        txSleep(ACtx, 400);
        // The ID takes this turn, and the data counters are not touched. The next call reaches
        // this point again and goes on with a new frame.
        if (IdDue(ACtx)) {
            SendID(ACtx, nullptr, "FECSend 10 minute ID");
            return false;
        }
        // Flipping the lowest bit switches between the even and odd type of the same mode, so
        // neighbouring frames differ in type while repeats keep theirs. The receiver uses this to
        // tell a new frame from a repeat.
        type = fec.bytLastFECDataFrameSent ^ 1;
    } else {
        type = FrameCode((ACtx.Host.strFECMode + ".E").c_str());
    }
    const int n = std::min<int>(FrameSize[std::size_t(type & 0xFF)], int(ACtx.bytDataToSendLength()));
    fec.bytLastFECDataFrameSent = type;
    if (ACtx.Host.FECRepeats > 0)
        r.blnEnbARQRpt = 1;
    ++r.FECFramesSent;
    r.intFrameRepeatInterval = 400;
    // The repeat count belongs to one frame and starts again with each new one; the test further
    // up then allows FECRepeats repeats of it.
    fec.FECRepeatsSent = 0;
    FrameTypeInfo info{};
    const bool fsk = FrameInfo(std::uint8_t(type), info) && std::string_view(info.modulation) == "4FSK";
    FrameBuffer& f = ACtx.Mod.Encoded;
    const std::uint8_t* data = ACtx.bytDataToSend.data();
    const int len = fsk ? EncodeFSKData(ACtx.Rs, std::uint8_t(type), data, n, ACtx.Ftd.bytSessionID, f, &ACtx.Messages)
                        : EncodePSKData(ACtx.Rs, std::uint8_t(type), data, n, ACtx.Ftd.bytSessionID, f, &ACtx.Messages);
    if (len <= 0) {
        ACtx.Log.Write(LOGERROR, "",
                       fsk ? "ERROR: In GetNextFECFrame() 4FSK Invalid EncLen (%d)."
                           : "ERROR: In GetNextFECFrame() PSK and QAM Invalid EncLen (%d).",
                       len);
        return false;
    }
    // FEC has no acknowledgements, so the bytes leave the queue as soon as they are encoded, and
    // repeats come from the encoded buffer. It must follow the encoding, which reads straight from
    // the queue; after a failed encoding the bytes remain queued.
    RemoveDataFromQueue(ACtx, n);
    fec.blnNewFrameSent = true;
    ModulateFrame(ACtx, f.bytEncodedBytes, f.EncLen, ACtx.Mod.intCalcLeader);
    return false;
}

void PassFECErrDataToHost(TArdopContext& ACtx)
{
    TFecLink& fec = ACtx.Arq.Fec;
    // The type, not the data, tells whether something is held back. A held frame with no bytes
    // sends nothing to the host but is still forgotten below.
    if (fec.intLastFailedFrameID < 0)
        return;
    if (!fec.bytFailedData.empty())
        AddTagToDataAndSendToHost(ACtx, fec.bytFailedData.data(), "ERR", fec.bytFailedData.size());
    fec.bytFailedData.clear();
    fec.intLastFailedFrameID = -1;
}

// A failed frame is held back instead of being reported at once, because a repeat of the same type
// may still decode. It goes to the host as "ERR" when a frame of another type shows that its turn
// has passed.
void ProcessRcvdFECDataFrame(TArdopContext& ACtx, int AType, const std::uint8_t* AData, bool ADecoded)
{
    TFecLink& fec = ACtx.Arq.Fec;
    const int len = std::max(0, ACtx.Rx.frameLen);
    const bool trace = ACtx.Host.CommandTrace != 0;
    if (ADecoded) {
        ResetMemoryARQ(ACtx);
        ACtx.Log.Write(LOGDEBUG, "", "Memory ARQ data reset after FEC data frame decoded OK.");
        const std::uint16_t crc = GenCRC16(AData, len);
        // Repeats of a frame share type and data, so only the first good copy goes to the host.
        // The CRC is needed besides the type because even and odd types alternate: after a missed
        // frame the same type returns with new data.
        if (AType == fec.intLastFrameIDToHost && crc == fec.crcLastFECDataPassedToHost) {
            if (trace)
                ACtx.Log.Write(LOGDEBUG, "",
                               "[ARDOPprotocol.ProcessRcvdFECDataFrame] Same Frame ID: %s and matching data, not passed "
                               "to Host",
                               Name(std::uint8_t(AType)));
            return;
        }
        // A held frame of another type was not recovered by a repeat, so it is passed on first to
        // keep the host's data in the order received. One of the same type is replaced by this
        // good copy and dropped below.
        if (fec.intLastFailedFrameID >= 0 && fec.intLastFailedFrameID != AType) {
            if (trace)
                ACtx.Log.Write(LOGDEBUG, "", "[ARDOPprotocol.ProcessRcvdFECDataFrame] Pass failed frame ID %s to Host (%d bytes)",
                               Name(std::uint8_t(fec.intLastFailedFrameID)), int(fec.bytFailedData.size()));
            PassFECErrDataToHost(ACtx);
        }
        if (trace)
            ACtx.Log.Write(LOGDEBUG, "", "[ARDOPprotocol.ProcessRcvdFECDataFrame] Pass good data frame  ID %s to Host (%d bytes)",
                           Name(std::uint8_t(AType)), len);
        if (len > 0)
            AddTagToDataAndSendToHost(ACtx, AData, "FEC", std::size_t(len));
        // Type and CRC are recorded even for a frame without data, so its repeats are recognised
        // as well.
        fec.intLastFrameIDToHost = AType;
        fec.crcLastFECDataPassedToHost = crc;
        fec.bytFailedData.clear();
        fec.intLastFailedFrameID = -1;
        return;
    }
    // If the failure has the same type as the held frame, it counts as a further try at that
    // frame: the newer bytes replace the older ones and nothing is sent to the host yet.
    if (fec.intLastFailedFrameID >= 0 && fec.intLastFailedFrameID != AType)
        PassFECErrDataToHost(ACtx);
    fec.bytFailedData.assign(AData, AData + len);
    fec.intLastFailedFrameID = AType;
}

} // namespace Ardop
