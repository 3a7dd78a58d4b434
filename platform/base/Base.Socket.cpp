/*
 * Wraps Linux TCP and UDP sockets, a TCP listener and an eventfd wake-up, so that a wait can be
 * given a time limit and another thread can cut it short. Connect, Accept, SendAll and the
 * WaitReadable methods wait in PollWithWake, which reports whether the descriptor, the wake event
 * or the clock came first. The descriptors are non-blocking: a caller waits first, then calls
 * Receive, SendSome or ReceiveFrom, which return at once. Failures are not thrown but left in the
 * object's error fields, where TTcpSocket keeps separate ones for connecting, sending and
 * receiving. Each object owns its descriptor, with -1 for none.
 */
#include "Base.Socket.h"

#include "Base.Clock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Base::Socket {

namespace {

// Turns an absolute MonotonicMs deadline into a poll time-out. The result is never negative, since
// poll takes a negative value as no limit.
int RemainingMs(std::uint64_t ADeadline)
{
    const std::uint64_t now = Clock::MonotonicMs();
    if (now >= ADeadline)
        return 0;
    // The check above keeps this unsigned subtraction from wrapping. The cap of 1000000 ms, about
    // 16.7 minutes, makes the cast to int fit; a longer wait is cut to that length.
    const std::uint64_t left = ADeadline - now;
    return left > 1000000 ? 1000000 : int(left);
}

// A negative time-out counts as 0 here, so the deadline has passed at once. PollMs differs: there
// a negative one means wait without limit.
std::uint64_t DeadlineAfter(TMs ATimeout)
{
    return Clock::MonotonicMs() + std::uint64_t(ATimeout.count() < 0 ? 0 : ATimeout.count());
}

// Maps a time-out to what poll takes: -5 becomes -1 (no limit), 250 stays 250, and anything above
// 1000000 is cut to 1000000.
int PollMs(TMs ATimeout)
{
    return ATimeout.count() < 0 ? -1 : ATimeout.count() > 1000000 ? 1000000 : int(ATimeout.count());
}

// Name look-up that the caller can abandon: getaddrinfo cannot be interrupted, so it
// runs on a detached thread that owns a share of this state and signals Done when
// finished; an abandoned look-up finishes later and frees the state itself.
struct TLookup
{
    // Guards the result fields below. Done is signalled under it as well, but waited on without
    // it.
    std::mutex Lock;
    bool Finished = false;
    // Addrs and Lens run in parallel: Lens[i] is the true size of Addrs[i], which differs between
    // IPv4 and IPv6.
    std::vector<sockaddr_storage> Addrs;
    std::vector<socklen_t> Lens;
    // The getaddrinfo result code, which is not an errno value. SysErrno has a meaning only when
    // this is EAI_SYSTEM.
    int GaiError = 0;
    int SysErrno = 0;
    TWakeEvent Done;
};

void RunLookup(std::shared_ptr<TLookup> AState, std::string AHost, std::uint16_t APort)
{
    addrinfo hints{};
    // Both IPv4 and IPv6 addresses are wanted; Connect tries them in the order the resolver gives.
    // SOCK_STREAM below keeps an address from coming back once per socket type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV; // no AI_ADDRCONFIG: it hides localhost on a host with only loopback
    addrinfo* res = nullptr;
    const std::string service = std::to_string(APort);
    const int rc = ::getaddrinfo(AHost.c_str(), service.c_str(), &hints, &res);
    // Read straight after the call, before anything else can overwrite errno.
    const int sysErr = errno;
    // Taken only after the slow call, so a Connect that gives up can lock the state and leave
    // without waiting for the resolver.
    std::lock_guard<std::mutex> g(AState->Lock);
    AState->GaiError = rc;
    AState->SysErrno = sysErr;
    if (rc == 0) {
        for (addrinfo* p = res; p; p = p->ai_next) {
            sockaddr_storage ss{};
            std::memcpy(&ss, p->ai_addr, p->ai_addrlen);
            AState->Addrs.push_back(ss);
            AState->Lens.push_back(p->ai_addrlen);
        }
        ::freeaddrinfo(res);
    }
    // Set under the lock and before the signal, so whoever sees Done and then takes the lock finds
    // complete results.
    AState->Finished = true;
    AState->Done.Signal();
}

// Gives the dotted text, or an empty string on failure, which LocalEndpoint and PeerEndpoint turn
// into false.
std::string Ipv4Text(const in_addr& AAddr)
{
    char buf[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &AAddr, buf, sizeof buf) ? std::string(buf) : std::string();
}

} // namespace

