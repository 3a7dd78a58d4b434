// The validator of TRigIniEditorService: byte strings, the line pass, the two key
// passes per section, and the engine check.
#include "Service.RigIniEditor.h"

#include "Model.Numbers.h"
#include "OmniRig.RigCmds.h"
#include "Model.Text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <thread>

namespace Service::RigIniEditor {

namespace {

using Model::Text::TrimLow;

// Masking with 0xFF keeps the result at two digits whatever the int holds: 10 gives "0A" and 255
// gives "FF".
QString Hex2(int AByte)
{
    return QString::number(AByte & 0xFF, 16).toUpper().rightJustified(2, u'0');
}

// Four digits is a minimum, not a limit: rightJustified pads but does not cut here, so U+20AC
// shows as "20AC" while a code point such as 0x1F600 keeps its five digits.
QString Hex4(uint ACode)
{
    return QString::number(ACode, 16).toUpper().rightJustified(4, u'0');
}

// Takes 64 bits so that qsizetype sizes and int32 values share one path. It returns a QString
// because the multi-argument form of QString::arg accepts strings only; that form fills its
// markers in one pass, so a "%1" inside the user's text is not replaced a second time.
QString Num(std::int64_t AValue)
{
    return QString::number(AValue);
}

bool IsHexDigit(char32_t C)
{
    return (C >= U'0' && C <= U'9') || (C >= U'A' && C <= U'F') || (C >= U'a' && C <= U'f');
}

// Precondition: C has passed IsHexDigit. The last return assumes a lower-case letter, so any other
// character would give a meaningless number.
int HexValue(char32_t C)
{
    if (C >= U'0' && C <= U'9')
        return int(C - U'0');
    if (C >= U'A' && C <= U'F')
        return int(C - U'A' + 10);
    return int(C - U'a' + 10);
}

// Goes through UCS-4 because a code point above U+FFFF needs two QChars, which fromUcs4 produces.
QString CodePointText(char32_t C)
{
    return QString::fromUcs4(&C, 1);
}

// Returns true for an empty string, so callers that need at least one digit test isEmpty
// themselves. Only ASCII 0 to 9 count, not the digits of other scripts.
bool AllDigits(const QString& S)
{
    for (QChar c : S)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// One Key=Value line, both sides trimmed. Key keeps the spelling of the file for use in messages;
// comparisons are made on an upper-case copy.
struct TEntry
{
    QString Key;
    QString Value;
    std::int32_t LineNumber = 1;
};

// One section as collected by the line pass, before its name has been checked. Entries stay in
// file order and include duplicates, which CheckSection needs to report them. An empty list is
// valid and has its own meaning there.
struct TSection
{
    QString RawName;
    std::int32_t HeaderLine = 1;
    std::vector<TEntry> Entries;
};

// Decides which keys a section may hold and what a Value range is measured against: the command
// for Write, the reply for Status.
enum class TKind
{
    Init,
    Write,
    Status
};

void AddDiagnostic(std::vector<TRigIniDiagnostic>& AList, TRigIniSeverity ASeverity, std::int32_t ALine,
                   const QString& ASection, const QString& AKey, const QString& AMessage, const QString& ASuggestion)
{
    TRigIniDiagnostic d;
    d.Severity = ASeverity;
    // Line numbers are 1-based, so anything lower is raised to 1 and a diagnostic always points at
    // a real line position.
    d.LineNumber = ALine < 1 ? 1 : ALine;
    d.SectionName = ASection;
    d.KeyName = AKey;
    d.Message = AMessage;
    d.Suggestion = ASuggestion;
    AList.push_back(std::move(d));
}

using Model::Text::SplitLines;
using Model::Text::WithoutByteOrderMark;

// The first character of a line that a Latin-1 file cannot hold, with its 1-based column.
bool FindNonLatin1(const QString& ALine, char32_t& AChar, qsizetype& AColumn)
{
    // Counts code points, not QChars, so a character stored as a surrogate pair moves the column
    // by one. The outputs are written only when the function returns true.
    qsizetype column = 0;
    for (const char32_t c : ALine.toUcs4()) {
        ++column;
        if (c > 0xFF) {
            AChar = c;
            AColumn = column;
            return true;
        }
    }
    return false;
}

// State of one section while its entries are checked.
struct TSectionState
{
    bool HasCommand = false;
    // Stays 0 when Command is missing or cannot be parsed; CheckValueFields then skips the range
    // check instead of reporting a follow-up error.
    qsizetype CommandLength = 0;
    // 0 means that no usable length is known, either because the key is absent, was set to 0, or
    // was rejected. The cross checks compare only when it is above 0.
    std::int32_t ReplyLength = 0;
    std::int32_t ReplyLengthLine = 1;
    QByteArray ReplyEnd;
    bool HasReplyEnd = false;
    // The mask supplies the length of the Validate entry; the pattern next to it supplies the
    // bytes compared with ReplyEnd. Both are set together and have the same size.
    QByteArray ValidateMask;
    QByteArray ValidatePattern;
    bool HasValidate = false;
    std::int32_t ValidateLine = 1;
    // This flag and HasDecoder are filled by SecondPassEntry, unlike the fields above them, so
    // they may be read only after the second loop in CheckSection.
    bool HasWriteValue = false;
    bool HasDecoder = false;
};

// Run first splits the whole text into FSections, then hands each section to CheckSection, which
// runs FirstPassEntry over the entries, compares the collected state, and runs SecondPassEntry
// over the same entries. Findings go straight into the caller's report. The containers are not
// cleared, so an instance serves one Run; a second call would check the earlier sections again.
class TValidator
{
public:
    // Only references are kept: the report must outlive the validator, and FDiag is the
    // Diagnostics list of that same report.
    explicit TValidator(TRigIniValidationReport& AReport) : FReport(AReport), FDiag(AReport.Diagnostics) {}

    void Run(const QString& AText);

private:
    void Add(TRigIniSeverity ASeverity, std::int32_t ALine, const QString& ASection, const QString& AKey,
             const QString& AMessage, const QString& ASuggestion)
    {
        AddDiagnostic(FDiag, ASeverity, ALine, ASection, AKey, AMessage, ASuggestion);
    }
    void CheckSection(const TSection& ASection);
    void FirstPassEntry(const TSection& ASection, TKind AKind, const TEntry& AEntry, TSectionState& AState);
    void SecondPassEntry(const TSection& ASection, TKind AKind, const QString& ACanonical, bool ANumeric,
                         const TEntry& AEntry, TSectionState& AState, std::int32_t AExpectedReply);
    void CheckValueFields(const TSection& ASection, TKind AKind, const TEntry& AEntry, const QStringList& AFields,
                          const TSectionState& AState, std::int32_t AExpectedReply);
    void CheckFlag(const TSection& ASection, const TEntry& AEntry, const TSectionState& AState);

    TRigIniValidationReport& FReport;
    std::vector<TRigIniDiagnostic>& FDiag;
    std::vector<TSection> FSections;
    QHash<QString, std::int32_t> FWriteSectionLines; // canonical name -> first header line
    // Names already put into DefinedSections. The set answers the lookup, while the list in the
    // report keeps the order of first appearance.
    QSet<QString> FDefined;
};

// Diagnostics are added in the order they are found: those of the line pass for the whole text
// come first, then those of each section. The list is therefore not sorted by line number.
void TValidator::Run(const QString& AText)
{
    const QStringList lines = SplitLines(WithoutByteOrderMark(AText));
    bool hasCurrent = false;
    TSection current;
    // Stores the open section, if there is one, and starts a blank one. The reassignment matters
    // because a moved-from object has no dependable content, and the next header fills only some
    // of its fields.
    auto closeCurrent = [&] {
        if (hasCurrent)
            FSections.push_back(std::move(current));
        current = TSection();
        hasCurrent = false;
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::int32_t lineNo = std::int32_t(i + 1);
        // Syntax is judged on the trimmed line, while the Latin-1 check below uses the untrimmed
        // one so that its column matches the position in the file.
        const QString line = TrimLow(lines[i]);
        // The file is stored in Latin-1: a character outside it would be lost.
        char32_t bad = 0;
        qsizetype column = 0;
        // Runs before comments are skipped, because comment text is stored in the file too. A bad
        // character does not end the work on the line: it is still parsed, so further errors on it
        // are reported in the same run. Only the first such character of a line is named.
        if (FindNonLatin1(lines[i], bad, column)) {
            Add(risError, lineNo, hasCurrent ? current.RawName : QString(), QString(),
                QStringLiteral("Character \"%1\" (U+%2) at column %3 cannot be stored in a rig definition file "
                               "(Latin-1 only).")
                    .arg(CodePointText(bad), Hex4(uint(bad)), Num(column)),
                QStringLiteral("Replace it with a Latin-1 character; rig definitions are read byte by byte as "
                               "Latin-1 (use hex notation for other bytes)."));
        }
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            // The previous section ends here even if the new header turns out to be malformed.
            // Otherwise the entries below a broken header would be added to the section above it.
            closeCurrent();
            const qsizetype close = line.indexOf(u']');
            if (close > 0) {
                current.RawName = TrimLow(line.mid(1, close - 1));
                current.HeaderLine = lineNo;
                hasCurrent = true;
                // A comment may follow the bracket, as in "[INIT] ; note". Other text is reported,
                // but the section is still opened so that its entries get checked.
                const QString rest = TrimLow(line.mid(close + 1));
                if (!rest.isEmpty() && !rest.startsWith(u';')) {
                    Add(risError, lineNo, current.RawName, QString(),
                        QStringLiteral("Unexpected text \"%1\" after closing \"]\" on section header.").arg(rest),
                        QStringLiteral("Place comments after a semicolon \";\" or move key=value assignments onto "
                                       "the next line."));
                }
            } else {
                Add(risError, lineNo, QString(), QString(),
                    QStringLiteral("Malformed section header \"%1\": missing closing \"]\" or empty section name.")
                        .arg(line),
                    QStringLiteral("Format section headers as [SectionName], for example [INIT], [pmFreqA], or "
                                   "[STATUS1]."));
            }
            continue;
        }
        if (hasCurrent) {
            // The first "=" splits the line, so the value may itself contain "=" and may be empty.
            // Nothing cuts off a trailing comment: "ReplyLength=3 ; note" yields the value "3 ;
            // note", which later fails as a number. An "=" at index 0 would leave no key and is an
            // error.
            const qsizetype eq = line.indexOf(u'=');
            if (eq > 0) {
                current.Entries.push_back({TrimLow(line.left(eq)), TrimLow(line.mid(eq + 1)), lineNo});
            } else {
                Add(risError, lineNo, current.RawName, QString(),
                    QStringLiteral("Invalid syntax \"%1\": expected Key=Value assignment or \";\" comment.").arg(line),
                    QStringLiteral("Prefix descriptive notes with \";\" or write a valid Key=Value entry."));
            }
            continue;
        }
        Add(risError, lineNo, QString(), QString(),
            QStringLiteral("Statement \"%1\" appears before any [Section] header.").arg(line),
            QStringLiteral("Prefix comments with \";\" or add a section header such as [INIT] above this line."));
    }
    // The last section has no following header to close it.
    closeCurrent();

    // Counts every section whose header was accepted, including those with an unknown name or
    // without entries; ActiveCommandCount is the narrower number.
    FReport.SectionCount = std::int32_t(FSections.size());
    if (FSections.empty()) {
        Add(risError, 1, QString(), QString(), QStringLiteral("INI file contains no OmniRig [Section] definitions."),
            QStringLiteral("Add at least one command or [STATUS1] section (or choose a Starter Template)."));
    }
    // Starts only after all lines are read, since a section is complete only when the next header
    // or the end of the text is reached.
    for (const TSection& s : FSections)
        CheckSection(s);
}

// The order inside matters. The name decides the kind, the first loop collects lengths and
// patterns from all entries, the comparisons use them, and only then can the second loop check
// positions within the command or reply. Entries may stand in any order in the file, so a Value1
// line above ReplyLength is still checked against that length.
void TValidator::CheckSection(const TSection& ASection)
{
    const QString& name = ASection.RawName;
    const std::int32_t header = ASection.HeaderLine;
    TKind kind = TKind::Write;
    QString canonical;
    bool numeric = false;
    // A prefix test, so "INIT2" and "init" both count. "INITX" gets a warning for its suffix "X"
    // but is still checked as an initialization section.
    if (name.startsWith(QLatin1String("INIT"), Qt::CaseInsensitive)) {
        kind = TKind::Init;
        const QString rest = name.mid(4);
        if (!rest.isEmpty() && !AllDigits(rest)) {
            Add(risWarning, header, name, QString(),
                QStringLiteral("Unusual initialization section name \"[%1]\".").arg(name),
                QStringLiteral("Prefer [INIT] or numbered [INIT1], [INIT2], [INIT3] sections."));
        }
    } else if (name.startsWith(QLatin1String("STATUS"), Qt::CaseInsensitive)) {
        kind = TKind::Status;
        const QString rest = name.mid(6);
        // AllDigits accepts an empty string, so the missing suffix of a bare [STATUS] has to be
        // tested separately. It is only a warning, and the section is checked like a numbered one.
        if (rest.isEmpty() || !AllDigits(rest)) {
            Add(risWarning, header, name, QString(),
                QStringLiteral("Status section \"[%1]\" has no numeric suffix.").arg(name),
                QStringLiteral("Prefer numbered status sections: [STATUS1], [STATUS2], [STATUS3], ..."));
        }
    } else if (!TryResolveRigParamName(name, canonical, numeric)) {
        Add(risError, header, name, QString(), QStringLiteral("Unknown OmniRig section \"[%1]\".").arg(name),
            QStringLiteral("Valid sections are [INIT*], [STATUS*], or the 30 rig parameters ([pmFreqA], [pmFreqB], "
                           "[pmFreq], [pmPitch], [pmRitOffset], [pmRit0], [pmVfo*], [pmSplit*], [pmRit*], [pmXit*], "
                           "[pmRx], [pmTx], [pmCW_U]..[pmFM])."));
        // Without a known kind there are no key rules to apply, so the entries are left unchecked
        // and the section counts as neither active nor defined.
        return;
    } else if (name != canonical) {
        Add(risWarning, header, name, QString(),
            QStringLiteral("Non-canonical section casing \"[%1]\" (standard OmniRig casing is \"[%2]\").")
                .arg(name, canonical),
            QStringLiteral("Rename header to [%1] for consistency.").arg(canonical));
    }

    // A header with only comments ("; not supported") marks an unsupported command.
    if (ASection.Entries.empty())
        return;

    // Any entry makes a section active, even if its Command turns out to be missing or invalid.
    // ValidateIniText uses this count to decide whether the engine check has anything to work on.
    ++FReport.ActiveCommandCount;
    // Write sections are recorded under their canonical name, so different spellings merge. INIT
    // and STATUS names are recorded as written, so [STATUS1] and [status1] appear as two names.
    const QString definedName = kind == TKind::Write ? canonical : name;
    if (!FDefined.contains(definedName)) {
        FDefined.insert(definedName);
        FReport.DefinedSections << definedName;
    }
    // Only write sections are tested for duplicates. Sections without entries have returned
    // already, so a commented-out copy of a section raises no warning. The first header line is
    // kept, and a third copy therefore also points to the first.
    if (kind == TKind::Write) {
        const auto it = FWriteSectionLines.constFind(canonical);
        if (it != FWriteSectionLines.cend()) {
            Add(risWarning, header, name, QString(),
                QStringLiteral("Duplicate write section \"[%1]\" (already defined at line %2).")
                    .arg(canonical, Num(*it)),
                QStringLiteral("Remove the duplicate section so only one definition exists for each pm* command."));
        } else {
            FWriteSectionLines.insert(canonical, header);
        }
    }

    TSectionState st;
    st.ReplyLengthLine = header;
    st.ValidateLine = header;
    QHash<QString, std::int32_t> keyLines;
    for (const TEntry& e : ASection.Entries) {
        // Keys are compared without regard to case, so "Value1" and "VALUE1" are duplicates of
        // each other.
        const QString up = e.Key.toUpper();
        const auto seen = keyLines.constFind(up);
        if (seen != keyLines.cend()) {
            Add(risWarning, e.LineNumber, name, e.Key,
                QStringLiteral("Duplicate key \"%1\" in [%2] (first defined at line %3); OmniRig only reads the first "
                               "occurrence.")
                    .arg(e.Key, name, Num(*seen)),
                QStringLiteral("Rename sequential decoders to Value1, Value2 / Flag1, Flag2 or delete the duplicate "
                               "line."));
        } else {
            keyLines.insert(up, e.LineNumber);
        }
        // A duplicate entry also goes through the passes, so syntax errors in it are reported
        // along with the warning.
        FirstPassEntry(ASection, kind, e, st);
    }

    // HasCommand is set as soon as the key is seen, so a Command with bad syntax gets its own
    // error but is not reported as missing as well.
    if (!st.HasCommand) {
        Add(risError, header, name, QStringLiteral("Command"),
            QStringLiteral("Section [%1] is missing required Command= entry.").arg(name),
            QStringLiteral("Add Command=(...) or Command=HEX...; or comment out unsupported sections with \"; not "
                           "supported\"."));
    }
    // A reply of fixed length must at least have room for its terminator: with ReplyLength=1 and a
    // two-byte ReplyEnd the test 1 < 2 reports an error.
    if (st.HasReplyEnd && st.ReplyLength > 0 && st.ReplyLength < st.ReplyEnd.size()) {
        Add(risError, st.ReplyLengthLine, name, QStringLiteral("ReplyLength"),
            QStringLiteral("ReplyEnd (%1 bytes) is longer than ReplyLength (%2 bytes).")
                .arg(Num(st.ReplyEnd.size()), Num(st.ReplyLength)),
            QStringLiteral("Increase ReplyLength or shorten ReplyEnd."));
    }
    // Validate must cover the whole reply. "(IF.;)" is 4 bytes, so ReplyLength=4 passes and
    // ReplyLength=5 is an error; without a ReplyLength there is nothing to compare.
    if (st.HasValidate && st.ReplyLength > 0 && st.ReplyLength != st.ValidateMask.size()) {
        Add(risError, st.ValidateLine, name, QStringLiteral("Validate"),
            QStringLiteral("Validate length (%1 bytes) does not equal ReplyLength (%2 bytes).")
                .arg(Num(st.ValidateMask.size()), Num(st.ReplyLength)),
            QStringLiteral("Adjust Validate to %1 bytes or update ReplyLength=%2.")
                .arg(Num(st.ReplyLength), Num(st.ValidateMask.size())));
    }
    // The pattern, not the mask, is compared. For a parenthesised Validate a wildcard "." is
    // stored as byte 0, so "(FA..;)" ends with the terminator of ReplyEnd=(;) whereas "(FA...)"
    // ends in zeros and is reported. For the two-part form the pattern is the Flags half.
    if (st.HasValidate && st.HasReplyEnd && !st.ValidatePattern.endsWith(st.ReplyEnd)) {
        Add(risError, st.ValidateLine, name, QStringLiteral("Validate"),
            QStringLiteral("Validate pattern does not end with the ReplyEnd terminator bytes."),
            QStringLiteral("Ensure the end of Validate matches ReplyEnd (for example ending with \";\" when "
                           "ReplyEnd=(;))."));
    }
    // INIT and write sections may go without any reply description, but a status section must say
    // where its reply ends. A ReplyLength that was rejected as no number or as negative counts as
    // 0, so this error can follow the first one.
    if (kind == TKind::Status && st.ReplyLength == 0 && !st.HasReplyEnd) {
        Add(risError, header, name, QStringLiteral("ReplyLength"),
            QStringLiteral("Status section [%1] must specify ReplyLength (> 0) or ReplyEnd.").arg(name),
            QStringLiteral("Add ReplyEnd=(;) for semicolon-terminated ASCII rigs or ReplyLength=<byte count> for "
                           "binary/BCD rigs."));
    }
    // Either source may be absent and then contributes 0. Validate with 6 bytes and no ReplyLength
    // gives 6. If both are absent the result is 0, which tells CheckValueFields that the reply
    // length is unknown.
    const std::int32_t expected = std::max<std::int32_t>(std::int32_t(st.ValidateMask.size()), st.ReplyLength);

    for (const TEntry& e : ASection.Entries)
        SecondPassEntry(ASection, kind, canonical, numeric, e, st, expected);

    // A Value line with errors still sets HasWriteValue, so this reports only a section with no
    // Value key at all.
    if (kind == TKind::Write && numeric && !st.HasWriteValue) {
        Add(risError, header, name, QStringLiteral("Value"),
            QStringLiteral("Numeric write section [%1] is missing required Value=Start|Len|Format|Mult|Add.")
                .arg(canonical),
            QStringLiteral("Add Value=Start|Len|Format|Mult|Add to specify where the frequency/offset is encoded in "
                           "Command."));
    }
    // As with Value in write sections, a faulty decoder line counts as present. This is a warning
    // because the section is still well formed; it merely produces no state.
    if (kind == TKind::Status && !st.HasDecoder) {
        Add(risWarning, header, name, QString(),
            QStringLiteral("Status section [%1] has no Value* or Flag* lines, so its reply will not update any rig "
                           "state.")
                .arg(name),
            QStringLiteral("Add at least one Value1=... or Flag1=... decoder entry."));
    }
}

// Handles the keys shared by all section kinds and stores their results in AState. Keys the kind
// does not allow are reported and leave the state untouched. Value and Flag keys pass through
// without effect here, since their checks need the finished state of the section.
void TValidator::FirstPassEntry(const TSection& ASection, TKind AKind, const TEntry& AEntry, TSectionState& AState)
{
    const QString& name = ASection.RawName;
    const QString up = AEntry.Key.toUpper();
    const std::int32_t line = AEntry.LineNumber;
    const bool common = up == QLatin1String("COMMAND") || up == QLatin1String("REPLYLENGTH") ||
                        up == QLatin1String("REPLYEND") || up == QLatin1String("VALIDATE");
    switch (AKind) {
    case TKind::Init:
        if (!common) {
            Add(risError, line, name, AEntry.Key,
                QStringLiteral("Key \"%1\" is not allowed in initialization section [%2].").arg(AEntry.Key, name),
                QStringLiteral("INIT sections only accept Command, ReplyLength, ReplyEnd, and Validate."));
            return;
        }
        break;
    case TKind::Write:
        // Write sections take the exact key "Value"; a numbered "Value1" is rejected here,
        // although status sections accept it.
        if (!common && up != QLatin1String("VALUE")) {
            Add(risError, line, name, AEntry.Key,
                QStringLiteral("Key \"%1\" is not valid in write section [%2].").arg(AEntry.Key, name),
                QStringLiteral("Write [pm*] sections only accept Command, Value (for numeric params), ReplyLength, "
                               "ReplyEnd, and Validate."));
            return;
        }
        break;
    case TKind::Status:
        // Prefix tests allow any suffix after Value or Flag. SecondPassEntry uses the same
        // prefixes to choose the decoder check, so the two places must stay in step.
        if (!common && !up.startsWith(QLatin1String("VALUE")) && !up.startsWith(QLatin1String("FLAG"))) {
            Add(risError, line, name, AEntry.Key,
                QStringLiteral("Key \"%1\" is not valid in [%2].").arg(AEntry.Key, name),
                QStringLiteral("STATUS sections accept Command, ReplyLength, ReplyEnd, Validate, Value1..N, and "
                               "Flag1..N."));
            return;
        }
        break;
    }

    QByteArray bytes, mask;
    QString err;
    if (up == QLatin1String("COMMAND")) {
        // Set before parsing, so that a bad value is not followed by a message about a missing
        // Command.
        AState.HasCommand = true;
        // Passing false means that a "." inside parentheses is a literal dot byte, since a command
        // has to be sent exactly as written. In the hex form it remains a separator.
        if (!TRigIniEditorService::TryParseByteString(AEntry.Value, false, bytes, mask, err)) {
            Add(risError, line, name, AEntry.Key, QStringLiteral("Invalid Command byte syntax: ") + err,
                QStringLiteral("Use \"(ASCII;)\" in parentheses or even-length hex pairs such as "
                               "\"FEFE.94.E0.03.FD\"."));
            return;
        }
        // Stored before the limit test, so Value ranges are still measured against the real length
        // of an overlong command.
        AState.CommandLength = bytes.size();
        if (bytes.size() > TRigIniEditorService::KMaxCommandBytes) {
            Add(risError, line, name, AEntry.Key,
                QStringLiteral("Command length (%1 bytes) is out of range (maximum %2 bytes).")
                    .arg(Num(bytes.size()), Num(TRigIniEditorService::KMaxCommandBytes)),
                QStringLiteral("Shorten the CAT command byte sequence."));
        }
    } else if (up == QLatin1String("REPLYLENGTH")) {
        AState.ReplyLengthLine = line;
        std::int32_t v = 0;
        if (!TRigIniEditorService::TryParseWholeNumber(AEntry.Value, v)) {
            Add(risError, line, name, AEntry.Key,
                QStringLiteral("Invalid ReplyLength \"%1\": must be an integer byte count.").arg(AEntry.Value),
                QStringLiteral("Set ReplyLength=0 (no reply / ReplyEnd-terminated) or a positive byte count."));
            // Falls back to "unknown", which switches off the comparisons that would otherwise use
            // a meaningless length.
            AState.ReplyLength = 0;
        } else if (v < 0 || v > TRigIniEditorService::KMaxReplyLength) {
            Add(risError, line, name, AEntry.Key,
                QStringLiteral("ReplyLength (%1) is out of range: must be between 0 and %2 bytes.")
                    .arg(Num(v), Num(TRigIniEditorService::KMaxReplyLength)),
                QStringLiteral("Specify a valid CAT reply length in bytes (0..4096)."));
            // A negative number becomes 0, that is, unknown. A number above the limit is kept, so
            // the length comparisons still run against what the file says.
            AState.ReplyLength = v < 0 ? 0 : v;
        } else {
            // Within the allowed range but above the usual size, so it is a warning and the length
            // is used normally.
            if (v > TRigIniEditorService::KLargeReplyLength) {
                Add(risWarning, line, name, AEntry.Key,
                    QStringLiteral("ReplyLength (%1 bytes) is unusually large for a serial CAT frame.").arg(Num(v)),
                    QStringLiteral("Double-check the transceiver CAT manual for the exact reply frame byte count."));
            }
            AState.ReplyLength = v;
        }
    } else if (up == QLatin1String("REPLYEND")) {
        // "ReplyEnd=" with nothing after it means that no terminator is given; it is not an error
        // in itself.
        if (AEntry.Value.isEmpty())
            return;
        if (!TRigIniEditorService::TryParseByteString(AEntry.Value, false, bytes, mask, err)) {
            Add(risError, line, name, AEntry.Key, QStringLiteral("Invalid ReplyEnd terminator syntax: ") + err,
                QStringLiteral("Use \"(;)\" for ASCII semicolon termination or hex terminator bytes such as "
                               "\"FD\"."));
            return;
        }
        if (bytes.size() > TRigIniEditorService::KMaxReplyEndBytes) {
            Add(risError, line, name, AEntry.Key,
                QStringLiteral("ReplyEnd (%1 bytes) is out of range (maximum %2 bytes).")
                    .arg(Num(bytes.size()), Num(TRigIniEditorService::KMaxReplyEndBytes)),
                QStringLiteral("Keep ReplyEnd to 1..4 terminator bytes (such as \"(;)\" or \"FD\")."));
            // A rejected terminator is removed from the state so that CheckSection does not
            // compare ReplyLength and Validate with it.
            AState.HasReplyEnd = false;
            AState.ReplyEnd.clear();
            return;
        }
        AState.ReplyEnd = bytes;
        AState.HasReplyEnd = true;
    } else if (up == QLatin1String("VALIDATE")) {
        AState.ValidateLine = line;
        // An empty Validate counts as not given, like an empty ReplyEnd.
        if (AEntry.Value.isEmpty())
            return;
        // One field is a pattern, two are Mask|Flags. The tests below go from the count to the
        // specific mistakes, so each bad entry receives the most fitting message.
        const QStringList fields = AEntry.Value.split(u'|');
        if (fields.size() >= 3) {
            Add(risError, line, name, AEntry.Key,
                QStringLiteral("Validate has %1 pipe-separated fields (maximum 2: Mask or Mask|Flags).")
                    .arg(Num(fields.size())),
                QStringLiteral("Use Validate=(IF...;) for ASCII or Validate=HexMask[|HexFlags] for binary replies."));
            return;
        }
        QString canonical;
        bool numeric = false;
        // A parameter name in the second field means the syntax of a Flag line was used. Testing
        // for it before parsing gives that explanation instead of a complaint about non-hex
        // letters.
        if (fields.size() == 2 && TryResolveRigParamName(fields[1], canonical, numeric)) {
            Add(risError, line, name, AEntry.Key,
                QStringLiteral("Validate must not contain parameter name \"%1\".").arg(TrimLow(fields[1])),
                QStringLiteral("Remove the \"|pm*\" suffix from Validate (use Flag1=... in [STATUS*] to decode "
                               "flags)."));
            return;
        }
        if (fields.size() == 1) {
            // Passing true makes "." a wildcard inside parentheses: "(IF.;)" gives the pattern 49
            // 46 00 3B and the mask FF FF 00 FF. For hex input the mask is a copy of the bytes.
            if (!TRigIniEditorService::TryParseByteString(fields[0], true, bytes, mask, err)) {
                Add(risError, line, name, AEntry.Key, QStringLiteral("Invalid Validate pattern: ") + err,
                    QStringLiteral("Use \"(ASCII...)\" where \".\" is wildcard, or hex bytes matching the reply."));
                return;
            }
            AState.ValidateMask = mask;
            AState.ValidatePattern = bytes;
            AState.HasValidate = true;
            return;
        }
        QByteArray maskBytes, flagBytes, unused;
        // If the mask fails, the flags are not parsed, so err describes the first half that went
        // wrong.
        if (!TRigIniEditorService::TryParseByteString(fields[0], false, maskBytes, unused, err) ||
            !TRigIniEditorService::TryParseByteString(fields[1], false, flagBytes, unused, err)) {
            Add(risError, line, name, AEntry.Key, QStringLiteral("Invalid 2-part Validate mask/flags: ") + err,
                QStringLiteral("Ensure both Mask and Flags are valid equal-length byte sequences."));
            return;
        }
        // Equal length is also what allows the bit loop below to index both arrays with the same
        // i.
        if (maskBytes.size() != flagBytes.size()) {
            Add(risError, line, name, AEntry.Key,
                QStringLiteral("Validate Mask length (%1 bytes) does not match Flags length (%2 bytes).")
                    .arg(Num(maskBytes.size()), Num(flagBytes.size())),
                QStringLiteral("Make both halves of Validate=Mask|Flags the exact same byte length."));
            return;
        }
        // Saved before the bits are compared, so a bit conflict does not suppress the length and
        // terminator checks in CheckSection.
        AState.ValidateMask = maskBytes;
        AState.ValidatePattern = flagBytes;
        AState.HasValidate = true;
        for (qsizetype i = 0; i < maskBytes.size(); ++i) {
            const int m = quint8(maskBytes[i]), f = quint8(flagBytes[i]);
            // Finds bits that Flags requires but Mask removes. With Mask F0 and Flags 18, ~F0
            // leaves the low four bits and 18 & 0F is 08, so the entry is an error: a masked reply
            // could never contain that bit. Flags 10 would pass.
            if ((f & ~m) != 0) {
                Add(risError, line, name, AEntry.Key,
                    QStringLiteral("Validate mask hides set bits in Flags at byte index %1 (Mask=$%2, Flags=$%3).")
                        .arg(Num(i), Hex2(m), Hex2(f)),
                    QStringLiteral("Every bit set to 1 in Flags must also be 1 in Mask."));
                // One conflict per entry is enough; the message names the first byte index,
                // counted from 0.
                break;
            }
        }
    }
}

// Checks the entries whose meaning depends on the rest of the section. ACanonical and ANumeric
// carry information only for write sections; for the other kinds they are empty and false.
// AExpectedReply is 0 when the reply length is unknown.
void TValidator::SecondPassEntry(const TSection& ASection, TKind AKind, const QString& ACanonical, bool ANumeric,
                                 const TEntry& AEntry, TSectionState& AState, std::int32_t AExpectedReply)
{
    const QString& name = ASection.RawName;
    const QString up = AEntry.Key.toUpper();
    const std::int32_t line = AEntry.LineNumber;
    if (AKind == TKind::Write && up == QLatin1String("VALUE")) {
        // Set before any check, so that a faulty Value is not also reported as missing.
        AState.HasWriteValue = true;
        if (!ANumeric) {
            Add(risError, line, name, AEntry.Key,
                QStringLiteral("Non-numeric command [%1] must not contain a Value= entry.").arg(ACanonical),
                QStringLiteral("Remove Value= from this section (only pmFreq, pmFreqA, pmFreqB, pmPitch, and "
                               "pmRitOffset take Value=)."));
            return;
        }
        const QStringList fields = AEntry.Value.split(u'|');
        QString param;
        bool numeric = false;
        // Six fields ending in a known parameter is the status form used in a write section, which
        // deserves its own message. If the sixth field is not a known name, the general field
        // count error below applies.
        if (fields.size() == 6 && TryResolveRigParamName(fields[5], param, numeric)) {
            Add(risError, line, name, AEntry.Key,
                QStringLiteral("Write section [%1] Value= must have 5 fields; trailing parameter \"%2\" is only "
                               "allowed in [STATUS*].")
                    .arg(ACanonical, TrimLow(fields[5])),
                QStringLiteral("Use 5 pipe-separated fields: Value=Start|Len|Format|Mult|Add."));
            return;
        }
        // CheckValueFields indexes fields 0 to 4 without testing the size, so the count must be
        // settled before the call.
        if (fields.size() != 5) {
            Add(risError, line, name, AEntry.Key,
                QStringLiteral("Value= in [%1] has %2 field(s); expected 5 fields: Start|Len|Format|Mult|Add.")
                    .arg(ACanonical, Num(fields.size())),
                QStringLiteral("Example: Value=2|9|vfText|1|0"));
            return;
        }
        CheckValueFields(ASection, AKind, AEntry, fields, AState, AExpectedReply);
        return;
    }
    // What remains of INIT and write sections was fully handled in the first pass.
    if (AKind != TKind::Status)
        return;
    if (up.startsWith(QLatin1String("VALUE"))) {
        // Set for any Value key, even a faulty one, so the section is not also reported as having
        // no decoder.
        AState.HasDecoder = true;
        const QStringList fields = AEntry.Value.split(u'|');
        if (fields.size() != 6) {
            Add(risError, line, name, AEntry.Key,
                QStringLiteral("%1 in [%2] has %3 field(s); expected 6 fields: Start|Len|Format|Mult|Add|Param.")
                    .arg(AEntry.Key, name, Num(fields.size())),
                QStringLiteral("Example: Value1=2|9|vfText|1|0|pmFreqA"));
            return;
        }
        // Checks the first five fields only. The sixth, the target parameter, exists only in
        // status sections and is checked below, also when the other fields had errors.
        CheckValueFields(ASection, AKind, AEntry, fields, AState, AExpectedReply);
        const QString target = TrimLow(fields[5]);
        QString canonical;
        bool numeric = false;
        if (TryResolveRigParamName(target, canonical, numeric)) {
            // A Value decoder yields a number, so a target that stands for a state such as a mode
            // is an error. The opposite mix, a numeric target in a Flag line, is only a warning in
            // CheckFlag.
            if (!numeric) {
                Add(risError, line, name, AEntry.Key,
                    QStringLiteral("Parameter \"%1\" is non-numeric and cannot be decoded by %2.")
                        .arg(canonical, AEntry.Key),
                    QStringLiteral("Use Flag1=...||%1 for discrete mode/VFO/PTT/RIT flags.").arg(canonical));
            }
        } else {
            Add(risError, line, name, AEntry.Key,
                QStringLiteral("Unknown OmniRig target parameter \"%1\" in %2.").arg(target, AEntry.Key),
                QStringLiteral("Numeric Value* lines accept pmFreq, pmFreqA, pmFreqB, pmPitch, or pmRitOffset."));
        }
        return;
    }
    if (up.startsWith(QLatin1String("FLAG"))) {
        AState.HasDecoder = true;
        CheckFlag(ASection, AEntry, AState);
    }
}

// Checks the five fields shared by write and status Values. Precondition: AFields has at least
// five items. The fields are judged independently, so one line can yield several diagnostics; the
// checks that combine fields run only if their inputs were readable.
void TValidator::CheckValueFields(const TSection& ASection, TKind AKind, const TEntry& AEntry,
                                  const QStringList& AFields, const TSectionState& AState,
                                  std::int32_t AExpectedReply)
{
    const QString& name = ASection.RawName;
    const std::int32_t line = AEntry.LineNumber;
    const QString& key = AEntry.Key;
    const QString startText = TrimLow(AFields[0]);
    const QString lenText = TrimLow(AFields[1]);
    const QString formatText = TrimLow(AFields[2]);
    const QString multText = TrimLow(AFields[3]);
    const QString addText = TrimLow(AFields[4]);

    // A Start or Len that is no whole number skips the checks that need it.
    std::int32_t start = 0, len = 0;
    const bool startOk = TRigIniEditorService::TryParseWholeNumber(startText, start);
    if (!startOk) {
        Add(risError, line, name, key,
            QStringLiteral("Invalid Value Start offset \"%1\": must be a 0-based integer.").arg(startText),
            QStringLiteral("Set Start to the 0-based byte index where the value begins."));
    } else if (start < 0 || start > TRigIniEditorService::KMaxValueStart) {
        Add(risError, line, name, key,
            QStringLiteral("Value Start offset (%1) is out of range (must be >= 0).").arg(Num(start)),
            QStringLiteral("Use a non-negative 0-based byte index."));
    }
    const bool lenOk = TRigIniEditorService::TryParseWholeNumber(lenText, len);
    if (!lenOk) {
        Add(risError, line, name, key,
            QStringLiteral("Invalid Value byte length \"%1\": must be a positive integer.").arg(lenText),
            QStringLiteral("Set Len to the number of bytes occupied by the encoded value."));
    } else if (len < 1 || len > TRigIniEditorService::KMaxValueLen) {
        Add(risError, line, name, key,
            QStringLiteral("Value byte length (%1) is out of range (must be >= 1).").arg(Num(len)),
            QStringLiteral("Set Len to a positive byte count matching the chosen Value Format."));
    }
    // Only usable numbers get this far; without this test a bad Start or Len would cause a second,
    // misleading range error.
    if (startOk && lenOk && start >= 0 && len >= 1) {
        // The sum is formed in 64 bits because start and len can each be close to the int32
        // maximum. end is one past the last byte: Start=2 and Len=11 give 13, so the value
        // occupies bytes 2 to 12.
        const std::int64_t end = std::int64_t(start) + len;
        if (AKind == TKind::Write) {
            // A write value is placed into the command, so it must fit there.
            // Command=(FA00000000000;) has 14 bytes: Start=2 with Len=11 ends at 13 and fits,
            // while Len=13 ends at 15 and is reported as range 2..14. A length of 0 means that the
            // command could not be parsed.
            if (AState.CommandLength > 0 && AState.CommandLength < end) {
                Add(risError, line, name, key,
                    QStringLiteral("Value byte range [%1..%2] (Start=%3, Len=%4) exceeds Command length (%5 bytes).")
                        .arg(Num(start), Num(end - 1), Num(start), Num(len), Num(AState.CommandLength)),
                    QStringLiteral("Ensure Start + Len <= %1 (or add placeholder bytes to Command=).")
                        .arg(Num(AState.CommandLength)));
            }
        } else if (AExpectedReply > 0 && AExpectedReply < end) {
            Add(risError, line, name, key,
                QStringLiteral("%1 byte range [%2..%3] (Start=%4, Len=%5) exceeds expected reply length (%6 bytes).")
                    .arg(key, Num(start), Num(end - 1), Num(start), Num(len), Num(AExpectedReply)),
                QStringLiteral("Ensure Start + Len <= %1.").arg(Num(AExpectedReply)));
        }
    }

    TOmniRigFormatSpec format;
    if (!TryGetOmniRigFormatSpec(formatText, format)) {
        Add(risError, line, name, key, QStringLiteral("Unknown Value Format \"%1\".").arg(formatText),
            QStringLiteral("Allowed formats: vfText, vfBinL, vfBinB, vfBcdLU, vfBcdLS, vfBcdBU, vfBcdBS, vfYaesu, "
                           "vfDPIcom, vfTextUD, vfFloat."));
    } else if (lenOk && len >= 1) {
        // Two levels: outside MinBytes..MaxBytes is an error, while between RecommendedMaxBytes
        // and MaxBytes is only a warning. The suggestion for the error names the recommended
        // maximum, so following it does not lead to the warning.
        if (len < format.MinBytes || len > format.MaxBytes) {
            Add(risError, line, name, key,
                QStringLiteral("Len=%1 is out of range for format %2 (supported range: %3..%4 bytes).")
                    .arg(Num(len), format.FormatName, Num(format.MinBytes), Num(format.MaxBytes)),
                QStringLiteral("Adjust Len to %1..%2 bytes for %3.")
                    .arg(Num(format.MinBytes), Num(format.RecommendedMaxBytes), format.FormatName));
        } else if (len > format.RecommendedMaxBytes) {
            Add(risWarning, line, name, key,
                QStringLiteral("Len=%1 exceeds typical 32-bit integer precision (%2 bytes) for %3.")
                    .arg(Num(len), Num(format.RecommendedMaxBytes), format.FormatName),
                QStringLiteral("Most transceivers use <= %1 bytes with %2.")
                    .arg(Num(format.RecommendedMaxBytes), format.FormatName));
        }
    }

    double mult = 0;
    if (!TRigIniEditorService::TryParseDecimal(multText, mult)) {
        Add(risError, line, name, key,
            QStringLiteral("Invalid Multiplier \"%1\": must be a positive number using \".\" as decimal point.")
                .arg(multText),
            QStringLiteral("Use Mult=1 (or e.g. 0.1, 10, 2.362205)."));
    } else if (!std::isfinite(mult) || !(mult > 0)) {
        Add(risError, line, name, key,
            QStringLiteral("Multiplier (%1) is out of range: Mult must be strictly greater than 0.").arg(multText),
            QStringLiteral("OmniRig requires Mult > 0 (for negative offsets use a signed TValueFormat or negative "
                           "Add)."));
    } else if (mult < 1e-6 || mult > 1e9) {
        Add(risError, line, name, key,
            QStringLiteral("Multiplier (%1) is out of supported scale range (1e-6 .. 1e9).").arg(multText),
            QStringLiteral("Choose a realistic Hz scaling multiplier (typically between 0.001 and 1000000)."));
    }

    double add = 0;
    if (!TRigIniEditorService::TryParseDecimal(addText, add)) {
        Add(risError, line, name, key,
            QStringLiteral("Invalid Add offset \"%1\": must be a number using \".\" as decimal point.").arg(addText),
            QStringLiteral("Use Add=0 (or e.g. -30, 300)."));
    } else if (!std::isfinite(add) || std::fabs(add) > 1e10) {
        Add(risError, line, name, key, QStringLiteral("Add offset (%1) is out of range (-1e10 .. +1e10).").arg(addText),
            QStringLiteral("Keep Add within standard radio frequency/pitch range."));
    }
}

// Accepts a pattern with a parameter, or a mask and flags with a parameter. The parameter and the
// bytes are checked separately, then the length is compared with the reply. Only flagMask is kept
// for that last step; its size equals that of the parsed pattern or flags.
void TValidator::CheckFlag(const TSection& ASection, const TEntry& AEntry, const TSectionState& AState)
{
    const QString& name = ASection.RawName;
    const std::int32_t line = AEntry.LineNumber;
    const QString& key = AEntry.Key;
    const QStringList fields = AEntry.Value.split(u'|');
    if (fields.size() < 2 || fields.size() > 3) {
        Add(risError, line, name, key,
            QStringLiteral("%1 in [%2] has %3 field(s); expected \"(Pattern)|pmParam\" (2 fields) or "
                           "\"HexMask|HexFlags|pmParam\" (3 fields).")
                .arg(key, name, Num(fields.size())),
            QStringLiteral("Example: Flag1=(..1.)|pmSplitOn or Flag1=00FF00|000100|pmSSB_U"));
        return;
    }
    // The parameter is the last field in both forms. A wrong name does not end the check, so
    // errors in the byte part are reported too.
    const QString target = TrimLow(fields.last());
    QString canonical;
    bool numeric = false;
    if (TryResolveRigParamName(target, canonical, numeric)) {
        if (numeric) {
            Add(risWarning, line, name, key,
                QStringLiteral("Numeric parameter \"%1\" is referenced in %2 instead of Value*.").arg(canonical, key),
                QStringLiteral("Use Value1=Start|Len|Format|Mult|Add|") + canonical +
                    QStringLiteral(" to decode numeric values."));
        }
    } else {
        Add(risError, line, name, key, QStringLiteral("Unknown OmniRig parameter \"%1\" in %2.").arg(target, key),
            QStringLiteral("Use a valid pm* parameter such as pmSSB_U, pmCW_U, pmSplitOn, pmRx, pmTx, pmRitOn, or "
                           "pmVfoAA."));
    }

    QByteArray flagMask;
    QString err;
    if (fields.size() == 2) {
        QByteArray bytes;
        // With wildcards on, "(..1.)" gives the mask 00 00 FF 00, which is 4 bytes. Wildcards
        // count towards the length, so the pattern has to be written out over the whole reply.
        if (!TRigIniEditorService::TryParseByteString(fields[0], true, bytes, flagMask, err)) {
            Add(risError, line, name, key, QStringLiteral("Invalid %1 pattern: %2").arg(key, err),
                QStringLiteral("Wrap ASCII patterns in \"(...)\" using \".\" for wildcard bytes, or use even hex "
                               "digit pairs."));
            return;
        }
    } else {
        QByteArray flags, unused;
        if (!TRigIniEditorService::TryParseByteString(fields[0], false, flagMask, unused, err) ||
            !TRigIniEditorService::TryParseByteString(fields[1], false, flags, unused, err)) {
            Add(risError, line, name, key, QStringLiteral("Invalid %1 mask/flags byte syntax: %2").arg(key, err),
                QStringLiteral("Ensure both Mask and Flags use valid even-length hex pairs."));
            return;
        }
        // The loop below reads both arrays at the same index and relies on this test.
        if (flagMask.size() != flags.size()) {
            Add(risError, line, name, key,
                QStringLiteral("%1 Mask length (%2 bytes) does not match Flags length (%3 bytes).")
                    .arg(key, Num(flagMask.size()), Num(flags.size())),
                QStringLiteral("Make Mask and Flags the exact same byte length."));
            return;
        }
        for (qsizetype i = 0; i < flagMask.size(); ++i) {
            const int m = quint8(flagMask[i]), f = quint8(flags[i]);
            // The same rule as for Validate: 00FF00|000100 passes because 01 & ~FF is 0, while
            // 000F00|001000 fails at byte 1 because 10 & ~0F is 10.
            if ((f & ~m) != 0) {
                Add(risError, line, name, key,
                    QStringLiteral("%1 mask hides required flag bits at byte %2 (Mask=$%3, Flags=$%4; OmniRig error: "
                                   "\"mask hides valid bits\").")
                        .arg(key, Num(i), Hex2(m), Hex2(f)),
                    QStringLiteral("Ensure every bit set in Flags is also set to 1 in Mask."));
                break;
            }
        }
    }
    // A Flag must match the full reply, so its length must be equal, whereas a Value only has to
    // lie within the reply.
    if (AState.ReplyLength > 0 && flagMask.size() != AState.ReplyLength) {
        Add(risError, line, name, key,
            QStringLiteral("%1 mask length (%2 bytes) does not match ReplyLength (%3 bytes).")
                .arg(key, Num(flagMask.size()), Num(AState.ReplyLength)),
            QStringLiteral("Adjust %1 pattern to %2 bytes.").arg(key, Num(AState.ReplyLength)));
        return;
    }
    // With no ReplyLength the Validate mask is the only hint of the reply size. The reply may be
    // delimited by ReplyEnd alone, so a difference here is a warning, not an error.
    if (AState.ReplyLength == 0 && AState.ValidateMask.size() > 0 && flagMask.size() != AState.ValidateMask.size()) {
        Add(risWarning, line, name, key,
            QStringLiteral("%1 length (%2 bytes) differs from Validate length (%3 bytes).")
                .arg(key, Num(flagMask.size()), Num(AState.ValidateMask.size())),
            QStringLiteral("Match Flag pattern length to the expected reply length in Validate."));
    }
}

// The private, uniquely named folder of one engine check (mkdtemp, mode 0700).
QString CheckFolderTemplate()
{
    return QDir::tempPath() + QStringLiteral("/quillhaven_rigcheck_XXXXXX");
}

// Writes the definition to a temporary file, because the parser takes a file name, and turns the
// parser's log into diagnostics. Two kinds of failure are kept apart: a definition the parser
// complains about ends up in the report, while a check that could not be carried out throws
// ERigIniEngineCheckError.
void RunEngineCheck(const QString& AIniText, const TRigIniEngineParser& AParser, TRigIniValidationReport& AReport)
{
    QByteArray bytes;
    QString err;
    if (!TRigIniEditorService::TryEncodeDefinition(AIniText, bytes, err))
        throw ERigIniEngineCheckError(err.toStdString());
    // Must stay alive until the parser has returned: its destructor removes the folder with the
    // file, also when one of the throws below leaves the function.
    QTemporaryDir dir(CheckFolderTemplate());
    if (!dir.isValid())
        throw ERigIniEngineCheckError(
            QStringLiteral("Cannot create the engine check folder: %1").arg(dir.errorString()).toStdString());
    // Masking to 31 bits keeps the hash a short non-negative number for the file name.
    const auto thread = std::hash<std::thread::id>()(std::this_thread::get_id()) & 0x7FFFFFFF;
    const QString path = dir.filePath(QStringLiteral("quillhaven_rigcheck_%1_%2.ini")
                                          .arg(Num(std::int64_t(thread)),
                                               Num(std::int64_t(QDateTime::currentMSecsSinceEpoch()))));
    {
        // The inner scope closes the file before the parser opens it. NewOnly refuses an existing
        // file. The byte count and the flush are both tested because buffered data may fail only
        // when it is written out, and a cut-off file would make the parser judge a different text.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(bytes) != bytes.size() || !f.flush())
            throw ERigIniEngineCheckError(
                QStringLiteral("Cannot write the engine check file: %1").arg(f.errorString()).toStdString());
    }
    QStringList log;
    // Whatever the parser throws, even something not derived from std::exception, is converted, so
    // callers have one exception type to handle for the engine check.
    try {
        log = AParser(path);
    } catch (const std::exception& e) {
        throw ERigIniEngineCheckError(std::string("The engine's parser failed: ") + e.what());
    } catch (...) {
        throw ERigIniEngineCheckError("The engine's parser failed.");
    }
    for (const QString& raw : log) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        AddDiagnostic(AReport.Diagnostics, risError, 1, QStringLiteral("OmniRig Engine"), QString(),
                      QStringLiteral("OmniRig parser rejected definition: ") + line,
                      QStringLiteral("Correct the reported section/entry before saving."));
        // Has to be counted here, because ValidateIniText has finished tallying the diagnostics
        // before this function runs.
        ++AReport.ErrorCount;
    }
}

} // namespace

