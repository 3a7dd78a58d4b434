#include "Model.Json.h"

#include "Model.Numbers.h"

#include <QHash>

#include <deque>
#include <iterator>

namespace Model::Json {

TJsonValue TJsonValue::MakeNull()
{
    return TJsonValue();
}

TJsonValue TJsonValue::MakeBool(bool AValue)
{
    TJsonValue v;
    v.FKind = TJsonKind::Bool;
    v.FBool = AValue;
    return v;
}

TJsonValue TJsonValue::MakeNumber(QString ARawText)
{
    TJsonValue v;
    v.FKind = TJsonKind::Number;
    v.FText = std::move(ARawText);
    return v;
}

TJsonValue TJsonValue::MakeString(QString AText)
{
    TJsonValue v;
    v.FKind = TJsonKind::String;
    v.FText = std::move(AText);
    return v;
}

TJsonValue TJsonValue::MakeArray(std::vector<TJsonValue> AItems)
{
    TJsonValue v;
    v.FKind = TJsonKind::Array;
    v.FItems = std::move(AItems);
    return v;
}

TJsonValue TJsonValue::MakeObject(std::vector<TMember> AMembers)
{
    TJsonValue v;
    v.FKind = TJsonKind::Object;
    v.FMembers = std::move(AMembers);
    return v;
}

QString TJsonValue::Text() const
{
    switch (FKind) {
    case TJsonKind::String:
    case TJsonKind::Number:
        return FText;
    case TJsonKind::Bool:
        return FBool ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QString();
    }
}

bool TJsonValue::AsBool(bool ADefault) const
{
    return FKind == TJsonKind::Bool ? FBool : ADefault;
}

std::optional<double> TJsonValue::AsDouble() const
{
    if (FKind != TJsonKind::Number && FKind != TJsonKind::String)
        return std::nullopt;
    return Model::Numbers::ParseDouble(FText);
}

std::optional<std::int64_t> TJsonValue::AsInt64() const
{
    if (FKind != TJsonKind::Number && FKind != TJsonKind::String)
        return std::nullopt;
    return Model::Numbers::ParseInt64(FText);
}

const TJsonValue* TJsonValue::Find(QStringView AKey) const
{
    if (FKind != TJsonKind::Object)
        return nullptr;
    for (const TMember& m : FMembers)
        if (m.first == AKey)
            return &m.second;
    return nullptr;
}

const TJsonValue* TJsonValue::Find(QLatin1String AKey) const
{
    if (FKind != TJsonKind::Object)
        return nullptr;
    for (const TMember& m : FMembers)
        if (m.first == AKey)
            return &m.second;
    return nullptr;
}

namespace {

class TParser
{
public:
    explicit TParser(QStringView AText) : FText(AText) {}

    std::optional<TJsonValue> Run(QString* AError)
    {
        SkipWs();
        std::optional<TJsonValue> v = Value(0);
        if (v) {
            SkipWs();
            if (FPos != FText.size()) {
                Fail("text after the value");
                v.reset();
            }
        }
        if (!v && AError)
            *AError = FError + QStringLiteral(" at offset ") + QString::number(FPos);
        return v;
    }

private:
    QStringView FText;
    qsizetype FPos = 0;
    QString FError;
    // Members and items collect here, one list per depth, and move into a list of
    // their exact size when the object or array ends; a deque keeps each list in
    // place while deeper ones are added.
    std::deque<std::vector<TJsonValue::TMember>> FMemberScratch;
    std::deque<std::vector<TJsonValue>> FItemScratch;
    // Member names met before (an array of like objects repeats them), shared
    // instead of built again; bounded so hostile input cannot grow it.
    QHash<QStringView, QString> FKeys;
    static constexpr qsizetype kMaxKeys = 256;

    template <class T> static std::vector<T>& ScratchAt(std::deque<std::vector<T>>& AScratch, int ADepth)
    {
        while (AScratch.size() <= std::size_t(ADepth))
            AScratch.emplace_back();
        std::vector<T>& list = AScratch[std::size_t(ADepth)];
        list.clear();
        return list;
    }