// Waits for AEvents on AFd or for AWake, if given. The wake event is not reset here, so later
// waits on it return wrWoken until someone calls Reset. AErrno is written only for wrError.
TWaitResult PollWithWake(int AFd, short AEvents, int ATimeoutMs, const TWakeEvent* AWake, int& AErrno,
                         short* ARevents)
{
    // Without a wake event the second entry is not passed to poll at all, as the count below is
    // then 1.
    pollfd fds[2] = {{AFd, AEvents, 0}, {AWake ? AWake->Fd() : -1, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, AWake ? 2 : 1, ATimeoutMs);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            AErrno = errno;
            return TWaitResult::wrError;
        }
        // Filled on a time-out too (then 0) and on a wake, so the caller can see what the
        // descriptor had at that moment.
        if (ARevents)
            *ARevents = fds[0].revents;
        if (n == 0)
            return TWaitResult::wrTimeout;
        // The wake is looked at first: when data and a wake arrive together the answer is wrWoken,
        // so a busy socket cannot hide a request to stop.
        if (AWake && (fds[1].revents & POLLIN))
            return TWaitResult::wrWoken;
        // Ready also covers POLLERR and POLLHUP, which poll reports unasked. The caller's next
        // socket call then brings out the error or the end of the stream.
        return TWaitResult::wrReady;
    }
}

std::string ErrorMessage(int AErrno)
{
    char buf[256];
    buf[0] = 0;
    // GNU strerror_r: returns a pointer that may or may not be buf.
    const char* s = ::strerror_r(AErrno, buf, sizeof buf);
    return std::string(s ? s : buf);
}

std::string ErrorName(int AErrno)
{
    // Null for a number the C library has no name for; 9999 then gives "E9999".
    const char* n = ::strerrorname_np(AErrno);
    return n ? std::string(n) : "E" + std::to_string(AErrno);
}

bool IsLoopbackIPv4(std::string_view AAddress)
{
    return IsIPv4Literal(AAddress) && AAddress.substr(0, 4) == "127.";
}

// IPv4 only: a socket of another family gives false and leaves both outputs untouched.
bool LocalEndpoint(int AFd, std::string& AAddress, std::uint16_t& APort)
{
    sockaddr_in sa{};
    socklen_t l = sizeof sa;
    if (AFd < 0 || ::getsockname(AFd, reinterpret_cast<sockaddr*>(&sa), &l) != 0 || sa.sin_family != AF_INET)
        return false;
    AAddress = Ipv4Text(sa.sin_addr);
    APort = ntohs(sa.sin_port);
    return !AAddress.empty();
}

bool WaitAnyReadable(std::span<const int> AFds, int ATimeoutMs)
{
    return WaitReadableMask(AFds, ATimeoutMs) != 0;
}

// Returns a mask in which bit i stands for AFds[i]. Only the first 16 entries are looked at, and
// negative ones are skipped. Zero means time-out, interruption or error; AErrno, when given, tells
// an error from the others.
std::uint32_t WaitReadableMask(std::span<const int> AFds, int ATimeoutMs, int* AErrno)
{
    if (AErrno)
        *AErrno = 0;
    pollfd fds[16];
    // Maps a poll slot back to its index in AFds, since skipped entries shift the slots. With AFds
    // {-1, 7, 9} the slots hold indexes 1 and 2, so if only 9 is readable the mask is 1 << 2 = 4.
    std::size_t at[16];
    nfds_t n = 0;
    for (std::size_t i = 0; i < AFds.size() && i < 16; ++i)
        if (AFds[i] >= 0) {
            at[n] = i;
            fds[n++] = pollfd{AFds[i], POLLIN, 0};
        }
    if (n == 0) {
        // Nothing to wait on: the time passes all the same.
        ::poll(nullptr, 0, ATimeoutMs);
        return 0;
    }
    const int r = ::poll(fds, n, ATimeoutMs);
    // A signal that interrupts the wait is no error: the caller gets 0 early, as after a time-out.
    if (r < 0 && AErrno && errno != EINTR)
        *AErrno = errno;
    if (r <= 0)
        return 0;
    std::uint32_t mask = 0;
    // Any event sets the bit, including a hang-up or an error, so the caller goes on to read and
    // learns of it.
    for (nfds_t k = 0; k < n; ++k)
        if (fds[k].revents != 0)
            mask |= std::uint32_t(1) << at[k];
    return mask;
}