// Parses both notations: characters in parentheses, or hex pairs with optional dots. On success
// ABytes and AMaskBytes have the same size and at least one byte. On failure both are empty and
// AErrorMsg holds the reason. AIsMaskWildcard affects the parenthesised form only.
bool TRigIniEditorService::TryParseByteString(const QString& ARaw, bool AIsMaskWildcard, QByteArray& ABytes,
                                              QByteArray& AMaskBytes, QString& AErrorMsg)
{
    ABytes.clear();
    AMaskBytes.clear();
    AErrorMsg.clear();
    const QString text = TrimLow(ARaw);
    if (text.isEmpty()) {
        AErrorMsg = QStringLiteral("Byte sequence is empty; wrap ASCII in parentheses \"(FA;)\" or enter hex byte "
                                   "pairs \"FEFE94E003FD\".");
        return false;
    }
    // One parenthesis at either end is enough to choose the ASCII form, so "(FA;" is reported as
    // unclosed instead of as bad hex.
    if (text.startsWith(u'(') || text.endsWith(u')')) {
        if (text.size() < 2 || !text.startsWith(u'(') || !text.endsWith(u')')) {
            AErrorMsg = QStringLiteral("Unclosed parenthesis in ASCII byte string: expected \"(...)\" with matching "
                                       "\"(\" and \")\".");
            return false;
        }
        // The inner text is not trimmed, since spaces between the parentheses are bytes of the
        // string: "( )" is the single byte 20.
        const QString inner = text.mid(1, text.size() - 2);
        if (inner.isEmpty()) {
            AErrorMsg = QStringLiteral("Empty ASCII byte string \"()\": put at least 1 character inside parentheses.");
            return false;
        }
        // Working on code points makes the reported position count characters, even where one
        // takes two QChars.
        const QList<uint> codes = inner.toUcs4();
        QByteArray bytes, mask;
        bytes.reserve(codes.size());
        mask.reserve(codes.size());
        for (qsizetype i = 0; i < codes.size(); ++i) {
            const char32_t c = char32_t(codes[i]);
            // Characters up to U+00FF map to the byte of the same value, as in Latin-1; anything
            // higher has no single-byte form.
            if (c > 0xFF) {
                AErrorMsg = QStringLiteral("Non-ASCII character \"%1\" (U+%2) at position %3 cannot be encoded as a "
                                           "CAT byte.")
                                .arg(CodePointText(c), Hex4(uint(c)), Num(i + 1));
                return false;
            }
            // A wildcard becomes 0 in both arrays: the zero mask byte says that nothing is
            // compared at this position. Every other character gets the mask FF, meaning all bits
            // count.
            if (AIsMaskWildcard && c == U'.') {
                bytes.append('\0');
                mask.append('\0');
            } else {
                bytes.append(char(c));
                mask.append(char(0xFF));
            }
        }
        // The results are built in local arrays and assigned only here, so an error in the middle
        // of the text leaves no partial output.
        ABytes = bytes;
        AMaskBytes = mask;
        return true;
    }
    QString digits = text;
    // Dots are dropped wherever they stand and need not separate whole bytes: "FEFE.94" becomes FE
    // FE 94, and "F.E" is read as FE. Positions in the messages below refer to the text without
    // dots.
    digits.remove(u'.');
    if (digits.isEmpty()) {
        AErrorMsg = QStringLiteral("Hex byte string contains only \".\" separators and no hex digits.");
        return false;
    }
    const QList<uint> codes = digits.toUcs4();
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const char32_t c = char32_t(codes[i]);
        if (IsHexDigit(c))
            continue;
        // A semicolon or a letter past F suggests an ASCII command without its parentheses. "FA;"
        // is an example: F and A are valid hex digits, so the first offending character is the ";"
        // at position 3, and the message shows the text in parentheses.
        if (c == U';' || (c >= U'G' && c <= U'Z') || (c >= U'g' && c <= U'z')) {
            AErrorMsg = QStringLiteral("Invalid hex character \"%1\" at position %2. (If this is an ASCII command like "
                                       "\"%3\", enclose it in parentheses \"(%4)\".)")
                            .arg(CodePointText(c), Num(i + 1), text, text);
        } else {
            AErrorMsg = QStringLiteral("Invalid character \"%1\" in hex byte sequence (only 0-9, A-F, and \".\" are "
                                       "allowed).")
                            .arg(CodePointText(c));
        }
        return false;
    }
    // The pair loop below reads codes[i + 1], so an even count is required for it to stay within
    // the list.
    if (codes.size() % 2 != 0) {
        AErrorMsg = QStringLiteral("Odd number of hex digits (%1 digits after removing \".\"); each byte requires 2 "
                                   "hex digits (e.g. 0A).")
                        .arg(Num(codes.size()));
        return false;
    }
    QByteArray bytes;
    bytes.reserve(codes.size() / 2);
    // The first digit of a pair is the high half: "94" gives 9 * 16 + 4 = 148.
    for (qsizetype i = 0; i < codes.size(); i += 2)
        bytes.append(char(HexValue(char32_t(codes[i])) * 16 + HexValue(char32_t(codes[i + 1]))));
    ABytes = bytes;
    // Hex input has no wildcard notation, so the bytes double as their own mask. Callers that take
    // the size of the mask as the pattern length can therefore treat both notations alike.
    AMaskBytes = bytes;
    return true;
}

