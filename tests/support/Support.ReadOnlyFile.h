#pragma once
// Makes a file read-only for as long as the object lives: by its mode for an
// ordinary user, by the immutable flag for root (who writes through any mode).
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
            FDone = ::chmod(FPath.constData(), 0444) == 0;
            return;
        }
        FDone = SetImmutable(true);
    }
    ~TReadOnlyFile()
    {
        if (!FDone)
            return;
        if (::geteuid() != 0)
            ::chmod(FPath.constData(), 0644);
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
    bool FDone = false;
};

} // namespace Support