bool IsIPv4Literal(std::string_view AHost)
{
    int parts = 0;
    std::size_t i = 0;
    for (;;) {
        int v = 0;
        std::size_t digits = 0;
        while (i < AHost.size() && AHost[i] != '.') {
            const char c = AHost[i++];
            // The limit of three digits also keeps v at 999 or less, so it cannot overflow.
            if (c < '0' || c > '9' || ++digits > 3)
                return false;
            v = v * 10 + (c - '0');
        }
        // An empty part fails here, which rejects "", "1..2.3" and "1.2.3.".
        if (digits == 0 || v > 255)
            return false;
        ++parts;
        if (i == AHost.size())
            return parts == 4;
        ++i; // the dot
        // A dot after the fourth part rejects both "1.2.3.4." and "1.2.3.4.5".
        if (parts == 4)
            return false;
    }
}

// ---- TWakeEvent ----

TWakeEvent::TWakeEvent() : FFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TWakeEvent::~TWakeEvent()
{
    if (FFd >= 0)
        ::close(FFd);
}

// Adds one to the eventfd's counter. Several signals before a Reset merge into one, and the event
// stays readable until then.
void TWakeEvent::Signal() noexcept
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto r = ::write(FFd, &one, sizeof one);
}

// One read takes the whole counter back to zero, however many signals went in. The descriptor is
// non-blocking, so a reset of an unsignalled event returns at once.
void TWakeEvent::Reset() noexcept
{
    std::uint64_t v;
    [[maybe_unused]] const auto r = ::read(FFd, &v, sizeof v);
}

