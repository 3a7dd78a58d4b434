#pragma once
// One rig-definition file parsed into command records (the parameter and value-format
// vocabulary they use is OmniRig.RigParams.h).
//
// A definition is judged only by its log: FromIni never fails, every problem is
// one line "[section].entry:  message suffix" and drops the section it occurs in.
//
// Sizes are checked before anything is built from them: a write value must lie inside
// its command's bytes, and reply lengths and status values stay within MaxReplyLength
// ("invalid Start value", "invalid Length value", "invalid integer").
#include "OmniRig.ByteFuns.h"
#include "OmniRig.RigParams.h"
#include "OmniRig.StrList.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace OmniRig {

class TIniFile;

// Where a number sits in a command or reply.
struct TParamValue
{
    std::int32_t Start = 0;
    std::int32_t Len = 0;
    TValueFormat Format = vfNone;
    float Mult = 0;
    float Add = 0;
    TRigParam Param = pmNone; // status values only
};

// A reply matches when reply, Mask and Flags have one length and
// (reply AND Mask) == Flags byte for byte.
struct TBitMask
{
    TBytes Mask;
    TBytes Flags;
    TRigParam Param = pmNone;
};

struct TRigCommand
{
    TBytes Code;
    TParamValue Value;
    std::int32_t ReplyLength = 0;
    TBytes ReplyEnd;
    TBitMask Validation;
    std::vector<TParamValue> Values;
    std::vector<TBitMask> Flags;
};

using TRigCommandArray = std::vector<TRigCommand>;

// The longest reply a definition may declare, and the farthest byte a status value
// may read: radios answer in tens of bytes, and the receive buffer and every value
// are sized from these numbers, so a larger one in a file is refused.
constexpr std::int32_t MaxReplyLength = 4096;

class TRigCommands
{
public:
    TRigCommands();
    ~TRigCommands();
    TRigCommands(const TRigCommands&) = delete;
    TRigCommands& operator=(const TRigCommands&) = delete;

    // Parses the file from empty; never fails. A missing or unreadable file gives
    // no commands and no log lines.
    void FromIni(const QString& AFileName);

    // The longest reply any command of the definition can bring, by its declared
    // length, its Validate mask, its end bytes and the values it reads; at most
    // MaxReplyLength. 0 for an empty definition.
    std::int32_t LongestReply() const;

    static QString ParamToStr(TRigParam AParam);
    // Member names in ordinal order joined by ","; empty for an empty set.
    static QString ParamListToStr(TRigParamSet AParams);

    QString RigType;
    TRigCommandArray InitCmd;
    std::array<TRigCommand, RigParamCount> WriteCmd;
    TRigCommandArray StatusCmd;
    TRigParamSet ReadableParams;
    TRigParamSet WriteableParams;
    QStringList FLog;

private:
    enum class TSectionKind
    {
        Init,
        Write,
        Status
    };

    void LoadIni();
    void LoadInitSection();
    void LoadWriteSection();
    void LoadStatusSection();
    bool ValidEntryNames(TSectionKind AKind);
    TRigCommand LoadCommon();
    QString EntryText() const;
    void Err(const QString& AMessage, bool AWithText);

    bool ReadBytes(const QString& AText, TBytes& ABytes);
    TBytes LoadBytes(const QString& AEntry);
    bool ParseMask(const QString& AText, TBitMask& AMask);
    TBitMask LoadMask(const QString& AEntry);
    void ValidateMask(const TBitMask& AMask, std::int32_t AReplyLength, const TBytes& AReplyEnd, bool AIsValidate);
    TParamValue StrToValue(const QString& AText, int* AFieldCount = nullptr);
    void ValidateValue(const TParamValue& AValue, std::int32_t ALength);
    void ValidateWriteValue(const TParamValue& AValue, const TBytes& ACode);
    void ComputeParamSets();

    const TIniFile* FIni = nullptr;
    QString FSection;
    QString FEntry;
    TAlStringList FList;
    bool FWasError = false;
};

namespace RigCmds {

std::uint32_t ParamSetToInt(TRigParamSet AParams);
std::uint32_t ParamToMask(TRigParam AParam);
// The parameter whose single bit is exactly AMask; pmNone for any other mask.
TRigParam MaskToParam(std::uint32_t AMask);

// Names matched without regard to case; nullopt for no match.
std::optional<TRigParam> StrToParam(const QString& AName);
QString ValueFormatToStr(TValueFormat AFormat);
std::optional<TValueFormat> StrToValueFormat(const QString& AName);

// Integer text: decimal, or hexadecimal after "0x" or "$", optional sign, 32-bit.
std::optional<std::int32_t> StrToInt32(const QString& AText);

} // namespace RigCmds
} // namespace OmniRig
