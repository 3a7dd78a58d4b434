#include "Platform.Serial.h"

// The kernel's termios2 (any speed through BOTHER); it cannot be mixed with <termios.h>.
#include <asm/termbits.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Platform::Serial {

static_assert(mlDtr == TIOCM_DTR && mlRts == TIOCM_RTS && mlCts == TIOCM_CTS && mlCd == TIOCM_CAR &&
              mlDsr == TIOCM_DSR);

namespace {

bool IsNoLinesError(int AErrno)
{
    return AErrno == ENOTTY || AErrno == EINVAL;
}

} // namespace

bool Configure(int AFd, const TLineSettings& ASettings)
{
    struct termios2 t
    {
    };
    if (::ioctl(AFd, TCGETS2, &t) != 0)
        return false;
    // Raw: no input or output processing, no echo, no signals, reads return what is there.
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL | CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    switch (ASettings.DataBits) {
    case 5:
        t.c_cflag |= CS5;
        break;
    case 6:
        t.c_cflag |= CS6;
        break;
    case 7:
        t.c_cflag |= CS7;
        break;
    default:
        t.c_cflag |= CS8;
        break;
    }
    switch (ASettings.Parity) {
    case TParityKind::pkNone:
        break;
    case TParityKind::pkOdd:
        t.c_cflag |= PARENB | PARODD;
        break;
    case TParityKind::pkEven:
        t.c_cflag |= PARENB;
        break;
    case TParityKind::pkMark:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case TParityKind::pkSpace:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    }
    if (ASettings.StopBits != TStopKind::skOne)
        t.c_cflag |= CSTOPB;
    if (ASettings.HardwareFlow)
        t.c_cflag |= CRTSCTS;
    t.c_ispeed = speed_t(ASettings.BaudRate);
    t.c_ospeed = speed_t(ASettings.BaudRate);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ::ioctl(AFd, TCSETS2, &t) == 0;
}

TOpenResult OpenDevice(const QString& APath, const TLineSettings& ASettings, int& AFd, int& AErrno)
{
    AFd = -1;
    AErrno = 0;
    const QByteArray path = APath.toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        AErrno = errno;
        return TOpenResult::orOpenFailed;
    }
    if (!::isatty(fd)) {
        AErrno = ENOTTY;
        ::close(fd);
        return TOpenResult::orConfigureFailed;
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        AErrno = errno;
        ::close(fd);
        return TOpenResult::orOpenFailed;
    }
    // Opening raised DTR and RTS; drop them before anything else so a PTT or keying
    // interface on those lines is not keyed while the port comes up.
    SetModemLine(fd, TIOCM_DTR | TIOCM_RTS, false);
    if (!Configure(fd, ASettings)) {
        AErrno = errno;
        CloseDevice(fd);
        return TOpenResult::orConfigureFailed;
    }
    Flush(fd, true, false);
    AFd = fd;
    return TOpenResult::orOk;
}

void CloseDevice(int AFd) noexcept
{
    if (AFd < 0)
        return;
    ::ioctl(AFd, TIOCNXCL);
    ::close(AFd);
}

bool SetModemLine(int AFd, int ALine, bool AOn) noexcept
{
    int bits = ALine;
    if (::ioctl(AFd, AOn ? TIOCMBIS : TIOCMBIC, &bits) == 0)
        return true;
    return IsNoLinesError(errno);
}

bool GetModemLines(int AFd, int& ABits) noexcept
{
    ABits = 0;
    return ::ioctl(AFd, TIOCMGET, &ABits) == 0;
}

bool IsPseudoTerminal(int AFd) noexcept
{
    struct stat st
    {
    };
    if (::fstat(AFd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned maj = major(st.st_rdev);
    const unsigned min = minor(st.st_rdev);
    // Unix98 slaves (/dev/pts/N: majors 136..143), the multiplexer's masters (/dev/ptmx,
    // 5:2, also through devpts) and the legacy BSD pairs (masters 2, slaves 3).
    return (maj >= 136 && maj <= 143) || (maj == 5 && min == 2) || maj == 2 || maj == 3;
}

int OutputQueue(int AFd) noexcept
{
    int n = 0;
    if (::ioctl(AFd, TIOCOUTQ, &n) != 0)
        return 0;
    return n < 0 ? 0 : n;
}

void Flush(int AFd, bool AInput, bool AOutput) noexcept
{
    if (AInput && AOutput)
        ::ioctl(AFd, TCFLSH, TCIOFLUSH);
    else if (AInput)
        ::ioctl(AFd, TCFLSH, TCIFLUSH);
    else if (AOutput)
        ::ioctl(AFd, TCFLSH, TCOFLUSH);
}

bool DrainOutput(int AFd) noexcept
{
    // TCSBRK with a non-zero argument is tcdrain (which <termios.h> would give, but that
    // header cannot be mixed with termios2).
    int rc;
    do {
        rc = ::ioctl(AFd, TCSBRK, 1);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 || IsNoLinesError(errno);
}

} // namespace Platform::Serial
