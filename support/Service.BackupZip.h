#pragma once
// The ZIP archives of the backup over libzip: a writer that deflates files from disk
// (streamed, ZIP64 when needed, UTF-8 names) and a reader that lists entries with
// their central-directory sizes and kind and reads or extracts one entry under a
// byte limit.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

typedef struct zip zip_t;

namespace Service::BackupZip {

struct TZipEntry
{
    std::uint64_t Index = 0;
    QString Name;                 // as stored (UTF-8, or CP437 when not flagged)
    std::int64_t CompressedSize = 0;
    std::int64_t Size = 0;
    bool IsDirectory = false;     // name ends with "/"
    bool IsSpecial = false;       // a Unix entry that is not a regular file or folder (symlink, device)
    bool IsStored = false;        // no compression
    bool HasControlBytes = false; // the stored name holds bytes below 32 (read as glyphs in CP437)
};

class TZipReader
{
public:
    TZipReader();
    ~TZipReader();
    TZipReader(const TZipReader&) = delete;
    TZipReader& operator=(const TZipReader&) = delete;

    // False with libzip's text; ANotZip set when the file has no readable
    // end-of-central-directory record and central directory.
    bool Open(const QString& APath, QString& AError, bool* ANotZip = nullptr);
    const std::vector<TZipEntry>& Entries() const { return FEntries; }

    // The entry's bytes; false when it is damaged or longer than ALimit.
    bool Read(const TZipEntry& AEntry, std::int64_t ALimit, QByteArray& AData, QString& AError);
    // Streams the entry into a new regular file (never following a link), writing no
    // more than the entry declares; false with the reason otherwise.
    bool ExtractTo(const TZipEntry& AEntry, const QString& ATarget, QString& AError);

private:
    zip_t* FZip = nullptr;
    std::vector<TZipEntry> FEntries;
};

class TZipWriter
{
public:
    TZipWriter();
    ~TZipWriter(); // discards an archive that was not closed
    TZipWriter(const TZipWriter&) = delete;
    TZipWriter& operator=(const TZipWriter&) = delete;

    bool Create(const QString& APath, QString& AError);
    bool AddBytes(const QString& AEntryName, const QByteArray& AData, QString& AError);
    // The file is read when the archive is closed, in pieces.
    bool AddFile(const QString& AEntryName, const QString& ASourcePath, QString& AError);
    bool Close(QString& AError);

private:
    bool Added(std::int64_t AIndex, QString& AError);

    zip_t* FZip = nullptr;
    std::vector<std::unique_ptr<QByteArray>> FBuffers; // kept until Close
};

} // namespace Service::BackupZip
