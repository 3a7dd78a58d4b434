/*
 * Turns numbers into radio command bytes and radio replies back into the stored rig state, as the
 * loaded definition prescribes. A write is scaled, formatted, set into a copy of the command's
 * bytes and queued, and then the queue is woken. A status reply is checked against its mask, its
 * values and flags are stored, and the changes are reported once per reply. FCritSect guards the
 * definition and the queueing; it is recursive because the higher-level operations hold it while
 * they call setters that lock again. Those operations pick their sequence from the parameters that
 * the definition can write or read.
 */
#include "OmniRig.RigObj.h"

#include "Model.Numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace OmniRig {

using ByteFuns::BytesAnd;
using ByteFuns::BytesEqual;
using ByteFuns::ReverseBytes;
using ByteFuns::StrToBytes;

namespace RigObj {

namespace {

// Negates in unsigned arithmetic, so the lowest 64-bit number gives 2^63 instead of a signed
// overflow.
std::uint64_t Magnitude(std::int64_t AValue)
{
    return AValue < 0 ? 0 - std::uint64_t(AValue) : std::uint64_t(AValue);
}

QByteArray Digits(std::uint64_t AValue)
{
    return QByteArray::number(qulonglong(AValue));
}

// AText left-padded with APad to AWidth characters.
QByteArray PadLeft(const QByteArray& AText, int AWidth, char APad)
{
    // Longer text comes back whole, not cut, so callers find a value too large for its field by
    // comparing sizes. A width of 0 or less ends here too.
    if (AText.size() >= AWidth)
        return AText;
    return QByteArray(AWidth - AText.size(), APad) + AText;
}

// Two's complement, least significant byte first.
bool FormatBinL(std::int64_t AValue, int ALen, TBytes& ABytes)
{
    // Accepted when the value fits the field as a signed or as an unsigned number.
    if (ALen < 8) {
        // ALen must be at least 1, or the shift by bits - 1 is undefined. One byte takes -128 to
        // 255, so -56 and 200 both become C8; ReadBinL reads that back as -56.
        const int bits = 8 * ALen;
        const std::int64_t lo = -(std::int64_t(1) << (bits - 1));
        const std::int64_t hi = std::int64_t((std::uint64_t(1) << bits) - 1);
        if (AValue < lo || AValue > hi)
            return false;
    }
    // Bytes beyond the eighth repeat the sign. They are chosen without a shift, because shifting a
    // 64-bit number by 64 or more is undefined.
    const std::uint64_t u = std::uint64_t(AValue);
    for (int i = 0; i < ALen; ++i)
        ABytes[i] = i < 8 ? char((u >> (8 * i)) & 0xFF) : (AValue < 0 ? char(0xFF) : char(0));
    return true;
}

// Unsigned packed BCD, most significant byte first.
bool FormatBcdBU(std::int64_t AValue, int ALen, TBytes& ABytes)
{
    if (AValue < 0)
        return false;
    // Padding to two digits per byte gives each byte its pair: 14250000 in five bytes is
    // "0014250000", stored as 00 14 25 00 00. A longer text means the value does not fit.
    const QByteArray text = PadLeft(Digits(std::uint64_t(AValue)), 2 * ALen, '0');
    if (text.size() > 2 * ALen)
        return false;
    for (int i = 0; i < ALen; ++i)
        ABytes[i] = char(((text[2 * i] - '0') << 4) | (text[2 * i + 1] - '0'));
    return true;
}

// Decimal text of AValue: "-" and at least one digit for negative values.
QByteArray SignedText(std::int64_t AValue, int ADigits)
{
    // ADigits counts digits without the sign, so a negative text is one character longer.
    const QByteArray digits = PadLeft(Digits(Magnitude(AValue)), ADigits, '0');
    return AValue < 0 ? "-" + digits : digits;
}

// Latin-1 text of the bytes with characters up to the blank trimmed from both ends.
QByteArray TrimmedText(const TBytes& AData)
{
    // Bytes are compared as unsigned: where char is signed, those from 80 up would be negative and
    // would be trimmed as blanks.
    qsizetype b = 0, e = AData.size();
    while (b < e && quint8(AData[b]) <= 32)
        ++b;
    while (e > b && quint8(AData[e - 1]) <= 32)
        --e;
    return AData.mid(b, e - b);
}

std::optional<std::int64_t> TextToInt(const TBytes& AData)
{
    const QByteArray t = TrimmedText(AData);
    return Model::Numbers::ParseInt64(std::string_view(t.constData(), size_t(t.size())));
}

std::optional<double> TextToDouble(const QByteArray& AText)
{
    const QByteArray t = TrimmedText(AText);
    const auto v = Model::Numbers::ParseDouble(std::string_view(t.constData(), size_t(t.size())));
    // Values that are not finite are refused, since the callers round the result to an integer.
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return v;
}

// Two's complement, least significant byte first, sign from the top bit of the last
// byte. False when a field longer than 8 bytes holds a number beyond 64 bits: its
// upper bytes must repeat the sign of the 64-bit value.
bool ReadBinL(const TBytes& AData, std::int64_t& AValue)
{
    // Expects the least significant byte first; callers with the other order reverse a copy. Only
    // the first eight bytes make up the number, and empty data gives 0.
    const int n = int(std::min<qsizetype>(AData.size(), 8));
    std::uint64_t u = 0;
    for (int i = 0; i < n; ++i)
        u |= std::uint64_t(quint8(AData[i])) << (8 * i);
    // Fills the upper bytes of a short negative number: the single byte F6 becomes -10. A full
    // eight bytes must skip this, as a shift by 64 is undefined.
    if (n > 0 && n < 8 && (quint8(AData[n - 1]) & 0x80))
        u |= ~std::uint64_t(0) << (8 * n);
    const char extension = (u >> 63) ? char(0xFF) : char(0);
    for (qsizetype i = 8; i < AData.size(); ++i)
        if (AData[i] != extension)
            return false;
    AValue = std::int64_t(u);
    return true;
}

// Big-endian magnitude with the sign in the top bit of the first byte. False when the
// magnitude needs more than 63 bits, so it can be negated.
bool ReadYaesu(const TBytes& AData, std::int64_t& AValue)
{
    // The bytes 80 0A read as -10: the top bit gives the sign and is cleared, and 00 0A is the
    // magnitude.
    AValue = 0;
    if (AData.isEmpty())
        return true;
    const bool negative = quint8(AData[0]) & 0x80;
    TBytes b = AData;
    b[0] = char(quint8(b[0]) & 0x7F);
    // Reversed because ReadBinL wants the low byte first. In a field longer than eight bytes the
    // upper ones must then be zero, or ReadBinL refuses it.
    ReverseBytes(b);
    // The magnitude alone, read as an unsigned number of at most 63 bits.
    if (b.size() < 8)
        b.append(TBytes(8 - b.size(), '\0'));
    std::int64_t magnitude = 0;
    if (!ReadBinL(b, magnitude) || magnitude < 0)
        return false;
    AValue = negative ? -magnitude : magnitude;
    return true;
}

// Two decimal digits per byte, high half first. AValue is written only on success, and empty data
// gives 0.
bool ReadBcdBU(const TBytes& AData, std::int64_t& AValue)
{
    std::uint64_t v = 0;
    for (qsizetype i = 0; i < AData.size(); ++i) {
        const int hi = quint8(AData[i]) >> 4, lo = quint8(AData[i]) & 0x0F;
        // A half byte above 9 is no decimal digit: 1A is refused, not read as 20.
        if (hi > 9 || lo > 9)
            return false;
        for (int d : {hi, lo}) {
            // Tested before the multiplication, so v * 10 + d stays within the signed 64-bit range
            // and the later cast keeps the value.
            if (v > (std::uint64_t(std::numeric_limits<std::int64_t>::max()) - std::uint64_t(d)) / 10)
                return false;
            v = v * 10 + std::uint64_t(d);
        }
    }
    AValue = std::int64_t(v);
    return true;
}

} // namespace

// Gives the parameters, one bit per ordinal, to read back after AParam is written. The range tests
// rely on related parameters standing next to each other in TRigParam, so a new one placed inside
// a range joins that group.
std::uint32_t ConfirmMaskOf(TRigParam AParam)
{
    // Both ends are included: pmFreq to pmFreqB are ordinals 1 to 3 and give 2 + 4 + 8 = 14.
    auto bits = [](TRigParam AFrom, TRigParam ATo) {
        std::uint32_t m = 0;
        for (int p = AFrom; p <= ATo; ++p)
            m |= 1u << p;
        return m;
    };
    const std::uint32_t freqs = bits(pmFreq, pmFreqB);
    const std::uint32_t rit = bits(pmRitOffset, pmRit0) | bits(pmRitOn, pmXitOff);
    if (AParam >= pmFreq && AParam <= pmFreqB)
        return freqs;
    if (AParam == pmPitch)
        return 1u << pmPitch;
    if (AParam == pmRitOffset || AParam == pmRit0 || (AParam >= pmRitOn && AParam <= pmXitOff))
        return rit;
    // A change of VFO or split can also change which frequency is in use, so the three frequencies
    // are read back as well.
    if (AParam >= pmVfoAA && AParam <= pmSplitOff)
        return bits(pmVfoAA, pmSplitOff) | freqs;
    if (AParam == pmRx || AParam == pmTx)
        return bits(pmRx, pmTx);
    if (AParam >= pmCW_U && AParam <= pmFM)
        return bits(pmCW_U, pmFM);
    // Reached for pmNone and for ordinals outside the groups: nothing to read back.
    return 0;
}

std::int64_t ScaleValue(std::int64_t AValue, float AMult, float AAdd)
{
    return Model::Numbers::RoundHalfEven(double(AValue) * double(AMult) + double(AAdd));
}

// Fills ABytes with exactly the field's content or returns false; after false, ABytes may be
// partly written and must not be used. A length of 0 or less gives no bytes and counts as success.
bool FormatValue(std::int64_t AValue, TValueFormat AFormat, int ALen, TBytes& ABytes)
{
    ABytes.clear();
    if (ALen <= 0)
        return true;
    // The binary and BCD helpers write by index, so the array must have its full size first. For
    // vfNone these zeros are the result.
    ABytes = TBytes(ALen, '\0');
    const std::uint64_t magnitude = Magnitude(AValue);
    switch (AFormat) {
    case vfNone:
        return true;

    case vfText: {
        // The minus sign takes one of the places: in four characters 25 is "0025" and -25 is
        // "-025". With one character a negative number still gets its digit and then fails the
        // size test.
        const QByteArray text = SignedText(AValue, AValue < 0 ? std::max(ALen - 1, 1) : ALen);
        if (text.size() > ALen)
            return false;
        ABytes = text;
        return true;
    }

    case vfBinL:
        return FormatBinL(AValue, ALen, ABytes);

    case vfBinB:
        if (!FormatBinL(AValue, ALen, ABytes))
            return false;
        // Big-endian is the same content turned round: 258 in two bytes is 02 01 before and 01 02
        // after.
        ReverseBytes(ABytes);
        return true;

    case vfBcdBU:
        return FormatBcdBU(AValue, ALen, ABytes);

    case vfBcdLU:
        if (!FormatBcdBU(AValue, ALen, ABytes))
            return false;
        // 14250000 in five bytes comes out as 00 00 25 14 00.
        ReverseBytes(ABytes);
        return true;

    case vfBcdBS:
    case vfBcdLS: {
        // One byte is the sign, so the magnitude has 2 × (N - 1) digits.
        if (magnitude > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ||
            !FormatBcdBU(std::int64_t(magnitude), ALen, ABytes) || ABytes[0] != 0)
            return false;
        // The first byte is known to be free here, since a magnitude reaching into it was refused
        // above. The sign must go in before the reversal: -1234 in three bytes is FF 12 34, and 34
        // 12 FF for vfBcdLS.
        if (AValue < 0)
            ABytes[0] = char(0xFF);
        if (AFormat == vfBcdLS)
            ReverseBytes(ABytes);
        return true;
    }

    case vfYaesu: {
        // The top bit of the first byte is the sign.
        const int bits = 8 * std::min(ALen, 8) - 1;
        // Two bytes leave 15 bits, so 32767 is the largest magnitude. Beyond eight bytes the limit
        // stays at 63 bits.
        if (magnitude >= (std::uint64_t(1) << bits))
            return false;
        // The result needs no test, because the range was checked above. The sign bit follows the
        // reversal, when the most significant byte is first: -10 in two bytes is 80 0A.
        FormatBinL(std::int64_t(magnitude), ALen, ABytes);
        ReverseBytes(ABytes);
        if (AValue < 0)
            ABytes[0] = char(quint8(ABytes[0]) | 0x80);
        return true;
    }

    case vfDPIcom: {
        // MHz with six decimals, exact from the integer; zeros go after a minus sign
        // so the text still reads back as the same number.
        const QByteArray number = Digits(magnitude / 1000000) + "." + PadLeft(Digits(magnitude % 1000000), 6, '0');
        // 14250000 in ten characters is "014.250000", and -14250000 is "-14.250000".
        QByteArray text;
        if (AValue < 0)
            text = "-" + PadLeft(number, ALen - 1, '0');
        else
            text = PadLeft(number, ALen, '0');
        // The decimals are not shortened to fit, so the field needs at least eight characters, the
        // length of "0.000000".
        if (text.size() > ALen)
            return false;
        ABytes = text;
        return true;
    }

    case vfTextUD: {
        // One place goes to the direction letter: in five characters 50 is "U0050" and -50 is
        // "D0050".
        const int width = ALen - 1;
        // In a field of one character zero is the letter alone; the digit "0" would not fit.
        QByteArray digits = magnitude == 0 && width == 0 ? QByteArray() : PadLeft(Digits(magnitude), width, '0');
        if (digits.size() > width)
            return false;
        ABytes = (AValue < 0 ? "D" : "U") + digits;
        return true;
    }

    case vfFloat: {
        // Padded with blanks on the left, sign next to the digits: 25 in eight characters is three
        // blanks and "25.00".
        const QByteArray text = PadLeft((AValue < 0 ? "-" : "") + Digits(magnitude) + ".00", ALen, ' ');
        if (text.size() > ALen)
            return false;
        ABytes = text;
        return true;
    }
    }
    return true;
}

// The reverse of FormatValue, before scaling. AData must be just the value's own bytes. The error
// kinds tell the caller which message to log, and AValue stays 0 when reading fails.
TReadError UnformatValue(const TBytes& AData, TValueFormat AFormat, std::int64_t& AValue)
{
    AValue = 0;
    switch (AFormat) {
    case vfNone:
        return reNone;

    case vfText: {
        const auto v = TextToInt(AData);
        if (!v)
            return reInvalidReply;
        AValue = *v;
        return reNone;
    }

    case vfBinL:
        return ReadBinL(AData, AValue) ? reNone : reInvalidReply;

    case vfBinB: {
        // A copy is turned round, since ReadBinL takes the low byte first and AData must stay as
        // it is.
        TBytes b = AData;
        ReverseBytes(b);
        return ReadBinL(b, AValue) ? reNone : reInvalidReply;
    }

    case vfBcdBU:
        return ReadBcdBU(AData, AValue) ? reNone : reInvalidBcd;

    case vfBcdLU: {
        TBytes b = AData;
        ReverseBytes(b);
        return ReadBcdBU(b, AValue) ? reNone : reInvalidBcd;
    }

    case vfBcdBS:
    case vfBcdLS: {
        TBytes b = AData;
        if (AFormat == vfBcdLS)
            ReverseBytes(b);
        // The sign byte is read next, and empty data has none.
        if (b.isEmpty())
            return reInvalidBcd;
        // Any non-zero sign byte is a minus.
        const bool negative = b[0] != 0;
        // Cleared so the digit check does not refuse a sign of FF: FF 12 34 then reads as 1234 and
        // is negated.
        b[0] = 0;
        if (!ReadBcdBU(b, AValue))
            return reInvalidBcd;
        if (negative)
            AValue = -AValue;
        return reNone;
    }

    case vfYaesu:
        return ReadYaesu(AData, AValue) ? reNone : reInvalidReply;

    case vfDPIcom: {
        qsizetype n = 0;
        // Takes the leading characters that can belong to a number and drops the rest, so
        // "14.250000;" is read without its end mark.
        while (n < AData.size()) {
            const char c = AData[n];
            if (c != ' ' && c != '+' && c != '-' && c != '.' && !(c >= '0' && c <= '9'))
                break;
            ++n;
        }
        const auto v = TextToDouble(AData.left(n));
        if (!v)
            return reInvalidReply;
        // Turns MHz back into a whole number: 14.25 becomes 14250000, and rounding removes the
        // small error of the binary fraction.
        AValue = Model::Numbers::RoundHalfEven(*v * 1000000.0);
        return reNone;
    }

    case vfTextUD: {
        // A letter without digits means zero, which matches what FormatValue writes for zero in
        // one character. Empty data is zero as well.
        if (AData.size() <= 1)
            return reNone;
        const auto v = TextToInt(AData.mid(1));
        // The lowest 64-bit number has no positive counterpart to negate.
        if (!v || (AData[0] == 'D' && *v == std::numeric_limits<std::int64_t>::min()))
            return reInvalidTextUD;
        // Only "D" means minus; with another first letter the number keeps its sign, so "D0050" is
        // -50 and "U0050" is 50.
        AValue = AData[0] == 'D' ? -*v : *v;
        return reNone;
    }

    case vfFloat: {
        const auto v = TextToDouble(AData);
        if (!v)
            return reInvalidReply;
        AValue = Model::Numbers::RoundHalfEven(*v);
        return reNone;
    }
    }
    return reNone;
}

bool MatchesMask(const TBytes& AReply, const TBitMask& AMask)
{
    // An empty mask comes from a command without a Validate entry, so there is nothing to check
    // and any reply passes.
    if (AMask.Mask.isEmpty())
        return true;
    // The lengths are compared first, so the byte-wise steps work on arrays of one size.
    return AReply.size() == AMask.Mask.size() && AReply.size() == AMask.Flags.size() &&
           BytesEqual(BytesAnd(AReply, AMask.Mask), AMask.Flags);
}

} // namespace RigObj

