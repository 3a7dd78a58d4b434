/*
 * Listens to other stations' frames: it picks the frame type from tone magnitudes, derives the
 * session ID and reports each frame to the log and the host. RxoMinimalDistanceFrameType chooses
 * the type and then calls RxoDecodeSessionID, which stores an accepted ID in
 * ACtx.Ftd.bytSessionID. ProcessRXOFrame reads that field to label its lines, so it must run after
 * them, and it shows the previous ID when the new one was refused.
 */
#include "ardop_monitor.h"

#include "ardop_context.h"
#include "ardop_frames.h"
#include "ardop_host_commands.h"
#include "ardop_stationid.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace Ardop {

namespace {

// Distances are printed with two decimals and compared as printed: a limit of
// 0.25 + 0.02 takes a measured 0.27 however the sums round.
constexpr double KDistanceSlack = 1e-9;

// The share of a symbol's magnitude that lies in one tone: 10, 70, 10, 10 gives 0.7 for tone 1.
// The sum is 64-bit so four large values cannot overflow, and a silent symbol gives 0 instead of a
// division by zero.
double SymbolShare(const std::int32_t* ASymbol, int ATone)
{
    std::int64_t s = std::int64_t(ASymbol[0]) + ASymbol[1] + ASymbol[2] + ASymbol[3];
    if (s == 0)
        s = 1;
    return double(ASymbol[ATone]) / double(s);
}

// The hex form of AData, one "%02X " per byte, within one log line's 4096 characters.
std::string HexText(const std::uint8_t* AData, int ALength, std::size_t ACapacity)
{
    std::string out;
    char b[4];
    for (int i = 0; i < ALength && out.size() + 3 <= ACapacity; ++i) {
        std::snprintf(b, sizeof b, "%02X ", AData[i]);
        out += b;
    }
    return out;
}

} // namespace

// AMags holds ten symbols of four tones: four for the type, its parity at 16, four for the session
// ID at 20, and the parity again at 36. The result averages the six that depend on the type: 0 is
// a perfect match, equal tones give 0.75.
double RxoComputeDecodeDistance(const std::int32_t* AMags, int AType)
{
    const std::uint8_t t = std::uint8_t(AType);
    const int parity = ComputeTypeParity(t);
    double sum = 0;
    for (int k = 0; k < 4; ++k)
        sum += 1.0 - SymbolShare(AMags + 4 * k, (t >> (6 - 2 * k)) & 3);
    sum += 1.0 - SymbolShare(AMags + 16, parity);
    sum += 1.0 - SymbolShare(AMags + 36, parity);
    return sum / 6.0;
}

int RxoMinimalDistanceFrameType(TArdopContext& ACtx, const std::int32_t* AMags)
{
    // With magnitudes of zero or more a distance is at most 1, so the first candidate always
    // replaces this start value. On a tie the earlier entry in the list stays.
    double best = 2;
    int type = -1;
    for (const std::uint8_t c : bytValidFrameTypesALL) {
        const double d = RxoComputeDecodeDistance(AMags, c);
        if (d < best) {
            best = d;
            type = c;
        }
    }
    ACtx.Log.Write(LOGDEBUG, "", "RXO MD Decode Type=H%02X:%s, Dist = %.2f", type, Name(std::uint8_t(type)), best);
    // A best match is not enough by itself: noise also has a nearest type, so 0.3 or more is
    // rejected and the session ID is left alone.
    if (best >= 0.3) {
        ACtx.Log.Write(LOGDEBUG, "", "[Frame Type Decode Fail]");
        return -1;
    }
    ACtx.Log.Write(LOGINFO, "", "[Frame Type Decode OK  ] H%02X:%s", type, Name(std::uint8_t(type)));
    // The ID may be only 0.02 less clear than the type, so a match at 0.25 allows 0.27. The type
    // is returned even when the ID is refused.
    RxoDecodeSessionID(ACtx, type, AMags, best + 0.02);
    return type;
}

bool RxoDecodeSessionID(TArdopContext& ACtx, int AType, const std::int32_t* AMags, double AMaxDistance)
{
    std::uint8_t bits = 0;
    double share = 0;
    for (int k = 0; k < 4; ++k) {
        // No valid ID is known in advance, so the strongest tone of each symbol is taken, the
        // lower one on a tie.
        const std::int32_t* p = AMags + 20 + 4 * k;
        int tone = 0;
        for (int i = 1; i < 4; ++i)
            if (p[i] > p[tone])
                tone = i;
        bits = std::uint8_t(bits << 2 | tone);
        share += 0.25 * SymbolShare(p, tone);
    }
    // The second header byte carries the ID combined with the type by XOR, so the same XOR
    // recovers it: 0x94 received with type 0x3E gives 0xAA. A wrong type would therefore give a
    // wrong ID.
    const std::uint8_t id = std::uint8_t(bits ^ std::uint8_t(AType));
    const double dist = 1.0 - share;
    // A reference, so the assignment below changes the shared session ID; a refused decode leaves
    // it as it was.
    std::uint8_t& current = ACtx.Ftd.bytSessionID;
    if (dist > AMaxDistance + KDistanceSlack) {
        if (id == current)
            ACtx.Log.Write(LOGDEBUG, "",
                           "[RXO DecodeSessionID FAIL] Decoded ID=H%02hhX Dist=%.2f (%.2f Max). (Matches Prior ID)", id,
                           dist, AMaxDistance);
        else
            ACtx.Log.Write(LOGDEBUG, "",
                           "[RXO DecodeSessionID FAIL] Decoded ID=H%02hhX Dist=%.2f (%.2f Max). (Retain prior ID=H%02X)",
                           id, dist, AMaxDistance, current);
        return false;
    }
    if (id != current) {
        ACtx.Log.Write(LOGINFO, "", "[RXO DecodeSessionID OK  ] Decoded ID=H%02hhX Dist=%.2f (%.2f Max). (Prior ID=H%02hhX)",
                       id, dist, AMaxDistance, current);
        current = id;
    } else {
        ACtx.Log.Write(LOGDEBUG, "", "[RXO DecodeSessionID OK  ] Decoded ID=H%02hhX Dist=%.2f (%.2f Max). (No change)", id,
                       dist, AMaxDistance);
    }
    return true;
}

