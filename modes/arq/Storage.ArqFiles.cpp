/*
 * Reads an outgoing file into memory up to a cap, and stores an incoming one so that its name
 * appears only with complete contents. SaveReceivedFile settles the folder and the name first,
 * then writes, flushes, closes and renames in that order, carrying the first errno to a single
 * clean-up point. Failures come back as false plus a text, and nothing is kept between calls.
 */
#include "Storage.ArqFiles.h"

#include "Model.ArqStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace Storage::ArqFiles {

namespace {

QString ErrnoText(int AErr)
{
    return QString::fromLocal8Bit(std::strerror(AErr));
}

// write may take fewer bytes than asked, so the loop advances by what was taken: 10000 bytes with
// 4096 accepted leave 5904. A signal only causes a retry. On false, errno still holds the cause
// for the caller.
bool WriteAll(int AFd, const QByteArray& ABytes)
{
    const char* at = ABytes.constData();
    for (qsizetype left = ABytes.size(); left > 0;) {
        const ssize_t w = ::write(AFd, at, std::size_t(left));
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return false;
        at += w;
        left -= w;
    }
    return true;
}

// A rename lives in the folder's own data, so the folder is flushed too. Failure is ignored
// because the file is already in place.
void SyncFolder(const QByteArray& AFolder)
{
    const int fd = ::open(AFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool ReadFileToSend(const QString& APath, QByteArray& ABytes, QString& AStatusMsg)
{
    ABytes.clear();
    const QFileInfo info(APath);
    if (APath.trimmed().isEmpty() || !info.isFile()) {
        AStatusMsg = QString::fromLatin1(Model::ArqStream::kNoFileText);
        return false;
    }
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly)) {
        AStatusMsg = QStringLiteral("Cannot read \"%1\": %2").arg(APath, file.errorString());
        return false;
    }
    ABytes = file.read(Model::ArqStream::kMaxFileBytes + 1);
    // A failed read can still have returned some bytes; they are dropped so that a partial file is
    // not taken for a whole one.
    if (file.error() != QFileDevice::NoError) {
        AStatusMsg = QStringLiteral("Cannot read \"%1\": %2").arg(APath, file.errorString());
        ABytes.clear();
        return false;
    }
    return true;
}

bool SaveReceivedFile(const QString& ADownloadsDir, const QString& AName, const QByteArray& ABytes,
                      QString& ASavedPath, QString& AError)
{
    ASavedPath.clear();
    if (ADownloadsDir.isEmpty()) {
        AError = QStringLiteral("no folder to save received files in");
        return false;
    }
    const QString name = Model::ArqStream::ReceivedFileName(AName);
    std::error_code ec;
    std::filesystem::create_directories(QFile::encodeName(ADownloadsDir).toStdString(), ec);
    if (ec) {
        AError = QStringLiteral("cannot create %1: %2").arg(ADownloadsDir, QString::fromLocal8Bit(ec.message()));
        return false;
    }
    // Links are resolved here so that the comparison below is made against the real folder. The
    // result is empty when the path does not exist.
    const QString folder = QFileInfo(ADownloadsDir).canonicalFilePath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        AError = QStringLiteral("%1 is not a folder").arg(ADownloadsDir);
        return false;
    }
    const QString target = folder + QLatin1Char('/') + name;
    const QFileInfo targetInfo(target);
    if (QDir::cleanPath(targetInfo.absolutePath()) != folder || targetInfo.fileName() != name) {
        AError = QStringLiteral("the name \"%1\" leads outside %2").arg(name, ADownloadsDir);
        return false;
    }

    const QByteArray nativeFolder = QFile::encodeName(folder);
    const QByteArray nativeTarget = QFile::encodeName(target);
    // The temporary file lies in the target folder because rename cannot cross file systems.
    // mkostemp writes the real name into tmpl, which rename and unlink use later.
    QByteArray tmpl = nativeFolder + "/.arq_rx_XXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        AError = QStringLiteral("cannot write in %1: %2").arg(ADownloadsDir, ErrnoText(errno));
        return false;
    }
    int err = 0;
    if (!WriteAll(fd, ABytes) || ::fsync(fd) != 0)
        err = errno;
    // The descriptor is closed even after a failed write, and a close error counts only when there
    // was none before it.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(tmpl.constData(), nativeTarget.constData()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(tmpl.constData());
        AError = QStringLiteral("cannot write %1: %2").arg(target, ErrnoText(err));
        return false;
    }
    SyncFolder(nativeFolder);
    ASavedPath = QDir(ADownloadsDir).filePath(name);
    return true;
}

} // namespace Storage::ArqFiles
