#pragma once
// The vocabulary of the rig-definition editor: the records its service and window
// pass between them, and a read-only guide to the rig-definition format as the CAT
// engine's parser reads it (43 guide rows, the value formats with their byte-length
// limits, the rig parameters with their numeric flag, titles of the command groups
// and starter templates).
//
// Parameter and format names are the engine's own (OmniRig.RigCmds.h, without
// pmNone and vfNone), so the guide never offers a name the engine refuses.
// Everything here is constant data built on demand and returned as fresh copies.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace Model::RigIniEditor {

enum TOmniRigCmdGroup : std::int32_t
{
    rcgInit,
    rcgFreqPitch,
    rcgRitXit,
    rcgVfoSplit,
    rcgPtt,
    rcgModes,
    rcgStatus,
    rcgFormatGuide
};

enum TOmniRigSectionKind : std::int32_t
{
    rskInit,
    rskWriteParam,
    rskStatus,
    rskFormatRef
};

enum TRigIniSeverity : std::int32_t
{
    risError,
    risWarning,
    risInfo
};

enum TRigIniTemplateKind : std::int32_t
{
    ritKenwoodElecraftAscii,
    ritYaesuNewCatAscii,
    ritIcomCivBcd,
    ritYaesuLegacy5Byte,
    ritBlank
};

// One guide row. The two examples are complete sections, lines joined by CR LF,
// no line break after the last line.
struct TOmniRigCommandSpec
{
    QString SectionKey; // section name, or the format name for a format row
    QString DisplayTitle;
    TOmniRigCmdGroup Group = rcgInit;
    TOmniRigSectionKind SectionKind = rskInit;
    bool IsNumericParam = false;
    bool AllowsMultiple = false;
    QString AllowedKeysSummary;
    QString Summary;
    QString HowToUse;
    QString AsciiExample;
    QString BinaryExample;
};

struct TOmniRigFormatSpec
{
    QString FormatName;
    QString DisplayTitle;
    std::int32_t MinBytes = 0; // the range a Value's Len may take with this format
    std::int32_t MaxBytes = 0;
    std::int32_t RecommendedMaxBytes = 0; // above it the validator warns
    bool IsSigned = false;
    QString EndianText;
    QString Explanation;
    QString ExampleValueLine;
};

struct TRigIniDiagnostic
{
    TRigIniSeverity Severity = risError;
    std::int32_t LineNumber = 1; // 1-based, never below 1
    QString SectionName;
    QString KeyName;
    QString Message;
    QString Suggestion;

    // "ERROR", "WARN" or "INFO".
    QString SeverityLabel() const;
};

struct TRigIniValidationReport
{
    bool IsValid = false;
    std::int32_t ErrorCount = 0;
    std::int32_t WarningCount = 0;
    std::int32_t SectionCount = 0;
    std::int32_t ActiveCommandCount = 0;
    QStringList DefinedSections;
    std::vector<TRigIniDiagnostic> Diagnostics; // in the order found
};

// One section as the guided builder edits it. ValueLines and FlagLines hold the
// values of the Value and Flag entries in file order, without their key names.
struct TRigIniSectionFields
{
    QString SectionName;
    QString CommandStr;
    QString ReplyLengthStr;
    QString ReplyEndStr;
    QString ValidateStr;
    QStringList ValueLines;
    QStringList FlagLines;
    QString CommentNotes;

    void Clear();
};

struct TRigIniBackupEntry
{
    QString RigName;
    std::int32_t VersionNumber = 0;
    QString FilePath;
    QString FileName;
    QDateTime ModifiedLocal;
    std::int64_t SizeBytes = -1; // -1 when the size cannot be read

    // "v%.3d  |  yyyy-mm-dd hh:nn  (file name)"; the time separator is the
    // user's (":" here).
    QString DisplayLabel() const;
};

QString OmniRigCmdGroupTitle(TOmniRigCmdGroup AGroup);
QString OmniRigCmdGroupShortTitle(TOmniRigCmdGroup AGroup);
QString RigIniTemplateTitle(TRigIniTemplateKind AKind);

// The 43 guide rows: 32 command rows, then one row per value format.
std::vector<TOmniRigCommandSpec> GetOmniRigCommandSpecs();
// The 11 value formats in the engine's order.
std::vector<TOmniRigFormatSpec> GetOmniRigFormatSpecs();
// The numeric rig parameters in the engine's order (pmFreq .. pmRitOffset).
QStringList GetNumericRigParamNames();
// The 30 rig parameter names in the engine's order.
QStringList GetRigParamNames();

// Trimmed, matched without regard to case; false leaves an empty spec.
bool TryGetOmniRigFormatSpec(const QString& AName, TOmniRigFormatSpec& ASpec);
// Trimmed, matched without regard to case; gives the engine's spelling.
bool TryResolveRigParamName(const QString& AName, QString& ACanonicalName, bool& AIsNumeric);

} // namespace Model::RigIniEditor
