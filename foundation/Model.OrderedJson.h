#pragma once
// A JSON writer that keeps keys in the order they are written (QJsonObject sorts
// them) and writes every character below 32 or above 127 as a \u escape, for stored
// documents whose key order and escaping are part of their format.
#include <QString>

#include <cstdint>
#include <vector>

namespace Model::OrderedJson {

class TJsonWriter
{
public:
    // AIndent 0: compact, no blanks at all; n > 0: n blanks per level, "key": value.
    explicit TJsonWriter(int AIndent = 0) : FIndent(AIndent) {}

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // Inside an object, before its value.
    void Key(const QString& AKey);

    void String(const QString& AValue);
    void Int(std::int64_t AValue);
    void UInt(std::uint64_t AValue);
    // The shortest text that reads back as AValue ("-3.5", "-48", "0.25"); NaN and
    // infinities, which JSON cannot hold, as 0.
    void Number(double AValue);
    // AValue rounded to ADecimals (halves to even) first, then as Number.
    void Rounded(double AValue, int ADecimals);
    void Bool(bool AValue);
    void Null();

    QString Text() const { return FOut; }

    // A JSON string literal of AValue, quotes included.
    static QString Quote(const QString& AValue);
    static QString NumberText(double AValue);

private:
    void BeforeValue();
    void NewLine();

    QString FOut;
    int FIndent;
    struct TLevel
    {
        bool IsObject;
        int Count;
    };
    std::vector<TLevel> FStack;
    bool FAfterKey = false;
};

} // namespace Model::OrderedJson
