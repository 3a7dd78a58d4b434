#include "Service.RigControl.RawCat.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace Service::RigControl::Operations {

namespace {

bool IsHexDigit(QChar AC)
{
    return (AC >= u'0' && AC <= u'9') || (AC >= u'A' && AC <= u'F') || (AC >= u'a' && AC <= u'f');
}

bool IsLetter(QChar AC)
{
    return AC >= u'A' && AC <= u'Z';
}

// Hex digits, with "$" allowed anywhere (a piece that only looks like hex).
bool LooksHex(const QString& APiece)
{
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
// Reading commands of two letters and a digit or "$".
constexpr std::array<const char*, 11> kReadPrefixes = {"SM", "SH", "NA", "RF", "AG", "RG",
                                                       "SQ", "RL", "RM", "RI", "BW"};
constexpr std::array<const char*, 12> kReadCommands = {"MD0", "MD1", "PA0", "RA0", "GT0", "MS0",
                                                       "NB0", "NR0", "BC0", "AN0", "PR0", "IS0"};

template <std::size_t N> bool InList(const QString& AText, const std::array<const char*, N>& AList)
{
    for (const char* e : AList)
        if (AText == QLatin1String(e))
            return true;
    return false;
}

} // namespace

bool IsAsciiCatQuery(const QString& AText)
{
    QString t = AText.trimmed().toUpper();
    while (t.endsWith(u';'))
        t.chop(1);
    t = t.trimmed();
    if (t.isEmpty())
        return false;
    if (t.contains(u'?'))
        return true;
    if (t.size() == 2 && IsLetter(t[0]) && IsLetter(t[1]))
        return !InList(t, kTwoLetterWrites);
    if (t.size() == 3 && IsLetter(t[0]) && IsLetter(t[1]) && (t[2].isDigit() || t[2] == u'$'))
        return InList(t.left(2), kReadPrefixes) || InList(t, kReadCommands);
    return false;
}

TRawCatCommand ParseRawCatCommand(const QString& AText)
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
    bool bytes = pieces.size() >= 2;
    bool dollar = false;
    for (const QString& p : pieces) {
        bytes = bytes && LooksHex(p);
        dollar = dollar || p.startsWith(u'$');
    }
    if (pieces.size() >= 2 && (bytes || dollar)) {
        if (pieces.size() > kMaxRawCatBytes) {
            out.Error = QStringLiteral("Raw CAT command too long: at most %1 bytes.").arg(kMaxRawCatBytes);
            return out;
        }
        QByteArray b;
        for (const QString& p : pieces) {
            const QString digits = p.startsWith(u'$') ? p.mid(1) : p;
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
        // The command's own last byte ends the answer (FD for a CI-V frame).
        out.ReplyEnd = b.right(1);
        return out;
    }

    QString text = raw;
    if (!text.contains(u';') && text.size() <= 14)
        text += u';';
    for (QChar c : text) {
        if (c.unicode() < 32 || c.unicode() > 126) {
            out.Error = QStringLiteral("Raw CAT text may hold printable ASCII characters only.");
            return out;
        }
    }
    if (text.size() > kMaxRawCatBytes) {
        out.Error = QStringLiteral("Raw CAT command too long: at most %1 characters.").arg(kMaxRawCatBytes);
        return out;
    }
    out.Bytes = text.toLatin1();
    if (IsAsciiCatQuery(text))
        out.ReplyEnd = QByteArray(";");
    return out;
}

void RunRawCat(IRigCommandSink* ASink, const TRawCatCommand& ACommand)
{
    if (ASink && !ACommand.Bytes.isEmpty() && ACommand.Error.isEmpty())
        ASink->SendCustom(ACommand.Bytes, 0, ACommand.ReplyEnd);
}

} // namespace Service::RigControl::Operations
