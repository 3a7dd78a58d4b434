/*
 * Holds an INI file as its original lines, so that changing one value and saving keeps comments,
 * blank lines and order. Lines before the first header go to FPreamble, later ones to the section
 * above them; names and values are parsed from the lines again at each query. Reads and
 * WriteString use the first section and key that match, ignoring case. ToBytes joins the lines
 * again, and SaveToFile writes that result. Edits stay in memory until SaveToFile is called.
 */
#include "OmniRig.MemIniFile.h"

#include "OmniRig.IniLines.h"
#include "OmniRig.StrList.h"

#include <QFile>
#include <QSaveFile>

namespace OmniRig {

namespace {

bool IsBlank(const QByteArray& ALine)
{
    return ParseIniLine(ALine).Kind == ilBlank;
}

bool SameName(const QString& A, const QString& B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

} // namespace

bool TMemIniFile::LoadFromFile(const QString& AFileName)
{
    QFile f(AFileName);
    // Nothing is cleared on failure: the contents held before the call remain, since only
    // LoadFromBytes replaces them.
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxFileSize)
        return false;
    const QByteArray data = f.read(MaxFileSize + 1);
    if (data.size() > MaxFileSize || f.error() != QFileDevice::NoError)
        return false;
    LoadFromBytes(data);
    return true;
}

void TMemIniFile::LoadFromBytes(const QByteArray& AData)
{
    FPreamble.clear();
    FSections.clear();
    TIniText text = SplitIniText(AData);
    FLineEnd = text.LineEnd;
    FEndsWithLineEnd = text.EndsWithLineEnd;
    FByteOrderMark = text.ByteOrderMark;
    for (QByteArray& line : text.Lines) {
        const TIniLine parsed = ParseIniLine(line);
        if (parsed.Kind == ilSection) {
            // The header is stored as written, so a remark after "]" survives a save. A repeated
            // header gets its own element here; lookups stop at the first, but its lines are still
            // written back.
            FSections.push_back({QString::fromUtf8(parsed.Name), std::move(line), {}});
            continue;
        }
        if (FSections.empty())
            FPreamble.push_back(std::move(line));
        else
            FSections.back().Lines.push_back(std::move(line));
    }
}

// Line ends are not stored per line: each gets FLineEnd, the first one found in the text. Loading
// "a=1\r\nb=2\n" therefore gives back CR LF after both lines.
QByteArray TMemIniFile::ToBytes() const
{
    std::vector<const QByteArray*> all;
    for (const QByteArray& l : FPreamble)
        all.push_back(&l);
    for (const TSection& s : FSections) {
        all.push_back(&s.Header);
        for (const QByteArray& l : s.Lines)
            all.push_back(&l);
    }
    QByteArray out = FByteOrderMark ? KIniByteOrderMark : QByteArray();
    for (std::size_t i = 0; i < all.size(); ++i) {
        out += *all[i];
        // Only the last line can go without a line end, as it did in the loaded text.
        if (i + 1 < all.size() || FEndsWithLineEnd)
            out += FLineEnd;
    }
    return out;
}

bool TMemIniFile::SaveToFile(const QString& AFileName, QString* AError) const
{
    // QSaveFile writes to a temporary file and replaces the target in commit, so a failed write
    // leaves the old file as it was.
    QSaveFile f(AFileName);
    if (!f.open(QIODevice::WriteOnly)) {
        if (AError)
            *AError = f.errorString();
        return false;
    }
    const QByteArray data = ToBytes();
    if (f.write(data) != data.size() || !f.commit()) {
        if (AError)
            *AError = f.errorString();
        return false;
    }
    return true;
}

// Empty means that the line is no entry, because ParseIniLine gives an entry only when its name is
// not empty.
QString TMemIniFile::LineKey(const QByteArray& ALine)
{
    const TIniLine line = ParseIniLine(ALine);
    return line.Kind == ilEntry ? QString::fromUtf8(line.Name) : QString();
}

QString TMemIniFile::LineValue(const QByteArray& ALine)
{
    const TIniLine line = ParseIniLine(ALine);
    return line.Kind == ilEntry ? QString::fromUtf8(line.Value) : QString();
}

TMemIniFile::TSection* TMemIniFile::FindSection(const QString& ASection)
{
    const QString name = ASection.trimmed();
    for (TSection& s : FSections)
        if (SameName(s.Name, name))
            return &s;
    return nullptr;
}

const TMemIniFile::TSection* TMemIniFile::FindSection(const QString& ASection) const
{
    // The non-const overload only searches, so nothing is modified through the cast.
    return const_cast<TMemIniFile*>(this)->FindSection(ASection);
}

const QByteArray* TMemIniFile::FindLine(const TSection& ASection, const QString& AKey)
{
    const QString key = AKey.trimmed();
    for (const QByteArray& l : ASection.Lines) {
        const QString k = LineKey(l);
        // Without the empty check, an empty AKey would match the first comment or blank line.
        if (!k.isEmpty() && SameName(k, key))
            return &l;
    }
    return nullptr;
}

QStringList TMemIniFile::Sections() const
{
    QStringList out;
    for (const TSection& s : FSections) {
        // Repeated headers are separate elements of FSections; the name is listed once, in its
        // first spelling.
        bool seen = false;
        for (const QString& o : out)
            seen = seen || SameName(o, s.Name);
        if (!seen)
            out << s.Name;
    }
    return out;
}

bool TMemIniFile::SectionExists(const QString& ASection) const
{
    return FindSection(ASection) != nullptr;
}

QStringList TMemIniFile::Keys(const QString& ASection) const
{
    QStringList out;
    const TSection* s = FindSection(ASection);
    if (!s)
        return out;
    for (const QByteArray& l : s->Lines) {
        const QString k = LineKey(l);
        if (k.isEmpty())
            continue;
        bool seen = false;
        for (const QString& o : out)
            seen = seen || SameName(o, k);
        if (!seen)
            out << k;
    }
    return out;
}

bool TMemIniFile::ValueExists(const QString& ASection, const QString& AKey) const
{
    const TSection* s = FindSection(ASection);
    return s && FindLine(*s, AKey);
}

QString TMemIniFile::ReadString(const QString& ASection, const QString& AKey, const QString& ADefault) const
{
    const TSection* s = FindSection(ASection);
    if (!s)
        return ADefault;
    const QByteArray* l = FindLine(*s, AKey);
    return l ? LineValue(*l) : ADefault;
}

std::optional<std::int32_t> TMemIniFile::ParseInteger(const QString& AText)
{
    return ParseIntegerText(AText.trimmed(), true);
}

std::int32_t TMemIniFile::ReadInteger(const QString& ASection, const QString& AKey, std::int32_t ADefault) const
{
    const TSection* s = FindSection(ASection);
    if (!s)
        return ADefault;
    const QByteArray* l = FindLine(*s, AKey);
    if (!l)
        return ADefault;
    // Text that does not parse as an integer counts like a missing key and gives ADefault.
    return ParseInteger(LineValue(*l)).value_or(ADefault);
}

bool TMemIniFile::ReadBool(const QString& ASection, const QString& AKey, bool ADefault) const
{
    // The default travels as 1 or 0, and any nonzero number, such as -1, reads as true.
    return ReadInteger(ASection, AKey, ADefault ? 1 : 0) != 0;
}

// Replaces the first matching entry in place, or adds the entry to the section, creating that
// section at the end of the file if needed. A replaced line is rebuilt whole: writing 5 to "Port =
// 4" leaves "port=5" when AKey is "port", so the old spacing and spelling go.
void TMemIniFile::WriteString(const QString& ASection, const QString& AKey, const QString& AValue)
{
    const QString name = ASection.trimmed();
    const QString key = AKey.trimmed();
    const QByteArray entry = key.toUtf8() + '=' + AValue.toUtf8();
    TSection* s = FindSection(name);
    if (!s) {
        // One blank line between the last section and the new one.
        std::vector<QByteArray>& tail = FSections.empty() ? FPreamble : FSections.back().Lines;
        const bool fileEmpty = FSections.empty() && FPreamble.empty();
        // An empty tail in a file that is not empty means the last section is a bare header, which
        // needs the separator too.
        if (!fileEmpty && (tail.empty() || !IsBlank(tail.back())))
            tail.push_back({});
        // This push may move the sections, so tail must not be used after it, and s is taken only
        // afterwards.
        FSections.push_back({name, '[' + name.toUtf8() + ']', {}});
        s = &FSections.back();
        FEndsWithLineEnd = true;
    }
    for (QByteArray& l : s->Lines) {
        const QString k = LineKey(l);
        if (!k.isEmpty() && SameName(k, key)) {
            l = entry;
            return;
        }
    }
    // After the section's last non-blank line, so blank separators stay below it.
    std::size_t at = s->Lines.size();
    // With the lines "a=1", "", "" the index goes from 3 to 1, and the entry lands directly below
    // "a=1". A section of blanks only gets it right under the header.
    while (at > 0 && IsBlank(s->Lines[at - 1]))
        --at;
    s->Lines.insert(s->Lines.begin() + std::ptrdiff_t(at), entry);
    // The new entry may now be the file's last line and gets a line end even if the loaded text
    // had none there.
    if (s == &FSections.back())
        FEndsWithLineEnd = true;
}

void TMemIniFile::WriteInteger(const QString& ASection, const QString& AKey, std::int32_t AValue)
{
    WriteString(ASection, AKey, QString::number(AValue));
}

void TMemIniFile::WriteBool(const QString& ASection, const QString& AKey, bool AValue)
{
    WriteString(ASection, AKey, AValue ? QStringLiteral("1") : QStringLiteral("0"));
}

void TMemIniFile::EraseSection(const QString& ASection)
{
    const QString name = ASection.trimmed();
    // Removes each section of that name, repeated ones included; erasing only the first would let
    // the next one show up in lookups. The comments and blank lines stored under them go too.
    std::erase_if(FSections, [&](const TSection& s) { return SameName(s.Name, name); });
}

} // namespace OmniRig