TRig::TRig(int ARigNumber) : TCustomRig(ARigNumber) {}

TRig::~TRig()
{
    // Before this object is gone: no reply may reach the overrides any more.
    Shutdown();
}

// ---- queueing ----

void TRig::AddCommands(const TRigCommandArray& ACommands, TCommandKind AKind)
{
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    // The index goes with the item because ProcessInitReply and ProcessStatusReply look the
    // command up again by its number. The caller has to wake the queue.
    for (std::size_t i = 0; i < ACommands.size(); ++i)
        FQueue.Add(CommandItem(ACommands[i], AKind, i));
}

// Builds the item without queueing it. False means that AItem was left untouched; a parameter
// without a command and a value that cannot be sent are logged.
bool TRig::BuildWriteItem(TRigParam AParam, std::int64_t AValue, TQueueItem& AItem)
{
    // The definition is read under the lock: a reload swaps it under the lock.
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    if (!FRigCommands || AParam >= RigParamCount)
        return false;
    LogFmt([&] {
        return QStringLiteral("RIG%1 Generating Write command for %2")
            .arg(RigNumber())
            .arg(TRigCommands::ParamToStr(AParam));
    });
    // A reference into the definition, valid only while the lock keeps a reload from replacing it.
    const TRigCommand& cmd = FRigCommands->WriteCmd[AParam];
    if (cmd.Code.isEmpty()) {
        LogErrFmt([&] {
            return QStringLiteral("RIG%1 {!}Write command not supported for %2")
                .arg(RigNumber())
                .arg(TRigCommands::ParamToStr(AParam));
        });
        return false;
    }

    // A copy, because the definition's bytes are the template for later writes too.
    TBytes code = cmd.Code;
    const TParamValue& value = cmd.Value;
    if (value.Format != vfNone) {
        const auto failed = [&](const QString& AMessage) {
            LogErrFmt([&] { return QStringLiteral("RIG%1 {!}Generating command: %2").arg(RigNumber()).arg(AMessage); });
        };
        // The sign is tested after scaling, since factor and addend can change it.
        const std::int64_t scaled = RigObj::ScaleValue(AValue, value.Mult, value.Add);
        if (scaled < 0 && (value.Format == vfBcdLU || value.Format == vfBcdBU)) {
            // Not sent as zeros: that would be another value.
            LogErrFmt(
                [&] { return QStringLiteral("RIG%1: {!}user passed invalid value: %2").arg(RigNumber()).arg(AValue); });
            return false;
        }
        // The place is checked before the value's bytes are built: their number comes
        // from the definition.
        if (value.Start < 0 || value.Len < 0 || code.size() < qsizetype(value.Start) + value.Len) {
            failed(QStringLiteral("{!}Value too long"));
            return false;
        }
        TBytes valueBytes;
        if (!RigObj::FormatValue(scaled, value.Format, value.Len, valueBytes)) {
            failed(QStringLiteral("{!}Value %1 for %2 does not fit its field")
                       .arg(AValue)
                       .arg(TRigCommands::ParamToStr(AParam)));
            return false;
        }
        // Fewer bytes than the field would make the command shorter and move the bytes behind the
        // value.
        if (valueBytes.size() < value.Len) {
            failed(QStringLiteral("{!}Value too long"));
            return false;
        }
        // Replaces the bytes in place: FE 05 00 00 FD with Start 2, Len 2 and the BCD bytes 12 34
        // becomes FE 05 12 34 FD.
        if (value.Len > 0)
            code.replace(value.Start, value.Len, valueBytes.left(value.Len));
    }

    // Reset first, so nothing the caller left in the item travels with the new command.
    AItem = TQueueItem();
    AItem.Code = code;
    AItem.Kind = ckWrite;
    AItem.Param = AParam;
    AItem.ReplyLength = cmd.ReplyLength;
    AItem.ReplyEnd = cmd.ReplyEnd;
    return true;
}

