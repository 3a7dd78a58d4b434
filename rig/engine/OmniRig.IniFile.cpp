#include "OmniRig.IniFile.h"

#include <QFile>
#include <QFileInfo>

namespace OmniRig {

namespace {

// Blanks and control characters at both ends removed.
QString TrimBlanks(QStringView S)
{
    qsizetype b = 0, e = S.size();
    while (b < e && S[b].unicode() <= 32)
        ++b;
    while (e > b && S[e - 1].unicode() <= 32)
        --e;
    return S.mid(b, e - b).toString();
}

QString Folded(const QString& AName)
{
    return AName.toCaseFolded();
}

} // namespace

bool TIniFile::LoadFromFile(const QString& AFileName)
{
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
    const QString text = QString::fromLatin1(AData);
    // Index of the section being filled; -1 before the first header and inside a
    // repeated one.
    qsizetype current = -1;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        const QStringView raw = QStringView(text).mid(pos, end - pos);
        pos = end;
        if (pos < n && text[pos] == u'\r')
            ++pos;
        if (pos < n && text[pos] == u'\n')
            ++pos;

        const QString line = TrimBlanks(raw);
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            if (close > 0) {
                const QString name = TrimBlanks(QStringView(line).mid(1, close - 1));
                const QString folded = Folded(name);
                if (FSectionIndex.contains(folded)) {
                    current = -1;
                } else {
                    current = qsizetype(FSections.size());
                    FSectionIndex.insert(folded, current);
                    FSections.push_back({name, {}, {}});
                }
                continue;
            }
        }
        if (current < 0)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = TrimBlanks(QStringView(line).left(eq));
        if (key.isEmpty())
            continue;
        TSection& sec = FSections[size_t(current)];
        const QString folded = Folded(key);
        if (sec.Index.contains(folded))
            continue;
        sec.Index.insert(folded, qsizetype(sec.Entries.size()));
        sec.Entries.push_back({key, TrimBlanks(QStringView(line).mid(eq + 1))});
    }
}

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
    const TEntry* e = FindEntry(ASection, AKey);
    return e ? e->Value : ADefault;
}

} // namespace OmniRig
