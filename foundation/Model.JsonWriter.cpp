/*
 * Builds JSON text by appending to one string, and lays out ready-made JSON text anew. A member
 * passes through Key, which writes the comma, the line break and the name, and then its value is
 * appended. FDepth counts the open objects and FFirst tells whether the next member is the first
 * of its object, so Begin precedes the members and each opened object needs its End. Raw joins the
 * two halves by laying out foreign text at the current depth.
 */
#include "Model.JsonWriter.h"

#include "Model.Json.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace Model::JsonWriter {

namespace {

void AppendEscaped(QString& AOut, QChar AChar)
{
    const char16_t u = AChar.unicode();
    if (u == '"')
        AOut += QLatin1String("\\\"");
    else if (u == '\\')
        AOut += QLatin1String("\\\\");
    else if (u < 32 || u > 127)
        AOut += QStringLiteral("\\u") + QString::number(uint(u), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    else
        AOut += AChar;
}

void Indent(QString& AOut, int AIndent, int ALevel)
{
    AOut += QLatin1Char('\n');
    AOut += QString(AIndent * ALevel, QLatin1Char(' '));
}

} // namespace

QString Quote(const QString& AText)
{
    QString out;
    out.reserve(AText.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : AText)
        AppendEscaped(out, c);
    out += QLatin1Char('"');
    return out;
}

QString Relayout(const QByteArray& AJson, int AIndent, int ALevel)
{
    // Judged by the reader that will read the result: one value, strict syntax,
    // and no deeper than it allows once it sits ALevel levels down.
    const QString text = QString::fromUtf8(AJson);
    Model::Json::TParseOptions options;
    options.MaxDepth = Model::Json::kMaxDepth - std::max(ALevel, 0);
    // With ALevel 2 the text may nest 510 deep. An empty result can stand for failure because a
    // valid value yields at least one character.
    if (options.MaxDepth < 0 || !Model::Json::Parse(text, nullptr, options))
        return QString();
    // The text is valid JSON, so a scan that only tracks strings and brackets
    // lays it out without a second parse (and keeps number texts as written).
    QString out;
    int level = ALevel;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inString) {
            if (c == QLatin1Char('\\') && i + 1 < text.size()) {
                out += c;
                out += text.at(++i);
            } else {
                if (c == QLatin1Char('"'))
                    inString = false;
                // The closing quote is copied as it is, since AppendEscaped would put a backslash
                // before it.
                if (c == QLatin1Char('"'))
                    out += c;
                else
                    AppendEscaped(out, c);
            }
            continue;
        }
        if (c.unicode() <= 32)
            continue;
        switch (c.unicode()) {
        case '"':
            inString = true;
            out += c;
            break;
        case '{':
        case '[': {
            out += c;
            // An empty object or array stays on one line.
            qsizetype j = i + 1;
            while (j < text.size() && text.at(j).unicode() <= 32)
                ++j;
            if (j < text.size() && (text.at(j) == QLatin1Char('}') || text.at(j) == QLatin1Char(']'))) {
                out += text.at(j);
                // Continues after the closing bracket, so level is neither raised nor lowered for
                // an empty pair.
                i = j;
                break;
            }
            ++level;
            if (AIndent > 0)
                Indent(out, AIndent, level);
            break;
        }
        case '}':
        case ']':
            // Lowered before indenting, so the bracket lines up with the line that opened it.
            --level;
            if (AIndent > 0)
                Indent(out, AIndent, level);
            out += c;
            break;
        case ',':
            out += c;
            if (AIndent > 0)
                Indent(out, AIndent, level);
            break;
        case ':':
            out += c;
            if (AIndent > 0)
                out += QLatin1Char(' ');
            break;
        default:
            out += c;
        }
    }
    return out;
}

void TJsonWriter::Begin()
{
    Open('{');
}

void TJsonWriter::End()
{
    // Lowered first so the brace sits at the parent's indent. FFirst still being true means no
    // member was written, and the result is "{}".
    --FDepth;
    if (!FFirst)
        NewLine();
    FOut += QLatin1Char('}');
    // The finished object is itself a member of its parent, so the next key there needs a comma.
    FFirst = false;
}

void TJsonWriter::BeginObject(const char* AKey)
{
    Key(AKey);
    Open('{');
}

void TJsonWriter::Text(const char* AKey, const QString& AValue)
{
    Key(AKey);
    FOut += Quote(AValue);
}

void TJsonWriter::Bool(const char* AKey, bool AValue)
{
    Key(AKey);
    FOut += AValue ? QLatin1String("true") : QLatin1String("false");
}

void TJsonWriter::Number(const char* AKey, double AValue)
{
    Key(AKey);
    // JSON has no infinity or NaN, so both are written as 0.
    FOut += std::isfinite(AValue) ? QString::number(AValue, 'g', QLocale::FloatingPointShortest) : QStringLiteral("0");
}

bool TJsonWriter::Raw(const char* AKey, const QByteArray& AJson)
{
    // Laid out before Key runs, so refused text leaves no dangling key behind.
    const QString value = Relayout(AJson, FIndent, FDepth);
    if (value.isEmpty())
        return false;
    Key(AKey);
    FOut += value;
    return true;
}

void TJsonWriter::Open(char AChar)
{
    FOut += QLatin1Char(AChar);
    FFirst = true;
    ++FDepth;
}

void TJsonWriter::Key(const char* AKey)
{
    if (!FFirst)
        FOut += QLatin1Char(',');
    FFirst = false;
    NewLine();
    FOut += Quote(QLatin1String(AKey));
    FOut += QLatin1Char(':');
    if (FIndent > 0)
        FOut += QLatin1Char(' ');
}

void TJsonWriter::NewLine()
{
    if (FIndent > 0)
        Indent(FOut, FIndent, FDepth);
}

} // namespace Model::JsonWriter