// Queues one write. If the item cannot be built, nothing is queued or woken, and the caller gets
// no result; the log has the reason.
void TRig::AddWriteCommand(TRigParam AParam, std::int64_t AValue)
{
    {
        std::lock_guard<std::recursive_mutex> l(FCritSect);
        TQueueItem item;
        if (!BuildWriteItem(AParam, AValue, item))
            return;
        // Goes in ahead of the waiting status polls. The lock is held until the reads that confirm
        // it are queued too, so no other caller's command comes between.
        FQueue.AddBeforeStatusCommands(std::move(item));
        // The written value is read back at once, not at the next poll pass.
        if (ConfirmWrites())
            QueueConfirmReads(RigObj::ConfirmMaskOf(AParam), false);
    }
    // This function's own lock ends with the block above; the queue is woken once write and reads
    // are both in it.
    WakeQueue();
}

// Uses the definition's own pmRx command when there is one and it can be built, otherwise the
// caller's fallback bytes. False without sending means that neither was available.
bool TRig::SendUrgentReceive(const TBytes& AFallback, std::int32_t AFallbackReplyLength,
                             const TBytes& AFallbackReplyEnd, std::int64_t ATag)
{
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    TQueueItem item;
    // The empty code is tested first because BuildWriteItem would log an error for it, and an
    // absent command is an expected case here.
    if (!FRigCommands || FRigCommands->WriteCmd[pmRx].Code.isEmpty() || !BuildWriteItem(pmRx, 0, item)) {
        if (AFallback.isEmpty())
            return false;
        // Starts from a fresh item, so the fallback carries its own reply rules and tag and
        // nothing of the pmRx attempt.
        item = TQueueItem();
        item.Code = AFallback;
        item.Kind = ckCustom;
        item.CustTag = ATag;
        item.ReplyLength = AFallbackReplyLength;
        item.ReplyEnd = AFallbackReplyEnd;
    }
    return SendUrgent(std::move(item));
}

