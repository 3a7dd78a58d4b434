/*
 * Turns one text line from the host program into one handler call and sends back a reply or a
 * fault. ProcessCommandFromHost splits the upper-cased line into a word and an optional argument,
 * finds the word in KCommands and runs its handler on a TCmd. Handlers answer through Reply at
 * once, but a fault is stored in the TCmd and sent after the handler returns. Settings live in the
 * context's Host and Cmd parts, while calls, pings and tests are left as request flags in Run. The
 * functions at the end send text to the host, with a copy to the GUI, and manage the outbound data
 * queue.
 */
#include "ardop_host_commands.h"

#include "ardop_context.h"
#include "ardop_host_link.h"
#include "ardop_program.h"
#include "ardop_arq.h"
#include "ardop_ptt.h"
#include "ardop_station_seam.h"
#include "ardop_text.h"
#include "ardop_txframe.h"

#include <array>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <optional>

namespace Ardop {

namespace {

// The position in this table is the value stored in ARQBandwidth and CallBandwidth, so the order
// must not change without them. UNDEFINED stays last because ARQBW leaves it out by searching the
// first eight names.
constexpr std::array<const char*, 9> KBandwidths = {"200FORCED", "500FORCED", "1000FORCED", "2000FORCED", "200MAX",
                                                    "500MAX",    "1000MAX",   "2000MAX",    "UNDEFINED"};

constexpr std::array<const char*, 18> strAllDataModes = {
    "4FSK.200.50S",   "4PSK.200.100S",  "4PSK.200.100",   "8PSK.200.100",  "16QAM.200.100", "4FSK.500.100S",
    "4FSK.500.100",   "4PSK.500.100",   "8PSK.500.100",   "16QAM.500.100", "4PSK.1000.100", "8PSK.1000.100",
    "16QAM.1000.100", "4PSK.2000.100",  "8PSK.2000.100",  "16QAM.2000.100", "4FSK.2000.600", "4FSK.2000.600S"};

// The attribute lets the compiler check the arguments against the format text, as it does for
// printf.
std::string Format(const char* AFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* AFormat, ...)
{
    va_list ap;
    va_start(ap, AFormat);
    char small[256];
    va_list copy;
    // A va_list can be walked once. The first pass uses the copy, so that ap is still at the start
    // if the text needs a second pass.
    va_copy(copy, ap);
    const int n = std::vsnprintf(small, sizeof small, AFormat, copy);
    va_end(copy);
    std::string out;
    if (n < 0) {
        va_end(ap);
        return out;
    }
    // vsnprintf returns the length without the closing NUL, so 255 characters fit in the small
    // buffer while 256 take the second pass.
    if (std::size_t(n) < sizeof small) {
        out.assign(small, std::size_t(n));
    } else {
        // The extra character is room for the NUL that vsnprintf writes. A text of 300 characters
        // is written into 301 and then trimmed back to 300.
        out.resize(std::size_t(n) + 1);
        std::vsnprintf(out.data(), out.size(), AFormat, ap);
        out.resize(std::size_t(n));
    }
    va_end(ap);
    return out;
}

// One command being processed.
struct TCmd
{
    TArdopContext& Ctx;
    std::string Word;
    // Absent when the command came without an argument, which the setting handlers take as a
    // question for the current value.
    std::optional<std::string> Arg;
    std::string Received; // the line as it came, before upper-casing
    // Empty means no fault. It holds a single text, so a second Fault call would replace the
    // first.
    std::string strFault;

