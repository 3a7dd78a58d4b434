// The serial layer against real pseudo-terminals: the open rules, the hang-up choice,
// and the bounded reads and writes down to the descriptor.
#include "Base.Serial.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace Base::Serial;

// A pty pair: the master is the far end (the "radio"); the slave's path is the port.
class TPty
{
public:
    // The slave can be opened only after grantpt and unlockpt; if a step fails, Path stays empty.
    // The master is made non-blocking so that a test can poll it for bytes instead of hanging in
    // read.
    TPty()
    {
        FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (FMaster >= 0 && ::grantpt(FMaster) == 0 && ::unlockpt(FMaster) == 0)
            FPath = ::ptsname(FMaster);
        ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    }
    ~TPty() { CloseMaster(); }
    // May be called more than once: the descriptor is set to -1, so the destructor cannot close a
    // number that has since been given to another file.
    void CloseMaster()
    {
        if (FMaster >= 0)
            ::close(FMaster);
        FMaster = -1;
    }
    int Master() const { return FMaster; }
    const std::string& Path() const { return FPath; }

private:
    int FMaster = -1;
    std::string FPath;
};

// Opens the port for the length of a scope. Fd and Errno get their initial values before the
// constructor's body runs, so what OpenDevice writes into them stays. Declare it after its TPty,
// so that the port closes before the master does.
class TOpenPort
{
public:
    explicit TOpenPort(const TPty& APty, TLineSettings ASettings = {})
    {
        Result = OpenDevice(APty.Path(), ASettings, Fd, Errno);
    }
    ~TOpenPort() { CloseDevice(Fd); }
    TOpenResult Result;
    int Fd = -1;
    int Errno = 0;
};

// A view into AText, not a copy. A temporary string lives until the end of the full expression, so
// Bytes("x") may stand as an argument but must not be kept.
std::span<const std::uint8_t> Bytes(const std::string& AText)
{
    return {reinterpret_cast<const std::uint8_t*>(AText.data()), AText.size()};
}

} // namespace