// Reads an optional sign, an optional hex prefix ("$", "0x" or "x") and digits up to the end of
// the trimmed text: "12" is 12, "$1F" is 31 and "-0x10" is -16. AValue is left unchanged when the
// result is false.
bool TRigIniEditorService::TryParseWholeNumber(const QString& AText, std::int32_t& AValue)
{
    const QString t = TrimLow(AText);
    qsizetype p = 0;
    bool negative = false;
    if (p < t.size() && (t[p] == u'-' || t[p] == u'+')) {
        negative = t[p] == u'-';
        ++p;
    }
    int base = 10;
    if (p < t.size() && t[p] == u'$') {
        base = 16;
        ++p;
    } else if (p + 1 < t.size() && t[p] == u'0' && (t[p + 1] == u'x' || t[p + 1] == u'X')) {
        base = 16;
        p += 2;
    } else if (p < t.size() && (t[p] == u'x' || t[p] == u'X')) {
        base = 16;
        ++p;
    }
    // Rejects empty text as well as a sign or prefix without digits, such as "-" or "0x".
    if (p >= t.size())
        return false;
    std::int64_t v = 0;
    for (; p < t.size(); ++p) {
        const char32_t c = t[p].unicode();
        if (base == 10 ? !(c >= U'0' && c <= U'9') : !IsHexDigit(c))
            return false;
        v = v * base + HexValue(c);
        // Stops long input before the 64-bit value can overflow. The limit is one above INT32_MAX
        // because the sign is applied later and -2147483648 has to get through.
        if (v > std::int64_t(INT32_MAX) + 1)
            return false;
    }
    if (negative)
        v = -v;
    // The positive value 2147483648 passes the limit inside the loop and is rejected here.
    if (v > INT32_MAX || v < INT32_MIN)
        return false;
    AValue = std::int32_t(v);
    return true;
}

