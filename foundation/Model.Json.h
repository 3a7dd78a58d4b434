#pragma once
// The program's one JSON reader. Unlike QJsonDocument it keeps every number as
// the text it was written in (a 20-digit id or "5.9e1" survives unchanged) and
// object members in document order, first duplicate first. Strict RFC 8259
// syntax; nesting deeper than kMaxDepth is rejected rather than recursed into,
// so hostile input costs time and memory linear in its size.
#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Model::Json {

enum class TJsonKind { Null, Bool, Number, String, Array, Object };

inline constexpr int kMaxDepth = 512;

class TJsonValue
{
public:
    using TMember = std::pair<QString, TJsonValue>;

    TJsonValue() {}
    TJsonValue(const TJsonValue& AOther);
    TJsonValue(TJsonValue&& AOther) noexcept;
    TJsonValue& operator=(const TJsonValue& AOther);
    TJsonValue& operator=(TJsonValue&& AOther) noexcept;
    ~TJsonValue();

    static TJsonValue MakeNull();
    static TJsonValue MakeBool(bool AValue);
    static TJsonValue MakeNumber(QString ARawText);
    static TJsonValue MakeString(QString AText);
    static TJsonValue MakeArray(std::vector<TJsonValue> AItems);
    static TJsonValue MakeObject(std::vector<TMember> AMembers);

    TJsonKind Kind() const { return FKind; }
    bool IsNull() const { return FKind == TJsonKind::Null; }
    bool IsObject() const { return FKind == TJsonKind::Object; }
    bool IsArray() const { return FKind == TJsonKind::Array; }
    bool IsString() const { return FKind == TJsonKind::String; }
    bool IsNumber() const { return FKind == TJsonKind::Number; }

    // A string unchanged, a number as written, "true"/"false"; empty for null,
    // arrays and objects.
    QString Text() const;
    bool AsBool(bool ADefault = false) const;
    // The number (or a string holding one) read with "." as decimal point.
    std::optional<double> AsDouble() const;
    std::optional<std::int64_t> AsInt64() const;

    // The first member with exactly this key; null when absent or not an object.
    const TJsonValue* Find(QStringView AKey) const;
    // The same for a Latin-1 key; no text is built for the lookup.
    const TJsonValue* Find(QLatin1String AKey) const;
    // An object's members, an array's items; empty for every other kind.
    const std::vector<TMember>& Members() const;
    const std::vector<TJsonValue>& Items() const;
    // An array's items moved out of a value that is not used after.
    std::vector<TJsonValue> TakeItems() &&;

private:
    // One value holds one of these, by its kind (a string's or number's text, an
    // array's items, an object's members): a large answer's tree is mostly values.
    void Destroy() noexcept;
    void CopyFrom(const TJsonValue& AOther);
    void MoveFrom(TJsonValue&& AOther) noexcept;

    TJsonKind FKind = TJsonKind::Null;
    bool FBool = false;
    union {
        QString FText;
        std::vector<TJsonValue> FItems;
        std::vector<TMember> FMembers;
    };
};

struct TParseOptions
{
    // When not empty, only object members with one of these names are kept (at
    // every depth); the others are still read and checked but build nothing, so
    // a large answer costs only the fields its reader uses.
    std::vector<QLatin1String> Members;
    // Deeper nesting fails; a text that will sit n levels deep inside another
    // document is read with kMaxDepth - n, so the whole still reads back.
    int MaxDepth = kMaxDepth;
};

// The document, or nullopt when the text is not one JSON value (whitespace
// around it allowed). AError, when given, receives a short reason with the offset.
std::optional<TJsonValue> Parse(QStringView AText, QString* AError = nullptr, const TParseOptions& AOptions = {});

} // namespace Model::Json
