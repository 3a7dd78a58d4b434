/*
 * Writes JSON piece by piece into FOut, with objects and arrays nested to any depth. Each value
 * first passes BeforeValue, which decides on the comma and line break from the innermost entry of
 * FStack, whose Count tells how many elements that level has. Key does the same for a member and
 * sets FAfterKey, so the value that follows is put straight behind the colon. Callers write a key
 * before each value in an object and close each level they open.
 */
#include "Model.OrderedJson.h"

#include "Model.Numbers.h"

#include <charconv>
#include <cmath>

namespace Model::OrderedJson {

QString TJsonWriter::Quote(const QString& AValue)
{
    static const char kHex[] = "0123456789abcdef";
    QString out;
    out.reserve(AValue.size() + 2);
    out += QLatin1Char('"');
    for (const QChar ch : AValue)
    {
        const char16_t c = ch.unicode();
        switch (c)
        {
        case u'"': out += QLatin1String("\\\""); continue;
        case u'\\': out += QLatin1String("\\\\"); continue;
        case u'\b': out += QLatin1String("\\b"); continue;
        case u'\f': out += QLatin1String("\\f"); continue;
        case u'\n': out += QLatin1String("\\n"); continue;
        case u'\r': out += QLatin1String("\\r"); continue;
        case u'\t': out += QLatin1String("\\t"); continue;
        default: break;
        }
        if (c < 32 || c > 127)
        {
            out += QLatin1String("\\u");
            // Takes four bits at a time from the top: U+00E9 gives 0, 0, e, 9. Surrogates are
            // escaped one by one, as JSON expects.
            for (int shift = 12; shift >= 0; shift -= 4)
                out += QLatin1Char(kHex[(c >> shift) & 0xF]);
        }
        else
        {
            out += ch;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString TJsonWriter::NumberText(double AValue)
{
    if (!std::isfinite(AValue))
        return QStringLiteral("0");
    if (AValue == 0)
        return QStringLiteral("0"); // also for -0
    char buf[64];
    // Gives the shortest text that reads back as the same double, in fixed or exponent form, so
    // 0.1 is "0.1" and 100000 is "1e+05". The buffer is ample for that, and res.ptr marks the end
    // since no terminator is written.
    const auto res = std::to_chars(buf, buf + sizeof(buf), AValue);
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

void TJsonWriter::NewLine()
{
    if (FIndent <= 0)
        return;
    FOut += QLatin1Char('\n');
    FOut += QString(int(FStack.size()) * FIndent, QLatin1Char(' '));
}

void TJsonWriter::BeforeValue()
{
    if (FAfterKey)
    {
        // Key has already counted this member and written its comma, so the flag is only used up.
        FAfterKey = false;
        return;
    }
    // A value at the top level has no siblings and no indent.
    if (FStack.empty())
        return;
    TLevel& level = FStack.back();
    if (level.Count++ > 0)
        FOut += QLatin1Char(',');
    NewLine();
}

void TJsonWriter::BeginObject()
{
    BeforeValue();
    FOut += QLatin1Char('{');
    FStack.push_back({true, 0});
}

void TJsonWriter::EndObject()
{
    // Read before the pop, which discards the count. The pop in turn precedes NewLine so that the
    // brace gets the parent's indent. A level must be open here, as pop_back on an empty stack is
    // undefined.
    const bool any = !FStack.empty() && FStack.back().Count > 0;
    FStack.pop_back();
    if (any)
        NewLine();
    FOut += QLatin1Char('}');
}

void TJsonWriter::BeginArray()
{
    BeforeValue();
    FOut += QLatin1Char('[');
    FStack.push_back({false, 0});
}

void TJsonWriter::EndArray()
{
    const bool any = !FStack.empty() && FStack.back().Count > 0;
    FStack.pop_back();
    if (any)
        NewLine();
    FOut += QLatin1Char(']');
}

void TJsonWriter::Key(const QString& AKey)
{
    BeforeValue();
    FOut += Quote(AKey);
    FOut += FIndent > 0 ? QLatin1String(": ") : QLatin1String(":");
    FAfterKey = true;
}

void TJsonWriter::String(const QString& AValue)
{
    BeforeValue();
    FOut += Quote(AValue);
}

void TJsonWriter::Int(std::int64_t AValue)
{
    BeforeValue();
    FOut += QString::number(AValue);
}

void TJsonWriter::UInt(std::uint64_t AValue)
{
    BeforeValue();
    FOut += QString::number(AValue);
}

void TJsonWriter::Number(double AValue)
{
    BeforeValue();
    FOut += NumberText(AValue);
}

void TJsonWriter::Rounded(double AValue, int ADecimals)
{
    const double scale = std::pow(10.0, ADecimals);
    // 0.125 with two decimals becomes 12.5, then 12, and is written as 0.12. The scaled value
    // should fit 64 bits, since RoundHalfEven saturates beyond them.
    Number(double(Model::Numbers::RoundHalfEven(AValue * scale)) / scale);
}

void TJsonWriter::Bool(bool AValue)
{
    BeforeValue();
    FOut += AValue ? QLatin1String("true") : QLatin1String("false");
}

void TJsonWriter::Null()
{
    BeforeValue();
    FOut += QLatin1String("null");
}

} // namespace Model::OrderedJson