// AValue is left unchanged on failure. The function does not limit the value, so callers test for
// finiteness and range themselves.
bool TRigIniEditorService::TryParseDecimal(const QString& AText, double& AValue)
{
    // std::from_chars underneath: "." only, exponents allowed, no locale.
    const auto v = Model::Numbers::ParseDouble(TrimLow(AText));
    if (!v)
        return false;
    AValue = *v;
    return true;
}

// The default parser for the engine check. It uses a new TRigCommands object for each call, so the
// returned log belongs to this file alone.
QStringList TRigIniEditorService::RunEngineParser(const QString& AFileName)
{
    OmniRig::TRigCommands cmds;
    cmds.FromIni(AFileName);
    return cmds.FLog;
}

// Convenience overload that supplies RunEngineParser; the other overload lets the caller pass a
// different parser.
TRigIniValidationReport TRigIniEditorService::ValidateIniText(const QString& AIniText, bool AAlsoRunEngineCheck)
{
    return ValidateIniText(AIniText, AAlsoRunEngineCheck, &TRigIniEditorService::RunEngineParser);
}

// Runs the validator, counts its findings, adds the engine's verdict if requested, and sets
// IsValid last. A definition problem is reported in the result, whereas an engine check that
// cannot be carried out throws ERigIniEngineCheckError to the caller.
TRigIniValidationReport TRigIniEditorService::ValidateIniText(const QString& AIniText, bool AAlsoRunEngineCheck,
                                                              const TRigIniEngineParser& AParser)
{
    TRigIniValidationReport report;
    TValidator(report).Run(AIniText);
    // The validator only appends diagnostics and keeps no totals, so they are counted once here.
    // The severities other than error and warning do not enter either count.
    for (const TRigIniDiagnostic& d : report.Diagnostics) {
        if (d.Severity == risError)
            ++report.ErrorCount;
        else if (d.Severity == risWarning)
            ++report.WarningCount;
    }
    // The engine check costs a temporary file and runs only when it can add something: the
    // validator found no errors, at least one section has entries, and AParser is set. Warnings do
    // not prevent it.
    if (AAlsoRunEngineCheck && report.ErrorCount == 0 && report.ActiveCommandCount > 0 && AParser)
        RunEngineCheck(AIniText, AParser, report);
    // Evaluated after the engine check, which may have raised ErrorCount. Warnings leave the
    // definition valid.
    report.IsValid = report.ErrorCount == 0;
    return report;
}

} // namespace Service::RigIniEditor
