/*
 * Holds strings with a 64-bit count beside each, and loads, splits, searches, sorts and reformats
 * them; a separate parser turns integer text into 32-bit values. Text from a file is decoded and
 * then added line by line through AddCounted, while SetDelimText appends its fields directly. The
 * lookups rest on one binary search, so the list has to be in the order of the comparison used;
 * StringOf, ValueOf and Subtract sort first and leave the list in sorted mode.
 */
#include "OmniRig.StrList.h"

#include "Model.Numbers.h"
#include "Model.Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace OmniRig {

namespace {

int CompareOrdinal(const QString& A, const QString& B)
{
    return QString::compare(A, B, Qt::CaseSensitive);
}

int CompareIgnoreCase(const QString& A, const QString& B)
{
    return QString::compare(A, B, Qt::CaseInsensitive);
}

using Model::Text::TrimLow;

// A UTF-8 byte order mark settles the encoding. Without one the bytes are tried as UTF-8, and
// after a decoding error the whole text is read as Latin-1, where every byte is a character: a
// lone 0xE9 becomes é.
QString DecodeText(const QByteArray& ABytes)
{
    QByteArray data = ABytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.mid(3));
    QStringDecoder dec(QStringDecoder::Utf8);
    QString s = dec.decode(data);
    if (!dec.hasError())
        return s;
    return QString::fromLatin1(data);
}

} // namespace

TAlStringList TAlStringList::CreateTryLoad(const QString& AFileName, bool ASorted)
{
    TAlStringList r;
    if (QFileInfo(AFileName).isFile())
        r.LoadFromFile(AFileName);
    // Sorting comes after loading, so repeated lines stay in the list; adding them in sorted mode
    // would drop them.
    r.SetSorted(ASorted);
    return r;
}

QStringList TAlStringList::ToStringList() const
{
    QStringList r;
    r.reserve(Count());
    for (const auto& it : FItems)
        r << it.Text;
    return r;
}

void TAlStringList::Delete(qsizetype Index)
{
    if (Index < 0 || Index >= Count())
        return;
    FItems.erase(FItems.begin() + Index);
}

void TAlStringList::SetSorted(bool AValue)
{
    if (FSorted == AValue)
        return;
    if (AValue)
        Sort();
    FSorted = AValue;
}

qsizetype TAlStringList::AddCounted(const QString& S, qint64 ACount)
{
    if (!FSorted) {
        FItems.push_back({S, ACount});
        return Count() - 1;
    }
    // Find leaves idx at the first string not below S, which is also the insertion point. For a
    // string already present ACount is ignored.
    qsizetype idx = 0;
    if (Find(S, idx))
        return idx;
    FItems.insert(FItems.begin() + idx, TItem{S, ACount});
    return idx;
}

// The delimiter also follows the last string: "a" and "b" give "a|b|". SetDelimText reads that
// back as two fields, because a delimiter at the very end starts no further field.
QString TAlStringList::DelimText() const
{
    QString r;
    for (const auto& it : FItems) {
        r += it.Text;
        r += FDelimiter;
    }
    return r;
}

