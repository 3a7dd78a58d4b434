/*
 * Reads and writes zip archives through libzip. TZipReader::Open lists the entries with their
 * declared sizes and flags and leaves it to the caller to act on them; Read and ExtractTo then
 * unpack one entry in blocks of up to 64 KiB and stop once it outgrows its bound. TZipWriter goes
 * through Create, AddBytes or AddFile, then Close, and the archive is written only in Close.
 */
#include "Service.BackupZip.h"

#include <QFile>

#include <zip.h>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Service::BackupZip {

namespace {

constexpr zip_uint32_t KDeflateLevel = 6;

QString ZipErrorText(int ACode)
{
    zip_error_t e;
    zip_error_init_with_code(&e, ACode);
    const QString text = QString::fromUtf8(zip_error_strerror(&e));
    zip_error_fini(&e);
    return text;
}

QString ArchiveError(zip_t* AZip)
{
    return QString::fromUtf8(zip_error_strerror(zip_get_error(AZip)));
}

struct TFileCloser
{
    void operator()(zip_file_t* AFile) const { zip_fclose(AFile); }
};

} // namespace

TZipReader::TZipReader() = default;

TZipReader::~TZipReader()
{
    if (FZip)
        zip_discard(FZip);
}

bool TZipReader::Open(const QString& APath, QString& AError, bool* ANotZip)
{
    if (ANotZip)
        *ANotZip = false;
    int code = 0;
    FZip = zip_open(QFile::encodeName(APath).constData(), ZIP_RDONLY, &code);
    if (!FZip) {
        // These two codes mean the content is not a consistent zip. For other failures, such as a
        // missing file, the flag stays false.
        if (ANotZip)
            *ANotZip = code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS;
        AError = ZipErrorText(code);
        return false;
    }
    const zip_int64_t n = zip_get_num_entries(FZip, 0);
    FEntries.clear();
    FEntries.reserve(std::size_t(std::max<zip_int64_t>(n, 0)));
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(FZip, zip_uint64_t(i), ZIP_FL_ENC_GUESS, &st) != 0) {
            AError = ArchiveError(FZip);
            return false;
        }
        TZipEntry e;
        e.Index = zip_uint64_t(i);
        e.Name = QString::fromUtf8(st.name ? st.name : "");
        e.CompressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? std::int64_t(st.comp_size) : 0;
        e.Size = (st.valid & ZIP_STAT_SIZE) ? std::int64_t(st.size) : 0;
        e.IsStored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
        e.IsDirectory = e.Name.endsWith(QLatin1Char('/'));
        // Checks the raw bytes, because decoding the name to UTF-8 can replace control bytes with
        // printable characters.
        if (const char* raw = zip_get_name(FZip, zip_uint64_t(i), ZIP_FL_ENC_RAW))
            for (const char* c = raw; *c; ++c)
                e.HasControlBytes = e.HasControlBytes || (unsigned char)*c < 32 || *c == 127;
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(FZip, zip_uint64_t(i), 0, &opsys, &attributes) == 0 &&
            opsys == ZIP_OPSYS_UNIX) {
            // The high 16 bits hold the Unix mode. A symbolic link with 0xA1FF there has type
            // 0xA000 and is special; a plain file with 0x8180 is not. Type 0 means no type was
            // recorded and passes.
            const mode_t type = mode_t(attributes >> 16) & S_IFMT;
            e.IsSpecial = type != 0 && type != S_IFREG && type != S_IFDIR;
        }
        FEntries.push_back(std::move(e));
    }
    return true;
}

bool TZipReader::Read(const TZipEntry& AEntry, std::int64_t ALimit, QByteArray& AData, QString& AError)
{
    AData.clear();
    std::unique_ptr<zip_file_t, TFileCloser> f(zip_fopen_index(FZip, AEntry.Index, 0));
    if (!f) {
        AError = ArchiveError(FZip);
        return false;
    }
    char buf[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(f.get(), buf, sizeof buf);
        if (n < 0) {
            AError = QString::fromUtf8(zip_error_strerror(zip_file_get_error(f.get())));
            return false;
        }
        if (n == 0)
            return true;
        // Counts the bytes really unpacked, not the declared size, and does so before appending:
        // with ALimit 100, 100 bytes pass and 101 fail. After a failure AData may still hold
        // earlier blocks.
        if (AData.size() + n > ALimit) {
            AError = QStringLiteral("entry %1 is larger than %2 bytes").arg(AEntry.Name).arg(ALimit);
            return false;
        }
        AData.append(buf, qsizetype(n));
    }
}