    // The pointers from W and A last as long as Word and Arg are left unchanged. A gives an empty
    // text for a missing argument, so it can go into a format without a check.
    const char* W() const { return Word.c_str(); }
    const char* A() const { return Arg ? Arg->c_str() : ""; }
    void Reply(const std::string& AText) { SendCommandToHost(Ctx, AText); }
    void Fault(const std::string& AText) { strFault = AText.substr(0, KFaultCap - 1); }
    void SyntaxErr() { Fault(Format("Syntax Err: %s %s", W(), A())); }
    // On false the fault is already recorded, and the handler just has to return.
    bool NeedMycall()
    {
        if (!Ctx.Host.Callsign.empty())
            return true;
        Fault("MYCALL not set");
        return false;
    }
};

using THandler = void (*)(TCmd&);

// ---- TRUE/FALSE settings ----

bool DoTrueFalseCmd(TCmd& C, std::int32_t& AFlag)
{
    // The result is true when the flag was set. A question and a bad argument both give false and
    // leave the flag alone.
    if (!C.Arg) {
        C.Reply(Format("%s %s", C.W(), AFlag ? "TRUE" : "FALSE"));
        return false;
    }
    if (*C.Arg == "TRUE" || *C.Arg == "FALSE") {
        AFlag = *C.Arg == "TRUE";
        C.Reply(Format("%s now %s", C.W(), C.A()));
        return true;
    }
    C.SyntaxErr();
    return false;
}

// The setting is a template argument, so each flag gets a plain function of its own that fits the
// THandler pointer in the command table.
template <std::int32_t THostSettings::*Flag>
void FlagCmd(TCmd& C)
{
    DoTrueFalseCmd(C, C.Ctx.Host.*Flag);
}

void DebugLogCmd(TCmd& C)
{
    // The log keeps this switch itself, so the command works on a local copy and hands it back
    // when a new value was accepted.
    std::int32_t flag = C.Ctx.Log.FilesEnabled();
    if (DoTrueFalseCmd(C, flag))
        C.Ctx.Log.EnableFiles(flag != 0);
}

void ListenCmd(TCmd& C)
{
    DoTrueFalseCmd(C, C.Ctx.Host.blnListen);
    // This tests the setting, not the outcome of the command: with listening on, a bare LISTEN
    // question clears the busy state too.
    if (C.Ctx.Host.blnListen) {
        C.Ctx.Run.blnBusyStatus = 0;
        ClearBusy(C.Ctx);
    }
}

// ---- number settings ----

struct TNumberRow
{
    const char* Name;
    std::int32_t THostSettings::*Var;
    // Both limits are inclusive and apply to the number as given, before any rounding.
    long Lo, Hi;
    bool RoundUp10;
};

// Each word bound to NumberCmd in the command table needs a row here, because NumberCmd uses the
// row it finds without a null check. Where RoundUp10 is set, Hi should be a multiple of ten, or
// rounding could pass the limit.
constexpr TNumberRow KNumbers[] = {
    {"ARQTIMEOUT", &THostSettings::ARQTimeout, 30, 240, false},
    {"BUSYDET", &THostSettings::BusyDet, 0, 10, false},
    {"DRIVELEVEL", &THostSettings::DriveLevel, 0, 100, false},
    {"EXTRADELAY", &THostSettings::extraDelay, 0, INT32_MAX, false},
    {"FECREPEATS", &THostSettings::FECRepeats, 0, 5, false},
    {"LEADER", &THostSettings::LeaderLength, 120, 2500, true},
    {"SQUELCH", &THostSettings::Squelch, 1, 10, false},
    {"TRAILER", &THostSettings::TrailerLength, 0, 200, true},
    {"TUNINGRANGE", &THostSettings::TuningRange, 0, 200, false},
};

void NumberCmd(TCmd& C)
{
    const TNumberRow* row = nullptr;
    for (const auto& r : KNumbers)
        if (C.Word == r.Name)
            row = &r;
    std::int32_t& var = C.Ctx.Host.*(row->Var);
    if (!C.Arg) {
        C.Reply(Format("%s %d", C.W(), var));
        return;
    }
    long v = LeadingNumber(*C.Arg);
    if (v < row->Lo || v > row->Hi) {
        C.SyntaxErr();
        return;
    }
    // Rounds up to the next ten and leaves whole tens alone: 121 becomes 130 / 10 * 10 = 130, and
    // 120 becomes 129 / 10 * 10 = 120.
    if (row->RoundUp10)
        v = (v + 9) / 10 * 10;
    var = std::int32_t(v);
    // The ARQ default delay follows the leader length and takes the rounded value, so LEADER 121
    // puts 130 in both.
    if (row->Var == &THostSettings::LeaderLength)
        C.Ctx.Host.intARQDefaultDlyMs = var;
    if (row->Var == &THostSettings::DriveLevel)
        wg_send_drivelevel(C.Ctx, 0);
    C.Reply(Format("%s now %d", C.W(), var));
}

void InputNoiseCmd(TCmd& C)
{
    if (!C.Arg) {
        C.Reply(Format("%s %d", C.W(), int(C.Ctx.Host.InputNoiseStdDev)));
        return;
    }
    // There is no range check: the low 16 bits are kept and read as signed. 40000 is stored as
    // -25536 and 65536 as 0, and the reply shows the stored value, not the one sent.
    C.Ctx.Host.InputNoiseStdDev = std::int16_t(std::uint16_t(std::uint64_t(LeadingNumber(*C.Arg)) & 0xFFFF));
    C.Reply(Format("%s now %hd", C.W(), C.Ctx.Host.InputNoiseStdDev));
}

void LogLevelCmd(TCmd& C)
{
    const bool console = C.Word == "CONSOLELOG";
    TArdopLog& log = C.Ctx.Log;
    if (!C.Arg) {
        C.Reply(Format("%s %d", C.W(), console ? log.LevelConsole() : log.LevelFile()));
        return;
    }
    long v = 0;
    if (!try_parse_long(*C.Arg, v)) {
        C.SyntaxErr();
        return;
    }
    // Where long is wider than int, a plain cast could turn a huge level into an unrelated one, so
    // it is clamped to the int range first.
    const int level = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
    if (console) {
        log.SetLevelConsole(level);
        log.Write(LOGINFO, "", "ConsoleLogLevel = %d", log.LevelConsole());
    } else {
        log.SetLevelFile(level);
        log.Write(LOGINFO, "", "FileLogLevel = %d", log.LevelFile());
    }
    // The reply reads the level back from the log instead of repeating the argument, so it shows
    // what is in force.
    C.Reply(Format("%s now %d", C.W(), console ? log.LevelConsole() : log.LevelFile()));
}

// ---- text and list settings ----

void BandwidthCmd(TCmd& C)
{
    const bool arq = C.Word == "ARQBW";
    std::int32_t& var = arq ? C.Ctx.Host.ARQBandwidth : C.Ctx.Host.CallBandwidth;
    if (!C.Arg) {
        // The stored value is used as an index without a check and must stay within 0 to 8.
        C.Reply(Format("%s %s", C.W(), KBandwidths[std::size_t(var)]));
        return;
    }
    // CALLBW may be set to UNDEFINED, the ninth name. ARQBW searches eight names and answers it
    // with a syntax error.
    const std::size_t names = arq ? 8 : 9;
    for (std::size_t i = 0; i < names; ++i)
        if (*C.Arg == KBandwidths[i]) {
            var = std::int32_t(i);
            if (arq)
                wg_send_bandwidth(C.Ctx, 0);
            C.Reply(Format("%s now %s", C.W(), KBandwidths[i]));
            return;
        }
    C.SyntaxErr();
}

void DeviceCmd(TCmd& C)
{
    std::string& dev = C.Word == "CAPTURE" ? C.Ctx.Cmd.CaptureDevice : C.Ctx.Cmd.PlaybackDevice;
    // Stores the name, limited by KDeviceTextCap, and opens nothing here. The reply is built from
    // the stored text, so the host sees what was kept.
    if (C.Arg)
        dev = CutTo(*C.Arg, KDeviceTextCap);
    C.Reply(Format(C.Arg ? "%s now %s" : "%s %s", C.W(), dev.c_str()));
}

void CwidCmd(TCmd& C)
{
    THostSettings& h = C.Ctx.Host;
    if (!C.Arg) {
        // Two flags hold three states. CWOnOff counts only while wantCWID is set, which is why
        // FALSE can leave it as it was.
        C.Reply(!h.wantCWID ? "CWID FALSE" : h.CWOnOff ? "CWID ONOFF" : "CWID TRUE");
        return;
    }
    if (*C.Arg == "TRUE") {
        h.wantCWID = 1, h.CWOnOff = 0;
        C.Reply("CWID now TRUE");
    } else if (*C.Arg == "FALSE") {
        h.wantCWID = 0;
        C.Reply("CWID now FALSE");
    } else if (*C.Arg == "ONOFF") {
        h.wantCWID = 1, h.CWOnOff = 1;
        C.Reply("CWID now ONOFF");
    } else {
        C.SyntaxErr();
    }
}

void FecModeCmd(TCmd& C)
{
    if (!C.Arg) {
        C.Reply(Format("%s %s", C.W(), C.Ctx.Host.strFECMode.c_str()));
        return;
    }
    for (const char* m : strAllDataModes)
        if (*C.Arg == m) {
            C.Ctx.Host.strFECMode = m;
            // The count of sent FEC frames restarts on each accepted FECMODE, even when the mode
            // is the one already set.
            C.Ctx.Run.FECFramesSent = 0;
            C.Reply(Format("%s now %s", C.W(), m));
            return;
        }
    C.SyntaxErr();
}

void GridSquareCmd(TCmd& C)
{
    std::string& grid = C.Ctx.Host.GridSquare;
    if (!C.Arg) {
        C.Reply(Format("%s %s", C.W(), grid.c_str()));
        return;
    }
    std::string parsed = grid;
    if (const int rc = StationSeam::ParseLocator(*C.Arg, parsed)) {
        // A refused locator also drops the old one, so the next question shows an empty grid
        // square. MYCALL differs: it keeps the old callsign after an error.
        grid.clear();
        C.Fault(Format("Syntax Err: %s %s: %s", C.W(), C.A(), StationSeam::LocatorErrorText(rc).c_str()));
        return;
    }
    grid = parsed;
    C.Reply(Format("%s now %s", C.W(), grid.c_str()));
}

void MycallCmd(TCmd& C)
{
    std::string& call = C.Ctx.Host.Callsign;
    if (!C.Arg) {
        C.Reply(Format("%s %s", C.W(), call.c_str()));
        return;
    }
    // Parsing goes into a separate text, so a refused callsign leaves the one in use untouched.
    std::string parsed;
    if (const int rc = StationSeam::ParseStationId(*C.Arg, parsed)) {
        C.Fault(Format("Syntax Err: %s %s: %s", C.W(), C.A(), StationSeam::StationIdErrorText(rc).c_str()));
        return;
    }
    call = parsed;
    wg_send_mycall(C.Ctx, 0, call.c_str());
    const std::string reply = Format("%s now %s", C.W(), call.c_str());
    C.Reply(reply);
    C.Ctx.Log.Write(LOGDEBUG, "", "%s", reply.c_str());
}

std::string AuxList(const std::vector<std::string>& AList)
{
    std::string out;
    for (std::size_t i = 0; i < AList.size(); ++i)
        out += (i ? "," : "") + AList[i];
    return out;
}

void MyauxCmd(TCmd& C)
{
    auto& aux = C.Ctx.Host.AuxCalls;
    if (!C.Arg) {
        C.Reply(aux.empty() ? std::string("MYAUX") : "MYAUX " + AuxList(aux));
        return;
    }
    // The old calls go before parsing and the new ones move in on success, so a refused list
    // leaves no auxiliary calls at all.
    aux.clear();
    std::vector<std::string> list;
    if (const int rc = StationSeam::ParseStationIdList(*C.Arg, KAuxCallsCap, list)) {
        C.Fault(Format("Syntax Err: at callsign %lu: %s", static_cast<unsigned long>(list.size()),
                       StationSeam::StationIdErrorText(rc).c_str()));
        return;
    }
    aux = std::move(list);
    const std::string reply = aux.empty() ? std::string("MYAUX now") : "MYAUX now " + AuxList(aux);
    C.Reply(reply);
    C.Ctx.Log.Write(LOGDEBUG, "", "%s", reply.c_str());
}

void ProtocolModeCmd(TCmd& C)
{
    if (!C.Arg) {
        const int m = C.Ctx.Host.ProtocolMode;
        // Any stored value other than FEC or RXO is reported as ARQ.
        C.Reply(m == FEC ? "PROTOCOLMODE FEC" : m == RXO ? "PROTOCOLMODE RXO" : "PROTOCOLMODE ARQ");
        return;
    }
    if (*C.Arg != "ARQ" && *C.Arg != "RXO" && *C.Arg != "FEC") {
        C.SyntaxErr();
        return;
    }
    setProtocolMode(C.Ctx, C.A());
    C.Reply(Format("PROTOCOLMODE now %s", C.A()));
    // Each accepted mode puts the protocol state to DISC, even when the mode does not change.
    SetARDOPProtocolState(C.Ctx, DISC);
}

// ---- queries ----

void BufferCmd(TCmd& C)
{
    if (C.Arg)
        return C.SyntaxErr();
    C.Reply(Format("BUFFER %d", int(C.Ctx.bytDataToSendLength())));
}

void DataToSendCmd(TCmd& C)
{
    if (!C.Arg) {
        C.Reply(Format("DATATOSEND %d", int(C.Ctx.bytDataToSendLength())));
        return;
    }
    // Zero is the one number accepted, as the command can empty the queue but not set its size.
    // Unlike ClearDataToSend, it sends no BUFFER report and does not touch the LED.
    if (LeadingNumber(*C.Arg) != 0)
        return C.SyntaxErr();
    C.Ctx.bytDataToSend.clear();
    C.Reply("DATATOSEND now 0");
}

void StateCmd(TCmd& C)
{
    if (C.Arg)
        return C.SyntaxErr();
    C.Reply(Format("STATE %s", StateName(C.Ctx.Run.ProtocolState)));
}

void VersionCmd(TCmd& C)
{
    C.Reply(Format("VERSION %s_%s", ProductName, ProductVersion));
}

void DevicesCmd(TCmd& C)
{
    const bool capture = C.Word == "CAPTUREDEVICES";
    const auto& list = capture ? C.Ctx.CaptureDevices : C.Ctx.PlaybackDevices;
    std::string names;
    // The capture list starts with a comma and the playback list does not: two devices a and b
    // give ",a,b" for capture and "a,b" for playback.
    for (std::size_t i = 0; i < list.size(); ++i)
        names += (capture || i ? "," : "") + list[i];
    C.Reply(Format("%s %s", C.W(), names.c_str()));
}

// ---- actions ----

void AbortCmd(TCmd& C)
{
    Abort(C.Ctx);
    // DD shares this handler, so it is answered with ABORT as well.
    C.Reply("ABORT");
}

void BreakCmd(TCmd& C)
{
    Break(C.Ctx);
}

void ClCmd(TCmd& C)
{
    // There is no reply of its own; the host sees the BUFFER 0 that ClearDataToSend sends.
    ClearDataToSend(C.Ctx);
}

void CloseCmd(TCmd& C)
{
    C.Ctx.Run.blnClosing = 1;
}

void DisconnectCmd(TCmd& C)
{
    const int s = C.Ctx.Run.ProtocolState;
    // In the other states the request is dropped with an ordinary reply, not a fault.
    if (s == ISS || s == IRS || s == IDLE || s == IRStoISS) {
        C.Ctx.Run.blnARQDisconnect = 1;
        C.Reply("DISCONNECT NOW TRUE");
    } else {
        C.Reply("DISCONNECT IGNORED");
    }
}

void ClearAndReplyCmd(TCmd& C)
{
    ClearDataToSend(C.Ctx);
    // The host gets BUFFER 0 first and then the command word, INITIALIZE or PURGEBUFFER, as the
    // answer.
    C.Reply(C.Word);
}

bool parse_station_and_nattempts(TCmd& C, std::string& AStation, long& ACount)
{
    // Splits "N0CALL 5" at the first space into target and count. On false a fault is recorded and
    // the outputs must not be used, since a bad count can leave the station already filled in.
    AStation.clear();
    ACount = 0;
    if (!C.Arg) {
        C.Fault(Format("Syntax Err: %s: expected \"TARGET NATTEMPTS\"", C.W()));
        return false;
    }
    std::string target = *C.Arg;
    const auto rest = strlop(target, ' ');
    if (!rest) {
        C.Fault(Format("Syntax Err: %s %s: expected \"TARGET NATTEMPTS\"", C.W(), C.A()));
        return false;
    }
    if (const int rc = StationSeam::ParseStationId(target, AStation)) {
        AStation.clear();
        C.Fault(Format("Syntax Err: %s %s %s: invalid TARGET: %s", C.W(), target.c_str(), rest->c_str(),
                       StationSeam::StationIdErrorText(rc).c_str()));
        return false;
    }
    if (!try_parse_long(*rest, ACount)) {
        C.Fault(Format("Syntax Err: %s %s %s: NATTEMPTS not valid as number", C.W(), target.c_str(), rest->c_str()));
        return false;
    }
    if (ACount <= 0) {
        C.Fault(Format("Syntax Err: %s %s %s: NATTEMPTS must be positive", C.W(), target.c_str(), rest->c_str()));
        return false;
    }
    return true;
}

long CountToInt(long ACount)
{
    // Keeps the caller's cast to 32 bits from wrapping: 3000000000 becomes 2147483647. No lower
    // limit is needed, because the parser has refused zero and negative counts.
    return ACount > INT32_MAX ? INT32_MAX : ACount;
}

void ArqCallCmd(TCmd& C)
{
    std::string target;
    long count = 0;
    // The argument is checked before MYCALL, so a malformed line reports its syntax error even
    // when no callsign is set.
    if (!parse_station_and_nattempts(C, target, count) || !C.NeedMycall())
        return;
    if (C.Ctx.Host.ProtocolMode == FEC)
        return C.Fault("Not from mode FEC");
    if (C.Ctx.Host.ProtocolMode == RXO)
        return C.Fault("Not from mode RXO");
    // Nothing is transmitted here. The target and repeat count are stored, then NeedConReq is
    // raised to ask for the call.
    C.Ctx.Run.ConnectToCall = target;
    C.Ctx.Host.ARQConReqRepeats = std::int32_t(CountToInt(count));
    C.Ctx.Run.NeedConReq = 1;
    // Echoes the line as the host typed it, in its own letter case, not the upper-cased copy.
    C.Reply(C.Received);
}

void PingCmd(TCmd& C)
{
    std::string target;
    long count = 0;
    if (!parse_station_and_nattempts(C, target, count) || !C.NeedMycall())
        return;
    // FEC mode is allowed here, unlike for ARQCALL, but the protocol state must be DISC.
    if (C.Ctx.Host.ProtocolMode == RXO)
        return C.Fault("Not from mode RXO");
    if (C.Ctx.Run.ProtocolState != DISC)
        return C.Fault(Format("No PING from state %s", StateName(C.Ctx.Run.ProtocolState)));
    // ARQCALL writes the same field, so a ping replaces the target of an earlier call request.
    C.Ctx.Run.ConnectToCall = target;
    C.Ctx.Run.PingCount = std::int32_t(CountToInt(count));
    C.Ctx.Run.NeedPing = 1;
    C.Reply(C.Received);
}

void SendIdCmd(TCmd& C)
{
    if (!C.NeedMycall())
        return;
    if (C.Ctx.Run.ProtocolState != DISC)
        return C.Fault(Format("Not from State %s", StateName(C.Ctx.Run.ProtocolState)));
    C.Ctx.Run.NeedID = 1;
    C.Reply("SENDID");
}

void TwoToneCmd(TCmd& C)
{
    if (!C.NeedMycall())
        return;
    if (C.Ctx.Run.ProtocolState != DISC)
        return C.Fault(Format("Not from state %s", StateName(C.Ctx.Run.ProtocolState)));
    C.Ctx.Run.NeedTwoToneTest = 1;
    C.Reply("TWOTONETEST");
}

void FecSendCmd(TCmd& C)
{
    if (!C.Arg)
        return C.Fault(Format("Syntax Err: %s", C.W()));
    if (*C.Arg == "TRUE") {
        if (!C.NeedMycall())
            return;
        C.Ctx.Log.Write(LOGDEBUG, "", "FECRepeats %d", C.Ctx.Host.FECRepeats);
        // No data is passed along with the start request; mode, repeats and the ID choice come
        // from the stored settings.
        if (!StartFEC(C.Ctx, nullptr, 0, C.Ctx.Host.strFECMode, C.Ctx.Host.FECRepeats, C.Ctx.Host.FECId != 0))
            return C.Fault("StartFEC failed for FECSEND TRUE.");
        C.Reply("FECSEND now TRUE");
        return;
    }
    if (*C.Arg == "FALSE") {
        // Stopping just raises the abort flag and needs no callsign. The reply goes out at once,
        // without waiting for a transmission to end.
        C.Ctx.Run.blnAbort = 1;
        C.Reply("FECSEND now FALSE");
        return;
    }
    C.SyntaxErr();
}

void TxFrameCmd(TCmd& C)
{
    if (!C.NeedMycall())
        return;
    if (!C.Arg)
        return C.Fault("Syntax Err: TXFRAME sendParams");
    // Gets the whole line in its original case, command word included, not the split argument.
    if (txframe(C.Ctx, C.Received) != 0)
        return C.Fault("FAILED TXFRAME");
    C.Reply(C.Received);
}

void RadioFreqCmd(TCmd& C)
{
    if (!C.Arg)
        return C.Fault("RADIOFREQ command string missing");
    // The text goes to the GUI as it is, and the host gets no reply.
    SendtoGUI(C.Ctx, 'F', C.Arg->data(), C.Arg->size());
}

void RadioHexCmd(TCmd& C)
{
    if (!C.Arg)
        return C.Fault("RADIOHEX command string missing");
    // Without an open CAT port nothing happens.
    if (C.Ctx.Ptt.hCATDevice < 0)
        return;
    // A byte takes two hex digits, and ProcessCommandFromHost refuses lines of KMaxHostCommand
    // characters or more, so half that size holds any argument written that way.
    std::uint8_t bytes[KMaxHostCommand / 2];
    const std::size_t n = ParseHexBytes(*C.Arg, bytes, sizeof bytes, true);
    WriteCOMBlock(C.Ctx, C.Ctx.Ptt.hCATDevice, bytes, n);
    C.Ctx.Host.EnableHostCATRX = 1;
}

void RadioPttCmd(TCmd& C)
{
    const bool on = C.Word == "RADIOPTTON";
    if (!C.Arg)
        return C.Fault(Format("%s command string missing", C.W()));
    if (!C.Ctx.Run.CatPortOpen)
        return C.Fault(Format("%s command CAT Port not defined", C.W()));
    TCommandLineSettings& s = C.Ctx.Cmd;
    if (on) {
        // The length is stored in eight bits, so KPttCmdCap must not exceed 255.
        s.PTTOnCmdLen = std::uint8_t(ParseHexBytes(*C.Arg, s.PTTOnCmd.data(), KPttCmdCap, true));
        C.Reply("CAT PTT On Command Defined");
    } else {
        s.PTTOffCmdLen = std::uint8_t(ParseHexBytes(*C.Arg, s.PTTOffCmd.data(), KPttCmdCap, true));
        // The off command is what switches PTT to CAT control. RADIOPTTON just stores its bytes,
        // so a host that sends it alone leaves the PTT mode unchanged.
        s.PTTMode = PTTCAT;
        s.RadioControl = 1;
        C.Reply("CAT PTT Off Command Defined");
    }
}

struct TCommandRow
{
    // Must be upper case, since it is compared with the upper-cased word, and must appear once:
    // the search does not stop at a match, so a later duplicate would win.
    const char* Word;
    THandler Handler;
};

// Every command, in the order of the protocol's tables.
constexpr TCommandRow KCommands[] = {
    {"AUTOBREAK", FlagCmd<&THostSettings::AutoBreak>},
    {"BUSYBLOCK", FlagCmd<&THostSettings::BusyBlock>},
    {"CMDTRACE", FlagCmd<&THostSettings::CommandTrace>},
    {"DEBUGLOG", DebugLogCmd},
    {"ENABLEPINGACK", FlagCmd<&THostSettings::EnablePingAck>},
    {"FECID", FlagCmd<&THostSettings::FECId>},
    {"FASTSTART", FlagCmd<&THostSettings::fastStart>},
    {"FSKONLY", FlagCmd<&THostSettings::FSKOnly>},
    {"LISTEN", ListenCmd},
    {"MONITOR", FlagCmd<&THostSettings::Monitor>},
    {"USE600MODES", FlagCmd<&THostSettings::Use600Modes>},
    {"ARQTIMEOUT", NumberCmd},
    {"BUSYDET", NumberCmd},
    {"DRIVELEVEL", NumberCmd},
    {"EXTRADELAY", NumberCmd},
    {"FECREPEATS", NumberCmd},
    {"LEADER", NumberCmd},
    {"SQUELCH", NumberCmd},
    {"TRAILER", NumberCmd},
    {"TUNINGRANGE", NumberCmd},
    {"INPUTNOISE", InputNoiseCmd},
    {"CONSOLELOG", LogLevelCmd},
    {"LOGLEVEL", LogLevelCmd},
    {"ARQBW", BandwidthCmd},
    {"CALLBW", BandwidthCmd},
    {"CAPTURE", DeviceCmd},
    {"PLAYBACK", DeviceCmd},
    {"CWID", CwidCmd},
    {"FECMODE", FecModeCmd},
    {"GRIDSQUARE", GridSquareCmd},
    {"MYCALL", MycallCmd},
    {"MYAUX", MyauxCmd},
    {"PROTOCOLMODE", ProtocolModeCmd},
    {"BUFFER", BufferCmd},
    {"DATATOSEND", DataToSendCmd},
    {"STATE", StateCmd},
    {"VERSION", VersionCmd},
    {"CAPTUREDEVICES", DevicesCmd},
    {"PLAYBACKDEVICES", DevicesCmd},
    {"ABORT", AbortCmd},
    {"DD", AbortCmd},
    {"BREAK", BreakCmd},
    {"CL", ClCmd},
    {"CLOSE", CloseCmd},
    {"DISCONNECT", DisconnectCmd},
    {"INITIALIZE", ClearAndReplyCmd},
    {"PURGEBUFFER", ClearAndReplyCmd},
    {"ARQCALL", ArqCallCmd},
    {"PING", PingCmd},
    {"SENDID", SendIdCmd},
    {"TWOTONETEST", TwoToneCmd},
    {"FECSEND", FecSendCmd},
    {"TXFRAME", TxFrameCmd},
    {"RADIOFREQ", RadioFreqCmd},
    {"RADIOHEX", RadioHexCmd},
    {"RADIOPTTON", RadioPttCmd},
    {"RADIOPTTOFF", RadioPttCmd},
};

} // namespace

void ProcessCommandFromHost(TArdopContext& ACtx, std::string_view ALine)
{
    // Sent before the length check, so the GUI also shows the start of a line that is then
    // refused.
    wg_send_hostmsg(ACtx, 0, 'F', std::string(ALine.substr(0, 253)).c_str());
    // An overlong line is logged and dropped, and the host gets no fault for it.
    if (ALine.size() >= KMaxHostCommand) {
        const std::string head(ALine.substr(0, 40));
        ACtx.Log.Write(LOGERROR, "", "Host command too long to process (%lu).  Ignoring. '%.40s...'",
                       static_cast<unsigned long>(ALine.size()), head.c_str());
        return;
    }
    // A NUL ends the line, as it ends a text everywhere else in the TNC.
    const std::string_view line = ALine.substr(0, std::min(ALine.find('\0'), ALine.size()));
    TCmd c{ACtx, {}, std::nullopt, std::string(line), {}};
    std::string upper(line);
    // Changes plain ASCII letters alone, whatever the locale, so the bytes of UTF-8 characters
    // pass through intact.
    for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z')
            ch = char(ch - 'a' + 'A');
    if (ACtx.Host.CommandTrace)
        ACtx.Log.Write(LOGDEBUG, "", "[Command Trace FROM host: %s]", upper.c_str());
    c.Word = upper;
    // Cuts Word at the first space and keeps the remainder as the argument: "LEADER 240" becomes
    // LEADER and 240. Further spaces stay in the argument for the handler to split.
    c.Arg = strlop(c.Word, ' ');
    THandler handler = nullptr;
    for (const auto& row : KCommands)
        if (c.Word == row.Word)
            handler = row.Handler;
    if (handler)
        handler(c);
    else
        c.Fault(Format("CMD %s not recoginized", c.W()));
    // Handlers record a fault instead of sending it, so a command yields at most one FAULT line
    // and the log gets the same text.
    if (!c.strFault.empty()) {
        SendCommandToHost(ACtx, "FAULT " + c.strFault);
        ACtx.Log.Write(LOGWARNING, "", "Host Command Fault: %s", c.strFault.c_str());
    }
}

// This and the next two functions differ in the TCP call they use and in the letter that marks the
// GUI copy. The text is copied to a std::string because a string_view need not end in a NUL.
void SendCommandToHost(TArdopContext& ACtx, std::string_view AText)
{
    TCPSendCommandToHost(ACtx, AText);
    wg_send_hostmsg(ACtx, 0, 'C', std::string(AText).c_str());
}

void QueueCommandToHost(TArdopContext& ACtx, std::string_view AText)
{
    TCPSendCommandToHost(ACtx, AText);
    wg_send_hostmsg(ACtx, 0, 'Q', std::string(AText).c_str());
}

void SendCommandToHostQuiet(TArdopContext& ACtx, std::string_view AText)
{
    TCPSendCommandToHostQuiet(ACtx, AText);
    wg_send_hostmsg(ACtx, 0, 'T', std::string(AText).c_str());
}

void AddDataToDataToSend(TArdopContext& ACtx, const std::uint8_t* AData, std::size_t ALen)
{
    // The dump is built only when verbose logging is on, which spares the work for each block of
    // data otherwise.
    if (ACtx.Log.Enabled(LOGVERBOSE)) {
        char line[3000];
        int at = std::snprintf(line, sizeof line, "[bytNewData: Add to TX queue] %d bytes as hex values: ", int(ALen));
        // A byte takes three characters plus the closing NUL, so at least four must be left.
        // Longer data is cut off in the log line, not in the queue.
        for (std::size_t i = 0; i < ALen && at > 0 && std::size_t(at) + 3 < sizeof line; ++i)
            at += std::snprintf(line + at, sizeof line - std::size_t(at), "%02X ", AData[i]);
        ACtx.Log.Write(LOGVERBOSE, "", "%s", line);
        if (StationSeam::IsUtf8(AData, ALen))
            ACtx.Log.Write(LOGVERBOSE, "", "[bytNewData: Add to TX queue] %d bytes as utf8 text: '%.*s'", int(ALen),
                           int(ALen), reinterpret_cast<const char*>(AData));
    }
    if (ALen == 0)
        return;
    auto& q = ACtx.bytDataToSend;
    // A block is queued whole or not at all, and one that fills the queue exactly to KMaxQueued is
    // still accepted.
    if (q.size() + ALen > KMaxQueued) {
        // The host hears nothing (what its protocol expects); the log says what was lost.
        ACtx.Log.Write(LOGWARNING, "", "Host data of %zu bytes dropped: the outbound queue holds %zu of %zu bytes",
                       ALen, q.size(), KMaxQueued);
        return;
    }
    q.insert(q.end(), AData, AData + ALen);
    SetLED(ACtx, 3, 1);
    // Reports the whole queue, not the part just added: 50 bytes on top of 100 give BUFFER 150.
    QueueCommandToHost(ACtx, Format("BUFFER %d", int(q.size())));
}

void ClearDataToSend(TArdopContext& ACtx)
{
    // The LED is switched off and BUFFER 0 is sent even when the queue was already empty, so
    // callers need no check of their own.
    ACtx.bytDataToSend.clear();
    SetLED(ACtx, 3, 0);
    QueueCommandToHost(ACtx, "BUFFER 0");
}

} // namespace Ardop
