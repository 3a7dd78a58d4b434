/*
 * Reads one rig-definition file into init, write and status command records, and logs what is
 * wrong with it. FromIni empties the results and walks the sections; the section name picks a
 * loader, which reads the common entries first and then its own. The loaders share FIni, FSection,
 * FEntry and FWasError: the current section and entry have to be set before Err is called, because
 * Err takes the place and the quoted text from them. Err also marks the section as failed, and a
 * loader stores its record only while that mark is clear. The parameter sets are worked out last,
 * from the commands that were stored.
 */
#include "OmniRig.RigCmds.h"

#include "Model.Numbers.h"
#include "OmniRig.IniFile.h"
#include "Model.Text.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace OmniRig {

namespace {

// Indexed by the TRigParam ordinal in both directions, so the order must follow the enum: a
// shifted entry would make a section name select another parameter. Entries left out at the end
// would be null pointers, so a larger RigParamCount needs its name here too.
constexpr std::array<const char*, RigParamCount> kParamNames = {
    "pmNone",     "pmFreq",  "pmFreqA",  "pmFreqB", "pmPitch",  "pmRitOffset", "pmRit0",    "pmVfoAA",
    "pmVfoAB",    "pmVfoBA", "pmVfoBB",  "pmVfoA",  "pmVfoB",   "pmVfoEqual",  "pmVfoSwap", "pmSplitOn",
    "pmSplitOff", "pmRitOn", "pmRitOff", "pmXitOn", "pmXitOff", "pmRx",        "pmTx",      "pmCW_U",
    "pmCW_L",     "pmSSB_U", "pmSSB_L",  "pmDIG_U", "pmDIG_L",  "pmAM",        "pmFM",
};

// Indexed by the TValueFormat ordinal, under the same order rule as kParamNames.
constexpr std::array<const char*, ValueFormatCount> kFormatNames = {
    "vfNone",  "vfText",  "vfBinL",  "vfBinB",   "vfBcdLU",  "vfBcdLS",
    "vfBcdBU", "vfBcdBS", "vfYaesu", "vfDPIcom", "vfTextUD", "vfFloat",
};

// Allowed keys per section kind; a trailing "*" admits every key with that prefix.
constexpr const char* kInitKeys[] = {"COMMAND", "REPLYLENGTH", "REPLYEND", "VALIDATE"};
// VALUE has no star here: a write command carries one value, so "Value1" is refused in a write
// section though a status section takes it.
constexpr const char* kWriteKeys[] = {"COMMAND", "REPLYLENGTH", "REPLYEND", "VALIDATE", "VALUE"};
constexpr const char* kStatusKeys[] = {"COMMAND", "REPLYLENGTH", "REPLYEND", "VALIDATE", "VALUE*", "FLAG*"};

using Model::Text::TrimLow;

// ASCII digits only. QChar's own digit test also accepts digits of other scripts, which
// QByteArray::fromHex does not read.
bool IsHexDigit(QChar C)
{
    const char16_t c = C.unicode();
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// AKeyUpper must already be in upper case, because both comparisons are case-sensitive and the
// tables are upper case.
template <size_t N> bool KeyAllowed(const QString& AKeyUpper, const char* const (&ANames)[N])
{
    for (const char* name : ANames) {
        QString n = QString::fromLatin1(name);
        // "VALUE*" becomes the prefix "VALUE", so "VALUE1" passes and so does "VALUE" with nothing
        // after it.
        if (n.endsWith(u'*')) {
            n.chop(1);
            if (AKeyUpper.startsWith(n))
                return true;
        } else if (AKeyUpper == n) {
            return true;
        }
    }
    return false;
}

std::optional<float> StrToFloat(const QString& AText)
{
    const auto v = Model::Numbers::ParseDouble(TrimLow(AText));
    if (!v)
        return std::nullopt;
    // The range is checked again after narrowing: 1e39 is finite as a double but becomes infinite
    // as a float, and is refused here.
    const float f = float(*v);
    if (!std::isfinite(f))
        return std::nullopt;
    return f;
}

} // namespace

namespace RigCmds {

std::uint32_t ParamSetToInt(TRigParamSet AParams)
{
    // Bit 31 is cleared, so the result stays non-negative when a caller holds it as a signed
    // 32-bit number.
    return AParams.ToInt() & 0x7FFFFFFFu;
}

std::uint32_t ParamToMask(TRigParam AParam)
{
    // The bit number is the ordinal, for example 1 << 1 = 2 for pmFreq. The ordinal must be below
    // 32, or the shift is undefined.
    return 1u << AParam;
}

TRigParam MaskToParam(std::uint32_t AMask)
{
    // Compares whole masks, so 0 and a mask of two bits such as 6 match nothing. The bit of pmNone
    // itself also gives pmNone, so the result alone does not tell these cases apart.
    for (int i = 0; i < RigParamCount; ++i)
        if (AMask == (1u << i))
            return TRigParam(i);
    return pmNone;
}

std::optional<TRigParam> StrToParam(const QString& AName)
{
    // "pmNone" is in the table and is found like the rest; a caller that needs a real parameter
    // has to test for it, as ParseMask does.
    for (int i = 0; i < RigParamCount; ++i)
        if (AName.compare(QLatin1String(kParamNames[size_t(i)]), Qt::CaseInsensitive) == 0)
            return TRigParam(i);
    return std::nullopt;
}

QString ValueFormatToStr(TValueFormat AFormat)
{
    if (int(AFormat) >= ValueFormatCount)
        return {};
    return QString::fromLatin1(kFormatNames[AFormat]);
}

std::optional<TValueFormat> StrToValueFormat(const QString& AName)
{
    for (int i = 0; i < ValueFormatCount; ++i)
        if (AName.compare(QLatin1String(kFormatNames[size_t(i)]), Qt::CaseInsensitive) == 0)
            return TValueFormat(i);
    return std::nullopt;
}

std::optional<std::int32_t> StrToInt32(const QString& AText)
{
    // $FFFFFFFF is no integer here, not -1.
    return ParseIntegerText(TrimLow(AText), false);
}

} // namespace RigCmds

TRigCommands::TRigCommands()
{
    // Mask and value entries separate their fields with "|". The one list object is refilled for
    // each entry, so callers copy the fields out before they go on.
    FList.SetDelimiter(u'|');
}

TRigCommands::~TRigCommands() = default;

QString TRigCommands::ParamToStr(TRigParam AParam)
{
    if (int(AParam) >= RigParamCount)
        return {};
    return QString::fromLatin1(kParamNames[AParam]);
}

QString TRigCommands::ParamListToStr(TRigParamSet AParams)
{
    QStringList names;
    for (int i = 0; i < RigParamCount; ++i)
        if (AParams.Contains(TRigParam(i)))
            names << ParamToStr(TRigParam(i));
    return names.join(u',');
}

// Clears the results before reading, so an object used again keeps nothing of the earlier
// definition even when the new file cannot be loaded.
void TRigCommands::FromIni(const QString& AFileName)
{
    FLog.clear();
    // Only the last suffix is cut: "Rig.v2.ini" gives "Rig.v2".
    RigType = QFileInfo(AFileName).completeBaseName();
    InitCmd.clear();
    StatusCmd.clear();
    // An empty record, seen by its empty Code, is what later marks a parameter as having no write
    // command.
    WriteCmd.fill(TRigCommand());
    ReadableParams.Clear();
    WriteableParams.Clear();

    TIniFile ini;
    if (ini.LoadFromFile(AFileName)) {
        FIni = &ini;
        LoadIni();
        // FIni points at a local object, so it must be reset before that object is gone. EntryText
        // tests for this null.
        FIni = nullptr;
    }
    FSection.clear();
    FEntry.clear();
    FList.Clear();
    ComputeParamSets();
}

void TRigCommands::LoadIni()
{
    for (const QString& section : FIni->Sections()) {
        FSection = section;
        FEntry.clear();
        // Reset for each section, so an error drops the section it occurs in and not the ones
        // after it.
        FWasError = false;
        // A prefix test, so "INIT1" and "Init2" are both init sections. A name with neither prefix
        // is taken for a write section and has to be a parameter name.
        if (section.startsWith(QLatin1String("INIT"), Qt::CaseInsensitive))
            LoadInitSection();
        else if (section.startsWith(QLatin1String("STATUS"), Qt::CaseInsensitive))
            LoadStatusSection();
        else
            LoadWriteSection();
    }
}

QString TRigCommands::EntryText() const
{
    return FIni ? FIni->ReadString(FSection, FEntry) : QString();
}

// Logs one problem and marks the section, but does not stop the caller, so one pass can report
// several problems of a section. AWithText adds the entry's text as the file holds it.
void TRigCommands::Err(const QString& AMessage, bool AWithText)
{
    QString suffix;
    if (AWithText && !FEntry.isEmpty())
        suffix = QStringLiteral("in \"") + EntryText() + u'"';
    // The four texts go in with one arg call, so a "%1" inside a file's own text is not taken for
    // a place to fill.
    FLog << QStringLiteral("[%1].%2:  %3 %4").arg(FSection, FEntry, AMessage, suffix);
    FWasError = true;
}

// Returns false only for a section without entries, which the callers then leave with no log line
// and no command. A bad name still returns true: the error mark keeps the record from being
// stored, while the other entries are checked as well.
bool TRigCommands::ValidEntryNames(TSectionKind AKind)
{
    const QStringList keys = FIni->Keys(FSection);
    if (keys.isEmpty())
        return false;
    for (const QString& key : keys) {
        if (key.isEmpty() || key.startsWith(u';'))
            continue;
        const QString up = key.toUpper();
        bool ok = false;
        switch (AKind) {
        case TSectionKind::Init:
            ok = KeyAllowed(up, kInitKeys);
            break;
        case TSectionKind::Write:
            ok = KeyAllowed(up, kWriteKeys);
            break;
        case TSectionKind::Status:
            ok = KeyAllowed(up, kStatusKeys);
            break;
        }
        if (!ok) {
            // Set before Err so the log line names the offending key.
            FEntry = key;
            Err(QStringLiteral("invalid entry name"), false);
        }
    }
    FEntry.clear();
    return true;
}

// Reads "(text)" or pairs of hex digits with optional dots: "FE.0A" gives the two bytes FE 0A.
// True with empty ABytes means that no bytes were given, which is not a syntax error.
bool TRigCommands::ReadBytes(const QString& AText, TBytes& ABytes)
{
    ABytes.clear();
    const QString t = TrimLow(AText);
    // An absent entry arrives as an empty text and ends here. A single character also counts as no
    // bytes, so callers that need some must test for emptiness.
    if (t.size() < 2)
        return true;
    if (t.startsWith(u'(')) {
        if (!t.endsWith(u')'))
            return false;
        ABytes = ByteFuns::StrToBytes(t.mid(1, t.size() - 2));
        return true;
    }
    // The text has to begin with a digit, not a dot. Dots further on are dropped wherever they
    // stand, so they need not fall between whole bytes.
    if (!IsHexDigit(t[0]))
        return false;
    QString hex = t;
    hex.remove(u'.');
    if (hex.isEmpty() || hex.size() % 2 != 0)
        return false;
    // fromHex skips characters it cannot read, so without this check "1G2H" would pass as the byte
    // 12.
    for (QChar c : hex)
        if (!IsHexDigit(c))
            return false;
    ABytes = QByteArray::fromHex(hex.toLatin1());
    return true;
}

// Sets FEntry first so an error names this entry. Bad text gives an empty result, the same as an
// absent entry, but with the section marked as failed.
TBytes TRigCommands::LoadBytes(const QString& AEntry)
{
    FEntry = AEntry;
    TBytes r;
    if (!ReadBytes(FIni->ReadString(FSection, AEntry), r)) {
        Err(QStringLiteral("invalid byte string"), true);
        r.clear();
    }
    return r;
}

// Parses a Validate or FlagNN text; nullopt-like false on a syntax error.
bool TRigCommands::ParseMask(const QString& AText, TBitMask& AMask)
{
    AMask = TBitMask();
    const QString t = TrimLow(AText);
    if (t.isEmpty())
        return true;
    // One field is a pattern; two are a pattern and a parameter, or a mask and its flags; three
    // are mask, flags and parameter.
    FList.SetDelimText(t);
    const QStringList fields = FList.ToStringList();
    if (fields.size() < 1 || fields.size() > 3)
        return false;

    TBytes first;
    if (!ReadBytes(fields[0], first) || first.isEmpty())
        return false;

    // Splits one pattern into Mask and Flags. In text form "." stands for any byte, in hex form 00
    // does: FE.00.FD gives Mask FF 00 FF and Flags FE 00 FD. The flag of an open position must be
    // 0, since reply AND 0 is 0 and a "." left there would match no reply.
    auto asPattern = [&](TRigParam AParam) {
        const bool text = TrimLow(fields[0]).startsWith(u'(');
        AMask.Mask = TBytes(first.size(), '\0');
        AMask.Flags = first;
        for (qsizetype i = 0; i < first.size(); ++i) {
            const bool dontCare = text ? first[i] == '.' : first[i] == '\0';
            AMask.Mask[i] = dontCare ? '\0' : char(0xFF);
            if (dontCare)
                AMask.Flags[i] = '\0';
        }
        AMask.Param = AParam;
    };

    if (fields.size() == 1) {
        asPattern(pmNone);
        return true;
    }
    if (fields.size() == 2) {
        // The second field is tried as a parameter name first. "pmNone" does not count as one; it
        // goes on to be read as bytes and is refused, as "p" is no hex digit.
        const auto p = RigCmds::StrToParam(fields[1]);
        if (p && *p != pmNone) {
            asPattern(*p);
            return true;
        }
    }
    TBytes flags;
    if (!ReadBytes(fields[1], flags))
        return false;
    // The lengths are not compared here; ValidateMask does that and gives it a message of its own.
    AMask.Mask = first;
    AMask.Flags = flags;
    if (fields.size() == 3) {
        const auto p = RigCmds::StrToParam(fields[2]);
        if (p) {
            AMask.Param = *p;
        } else {
            // Logged here while the function still returns true, so the caller does not add
            // "invalid mask" for the same entry.
            Err(QStringLiteral("invalid parameter name"), false);
        }
    }
    return true;
}

TBitMask TRigCommands::LoadMask(const QString& AEntry)
{
    FEntry = AEntry;
    TBitMask m;
    if (!ParseMask(FIni->ReadString(FSection, AEntry), m)) {
        Err(QStringLiteral("invalid mask"), true);
        m = TBitMask();
    }
    return m;
}

// Reports at most one problem per mask. With AIsValidate the mask belongs to Validate and must
// name no parameter; otherwise it is a FlagNN and must name one.
void TRigCommands::ValidateMask(const TBitMask& AMask, std::int32_t AReplyLength, const TBytes& AReplyEnd,
                                bool AIsValidate)
{
    // This is what an absent Validate entry looks like, and also what callers put in place of a
    // mask already reported as invalid.
    if (AMask.Mask.isEmpty() && AMask.Flags.isEmpty() && AMask.Param == pmNone)
        return;
    if (AMask.Mask.isEmpty() || AMask.Flags.isEmpty() || AMask.Mask.size() != AMask.Flags.size()) {
        Err(QStringLiteral("incorrect mask length"), true);
        return;
    }
    // Checked only when a length is declared; with 0 the reply is delimited in another way and the
    // mask sets its own length.
    if (AReplyLength > 0 && AMask.Mask.size() != AReplyLength) {
        Err(QStringLiteral("mask length <> ReplyLength"), true);
        return;
    }
    if (!AIsValidate) {
        if (AMask.Param == pmNone)
            Err(QStringLiteral("parameter name is missing"), true);
        return;
    }
    if (AMask.Param != pmNone) {
        Err(QStringLiteral("parameter name is not allowed"), true);
        return;
    }
    // An empty ReplyEnd passes, since any byte array ends with an empty one. Open positions hold 0
    // in Flags, so the end bytes must be spelled out in the mask.
    if (!AMask.Flags.endsWith(AReplyEnd))
        Err(QStringLiteral("mask does not end with ReplyEnd"), true);
}

// Fields are start, length, format, multiplier, addend and an optional parameter:
// "5|4|vfBcdLU|1|0|pmFreq" reads four bytes from offset 5. A field that cannot be read is logged
// and keeps its default, and the rest are still read.
TParamValue TRigCommands::StrToValue(const QString& AText, int* AFieldCount)
{
    TParamValue v;
    FList.SetDelimText(AText);
    const QStringList f = FList.ToStringList();
    if (AFieldCount)
        *AFieldCount = int(f.size());
    if (f.isEmpty())
        return v;
    // With more than six fields the first five are still read, so their errors show too. With
    // fewer than five the function must return, because f[3] or f[4] would lie outside the list.
    if (f.size() != 5 && f.size() != 6) {
        Err(QStringLiteral("invalid syntax"), true);
        if (f.size() < 5)
            return v;
    }
    if (f.size() == 6) {
        const auto p = RigCmds::StrToParam(f[5]);
        if (p)
            v.Param = *p;
        else
            Err(QStringLiteral("invalid parameter name"), false);
    }
    if (const auto n = RigCmds::StrToInt32(f[0]))
        v.Start = *n;
    else
        Err(QStringLiteral("invalid Start value"), true);
    if (const auto n = RigCmds::StrToInt32(f[1]))
        v.Len = *n;
    else
        Err(QStringLiteral("invalid Length value"), true);
    if (const auto fmt = RigCmds::StrToValueFormat(f[2]))
        v.Format = *fmt;
    else
        Err(QStringLiteral("invalid format name"), true);
    if (const auto x = StrToFloat(f[3]))
        v.Mult = *x;
    else
        Err(QStringLiteral("invalid Multiplier value"), true);
    if (const auto x = StrToFloat(f[4]))
        v.Add = *x;
    else
        Err(QStringLiteral("invalid Add value"), true);
    return v;
}

void TRigCommands::ValidateValue(const TParamValue& AValue, std::int32_t ALength)
{
    // The caller reports a value without a parameter, so its other fields are not judged here.
    if (AValue.Param == pmNone)
        return;
    // Without a declared length a reply is still never longer than MaxReplyLength.
    const std::int32_t limit = ALength > 0 ? ALength : MaxReplyLength;
    if (AValue.Start < 0 || AValue.Start >= limit)
        Err(QStringLiteral("invalid Start value"), true);
    // The sum is taken in 64 bits: a Start of 2147483647 plus a Len of 1 would overflow a 32-bit
    // integer and could pass the test.
    if (AValue.Len < 0 || std::int64_t(AValue.Start) + AValue.Len > limit)
        Err(QStringLiteral("invalid Length value"), true);
    // Also catches a multiplier that could not be read, since it stays 0. A factor of 0 would turn
    // any reading into the addend alone.
    if (!(AValue.Mult > 0))
        Err(QStringLiteral("invalid Multiplier value"), true);
}

// A write value replaces bytes of its command, so it must lie inside them: a length
// beyond the command would otherwise size the value's bytes when a write is built.
void TRigCommands::ValidateWriteValue(const TParamValue& AValue, const TBytes& ACode)
{
    // Without a code the section has failed already.
    if (ACode.isEmpty() || (AValue.Format == vfNone && AValue.Len == 0))
        return;
    // Offsets count from 0: in a command of 11 bytes, Start 5 with Len 6 just fits, and Len 7
    // fails.
    if (AValue.Start < 0 || AValue.Start >= ACode.size())
        Err(QStringLiteral("invalid Start value"), true);
    if (AValue.Len < 0 || std::int64_t(AValue.Start) + AValue.Len > ACode.size())
        Err(QStringLiteral("invalid Length value"), true);
}

// Reads on after an error so the log is complete. ReplyLength and ReplyEnd must be read before the
// Validate mask is judged, because the mask is compared with both.
TRigCommand TRigCommands::LoadCommon()
{
    TRigCommand cmd;
    cmd.Code = LoadBytes(QStringLiteral("Command"));
    if (cmd.Code.isEmpty())
        Err(QStringLiteral("command code is missing"), true);

    FEntry = QStringLiteral("ReplyLength");
    // Text that is no integer counts as 0, the same as an absent entry: no declared length, and no
    // log line.
    cmd.ReplyLength = RigCmds::StrToInt32(FIni->ReadString(FSection, FEntry)).value_or(0);
    if (cmd.ReplyLength < 0 || cmd.ReplyLength > MaxReplyLength)
        Err(QStringLiteral("invalid integer"), true);

    cmd.ReplyEnd = LoadBytes(QStringLiteral("ReplyEnd"));
    cmd.Validation = LoadMask(QStringLiteral("Validate"));
    // FEntry still names "Validate" here, set by LoadMask, so the errors point at the right entry.
    ValidateMask(cmd.Validation, cmd.ReplyLength, cmd.ReplyEnd, true);
    return cmd;
}

void TRigCommands::LoadInitSection()
{
    if (!ValidEntryNames(TSectionKind::Init))
        return;
    TRigCommand cmd = LoadCommon();
    // The position in InitCmd is the command's number later on, so a dropped section leaves no
    // gap.
    if (!FWasError)
        InitCmd.push_back(cmd);
}

void TRigCommands::LoadWriteSection()
{
    const auto param = RigCmds::StrToParam(FSection);
    if (!param) {
        Err(QStringLiteral("invalid parameter name"), false);
        return;
    }
    if (!ValidEntryNames(TSectionKind::Write))
        return;
    TRigCommand cmd = LoadCommon();

    FEntry = QStringLiteral("Value");
    int fields = 0;
    cmd.Value = StrToValue(FIni->ReadString(FSection, FEntry), &fields);
    // A write section takes its parameter from the section name, so a sixth field is an error, and
    // Param is cleared whatever it held.
    if (fields == 6)
        Err(QStringLiteral("parameter name is not allowed"), true);
    cmd.Value.Param = pmNone;
    // With fewer than five fields Start and Len were never read, and there is no place to check.
    if (fields >= 5)
        ValidateWriteValue(cmd.Value, cmd.Code);
    // Numeric parameters need a value of some length and the others must have none. An absent
    // Value entry leaves Len at 0, which is how it is noticed.
    if (IsNumericParam(*param)) {
        if (cmd.Value.Len == 0)
            Err(QStringLiteral("Value is missing"), true);
    } else if (cmd.Value.Len > 0) {
        Err(QStringLiteral("parameter does not require a value"), false);
    }
    if (!FWasError)
        WriteCmd[*param] = cmd;
}

void TRigCommands::LoadStatusSection()
{
    if (!ValidEntryNames(TSectionKind::Status))
        return;
    TRigCommand cmd = LoadCommon();

    // The next check is about the section as a whole, so the log line must name no entry.
    FEntry.clear();
    if (cmd.ReplyLength == 0 && cmd.ReplyEnd.isEmpty())
        Err(QStringLiteral("ReplyLength or ReplyEnd must be specified"), false);
    // Without a declared length the mask gives the reply's size, and values must lie inside it. If
    // both are 0, ValidateValue uses MaxReplyLength.
    const std::int32_t len = std::max<std::int32_t>(cmd.ReplyLength, std::int32_t(cmd.Validation.Mask.size()));

    for (const QString& key : FIni->Keys(FSection)) {
        const QString up = key.toUpper();
        if (up.startsWith(QLatin1String("VALUE"))) {
            FEntry = key;
            // Errors do not stop the loop, and even a bad value is added: the failed section is
            // dropped at the end anyway, and the list must not look empty to the check after the
            // loop.
            const TParamValue v = StrToValue(FIni->ReadString(FSection, key));
            ValidateValue(v, len);
            if (v.Param == pmNone)
                Err(QStringLiteral("parameter name is missing"), true);
            else if (!IsNumericParam(v.Param))
                Err(QStringLiteral("parameter must be of numeric type"), true);
            cmd.Values.push_back(v);
        } else if (up.startsWith(QLatin1String("FLAG"))) {
            FEntry = key;
            // An empty FlagNN would match no reply and report a length error on
            // every poll; it is a flag without a parameter.
            if (TrimLow(FIni->ReadString(FSection, key)).isEmpty()) {
                Err(QStringLiteral("parameter name is missing"), true);
                continue;
            }
            TBitMask m;
            if (!ParseMask(FIni->ReadString(FSection, key), m)) {
                Err(QStringLiteral("invalid mask"), true);
                m = TBitMask();
            }
            ValidateMask(m, cmd.ReplyLength, cmd.ReplyEnd, false);
            cmd.Flags.push_back(m);
        }
    }

    FEntry.clear();
    if (cmd.Values.empty() && cmd.Flags.empty())
        Err(QStringLiteral("at least one ValueNN or FlagNN must be defined"), false);
    if (!FWasError)
        StatusCmd.push_back(cmd);
}

// Takes the largest of the declared sizes and value ends: Start 5 with Len 4 needs 9 bytes. Empty
// write slots add nothing. Sums are 64-bit and the result is capped before it is narrowed, so the
// cast cannot lose bits.
std::int32_t TRigCommands::LongestReply() const
{
    std::int64_t longest = 0;
    const auto take = [&longest](const TRigCommand& ACmd) {
        longest =
            std::max<std::int64_t>({longest, ACmd.ReplyLength, ACmd.Validation.Mask.size(), ACmd.ReplyEnd.size()});
        for (const TParamValue& v : ACmd.Values)
            longest = std::max<std::int64_t>(longest, std::int64_t(v.Start) + v.Len);
    };
    for (const TRigCommand& cmd : InitCmd)
        take(cmd);
    for (const TRigCommand& cmd : WriteCmd)
        take(cmd);
    for (const TRigCommand& cmd : StatusCmd)
        take(cmd);
    return std::int32_t(std::min<std::int64_t>(longest, MaxReplyLength));
}

// Must run after loading, since it looks only at stored commands: a parameter named in a dropped
// section is neither readable nor writeable through it.
void TRigCommands::ComputeParamSets()
{
    ReadableParams.Clear();
    WriteableParams.Clear();
    for (const TRigCommand& cmd : StatusCmd) {
        for (const TParamValue& v : cmd.Values)
            if (v.Param != pmNone)
                ReadableParams.Include(v.Param);
        for (const TBitMask& f : cmd.Flags)
            if (f.Param != pmNone)
                ReadableParams.Include(f.Param);
    }
    for (int i = 0; i < RigParamCount; ++i)
        if (!WriteCmd[size_t(i)].Code.isEmpty())
            WriteableParams.Include(TRigParam(i));
}

} // namespace OmniRig