// Looks with a zero time-out and consumes nothing, so a waiter still sees the signal afterwards.
bool TWakeEvent::IsSignalled() const noexcept
{
    pollfd p{FFd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// ---- TTcpSocket ----

TTcpSocket::TTcpSocket(int AFd) noexcept : FFd(AFd)
{
    // Accepted descriptors arrive here in blocking mode, as Accept asks accept4 for SOCK_CLOEXEC
    // alone. Receive passes no MSG_DONTWAIT and SendAll expects EAGAIN, so both need the flag set
    // here.
    if (FFd >= 0) {
        ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) | O_NONBLOCK);
        // TCP_NODELAY sends small writes at once instead of holding them back until earlier data
        // is acknowledged.
        const int one = 1;
        ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
}

TTcpSocket::~TTcpSocket()
{
    Close();
}

TTcpSocket::TTcpSocket(TTcpSocket&& AOther) noexcept
    : FFd(AOther.FFd), FSendTimeout(AOther.FSendTimeout), FLastError(AOther.FLastError),
      FLastErrorText(std::move(AOther.FLastErrorText))
{
    // The source gives up the descriptor; otherwise its destructor would close the connection now
    // owned here.
    AOther.FFd = -1;
}

TTcpSocket& TTcpSocket::operator=(TTcpSocket&& AOther) noexcept
{
    if (this != &AOther) {
        // The connection held so far is ended before its descriptor is overwritten, or it would
        // leak. The self-assignment test keeps this from closing the very socket being kept.
        Close();
        FFd = AOther.FFd;
        FSendTimeout = AOther.FSendTimeout;
        FLastError = AOther.FLastError;
        FLastErrorText = std::move(AOther.FLastErrorText);
        AOther.FFd = -1;
    }
    return *this;
}

void TTcpSocket::SetError(int AErrno)
{
    SetError(AErrno, ErrorMessage(AErrno));
}

void TTcpSocket::SetError(int AErrno, std::string AText)
{
    FLastError = AErrno;
    FLastErrorText = std::move(AText);
}

// Drops any present connection, finds the addresses, then tries them in order until one connects.
// AWake ends it with ECANCELED, the deadline with ETIMEDOUT. On failure the object holds no
// descriptor and FLastError tells why.
bool TTcpSocket::Connect(const std::string& AHost, std::uint16_t APort, TMs ATimeout, const TWakeEvent* AWake)
{
    Close();
    FLastError = 0;
    FLastErrorText.clear();
    // One deadline covers the look-up and all the connection attempts together; it does not start
    // afresh for each address.
    const std::uint64_t deadline = DeadlineAfter(ATimeout);

    std::vector<sockaddr_storage> addrs;
    std::vector<socklen_t> lens;
    // A literal needs no resolver and so no extra thread.
    if (IsIPv4Literal(AHost)) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(APort);
        // inet_pton rejects leading zeros in some libcs; build the address from the parts.
        std::uint32_t ip = 0, part = 0;
        for (const char c : AHost) {
            if (c == '.') {
                ip = (ip << 8) | part;
                part = 0;
            } else {
                part = part * 10 + std::uint32_t(c - '0');
            }
        }
        ip = (ip << 8) | part;
        sa.sin_addr.s_addr = htonl(ip);
        sockaddr_storage ss{};
        std::memcpy(&ss, &sa, sizeof sa);
        addrs.push_back(ss);
        lens.push_back(sizeof sa);
    } else {
        // Shared with the look-up thread, so the state outlives whichever side finishes first. The
        // host name is copied into the thread for the same reason.
        auto state = std::make_shared<TLookup>();
        std::thread([state, host = AHost, APort]() mutable {
            // Named so that thread counts can tell an abandoned look-up from a leak.
            ::pthread_setname_np(::pthread_self(), "qh-lookup");
            // A fault leaves the look-up unfinished: the connect then ends at its time-out.
            try {
                RunLookup(std::move(state), std::move(host), APort);
            } catch (...) {
            }
        }).detach();
        int err = 0;
        const TWaitResult w = PollWithWake(state->Done.Fd(), POLLIN, RemainingMs(deadline), AWake, err);
        std::lock_guard<std::mutex> g(state->Lock);
        // Finished decides, not the wait's result: a look-up that completes just as the time runs
        // out or the wake comes is still used. The wait's result only picks the error code.
        if (!state->Finished) {
            if (w == TWaitResult::wrWoken)
                SetError(ECANCELED);
            else
                SetError(ETIMEDOUT);
            return false;
        }
        // EAI_SYSTEM means the real cause is in errno. Other resolver codes are no errno values,
        // so they are reported as EHOSTUNREACH with the resolver's own text.
        if (state->GaiError != 0) {
            if (state->GaiError == EAI_SYSTEM)
                SetError(state->SysErrno);
            else
                SetError(EHOSTUNREACH, ::gai_strerror(state->GaiError));
            return false;
        }
        addrs = state->Addrs;
        lens = state->Lens;
    }

    // Reported as it stands if the address list is empty; otherwise the last failed attempt
    // replaces it.
    int lastErr = EHOSTUNREACH;
    for (std::size_t i = 0; i < addrs.size(); ++i) {
        const auto* sa = reinterpret_cast<const sockaddr*>(&addrs[i]);
        const int fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // The system may lack this address family, for example IPv6, so the next address gets its
        // turn.
        if (fd < 0) {
            lastErr = errno;
            continue;
        }
        int rc = ::connect(fd, sa, lens[i]);
        // The usual case for a non-blocking socket: the handshake goes on in the background and
        // the socket turns writable when it succeeds or fails.
        if (rc != 0 && errno == EINPROGRESS) {
            int perr = 0;
            const TWaitResult w = PollWithWake(fd, POLLOUT, RemainingMs(deadline), AWake, perr);
            if (w == TWaitResult::wrReady) {
                // Writable alone does not mean connected. SO_ERROR holds the outcome, and a
                // failure is put into errno so that the code below treats it like an immediate
                // one.
                int soErr = 0;
                socklen_t l = sizeof soErr;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &l);
                if (soErr == 0)
                    rc = 0;
                else
                    errno = soErr;
            } else {
                ::close(fd);
                // A wake or a used-up deadline ends the whole connect, not just this address,
                // because the others share the same deadline.
                SetError(w == TWaitResult::wrWoken ? ECANCELED : w == TWaitResult::wrTimeout ? ETIMEDOUT : perr);
                return false;
            }
        }
        if (rc == 0) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            FFd = fd;
            return true;
        }
        lastErr = errno;
        ::close(fd);
        // An attempt that failed on its own moves on to the next address only while time is left.
        if (RemainingMs(deadline) == 0)
            break;
    }
    SetError(lastErr);
    return false;
}

