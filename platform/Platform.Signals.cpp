/*
 * Each caught signal travels as one byte: the handler writes its number to a pipe, and a
 * QSocketNotifier on the other end reads it and calls the request function outside signal context.
 * GWriteFd links the two ends and also marks the slot as taken, so the constructor must claim it
 * before it installs the handlers.
 */
#include "Platform.Signals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace Platform::Signals {

namespace {

constexpr int KSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The write end of the active instance's pipe; -1 when none is active.
std::atomic<int> GWriteFd{-1};
struct sigaction GPrevious[3];

void RestoreDefaults()
{
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (const int s : KSignals)
        sigaction(s, &dfl, nullptr);
}

extern "C" void OnTerminationSignal(int ASignal)
{
    // The interrupted code may be about to read errno, which sigaction and write can change.
    const int saved = errno;
    RestoreDefaults();
    const int fd = GWriteFd.load();
    if (fd >= 0) {
        const unsigned char code = static_cast<unsigned char>(ASignal);
        [[maybe_unused]] const ssize_t n = ::write(fd, &code, 1);
    }
    errno = saved;
}

} // namespace

TTerminationRequests::TTerminationRequests(std::function<void(int)> AOnRequest) : FOnRequest(std::move(AOnRequest))
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    int expected = -1;
    // Claims the slot only while it holds -1; otherwise the new pipe is closed and the object
    // stays inactive.
    if (!GWriteFd.compare_exchange_strong(expected, fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    FReadFd = fds[0];
    FActive = true;
    FNotifier = new QSocketNotifier(FReadFd, QSocketNotifier::Read);
    QObject::connect(FNotifier, &QSocketNotifier::activated, [this] {
        unsigned char code = 0;
        // The read end is non-blocking, so the loop ends once the pipe is empty.
        while (::read(FReadFd, &code, 1) == 1) {
            try {
                if (FOnRequest)
                    FOnRequest(code);
            } catch (...) {
                // The request is the program's to handle; a failure must not leave the loop.
            }
        }
    });

    struct sigaction sa = {};
    sa.sa_handler = &OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        sigaction(KSignals[i], &sa, &GPrevious[i]);
}

TTerminationRequests::~TTerminationRequests()
{
    if (!FActive)
        return;
    // The handlers go first, so that no new signal writes to a pipe being closed.
    for (int i = 0; i < 3; ++i)
        sigaction(KSignals[i], &GPrevious[i], nullptr);
    delete FNotifier;
    const int writeFd = GWriteFd.exchange(-1);
    ::close(writeFd);
    ::close(FReadFd);
}

} // namespace Platform::Signals
