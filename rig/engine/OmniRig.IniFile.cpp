/*
 * Parses INI bytes into an ordered list of sections, each with an ordered list of entries, and
 * answers name lookups from them. Beside each list a hash maps the case-folded name to a position,
 * so listing keeps file order while a lookup needs no scan. A load replaces everything held
 * before, and the queries see only what the last load left.
 */
#include "OmniRig.IniFile.h"

#include "OmniRig.IniLines.h"

#include <QFile>
#include <QFileInfo>

namespace OmniRig {

namespace {

// The indexes are filled and searched through this one fold; a lookup folded differently would
// miss its entry.
QString Folded(const QString& AName)
{
    return AName.toCaseFolded();
}

} // namespace

bool TIniFile::LoadFromFile(const QString& AFileName)
{
    // Cleared before the first check, so each failing return leaves an empty object.
    FSections.clear();
    FSectionIndex.clear();
    // Regular files only: opening a FIFO or a device would block or never end.
    if (!QFileInfo(AFileName).isFile())
        return false;
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    if (f.size() > MaxFileSize)
        return false;
    // One byte more than the limit is asked for, so a file that grew after the size check shows up
    // as 4194305 bytes and is refused, not cut short.
    const QByteArray data = f.read(MaxFileSize + 1);
    if (data.size() > MaxFileSize || f.error() != QFileDevice::NoError)
        return false;
    LoadFromBytes(data);
    return true;
}

void TIniFile::LoadFromBytes(const QByteArray& AData)
{
    FSections.clear();
    FSectionIndex.clear();
    // Index of the section being filled; -1 before the first header and inside a
    // repeated one.
    qsizetype current = -1;
    for (const QByteArray& raw : SplitIniText(AData).Lines) {
        const TIniLine line = ParseIniLine(raw);
        if (line.Kind == ilSection) {
            const QString name = QString::fromLatin1(line.Name);
            const QString folded = Folded(name);
            if (FSectionIndex.contains(folded)) {
                current = -1;
            } else {
                // The size before the push is the index the new section gets. Positions stay valid
                // when the vector reallocates; pointers would not.
                current = qsizetype(FSections.size());
                FSectionIndex.insert(folded, current);
                FSections.push_back({name, {}, {}});
            }
            continue;
        }
        if (line.Kind != ilEntry || current < 0)
            continue;
        TSection& sec = FSections[size_t(current)];
        const QString key = QString::fromLatin1(line.Name);
        const QString folded = Folded(key);
        if (sec.Index.contains(folded))
            continue;
        sec.Index.insert(folded, qsizetype(sec.Entries.size()));
        sec.Entries.push_back({key, QString::fromLatin1(line.Value)});
    }
}

// The result points into FSections, so it holds only until the next load.
const TIniFile::TSection* TIniFile::FindSection(const QString& ASection) const
{
    const auto it = FSectionIndex.constFind(Folded(ASection));
    return it == FSectionIndex.cend() ? nullptr : &FSections[size_t(*it)];
}

const TIniFile::TEntry* TIniFile::FindEntry(const QString& ASection, const QString& AKey) const
{
    const TSection* s = FindSection(ASection);
    if (!s)
        return nullptr;
    const auto it = s->Index.constFind(Folded(AKey));
    return it == s->Index.cend() ? nullptr : &s->Entries[size_t(*it)];
}

QStringList TIniFile::Sections() const
{
    QStringList r;
    for (const auto& s : FSections)
        r << s.Name;
    return r;
}

bool TIniFile::SectionExists(const QString& ASection) const
{
    return FindSection(ASection) != nullptr;
}

QStringList TIniFile::Keys(const QString& ASection) const
{
    QStringList r;
    if (const TSection* s = FindSection(ASection))
        for (const auto& e : s->Entries)
            r << e.Key;
    return r;
}

bool TIniFile::ValueExists(const QString& ASection, const QString& AKey) const
{
    return FindEntry(ASection, AKey) != nullptr;
}

QString TIniFile::ReadString(const QString& ASection, const QString& AKey, const QString& ADefault) const
{
    // A key present as "x=" yields its empty value, not ADefault.
    const TEntry* e = FindEntry(ASection, AKey);
    return e ? e->Value : ADefault;
}

} // namespace OmniRig