// One non-blocking send. Returns the bytes taken, which may be fewer than ASize, 0 when the
// kernel's buffer is full, and -1 on an error, with the cause in FSendErrno.
std::ptrdiff_t TTcpSocket::SendSome(const char* AData, std::size_t ASize)
{
    if (FFd < 0) {
        FSendErrno = ENOTCONN;
        return -1;
    }
    for (;;) {
        const ssize_t n = ::send(FFd, AData, ASize, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        FSendErrno = errno;
        return -1;
    }
}

// Sends everything or returns false. After a failure part of the data may already have gone out,
// so the stream cannot be resumed at a message boundary.
bool TTcpSocket::SendAll(const char* AData, std::size_t ASize)
{
    if (FFd < 0) {
        FSendErrno = ENOTCONN;
        return false;
    }
    // The time-out covers the whole buffer and is not renewed by progress. It is checked only when
    // the kernel takes nothing, so a peer that keeps reading is not cut off.
    const std::uint64_t deadline = DeadlineAfter(FSendTimeout);
    std::size_t done = 0;
    while (done < ASize) {
        const ssize_t n = ::send(FFd, AData + done, ASize - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int err = 0;
            const TWaitResult w = PollWithWake(FFd, POLLOUT, RemainingMs(deadline), nullptr, err);
            if (w == TWaitResult::wrTimeout) {
                FSendErrno = ETIMEDOUT;
                return false;
            }
            if (w == TWaitResult::wrError) {
                FSendErrno = err;
                return false;
            }
            continue;
        }
        // A send that takes 0 bytes of a non-empty rest sets no errno, so EPIPE stands in and the
        // loop cannot spin.
        FSendErrno = n < 0 ? errno : EPIPE;
        return false;
    }
    return true;
}

TWaitResult TTcpSocket::WaitReadable(TMs ATimeout, const TWakeEvent* AWake)
{
    if (FFd < 0) {
        FRecvErrno = EBADF;
        return TWaitResult::wrError;
    }
    int err = 0;
    const TWaitResult w = PollWithWake(FFd, POLLIN, PollMs(ATimeout), AWake, err);
    if (w == TWaitResult::wrError)
        FRecvErrno = err;
    return w;
}

// Returns the bytes read, 0 when the peer has closed its side, or -1 with FRecvErrno set. As the
// socket is non-blocking, a call with nothing waiting gives -1 with EAGAIN.
std::ptrdiff_t TTcpSocket::Receive(char* ABuffer, std::size_t ASize)
{
    if (FFd < 0) {
        FRecvErrno = EBADF;
        return -1;
    }
    for (;;) {
        const ssize_t n = ::recv(FFd, ABuffer, ASize, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            FRecvErrno = errno;
        return n;
    }
}

// May be called repeatedly, since the descriptor is set to -1. The error fields stay, so the cause
// can still be read afterwards.
void TTcpSocket::Close() noexcept
{
    if (FFd >= 0) {
        ::shutdown(FFd, SHUT_RDWR);
        ::close(FFd);
        FFd = -1;
    }
}

// Ends the connection but keeps the descriptor, so a thread waiting on it wakes and reads the end
// of the stream while its number cannot be reused for another file. Close must still follow.
void TTcpSocket::Shutdown() noexcept
{
    if (FFd >= 0)
        ::shutdown(FFd, SHUT_RDWR);
}

// IPv4 peers only. The outputs are written only on success.
bool TTcpSocket::PeerEndpoint(std::string& AAddress, std::uint16_t& APort) const
{
    if (FFd < 0)
        return false;
    sockaddr_storage ss{};
    socklen_t l = sizeof ss;
    if (::getpeername(FFd, reinterpret_cast<sockaddr*>(&ss), &l) != 0 || ss.ss_family != AF_INET)
        return false;
    const auto* sa = reinterpret_cast<const sockaddr_in*>(&ss);
    std::string text = Ipv4Text(sa->sin_addr);
    if (text.empty())
        return false;
    AAddress = std::move(text);
    APort = ntohs(sa->sin_port);
    return true;
}

// ---- TTcpListener ----

TTcpListener::~TTcpListener()
{
    Close();
}

// Replaces any earlier listener. AAddress must be an IPv4 literal; a host name fails with EINVAL,
// as nothing is looked up here.
bool TTcpListener::Listen(std::uint16_t APort, const std::string& AAddress, int ABacklog)
{
    Close();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(APort);
    if (::inet_pton(AF_INET, AAddress.c_str(), &sa.sin_addr) != 1) {
        FLastErrno = EINVAL;
        FLastErrorText = ErrorMessage(FLastErrno);
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        FLastErrno = errno;
        FLastErrorText = ErrorMessage(FLastErrno);
        return false;
    }
    // SO_REUSEADDR lets a restarted program bind the port again while old connections on it are
    // still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, ABacklog) != 0) {
        FLastErrno = errno;
        FLastErrorText = ErrorMessage(FLastErrno);
        ::close(fd);
        return false;
    }
    // With port 0 the system picks a free one, so the real number is read back for FPort.
    socklen_t l = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &l);
    FPort = ntohs(sa.sin_port);
    FFd = fd;
    return true;
}

