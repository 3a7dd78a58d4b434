/*
 * Sends one frame described by a text command, filling in what the command leaves out from the
 * host settings, the session or the last reception. txframe splits the line with parse_params and
 * picks a builder by frame name; the builder resolves its parameters, logs them, encodes into
 * ACtx.Mod.Encoded and calls Send. Encoding has to succeed first, because Send takes bytes and
 * length from that shared buffer. txframe returns 0 when the frame went to the modulator and 1
 * when it was refused, with the reason in the log.
 */
#include "ardop_txframe.h"

#include "ardop_context.h"
#include "ardop_frames.h"
#include "ardop_stationid.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Ardop {

namespace {

// The order is part of the meaning: ConReqFrame uses the position found here as an index into
// ARQBandwidths and as the bandwidth to encode. "500M" is at 5.
constexpr std::array<const char*, 8> KConReqSuffixes = {"200F", "500F", "1000F", "2000F",
                                                        "200M", "500M", "1000M", "2000M"};

// A parameter that is missing or "_" takes its default.
bool Given(std::string_view AToken)
{
    // Text that merely starts with "_" counts as given; DataFrame relies on this for its "_n"
    // form.
    return !AToken.empty() && AToken != "_";
}

// A number with automatic base (decimal, 0x hexadecimal, leading-0 octal).
long Number(std::string_view AToken)
{
    // Copied because a string_view need not end in a NUL. strtol stops at the first character that
    // does not fit and gives 0 when there is no number: "500M" reads as 500, "0x1F" as 31 and
    // "010" as 8.
    const std::string s(AToken);
    return std::strtol(s.c_str(), nullptr, 0);
}

// Declared separately because the attribute cannot follow the declarator of a definition. It lets
// the compiler check the arguments from the fourth on against AFormat.
int Fail(TArdopContext& ACtx, int ALevel, const char* AFormat, ...) __attribute__((format(printf, 3, 4)));
// Logs the message and returns 1, so a builder can refuse a command in a single return statement.
// Messages longer than 511 characters are cut.
int Fail(TArdopContext& ACtx, int ALevel, const char* AFormat, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, AFormat);
    std::vsnprintf(line, sizeof line, AFormat, ap);
    va_end(ap);
    // The finished text goes through "%s", so a percent sign that came from the command is not
    // read as a format again.
    ACtx.Log.Write(ALevel, "", "%s", line);
    return 1;
}

int EncodeFailed(TArdopContext& ACtx, const char* AWhat, int ALen)
{
    return Fail(ACtx, LOGERROR, "ERROR: In txframe() %s Invalid EncLen (%d).", AWhat, ALen);
}

// A callsign parameter: AGiven (or ADefault when not given) into AId; 0 when none
// was there, 1 when it is valid, -rc when it is invalid.
int ReadCall(std::string_view AGiven, const std::string& ADefault, StationId& AId, std::string& AText)
{
    // AText receives the text that was tried, whether given or default, so callers can quote it in
    // their error message.
    AText = Given(AGiven) ? std::string(AGiven) : ADefault;
    if (AText.empty())
        return 0;
    const int rc = stationid_from_str(AText.c_str(), AId);
    // Negating the code keeps it apart from 0 (absent) and 1 (valid): an SSID error, code 5, comes
    // back as -5, and callers negate it again for stationid_strerror.
    return rc == 0 ? 1 : -rc;
}

int Send(TArdopContext& ACtx)
{
    FrameBuffer& f = ACtx.Mod.Encoded;
    ModulateFrame(ACtx, f.bytEncodedBytes, f.EncLen, ACtx.Host.LeaderLength);
    return 0;
}

