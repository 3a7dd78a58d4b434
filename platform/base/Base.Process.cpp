#include "Base.Process.h"

#include "Base.Clock.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace Base::Process {

namespace {

class TFd
{
public:
    explicit TFd(int AFd = -1) : FFd(AFd) {}
    ~TFd() { Reset(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    int Release() { return std::exchange(FFd, -1); }
    void Reset(int AFd = -1)
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = AFd;
    }

private:
    int FFd;
};

std::string ErrnoText(const std::string& AWhat, int AErrno)
{
    std::string text = AWhat;
    text.append(": ").append(std::strerror(AErrno));
    return text;
}

// The program's path: as given when it holds a slash, else the first executable of that
// name along PATH. Resolved before the child exists, so the child only calls execve.
std::string ResolveProgram(const std::string& AProgram)
{
    if (AProgram.find('/') != std::string::npos)
        return AProgram;
    const char* path = ::getenv("PATH");
    const std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t from = 0;
    for (;;) {
        const std::size_t to = dirs.find(':', from);
        const std::string_view dir =
            std::string_view(dirs).substr(from, to == std::string::npos ? std::string::npos : to - from);
        std::string candidate;
        candidate.reserve(dir.size() + AProgram.size() + 2);
        candidate.append(dir.empty() ? std::string_view(".") : dir).append(1, '/').append(AProgram);
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (to == std::string::npos)
            return {};
        from = to + 1;
    }
}

int StatusToCode(int AStatus)
{
    if (WIFEXITED(AStatus))
        return WEXITSTATUS(AStatus);
    if (WIFSIGNALED(AStatus))
        return 128 + WTERMSIG(AStatus);
    return -1;
}

// The child's side of one standard descriptor.
struct TChildFds
{
    int In = -1;
    int Out = -1;
};

// fork for a child that dies with its parent (posix_spawn cannot set the death signal).
// Between fork and execve only async-signal-safe calls; every string was made before.
pid_t ForkWithDeathSignal(const char* APath, char* const* AArgv, const TChildFds& AFds, const char* AWorkDir,
                          int& AErrno)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        AErrno = errno;
        return -1;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        AErrno = errno;
        ::close(report[0]);
        ::close(report[1]);
        return -1;
    }
    if (pid == 0) {
        int err = 0;
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            err = errno;
        // The parent may have gone before the death signal was armed.
        else if (::getppid() != parent)
            ::_exit(127);
        if (err == 0 && (::dup2(AFds.In, 0) < 0 || ::dup2(AFds.Out, 1) < 0 || ::dup2(AFds.Out, 2) < 0))
            err = errno;
        if (err == 0 && AWorkDir && ::chdir(AWorkDir) != 0)
            err = errno;
        // Nothing but the three standard descriptors goes through (the report pipe
        // closes itself on exec).
        if (err == 0) {
            const unsigned keep = unsigned(report[1]);
            if (keep > 3)
                ::close_range(3, keep - 1, 0);
            ::close_range(keep + 1, ~0U, 0);
        }
        if (err == 0) {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            struct sigaction dfl{};
            dfl.sa_handler = SIG_DFL;
            ::sigaction(SIGPIPE, &dfl, nullptr);
            ::execve(APath, AArgv, environ);
            err = errno;
        }
        [[maybe_unused]] const ssize_t n = ::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(report[1]);
    int childErr = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &childErr, sizeof childErr);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == sizeof childErr) {
        ::waitpid(pid, nullptr, 0);
        AErrno = childErr;
        return -1;
    }
    return pid;
}

pid_t Spawn(const char* APath, char* const* AArgv, const TChildFds& AFds, const char* AWorkDir, int& AErrno)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, AFds.In, 0);
    posix_spawn_file_actions_adddup2(&actions, AFds.Out, 1);
    posix_spawn_file_actions_adddup2(&actions, AFds.Out, 2);
    if (AWorkDir)
        posix_spawn_file_actions_addchdir_np(&actions, AWorkDir);
    // Nothing but the three standard descriptors goes through, not even one that a
    // library or our own parent left without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The child starts with no signal blocked and SIGPIPE at its default, whatever this
    // program set for itself (an ignored SIGPIPE would be inherited through exec).
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipe);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, APath, &actions, &attr, AArgv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        AErrno = rc;
        return -1;
    }
    return pid;
}

} // namespace