bool TZipReader::ExtractTo(const TZipEntry& AEntry, const QString& ATarget, QString& AError)
{
    std::unique_ptr<zip_file_t, TFileCloser> f(zip_fopen_index(FZip, AEntry.Index, 0));
    if (!f) {
        AError = ArchiveError(FZip);
        return false;
    }
    // O_NOFOLLOW makes the open fail when the last part of ATarget is a symbolic link, so nothing
    // is written through it to another place.
    const int fd = ::open(QFile::encodeName(ATarget).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        AError = QStringLiteral("%1: %2").arg(ATarget, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        AError = QStringLiteral("%1 is not a regular file").arg(ATarget);
        return false;
    }
    std::int64_t written = 0;
    char buf[65536];
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(f.get(), buf, sizeof buf);
        if (n < 0) {
            AError = QString::fromUtf8(zip_error_strerror(zip_file_get_error(f.get())));
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // Tested before the block is written, so the file never grows past the declared size. With
        // Size 100000, blocks of 65536 and 34464 bytes pass and one byte more fails.
        if (written + n > AEntry.Size) {
            AError = QStringLiteral("entry %1 holds more than the %2 bytes it declares").arg(AEntry.Name).arg(AEntry.Size);
            ok = false;
            break;
        }
        // write() may take only part of the block; off moves by what it took and the loop goes on
        // from there.
        for (zip_int64_t off = 0; off < n;) {
            const ssize_t w = ::write(fd, buf + off, std::size_t(n - off));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                AError = QStringLiteral("%1: %2").arg(ATarget, QString::fromLocal8Bit(std::strerror(errno)));
                ok = false;
                break;
            }
            off += w;
        }
        if (!ok)
            break;
        written += n;
    }
    // Some file systems report a failed write only at close. An earlier error keeps its own text.
    if (::close(fd) != 0 && ok) {
        AError = QStringLiteral("%1: %2").arg(ATarget, QString::fromLocal8Bit(std::strerror(errno)));
        ok = false;
    }
    return ok;
}

TZipWriter::TZipWriter() = default;

TZipWriter::~TZipWriter()
{
    if (FZip)
        zip_discard(FZip);
}

bool TZipWriter::Create(const QString& APath, QString& AError)
{
    int code = 0;
    FZip = zip_open(QFile::encodeName(APath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!FZip) {
        AError = ZipErrorText(code);
        return false;
    }
    return true;
}

// The common end of AddBytes and AddFile: a negative index becomes the error text, a good entry
// gets its compression and the mode of a regular file, which Open reads back as not special.
bool TZipWriter::Added(std::int64_t AIndex, QString& AError)
{
    if (AIndex < 0) {
        AError = ArchiveError(FZip);
        return false;
    }
    const zip_uint64_t i = zip_uint64_t(AIndex);
    // Level 6, as zip uses: libzip's own default took more than twice as long on a
    // station database for hardly a smaller archive.
    if (zip_set_file_compression(FZip, i, ZIP_CM_DEFLATE, KDeflateLevel) != 0 ||
        zip_file_set_external_attributes(FZip, i, 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFREG | 0600) << 16) != 0) {
        AError = ArchiveError(FZip);
        return false;
    }
    return true;
}

bool TZipWriter::AddBytes(const QString& AEntryName, const QByteArray& AData, QString& AError)
{
    // libzip keeps only the pointer and reads the bytes in zip_close, so the writer holds its own
    // copy until then. The 0 passed below tells libzip not to free it.
    FBuffers.push_back(std::make_unique<QByteArray>(AData));
    const QByteArray& kept = *FBuffers.back();
    zip_source_t* src = zip_source_buffer(FZip, kept.constData(), zip_uint64_t(kept.size()), 0);
    if (!src) {
        AError = ArchiveError(FZip);
        return false;
    }
    const zip_int64_t i = zip_file_add(FZip, AEntryName.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    // The archive owns the source only after a successful add; on failure it must be freed here.
    if (i < 0)
        zip_source_free(src);
    return Added(i, AError);
}

bool TZipWriter::AddFile(const QString& AEntryName, const QString& ASourcePath, QString& AError)
{
    // Takes the whole file, from offset 0 to its end. The content is read in Close, so ASourcePath
    // must stay in place until then.
    zip_source_t* src = zip_source_file(FZip, QFile::encodeName(ASourcePath).constData(), 0, -1);
    if (!src) {
        AError = QStringLiteral("%1: %2").arg(ASourcePath, ArchiveError(FZip));
        return false;
    }
    const zip_int64_t i = zip_file_add(FZip, AEntryName.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (i < 0)
        zip_source_free(src);
    return Added(i, AError);
}

bool TZipWriter::Close(QString& AError)
{
    if (!FZip)
        return true;
    // After a failed zip_close the archive is still open, so FZip is kept for the destructor to
    // discard. After success libzip has freed it, and a second Close does nothing.
    if (zip_close(FZip) != 0) {
        AError = ArchiveError(FZip);
        return false;
    }
    FZip = nullptr;
    FBuffers.clear();
    return true;
}

} // namespace Service::BackupZip