// Reports one frame whether or not it decoded. AData must be writable, because line endings may be
// changed in place.
void ProcessRXOFrame(TArdopContext& ACtx, int AType, int ALength, std::uint8_t* AData, bool ADecoded)
{
    const std::uint8_t sid = ACtx.Ftd.bytSessionID;
    const std::uint8_t t = std::uint8_t(AType);
    const char* name = Name(t);
    // The length is held between 0 and the buffer's capacity before it bounds any read.
    int len = std::max(0, std::min(ALength, KDecodedDataCap));
    TFskDecodeState& f = ACtx.Fsk;
    if (AType >= 0x31 && AType <= 0x38) {
        ACtx.Log.Write(LOGINFO, "", "    [RXO %02hhX] ConReq data is callerID targetID", sid);
        // The two callsigns are text ended by a zero, so the length is cut there and the lines
        // below leave out the padding.
        len = int(strnlen(reinterpret_cast<const char*>(AData), std::size_t(len)));
    } else if (AType >= 0x39 && AType <= 0x3C) {
        const auto& b = f.bytFrameData1;
        ACtx.Log.Write(LOGINFO, "",
                       "    [RXO %02hhX] ConAck data is the length (in tens of ms) of the received leader repeated 3 "
                       "times: %d %d %d",
                       sid, b[0], b[1], b[2]);
    } else if (AType == 0x3E) {
        ACtx.Log.Write(LOGINFO, "",
                       "    [RXO %02hhX] Ping data is caller and target callsigns: '%.*s'.  While this frame does uses "
                       "FEC to improve likelihood of correct transmission, it does not include a CRC check with which "
                       "to confirm correctness.  This Ping was received with S:N=%d, Q=%d.",
                       sid, int(strnlen(reinterpret_cast<const char*>(AData), std::size_t(len))),
                       reinterpret_cast<const char*>(AData), f.stcLastPingintRcvdSN, f.stcLastPingintQuality);
    } else if (AType == 0x3D) {
        ACtx.Log.Write(LOGINFO, "",
                       "    [RXO %02hhX] PingAck data is S:N=%d and Quality=%d of the Ping. (Any S:N > 20 is reorted as "
                       "21.)",
                       sid, f.intSNdB, f.intQuality);
    } else if (AType >= 0xE0 || AType <= 0x1F) {
        // The low five bits hold the quality for both kinds: 0xF0 has 16 and reports 70.
        ACtx.Log.Write(LOGINFO, "",
                       "    [RXO %02hhX] %s FrameType (0x%02X) indicates decode quality (%d/100). 60+ typically required "
                       "for decoding.",
                       sid, AType >= 0xE0 ? "DataAck" : "DataNak", AType, (AType & 0x1F) * 2 + 38);
    }
    if (ADecoded)
        ACtx.Log.Write(LOGINFO, "", "    [RXO %02hhX] %s frame received OK.  frameLen = %d", sid, name, len);
    else
        ACtx.Log.Write(LOGDEBUG, "", "    [RXO %02hhX] %s frame decode FAIL.  frameLen = %d", sid, name, len);
    if (len > 0) {
        char head[64];
        const int n = std::snprintf(head, sizeof head, "    [RXO %02hhX] %d bytes of data as hex values:\n", sid, len);
        ACtx.Log.Write(LOGINFO, "", "%s%s", head, HexText(AData, len, 4096 - std::size_t(n)).c_str());
        // A zero before the last byte would end the %.*s output early, so such data counts as
        // binary; a single zero at the very end is allowed.
        const bool inner = std::memchr(AData, 0, std::size_t(len - 1)) != nullptr;
        if (inner || utf8_check(AData, std::size_t(len)) != nullptr) {
            ACtx.Log.Write(LOGINFO, "", "    [RXO %02hhX] Data does not appear to be valid UTF-8 text.", sid);
        } else {
            // A lone CR ends a line as LF does.
            for (int i = 0; i < len; ++i)
                if (AData[i] == '\r' && (i + 1 >= len || AData[i + 1] != '\n'))
                    AData[i] = '\n';
            ACtx.Log.Write(LOGINFO, "", "    [RXO %02hhX] %d bytes of data as UTF-8 text:\n%.*s", sid, len, len,
                           reinterpret_cast<const char*>(AData));
        }
    }
    char notice[128];
    std::snprintf(notice, sizeof notice, ADecoded ? "STATUS [RXO %02hhX] %s frame received OK."
                                                  : "STATUS [RXO %02hhX] %s frame decode FAIL.",
                  sid, name);
    // The host hears of failed decodes as well as good ones.
    SendCommandToHost(ACtx, notice);
    // A failed data frame leaves the Memory ARQ data in place; only a decoded one clears it.
    if (ADecoded && IsDataType(t)) {
        ResetMemoryARQ(ACtx);
        ACtx.Log.Write(LOGDEBUG, "", "Memory ARQ data reset after RXO data frame decoded OK.");
    }
}

} // namespace Ardop