int ShortFrame(TArdopContext& ACtx, const char* AName, std::uint8_t AType, std::string_view ASid)
{
    // Keeps the low eight bits of the number, so "0x1FF" becomes 0xFF. Without a parameter the
    // current session's ID is used; the other builders with a session parameter do the same.
    const std::uint8_t sid = Given(ASid) ? std::uint8_t(Number(ASid)) : ACtx.Ftd.bytSessionID;
    ACtx.Log.Write(LOGDEBUG, "", "TXFRAME %s 0x%02X", AName, sid);
    const int len = Encode4FSKControl(AType, sid, ACtx.Mod.Encoded);
    return len > 0 ? Send(ACtx) : EncodeFailed(ACtx, AName, len);
}

int AckFrame(TArdopContext& ACtx, bool AAck, std::string_view AQuality, std::string_view ASid)
{
    // The quality defaults to that of the last received frame, so a bare DataACK or DataNAK
    // reports on what was actually heard.
    const int q = Given(AQuality) ? int(Number(AQuality)) : ACtx.Fsk.intLastRcvdFrameQuality;
    const std::uint8_t sid = Given(ASid) ? std::uint8_t(Number(ASid)) : ACtx.Ftd.bytSessionID;
    const char* name = AAck ? "DataACK" : "DataNAK";
    ACtx.Log.Write(LOGDEBUG, "", "TXFRAME %s %d 0x%02X", name, q, sid);
    const int len = AAck ? EncodeDATAACK(q, sid, ACtx.Mod.Encoded) : EncodeDATANAK(q, sid, ACtx.Mod.Encoded);
    return len > 0 ? Send(ACtx) : EncodeFailed(ACtx, name, len);
}

int IdFrame(TArdopContext& ACtx, std::string_view ACall, std::string_view AGrid)
{
    StationId id;
    std::string text;
    const int c = ReadCall(ACall, ACtx.Host.Callsign, id, text);
    if (c < 0)
        return Fail(ACtx, LOGERROR, "Invalid callsign \"%s\" for TXFRAME IDFrame: %s", text.c_str(),
                    stationid_strerror(-c));
    if (c == 0)
        return Fail(ACtx, LOGWARNING, "TXFRAME IDFrame requires an implicit or explicit callsign.");
    Locator grid;
    locator_init(grid);
    // The grid is optional, unlike the callsign: a text that does not parse costs a warning and
    // the frame is sent with an empty locator. An explicit grid takes precedence over the host's.
    const std::string g = Given(AGrid) ? std::string(AGrid) : ACtx.Host.GridSquare;
    if (!g.empty() && locator_from_str(g.c_str(), grid, &ACtx.Messages) != 0) {
        ACtx.Log.Write(LOGWARNING, "", "TXFRAME IDFrame invalid grid square: %s", g.c_str());
        locator_init(grid);
    }
    ACtx.Log.Write(LOGDEBUG, "", "TXFRAME IDFrame %s [%s]", id.str, grid.grid);
    const int len = Encode4FSKIDFrame(ACtx.Rs, id, grid, ACtx.Mod.Encoded, &ACtx.Messages);
    return len > 0 ? Send(ACtx) : EncodeFailed(ACtx, "IDFrame", len);
}

// Target and own call of a ConReq or Ping.
int TwoCalls(TArdopContext& ACtx, const char* AWhat, std::string_view ATarget, std::string_view AMine,
             StationId& ATargetId, StationId& AMyId)
{
    // AWhat selects the wording and also the level: a missing callsign is an error for ConReq but
    // a warning for Ping.
    const bool conReq = std::strcmp(AWhat, "ConReq") == 0;
    std::string text;
    // The default is deliberately empty, so a target of "_" or none at all yields 0 and is
    // refused. The own call below may fall back to the host's callsign.
    const int t = ReadCall(Given(ATarget) ? ATarget : std::string_view(), std::string(), ATargetId, text);
    if (t == 0)
        return conReq ? Fail(ACtx, LOGERROR, "TXFRAME ConReq requires an explicit target callsign.")
                      : Fail(ACtx, LOGWARNING, "TXFRAME Ping requires an explicit target.");
    if (t < 0)
        return Fail(ACtx, LOGERROR, "Invalid target callsign \"%s\" for TXFRAME %s: %s", text.c_str(), AWhat,
                    stationid_strerror(-t));
    const int m = ReadCall(AMine, ACtx.Host.Callsign, AMyId, text);
    if (m == 0)
        return Fail(ACtx, conReq ? LOGERROR : LOGWARNING, "TXFRAME %s requires an implicit or explicit mycall.", AWhat);
    if (m < 0)
        return Fail(ACtx, LOGERROR, "Invalid mycall \"%s\" for TXFRAME %s: %s", text.c_str(), AWhat,
                    stationid_strerror(-m));
    return 0;
}