std::unique_ptr<TProcess> TProcess::Start(const TSpawnRequest& ARequest, std::string& AError)
{
    AError.clear();
    const std::string path = ResolveProgram(ARequest.Program);
    if (path.empty() || ::access(path.c_str(), X_OK) != 0) {
        AError = ErrnoText(ARequest.Program, path.empty() ? ENOENT : errno);
        return nullptr;
    }
    std::vector<std::string> args;
    args.reserve(ARequest.Arguments.size() + 1);
    args.push_back(ARequest.Program);
    args.insert(args.end(), ARequest.Arguments.begin(), ARequest.Arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Every descriptor is made close-on-exec; dup2 onto 0..2 clears it for the child only.
    TFd childIn, parentIn, childOut, parentOut, wake;
    if (ARequest.PipeInput) {
        // A socket pair rather than a pipe: the parent's writes use MSG_NOSIGNAL, so a
        // child that stopped reading never raises SIGPIPE in this program.
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
            AError = ErrnoText("socketpair", errno);
            return nullptr;
        }
        parentIn.Reset(sv[0]);
        childIn.Reset(sv[1]);
        ::shutdown(sv[0], SHUT_RD);
        ::shutdown(sv[1], SHUT_WR);
        ::fcntl(sv[0], F_SETFL, ::fcntl(sv[0], F_GETFL) | O_NONBLOCK);
    } else {
        childIn.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
    switch (ARequest.Output) {
    case TOutputKind::okRead: {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) {
            AError = ErrnoText("pipe", errno);
            return nullptr;
        }
        parentOut.Reset(p[0]);
        childOut.Reset(p[1]);
        wake.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        break;
    }
    case TOutputKind::okFile:
        childOut.Reset(::open(ARequest.OutputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
        if (childOut.Get() < 0) {
            AError = ErrnoText(ARequest.OutputFile, errno);
            return nullptr;
        }
        break;
    case TOutputKind::okDiscard:
        childOut.Reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        break;
    }
    if (childIn.Get() < 0 || childOut.Get() < 0 || (ARequest.Output == TOutputKind::okRead && wake.Get() < 0)) {
        AError = ErrnoText("descriptors", errno);
        return nullptr;
    }

    const TChildFds fds{childIn.Get(), childOut.Get()};
    int err = 0;
    const char* workDir = ARequest.WorkingDirectory.empty() ? nullptr : ARequest.WorkingDirectory.c_str();
    const pid_t pid = ARequest.DieWithParent ? ForkWithDeathSignal(path.c_str(), argv.data(), fds, workDir, err)
                                             : Spawn(path.c_str(), argv.data(), fds, workDir, err);
    if (pid < 0) {
        AError = ErrnoText(ARequest.Program, err);
        return nullptr;
    }
    // Only the child may hold the write end, so the reader sees end of file when it ends.
    childIn.Reset();
    childOut.Reset();

    std::unique_ptr<TProcess> p(new TProcess());
    p->FPid = pid;
    p->FPidFd = int(::syscall(SYS_pidfd_open, pid, 0));
    p->FInputFd = parentIn.Release();
    if (ARequest.Output == TOutputKind::okRead) {
        p->FOutputFd = parentOut.Release();
        p->FWakeFd = wake.Release();
        p->FOutputEnded = false;
        p->FReader = std::thread(&TProcess::ReadLoop, p.get(), ARequest.OnOutput, ARequest.OutputLimit);
    }
    return p;
}

TProcess::~TProcess()
{
    CloseInput();
    if (!Wait(0)) {
        Terminate();
        if (!Wait(KStopGraceMs)) {
            Kill();
            TryReap(0);
        }
    }
    if (FReader.joinable()) {
        // A grandchild may still hold the output pipe: stop reading it.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(FWakeFd, &one, sizeof one);
        FReader.join();
    }
    for (int fd : {FPidFd, FOutputFd, FWakeFd})
        if (fd >= 0)
            ::close(fd);
}

void TProcess::ReadLoop(std::function<void(std::string_view)> AOnOutput, std::size_t ALimit)
{
    std::vector<char> buf(64 * 1024);
    for (;;) {
        pollfd p[2] = {{FOutputFd, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (p[1].revents)
            break;
        const ssize_t n = ::read(FOutputFd, buf.data(), buf.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        const std::string_view piece(buf.data(), std::size_t(n));
        if (AOnOutput) {
            try {
                AOnOutput(piece);
            } catch (...) {
                // The handler's fault must not stop the reading, or the child blocks.
            }
            continue;
        }
        std::lock_guard<std::mutex> g(FLock);
        FKept.append(piece);
        if (FKept.size() > ALimit) {
            const std::size_t drop = FKept.size() - ALimit;
            FKept.erase(0, drop);
            FDropped += drop;
        }
    }
    std::lock_guard<std::mutex> g(FLock);
    FOutputEnded = true;
    FOutputEndedCv.notify_all();
}

bool TProcess::TryReap(int AOptions)
{
    std::lock_guard<std::mutex> g(FLock);
    if (FReaped)
        return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(FPid, &status, AOptions);
    } while (r < 0 && errno == EINTR);
    if (r == FPid || (r < 0 && errno == ECHILD)) {
        FReaped = true;
        FExitCode = r == FPid ? StatusToCode(status) : -1;
    }
    return FReaped;
}

std::optional<int> TProcess::Wait(int ATimeoutMs)
{
    const bool bounded = ATimeoutMs >= 0;
    const std::uint64_t deadline = Clock::MonotonicMs() + std::uint64_t(bounded ? ATimeoutMs : 0);
    auto left = [&]() -> int {
        if (!bounded)
            return -1;
        const std::uint64_t now = Clock::MonotonicMs();
        return now >= deadline ? 0 : int(deadline - now);
    };
    while (!TryReap(WNOHANG)) {
        const int ms = left();
        if (ms == 0)
            return std::nullopt;
        if (FPidFd >= 0) {
            pollfd p{FPidFd, POLLIN, 0};
            ::poll(&p, 1, ms);
        } else {
            // A kernel without pidfd: look again every few milliseconds.
            ::usleep(useconds_t(ms < 0 || ms > 5 ? 5000 : ms * 1000));
        }
    }
    std::unique_lock<std::mutex> g(FLock);
    if (bounded)
        FOutputEndedCv.wait_for(g, std::chrono::milliseconds(left()), [this] { return FOutputEnded; });
    else
        FOutputEndedCv.wait(g, [this] { return FOutputEnded; });
    return FExitCode;
}

bool TProcess::IsRunning()
{
    return !TryReap(WNOHANG);
}

void TProcess::Signal(int ASignal)
{
    // Under the lock that reaping takes: an unreaped child keeps its pid, so the signal
    // can never reach another process that got the number later.
    std::lock_guard<std::mutex> g(FLock);
    if (!FReaped)
        ::kill(FPid, ASignal);
}

void TProcess::Terminate()
{
    Signal(SIGTERM);
}

void TProcess::Kill()
{
    Signal(SIGKILL);
}

bool TProcess::WriteInput(std::string_view AData, int ATimeoutMs)
{
    if (FInputFd < 0)
        return false;
    const std::uint64_t deadline = Clock::MonotonicMs() + std::uint64_t(ATimeoutMs < 0 ? 0 : ATimeoutMs);
    while (!AData.empty()) {
        const ssize_t n = ::send(FInputFd, AData.data(), AData.size(), MSG_NOSIGNAL);
        if (n > 0) {
            AData.remove_prefix(std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        const std::uint64_t now = Clock::MonotonicMs();
        if (now >= deadline)
            return false;
        pollfd p{FInputFd, POLLOUT, 0};
        ::poll(&p, 1, int(deadline - now));
    }
    return true;
}

void TProcess::CloseInput()
{
    if (FInputFd >= 0)
        ::close(FInputFd);
    FInputFd = -1;
}

std::string TProcess::TakeOutput()
{
    std::lock_guard<std::mutex> g(FLock);
    return std::exchange(FKept, {});
}

std::uint64_t TProcess::DroppedOutputBytes() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FDropped;
}

} // namespace Base::Process
