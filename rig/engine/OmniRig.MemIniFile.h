#pragma once
// The engine settings file in memory: read whole, changed key by key, written back.
// Lines the caller never touches (other sections, comments, remarks, blank lines)
// are kept byte for byte, so a round trip loses nothing another program stored.
//
// The lines follow the shared rules of OmniRig.IniLines.h. Section and key names
// match without regard to case, and the first section of a name and the first key
// of a name in it win. Text is UTF-8 (device paths); a byte-order mark and the
// file's first kind of line end are kept on write (new files get LF).
//
// Not thread-safe: one object belongs to one caller at a time.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace OmniRig {

class TMemIniFile
{
public:
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

    TMemIniFile() = default;

    // False (and nothing loaded) when the file is missing, unreadable or too large.
    bool LoadFromFile(const QString& AFileName);
    void LoadFromBytes(const QByteArray& AData);
    QByteArray ToBytes() const;
    // Writes the whole text through a temporary file renamed over the target, so a
    // failed write never leaves half a file. False with AError set on failure.
    bool SaveToFile(const QString& AFileName, QString* AError = nullptr) const;

    QStringList Sections() const;
    bool SectionExists(const QString& ASection) const;
    QStringList Keys(const QString& ASection) const;
    bool ValueExists(const QString& ASection, const QString& AKey) const;

    QString ReadString(const QString& ASection, const QString& AKey, const QString& ADefault = {}) const;
    // Decimal, or hexadecimal after "0x" or "$", optional sign, 32-bit; anything else
    // counts as absent and gives ADefault.
    std::int32_t ReadInteger(const QString& ASection, const QString& AKey, std::int32_t ADefault) const;
    // An integer; not 0 is true.
    bool ReadBool(const QString& ASection, const QString& AKey, bool ADefault) const;

    // Replaces the first entry of the key in the first section of the name, or adds
    // it after the section's last entry; a missing section is added at the end.
    void WriteString(const QString& ASection, const QString& AKey, const QString& AValue);
    void WriteInteger(const QString& ASection, const QString& AKey, std::int32_t AValue);
    void WriteBool(const QString& ASection, const QString& AKey, bool AValue); // "1" / "0"
    // Removes every section of the name with all its lines.
    void EraseSection(const QString& ASection);

    // The integer rule of ReadInteger on a bare text.
    static std::optional<std::int32_t> ParseInteger(const QString& AText);

private:
    struct TSection
    {
        QString Name;                  // as spelled in its header
        QByteArray Header;             // the header line as the file holds it
        std::vector<QByteArray> Lines; // lines after the header, without line ends
    };

    // Key name of a line; empty when the line is no entry.
    static QString LineKey(const QByteArray& ALine);
    static QString LineValue(const QByteArray& ALine);
    TSection* FindSection(const QString& ASection);
    const TSection* FindSection(const QString& ASection) const;
    static const QByteArray* FindLine(const TSection& ASection, const QString& AKey);

    std::vector<QByteArray> FPreamble; // lines before the first section
    std::vector<TSection> FSections;
    QByteArray FLineEnd = "\n";
    bool FEndsWithLineEnd = true;
    bool FByteOrderMark = false; // kept on write
};

} // namespace OmniRig