// Takes the bandwidth from the name's suffix if there is one, else from the fifth token, else from
// the host's settings. The callsigns are checked before the last two are looked at, so their
// errors are reported first.
int ConReqFrame(TArdopContext& ACtx, std::string_view AName, const TTxFrameTokens& AT)
{
    // The caller has matched the first six characters, so this cannot go out of range; a plain
    // "ConReq" leaves an empty suffix.
    const std::string_view suffix = AName.substr(6);
    int index = -1;
    for (std::size_t i = 0; i < KConReqSuffixes.size(); ++i)
        if (suffix == KConReqSuffixes[i])
            index = int(i);
    if (!suffix.empty() && index < 0)
        return Fail(ACtx, LOGWARNING, "TXFRAME ConReq: invalid bandwidth indicator. '%.*s'.", int(AName.size()),
                    AName.data());
    StationId target, mine;
    if (TwoCalls(ACtx, "ConReq", AT[2], AT[3], target, mine) != 0)
        return 1;
    if (suffix.empty()) {
        if (Given(AT[4])) {
            // The last entry of ARQBandwidths is left out here and in the range checks below, so
            // it can be neither named nor taken from the settings.
            for (int i = 0; i < ArqBandwidthCount - 1; ++i)
                if (AT[4] == ARQBandwidths[i].name)
                    index = i;
            if (index < 0)
                return Fail(ACtx, LOGWARNING, "TXFRAME ConReq: invalid bandwidth='%.*s'.", int(AT[4].size()),
                            AT[4].data());
        } else {
            // The bandwidth for calls comes first; if it is outside the usable range, the general
            // ARQ bandwidth is tried. Either way index is a valid position when the frame is
            // encoded.
            index = ACtx.Host.CallBandwidth;
            if (index < 0 || index >= ArqBandwidthCount - 1)
                index = ACtx.Host.ARQBandwidth;
            if (index < 0 || index >= ArqBandwidthCount - 1)
                return Fail(ACtx, LOGWARNING, "TXFRAME ConReq requires an implicit or explicit bandwidth.");
        }
    }
    ACtx.Log.Write(LOGDEBUG, "", "TXFRAME ConReq%s %s>%s", ARQBandwidths[index].name, mine.str, target.str);
    const int len = EncodeARQConRequest(ACtx.Rs, mine, target, index, ACtx.Mod.Encoded, &ACtx.Messages);
    return len > 0 ? Send(ACtx) : EncodeFailed(ACtx, "ConReq", len);
}

int ConAckFrame(TArdopContext& ACtx, std::string_view AName, const TTxFrameTokens& AT)
{
    // Tried in order: the suffix, the fifth token, the host's ARQ bandwidth. "ConAck500" gives
    // 500, and so does a fifth token of "500M", because Number stops at the letter.
    const std::string_view suffix = AName.substr(6);
    int hz = 0;
    if (!suffix.empty())
        hz = int(Number(suffix));
    else if (Given(AT[4]))
        hz = int(Number(AT[4]));
    else if (ACtx.Host.ARQBandwidth >= 0 && ACtx.Host.ARQBandwidth < ArqBandwidthCount)
        hz = ExtractARQBandwidth(ARQBandwidths[ACtx.Host.ARQBandwidth].name);
    // Each accepted width has its own frame type. Anything else, including the 0 left when no
    // source applied, gives type 0 and is refused.
    const std::uint8_t type = hz == 200 ? 0x39 : hz == 500 ? 0x3A : hz == 1000 ? 0x3B : hz == 2000 ? 0x3C : 0;
    if (type == 0)
        return Fail(ACtx, LOGWARNING, "TXFRAME ConAck requires an implicit or explicit bandwidth of 200, 500, 1000, or 2000");
    // The leader length defaults to the one measured on reception, in milliseconds.
    const int leader = Given(AT[2]) ? int(Number(AT[2])) : ACtx.Ldr.intLeaderRcvdMs;
    const std::uint8_t sid = Given(AT[3]) ? std::uint8_t(Number(AT[3])) : ACtx.Ftd.bytSessionID;
    ACtx.Log.Write(LOGDEBUG, "", "TXFRAME ConAck %d %d %02X (frame type = %02X)", hz, leader, sid, type);
    const int len = EncodeConACKwTiming(type, leader, sid, ACtx.Mod.Encoded);
    return len > 0 ? Send(ACtx) : EncodeFailed(ACtx, "ConAck", len);
}