    template <class T> static std::vector<T> Exact(std::vector<T>& AScratch)
    {
        std::vector<T> out;
        out.reserve(AScratch.size());
        std::move(AScratch.begin(), AScratch.end(), std::back_inserter(out));
        AScratch.clear();
        return out;
    }

    // A member name: one without escapes is shared with the same name met before.
    std::optional<QString> Key()
    {
        qsizetype end = FPos + 1;
        while (end < FText.size()) {
            const char16_t c = FText.at(end).unicode();
            if (c == u'"' || c == u'\\' || c < 0x20)
                break;
            ++end;
        }
        if (end >= FText.size() || FText.at(end) != u'"')
            return String();
        const QStringView name = FText.mid(FPos + 1, end - FPos - 1);
        FPos = end + 1;
        const auto it = FKeys.constFind(name);
        if (it != FKeys.constEnd())
            return it.value();
        QString key = name.toString();
        if (FKeys.size() < kMaxKeys)
            FKeys.insert(name, key);
        return key;
    }

    bool AtEnd() const { return FPos >= FText.size(); }
    char16_t Peek() const { return AtEnd() ? u'\0' : FText.at(FPos).unicode(); }

    void Fail(const char* AWhat)
    {
        if (FError.isEmpty())
            FError = QString::fromLatin1(AWhat);
    }

    void SkipWs()
    {
        while (!AtEnd()) {
            const char16_t c = Peek();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                break;
            ++FPos;
        }
    }

    bool Literal(QStringView AWord)
    {
        if (FText.size() - FPos < AWord.size() || FText.mid(FPos, AWord.size()) != AWord)
            return false;
        FPos += AWord.size();
        return true;
    }

    std::optional<TJsonValue> Value(int ADepth)
    {
        if (AtEnd()) {
            Fail("unexpected end");
            return std::nullopt;
        }
        switch (Peek()) {
        case u'{':
            return Object(ADepth + 1);
        case u'[':
            return Array(ADepth + 1);
        case u'"': {
            std::optional<QString> s = String();
            if (!s)
                return std::nullopt;
            return TJsonValue::MakeString(std::move(*s));
        }
        case u't':
            if (Literal(u"true"))
                return TJsonValue::MakeBool(true);
            break;
        case u'f':
            if (Literal(u"false"))
                return TJsonValue::MakeBool(false);
            break;
        case u'n':
            if (Literal(u"null"))
                return TJsonValue::MakeNull();
            break;
        default:
            return Number();
        }
        Fail("unknown word");
        return std::nullopt;
    }

    static bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

    std::optional<TJsonValue> Number()
    {
        const qsizetype start = FPos;
        if (Peek() == u'-')
            ++FPos;
        if (Peek() == u'0') {
            ++FPos;
        } else if (IsDigit(Peek())) {
            while (IsDigit(Peek()))
                ++FPos;
        } else {
            Fail("not a value");
            return std::nullopt;
        }
        if (Peek() == u'.') {
            ++FPos;
            if (!IsDigit(Peek())) {
                Fail("digit expected after the decimal point");
                return std::nullopt;
            }
            while (IsDigit(Peek()))
                ++FPos;
        }
        if (Peek() == u'e' || Peek() == u'E') {
            ++FPos;
            if (Peek() == u'+' || Peek() == u'-')
                ++FPos;
            if (!IsDigit(Peek())) {
                Fail("digit expected in the exponent");
                return std::nullopt;
            }
            while (IsDigit(Peek()))
                ++FPos;
        }
        return TJsonValue::MakeNumber(FText.mid(start, FPos - start).toString());
    }

    static int HexDigit(char16_t c)
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    }

