#pragma once
// An ordered JSON writer: members stay in the order written (QJsonObject sorts
// them), every character outside 32..127 becomes a \u escape so the text is plain
// ASCII, and numbers use the invariant shortest form. With an indent of 0 the
// text is compact; with n > 0 every member and element sits on its own line,
// n blanks deeper per level, and ": " follows each key.
#include <QByteArray>
#include <QString>

namespace Model::JsonWriter {

class TJsonWriter
{
public:
    explicit TJsonWriter(int AIndent = 0) : FIndent(AIndent) {}

    void Begin();
    void End();
    void BeginObject(const char* AKey);
    void Text(const char* AKey, const QString& AValue);
    void Bool(const char* AKey, bool AValue);
    void Number(const char* AKey, double AValue);
    // A member whose value is the given JSON text, re-laid out at this writer's
    // indent. False (and nothing written) when AJson is not valid JSON.
    bool Raw(const char* AKey, const QByteArray& AJson);
    const QString& Result() const { return FOut; }

private:
    void Open(char AChar);
    void Key(const char* AKey);
    void NewLine();

    QString FOut;
    int FIndent = 0;
    int FDepth = 0;
    bool FFirst = true;
};

// AText quoted as a JSON string, plain ASCII.
QString Quote(const QString& AText);
// Valid JSON text laid out again with AIndent blanks per level (0: compact),
// starting at nesting level ALevel; member order and number texts are kept.
// Empty when AJson is not valid JSON.
QString Relayout(const QByteArray& AJson, int AIndent, int ALevel = 0);

} // namespace Model::JsonWriter