// Returns a socket without a descriptor on a time-out, a wake and an error alike; only an error
// updates FLastErrno.
TTcpSocket TTcpListener::Accept(TMs ATimeout, const TWakeEvent* AWake)
{
    if (FFd < 0)
        return {};
    int err = 0;
    const TWaitResult w = PollWithWake(FFd, POLLIN, PollMs(ATimeout), AWake, err);
    if (w != TWaitResult::wrReady) {
        if (w == TWaitResult::wrError) {
            FLastErrno = err;
            FLastErrorText = ErrorMessage(FLastErrno);
        }
        return {};
    }
    // The client may have gone since the poll. The listener is non-blocking, so this then fails
    // instead of waiting for the next one.
    const int cfd = ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (cfd < 0) {
        FLastErrno = errno;
        FLastErrorText = ErrorMessage(FLastErrno);
        return {};
    }
    return TTcpSocket(cfd);
}

void TTcpListener::Close() noexcept
{
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    FPort = 0;
}

// ---- TUdpSocket ----

TUdpSocket::~TUdpSocket()
{
    Close();
}

// Takes an IPv4 literal to bind to and, as with the listener, port 0 for a free port that FPort
// then tells.
bool TUdpSocket::Bind(std::uint16_t APort, const std::string& AAddress)
{
    Close();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(APort);
    if (::inet_pton(AF_INET, AAddress.c_str(), &sa.sin_addr) != 1) {
        FLastErrno = EINVAL;
        FLastErrorText = ErrorMessage(FLastErrno);
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        FLastErrno = errno;
        FLastErrorText = ErrorMessage(FLastErrno);
        return false;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        FLastErrno = errno;
        FLastErrorText = ErrorMessage(FLastErrno);
        ::close(fd);
        return false;
    }
    socklen_t l = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &l);
    FPort = ntohs(sa.sin_port);
    FFd = fd;
    return true;
}

TWaitResult TUdpSocket::WaitReadable(TMs ATimeout, const TWakeEvent* AWake)
{
    if (FFd < 0)
        return TWaitResult::wrError;
    int err = 0;
    const TWaitResult w = PollWithWake(FFd, POLLIN, PollMs(ATimeout), AWake, err);
    if (w == TWaitResult::wrError) {
        FLastErrno = err;
        FLastErrorText = ErrorMessage(FLastErrno);
    }
    return w;
}

