#include "Service.RigArchive.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <zip.h>

#include <cstddef>
#include <memory>

namespace Resource::RigArchive {
extern const unsigned char Data[];
extern const std::size_t Size;
} // namespace Resource::RigArchive

namespace Service::RigArchive {

namespace {

struct TZipCloser
{
    void operator()(zip_t* AZip) const { zip_discard(AZip); }
};
struct TZipFileCloser
{
    void operator()(zip_file_t* AFile) const { zip_fclose(AFile); }
};

// A plain file name for an archive entry: its last path component (either separator),
// every character but letters, digits and " -_.+()," turned into "_", and leading dots
// and blanks dropped. So no entry names a folder, a parent, a hidden file or a Qt
// resource path (":..."), whatever the archive holds. Empty when nothing is left.
QString EntryFileName(const QString& AEntryName)
{
    const qsizetype cut = std::max(AEntryName.lastIndexOf(u'/'), AEntryName.lastIndexOf(u'\\'));
    QString name = AEntryName.mid(cut + 1);
    for (QChar& c : name) {
        const bool safe = c.isLetterOrNumber() || QStringView(u" -_.+(),").contains(c);
        if (!safe || c.isSurrogate())
            c = u'_';
    }
    qsizetype start = 0;
    while (start < name.size() && (name[start] == u'.' || name[start] == u' '))
        ++start;
    return name.mid(start).trimmed();
}

// Reads at most MaxEntrySize bytes; false when the entry is bigger or damaged.
bool ReadEntry(zip_t* AZip, zip_uint64_t AIndex, QByteArray& AData)
{
    std::unique_ptr<zip_file_t, TZipFileCloser> f(zip_fopen_index(AZip, AIndex, 0));
    if (!f)
        return false;
    AData.clear();
    char buf[16384];
    for (;;) {
        const zip_int64_t n = zip_fread(f.get(), buf, sizeof buf);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        AData.append(buf, qsizetype(n));
        if (AData.size() > MaxEntrySize)
            return false;
    }
    return true;
}

// Every step that can fail returns false, which ends the unpacking.
bool Extract(const QByteArray& AArchive, const QString& AFolder)
{
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(AArchive.constData(), zip_uint64_t(AArchive.size()), 0, &err);
    if (!src) {
        zip_error_fini(&err);
        return false;
    }
    std::unique_ptr<zip_t, TZipCloser> zip(zip_open_from_source(src, ZIP_RDONLY, &err));
    zip_error_fini(&err);
    if (!zip) {
        zip_source_free(src);
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0 || count > MaxEntryCount)
        return false;
    const QString folder = QDir(AFolder).absolutePath();
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* rawName = zip_get_name(zip.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!rawName)
            return false;
        const QString name = EntryFileName(QString::fromUtf8(rawName));
        if (name.size() <= 4 || !name.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
            continue;
        // Joined by hand: QDir::filePath keeps a name it takes for absolute as it is.
        const QString target = folder + u'/' + name;
        // A folder or a link of that name counts as present as well.
        const QFileInfo info(target);
        if (info.exists() || info.isSymLink())
            continue;
        QByteArray data;
        if (!ReadEntry(zip.get(), zip_uint64_t(i), data)) {
            if (data.size() > MaxEntrySize)
                continue;
            return false;
        }
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
            return false;
    }
    return true;
}

} // namespace

QByteArray EmbeddedRigArchive()
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(Resource::RigArchive::Data),
                                   qsizetype(Resource::RigArchive::Size));
}

void ExtractEmbeddedRigDefinitions(const QString& ARigsFolder)
{
    ExtractRigDefinitions(EmbeddedRigArchive(), ARigsFolder);
}

void ExtractRigDefinitions(const QByteArray& AArchive, const QString& ARigsFolder)
{
    const QString folder = ARigsFolder.trimmed();
    if (folder.isEmpty())
        return;
    try {
        if (!QDir().mkpath(folder))
            return;
        Extract(AArchive, folder);
    } catch (...) {
        // Unpacking is best effort: whatever failed, the rigs folder keeps what it has.
    }
}

} // namespace Service::RigArchive