int PingAckFrame(TArdopContext& ACtx, const TTxFrameTokens& AT)
{
    const int sn = Given(AT[2]) ? int(Number(AT[2])) : ACtx.Fsk.stcLastPingintRcvdSN;
    const int q = Given(AT[3]) ? int(Number(AT[3])) : ACtx.Fsk.stcLastPingintQuality;
    // The range applies to a quality written in the command; the stored value from the last
    // received ping is used as it is.
    if (Given(AT[3]) && (q < 30 || q > 100))
        return Fail(ACtx, LOGWARNING, "TXFRAME PingAck requires 30 <= quality <= 100, but %d was provided.", q);
    ACtx.Log.Write(LOGDEBUG, "", "TXFRAME PingAck %d %d.", sn, q);
    const int len = EncodePingAck(0x3D, sn, q, ACtx.Mod.Encoded);
    return len > 0 ? Send(ACtx) : EncodeFailed(ACtx, "PingAck", len);
}

int PingFrame(TArdopContext& ACtx, const TTxFrameTokens& AT)
{
    StationId target, mine;
    if (TwoCalls(ACtx, "Ping", AT[2], AT[3], target, mine) != 0)
        return 1;
    ACtx.Log.Write(LOGDEBUG, "", "TXFRAME Ping %s>%s", mine.str, target.str);
    const int len = EncodePing(ACtx.Rs, mine, target, ACtx.Mod.Encoded, &ACtx.Messages);
    return len > 0 ? Send(ACtx) : EncodeFailed(ACtx, "Ping", len);
}

