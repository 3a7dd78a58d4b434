/*
 * Runs one line of the Hamlib rigctld text protocol against a snapshot of the rig and returns the
 * reply. ProcessCommandLine strips a reply prefix, finds the command's row in KCommands, fills a
 * TCtx with the arguments and target VFO, and calls the row's handler. Read handlers add snapshot
 * values to the reply; write handlers check the permissions and rig state, then hand a command to
 * the dispatch callback. The snapshot is not changed here, so a new value shows only with a newer
 * snapshot. The session is what carries over from line to line.
 */
#include "Model.Rigctld.Protocol.h"

#include "Model.FrequencyBounds.h"
#include "Model.Numbers.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigControl.Tones.h"
#include "Model.Text.h"

#include <cmath>
#include <limits>
#include <optional>

namespace Model::Rigctld {

using namespace Model::RigControl;
using Model::Numbers::FormatFixed;
using Model::Numbers::FormatInt;
using Model::Numbers::RoundHalfEven;

// ---- pure helpers ----

using Model::Text::TrimLow;

// Every character with code 32 or below separates, tabs and control characters included, and a run
// of them counts once, so no argument is empty. "VFOB   14074000" gives two arguments, blank text
// gives an empty list.
QStringList SplitArgs(const QString& AText)
{
    QStringList out;
    QString cur;
    for (QChar c : AText) {
        if (c.unicode() <= 32) {
            if (!cur.isEmpty())
                out.append(std::exchange(cur, QString()));
        } else {
            cur.append(c);
        }
    }
    if (!cur.isEmpty())
        out.append(cur);
    return out;
}

// The whole trimmed word must match, in any case. ProcessCommandLine uses this to tell a leading
// VFO from a command's own first argument.
bool IsVfoToken(const QString& AText)
{
    static const char* const KTokens[] = {"VFOA", "VFOB", "VFOC", "MAIN", "SUB", "CURR", "CURRVFO", "MEM"};
    const QString t = AText.trimmed();
    for (const char* k : KTokens)
        if (t.compare(QLatin1String(k), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Reduces a name to the two VFOs the handlers know. Whatever is not VFOB or SUB becomes VFOA,
// unknown text included, so callers must use IsVfoToken first where that matters.
QString NormalizeVfoToken(const QString& AText)
{
    const QString t = AText.trimmed();
    if (t.compare(QLatin1String("VFOB"), Qt::CaseInsensitive) == 0 ||
        t.compare(QLatin1String("SUB"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("VFOB");
    return QStringLiteral("VFOA");
}

namespace {

// A decimal number in the invariant format; never infinite or NaN.
std::optional<double> ParseDecimal(const QString& AText)
{
    const auto v = Model::Numbers::ParseDouble(AText.trimmed());
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return v;
}

// A 32-bit whole number, or ADefault for text that is not one.
std::int32_t ParseInt32(const QString& AText, std::int32_t ADefault)
{
    const auto v = Model::Numbers::ParseInt64(AText.trimmed());
    if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
        return ADefault;
    return std::int32_t(*v);
}

double Clamp01(double AValue)
{
    return Model::Numbers::ClampLo(AValue, 0.0, 1.0);
}

} // namespace

// Accepts whole and decimal text, as Hamlib clients send frequencies like "14074000.000000". AHz
// is written only on success.
bool TryParsePositiveHz(const QString& AText, std::int64_t& AHz)
{
    const QString t = AText.trimmed();
    // Whole numbers are taken as 64-bit integers and skip the detour through floating point. One
    // that is out of range fails at once, without a second try as a decimal.
    if (const auto i = Model::Numbers::ParseInt64(t)) {
        if (*i > 0 && *i <= Model::Numbers::kMaxFrequencyHz) {
            AHz = *i;
            return true;
        }
        return false;
    }
    const auto d = ParseDecimal(t);
    // The limit is tested before rounding, so the value is known to fit when it is converted to an
    // integer.
    if (!d || !(*d > 0) || *d > double(Model::Numbers::kMaxFrequencyHz))
        return false;
    const std::int64_t r = RoundHalfEven(*d);
    // A small fraction passes the test above but rounds to nothing: 0.4 becomes 0 and is refused.
    if (r <= 0)
        return false;
    AHz = r;
    return true;
}

// Unknown modes become USB, so a mode reply is never empty. Names shared with Hamlib pass through
// in upper case, while digital names such as FT8 turn into the packet mode of their sideband.
QString RigModeToHamlibMode(const QString& AMode)
{
    const QString m = AMode.trimmed().toUpper();
    static const char* const KSame[] = {"USB", "LSB", "CW",  "CWR",    "RTTY",   "RTTYR",
                                        "AM",  "FM",  "WFM", "PKTUSB", "PKTLSB", "PKTFM"};
    for (const char* s : KSame)
        if (m == QLatin1String(s))
            return m;
    if (m == QLatin1String("DIGU") || m == QLatin1String("FT8") || m == QLatin1String("FT4") ||
        m == QLatin1String("DATA-U"))
        return QStringLiteral("PKTUSB");
    if (m == QLatin1String("DIGL") || m == QLatin1String("DATA-L"))
        return QStringLiteral("PKTLSB");
    return QStringLiteral("USB");
}

// This is not the exact inverse of RigModeToHamlibMode: WFM and PKTFM both become FM, and RTTYR
// becomes RTTY. The frequency matters only for names that none of the tests match, which go to
// LogModeToRigMode.
QString HamlibModeToRigMode(const QString& AMode, std::int64_t AFreqHz)
{
    const QString m = AMode.trimmed().toUpper();
    if (m == QLatin1String("PKTUSB") || m == QLatin1String("DATA-U") || m == QLatin1String("DIGU"))
        return QStringLiteral("PKTUSB");
    if (m == QLatin1String("PKTLSB") || m == QLatin1String("DATA-L") || m == QLatin1String("DIGL"))
        return QStringLiteral("PKTLSB");
    if (m == QLatin1String("PKTFM") || m == QLatin1String("WFM") || m == QLatin1String("FMN") ||
        m == QLatin1String("FM"))
        return QStringLiteral("FM");
    if (m == QLatin1String("RTTYR") || m == QLatin1String("RTTY"))
        return QStringLiteral("RTTY");
    if (m == QLatin1String("CW") || m == QLatin1String("CWR") || m == QLatin1String("USB") ||
        m == QLatin1String("LSB") || m == QLatin1String("AM"))
        return m;
    return LogModeToRigMode(m, AFreqHz);
}

// Hamlib bit numbers of the functions and levels this server implements. A
// Hamlib client refuses any function or level its dump_state masks do not
// advertise, so the masks are built from the tables the server answers.
namespace {

// A row advertises a function for reading and for setting. Its name also needs a branch in
// FuncState, or get_func answers "not implemented" for something the masks offer.
struct TFuncRow
{
    const char* Name;
    int HamlibBit;
};
constexpr TFuncRow KFuncs[] = {
    {"NB", 1},   {"NR", 9},    {"ANF", 8},   {"COMP", 2}, {"VOX", 3},  {"TUNER", 30},
    {"LOCK", 16}, {"FBKIN", 7}, {"RIT", 24}, {"XIT", 31}, {"TONE", 4}, {"TSQL", 5},
};

// Name is compared with the upper-case argument of get_level, and Label goes before the value in
// an extended reply. A HamlibBit of -1 keeps the level out of the mask while get_level still
// answers it.
struct TLevelRow
{
    const char* Name;
    const char* Label;
    int HamlibBit;
};
// A new row needs its own branch in LevelValue as well, because a name without one falls through
// to the microphone gain.
constexpr TLevelRow KLevels[] = {
    {"STRENGTH", "Strength", 30},
    {"RFPOWER", "RF Power", 12},
    {"RFPOWER_METER", "RF Power Meter", -1}, // names the Hamlib client does not know
    {"RFPOWER_METER_WATTS", "RF Power Watts", -1},
    {"SWR", "SWR", 28},
    {"ALC", "ALC", 29},
    {"PREAMP", "Preamp", 0},
    {"ATT", "Attenuator", 1},
    {"KEYSPD", "Key Speed", 14},
    {"CWPITCH", "CW Pitch", 11},
    {"AF", "AF Gain", 3},
    {"RF", "RF Gain", 4},
    {"SQL", "Squelch", 5},
    {"MICGAIN", "Mic Gain", 13},
};
// Must equal the bit of the RFPOWER row. RFPOWER is the one level CmdSetLevel accepts, so the mask
// of settable levels holds this bit alone.
constexpr int KRfPowerBit = 12;
// Hamlib's VFO operation bits of CPY, XCHG, TUNE and TOGGLE. The client reads
// them only from a version-1 dump ("vfo_ops=" and "done" after the masks) and
// refuses every operation it was not told of.
constexpr std::uint64_t KVfoOps = (1u << 0) | (1u << 1) | (1u << 11) | (1u << 12);

// Pads to eight hexadecimal digits: bit 12 alone gives 0x00001000.
QString HexMask(std::uint64_t AMask)
{
    return QStringLiteral("0x%1").arg(AMask, 8, 16, QLatin1Char('0'));
}

} // namespace

// A client reads the first part of the dump by position, so an added, dropped or moved line
// changes the meaning of those after it. The named entries come last and "done" ends them.
QStringList BuildDumpStateLines(const TRigSnapshot& ASnap)
{
    // The transmit range states its upper power in milliwatts. 100 W gives 100000, and a rig that
    // reports no maximum gets the floor of 10 W, 10000.
    const double limitW = ASnap.MaxPowerWatts > 10.0 ? ASnap.MaxPowerWatts : 10.0;
    std::uint64_t funcs = 0;
    // The one is widened to 64 bits before the shift because XIT uses bit 31, which does not fit a
    // signed int. The table yields 0xc10103be.
    for (const TFuncRow& f : KFuncs)
        funcs |= std::uint64_t(1) << f.HamlibBit;
    std::uint64_t levels = 0;
    // The test skips the rows marked -1, as shifting by a negative count is undefined. The
    // remaining rows yield 0x7000783b.
    for (const TLevelRow& l : KLevels)
        if (l.HamlibBit >= 0)
            levels |= std::uint64_t(1) << l.HamlibBit;
    // The same mask is sent for readable and settable functions. CmdSetFunc can still refuse a
    // single one that the rig side cannot write.
    const QString funcMask = HexMask(funcs);
    return {
        QStringLiteral("1"),
        QStringLiteral("2"),
        QStringLiteral("2"),
        QStringLiteral("100000.000000 1500000000.000000 0x1fff -1 -1 0x3 0x7"),
        QStringLiteral("0 0 0 0 0 0 0"),
        QStringLiteral("1800000.000000 450000000.000000 0x1fff 1000 %1 0x3 0x7")
            .arg(FormatInt(RoundHalfEven(limitW * 1000.0))),
        QStringLiteral("0 0 0 0 0 0 0"),
        QStringLiteral("0x1fff 1"),
        QStringLiteral("0x1fff 10"),
        QStringLiteral("0x1fff 100"),
        QStringLiteral("0x1fff 1000"),
        QStringLiteral("0 0"),
        QStringLiteral("0x0c 2400"),
        QStringLiteral("0x0c 3000"),
        QStringLiteral("0x0c 1800"),
        QStringLiteral("0x82 500"),
        QStringLiteral("0x82 250"),
        QStringLiteral("0xc00 3000"),
        QStringLiteral("0x20 12000"),
        QStringLiteral("0 0"),
        QStringLiteral("9999"),
        QStringLiteral("9999"),
        QStringLiteral("0"),
        QStringLiteral("0"),
        QStringLiteral("10 20"),
        QStringLiteral("6 12 18"),
        funcMask,
        funcMask,
        HexMask(levels),
        HexMask(std::uint64_t(1) << KRfPowerBit),
        QStringLiteral("0"),
        QStringLiteral("0"),
        QStringLiteral("vfo_ops=0x%1").arg(KVfoOps, 0, 16),
        QStringLiteral("done"),
    };
}

// ---- the command table ----

namespace {

// The working state of one command. ProcessCommandLine fills it by position, so a field that is
// added or moved must be matched in that initializer. The references are valid only while that
// call runs. A handler leaves its outcome in Result, Data, Plain, Ext and Quit, and the reply is
// built from those afterwards.
struct TCtx
{
    const TRigSnapshot& Snap;
    const TRigctldConfig& Cfg;
    TRigctldSession& Session;
    const TRigctldDispatch& Dispatch;
    QString Name;
    QString ArgText;
    QStringList Args;
    QString TargetVfo;
    // Index of the first argument after a leading VFO name. For "F VFOB 14074000" it is 1, so
    // Arg(0) is the frequency; handlers that read Args directly see the VFO name too.
    int First = 0;
    int Result = kRprtOk;
    bool Data = false;
    QStringList Plain;
    QStringList Ext;
    bool Quit = false;

    bool Has(int AN) const { return First + AN < Args.size(); }
    // A missing argument reads as empty text, which the number parsers turn into their default.
    // That is how optional arguments work.
    QString Arg(int AN) const { return Has(AN) ? Args[First + AN] : QString(); }
    bool TargetB() const { return TargetVfo == QLatin1String("VFOB"); }
    std::int64_t TargetFreq() const { return TargetB() ? Snap.FreqBHz : Snap.FreqAHz; }

    // Stores the value twice, bare for the plain reply and labelled for the extended one, because
    // the handler does not know which was asked for. Setting Data makes the reply carry values
    // instead of a bare result code.
    void Pair(const char* ALabel, const QString& AValue)
    {
        Data = true;
        Plain.append(AValue);
        Ext.append(QLatin1String(ALabel) + QStringLiteral(": ") + AValue);
    }
    // Returns false so that a check can be written as a condition followed by "|| Fail(code)".
    bool Fail(int ACode)
    {
        Result = ACode;
        return false;
    }
    // With AllowOfflineVfo the commands work on the snapshot without a connected rig.
    bool Reachable() const { return Snap.State == rcsConnected || Cfg.AllowOfflineVfo; }
    bool Reach() { return Reachable() || Fail(kRprtNoRig); }
    // The missing rig is reported before the missing permission, so a client sees the refusal only
    // when a rig could have been tuned.
    bool Write()
    {
        if (!Reachable())
            return Fail(kRprtNoRig);
        if (!Cfg.AllowTuning)
            return Fail(kRprtRefused);
        return true;
    }
    bool Need(int AN) { return Has(AN) || Fail(kRprtInvalid); }
    // A write of the transmit VFO's mode that the rig side could not make is
    // refused instead of acknowledged unmade; the mode VFO B already has needs
    // no write.
    bool TransmitModeWritable(const QString& AMode)
    {
        return CanWriteTransmitVfoMode(Snap) || AMode.compare(Snap.ModeB.trimmed(), Qt::CaseInsensitive) == 0 ||
               Fail(kRprtUnavailable);
    }
    // Without a callback the command counts as accepted. A refusal leaves the busy code in Result,
    // and a later successful Send does not clear it.
    void Send(const TRigctldControlCommand& ACmd)
    {
        if (Dispatch && !Dispatch(ACmd))
            Fail(kRprtBusy);
    }
};

// Only the kind is set; each handler fills in the fields its kind needs and leaves the others at
// their defaults.
TRigctldControlCommand Cmd(TRigctldActionKind AKind)
{
    TRigctldControlCommand c;
    c.Kind = AKind;
    return c;
}

QString Bit(bool AOn)
{
    return AOn ? QStringLiteral("1") : QStringLiteral("0");
}

// Shows at least 100 Hz, so a snapshot without a passband does not report a width of 0.
int PassbandShown(const TRigSnapshot& S)
{
    return S.PassbandHz > 100 ? S.PassbandHz : 100;
}

// Tone argument: tenths of hertz (500..3000), hertz (60..260) or off (about 0).
bool ParseTone(const QString& AText, double& AHz)
{
    const auto v = ParseDecimal(AText);
    if (!v)
        return false;
    // The two ranges do not overlap, so the number itself tells its unit: 885 and 88.5 both give
    // 88.5 Hz, while 300 lies between them and is refused.
    if (std::fabs(*v) < 0.01)
        AHz = 0;
    else if (*v >= 500 && *v <= 3000)
        AHz = *v / 10.0;
    else if (*v >= 60 && *v <= 260)
        AHz = *v;
    else
        return false;
    return true;
}

// The wattage that level 1.0 stands for. LevelValue divides by it and CmdSetLevel multiplies by
// it, so both must use this function for a value to survive the round trip. The floor of 5 W also
// prevents a division by zero.
double PowerScale(const TRigSnapshot& S)
{
    return S.MaxPowerWatts > 5.0 ? S.MaxPowerWatts : 5.0;
}

void CmdQuit(TCtx& C)
{
    C.Quit = true;
}

// Fills the lists without Pair because the plain reply carries the name as well as the value.
void CmdChkVfo(TCtx& C)
{
    C.Data = true;
    C.Plain.append(QStringLiteral("CHKVFO 0"));
    C.Ext.append(QStringLiteral("CHKVFO: 0"));
}

// The extended reply repeats the bare lines, since the dump has no labels.
void CmdDumpState(TCtx& C)
{
    C.Data = true;
    C.Plain = BuildDumpStateLines(C.Snap);
    C.Ext = C.Plain;
}

// Reports power on for an allowed offline VFO too, not just for a connected rig.
void CmdGetPowerstat(TCtx& C)
{
    C.Pair("Power Status", Bit(C.Reachable()));
}

// Acknowledges a command that has no effect here: Result keeps its initial OK and no data is
// added.
void CmdNothing(TCtx&) {}

void CmdGetInfo(TCtx& C)
{
    const QString rig = C.Snap.State == rcsConnected ? C.Snap.RigModel : QStringLiteral("Virtual VFO");
    C.Pair("Info", QStringLiteral("Quillhaven Hamlib rigctld (%1)").arg(rig));
}

// The threshold itself counts as closed: -42.0 answers 0 and -41.9 answers 1.
void CmdGetDcd(TCtx& C)
{
    C.Pair("DCD", Bit(C.Snap.SignalDbOverS9 > -42.0));
}

// A Hamlib client asks for the lock mode before every mode change and skips
// the change unless the answer is 0, so the server answers "not locked".
void CmdGetLockMode(TCtx& C)
{
    C.Pair("Locked", QStringLiteral("0"));
}

void CmdGetFreq(TCtx& C)
{
    if (C.Reach())
        C.Pair("Frequency", FormatInt(C.TargetFreq()));
}

// A write whose argument 0 is a positive number of hertz.
void SendPositiveHz(TCtx& C, TRigctldActionKind AKind)
{
    // Shared by the VFO frequencies and the repeater offset. The lock test further down applies
    // only to the two frequency kinds, so an offset is not held back by it.
    std::int64_t hz = 0;
    if (!C.Write() || !C.Need(0))
        return;
    if (!TryParsePositiveHz(C.Arg(0), hz)) {
        C.Fail(kRprtInvalid);
        return;
    }
    // The dial lock refuses tuning on the rig; a write it would refuse is not acknowledged.
    if ((AKind == rakSetFreqA || AKind == rakSetFreqB) && !FrequencyWritable(C.Snap, AKind == rakSetFreqB, hz)) {
        C.Fail(kRprtRejected);
        return;
    }
    auto c = Cmd(AKind);
    c.FreqHz = hz;
    C.Send(c);
}

void CmdSetFreq(TCtx& C)
{
    SendPositiveHz(C, C.TargetB() ? rakSetFreqB : rakSetFreqA);
}

// The mode follows the target VFO, but the snapshot's one passband is shown for either.
void CmdGetMode(TCtx& C)
{
    if (!C.Reach())
        return;
    C.Pair("Mode", RigModeToHamlibMode(C.TargetB() ? C.Snap.ModeB : C.Snap.ModeA));
    C.Pair("Passband", FormatInt(PassbandShown(C.Snap)));
}

void CmdSetMode(TCtx& C)
{
    if (!C.Write() || !C.Need(0))
        return;
    // VFO B is written through the split command while it is not the active VFO. The ordinary mode
    // command is used otherwise, and only the split path needs the transmit mode to be writable.
    const bool split = C.TargetB() && !C.Snap.IsVfoBActive();
    const QString mode = HamlibModeToRigMode(C.Arg(0), C.TargetFreq());
    if (split && !C.TransmitModeWritable(mode))
        return;
    // A missing or unreadable passband, 0 and negative numbers all select the mode's normal
    // filter, so "M USB", "M USB 0" and "M USB -1" do the same.
    std::int32_t pb = ParseInt32(C.Arg(1), -1);
    if (pb < 1)
        pb = DefaultPassbandHz(mode, rfpNormal);
    auto c = Cmd(split ? rakSetSplitModeAndPassband : rakSetModeAndPassband);
    c.ModeStr = mode;
    c.PassbandHz = pb;
    C.Send(c);
}

// Answers the VFO that ProcessCommandLine settled on, so a VFO name in the request itself is
// echoed back normalized.
void CmdGetVfo(TCtx& C)
{
    C.Pair("VFO", C.TargetVfo);
}

void CmdSetVfo(TCtx& C)
{
    // The VFO name is this command's own argument and is not skipped as a target, hence the direct
    // use of Args.
    if (C.Args.isEmpty()) {
        C.Fail(kRprtInvalid);
        return;
    }
    if (!C.Write())
        return;
    // With the session's own choice cleared, later lines take their target from the active VFO in
    // the snapshot.
    C.Session.ActiveVfo.clear();
    auto c = Cmd(rakSetActiveVfo);
    c.BoolVal = NormalizeVfoToken(C.Args[0]) == QLatin1String("VFOB");
    C.Send(c);
}

void CmdGetPtt(TCtx& C)
{
    C.Pair("PTT", Bit(C.Snap.IsTransmitting));
}

// Releasing the transmitter is always allowed; keying needs the PTT switch and
// a reachable rig but not the tuning switch.
void CmdSetPtt(TCtx& C)
{
    if (!C.Need(0))
        return;
    // The default of -1 makes unreadable text invalid instead of letting it pass for a release.
    // Numbers above 1 key the transmitter just as 1 does.
    const std::int32_t v = ParseInt32(C.Arg(0), -1);
    if (v < 0) {
        C.Fail(kRprtInvalid);
        return;
    }
    if (v >= 1 && !C.Cfg.AllowPttControl) {
        C.Fail(kRprtRefused);
        return;
    }
    if (v >= 1 && !C.Reachable()) {
        C.Fail(kRprtNoRig);
        return;
    }
    C.Session.KeyedPtt = v >= 1;
    auto c = Cmd(rakSetPtt);
    c.BoolVal = v >= 1;
    C.Send(c);
}

void CmdGetSplitVfo(TCtx& C)
{
    C.Pair("Split", Bit(C.Snap.SplitEnabled));
    C.Pair("TX VFO", C.Snap.IsTxOnVfoB() ? QStringLiteral("VFOB") : QStringLiteral("VFOA"));
}

void CmdSetSplitVfo(TCtx& C)
{
    if (!C.Write())
        return;
    if (C.Args.isEmpty()) {
        C.Fail(kRprtInvalid);
        return;
    }
    // Accepts the switch with or without a VFO in front: "S 1 VFOB" reads Args[0] and "S VFOA 1
    // VFOB" reads Args[1], both 1. The transmit VFO named at the end is not used.
    const QString text = IsVfoToken(C.Args[0]) && C.Args.size() >= 2 ? C.Args[1] : C.Args[0];
    auto c = Cmd(rakSetSplitVfo);
    c.BoolVal = ParseInt32(text, 0) != 0;
    C.Send(c);
}

void CmdGetSplitFreq(TCtx& C)
{
    // The transmit frequency is that of the VFO not receiving. CmdSetSplitFreq picks its VFO by
    // the same rule, so a value written there is the one read here.
    C.Pair("TX Frequency", FormatInt(C.Snap.IsRxOnVfoB() ? C.Snap.FreqAHz : C.Snap.FreqBHz));
}

void CmdSetSplitFreq(TCtx& C)
{
    SendPositiveHz(C, C.Snap.IsRxOnVfoB() ? rakSetFreqA : rakSetFreqB);
}

// Shared by the two split reads, so both give mode and passband in the same order after whatever
// the caller added.
void PairSplitMode(TCtx& C)
{
    C.Pair("TX Mode", RigModeToHamlibMode(C.Snap.ModeB));
    C.Pair("TX Passband", FormatInt(PassbandShown(C.Snap)));
}

void CmdGetSplitMode(TCtx& C)
{
    PairSplitMode(C);
}

// A split passband narrower than the mode's normal filter is raised to it.
void CmdSetSplitMode(TCtx& C)
{
    if (!C.Write() || !C.Need(0))
        return;
    const QString mode = HamlibModeToRigMode(C.Arg(0), C.Snap.FreqBHz);
    if (!C.TransmitModeWritable(mode))
        return;
    const std::int32_t def = DefaultPassbandHz(mode, rfpNormal);
    // A missing width takes the default directly; a wider one is kept as sent.
    const std::int32_t pb = ParseInt32(C.Arg(1), def);
    auto c = Cmd(rakSetSplitModeAndPassband);
    c.ModeStr = mode;
    c.PassbandHz = pb > def ? pb : def;
    C.Send(c);
}

void CmdGetSplitFreqMode(TCtx& C)
{
    C.Pair("TX Frequency", FormatInt(C.Snap.FreqBHz));
    PairSplitMode(C);
}

void CmdSetSplitFreqMode(TCtx& C)
{
    std::int64_t hz = 0;
    if (!C.Write() || !C.Need(0) || !C.Need(1))
        return;
    if (!TryParsePositiveHz(C.Arg(0), hz)) {
        C.Fail(kRprtInvalid);
        return;
    }
    // The mode is checked before the first Send, so a mode that cannot be written does not leave
    // the frequency changed on its own.
    if (!C.TransmitModeWritable(HamlibModeToRigMode(C.Arg(1), hz)))
        return;
    auto f = Cmd(rakSetFreqB);
    f.FreqHz = hz;
    // The frequency goes out before the mode. If the dispatch refuses either of them, the busy
    // code remains as the answer for the whole command.
    C.Send(f);
    auto m = Cmd(rakSetSplitModeAndPassband);
    m.ModeStr = HamlibModeToRigMode(C.Arg(1), hz);
    m.PassbandHz = DefaultPassbandHz(m.ModeStr, rfpNormal);
    C.Send(m);
}

void CmdGetRit(TCtx& C)
{
    // An offset that is stored but switched off reads as 0, because the reply has no other way to
    // say that RIT is off.
    C.Pair("RIT", FormatInt(C.Snap.RitEnabled ? C.Snap.RitOffsetHz : 0));
}

void CmdGetXit(TCtx& C)
{
    C.Pair("XIT", FormatInt(C.Snap.XitEnabled ? C.Snap.XitOffsetHz : 0));
}

// RIT or XIT: argument 0 is the offset in hertz (0 when not a number).
void SendOffset(TCtx& C, TRigctldActionKind AKind)
{
    if (!C.Write() || !C.Need(0))
        return;
    auto c = Cmd(AKind);
    c.IntVal = ParseInt32(C.Arg(0), 0);
    C.Send(c);
}

void CmdSetRit(TCtx& C)
{
    SendOffset(C, rakSetRit);
}

// Refused where nothing would write it, rather than acknowledged unmade.
void CmdSetXit(TCtx& C)
{
    // Tested only when the rig is reachable; otherwise SendOffset gets to report the missing rig,
    // which is the more useful code.
    if (C.Reachable() && !CanWriteXit(C.Snap)) {
        C.Fail(kRprtUnavailable);
        return;
    }
    SendOffset(C, rakSetXit);
}

void CmdGetRptrShift(TCtx& C)
{
    if (!C.Reach())
        return;
    // Any duplex state other than minus or plus answers "None", a word CmdSetRptrShift accepts
    // back.
    const TRigDuplexMode d = C.Snap.GetDuplexMode();
    C.Pair("Shift", d == rdmMinus ? QStringLiteral("-") : d == rdmPlus ? QStringLiteral("+") : QStringLiteral("None"));
}

void CmdSetRptrShift(TCtx& C)
{
    if (!C.Write() || !C.Need(0))
        return;
    // The accepted spellings are reduced to three texts, so the receiver of the command has to
    // know only "SIMPLEX", "-" and "+".
    const QString a = C.Arg(0).trimmed().toUpper();
    QString text;
    if (a == QLatin1String("NONE") || a == QLatin1String("0") || a == QLatin1String("SIMPLEX"))
        text = QStringLiteral("SIMPLEX");
    else if (a == QLatin1String("-") || a == QLatin1String("MINUS") || a == QLatin1String("DUP-"))
        text = QStringLiteral("-");
    else if (a == QLatin1String("+") || a == QLatin1String("PLUS") || a == QLatin1String("DUP+"))
        text = QStringLiteral("+");
    else {
        C.Fail(kRprtInvalid);
        return;
    }
    auto c = Cmd(rakSetRepeaterShift);
    c.TextVal = text;
    C.Send(c);
}

void CmdGetRptrOffs(TCtx& C)
{
    if (!C.Reach())
        return;
    std::int64_t off = 0;
    const TRigDuplexMode d = C.Snap.GetDuplexMode();
    // A stored offset wins. Without one, an active shift answers the default for the receive
    // frequency, and simplex answers 0.
    if (C.Snap.RepeaterOffsetHz >= 1)
        off = C.Snap.RepeaterOffsetHz;
    else if (d == rdmMinus || d == rdmPlus)
        off = DefaultRepeaterOffsetHz(C.Snap.GetEffectiveRxFreqHz());
    C.Pair("Offset", FormatInt(off));
}

void CmdSetRptrOffs(TCtx& C)
{
    // The offset has to be positive; its direction is set separately by the repeater shift.
    SendPositiveHz(C, rakSetRepeaterOffset);
}

// Rounds because the product need not be exact in floating point: 88.5 Hz must give 885.
QString Tenths(double AHz)
{
    return FormatInt(RoundHalfEven(AHz * 10.0));
}

void CmdGetCtcssTone(TCtx& C)
{
    // Below 60 Hz, the lowest tone ParseTone takes besides off, the snapshot is treated as having
    // no tone.
    if (C.Reach())
        C.Pair("CTCSS Tone", C.Snap.CtcssToneHz >= 60 ? Tenths(C.Snap.CtcssToneHz) : QStringLiteral("0"));
}

void CmdGetCtcssSql(TCtx& C)
{
    if (!C.Reach())
        return;
    const TRigToneMode m = C.Snap.ToneMode;
    // Without a receive tone of its own the squelch reports the transmit tone.
    if (m == rtmToneSql || m == rtmCross)
        C.Pair("CTCSS Sql", Tenths(C.Snap.RxCtcssToneHz >= 60 ? C.Snap.RxCtcssToneHz : C.Snap.CtcssToneHz));
    else
        C.Pair("CTCSS Sql", QStringLiteral("0"));
}

// An argument of about 0 is valid and is sent on as 0 Hz, which stands for no tone.
void SetTone(TCtx& C, TRigctldActionKind AKind)
{
    double hz = 0;
    if (!C.Write() || !C.Need(0))
        return;
    if (!ParseTone(C.Arg(0), hz)) {
        C.Fail(kRprtInvalid);
        return;
    }
    auto c = Cmd(AKind);
    c.FloatVal = hz;
    C.Send(c);
}

void CmdSetCtcssTone(TCtx& C)
{
    SetTone(C, rakSetCtcssTone);
}

void CmdSetCtcssSql(TCtx& C)
{
    SetTone(C, rakSetCtcssSql);
}

void CmdGetDcs(TCtx& C)
{
    if (!C.Reach())
        return;
    // DCS codes are written with three digits, so 23 answers "023". No code in use answers a
    // single "0".
    if (C.Snap.ToneMode == rtmDcs && C.Snap.DcsCode > 0)
        C.Pair("DCS Code", QStringLiteral("%1").arg(C.Snap.DcsCode, 3, 10, QLatin1Char('0')));
    else
        C.Pair("DCS Code", QStringLiteral("0"));
}

void CmdSetDcs(TCtx& C)
{
    if (!C.Write() || !C.Need(0))
        return;
    std::int32_t code = ParseInt32(C.Arg(0), -1);
    if (code < 0 || code > 777) {
        C.Fail(kRprtInvalid);
        return;
    }
    // Replaces the number by the table entry DcsCodeIndex picks for it, so only listed codes are
    // sent. 0 skips the lookup and goes out unchanged.
    if (code > 0)
        code = DcsCodeAt(DcsCodeIndex(code));
    auto c = Cmd(rakSetDcsCode);
    c.IntVal = code;
    C.Send(c);
}

// XCHG and TOGGLE are the same exchange. The lock holds it back only on a connected rig; for an
// allowed offline VFO it is sent regardless. These operations need to match the bits in KVfoOps.
void CmdVfoOp(TCtx& C)
{
    if (!C.Write() || !C.Need(0))
        return;
    const QString op = C.Arg(0).toUpper();
    if (op == QLatin1String("CPY"))
        C.Send(Cmd(rakVfoOpCopyAB));
    else if (op == QLatin1String("XCHG") || op == QLatin1String("TOGGLE")) {
        // The dial lock refuses the exchange as it refuses tuning.
        if (C.Snap.State == rcsConnected && C.Snap.DialLocked)
            C.Fail(kRprtRejected);
        else
            C.Send(Cmd(rakVfoOpSwapAB));
    }
    else if (op == QLatin1String("TUNE"))
        C.Send(Cmd(rakVfoOpTune));
    else
        C.Fail(kRprtInvalid);
}

// Expects an upper-case name from KLevels, because the last line answers for whatever is left.
// Percentages become fractions, 50 giving "0.500", and power is a fraction of PowerScale.
QString LevelValue(const TRigSnapshot& S, const QString& AName)
{
    const double scale = PowerScale(S);
    if (AName == QLatin1String("STRENGTH"))
        return FormatInt(RoundHalfEven(S.SignalDbOverS9));
    if (AName == QLatin1String("RFPOWER")) {
        // RFPOWER is the setting, so a known setpoint is preferred to the measured power. 25 W set
        // on a 100 W rig gives "0.250" even while the meter reads 0.
        const double w = S.HasPowerSetpoint && S.RfPowerSetWatts > 0 ? S.RfPowerSetWatts : S.RfPowerWatts;
        return FormatFixed(Clamp01(w / scale), 3);
    }
    if (AName == QLatin1String("RFPOWER_METER"))
        return FormatFixed(Clamp01(S.RfPowerWatts / scale), 3);
    if (AName == QLatin1String("RFPOWER_METER_WATTS"))
        return FormatFixed(S.RfPowerWatts, 1);
    // A standing wave ratio cannot be below 1, so a snapshot without a reading shows "1.00".
    if (AName == QLatin1String("SWR"))
        return FormatFixed(S.SwrRatio > 1.0 ? S.SwrRatio : 1.0, 2);
    if (AName == QLatin1String("ALC"))
        return FormatFixed(Clamp01(S.AlcPct / 100.0), 3);
    if (AName == QLatin1String("PREAMP"))
        return FormatInt(S.PreampDb);
    if (AName == QLatin1String("ATT"))
        return FormatInt(S.AttenuatorDb);
    if (AName == QLatin1String("KEYSPD"))
        return FormatInt(S.CwSpeedWpm > 5 ? S.CwSpeedWpm : 5);
    if (AName == QLatin1String("CWPITCH"))
        return FormatInt(S.CwPitchHz > 300 ? S.CwPitchHz : 300);
    if (AName == QLatin1String("AF"))
        return FormatFixed(Clamp01(S.AfGainPct / 100.0), 3);
    if (AName == QLatin1String("RF"))
        return FormatFixed(Clamp01(S.RfGainPct / 100.0), 3);
    if (AName == QLatin1String("SQL"))
        return FormatFixed(Clamp01(S.SquelchPct / 100.0), 3);
    return FormatFixed(Clamp01(S.MicGainPct / 100.0), 3); // MICGAIN
}

// Answers from the snapshot without asking for a reachable rig, so levels can be read offline too.
void CmdGetLevel(TCtx& C)
{
    if (!C.Need(0))
        return;
    const QString name = C.Arg(0).toUpper();
    for (const TLevelRow& l : KLevels) {
        if (name == QLatin1String(l.Name)) {
            C.Pair(l.Label, LevelValue(C.Snap, name));
            return;
        }
    }
    C.Fail(kRprtNotImpl);
}

void CmdSetLevel(TCtx& C)
{
    if (!C.Write() || !C.Need(0) || !C.Need(1))
        return;
    // Other levels are readable but not settable, in line with the settable mask in the dump.
    if (C.Arg(0).compare(QLatin1String("RFPOWER"), Qt::CaseInsensitive) != 0) {
        C.Fail(kRprtNotImpl);
        return;
    }
    const auto v = ParseDecimal(C.Arg(1));
    if (!v) {
        C.Fail(kRprtNotImpl);
        return;
    }
    auto c = Cmd(rakSetRfPowerWatts);
    // The argument is a fraction of full power: 0.5 on a 100 W rig sends 50 W, and 1.7 is held at
    // 100 W.
    c.FloatVal = Clamp01(*v) * PowerScale(C.Snap);
    C.Send(c);
}

// Expects an upper-case name. An unknown one returns false and leaves AOn untouched. TONE and TSQL
// are derived from the tone mode, so both read on in tone squelch and cross mode.
bool FuncState(const TRigSnapshot& S, const QString& AName, bool& AOn)
{
    const TRigToneMode m = S.ToneMode;
    if (AName == QLatin1String("NB"))
        AOn = S.NoiseBlanker;
    else if (AName == QLatin1String("NR"))
        AOn = S.NoiseReduction;
    else if (AName == QLatin1String("ANF"))
        AOn = S.AutoNotch;
    else if (AName == QLatin1String("COMP"))
        AOn = S.CompressorOn;
    else if (AName == QLatin1String("VOX"))
        AOn = S.VoxOn;
    else if (AName == QLatin1String("TUNER"))
        AOn = S.TunerOn;
    else if (AName == QLatin1String("LOCK"))
        AOn = S.DialLocked;
    else if (AName == QLatin1String("FBKIN"))
        AOn = S.BreakInOn;
    else if (AName == QLatin1String("RIT"))
        AOn = S.RitEnabled;
    else if (AName == QLatin1String("XIT"))
        AOn = S.XitEnabled;
    else if (AName == QLatin1String("TONE"))
        AOn = m == rtmToneEnc || m == rtmToneSql || m == rtmCross;
    else if (AName == QLatin1String("TSQL"))
        AOn = m == rtmToneSql || m == rtmCross || S.ToneSqlEnabled;
    else
        return false;
    return true;
}

void CmdGetFunc(TCtx& C)
{
    if (!C.Need(0))
        return;
    bool on = false;
    if (!FuncState(C.Snap, C.Arg(0).toUpper(), on)) {
        C.Fail(kRprtNotImpl);
        return;
    }
    C.Pair("Func Status", Bit(on));
}

void CmdSetFunc(TCtx& C)
{
    if (!C.Write() || !C.Need(0) || !C.Need(1))
        return;
    const QString name = C.Arg(0).toUpper();
    if (name == QLatin1String("XIT") && !CanWriteXit(C.Snap)) {
        C.Fail(kRprtUnavailable);
        return;
    }
    // Any number except 0 switches on; text that is not a number switches off.
    const bool on = ParseInt32(C.Arg(1), 0) != 0;
    if (!CanWriteFunc(C.Snap, name, on)) {
        C.Fail(kRprtUnavailable);
        return;
    }
    auto c = Cmd(rakSetFunc);
    c.TextVal = name;
    c.BoolVal = on;
    C.Send(c);
}

// Raw CAT can carry a transmit command of any family, which cannot be told
// apart reliably, so it needs the PTT switch as well as the tuning switch.
void CmdSendCmd(TCtx& C)
{
    if (!C.Write())
        return;
    if (!C.Cfg.AllowPttControl) {
        C.Fail(kRprtRefused);
        return;
    }
    // Takes the argument text as a whole, not the split words, so the spacing inside a CAT command
    // survives.
    const QString text = C.ArgText.trimmed();
    if (text.isEmpty()) {
        C.Fail(kRprtInvalid);
        return;
    }
    auto c = Cmd(rakRawCat);
    c.TextVal = text;
    C.Send(c);
}

// One command with its names and handler. Short is case sensitive, as "f" reads the frequency and
// "F" writes it. Long must be lower case, because typed names are lowered before the lookup.
struct TCommandRow
{
    char Short; // 0: long name only
    const char* Long;
    void (*Run)(TCtx&);
};

// The commands, in the order the protocol lists them. Several long names of
// one command are separate rows sharing the handler.
constexpr TCommandRow KCommands[] = {
    {'q', "quit", CmdQuit},
    {0, "chk_vfo", CmdChkVfo},
    {'1', "dump_caps", CmdDumpState},
    {0, "dump_state", CmdDumpState},
    {0, "get_powerstat", CmdGetPowerstat},
    {0, "set_powerstat", CmdNothing},
    {'_', "get_info", CmdGetInfo},
    {0, "get_dcd", CmdGetDcd},
    {0, "aos", CmdNothing},
    {0, "los", CmdNothing},
    {0, "get_lock_mode", CmdGetLockMode},
    {'f', "get_freq", CmdGetFreq},
    {'F', "set_freq", CmdSetFreq},
    {'m', "get_mode", CmdGetMode},
    {'M', "set_mode", CmdSetMode},
    {'v', "get_vfo", CmdGetVfo},
    {'V', "set_vfo", CmdSetVfo},
    {'t', "get_ptt", CmdGetPtt},
    {'T', "set_ptt", CmdSetPtt},
    {'s', "get_split_vfo", CmdGetSplitVfo},
    {'S', "set_split_vfo", CmdSetSplitVfo},
    {'i', "get_split_freq", CmdGetSplitFreq},
    {'I', "set_split_freq", CmdSetSplitFreq},
    {'x', "get_split_mode", CmdGetSplitMode},
    {'X', "set_split_mode", CmdSetSplitMode},
    {0, "get_split_freq_mode", CmdGetSplitFreqMode},
    {0, "set_split_freq_mode", CmdSetSplitFreqMode},
    {'j', "get_rit", CmdGetRit},
    {'J', "set_rit", CmdSetRit},
    {'z', "get_xit", CmdGetXit},
    {'Z', "set_xit", CmdSetXit},
    {'r', "get_rptr_shift", CmdGetRptrShift},
    {'R', "set_rptr_shift", CmdSetRptrShift},
    {'o', "get_rptr_offs", CmdGetRptrOffs},
    {'O', "set_rptr_offs", CmdSetRptrOffs},
    {'c', "get_ctcss_tone", CmdGetCtcssTone},
    {'C', "set_ctcss_tone", CmdSetCtcssTone},
    {0, "get_ctcss_sql", CmdGetCtcssSql},
    {0, "set_ctcss_sql", CmdSetCtcssSql},
    {'d', "get_dcs_code", CmdGetDcs},
    {0, "get_dcs_sql", CmdGetDcs},
    {'D', "set_dcs_code", CmdSetDcs},
    {0, "set_dcs_sql", CmdSetDcs},
    {'G', "vfo_op", CmdVfoOp},
    {'l', "get_level", CmdGetLevel},
    {'L', "set_level", CmdSetLevel},
    {'u', "get_func", CmdGetFunc},
    {'U', "set_func", CmdSetFunc},
    {'w', "send_cmd", CmdSendCmd},
};

// Rows with Short 0 are skipped, so they can be reached by their long name only.
const TCommandRow* FindShort(QChar AChar)
{
    for (const TCommandRow& r : KCommands)
        if (r.Short != 0 && AChar == QLatin1Char(r.Short))
            return &r;
    return nullptr;
}

const TCommandRow* FindLong(const QString& AName)
{
    for (const TCommandRow& r : KCommands)
        if (AName == QLatin1String(r.Long))
            return &r;
    return nullptr;
}

// Tells whether a line can begin with a long name typed without the backslash. Letters outside
// ASCII are excluded, as no command uses them.
bool IsWordStart(QChar AChar)
{
    return AChar == QLatin1Char('1') || AChar == QLatin1Char('_') ||
           (AChar.unicode() < 128 && AChar.isLetter());
}

QString Rprt(int ACode)
{
    return QStringLiteral("RPRT ") + FormatInt(ACode);
}

} // namespace

QString ProcessCommandLine(const QString& ALine, const TRigSnapshot& ASnap, const TRigctldConfig& AConfig,
                           TRigctldSession& ASession, const TRigctldDispatch& ADispatch, bool& AQuit)
{
    AQuit = false;
    QString line = TrimLow(ALine);
    // A blank line gets no reply at all, while a prefix with nothing after it is answered with a
    // result code.
    if (line.isEmpty())
        return {};

    bool extended = false;
    QString sep = QStringLiteral("\n");
    const QChar p = line[0];
    // A prefix asks for the extended reply, and any but the plus sign also becomes its separator.
    // "+f" puts each part on its own line; ";f" gives "get_freq:;Frequency: 14074000;" and the
    // result code on one line.
    if (p == QLatin1Char('+') || p == QLatin1Char(';') || p == QLatin1Char('|') || p == QLatin1Char(',')) {
        extended = true;
        if (p != QLatin1Char('+'))
            sep = QString(p);
        line = TrimLow(line.mid(1));
        if (line.isEmpty())
            return Rprt(kRprtEmpty) + u'\n';
    }

    TCtx c{ASnap, AConfig, ASession, ADispatch, {}, {}, {}, {}, 0, kRprtOk, false, {}, {}, false};
    const TCommandRow* row = nullptr;
    if (line[0] == QLatin1Char('\\')) {
        const QString rest = line.mid(1);
        const QStringList toks = SplitArgs(rest);
        if (toks.isEmpty())
            return Rprt(kRprtEmpty) + u'\n';
        c.Name = toks[0].toLower();
        // The inner trim puts the name at position 0, so cutting off its length leaves just the
        // arguments.
        c.ArgText = TrimLow(TrimLow(rest).mid(toks[0].size()));
        row = FindLong(c.Name);
        if (!row && c.Name.size() == 1)
            row = FindShort(c.Name[0]);
    } else {
        const QStringList toks = SplitArgs(line);
        const QString first = toks.isEmpty() ? QString() : toks[0];
        // Long names are also taken without a backslash, but only with an underscore or as one of
        // three listed words. Without that list "quit" would be read as "q" with the argument
        // "uit".
        const bool word = line.size() >= 2 && IsWordStart(line[0]) && line[1].unicode() > 32 &&
                          (first.contains(u'_') || first.compare(QLatin1String("aos"), Qt::CaseInsensitive) == 0 ||
                           first.compare(QLatin1String("los"), Qt::CaseInsensitive) == 0 ||
                           first.compare(QLatin1String("quit"), Qt::CaseInsensitive) == 0);
        if (word) {
            c.Name = first.toLower();
            c.ArgText = TrimLow(line.mid(first.size()));
            row = FindLong(c.Name);
        } else {
            // A short command needs no space before its argument: "F14074000" splits into "F" and
            // "14074000".
            c.Name = line.left(1);
            c.ArgText = TrimLow(line.mid(1));
            row = FindShort(line[0]);
        }
    }
    c.Args = SplitArgs(c.ArgText);

    // The session's own VFO comes first, then the rig's active one. A VFO name on the line
    // replaces either, for that line only.
    c.TargetVfo = !ASession.ActiveVfo.isEmpty() ? ASession.ActiveVfo
                  : ASnap.IsVfoBActive()        ? QStringLiteral("VFOB")
                                                : QStringLiteral("VFOA");
    // For these two commands the VFO name is an argument in its own right and must not be skipped.
    const bool vfoCommand = row && (row->Run == CmdSetVfo || row->Run == CmdSetSplitVfo);
    if (!c.Args.isEmpty() && IsVfoToken(c.Args[0]) && !vfoCommand) {
        c.TargetVfo = NormalizeVfoToken(c.Args[0]);
        // Only the index moves on; Args and ArgText keep the VFO name, so an extended reply echoes
        // the line as it was sent.
        c.First = 1;
    }

    if (row)
        row->Run(c);
    else
        c.Result = kRprtNotImpl;

    // Leaving is confirmed in the plain form even after an extended prefix, so this comes before
    // the other replies.
    if (c.Quit) {
        AQuit = true;
        return Rprt(kRprtOk) + u'\n';
    }
    if (extended) {
        const QString longName = row ? QLatin1String(row->Long) : c.Name;
        QStringList lines;
        // The extended reply opens with the long name and the arguments, so "+l STRENGTH" starts
        // with "get_level: STRENGTH". An unknown command is echoed under the name it was sent
        // with.
        lines.append(c.ArgText.isEmpty() ? longName + u':' : longName + QStringLiteral(": ") + c.ArgText);
        // A failed command shows no values, even if its handler had added some before it failed.
        if (c.Result == kRprtOk && c.Data)
            lines.append(c.Ext);
        lines.append(Rprt(c.Result));
        return lines.join(sep) + u'\n';
    }
    // A plain read returns its values alone, one to a line and without a result code. Writes and
    // failures return just the code.
    if (c.Data && c.Result == kRprtOk)
        return c.Plain.join(u'\n') + u'\n';
    return Rprt(c.Result) + u'\n';
}

} // namespace Model::Rigctld