void TRig::AddCustomCommand(const TBytes& ACode, std::int32_t ALen, const TBytes& AEnd, std::int64_t ATag)
{
    // Nothing to send: dropped without a log line or a reply.
    if (ACode.isEmpty())
        return;
    {
        std::lock_guard<std::recursive_mutex> l(FCritSect);
        TQueueItem item;
        item.Code = ACode;
        item.Kind = ckCustom;
        item.CustTag = ATag;
        item.ReplyLength = ALen;
        item.ReplyEnd = AEnd;
        // A command that waits for an answer takes its turn at the end of the queue; one that does
        // not goes ahead of the status polls.
        if (item.NeedsReply())
            FQueue.Add(std::move(item));
        else
            FQueue.AddBeforeStatusCommands(std::move(item));
    }
    WakeQueue();
}

void TRig::SendCustomCommand(const TBytes& ACommand, std::int32_t AReplyLength, const TBytes& AReplyEnd,
                             std::int64_t ATag)
{
    AddCustomCommand(ACommand, AReplyLength, AReplyEnd, ATag);
}

void TRig::SendCustomCommand(const QString& ACommandAscii, std::int32_t AReplyLength, const QString& AReplyEndAscii,
                             std::int64_t ATag)
{
    // Both texts become bytes by the same conversion that the definition files use for "(text)".
    AddCustomCommand(StrToBytes(ACommandAscii), AReplyLength, StrToBytes(AReplyEndAscii), ATag);
}

