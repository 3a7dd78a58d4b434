/*
 * Turns raw CAT text into the bytes to send and tells from bytes what they do to the transmitter.
 * ParseRawCatCommand chooses between a byte list and ASCII text, and asks IsAsciiCatQuery or
 * FiveByteKeying whether an answer should be awaited; RunRawCat passes the result to the sink.
 * RawCatKeying cuts bytes with SplitCommands and looks each command up, first in the definition's
 * own writes, then in the family's constant tables. RawCatTextKeying joins the two paths, so
 * keying is judged on the same bytes that would be sent. Nothing here keeps state between calls.
 */
#include "Service.RigControl.RawCat.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <cstdint>

namespace Service::RigControl::Operations {

using Model::RigControl::ccfElecraftAscii;
using Model::RigControl::ccfIcomCiV;
using Model::RigControl::ccfKenwoodAscii;
using Model::RigControl::ccfNone;
using Model::RigControl::ccfYaesuLegacy5Byte;
using Model::RigControl::ccfYaesuNewCat;
using Model::RigControl::TCustomCatFamily;

namespace {

// ASCII digits only: QChar::isDigit would also accept the digits of other scripts, which are no
// hex.
bool IsHexDigit(QChar AC)
{
    return (AC >= u'0' && AC <= u'9') || (AC >= u'A' && AC <= u'F') || (AC >= u'a' && AC <= u'f');
}

// Upper case only, so the caller has to convert the text first, as IsAsciiCatQuery does.
bool IsLetter(QChar AC)
{
    return AC >= u'A' && AC <= u'Z';
}

// Hex digits, with "$" allowed anywhere (a piece that only looks like hex).
bool LooksHex(const QString& APiece)
{
    // Stays false for a piece made of "$" alone, which therefore does not look like hex.
    bool digit = false;
    for (QChar c : APiece) {
        if (c == u'$')
            continue;
        if (!IsHexDigit(c))
            return false;
        digit = true;
    }
    return digit;
}

// Two-letter commands that set something and are answered with nothing.
constexpr std::array<const char*, 9> kTwoLetterWrites = {"AB", "SV", "RC", "UP", "DN", "CH", "MC", "VM", "RX"};
// Sets on every family but Yaesu's, where it reads the transmit state.
constexpr const char* kTransmitCommand = "TX";
// Reading commands of two letters and a digit or "$".
constexpr std::array<const char*, 11> kReadPrefixes = {"SM", "SH", "NA", "RF", "AG", "RG",
                                                       "SQ", "RL", "RM", "RI", "BW"};
// Matched as a whole because the last digit matters: "MD0" is a read, while "MD2" is in neither
// list and counts as none.
constexpr std::array<const char*, 12> kReadCommands = {"MD0", "MD1", "PA0", "RA0", "GT0", "MS0",
                                                       "NB0", "NR0", "BC0", "AN0", "PR0", "IS0"};

// The comparison is case-sensitive and the lists are in upper case, so AText must be upper case
// too.
template <std::size_t N> bool InList(const QString& AText, const std::array<const char*, N>& AList)
{
    for (const char* e : AList)
        if (AText == QLatin1String(e))
            return true;
    return false;
}

// Text commands without their ";": what they do on the rigs of one family.
struct TTextKeyingForm
{
    // Upper case, without the ";", because TextKeying strips the terminator and compares with this
    // text exactly.
    const char* Command;
    TRawCatKeying Keying;
};

// TX0 (microphone), TX1 (data), TX2 (tune) all transmit.
constexpr TTextKeyingForm kKenwoodKeying[] = {
    {"TX", rckKeys}, {"TX0", rckKeys}, {"TX1", rckKeys}, {"TX2", rckKeys}, {"RX", rckReleases},
};
constexpr TTextKeyingForm kElecraftKeying[] = {
    {"TX", rckKeys},
    {"RX", rckReleases},
};
// "TX;" alone reads the state; MX is the MOX switch.
constexpr TTextKeyingForm kYaesuKeying[] = {
    {"TX1", rckKeys},
    {"TX2", rckKeys},
    {"MX1", rckKeys},
    {"TX0", rckReleases},
};

// A CI-V frame's command, sub-command and data byte (addresses are not compared).
struct TCivKeyingForm
{
    std::uint8_t Command;
    std::uint8_t Sub;
    std::uint8_t Data;
    TRawCatKeying Keying;
};

// Example: in FE FE 94 E0 1C 00 01 FD the three bytes before FD are 1C 00 01, the first entry, so
// the frame keys.
constexpr TCivKeyingForm kCivKeying[] = {
    {0x1C, 0x00, 0x01, rckKeys},
    {0x1C, 0x00, 0x00, rckReleases},
};

// The 5-byte CAT's opcode, its last byte.
struct TOpcodeKeyingForm
{
    std::uint8_t Opcode;
    TRawCatKeying Keying;
};

constexpr TOpcodeKeyingForm kFiveByteKeying[] = {
    {0x08, rckKeys},
    {0x88, rckReleases},
};

// Compares keying entries with the upper-case copy and release entries with the text as given.
// With the Kenwood table "tx1;" keys, but "rx;" gives rckNone because only "RX" releases.
template <std::size_t N> TRawCatKeying TextKeying(const QByteArray& ACommand, const TTextKeyingForm (&ATable)[N])
{
    QByteArray exact = ACommand.trimmed();
    while (exact.endsWith(';'))
        exact.chop(1);
    const QByteArray upper = exact.toUpper();
    for (const TTextKeyingForm& f : ATable) {
        if (f.Keying == rckKeys ? upper == f.Command : exact == f.Command)
            return f.Keying;
    }
    return rckNone;
}

TRawCatKeying CivKeying(const QByteArray& AFrame)
{
    // Counts the leading FE bytes, so a frame with a longer preamble is still read from its first
    // address byte. At least two are required, and exactly six bytes must follow them; that length
    // check also keeps the indexes up to i + 4 inside the frame.
    qsizetype i = 0;
    while (i < AFrame.size() && std::uint8_t(AFrame[i]) == 0xFE)
        ++i;
    // FE FE, to, from, command, sub-command, data, FD.
    if (i < 2 || AFrame.size() - i != 6 || std::uint8_t(AFrame.back()) != 0xFD)
        return rckNone;
    for (const TCivKeyingForm& f : kCivKeying) {
        if (std::uint8_t(AFrame[i + 2]) == f.Command && std::uint8_t(AFrame[i + 3]) == f.Sub &&
            std::uint8_t(AFrame[i + 4]) == f.Data)
            return f.Keying;
    }
    return rckNone;
}

// Only a whole block counts: a shorter rest from SplitCommands has no opcode in the fifth place,
// so it gives rckNone.
TRawCatKeying FiveByteKeying(const QByteArray& ABlock)
{
    if (ABlock.size() != 5)
        return rckNone;
    for (const TOpcodeKeyingForm& f : kFiveByteKeying)
        if (std::uint8_t(ABlock.back()) == f.Opcode)
            return f.Keying;
    return rckNone;
}

TRawCatKeying FamilyKeying(const QByteArray& ACommand, TCustomCatFamily AFamily)
{
    switch (AFamily) {
    case ccfKenwoodAscii:
        return TextKeying(ACommand, kKenwoodKeying);
    case ccfElecraftAscii:
        return TextKeying(ACommand, kElecraftKeying);
    case ccfYaesuNewCat:
        return TextKeying(ACommand, kYaesuKeying);
    case ccfIcomCiV:
        return CivKeying(ACommand);
    case ccfYaesuLegacy5Byte:
        return FiveByteKeying(ACommand);
    // Without a family there is no table to consult, so only the definition's own writes can key
    // or release.
    case ccfNone:
        break;
    }
    return rckNone;
}

// The family's commands, each with its terminator; a rest without one is a command too.
QList<QByteArray> SplitCommands(const QByteArray& ABytes, TCustomCatFamily AFamily)
{
    QList<QByteArray> out;
    if (AFamily == ccfYaesuLegacy5Byte) {
        // mid() returns what is left at the end, so 12 bytes give blocks of 5, 5 and 2.
        for (qsizetype i = 0; i < ABytes.size(); i += 5)
            out.append(ABytes.mid(i, 5));
        return out;
    }
    // With no family known, text holding a ";" is still split there, but bytes without one stay
    // whole, so that a definition's binary write can be compared in one piece.
    char end = ';';
    if (AFamily == ccfIcomCiV)
        end = char(0xFD);
    else if (AFamily == ccfNone && !ABytes.contains(';'))
        return {ABytes};
    qsizetype start = 0;
    while (start < ABytes.size()) {
        const qsizetype at = ABytes.indexOf(end, start);
        // The terminator stays with its command: "FA;TX1" gives "FA;" and then "TX1", the
        // unterminated rest. Each turn moves start forward by at least one byte, so the loop ends.
        const qsizetype stop = at < 0 ? ABytes.size() : at + 1;
        out.append(ABytes.mid(start, stop - start));
        start = stop;
    }
    return out;
}

} // namespace

// Goes from the general sign of a query to the exact lists, and the order of the tests matters.
// What fits none of them, such as "FA00014074000", counts as a write and no answer is awaited.
bool IsAsciiCatQuery(const QString& AText, TCustomCatFamily AFamily)
{
    QString t = AText.trimmed().toUpper();
    while (t.endsWith(u';'))
        t.chop(1);
    // Removes blanks that stood before the ";", so "FA ;" is judged like "FA".
    t = t.trimmed();
    if (t.isEmpty())
        return false;
    if (t.contains(u'?'))
        return true;
    // Has to come before the two-letter rule: "TX" is not in kTwoLetterWrites and would otherwise
    // pass as a read on every family.
    if (t == QLatin1String(kTransmitCommand))
        return AFamily == ccfYaesuNewCat;
    // Two bare letters are a read unless listed as a write: "FA" is a query, "UP" is not.
    if (t.size() == 2 && IsLetter(t[0]) && IsLetter(t[1]))
        return !InList(t, kTwoLetterWrites);
    if (t.size() == 3 && IsLetter(t[0]) && IsLetter(t[1]) && (t[2].isDigit() || t[2] == u'$'))
        return InList(t.left(2), kReadPrefixes) || InList(t, kReadCommands);
    return false;
}

// A refused text returns with Error set and Bytes still empty; in the byte-list path the bytes are
// gathered in a local array and handed over only when every piece has converted.
TRawCatCommand ParseRawCatCommand(const QString& AText, TCustomCatFamily AFamily)
{
    TRawCatCommand out;
    const QString raw = AText.trimmed();
    if (raw.isEmpty())
        return out;
    if (raw.size() > kMaxRawCatTextLength) {
        out.Error = QStringLiteral("Raw CAT command too long: at most %1 characters.").arg(kMaxRawCatTextLength);
        return out;
    }
    static const QRegularExpression kSeparators(QStringLiteral("[\\s,]+"));
    const QStringList pieces = raw.split(kSeparators, Qt::SkipEmptyParts);
    // A single piece is never a byte list, so "FA" stays an ASCII command although both letters
    // are hex digits.
    bool bytes = pieces.size() >= 2;
    bool dollar = false;
    for (const QString& p : pieces) {
        bytes = bytes && LooksHex(p);
        dollar = dollar || p.startsWith(u'$');
    }
    // One leading "$" is enough to commit to bytes, so "$12 ZZ" is refused below instead of going
    // out as text. "AB CD" becomes the two bytes AB and CD.
    if (pieces.size() >= 2 && (bytes || dollar)) {
        if (pieces.size() > kMaxRawCatBytes) {
            out.Error = QStringLiteral("Raw CAT command too long: at most %1 bytes.").arg(kMaxRawCatBytes);
            return out;
        }
        QByteArray b;
        for (const QString& p : pieces) {
            const QString digits = p.startsWith(u'$') ? p.mid(1) : p;
            // After this check toUInt cannot fail and its value fits in one byte. "123" fails by
            // length, "$1$" by its second digit.
            if (digits.size() != 2 || !IsHexDigit(digits[0]) || !IsHexDigit(digits[1])) {
                out.Error = QStringLiteral("Raw CAT hex \"%1\" is not a byte: write each byte as two hex digits "
                                           "(00 to FF), separated by blanks or commas.")
                                .arg(p);
                return out;
            }
            b.append(char(digits.toUInt(nullptr, 16)));
        }
        out.Bytes = b;
        out.IsBytes = true;
        // The command's own last byte ends the answer (FD for a CI-V frame). The
        // 5-byte CAT answers no keying block at all: waiting for one would hold
        // every write behind it for the reply time-out.
        if (AFamily != ccfYaesuLegacy5Byte || FiveByteKeying(b.right(5)) == rckNone)
            out.ReplyEnd = b.right(1);
        return out;
    }

    QString text = raw;
    // A short command gets its missing terminator, so "FA" goes out as "FA;". Longer text without
    // a ";" is sent as typed.
    if (!text.contains(u';') && text.size() <= 14)
        text += u';';
    // Checked before toLatin1 so that each character becomes exactly one byte. A tab inside the
    // text is refused here, since trimmed() removed only the outer ones.
    for (QChar c : text) {
        if (c.unicode() < 32 || c.unicode() > 126) {
            out.Error = QStringLiteral("Raw CAT text may hold printable ASCII characters only.");
            return out;
        }
    }
    // Counts the text with the ";" added above, as that is what would be sent.
    if (text.size() > kMaxRawCatBytes) {
        out.Error = QStringLiteral("Raw CAT command too long: at most %1 characters.").arg(kMaxRawCatBytes);
        return out;
    }
    out.Bytes = text.toLatin1();
    // Several commands in one text, such as "FA;FB;", match no query form, so no answer is awaited
    // for them.
    if (IsAsciiCatQuery(text, AFamily))
        out.ReplyEnd = QByteArray(";");
    return out;
}

// A null sink, an empty command and a refused one are all passed over silently; the caller has to
// show Error itself.
void RunRawCat(IRigCommandSink* ASink, const TRawCatCommand& ACommand)
{
    if (ASink && !ACommand.Bytes.isEmpty() && ACommand.Error.isEmpty())
        ASink->SendCustom(ACommand.Bytes, 0, ACommand.ReplyEnd);
}

// A command that neither keys nor releases leaves the earlier verdict alone: on the Kenwood family
// "TX;FA;" still keys, while "TX;RX;" releases.
TRawCatKeying RawCatKeying(const QByteArray& ABytes, TCustomCatFamily AFamily, const TKeyingWrites& ADefinition)
{
    TRawCatKeying last = rckNone;
    for (const QByteArray& c : SplitCommands(ABytes, AFamily)) {
        TRawCatKeying k = rckNone;
        // The definition's writes are compared byte for byte, terminator included. The emptiness
        // tests matter because empty bytes without a family come back from SplitCommands as one
        // empty command, which would equal an unset write.
        if (!ADefinition.Transmit.isEmpty() && c == ADefinition.Transmit)
            k = rckKeys;
        else if (!ADefinition.Receive.isEmpty() && c == ADefinition.Receive)
            k = rckReleases;
        else
            k = FamilyKeying(c, AFamily);
        if (k != rckNone)
            last = k;
    }
    return last;
}

// Goes through the parser so that an added ";" is present when the bytes are compared with the
// definition's writes.
TRawCatKeying RawCatTextKeying(const QString& AText, TCustomCatFamily AFamily, const TKeyingWrites& ADefinition)
{
    const TRawCatCommand c = ParseRawCatCommand(AText, AFamily);
    if (!c.Error.isEmpty() || c.Bytes.isEmpty())
        return rckNone;
    return RawCatKeying(c.Bytes, AFamily, ADefinition);
}

} // namespace Service::RigControl::Operations
