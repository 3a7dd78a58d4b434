/*
 * Holds a JSON value of any kind and reads one from text with a recursive descent parser. In a
 * value, FKind says which payload is alive, and construction, copying, moving and destruction go
 * through a few helpers that keep the two in step. The parser walks the text once with a single
 * position; Value picks a reader by the first character, and Object and Array call back into Value
 * one depth further down. A failure at any depth returns an empty optional all the way up, with
 * the message and position left for Run. Members that the options do not ask for are still checked
 * in full but not stored.
 */
#include "Model.Json.h"

#include "Model.Numbers.h"

#include <QHash>

#include <deque>
#include <new>
#include <iterator>

namespace Model::Json {

TJsonValue::TJsonValue(const TJsonValue& AOther)
{
    CopyFrom(AOther);
}

TJsonValue::TJsonValue(TJsonValue&& AOther) noexcept
{
    MoveFrom(std::move(AOther));
}

TJsonValue& TJsonValue::operator=(const TJsonValue& AOther)
{
    // The copy is made before the old payload goes, so a copy that throws leaves this value as it
    // was, and a source held inside this value is read before it is destroyed.
    if (this != &AOther) {
        TJsonValue copy(AOther);
        Destroy();
        MoveFrom(std::move(copy));
    }
    return *this;
}

TJsonValue& TJsonValue::operator=(TJsonValue&& AOther) noexcept
{
    // Without this test, assigning a value to itself would destroy the payload it is about to
    // move.
    if (this != &AOther) {
        Destroy();
        MoveFrom(std::move(AOther));
    }
    return *this;
}

TJsonValue::~TJsonValue()
{
    Destroy();
}

// Ends the life of the payload that FKind names; Null and Bool have none. Setting Null afterwards
// keeps a second call from destroying the same payload twice.
void TJsonValue::Destroy() noexcept
{
    switch (FKind) {
    case TJsonKind::Number:
    case TJsonKind::String: FText.~QString(); break;
    case TJsonKind::Array: FItems.~vector(); break;
    case TJsonKind::Object: FMembers.~vector(); break;
    default: break;
    }
    FKind = TJsonKind::Null;
}

// Needs a target without a live payload, since placement new does not release what was there. A
// new kind with a payload needs a case here, in MoveFrom and in Destroy.
void TJsonValue::CopyFrom(const TJsonValue& AOther)
{
    switch (AOther.FKind) {
    case TJsonKind::Number:
    case TJsonKind::String: new (&FText) QString(AOther.FText); break;
    case TJsonKind::Array: new (&FItems) std::vector<TJsonValue>(AOther.FItems); break;
    case TJsonKind::Object: new (&FMembers) std::vector<TMember>(AOther.FMembers); break;
    default: break;
    }
    FKind = AOther.FKind;
    FBool = AOther.FBool;
}

// The source keeps its kind and a moved-from payload, which is still alive and is destroyed by the
// source itself. The target must hold no payload, as in CopyFrom.
void TJsonValue::MoveFrom(TJsonValue&& AOther) noexcept
{
    switch (AOther.FKind) {
    case TJsonKind::Number:
    case TJsonKind::String: new (&FText) QString(std::move(AOther.FText)); break;
    case TJsonKind::Array: new (&FItems) std::vector<TJsonValue>(std::move(AOther.FItems)); break;
    case TJsonKind::Object: new (&FMembers) std::vector<TMember>(std::move(AOther.FMembers)); break;
    default: break;
    }
    FKind = AOther.FKind;
    FBool = AOther.FBool;
}

// Any other kind gives a shared empty list, so callers can loop without testing the kind first.
// The reference for an object lasts only as long as this value and its payload.
const std::vector<TJsonValue::TMember>& TJsonValue::Members() const
{
    static const std::vector<TMember> none;
    return FKind == TJsonKind::Object ? FMembers : none;
}

const std::vector<TJsonValue>& TJsonValue::Items() const
{
    static const std::vector<TJsonValue> none;
    return FKind == TJsonKind::Array ? FItems : none;
}

// Hands over the list without copying the items. This value stays an array, now empty.
std::vector<TJsonValue> TJsonValue::TakeItems() &&
{
    if (FKind != TJsonKind::Array)
        return {};
    return std::move(FItems);
}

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

// Keeps the digits as written and checks nothing. Conversion waits until AsDouble or AsInt64, so a
// long integer is not rounded through a double on the way in.
TJsonValue TJsonValue::MakeNumber(QString ARawText)
{
    TJsonValue v;
    new (&v.FText) QString(std::move(ARawText));
    v.FKind = TJsonKind::Number;
    return v;
}

TJsonValue TJsonValue::MakeString(QString AText)
{
    TJsonValue v;
    new (&v.FText) QString(std::move(AText));
    v.FKind = TJsonKind::String;
    return v;
}

TJsonValue TJsonValue::MakeArray(std::vector<TJsonValue> AItems)
{
    TJsonValue v;
    new (&v.FItems) std::vector<TJsonValue>(std::move(AItems));
    v.FKind = TJsonKind::Array;
    return v;
}

TJsonValue TJsonValue::MakeObject(std::vector<TMember> AMembers)
{
    TJsonValue v;
    new (&v.FMembers) std::vector<TMember>(std::move(AMembers));
    v.FKind = TJsonKind::Object;
    return v;
}

// Null, arrays and objects give a null string, so Text alone cannot tell them from a value that is
// missing.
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

// No conversion: the string "true" or the number 1 gives ADefault.
bool TJsonValue::AsBool(bool ADefault) const
{
    return FKind == TJsonKind::Bool ? FBool : ADefault;
}

// Strings are parsed too, so 14.5 and "14.5" give the same result. Text the number parser does not
// accept gives no value.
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

// Searches from the front, so the first of several members with the same name wins. The pointer
// leads into this value and is void once the value is changed or destroyed.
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

// Lives for one parse. It holds a view of the text and a reference to the options, so both must
// outlive it.
class TParser
{
public:
    TParser(QStringView AText, const TParseOptions& AOptions) : FText(AText), FOptions(AOptions) {}