void TRig::ClearRit()
{
    // The value 0 matters only if the definition gives this command a value field.
    AddWriteCommand(pmRit0, 0);
}

// ---- replies ----

bool TRig::ValidateReply(const TBytes& AData, const TBitMask& AMask)
{
    // Only the status path acts on the result; for init and write replies a mismatch just leaves a
    // log line.
    if (RigObj::MatchesMask(AData, AMask))
        return true;
    LogErrFmt([&] { return QStringLiteral("{!}RIG%1 reply validation failed").arg(RigNumber()); });
    return false;
}

void TRig::ProcessInitReply(int ANumber, const TBytes& AData)
{
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    // The number is checked again because a reload may have replaced the definition, and with it
    // the list, while the command was on its way.
    if (FRigCommands && ANumber >= 0 && std::size_t(ANumber) < FRigCommands->InitCmd.size())
        ValidateReply(AData, FRigCommands->InitCmd[std::size_t(ANumber)].Validation);
}

void TRig::ProcessWriteReply(TRigParam AParam, const TBytes& AData)
{
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    // The reply is checked but stores nothing: a written value reaches the rig state through a
    // later status reply.
    if (FRigCommands && AParam < RigParamCount)
        ValidateReply(AData, FRigCommands->WriteCmd[AParam].Validation);
}

