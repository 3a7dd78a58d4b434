/*
 * Puts a tty into raw mode at an arbitrary speed and moves bytes through it, keeping no state of
 * its own: the caller owns the descriptor and passes it to each call. OpenDevice hands one over
 * only after the port is claimed, its modem lines lowered, Configure applied and stale input
 * flushed. ReadSome and WriteAll then rely on that descriptor being non-blocking: they try the
 * transfer first and poll only when the driver has nothing to give or no room.
 */
#include "Base.Serial.h"

#include "Base.Clock.h"

// The kernel's termios2 (any speed through BOTHER); it cannot be mixed with <termios.h>.
#include <asm/termbits.h>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Base::Serial {

// The header spells these as plain numbers and SetModemLine hands them to the kernel unchanged, so
// a mismatch has to stop the build.
static_assert(mlDtr == TIOCM_DTR && mlRts == TIOCM_RTS && mlCts == TIOCM_CTS && mlCd == TIOCM_CAR &&
              mlDsr == TIOCM_DSR);

namespace {

// Tells "this device has no such lines" from a real failure. SetModemLine and DrainOutput count it
// as success, GetModemLines does not.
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
    // Multi-bit fields must be cleared before a value is OR-ed in: CS6 on top of a left-over CS7
    // would give CS8.
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL | CBAUD | (CBAUD << IBSHIFT));
    // BOTHER makes the kernel take c_ispeed and c_ospeed as plain numbers, the shifted copy doing
    // so for input. CLOCAL ignores carrier detect.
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
    // CMSPAR makes the parity bit constant: 1 with PARODD (mark), 0 without it (space).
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
    if (ASettings.HangUpOnClose)
        t.c_cflag |= HUPCL;
    t.c_ispeed = speed_t(ASettings.BaudRate);
    t.c_ospeed = speed_t(ASettings.BaudRate);
    // With VMIN 0 an empty queue could read as 0 bytes, which ReadSome takes for a hang-up; with 1
    // it gives EAGAIN.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ::ioctl(AFd, TCSETS2, &t) == 0;
}

TOpenResult OpenDevice(const std::string& APath, const TLineSettings& ASettings, int& AFd, int& AErrno)
{
    AFd = -1;
    AErrno = 0;
    // O_NONBLOCK also keeps the open itself from waiting for a carrier.
    const int fd = ::open(APath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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
        // Saved before the close, which may overwrite errno.
        AErrno = errno;
        CloseDevice(fd);
        return TOpenResult::orConfigureFailed;
    }
    // Drops bytes that arrived before the new speed and framing took effect.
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

// Changes just the bits in ALine, so DTR can move while RTS keeps its level.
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
    // For example /dev/pts/3 is 136:3 and matches, while /dev/ttyS0 is 4:64 and does not.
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

long ReadSome(int AFd, std::span<std::uint8_t> ADest, int ATimeoutMs, int& AErrno) noexcept
{
    AErrno = 0;
    // A zero-length read would return 0 and be mistaken for a hang-up below.
    if (ADest.empty())
        return 0;
    // One deadline covers all passes, so signals cannot stretch the wait. It is checked after a
    // read, so a zero or negative time-out still gets one try.
    const std::uint64_t deadline = Clock::MonotonicMs() + std::uint64_t(ATimeoutMs < 0 ? 0 : ATimeoutMs);
    for (;;) {
        const ssize_t n = ::read(AFd, ADest.data(), ADest.size());
        if (n > 0)
            return long(n);
        if (n == 0) {
            // A tty reads 0 only once the far side hung up (a pty's master closed).
            AErrno = EPIPE;
            return -1;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            AErrno = errno == EIO ? EPIPE : errno;
            return -1;
        }
        const std::uint64_t now = Clock::MonotonicMs();
        if (now >= deadline)
            return 0;
        pollfd p{AFd, POLLIN, 0};
        const int rc = ::poll(&p, 1, int(deadline - now));
        if (rc < 0 && errno != EINTR) {
            AErrno = errno;
            return -1;
        }
        if (rc > 0 && (p.revents & POLLNVAL)) {
            AErrno = EBADF;
            return -1;
        }
        // POLLIN or POLLHUP: the read above tells which.
    }
}

// The count is valid on failure too: if 60 of 100 bytes fit and the queue stays full until the
// deadline, it returns 60 with ETIMEDOUT.
std::size_t WriteAll(int AFd, std::span<const std::uint8_t> ASrc, int ATimeoutMs, int& AErrno) noexcept
{
    AErrno = 0;
    const std::uint64_t deadline = Clock::MonotonicMs() + std::uint64_t(ATimeoutMs < 0 ? 0 : ATimeoutMs);
    std::size_t done = 0;
    while (done < ASrc.size()) {
        const ssize_t n = ::write(AFd, ASrc.data() + done, ASrc.size() - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            AErrno = errno == EIO ? EPIPE : errno;
            return done;
        }
        const std::uint64_t now = Clock::MonotonicMs();
        if (now >= deadline) {
            AErrno = ETIMEDOUT;
            return done;
        }
        pollfd p{AFd, POLLOUT, 0};
        const int rc = ::poll(&p, 1, int(deadline - now));
        if (rc < 0 && errno != EINTR) {
            AErrno = errno;
            return done;
        }
        // When POLLOUT is set as well, the next write is left to report the error itself.
        if (rc > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLOUT)) {
            AErrno = (p.revents & POLLNVAL) ? EBADF : EPIPE;
            return done;
        }
    }
    return done;
}

} // namespace Base::Serial