TEST(BaseSerialOpen, RawExclusiveAndHangUpOnlyForAKeyingPort)
{
    struct TCase
    {
        bool HangUp;
        tcflag_t Expected;
    };
    for (const TCase c : {TCase{false, 0u}, TCase{true, tcflag_t(HUPCL)}}) {
        SCOPED_TRACE(c.HangUp);
        TPty pty;
        ASSERT_FALSE(pty.Path().empty());
        TLineSettings s;
        s.StopBits = TStopKind::skTwo;
        s.HangUpOnClose = c.HangUp;
        TOpenPort port(pty, s);
        ASSERT_EQ(port.Result, TOpenResult::orOk) << port.Errno;
        EXPECT_NE(::fcntl(port.Fd, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(::fcntl(port.Fd, F_GETFD) & FD_CLOEXEC, 0);
        termios t{};
        ASSERT_EQ(::tcgetattr(port.Fd, &t), 0);
        EXPECT_EQ(t.c_cflag & HUPCL, c.Expected);
        EXPECT_NE(t.c_cflag & CSTOPB, 0u);
        EXPECT_NE(t.c_cflag & (CLOCAL | CREAD), 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
        // A pty has no modem lines: setting them is not an error, reading them gives none.
        EXPECT_TRUE(SetModemLine(port.Fd, mlDtr | mlRts, true));
        int bits = -1;
        EXPECT_FALSE(GetModemLines(port.Fd, bits));
        EXPECT_TRUE(IsPseudoTerminal(port.Fd));
    }
}

TEST(BaseSerialOpen, SecondOpenIsRefusedWhileTheFirstHoldsThePort)
{
    TPty pty;
    TOpenPort first(pty);
    ASSERT_EQ(first.Result, TOpenResult::orOk);
    // Root is not bound by the exclusive claim: try the second open as "nobody".
    const bool root = ::geteuid() == 0;
    if (root) {
        // Without this "nobody" could be turned away by the file's permissions, and the test would
        // not see EBUSY.
        ASSERT_EQ(::chmod(pty.Path().c_str(), 0666), 0);
    }
    // The second open runs in a child because giving up root cannot be undone in this process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group goes first: once the user is no longer root, setgid would be refused. Exit
        // code 2 means the change failed, 1 a wrong result, 0 the refusal looked for.
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        int fd = -1, err = 0;
        const TOpenResult r = OpenDevice(pty.Path(), {}, fd, err);
        ::_exit(r == TOpenResult::orOpenFailed && err == EBUSY ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "second open was not refused";
}

TEST(BaseSerialOpen, ErrorsSayWhichStepFailed)
{
    // A start value other than -1 shows that a failed open really resets the descriptor.
    int fd = 123, err = 0;
    // /dev/null can be opened but is no terminal, so the failure comes at the settings step, after
    // a descriptor was already held.
    EXPECT_EQ(OpenDevice("/dev/null", {}, fd, err), TOpenResult::orConfigureFailed);
    EXPECT_EQ(err, ENOTTY);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(OpenDevice("/dev/no-such-serial-port", {}, fd, err), TOpenResult::orOpenFailed);
    EXPECT_EQ(err, ENOENT);
    EXPECT_EQ(fd, -1);
}

TEST(BaseSerialIo, BytesGoBothWaysAndAnEmptyLineTimesOut)
{
    TPty pty;
    TOpenPort port(pty);
    ASSERT_EQ(port.Result, TOpenResult::orOk);
    int err = -1;
    EXPECT_EQ(WriteAll(port.Fd, Bytes("FA;"), 1000, err), 3u);
    EXPECT_EQ(err, 0);
    char far[16] = {};
    // The master's read gives -1 until the bytes arrive; 100 tries of 10 ms bound the wait to
    // about a second. The zeroed buffer ends the three bytes as a string.
    for (int i = 0; i < 100 && ::read(pty.Master(), far, sizeof far) < 0; ++i)
        ::usleep(10000);
    EXPECT_STREQ(far, "FA;");

    ASSERT_EQ(::write(pty.Master(), "FA00014074000;", 14), 14);
    std::vector<std::uint8_t> got;
    std::uint8_t buf[64];
    // A read may return only part of the 14 bytes, so the pieces are gathered until all have come.
    while (got.size() < 14) {
        const long n = ReadSome(port.Fd, buf, 1000, err);
        ASSERT_GT(n, 0) << err;
        got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(std::string(got.begin(), got.end()), "FA00014074000;");
    // Nothing more: a bounded wait, no error.
    EXPECT_EQ(ReadSome(port.Fd, buf, 30, err), 0);
    EXPECT_EQ(err, 0);
}

TEST(BaseSerialIo, AFarEndThatNeverReadsEndsTheWriteAtItsDeadline)
{
    TPty pty;
    TOpenPort port(pty);
    ASSERT_EQ(port.Result, TOpenResult::orOk);
    // 1 MiB is far more than a pty buffers, so the write must stop part of the way and report the
    // count it did get out.
    const std::vector<std::uint8_t> lots(1 << 20, 'x');
    int err = 0;
    const std::size_t n = WriteAll(port.Fd, lots, 100, err);
    EXPECT_LT(n, lots.size());
    EXPECT_EQ(err, ETIMEDOUT);
}

TEST(BaseSerialIo, AVanishedFarEndEndsReadsAndWritesWithAnError)
{
    TPty pty;
    TOpenPort port(pty);
    ASSERT_EQ(port.Result, TOpenResult::orOk);
    // Closing the master hangs up the slave. The read must then give -1 and not 0, because 0
    // stands for a wait that ended with nothing to read.
    pty.CloseMaster();
    std::uint8_t buf[8];
    int err = 0;
    EXPECT_EQ(ReadSome(port.Fd, buf, 1000, err), -1);
    EXPECT_EQ(err, EPIPE);
    EXPECT_LT(WriteAll(port.Fd, Bytes("x"), 1000, err), 1u);
    EXPECT_EQ(err, EPIPE);
}