// Returns the size in force, or -1. Linux doubles the requested value for its own bookkeeping, so
// 65536 reads back as 131072 when the limit allows it.
int TUdpSocket::SetReceiveBuffer(int ABytes)
{
    if (FFd < 0)
        return -1;
    // SO_RCVBUFFORCE needs CAP_NET_ADMIN; without it the kernel's limit holds.
    if (::setsockopt(FFd, SOL_SOCKET, SO_RCVBUFFORCE, &ABytes, sizeof ABytes) != 0)
        ::setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &ABytes, sizeof ABytes);
    int granted = 0;
    socklen_t l = sizeof granted;
    return ::getsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &granted, &l) == 0 ? granted : -1;
}

bool TUdpSocket::EnableDropCount()
{
    const int on = 1;
    if (FFd < 0 || ::setsockopt(FFd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) != 0) {
        FLastErrno = FFd < 0 ? EBADF : errno;
        FLastErrorText = ErrorMessage(FLastErrno);
        return false;
    }
    // From here on ReceiveFrom makes room for the kernel's drop counter and reads it.
    FDropCount = true;
    return true;
}

bool TUdpSocket::EnableBroadcast()
{
    const int on = 1;
    if (FFd < 0 || ::setsockopt(FFd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        FLastErrno = FFd < 0 ? EBADF : errno;
        FLastErrorText = ErrorMessage(FLastErrno);
        return false;
    }
    return true;
}

// Reads one datagram without waiting; with none queued it returns -1 with EAGAIN. A result of 0 is
// an empty datagram, not an end of stream. The result may exceed ASize: a 1500-byte datagram read
// into 100 bytes returns 1500, and only 100 bytes are valid.
std::ptrdiff_t TUdpSocket::ReceiveFrom(char* ABuffer, std::size_t ASize, std::string& AAddress, std::uint16_t& APort)
{
    sockaddr_in sa{};
    iovec iov{ABuffer, ASize};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint32_t))];
    msghdr msg{};
    msg.msg_name = &sa;
    msg.msg_namelen = sizeof sa;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (FDropCount) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
    }
    // MSG_TRUNC: the result is the datagram's real length, so a cut one is known.
    const ssize_t n = ::recvmsg(FFd, &msg, MSG_TRUNC);
    if (n < 0) {
        FLastErrno = errno;
        FLastErrorText = ErrorMessage(FLastErrno);
        return -1;
    }
    // The count is a running total for the socket, so it is overwritten and not added up. A
    // datagram that carries no count leaves the last value in place.
    if (FDropCount)
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL)
                std::memcpy(&FKernelDrops, CMSG_DATA(c), sizeof FKernelDrops);
    AAddress = sa.sin_family == AF_INET ? Ipv4Text(sa.sin_addr) : std::string();
    APort = ntohs(sa.sin_port);
    return n;
}

// Takes an IPv4 literal or a host name. A name is resolved on the calling thread for each
// datagram, with no time limit or wake, so a caller that must not block should pass a literal.
bool TUdpSocket::SendTo(const std::string& AHost, std::uint16_t APort, std::span<const char> AData)
{
    if (FFd < 0) {
        FLastErrno = EBADF;
        FLastErrorText = ErrorMessage(FLastErrno);
        return false;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(APort);
    if (::inet_pton(AF_INET, AHost.c_str(), &sa.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* res = nullptr;
        const int rc = ::getaddrinfo(AHost.c_str(), nullptr, &hints, &res);
        if (rc != 0 || !res) {
            FLastErrorText = "Cannot resolve host " + AHost + " (" + ::gai_strerror(rc) + ")";
            if (res)
                ::freeaddrinfo(res);
            return false;
        }
        // The first address found is used; the others are not tried.
        sa.sin_addr = reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr;
        ::freeaddrinfo(res);
    }
    for (;;) {
        const ssize_t n = ::sendto(FFd, AData.data(), AData.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa),
                                   sizeof sa);
        if (n >= 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A full send buffer: wait briefly for room, as a blocking send would.
            pollfd p{FFd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) > 0)
                continue;
            // Goes through the common error path below, so the caller sees a time-out and not
            // EAGAIN.
            errno = ETIMEDOUT;
        }
        FLastErrno = errno;
        FLastErrorText = ErrorMessage(FLastErrno);
        return false;
    }
}

// FPort returns to 0 along with the descriptor, so a closed socket does not go on reporting its
// old port.
void TUdpSocket::Close() noexcept
{
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    FPort = 0;
}

} // namespace Base::Socket
