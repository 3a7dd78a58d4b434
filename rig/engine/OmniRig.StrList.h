#pragma once
// TAlStringList: the engine's string list. It splits the "|"-separated fields of
// rig definitions (DelimText), holds the list of rig types, and keeps a 64-bit
// count beside every string for the counting operations.
//
// Like the run-time string list it stands for: an optional sorted mode in which
// Add keeps the order and ignores a string already present, and a standard
// comparison that ignores case (FindI). Find and Sort use ordinal, case-sensitive
// comparison.
#include <QChar>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace OmniRig {

class TAlStringList
{
public:
    TAlStringList() = default;
    virtual ~TAlStringList() = default;
    TAlStringList(const TAlStringList&) = default;
    TAlStringList& operator=(const TAlStringList&) = default;

    // Loads the file's lines when the file exists, then sets Sorted to ASorted.
    static TAlStringList CreateTryLoad(const QString& AFileName, bool ASorted);

    qsizetype Count() const { return qsizetype(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    const QString& Strings(qsizetype Index) const { return FItems.at(size_t(Index)).Text; }
    void SetStrings(qsizetype Index, const QString& S) { FItems.at(size_t(Index)).Text = S; }
    const QString& operator[](qsizetype Index) const { return Strings(Index); }
    QStringList ToStringList() const;

    // Appends (unsorted) or inserts at the sorted position; in sorted mode a string
    // already present is not added again and its index is returned.
    qsizetype Add(const QString& S) { return AddCounted(S, 0); }
    void Delete(qsizetype Index);
    void Clear() { FItems.clear(); }

    bool Sorted() const { return FSorted; }
    void SetSorted(bool AValue);

    QChar Delimiter() const { return FDelimiter; }
    void SetDelimiter(QChar AValue) { FDelimiter = AValue; }

    // Every string followed by the delimiter.
    QString DelimText() const;
    // Clears the list and splits AText into fields at the delimiter; a field that
    // starts with a double quote is a quoted string with doubled quotes inside.
    void SetDelimText(const QString& AText);

    // Lines of a text file (CR, LF or CR LF); false when it cannot be read.
    bool LoadFromFile(const QString& AFileName);
    // The names (no folder) of the files, not folders, matching a wildcard path
    // such as "/data/Rigs/*.ini", in the order the file system gives them.
    void LoadFileList(const QString& AMask);

    // Binary search, ordinal case-sensitive; Index = first string not below S.
    virtual bool Find(const QString& S, qsizetype& Index) const;
    // The same search with the comparison that ignores case.
    bool FindI(const QString& S, qsizetype& Index) const;
    // Ordinal case-sensitive sort (stable); counts move with their strings.
    virtual void Sort();

    void Subtract(const TAlStringList& Lst);
    void DeleteDupes();

    void AddWithCount(const QString& S, qint64 ACount);
    qint64 GetCountOf(const QString& S) const;
    qint64 Counts(qsizetype Index) const { return FItems.at(size_t(Index)).Count; }
    void SetCounts(qsizetype Index, qint64 AValue) { FItems.at(size_t(Index)).Count = AValue; }
    void CountsToStrings(int Wid);
    void FractionsToStrings(int Wid);

    // The line "AName value" or else "AName=value"; empty text when neither exists.
    QString StringOf(const QString& AName);
    // The value part of StringOf(AName), blanks around it removed.
    QString ValueOf(const QString& AName);

    void WrapLines(int MaxL);

private:
    struct TItem
    {
        QString Text;
        qint64 Count = 0;
    };

    qsizetype AddCounted(const QString& S, qint64 ACount);
    template <typename TCompare> bool Search(const QString& S, qsizetype& Index, TCompare ACompare) const;

    std::vector<TItem> FItems;
    bool FSorted = false;
    QChar FDelimiter = QChar(u'|');
};

// An integer text as the engine's files write it: optional sign, decimal, or hex
// after "$" or "0x"; nothing else, no blanks (the caller trims). With AHexWraps a
// hex value up to $FFFFFFFF spells a 32-bit pattern ($FFFFFFFF is -1); without it
// anything outside the 32-bit range is no integer.
std::optional<std::int32_t> ParseIntegerText(const QString& AText, bool AHexWraps);

} // namespace OmniRig