void TAlStringList::SetDelimText(const QString& AText)
{
    Clear();
    // A NUL ends the text, as it would end a C string.
    const qsizetype nul = AText.indexOf(QChar(0));
    const qsizetype n = nul < 0 ? AText.size() : nul;
    qsizetype p = 0;
    // Control characters 1 to 31 are skipped around fields and also end an unquoted one: "ab", a
    // tab and "cd" give two fields.
    auto skipControls = [&] {
        while (p < n && AText[p].unicode() >= 1 && AText[p].unicode() <= 31)
            ++p;
    };
    skipControls();
    while (p < n) {
        QString field;
        if (AText[p] == u'"') {
            ++p;
            while (p < n) {
                if (AText[p] == u'"') {
                    if (p + 1 < n && AText[p + 1] == u'"') {
                        field += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                field += AText[p++];
            }
        } else {
            const qsizetype start = p;
            while (p < n && AText[p].unicode() >= 32 && AText[p] != FDelimiter)
                ++p;
            field = AText.mid(start, p - start);
        }
        // Appended directly, not through AddCounted, so empty and repeated fields keep their
        // positions: "a||b" gives three.
        FItems.push_back({field, 0});
        skipControls();
        if (p < n && AText[p] == FDelimiter) {
            ++p;
            skipControls();
        }
    }
}

bool TAlStringList::LoadFromFile(const QString& AFileName)
{
    if (!QFileInfo(AFileName).isFile())
        return false;
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QString text = DecodeText(f.readAll());
    Clear();
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            AddCounted(text.mid(start, i - start), 0);
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        AddCounted(text.mid(start), 0);
    return true;
}

void TAlStringList::LoadFileList(const QString& AMask)
{
    Clear();
    const QFileInfo mask(AMask);
    QDir dir = mask.dir();
    dir.setNameFilters({mask.fileName()});
    // Wildcards match without regard to case, as the rig folder's masks always have.
    // Regular files only (no FIFOs, sockets or devices).
    dir.setFilter(QDir::Files | QDir::Hidden);
    dir.setSorting(QDir::Unsorted);
    for (const QString& name : dir.entryList())
        AddCounted(name, 0);
}

// Does not stop at a match but keeps narrowing to the left, so Index is the first of equal
// strings, or the insertion point when none matches. In A, B, B, C a search for B hits index 1,
// then tests 0 and ends with Index 1.
template <typename TCompare> bool TAlStringList::Search(const QString& S, qsizetype& Index, TCompare ACompare) const
{
    qsizetype lo = 0, hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        const qsizetype mid = (lo + hi) / 2;
        const int c = ACompare(FItems[size_t(mid)].Text, S);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0)
                found = true;
        }
    }
    Index = lo;
    return found;
}

bool TAlStringList::Find(const QString& S, qsizetype& Index) const
{
    return Search(S, Index, CompareOrdinal);
}

bool TAlStringList::FindI(const QString& S, qsizetype& Index) const
{
    return Search(S, Index, CompareIgnoreCase);
}

void TAlStringList::Sort()
{
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const TItem& a, const TItem& b) { return CompareOrdinal(a.Text, b.Text) < 0; });
}

void TAlStringList::Subtract(const TAlStringList& Lst)
{
    SetSorted(true);
    for (const auto& it : Lst.FItems) {
        qsizetype idx = 0;
        while (Find(it.Text, idx))
            Delete(idx);
    }
}

void TAlStringList::DeleteDupes()
{
    if (FItems.empty())
        return;
    // Brings equal strings together for std::unique. The sort is stable, so the count that
    // survives is that of the string that came first; the other counts are dropped.
    Sort();
    auto last = std::unique(FItems.begin(), FItems.end(),
                            [](const TItem& a, const TItem& b) { return CompareOrdinal(a.Text, b.Text) == 0; });
    FItems.erase(last, FItems.end());
}

void TAlStringList::AddWithCount(const QString& S, qint64 ACount)
{
    qsizetype idx = 0;
    if (Find(S, idx))
        FItems[size_t(idx)].Count += ACount;
    else
        AddCounted(S, ACount);
}

qint64 TAlStringList::GetCountOf(const QString& S) const
{
    qsizetype idx = 0;
    return Find(S, idx) ? FItems[size_t(idx)].Count : 0;
}

void TAlStringList::CountsToStrings(int Wid)
{
    // The new texts begin with numbers and need not follow the sort order, so the flag goes. With
    // Wid 5, a count of 42 is padded to three blanks and "42".
    FSorted = false;
    for (auto& it : FItems)
        it.Text = QStringLiteral("%1  %2").arg(it.Count, std::max(Wid, 0)).arg(it.Text);
}