    std::optional<TJsonValue> Run(QString* AError)
    {
        SkipWs();
        std::optional<TJsonValue> v = Value(0, true, nullptr);
        if (v) {
            SkipWs();
            // Only blanks may follow the value: "1 2" reads the 1, skips to offset 2 and fails
            // there.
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
    // A member name met before (an array of like objects repeats them): its text,
    // shared instead of built again, whether it is kept, and the last string or
    // number it had, shared when the next object repeats it (a state, a status).
    struct TKey
    {
        QString Name;
        bool Keep = true;
        QString LastText;
    };

    // The keys of FKeys are views into this text as well, so its characters must stay in place for
    // the whole parse.
    QStringView FText;
    const TParseOptions& FOptions;
    qsizetype FPos = 0;
    QString FError;
    // Members and items collect here, one list per depth, and move into a list of
    // their exact size when the object or array ends; a deque keeps each list in
    // place while deeper ones are added.
    std::deque<std::vector<TJsonValue::TMember>> FMemberScratch;
    std::deque<std::vector<TJsonValue>> FItemScratch;
    // Bounded so hostile input cannot grow it; the deque keeps each entry in place.
    std::deque<TKey> FKeyStore;
    // Points at entries owned by FKeyStore, which only grows, so the pointers stay good until the
    // parse ends.
    QHash<QStringView, TKey*> FKeys;
    static constexpr qsizetype kMaxKeys = 256;

    // One list per depth is enough, because at a given depth only one array or object is open at a
    // time. Clearing keeps the capacity for the next one.
    template <class T> static std::vector<T>& ScratchAt(std::deque<std::vector<T>>& AScratch, int ADepth)
    {
        while (AScratch.size() <= std::size_t(ADepth))
            AScratch.emplace_back();
        std::vector<T>& list = AScratch[std::size_t(ADepth)];
        list.clear();
        return list;
    }

    // Moves the elements one by one instead of the whole list, so the result has no spare capacity
    // and the scratch list keeps its buffer for the next sibling.
    template <class T> static std::vector<T> Exact(std::vector<T>& AScratch)
    {
        std::vector<T> out;
        out.reserve(AScratch.size());
        std::move(AScratch.begin(), AScratch.end(), std::back_inserter(out));
        AScratch.clear();
        return out;
    }

    // An empty option list keeps every member. The same names apply at every depth.
    bool Kept(QStringView AName) const
    {
        if (FOptions.Members.empty())
            return true;
        for (const QLatin1String& m : FOptions.Members)
            if (AName == m)
                return true;
        return false;
    }

    // A member name into AName; AKey is its entry when it has no escapes and
    // there is room (null otherwise).
    bool Key(QString& AName, TKey*& AKey)
    {
        AKey = nullptr;
        qsizetype end = FPos + 1;
        while (end < FText.size()) {
            const char16_t c = FText.at(end).unicode();
            if (c == u'"' || c == u'\\' || c < 0x20)
                break;
            ++end;
        }
        // An escape, a control character or the end of the text came before the closing quote.
        // FPos is still at the opening quote, so String reads the name again from the start and
        // reports any error.
        if (end >= FText.size() || FText.at(end) != u'"') {
            std::optional<QString> name = String(true, nullptr);
            if (!name)
                return false;
            AName = std::move(*name);
            return true;
        }
        const QStringView name = FText.mid(FPos + 1, end - FPos - 1);
        FPos = end + 1;
        const auto it = FKeys.constFind(name);
        if (it != FKeys.constEnd()) {
            AKey = it.value();
            AName = AKey->Name;
            return true;
        }
        AName = name.toString();
        // Once the table is full, further names are still read correctly, but each is built anew
        // and checked against the options every time.
        if (FKeys.size() < kMaxKeys) {
            AKey = &FKeyStore.emplace_back();
            AKey->Name = AName;
            AKey->Keep = Kept(name);
            FKeys.insert(name, AKey);
        }
        return true;
    }

    bool AtEnd() const { return FPos >= FText.size(); }
    // The end reads as a zero character, which matches nothing the callers look for, so they need
    // no end test of their own.
    char16_t Peek() const { return AtEnd() ? u'\0' : FText.at(FPos).unicode(); }

    // Records only the message; the offset in the final error is wherever FPos stands when Run
    // gives up.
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

    // Moves FPos only on a full match. It does not look at what follows: "truex" reads as true,
    // and the caller then fails on the "x".
    bool Literal(QStringView AWord)
    {
        if (FText.size() - FPos < AWord.size() || FText.mid(FPos, AWord.size()) != AWord)
            return false;
        FPos += AWord.size();
        return true;
    }

    // The text of a value as written: the member's last one when it is the same.
    static QString Shared(QStringView AText, QString* ALast)
    {
        // An empty text stays a null string, as the plain reader gives it.
        if (!ALast || AText.isEmpty())
            return AText.isEmpty() ? QString() : AText.toString();
        // For a run of objects with the same status, the first builds the text and the rest share
        // its buffer. Only the last text is remembered, so the values A, B, A are built three
        // times.
        if (*ALast != AText)
            *ALast = AText.toString();
        return *ALast;
    }

    // AKeep false: the value is read and checked, and a null stands in for it.
    // ALast: the member's last text, for a string or number to share.
    std::optional<TJsonValue> Value(int ADepth, bool AKeep, QString* ALast)
    {
        if (AtEnd()) {
            Fail("unexpected end");
            return std::nullopt;
        }
        switch (Peek()) {
        case u'{':
            return Object(ADepth + 1, AKeep);
        case u'[':
            return Array(ADepth + 1, AKeep);
        case u'"': {
            std::optional<QString> s = String(AKeep, ALast);
            if (!s)
                return std::nullopt;
            return AKeep ? TJsonValue::MakeString(std::move(*s)) : TJsonValue();
        }
        case u't':
            // The three words ignore AKeep: they carry no payload to save, and the caller drops
            // the result of an unwanted member anyway.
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
            return Number(AKeep, ALast);
        }
        Fail("unknown word");
        return std::nullopt;
    }

    static bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

    // Steps over the number by the JSON grammar and stores the characters it covered; nothing is
    // calculated here, so size is no limit.
    std::optional<TJsonValue> Number(bool AKeep, QString* ALast)
    {
        const qsizetype start = FPos;
        if (Peek() == u'-')
            ++FPos;
        // A leading zero stands alone: "012" ends after the 0, and the caller then fails on the
        // "1".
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
        // Tested only after the whole number has been read, so a malformed number fails the parse
        // even in a member that is not wanted.
        if (!AKeep)
            return TJsonValue();
        return TJsonValue::MakeNumber(Shared(FText.mid(start, FPos - start), ALast));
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

    // ABuild false: checked only, an empty string returned.
    std::optional<QString> String(bool ABuild, QString* ALast)
    {
        ++FPos; // opening quote
        QString out;
        bool escaped = false;
        // Start of the plain characters not yet copied. Text is copied in runs between escapes:
        // for ab\ncd the run "ab" goes out at the backslash, then the line feed, then "cd" at the
        // closing quote.
        qsizetype runStart = FPos;
        while (true) {
            if (AtEnd()) {
                Fail("unterminated string");
                return std::nullopt;
            }
            const char16_t c = Peek();
            if (c == u'"') {
                const QStringView run = FText.mid(runStart, FPos - runStart);
                ++FPos;
                if (!ABuild)
                    return QString();
                // Without escapes the run is the whole string, so it can be shared with the
                // member's last text. A string with escapes is always built on its own.
                if (!escaped)
                    return Shared(run, ALast);
                out += run;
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
            escaped = true;
            if (ABuild)
                out += FText.mid(runStart, FPos - runStart);
            ++FPos;
            if (AtEnd()) {
                Fail("unterminated escape");
                return std::nullopt;
            }
            const char16_t e = Peek();
            ++FPos;
            QChar ch;
            switch (e) {
            case u'"': ch = QLatin1Char('"'); break;
            case u'\\': ch = QLatin1Char('\\'); break;
            case u'/': ch = QLatin1Char('/'); break;
            case u'b': ch = QChar(0x08); break;
            case u'f': ch = QChar(0x0C); break;
            case u'n': ch = QChar(0x0A); break;
            case u'r': ch = QChar(0x0D); break;
            case u't': ch = QChar(0x09); break;
            case u'u': {
                // Must come before the loop, which reads four characters by index without a test
                // for the end.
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
                    // Each digit shifts the earlier ones by 16: 0041 goes 0, 0, 4, 65, which is
                    // "A".
                    code = code * 16 + d;
                }
                FPos += 4;
                // Surrogate halves pass through as code units, as the text carried them.
                ch = QChar(char16_t(code));
                break;
            }
            default:
                Fail("unknown escape");
                return std::nullopt;
            }
            if (ABuild)
                out += ch;
            // The next run starts behind the escape, so its raw characters are not copied as well.
            runStart = FPos;
        }
    }

    std::optional<TJsonValue> Array(int ADepth, bool AKeep)
    {
        // Bounds the recursion, and with it the stack that nested input can use. Arrays and
        // objects count together and the outermost is depth 1: with a limit of 2, [[[1]]] fails at
        // the third bracket, offset 2.
        if (ADepth > FOptions.MaxDepth) {
            Fail("nested too deep");
            return std::nullopt;
        }
        ++FPos;
        std::vector<TJsonValue>* items = AKeep ? &ScratchAt(FItemScratch, ADepth) : nullptr;
        SkipWs();
        // The empty array is handled before the loop, because there a value must follow. That also
        // rejects a trailing comma: in [1,] the "]" reaches Value and fails as "not a value".
        if (Peek() == u']') {
            ++FPos;
            return AKeep ? TJsonValue::MakeArray({}) : TJsonValue();
        }
        while (true) {
            SkipWs();
            // Items get no last text to share; sharing works only through a member name.
            std::optional<TJsonValue> v = Value(ADepth, AKeep, nullptr);
            if (!v)
                return std::nullopt;
            if (items)
                items->push_back(std::move(*v));
            SkipWs();
            if (Peek() == u',') {
                ++FPos;
                continue;
            }
            if (Peek() == u']') {
                ++FPos;
                return items ? TJsonValue::MakeArray(Exact(*items)) : TJsonValue();
            }
            Fail("',' or ']' expected");
            return std::nullopt;
        }
    }

    std::optional<TJsonValue> Object(int ADepth, bool AKeep)
    {
        if (ADepth > FOptions.MaxDepth) {
            Fail("nested too deep");
            return std::nullopt;
        }
        ++FPos;
        std::vector<TJsonValue::TMember>* members = AKeep ? &ScratchAt(FMemberScratch, ADepth) : nullptr;
        SkipWs();
        if (Peek() == u'}') {
            ++FPos;
            return AKeep ? TJsonValue::MakeObject({}) : TJsonValue();
        }
        QString name;
        while (true) {
            SkipWs();
            // Also catches a trailing comma, since a name must follow each one.
            if (Peek() != u'"') {
                Fail("member name expected");
                return std::nullopt;
            }
            TKey* key = nullptr;
            if (!Key(name, key))
                return std::nullopt;
            // Inside a dropped object members is null, so nothing below it is kept even if its
            // name is listed. Asking only for "b", {"a":{"b":1}} gives an empty object. The stored
            // answer in the key saves a search through the options for repeated names.
            const bool keep = members && (key ? key->Keep : Kept(name));
            SkipWs();
            if (Peek() != u':') {
                Fail("':' expected");
                return std::nullopt;
            }
            ++FPos;
            SkipWs();
            std::optional<TJsonValue> v = Value(ADepth, keep, key && keep ? &key->LastText : nullptr);
            if (!v)
                return std::nullopt;
            // Duplicate names are all stored, in the order of the text. The name is moved out here
            // and filled again by Key in the next round.
            if (keep)
                members->emplace_back(std::move(name), std::move(*v));
            SkipWs();
            if (Peek() == u',') {
                ++FPos;
                continue;
            }
            if (Peek() == u'}') {
                ++FPos;
                return members ? TJsonValue::MakeObject(Exact(*members)) : TJsonValue();
            }
            Fail("',' or '}' expected");
            return std::nullopt;
        }
    }
};

} // namespace

// The result owns its texts, so AText need only last for the call. AError is written only on
// failure and may be null.
std::optional<TJsonValue> Parse(QStringView AText, QString* AError, const TParseOptions& AOptions)
{
    return TParser(AText, AOptions).Run(AError);
}

} // namespace Model::Json