// Builds a data frame from random bytes, quoted text or hex digits, depending on how the third
// token looks. Surplus data is cut to the frame type's capacity with a log entry, while malformed
// hex refuses the whole command.
int DataFrame(TArdopContext& ACtx, std::uint8_t AType, const TTxFrameTokens& AT)
{
    const char* name = Name(AType);
    // Bounds count in each of the three data forms below; the frame carries at most this many
    // bytes.
    const int capacity = FrameSize[AType];
    std::array<std::uint8_t, KDecodedDataCap> data{};
    int count = capacity;
    const std::string_view p = AT[2];
    // A missing token or a plain "_" fills the frame; "_n" asks for n random bytes.
    if (!Given(p) || (p[0] == '_' && p.size() > 1)) {
        if (Given(p)) {
            const long want = Number(p.substr(1));
            // Clamped at both ends: with a capacity of 64, "_10" gives 10, "_100" gives 64 and
            // "_-5" gives 0.
            count = int(std::max(0L, std::min<long>(want, capacity)));
            if (want > capacity)
                ACtx.Log.Write(LOGDEBUG, "", "TXFRAME requested %ld random bytes, but only %d are allowed for %s.", want,
                               capacity, name);
        }
        for (int i = 0; i < count; ++i)
            data[std::size_t(i)] = std::uint8_t(ACtx.Random());
    } else if (p.size() >= 2 && p.front() == '"' && p.back() == '"') {
        // parse_params leaves the quotes on the token, which is how text is told from hex here.
        // They are not sent; a token of two quotes gives zero bytes.
        const std::string_view text = p.substr(1, p.size() - 2);
        count = int(std::min<std::size_t>(text.size(), std::size_t(capacity)));
        if (text.size() > std::size_t(capacity))
            ACtx.Log.Write(LOGWARNING, "", "TXFRAME %s is discarding %lu bytes since only %u can be sent.", name,
                           static_cast<unsigned long>(text.size() - std::size_t(capacity)), unsigned(capacity));
        std::memcpy(data.data(), text.data(), std::size_t(count));
    } else {
        // Two digits a byte: an odd count has a digit without its pair, which is refused.
        if (p.size() % 2 != 0)
            return Fail(ACtx, LOGWARNING, "TXFRAME %s error parsing hex data.", name);
        const std::size_t bytes = p.size() / 2;
        count = int(std::min<std::size_t>(bytes, std::size_t(capacity)));
        // The first call stores the bytes that fit. The second has no output and checks the full
        // text, so a bad digit in the part to be discarded is refused too.
        if (hex2int(p, std::size_t(count), data.data()) != 0 || hex2int(p, bytes, nullptr) != 0)
            return Fail(ACtx, LOGWARNING, "TXFRAME %s error parsing hex data.", name);
        if (bytes > std::size_t(capacity))
            ACtx.Log.Write(LOGWARNING, "", "TXFRAME %s is discarding %lu bytes since only %u can be sent.", name,
                           static_cast<unsigned long>(bytes - std::size_t(capacity)), unsigned(capacity));
    }
    const std::uint8_t sid = Given(AT[3]) ? std::uint8_t(Number(AT[3])) : ACtx.Ftd.bytSessionID;
    // The dump is built just when it will be logged, as it formats each byte separately.
    if (ACtx.Log.Enabled(LOGDEBUG)) {
        char head[128];
        std::snprintf(head, sizeof head, "TXFRAME %s with %d bytes of data using sessionid=%02X: ", name, count, sid);
        std::string line = head;
        // Room for a blank, two hex digits and the NUL.
        char b[4];
        for (int i = 0; i < count; ++i) {
            std::snprintf(b, sizeof b, " %02X", data[std::size_t(i)]);
            line += b;
        }
        ACtx.Log.Write(LOGDEBUG, "", "%s", line.c_str());
    }
    FrameTypeInfo info{};
    FrameInfo(AType, info);
    const std::string_view mod = info.modulation ? info.modulation : "";
    int len = 0;
    const char* what = "4FSK";
    if (mod == "4FSK") {
        len = EncodeFSKData(ACtx.Rs, AType, data.data(), count, sid, ACtx.Mod.Encoded, &ACtx.Messages);
    } else if (mod == "4PSK" || mod == "8PSK" || mod == "16QAM") {
        // Names the encoder in the failure message; 8PSK is reported as 4PSK.
        what = mod == "16QAM" ? "16QAM" : "4PSK";
        len = EncodePSKData(ACtx.Rs, AType, data.data(), count, sid, ACtx.Mod.Encoded, &ACtx.Messages);
    } else {
        return Fail(ACtx, LOGWARNING, "TXFRAME: Unexpected modulation='%s' for frame type=%s", info.modulation, name);
    }
    return len > 0 ? Send(ACtx) : EncodeFailed(ACtx, what, len);
}

} // namespace

