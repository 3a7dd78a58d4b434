#pragma once
// Read-only INI text of the rig definitions: the lines follow the shared rules of
// OmniRig.IniLines.h, and bytes are Latin-1 characters. Section and key names
// match without regard to case; the first occurrence of a key in a section wins
// and a repeated section header adds nothing (its lines are dropped); empty
// keys and lines before the first section are no entries.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace OmniRig {

class TIniFile
{
public:
    // Files above this size are not read (built-in definitions are a few KB).
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

    TIniFile() = default;

    // False (and nothing loaded) when the file is missing, not a regular file,
    // unreadable or too large.
    bool LoadFromFile(const QString& AFileName);
    void LoadFromBytes(const QByteArray& AData);

    // Section names as first spelled, in file order.
    QStringList Sections() const;
    bool SectionExists(const QString& ASection) const;
    // Keys of a section as first spelled, in file order.
    QStringList Keys(const QString& ASection) const;
    bool ValueExists(const QString& ASection, const QString& AKey) const;
    QString ReadString(const QString& ASection, const QString& AKey, const QString& ADefault = {}) const;

private:
    struct TEntry
    {
        QString Key;
        QString Value;
    };
    struct TSection
    {
        QString Name;
        std::vector<TEntry> Entries;
        QHash<QString, qsizetype> Index; // case-folded key -> entry
    };

    const TSection* FindSection(const QString& ASection) const;
    const TEntry* FindEntry(const QString& ASection, const QString& AKey) const;

    std::vector<TSection> FSections;
    QHash<QString, qsizetype> FSectionIndex; // case-folded name -> section
};

} // namespace OmniRig