void TAlStringList::FractionsToStrings(int Wid)
{
    FSorted = false;
    qint64 sum = 0;
    for (const auto& it : FItems)
        sum += it.Count;
    // A zero total divides by one instead, which keeps the quotients finite. Counts 1 and 3 give
    // 0.25 and 0.75.
    const double div = sum == 0 ? 1.0 : double(sum);
    for (auto& it : FItems)
        it.Text = Model::Numbers::FormatFixed(double(it.Count) / div, std::max(Wid, 0)) + QStringLiteral("  ") + it.Text;
}

QString TAlStringList::StringOf(const QString& AName)
{
    SetSorted(true);
    for (const QString& prefix : {AName + u' ', AName + u'='}) {
        // Only the index matters here: strings that begin with the prefix sort at or directly
        // after it, so the first of them, if there is one, sits at the insertion point.
        qsizetype idx = 0;
        Find(prefix, idx);
        if (idx < Count() && FItems[size_t(idx)].Text.startsWith(prefix))
            return FItems[size_t(idx)].Text;
    }
    return {};
}

QString TAlStringList::ValueOf(const QString& AName)
{
    const QString line = StringOf(AName);
    if (line.isEmpty())
        return {};
    return TrimLow(line.mid(AName.size() + 1));
}

void TAlStringList::WrapLines(int MaxL)
{
    // A width below one could never shorten a line.
    if (MaxL < 1)
        return;
    // The rest goes in as the next item, so the following pass wraps it again if needed. With MaxL
    // 5, "CQ DE TEST" is cut at index 5 into "CQ DE" and "TEST". The count stays with the first
    // part; the rest gets 0.
    for (size_t i = 0; i < FItems.size(); ++i) {
        const QString s = FItems[i].Text;
        if (s.size() <= MaxL)
            continue;
        // Last blank among positions 2..MaxL+1 (1-based), i.e. indexes 1..MaxL.
        qsizetype cut = -1;
        for (qsizetype k = MaxL; k >= 1; --k) {
            if (s[k] == u' ') {
                cut = k;
                break;
            }
        }
        TItem rest;
        if (cut >= 0) {
            FItems[i].Text = s.left(cut);
            rest.Text = s.mid(cut + 1);
        } else {
            FItems[i].Text = s.left(MaxL);
            rest.Text = s.mid(MaxL);
        }
        FItems.insert(FItems.begin() + qsizetype(i) + 1, rest);
    }
}

std::optional<std::int32_t> ParseIntegerText(const QString& AText, bool AHexWraps)
{
    const QString& t = AText;
    qsizetype p = 0;
    bool neg = false;
    if (p < t.size() && (t[p] == u'-' || t[p] == u'+')) {
        neg = t[p] == u'-';
        ++p;
    }
    int base = 10;
    if (p < t.size() && t[p] == u'$') {
        base = 16;
        ++p;
    } else if (p + 1 < t.size() && t[p] == u'0' && (t[p + 1] == u'x' || t[p + 1] == u'X')) {
        base = 16;
        p += 2;
    }
    if (p >= t.size())
        return std::nullopt;
    // Without wrapping, the limit is one above INT32_MAX so that "-2147483648" gets through; the
    // last range check rejects the same digits without a minus. Testing after every digit keeps v
    // far below 64-bit overflow.
    const std::int64_t limit = AHexWraps ? std::int64_t(UINT32_MAX) : std::int64_t(INT32_MAX) + 1;
    std::int64_t v = 0;
    for (; p < t.size(); ++p) {
        const char16_t c = t[p].unicode();
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else
            return std::nullopt;
        v = v * base + d;
        if (v > limit)
            return std::nullopt;
    }
    // Values with the top bit set become negative: $FFFFFFFF is 4294967295, and less 4294967296
    // that gives -1. A minus sign turns this off, so "-$FFFFFFFF" fails the range check.
    if (AHexWraps && base == 16 && !neg && v > INT32_MAX)
        v -= std::int64_t(1) << 32;
    if (neg)
        v = -v;
    if (v > INT32_MAX || v < INT32_MIN)
        return std::nullopt;
    return std::int32_t(v);
}

} // namespace OmniRig