void TRig::ProcessCustomReply(std::int64_t ATag, const TBytes& ACode, const TBytes& AData)
{
    // Passed on without a check, since a custom command has no mask in the definition.
    RaiseCustomReply(ACode, AData, ATag);
}

// The one place where replies change the stored state. The order matters: check the whole reply,
// store values, store flags, then report the changes together.
void TRig::ProcessStatusReply(int ANumber, const TBytes& AData)
{
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    if (!FRigCommands || ANumber < 0 || std::size_t(ANumber) >= FRigCommands->StatusCmd.size())
        return;
    // Cleared before the check, so a reply that fails it does not leave the changes of an earlier
    // one standing.
    FLastStatusChanged = 0;
    const TRigCommand& cmd = FRigCommands->StatusCmd[std::size_t(ANumber)];
    const bool valid = ValidateReply(AData, cmd.Validation);
    // Noted for good and bad replies alike, so it has to come before the return.
    NoteStatusOutcome(ANumber, valid);
    if (!valid)
        return;

    // A failing value never stops the others.
    for (const TParamValue& value : cmd.Values) {
        // A reply that ends at a marker can be shorter than the definition expects, so each
        // value's place is checked against the bytes that came. The sum is 64-bit so it cannot
        // overflow.
        if (value.Len <= 0 || value.Start < 0 || AData.size() < qsizetype(value.Start) + value.Len) {
            LogErrFmt([&] { return QStringLiteral("RIG%1: {!}reply too short").arg(RigNumber()); });
            continue;
        }
        std::int64_t raw = 0;
        switch (RigObj::UnformatValue(AData.mid(value.Start, value.Len), value.Format, raw)) {
        case RigObj::reNone:
            // The raw number is scaled before it is stored, so the state holds the scaled value
            // and not the radio's own units.
            StoreValue(value.Param, RigObj::ScaleValue(raw, value.Mult, value.Add));
            break;
        case RigObj::reInvalidReply:
            LogErrFmt([&] { return QStringLiteral("RIG%1: {!}invalid reply").arg(RigNumber()); });
            break;
        case RigObj::reInvalidBcd:
            LogErrFmt([&] { return QStringLiteral("RIG%1: {!}invalid BCD value").arg(RigNumber()); });
            break;
        case RigObj::reInvalidTextUD:
            LogErrFmt([&] { return QStringLiteral("RIG%1: {!}invalid TextUD reply").arg(RigNumber()); });
            break;
        }
    }

    for (const TBitMask& flag : cmd.Flags) {
        if (AData.size() != flag.Mask.size() || AData.size() != flag.Flags.size()) {
            LogErrFmt([&] { return QStringLiteral("{!}RIG%1: incorrect reply length").arg(RigNumber()); });
            continue;
        }
        // Flags are independent: several may match one reply, and if two belong to the same group
        // the later one stands.
        if (BytesEqual(BytesAnd(AData, flag.Mask), flag.Flags))
            StoreState(flag.Param);
    }

    // One report per reply, however many parameters changed. The set is emptied before listeners
    // are called, so it is ready for the next reply whatever they do.
    if (!FChangedParams.IsEmpty()) {
        const std::uint32_t changed = FChangedParams.ToInt();
        FChangedParams.Clear();
        FLastStatusChanged = changed;
        RaiseParamsChanged(changed);
    }
}

// Stores a numeric parameter and notes it only if it differs, so polls that bring the same value
// again raise no report.
void TRig::StoreValue(TRigParam AParam, std::int64_t AValue)
{
    bool changed = false;
    const auto store64 = [&](std::atomic<std::int64_t>& AField) {
        if (AField.load() != AValue) {
            AField.store(AValue);
            changed = true;
        }
    };
    const auto store32 = [&](std::atomic<std::int32_t>& AField) {
        // Narrowed before the comparison: a value beyond 32 bits would otherwise differ from its
        // stored form on each poll and count as a change.
        const std::int32_t v = LowBits(AValue);
        if (AField.load() != v) {
            AField.store(v);
            changed = true;
        }
    };
    switch (AParam) {
    case pmFreq:
        store64(FFreq);
        break;
    case pmFreqA:
        store64(FFreqA);
        break;
    case pmFreqB:
        store64(FFreqB);
        break;
    case pmPitch:
        store32(FPitch);
        break;
    case pmRitOffset:
        store32(FRitOffset);
        break;
    // Parameters without a numeric field are ignored.
    default:
        return;
    }
    if (!changed)
        return;
    FChangedParams.Include(AParam);
    LogFmt([&] {
        return QStringLiteral("RIG%1 status changed: %2 = %3")
            .arg(RigNumber())
            .arg(TRigCommands::ParamToStr(AParam))
            .arg(AParam == pmPitch || AParam == pmRitOffset ? std::int64_t(LowBits(AValue)) : AValue);
    });
}

