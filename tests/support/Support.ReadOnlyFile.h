#pragma once
// Makes a file or a folder read-only for as long as the object lives: by its mode
// for an ordinary user (the write bits taken away, the mode it had given back), by
// the immutable flag for root (who writes through any mode).
// Done() is false where the file system allows neither; the test then skips.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Support {

class TReadOnlyFile
{
public:
    explicit TReadOnlyFile(const QString& APath) : FPath(QFile::encodeName(APath))
    {
        if (::geteuid() != 0) {
            struct stat st {};
            FDone = ::stat(FPath.constData(), &st) == 0 && ::chmod(FPath.constData(), st.st_mode & 07555) == 0;
            FMode = st.st_mode & 07777;
            return;
        }
        FDone = SetImmutable(true);
    }
    ~TReadOnlyFile()
    {
        if (!FDone)
            return;
        if (::geteuid() != 0)
            ::chmod(FPath.constData(), FMode);
        else
            SetImmutable(false);
    }
    TReadOnlyFile(const TReadOnlyFile&) = delete;
    TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;
    bool Done() const { return FDone; }

private:
    bool SetImmutable(bool AOn) const
    {
        const int fd = ::open(FPath.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = AOn ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    QByteArray FPath;
    mode_t FMode = 0644;
    bool FDone = false;
};

} // namespace Support