    std::optional<QString> String()
    {
        ++FPos; // opening quote
        QString out;
        qsizetype runStart = FPos;
        while (true) {
            if (AtEnd()) {
                Fail("unterminated string");
                return std::nullopt;
            }
            const char16_t c = Peek();
            if (c == u'"') {
                out += FText.mid(runStart, FPos - runStart);
                ++FPos;
                return out;
            }
            if (c < 0x20) {
                Fail("control character in a string");
                return std::nullopt;
            }
            if (c != u'\\') {
                ++FPos;
                continue;
            }
            out += FText.mid(runStart, FPos - runStart);
            ++FPos;
            if (AtEnd()) {
                Fail("unterminated escape");
                return std::nullopt;
            }
            const char16_t e = Peek();
            ++FPos;
            switch (e) {
            case u'"': out += QLatin1Char('"'); break;
            case u'\\': out += QLatin1Char('\\'); break;
            case u'/': out += QLatin1Char('/'); break;
            case u'b': out += QChar(0x08); break;
            case u'f': out += QChar(0x0C); break;
            case u'n': out += QChar(0x0A); break;
            case u'r': out += QChar(0x0D); break;
            case u't': out += QChar(0x09); break;
            case u'u': {
                if (FText.size() - FPos < 4) {
                    Fail("short \\u escape");
                    return std::nullopt;
                }
                int code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int d = HexDigit(FText.at(FPos + i).unicode());
                    if (d < 0) {
                        Fail("bad \\u escape");
                        return std::nullopt;
                    }
                    code = code * 16 + d;
                }
                FPos += 4;
                // Surrogate halves pass through as code units, as the text carried them.
                out += QChar(char16_t(code));
                break;
            }
            default:
                Fail("unknown escape");
                return std::nullopt;
            }
            runStart = FPos;
        }
    }

    std::optional<TJsonValue> Array(int ADepth)
    {
        if (ADepth > kMaxDepth) {
            Fail("nested too deep");
            return std::nullopt;
        }
        ++FPos;
        std::vector<TJsonValue>& items = ScratchAt(FItemScratch, ADepth);
        SkipWs();
        if (Peek() == u']') {
            ++FPos;
            return TJsonValue::MakeArray({});
        }
        while (true) {
            SkipWs();
            std::optional<TJsonValue> v = Value(ADepth);
            if (!v)
                return std::nullopt;
            items.push_back(std::move(*v));
            SkipWs();
            if (Peek() == u',') {
                ++FPos;
                continue;
            }
            if (Peek() == u']') {
                ++FPos;
                return TJsonValue::MakeArray(Exact(items));
            }
            Fail("',' or ']' expected");
            return std::nullopt;
        }
    }

    std::optional<TJsonValue> Object(int ADepth)
    {
        if (ADepth > kMaxDepth) {
            Fail("nested too deep");
            return std::nullopt;
        }
        ++FPos;
        std::vector<TJsonValue::TMember>& members = ScratchAt(FMemberScratch, ADepth);
        SkipWs();
        if (Peek() == u'}') {
            ++FPos;
            return TJsonValue::MakeObject({});
        }
        while (true) {
            SkipWs();
            if (Peek() != u'"') {
                Fail("member name expected");
                return std::nullopt;
            }
            std::optional<QString> key = Key();
            if (!key)
                return std::nullopt;
            SkipWs();
            if (Peek() != u':') {
                Fail("':' expected");
                return std::nullopt;
            }
            ++FPos;
            SkipWs();
            std::optional<TJsonValue> v = Value(ADepth);
            if (!v)
                return std::nullopt;
            members.emplace_back(std::move(*key), std::move(*v));
            SkipWs();
            if (Peek() == u',') {
                ++FPos;
                continue;
            }
            if (Peek() == u'}') {
                ++FPos;
                return TJsonValue::MakeObject(Exact(members));
            }
            Fail("',' or '}' expected");
            return std::nullopt;
        }
    }
};

} // namespace

std::optional<TJsonValue> Parse(QStringView AText, QString* AError)
{
    return TParser(AText).Run(AError);
}

} // namespace Model::Json