// Each state parameter belongs to one group, such as the VFO or the mode, and the group holds the
// member that is in force. Storing one thereby replaces the others of its group.
void TRig::StoreState(TRigParam AParam)
{
    std::atomic<TRigParam>* group = nullptr;
    if (AParam >= pmVfoAA && AParam <= pmVfoSwap)
        group = &FVfo;
    else if (AParam == pmSplitOn || AParam == pmSplitOff)
        group = &FSplit;
    else if (AParam == pmRitOn || AParam == pmRitOff)
        group = &FRit;
    else if (AParam == pmXitOn || AParam == pmXitOff)
        group = &FXit;
    else if (AParam == pmRx || AParam == pmTx)
        group = &FTx;
    else if (AParam >= pmCW_U && AParam <= pmFM)
        group = &FMode;
    // pmNone, pmRit0 and the numeric parameters have no group and end here, as does a state
    // already in force.
    if (!group || group->load() == AParam)
        return;
    group->store(AParam);
    FChangedParams.Include(AParam);
    // The radio reports a mode other than the one last written, so the remembered mode no longer
    // holds. A report of the same mode keeps it.
    if (group == &FMode && AParam != FLastWrittenMode.load())
        FLastWrittenMode.store(pmNone);
    LogFmt([&] {
        return QStringLiteral("RIG%1 status changed: %2 enabled")
            .arg(RigNumber())
            .arg(TRigCommands::ParamToStr(AParam));
    });
}

// ---- higher-level operations ----

namespace {

bool HasAll(TRigParamSet ASet, std::initializer_list<TRigParam> AParams)
{
    for (TRigParam p : AParams) {
        if (!ASet.Contains(p))
            return false;
    }
    return true;
}

} // namespace

// Puts receive and transmit on one frequency. The branches are in order of preference, and the
// first whose parameters are all writeable is used; the rest are skipped.
void TRig::SetSimplexMode64(std::int64_t AFreq)
{
    // Under the lock, so the sequence stays together in the queue.
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    if (!FRigCommands)
        return;
    LogFmt([&] { return QStringLiteral("RIG%1 Entering SetSimplexMode").arg(RigNumber()); });
    const TRigParamSet w = FRigCommands->WriteableParams;
    // pmVfoAA means receive and transmit on A, as the frequency getters read it, so only A has to
    // be set.
    if (HasAll(w, {pmFreqA, pmVfoAA})) {
        ForceVfo(pmVfoAA);
        SetFreqA64(AFreq);
    } else if (HasAll(w, {pmFreqA, pmVfoA, pmSplitOff})) {
        ForceVfo(pmVfoA);
        SetFreqA64(AFreq);
    } else if (HasAll(w, {pmFreq, pmVfoA, pmVfoB})) {
        // B is done first so the radio ends on A, with the same frequency in both.
        ForceVfo(pmVfoB);
        SetFreq64(AFreq);
        ForceVfo(pmVfoA);
        SetFreq64(AFreq);
    } else if (HasAll(w, {pmFreq, pmVfoEqual})) {
        SetFreq64(AFreq);
        ForceVfo(pmVfoEqual);
    } else if (HasAll(w, {pmFreq, pmVfoSwap})) {
        // The frequency is written on each side of the second swap, so both VFOs get it and the
        // radio ends on the one it began with.
        ForceVfo(pmVfoSwap);
        SetFreq64(AFreq);
        ForceVfo(pmVfoSwap);
        SetFreq64(AFreq);
    } else if (HasAll(w, {pmFreq, pmFreqB}) && !w.Contains(pmFreqA)) {
        SetFreq64(AFreq);
        SetFreqB64(AFreq);
    } else if (w.Contains(pmFreq)) {
        SetFreq64(AFreq);
    }
    // Guarded by the set because not every definition can write it; this also runs when no branch
    // above applied.
    if (w.Contains(pmSplitOff))
        SetSplit(pmSplitOff);
    // RIT and XIT are turned off because an active offset would move the receive or transmit
    // frequency away from AFreq.
    SetRit(pmRitOff);
    SetXit(pmXitOff);
    LogFmt([&] { return QStringLiteral("RIG%1 Leaving SetSimplexMode").arg(RigNumber()); });
}