// Splits at single blanks, so two blanks in a row produce an empty token and positions stay fixed.
// A token that begins with a quote runs to the closing quote, blanks included. The tokens are
// views into AText, which has to outlive them.
std::size_t parse_params(std::string_view AText, TTxFrameTokens& ATokens)
{
    std::size_t n = 0, at = 0;
    while (at <= AText.size() && n < ATokens.size()) {
        std::size_t end;
        std::size_t next;
        if (at < AText.size() && AText[at] == '"') {
            const std::size_t close = AText.find('"', at + 1);
            // The closing quote belongs to the token; without one the token takes the rest of the
            // line. The character right after a closing quote is skipped as the separator.
            end = close == std::string_view::npos ? AText.size() : close + 1;
            next = end + 1;
        } else {
            const std::size_t blank = AText.find(' ', at);
            end = blank == std::string_view::npos ? AText.size() : blank;
            next = end + 1;
        }
        std::string_view token = AText.substr(at, end - at);
        // A placeholder for an empty parameter, which Given then treats as missing.
        if (token == "/NONE/")
            token = {};
        ATokens[n++] = token;
        // Ends after a token that reaches the end of the text. A trailing blank does not reach it,
        // so "IDLE " gives "IDLE" and an empty token.
        if (end >= AText.size())
            break;
        at = next;
    }
    // Clears the unused slots, so builders can read a later token without checking the count.
    for (std::size_t i = n; i < ATokens.size(); ++i)
        ATokens[i] = {};
    return n;
}

// Converts ACount digit pairs and returns 0, or 1 when the text is too short or has a non-hex
// character. AOut may be null to check without storing. On a bad digit the bytes before it have
// already been written.
int hex2int(std::string_view AHex, std::size_t ACount, std::uint8_t* AOut)
{
    const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    if (AHex.size() / 2 < ACount)
        return 1;
    for (std::size_t i = 0; i < ACount; ++i) {
        const int hi = digit(AHex[2 * i]), lo = digit(AHex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return 1;
        if (AOut)
            AOut[i] = std::uint8_t(hi << 4 | lo);
    }
    return 0;
}

int txframe(TArdopContext& ACtx, std::string_view ACommand)
{
    // Stops automatic repeats before anything is parsed, so even a refused command ends them.
    ACtx.Run.blnEnbARQRpt = 0;
    TTxFrameTokens t;
    // The first token is the command word itself. The second can exist and still be empty, as in
    // "TXFRAME " with a trailing blank, so both conditions are needed.
    if (parse_params(ACommand, t) < 2 || t[1].empty())
        return Fail(ACtx, LOGWARNING, "TXFRAME requires a frame type.");
    const std::string_view name = t[1];
    const std::string n(name);
    if (name == "DataNAK" || name == "DataACK")
        return AckFrame(ACtx, name == "DataACK", t[2], t[3]);
    // Frames whose sole parameter is a session ID, with their type codes; ShortFrame handles them
    // alike.
    static constexpr struct
    {
        const char* Name;
        std::uint8_t Type;
    } KShort[] = {{"BREAK", 0x23}, {"IDLE", 0x24}, {"DISC", 0x29}, {"END", 0x2C}, {"ConRejBusy", 0x2D}, {"ConRejBW", 0x2E}};
    for (const auto& s : KShort)
        if (name == s.Name)
            return ShortFrame(ACtx, s.Name, s.Type, t[2]);
    if (name == "IDFrame")
        return IdFrame(ACtx, t[2], t[3]);
    // Matches by prefix, so a bad suffix reaches ConReqFrame and gets its message about the
    // bandwidth. ConAck is matched against exact names instead, and a wrong suffix there falls
    // through to the unknown frame type below.
    if (name.substr(0, 6) == "ConReq")
        return ConReqFrame(ACtx, name, t);
    if (name.substr(0, 6) == "ConAck" &&
        (name.size() == 6 || name == "ConAck200" || name == "ConAck500" || name == "ConAck1000" || name == "ConAck2000"))
        return ConAckFrame(ACtx, name, t);
    if (name == "PingAck")
        return PingAckFrame(ACtx, t);
    if (name == "Ping")
        return PingFrame(ACtx, t);
    // What remains must name a data frame type. A code of 0 or a type that carries no data is
    // refused, so DataFrame looks up sizes for data types alone.
    const std::uint8_t code = FrameCode(n.c_str());
    if (code != 0 && IsDataType(code))
        return DataFrame(ACtx, code, t);
    return Fail(ACtx, LOGWARNING, "TXFRAME: Unknown frame type=%s", n.c_str());
}

} // namespace Ardop