// Puts receive and transmit on two frequencies, again with the first branch whose parameters can
// be written. The order differs from SetSimplexMode64: here pmVfoEqual is tried before the pair
// pmVfoA and pmVfoB.
void TRig::SetSplitMode64(std::int64_t ARxFreq, std::int64_t ATxFreq)
{
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    if (!FRigCommands)
        return;
    LogFmt([&] { return QStringLiteral("RIG%1 Entering SetSplitMode").arg(RigNumber()); });
    const TRigParamSet w = FRigCommands->WriteableParams;
    if (HasAll(w, {pmFreqA, pmFreqB, pmVfoAB})) {
        ForceVfo(pmVfoAB);
        SetFreqA64(ARxFreq);
        SetFreqB64(ATxFreq);
    } else if (HasAll(w, {pmFreq, pmVfoEqual})) {
        // The transmit frequency is written first and copied to the other VFO, then the current
        // one is overwritten. For 14195000 and 14200000 both hold 14200000 for a moment, and the
        // current one ends at 14195000.
        SetFreq64(ATxFreq);
        ForceVfo(pmVfoEqual);
        SetFreq64(ARxFreq);
    } else if (HasAll(w, {pmFreq, pmVfoA, pmVfoB})) {
        // B gets the transmit frequency and A the receive one; A comes last so the radio stays on
        // it for receiving.
        ForceVfo(pmVfoB);
        SetFreq64(ATxFreq);
        ForceVfo(pmVfoA);
        SetFreq64(ARxFreq);
    } else if (HasAll(w, {pmFreq, pmVfoSwap})) {
        // The transmit frequency goes to the other VFO, and the second swap returns to the first
        // for the receive frequency.
        ForceVfo(pmVfoSwap);
        SetFreq64(ATxFreq);
        ForceVfo(pmVfoSwap);
        SetFreq64(ARxFreq);
    } else if (HasAll(w, {pmFreqA, pmFreqB, pmVfoA})) {
        ForceVfo(pmVfoA);
        SetFreqA64(ARxFreq);
        SetFreqB64(ATxFreq);
    } else if (HasAll(w, {pmFreq, pmFreqB}) && !w.Contains(pmFreqA)) {
        SetFreq64(ARxFreq);
        SetFreqB64(ATxFreq);
    }
    if (w.Contains(pmSplitOn))
        SetSplit(pmSplitOn);
    SetRit(pmRitOff);
    SetXit(pmXitOff);
    LogFmt([&] { return QStringLiteral("RIG%1 Leaving SetSplitMode").arg(RigNumber()); });
}

// Works from the stored state and sends nothing, so the answer is as fresh as the last status
// reply.
std::int64_t TRig::GetRxFrequency64()
{
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    if (!FRigCommands)
        return 0;
    LogFmt([&] { return QStringLiteral("RIG%1 Entering GetRxFrequency").arg(RigNumber()); });
    const TRigParamSet r = FRigCommands->ReadableParams;
    const TRigParam vfo = FVfo.load();
    // In a two-letter VFO state the first letter is the receiver, so pmVfoAB reads A. Without a
    // usable A or B the current frequency serves, except while transmitting in split: then it is
    // the transmit frequency, and the receive one counts as 0.
    std::int64_t result;
    if (r.Contains(pmFreqA) && (vfo == pmVfoAA || vfo == pmVfoAB || vfo == pmVfoA))
        result = FFreqA.load();
    else if (r.Contains(pmFreqB) && (vfo == pmVfoBA || vfo == pmVfoBB || vfo == pmVfoB))
        result = FFreqB.load();
    else if (FTx.load() == pmTx && Split() == pmSplitOn)
        result = 0;
    else
        result = FFreq.load();
    // RIT moves the receiver only: 14195000 with an offset of -120 gives 14194880.
    if (FRit.load() == pmRitOn)
        result += FRitOffset.load();
    LogFmt([&] { return QStringLiteral("RIG%1 Leaving GetRxFrequency").arg(RigNumber()); });
    return result;
}

// The counterpart of GetRxFrequency64, also from stored state alone.
std::int64_t TRig::GetTxFrequency64()
{
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    if (!FRigCommands)
        return 0;
    LogFmt([&] { return QStringLiteral("RIG%1 Entering GetTxFrequency").arg(RigNumber()); });
    const TRigParamSet r = FRigCommands->ReadableParams;
    const TRigParam vfo = FVfo.load();
    const TRigParam split = Split();
    // The second letter is the transmitter, so pmVfoAB gives B. With pmVfoA or pmVfoB alone, split
    // decides: off means the same VFO, on means the other. If neither form applies, the current
    // frequency is the transmit one only while transmitting; otherwise the result is 0.
    std::int64_t result;
    if ((vfo == pmVfoAA || vfo == pmVfoBA) && r.Contains(pmFreqA))
        result = FFreqA.load();
    else if ((vfo == pmVfoAB || vfo == pmVfoBB) && r.Contains(pmFreqB))
        result = FFreqB.load();
    else if (vfo == pmVfoA && split == pmSplitOff)
        result = FFreqA.load();
    else if (vfo == pmVfoA && split == pmSplitOn)
        result = FFreqB.load();
    else if (vfo == pmVfoB && split == pmSplitOff)
        result = FFreqB.load();
    else if (vfo == pmVfoB && split == pmSplitOn)
        result = FFreqA.load();
    else
        result = FTx.load() == pmTx ? FFreq.load() : 0;
    // XIT has no offset of its own here: it uses the one stored for RIT.
    if (FXit.load() == pmXitOn)
        result += FRitOffset.load();
    LogFmt([&] { return QStringLiteral("RIG%1 Leaving GetTxFrequency %2").arg(RigNumber()).arg(result); });
    return result;
}

// Gives the radio frequency at which a signal heard as ATone lies, from the current frequency and
// mode. RIT is not counted.
std::int64_t TRig::FrequencyOfTone64(std::int32_t ATone)
{
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    const TRigParam mode = FMode.load();
    // In CW a signal on the current frequency is heard at the pitch, so only the distance from the
    // pitch counts.
    const std::int64_t offset =
        (mode == pmCW_U || mode == pmCW_L) ? std::int64_t(ATone) - FPitch.load() : std::int64_t(ATone);
    // On the lower side a higher tone means a lower frequency. At 7010000 with a pitch of 600, a
    // tone of 700 lies at 7010100 in pmCW_U and at 7009900 in pmCW_L.
    return mode == pmCW_L || mode == pmSSB_L ? FFreq.load() - offset : FFreq.load() + offset;
}

} // namespace OmniRig
