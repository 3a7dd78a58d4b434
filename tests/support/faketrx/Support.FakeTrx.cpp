/*
 * Plays the part of a radio on a CAT link, so that client code can be tested without hardware. A
 * worker thread polls a pty, serial device, loopback TCP socket or supplied descriptors, cuts the
 * input into command frames, answers them from an in-memory radio state and sends the queued
 * replies when they fall due. Process runs the same framing and answering in the caller's thread,
 * without the queue. FLock guards the state, queues and records that the worker shares with the
 * test, FChanged wakes waiting callers, and FWakeFd interrupts the worker's poll. After a
 * successful start, Stop must run before another transport can be started.
 */
#include "Support.FakeTrx.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace Support {

namespace {

using TClock = std::chrono::steady_clock;

// Raw mode keeps the terminal layer from echoing, translating or line-buffering binary frames. A
// descriptor that is not a terminal fails tcgetattr and is left as it was.
void MakeRaw(int AFd)
{
    termios t{};
    if (::tcgetattr(AFd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(AFd, TCSANOW, &t);
    }
}

// The current flags are read first so that O_NONBLOCK is added to them instead of replacing them.
void SetNonBlocking(int AFd)
{
    ::fcntl(AFd, F_SETFL, ::fcntl(AFd, F_GETFL) | O_NONBLOCK);
}

// Produces exactly AWidth characters: short numbers are zero-filled on the left, long ones keep
// their low digits, and negatives count as zero. With width 3, 7 gives "007" and 1234 gives "234".
std::string Digits(std::int64_t AValue, int AWidth)
{
    if (AValue < 0)
        AValue = 0;
    std::string s = std::to_string(AValue);
    if (int(s.size()) < AWidth)
        s.insert(0, std::size_t(AWidth) - s.size(), '0');
    else if (int(s.size()) > AWidth)
        s = s.substr(s.size() - std::size_t(AWidth));
    return s;
}

// The sign comes on top of AWidth, and zero is positive: with width 4, -50 gives "-0050" and 0
// gives "+0000".
std::string Signed(int AValue, int AWidth)
{
    return (AValue < 0 ? "-" : "+") + Digits(AValue < 0 ? -AValue : AValue, AWidth);
}

// Empty text is refused too, so text that passes always gives std::stoi or std::stoll a number to
// parse.
bool AllDigits(const std::string& S)
{
    if (S.empty())
        return false;
    for (char c : S)
        if (c < '0' || c > '9')
            return false;
    return true;
}

TByteVec Bytes(const std::string& S)
{
    return TByteVec(S.begin(), S.end());
}

// CI-V frequency: five bytes, two BCD digits each, least significant pair first.
TByteVec FreqToBcd(std::int64_t AHz)
{
    // Each turn takes the ones digit into the low half of the byte and the tens digit into the
    // high half. 14074000 becomes 00 40 07 14 00; digits above the tenth are dropped.
    TByteVec out;
    for (int i = 0; i < 5; ++i) {
        const int lo = int(AHz % 10);
        AHz /= 10;
        const int hi = int(AHz % 10);
        AHz /= 10;
        out.push_back(std::uint8_t(hi << 4 | lo));
    }
    return out;
}

// The inverse of FreqToBcd for any number of bytes: it starts at the last byte, the most
// significant pair, and shifts by 100 for each one. 00 40 07 14 00 gives 14074000.
std::int64_t BcdToFreq(const std::uint8_t* AData, std::size_t ASize)
{
    std::int64_t v = 0;
    for (std::size_t i = ASize; i-- > 0;)
        v = v * 100 + (AData[i] >> 4) * 10 + (AData[i] & 0x0F);
    return v;
}

// CI-V meter and level values: four BCD digits, most significant first.
TByteVec LevelToBcd(int AValue)
{
    if (AValue < 0)
        AValue = 0;
    // Four BCD digits hold at most 9999, so higher digits are cut off. 120 is sent as 01 20.
    AValue %= 10000;
    return {std::uint8_t((AValue / 1000) << 4 | (AValue / 100) % 10),
            std::uint8_t(((AValue / 10) % 10) << 4 | AValue % 10)};
}

char HexDigit(int AValue)
{
    return "0123456789ABCDEF"[AValue & 0x0F];
}

// Accepts both letter cases; -1 marks a character that is not a hex digit, which SetMainMode
// relies on to refuse a bad mode.
int HexValue(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    return -1;
}

} // namespace

const char* FaultName(TFakeFault AFault)
{
    switch (AFault) {
    case TFakeFault::ffNone:
        return "none";
    case TFakeFault::ffNoReply:
        return "noreply";
    case TFakeFault::ffGarbage:
        return "garbage";
    case TFakeFault::ffSlowReply:
        return "slow";
    case TFakeFault::ffDropConnection:
        return "drop";
    }
    // Reached only by a value that none of the cases lists.
    return "none";
}

TFakeTrx::TFakeTrx(TFakeCatStyle AStyle) : FStyle(AStyle)
{
    // Mode holds the raw code of the protocol in use, so the starting value depends on the style:
    // 1 for Icom and the 5-byte protocol, 2 for the text protocols.
    FState.Mode = AStyle == TFakeCatStyle::fcsIcom || AStyle == TFakeCatStyle::fcsYaesuLegacy ? 1 : 2;
    // One eventfd serves the object's whole life, across repeated starts and stops. It is
    // non-blocking so that draining it can't stall the worker.
    FWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TFakeTrx::~TFakeTrx()
{
    // The worker polls FWakeFd, so it has to be joined before the descriptor is closed.
    Stop();
    if (FWakeFd >= 0)
        ::close(FWakeFd);
}

void TFakeTrx::SetCivAddress(std::uint8_t AAddress)
{
    std::lock_guard<std::mutex> g(FLock);
    FCivAddress = AAddress;
}

// Zero or a negative number selects the default width in AnswerText: 9 digits for the Yaesu style,
// 11 for the other text styles.
void TFakeTrx::SetFreqDigits(int ADigits)
{
    std::lock_guard<std::mutex> g(FLock);
    FFreqDigits = ADigits;
}

// With echo on, each CI-V command comes back ahead of its answer, as on a shared bus where the
// sender hears itself.
void TFakeTrx::SetCivEcho(bool AEcho)
{
    std::lock_guard<std::mutex> g(FLock);
    FCivEcho = AEcho;
}

// ---- transports ----

std::string TFakeTrx::StartPty()
{
    // An empty path means failure, including a start while another transport has not been stopped.
    if (FKind != TKind::tkNone)
        return {};
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return {};
    MakeRaw(slave);
    MakeRaw(master);
    // Only the master is made non-blocking. A client opens the slave by its path and gets an open
    // file description of its own, with its own flags.
    SetNonBlocking(master);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    char name[256] = {0};
    if (::ttyname_r(slave, name, sizeof name) != 0) {
        ::close(master);
        ::close(slave);
        return {};
    }
    FIoFd = FOutFd = master;
    // Keeping the slave end open here stops the master from seeing a hangup whenever a client
    // closes the port, so clients can come and go.
    FSlaveFd = slave;
    FPtyPath = name;
    if (!StartWorker(TKind::tkPty))
        return {};
    return FPtyPath;
}

bool TFakeTrx::StartDevice(const std::string& APath)
{
    if (FKind != TKind::tkNone)
        return false;
    // O_NOCTTY prevents the opened device from becoming the controlling terminal of the test
    // program.
    const int fd = ::open(APath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    MakeRaw(fd);
    FIoFd = FOutFd = fd;
    FPtyPath = APath;
    return StartWorker(TKind::tkDevice);
}

// Returns the port in use, or 0 on failure. Passing 0 lets the system pick a free port, which
// suits tests that run side by side.
std::uint16_t TFakeTrx::StartTcp(std::uint16_t APort)
{
    if (FKind != TKind::tkNone)
        return 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(APort);
    // Bound to loopback, so other machines cannot connect.
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return 0;
    }
    // Reads the address back because the port chosen for a request of 0 is known only after bind.
    socklen_t l = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &l);
    FListenFd = fd;
    FTcpPort = ntohs(sa.sin_port);
    if (!StartWorker(TKind::tkTcp))
        return 0;
    return FTcpPort;
}

// The caller keeps ownership of both descriptors: CloseLink forgets them without closing them. The
// input one is switched to non-blocking and stays that way afterwards.
bool TFakeTrx::StartFds(int AInFd, int AOutFd)
{
    if (FKind != TKind::tkNone)
        return false;
    SetNonBlocking(AInFd);
    FIoFd = AInFd;
    FOutFd = AOutFd;
    return StartWorker(TKind::tkFds);
}

bool TFakeTrx::StartWorker(TKind AKind)
{
    {
        // Clears what an earlier run left behind, so that a restarted worker neither stops at once
        // nor sends old replies.
        std::lock_guard<std::mutex> g(FLock);
        FStop = false;
        FFinished = false;
        FDropRequested = false;
        FOut.clear();
        FPending.clear();
    }
    // Run reads FKind and the descriptors without the lock, so they must be set before the thread
    // exists; creating the thread makes these writes visible to it.
    FKind = AKind;
    FThread = std::thread([this] { Run(); });
    return true;
}

// Repeated calls are harmless, since the first one resets FKind. Don't call it from the
// SetOnReceived handler: that runs on the worker, and a thread cannot join itself.
void TFakeTrx::Stop()
{
    if (FKind == TKind::tkNone)
        return;
    {
        std::lock_guard<std::mutex> g(FLock);
        FStop = true;
    }
    // The flag is set before the wake-up. The worker may be in a poll without timeout, and it
    // looks at FStop only when it comes round its loop again.
    const std::uint64_t one = 1;
    [[maybe_unused]] auto r = ::write(FWakeFd, &one, sizeof one);
    if (FThread.joinable())
        FThread.join();
    // With the worker joined, no other thread uses the descriptors, so they can be closed here.
    CloseLink();
    if (FListenFd >= 0)
        ::close(FListenFd);
    FListenFd = -1;
    FKind = TKind::tkNone;
    FTcpPort = 0;
    FPtyPath.clear();
}

bool TFakeTrx::IsRunning() const
{
    std::lock_guard<std::mutex> g(FLock);
    // A worker that ended by itself leaves FKind set. This then returns false, yet a new start is
    // still refused until Stop has run.
    return FKind != TKind::tkNone && !FFinished;
}

// Returns true as soon as the worker has left its loop, false on timeout. The flag stays set until
// the next start.
bool TFakeTrx::WaitFinished(std::chrono::milliseconds ATimeout) const
{
    std::unique_lock<std::mutex> g(FLock);
    return FChanged.wait_for(g, ATimeout, [this] { return FFinished; });
}

std::string TFakeTrx::PtyPath() const
{
    return FPtyPath;
}

// The descriptor remains owned by this object and is -1 for the other transports; callers must not
// close it.
int TFakeTrx::PtyMasterFd() const
{
    return FKind == TKind::tkPty ? FIoFd : -1;
}

std::uint16_t TFakeTrx::TcpPort() const
{
    return FTcpPort;
}

// Called by the worker, or by Stop once the worker is joined. It takes FLock itself, so the caller
// must not hold it.
void TFakeTrx::CloseLink()
{
    // Descriptors handed in by the caller (stdin/stdout) are not ours to close.
    if (FKind != TKind::tkFds) {
        if (FIoFd >= 0)
            ::close(FIoFd);
        if (FSlaveFd >= 0)
            ::close(FSlaveFd);
    }
    FIoFd = FOutFd = FSlaveFd = -1;
    // Unsent replies and half-received commands belong to the link that is gone; left in place
    // they would leak into the next client's session.
    std::lock_guard<std::mutex> g(FLock);
    FOut.clear();
    FPending.clear();
}

// Runs without FLock, so a client that reads slowly delays the worker but not the test's calls.
// Short writes are continued from where they stopped; an error other than EAGAIN or EINTR abandons
// the rest silently.
void TFakeTrx::WriteAll(const TByteVec& ABytes)
{
    std::size_t done = 0;
    while (FOutFd >= 0 && done < ABytes.size()) {
        // A client that hung up must not end the test program with SIGPIPE.
        const ssize_t n = FKind == TKind::tkTcp ? ::send(FOutFd, ABytes.data() + done, ABytes.size() - done, MSG_NOSIGNAL)
                                                : ::write(FOutFd, ABytes.data() + done, ABytes.size() - done);
        if (n > 0) {
            done += std::size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{FOutFd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            return;
        }
    }
}

void TFakeTrx::Run()
{
    std::uint8_t buf[4096];
    for (;;) {
        int timeoutMs = -1;
        bool drop = false;
        {
            std::lock_guard<std::mutex> g(FLock);
            if (FStop)
                break;
            // The request is consumed here, so one call to DropConnection closes one link.
            drop = FDropRequested;
            FDropRequested = false;
            timeoutMs = MsUntilNextReply();
        }
        // After a drop a TCP worker goes on listening for the next client. The other transports
        // have no way to get a new link, so their worker ends.
        if (drop) {
            const bool ends = FKind == TKind::tkPty || FKind == TKind::tkDevice || FKind == TKind::tkFds;
            CloseLink();
            if (ends)
                break;
        }
        // Replies that are due.
        for (;;) {
            TByteVec out;
            {
                std::lock_guard<std::mutex> g(FLock);
                // Only the head of the queue is examined, so a held or not yet due reply also
                // holds back everything behind it. This keeps replies in command order.
                if (FOut.empty() || FOut.front().Held || FOut.front().Due > TClock::now())
                    break;
                out = std::move(FOut.front().Bytes);
                FOut.pop_front();
            }
            // The reply was moved out of the queue under the lock and is written after its
            // release, since the write may wait for the client.
            WriteAll(out);
        }
        {
            std::lock_guard<std::mutex> g(FLock);
            timeoutMs = MsUntilNextReply();
            // MsUntilNextReply cuts off fractions, so 4.6 ms left reads as 4. The extra
            // millisecond makes poll sleep 5 and keeps it from waking just before the reply is
            // due.
            if (timeoutMs > 0)
                ++timeoutMs;
        }

        pollfd fds[3];
        int n = 0;
        // The wake descriptor always has index 0. The others get an index only while they are
        // open, and -1 marks the absent ones.
        fds[n++] = {FWakeFd, POLLIN, 0};
        const int listenIdx = FListenFd >= 0 ? n : -1;
        if (FListenFd >= 0)
            fds[n++] = {FListenFd, POLLIN, 0};
        const int ioIdx = FIoFd >= 0 ? n : -1;
        if (FIoFd >= 0)
            fds[n++] = {FIoFd, POLLIN, 0};
        const int rc = ::poll(fds, nfds_t(n), timeoutMs);
        if (rc < 0 && errno != EINTR)
            break;
        // A timeout means that the next reply is probably due, and the top of the loop sends it.
        // An interrupted poll takes the same way.
        if (rc <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            // Reading an eventfd resets its counter, so several wake-ups collapse into one;
            // without the read, poll would return at once forever.
            std::uint64_t v;
            [[maybe_unused]] auto r = ::read(FWakeFd, &v, sizeof v);
        }
        if (listenIdx >= 0 && (fds[listenIdx].revents & POLLIN)) {
            const int c = ::accept4(FListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (c >= 0) {
                // A new client replaces the current one. CloseLink also empties the queues, so
                // bytes queued before the connection was accepted are not sent to it.
                CloseLink();
                const int one = 1;
                ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                FIoFd = FOutFd = c;
                // Counted after the descriptors are in place, so when WaitForConnections returns,
                // the link is ready for use.
                std::lock_guard<std::mutex> g(FLock);
                ++FConnections;
                FChanged.notify_all();
            }
            continue; // the descriptor set changed
        }
        if (ioIdx >= 0 && (fds[ioIdx].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t got = ::read(FIoFd, buf, sizeof buf);
            if (got > 0) {
                bool dropNow = false;
                HandleInput(buf, std::size_t(got), dropNow);
                if (dropNow) {
                    const bool ends = FKind != TKind::tkTcp;
                    CloseLink();
                    if (ends)
                        break;
                }
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                if (FKind == TKind::tkTcp) {
                    CloseLink(); // the client left; wait for the next
                } else if (FKind == TKind::tkFds) {
                    break; // end of input
                } else {
                    // A pty whose port end is closed reports EIO until it is reopened.
                    pollfd p{FWakeFd, POLLIN, 0};
                    ::poll(&p, 1, 20);
                }
            }
        }
    }
    // Each way out of the loop ends here, which is what lets WaitFinished return and IsRunning
    // turn false.
    std::lock_guard<std::mutex> g(FLock);
    FFinished = true;
    FChanged.notify_all();
}

void TFakeTrx::HandleInput(const std::uint8_t* AData, std::size_t ASize, bool& ADrop)
{
    std::function<void(const std::uint8_t*, std::size_t)> hook;
    TByteVec immediate;
    {
        std::lock_guard<std::mutex> g(FLock);
        // The handler is copied and then called without the lock, so it may use the methods that
        // lock FLock. It sees the raw chunk before any command in it is answered.
        hook = FOnReceived;
        FReceived.insert(FReceived.end(), AData, AData + ASize);
        FPending.insert(FPending.end(), AData, AData + ASize);
    }
    if (hook)
        hook(AData, ASize);
    // One read can hold several commands or just part of one. Complete frames are answered in
    // turn, and a remainder waits in FPending for the next read.
    for (;;) {
        TByteVec cmd;
        {
            std::lock_guard<std::mutex> g(FLock);
            if (!TakeFrame(cmd))
                break;
        }
        TByteVec reply;
        bool slow = false;
        bool held = false;
        {
            std::lock_guard<std::mutex> g(FLock);
            HandleCommand(cmd, reply, ADrop, slow);
            // The comparison covers the whole frame, terminator included, and a match clears the
            // request, so one reply is held for each HoldNextReply call.
            if (!FHoldCommand.empty() && TByteVec(FHoldCommand.begin(), FHoldCommand.end()) == cmd) {
                FHoldCommand.clear();
                held = true;
            }
        }
        // The caller now closes the link, which also discards the replies already queued for
        // earlier commands of the same read and the commands still behind this one.
        if (ADrop)
            return;
        if (!reply.empty())
            QueueReply(std::move(reply), slow, held);
    }
}

// Adds a reply to the end of the queue with the time it is due, cut into pieces if chunking is on.
// It takes FLock, so it is called after the command's own lock has been released.
void TFakeTrx::QueueReply(TByteVec ABytes, bool ASlow, bool AHeld)
{
    std::lock_guard<std::mutex> g(FLock);
    auto due = TClock::now();
    // A reply is never due before the one queued ahead of it, so a fast answer behind a slow one
    // waits its turn.
    if (!FOut.empty() && FOut.back().Due > due)
        due = FOut.back().Due;
    if (ASlow)
        due += FReplyDelay;
    const std::size_t first = FOut.size();
    if (FChunk == 0 || ABytes.size() <= FChunk) {
        FOut.push_back({due, std::move(ABytes)});
    } else {
        // With a chunk of 5 and a gap of 20 ms, a 14-byte reply becomes pieces of 5, 5 and 4
        // bytes, due at once, after 20 ms and after 40 ms.
        for (std::size_t i = 0; i < ABytes.size(); i += FChunk) {
            const std::size_t n = std::min(FChunk, ABytes.size() - i);
            FOut.push_back(
                {due, TByteVec(ABytes.begin() + std::ptrdiff_t(i), ABytes.begin() + std::ptrdiff_t(i + n))});
            due += FChunkGap;
        }
    }
    // Marking the first piece is enough, because the worker does not look past a held head.
    if (AHeld) {
        FOut[first].Held = true;
        FHolding = true;
        FChanged.notify_all();
    }
}

// Gives the timeout for poll: -1 waits for a wake-up when there is nothing to send or the head is
// held, 0 means already due. The caller must hold FLock.
int TFakeTrx::MsUntilNextReply() const
{
    if (FOut.empty() || FOut.front().Held)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(FOut.front().Due - TClock::now());
    return left.count() <= 0 ? 0 : int(left.count());
}

// ACommand is the complete frame as the client sends it, such as "FA;" for a text style. Set it
// before the client sends the command.
void TFakeTrx::HoldNextReply(const std::string& ACommand)
{
    std::lock_guard<std::mutex> g(FLock);
    FHoldCommand = ACommand;
}

// Becomes true once the held reply is in the queue, so a test knows that the command was processed
// and its answer is being kept back.
bool TFakeTrx::WaitForHeldReply(std::chrono::milliseconds ATimeout) const
{
    std::unique_lock<std::mutex> g(FLock);
    return FChanged.wait_for(g, ATimeout, [&] { return FHolding; });
}

// Also cancels a hold request that has not met its command yet.
void TFakeTrx::ReleaseHeldReply()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        for (TOutgoing& o : FOut)
            o.Held = false;
        FHolding = false;
        FHoldCommand.clear();
    }
    // While the head is held the worker polls without a timeout, so it has to be woken to see the
    // change.
    const std::uint64_t one = 1;
    [[maybe_unused]] auto r = ::write(FWakeFd, &one, sizeof one);
}

// Moves the first complete command from FPending to ACmd, terminator included. It returns false
// and keeps an unfinished command for later when more bytes are needed. The caller must hold
// FLock.
bool TFakeTrx::TakeFrame(TByteVec& ACmd)
{
    if (FStyle == TFakeCatStyle::fcsYaesuLegacy) {
        // This protocol has no start or end mark; every five bytes form one command, so alignment
        // depends on the client sending whole frames.
        if (FPending.size() < 5)
            return false;
        ACmd.assign(FPending.begin(), FPending.begin() + 5);
        FPending.erase(FPending.begin(), FPending.begin() + 5);
        return true;
    }
    if (FStyle == TFakeCatStyle::fcsIcom) {
        // A frame starts at FE FE (extra FE bytes belong to the preamble) and ends at FD;
        // anything before a preamble is noise.
        std::size_t start = 0;
        while (start + 1 < FPending.size() && !(FPending[start] == 0xFE && FPending[start + 1] == 0xFE))
            ++start;
        if (start + 1 >= FPending.size()) {
            // A last FE may be the first half of a preamble split between two reads, so it is kept
            // while the noise before it goes.
            const bool keepLast = !FPending.empty() && FPending.back() == 0xFE;
            FPending.erase(FPending.begin(), FPending.end() - (keepLast ? 1 : 0));
            return false;
        }
        // Moves on to the last two FE bytes, so that the address sits at index 2 for the answering
        // code. FE FE FE 94 E0 03 FD is taken as FE FE 94 E0 03 FD.
        while (start + 2 < FPending.size() && FPending[start + 2] == 0xFE)
            ++start;
        FPending.erase(FPending.begin(), FPending.begin() + std::ptrdiff_t(start));
        std::size_t end = 2;
        while (end < FPending.size() && FPending[end] != 0xFD)
            ++end;
        if (end >= FPending.size())
            return false;
        ACmd.assign(FPending.begin(), FPending.begin() + std::ptrdiff_t(end + 1));
        FPending.erase(FPending.begin(), FPending.begin() + std::ptrdiff_t(end + 1));
        return true;
    }
    std::size_t end = 0;
    while (end < FPending.size() && FPending[end] != ';')
        ++end;
    if (end >= FPending.size())
        return false;
    ACmd.assign(FPending.begin(), FPending.begin() + std::ptrdiff_t(end + 1));
    FPending.erase(FPending.begin(), FPending.begin() + std::ptrdiff_t(end + 1));
    return true;
}

// Called once for each command. A count of 2 affects two commands: the second call brings it to 0
// and clears the fault but still returns it. A negative count never runs out.
TFakeFault TFakeTrx::TakeFault()
{
    const TFakeFault f = FFault;
    if (f != TFakeFault::ffNone && FFaultCount > 0 && --FFaultCount == 0)
        FFault = TFakeFault::ffNone;
    return f;
}

// Answers one complete frame; the caller must hold FLock. The order decides who answers: first an
// injected fault, then the SetUnanswered table, then the keyer commands, and last the general
// commands of the style.
void TFakeTrx::HandleCommand(const TByteVec& ACmd, TByteVec& AReply, bool& ADrop, bool& ASlow)
{
    // Recorded ahead of the fault check, so commands that get no reply or cause a drop still
    // appear in the records.
    FCommands.push_back(ACmd);
    FChanged.notify_all();
    const TFakeFault f = TakeFault();
    if (f == TFakeFault::ffDropConnection) {
        ADrop = true;
        return;
    }
    if (f == TFakeFault::ffNoReply)
        return;
    if (f == TFakeFault::ffGarbage) {
        AReply.insert(AReply.end(), FGarbage.begin(), FGarbage.end());
        return;
    }
    ASlow = f == TFakeFault::ffSlowReply;
    TByteVec answer;
    // A command listed here leaves the radio state untouched. The substitute bytes may be empty,
    // which makes the radio silent; the CI-V echo is still sent, as the bus and not the radio
    // produces it.
    if (const auto silent = FUnanswered.find(ACmd); silent != FUnanswered.end()) {
        if (FStyle == TFakeCatStyle::fcsIcom && FCivEcho)
            AReply.insert(AReply.end(), ACmd.begin(), ACmd.end());
        AReply.insert(AReply.end(), silent->second.begin(), silent->second.end());
        return;
    }
    if (FStyle == TFakeCatStyle::fcsIcom) {
        if (FCivEcho)
            AReply.insert(AReply.end(), ACmd.begin(), ACmd.end());
        if (!AnswerKeyerCiv(ACmd, answer))
            answer = AnswerCiv(ACmd);
    } else if (FStyle == TFakeCatStyle::fcsYaesuLegacy) {
        answer = AnswerLegacy(ACmd);
    } else {
        // The text handlers work on the command without its closing semicolon.
        const std::string text(ACmd.begin(), ACmd.end() - 1);
        if (!AnswerKeyerText(text, answer))
            answer = AnswerText(text);
    }
    // Appended, not assigned, since AReply may already hold the echo or, under Process, the
    // replies to earlier commands.
    AReply.insert(AReply.end(), answer.begin(), answer.end());
}

// Feeds bytes through the framing and answering code directly and returns all the replies joined
// together. Delay, chunking, holding and dropping belong to the worker and have no effect here,
// and the SetOnReceived handler is not called.
TByteVec TFakeTrx::Process(const std::uint8_t* AData, std::size_t ASize)
{
    TByteVec all;
    std::lock_guard<std::mutex> g(FLock);
    FReceived.insert(FReceived.end(), AData, AData + ASize);
    FPending.insert(FPending.end(), AData, AData + ASize);
    for (;;) {
        TByteVec cmd;
        if (!TakeFrame(cmd))
            break;
        bool drop = false, slow = false;
        HandleCommand(cmd, all, drop, slow);
    }
    return all;
}

// ---- text CAT ----

namespace {

// One text command being answered: the radio's state, the command's two letters
// (upper case) and its argument.
struct TTextCall
{
    // The references point into the radio object and to locals of AnswerText, so a call object
    // must not outlive that function.
    TFakeTrxState& S;
    const std::map<std::string, std::string>& Values;
    bool Yaesu;
    bool Elecraft;
    int FreqDigits;
    const std::string& Name;
    const std::string& Arg;
};

using TTextAnswer = TByteVec (*)(TTextCall& C);

TByteVec Unknown()
{
    return Bytes("?;");
}

// "0" or "1" into AFlag; false for any other argument.
bool SetFlag(const std::string& AArg, bool& AFlag)
{
    if (AArg != "0" && AArg != "1")
        return false;
    AFlag = AArg == "1";
    return true;
}

// Without an argument this reads, with digits it sets and stays silent. At 9 digits, 14074000 is
// reported as "FA014074000;", while a written value may have any number of digits.
TByteVec TextFreq(TTextCall& C)
{
    std::int64_t& f = C.Name == "FA" ? C.S.FreqA : C.S.FreqB;
    if (C.Arg.empty())
        return Bytes(C.Name + Digits(f, C.FreqDigits) + ";");
    if (!AllDigits(C.Arg))
        return Unknown();
    f = std::stoll(C.Arg);
    return {};
}

// "MD0x;" sets the main receiver's mode (x a hex digit) on NewCAT radios and on
// Kenwood radios with two receivers.
bool SetMainMode(TTextCall& C)
{
    // The mode is one hex digit, so "0C" stores 12.
    if (C.Arg.size() != 2 || C.Arg[0] != '0' || HexValue(C.Arg[1]) < 0)
        return false;
    C.S.Mode = HexValue(C.Arg[1]);
    return true;
}

TByteVec TextModeYaesu(TTextCall& C)
{
    if (C.Arg == "0")
        return Bytes(std::string("MD0") + HexDigit(C.S.Mode) + ";");
    return SetMainMode(C) ? TByteVec{} : Unknown();
}

TByteVec TextModeKenwood(TTextCall& C)
{
    if (C.Arg.empty())
        return Bytes("MD" + std::to_string(C.S.Mode) + ";");
    // This test has to precede the single-digit form below: "MD0;" is a query in the two-receiver
    // form, not a request for mode 0.
    if (C.Arg == "0")
        return Bytes("MD0" + std::string(1, HexDigit(C.S.Mode)) + ";");
    if (SetMainMode(C))
        return {};
    if (C.Arg.size() == 1 && AllDigits(C.Arg)) {
        C.S.Mode = C.Arg[0] - '0';
        return {};
    }
    return Unknown();
}

// Clients read this answer by position, so each field has a fixed width and the total is always 28
// characters. Fields without a counterpart in the state are sent as zeros.
TByteVec TextInfoYaesu(TTextCall& C)
{
    const auto& s = C.S;
    const std::int64_t f = s.Vfo == 0 ? s.FreqA : s.FreqB;
    return Bytes("IF001" + Digits(f, 9) + Signed(s.RitOffset, 4) + (s.Rit ? "1" : "0") + (s.Xit ? "1" : "0") +
                 HexDigit(s.Mode) + "0" + "0" + "00" + "0" + ";");
}

// A fixed layout of 38 characters, the semicolon included. The mode is cut to one digit because a
// second one would shift the fields after it.
TByteVec TextInfoKenwood(TTextCall& C)
{
    const auto& s = C.S;
    const std::int64_t f = s.Vfo == 0 ? s.FreqA : s.FreqB;
    return Bytes("IF" + Digits(f, 11) + "     " + Signed(s.RitOffset, 4) + (s.Rit ? "1" : "0") + (s.Xit ? "1" : "0") +
                 "0" + "00" + (s.Ptt ? "1" : "0") + std::to_string(s.Mode % 10) + std::to_string(s.Vfo) + "0" +
                 (s.Split ? "1" : "0") + "0" + "00" + " " + ";");
}

// Here the bare command is a query and "TX0;" ends transmission, unlike in the Kenwood form.
TByteVec TextTransmitYaesu(TTextCall& C)
{
    if (C.Arg.empty())
        return Bytes(std::string("TX") + (C.S.Ptt ? "1" : "0") + ";");
    if (C.Arg != "0" && C.Arg != "1" && C.Arg != "2")
        return Unknown();
    C.S.Ptt = C.Arg != "0";
    return {};
}

// The bare command and each accepted argument, 0 included, start transmission; only RX ends it.
TByteVec TextTransmitKenwood(TTextCall& C)
{
    if (!C.Arg.empty() && C.Arg != "0" && C.Arg != "1" && C.Arg != "2")
        return Unknown();
    C.S.Ptt = true;
    return {};
}

TByteVec TextReceive(TTextCall& C)
{
    C.S.Ptt = false;
    return {};
}

// The width follows the family: three digits for Yaesu, four for the others. The form without an
// argument is answered for Elecraft alone.
TByteVec TextSMeter(TTextCall& C)
{
    if (C.Elecraft && C.Arg.empty())
        return Bytes("SM" + Digits(C.S.SMeter, 4) + ";");
    if (C.Arg == "0")
        return Bytes("SM0" + Digits(C.S.SMeter, C.Yaesu ? 3 : 4) + ";");
    return Unknown();
}

TByteVec TextMeterYaesu(TTextCall& C)
{
    if (C.Arg.size() != 1 || !AllDigits(C.Arg))
        return Unknown();
    const auto& s = C.S;
    const int which = C.Arg[0] - '0';
    // A meter number the state has no value for reads as 0 instead of being refused.
    const int v = which == 1   ? s.SMeter
                  : which == 4 ? s.AlcMeter
                  : which == 5 ? s.PowerMeter
                  : which == 6 ? s.SwrMeter
                               : 0;
    return Bytes("RM" + C.Arg + Digits(v, 3) + ";");
}

TByteVec TextMeterKenwood(TTextCall& C)
{
    return C.Arg.empty() ? Bytes("RM1" + Digits(C.S.SwrMeter, 4) + ";") : Unknown();
}

// FT: the transmit VFO (split when it differs from the receive VFO); FR: receive VFO.
TByteVec TextVfo(TTextCall& C)
{
    auto& s = C.S;
    const bool rx = C.Name == "FR";
    if (C.Arg.empty())
        return Bytes(C.Name + std::to_string(rx ? s.Vfo : (s.Split ? 1 - s.Vfo : s.Vfo)) + ";");
    if (C.Yaesu && !rx && (C.Arg == "2" || C.Arg == "3")) {
        s.Split = C.Arg == "3"; // NewCAT: 3 transmits on the other VFO
        return {};
    }
    if (C.Arg != "0" && C.Arg != "1")
        return Unknown();
    // FR leaves the split flag as it is, so with split on the transmit VFO changes sides too:
    // going from receive 0 to receive 1 moves transmit from 1 to 0.
    if (rx)
        s.Vfo = C.Arg[0] - '0';
    else
        s.Split = (C.Arg[0] - '0') != s.Vfo;
    return {};
}

// Kenwood data sub-mode of the current mode.
TByteVec TextData(TTextCall& C)
{
    if (C.Arg.empty())
        return Bytes(std::string("DA") + (C.S.DataMode ? "1" : "0") + ";");
    return SetFlag(C.Arg, C.S.DataMode) ? TByteVec{} : Unknown();
}

TByteVec TextRitXit(TTextCall& C)
{
    bool& on = C.Name == "RT" ? C.S.Rit : C.S.Xit;
    if (C.Arg.empty())
        return Bytes(C.Name + (on ? "1" : "0") + ";");
    return SetFlag(C.Arg, on) ? TByteVec{} : Unknown();
}

// Sets the offset to zero but leaves RIT and XIT switched as they were.
TByteVec TextRitClear(TTextCall& C)
{
    C.S.RitOffset = 0;
    return {};
}

// NewCAT: the selected VFO.
TByteVec TextVfoSelect(TTextCall& C)
{
    if (C.Arg.empty())
        return Bytes("VS" + std::to_string(C.S.Vfo) + ";");
    if (C.Arg != "0" && C.Arg != "1")
        return Unknown();
    C.S.Vfo = C.Arg[0] - '0';
    return {};
}

TByteVec TextCopyAToB(TTextCall& C)
{
    C.S.FreqB = C.S.FreqA;
    return {};
}

TByteVec TextSwap(TTextCall& C)
{
    std::swap(C.S.FreqA, C.S.FreqB);
    return {};
}

TByteVec TextPower(TTextCall& C)
{
    if (C.Arg.empty())
        return Bytes("PC" + Digits(C.S.PowerSetting, 3) + ";");
    if (!AllDigits(C.Arg))
        return Unknown();
    C.S.PowerSetting = std::stoi(C.Arg);
    return {};
}

TByteVec TextId(TTextCall& C)
{
    // An identity set through SetTextValue takes precedence over the built-in one of the family.
    const auto it = C.Values.find("ID");
    if (it != C.Values.end())
        return Bytes("ID" + it->second + ";");
    return Bytes(C.Yaesu ? "ID0570;" : C.Elecraft ? "ID017;" : "ID020;");
}

// Which text families a command belongs to.
enum : std::uint8_t
{
    // Single bits, so that a table row can name one family or both and be tested with one mask.
    kKenwoodText = 1, // Kenwood and Elecraft
    kYaesuText = 2,
    kEveryText = kKenwoodText | kYaesuText,
};

struct TTextCommand
{
    const char* Name;
    std::uint8_t Families;
    bool BareOnly; // only without an argument; with one, the value table answers
    TTextAnswer Answer;
};

// The built-in commands; a command none of them takes goes to the value table.
constexpr TTextCommand KTextCommands[] = {
    {"FA", kEveryText, false, TextFreq},           {"FB", kEveryText, false, TextFreq},
    {"MD", kYaesuText, false, TextModeYaesu},      {"MD", kKenwoodText, false, TextModeKenwood},
    {"IF", kYaesuText, true, TextInfoYaesu},       {"IF", kKenwoodText, true, TextInfoKenwood},
    {"TX", kYaesuText, false, TextTransmitYaesu},  {"TX", kKenwoodText, false, TextTransmitKenwood},
    {"RX", kEveryText, true, TextReceive},         {"SM", kEveryText, false, TextSMeter},
    {"RM", kYaesuText, false, TextMeterYaesu},     {"RM", kKenwoodText, false, TextMeterKenwood},
    {"FT", kEveryText, false, TextVfo},            {"FR", kEveryText, false, TextVfo},
    {"DA", kKenwoodText, false, TextData},         {"RT", kEveryText, false, TextRitXit},
    {"XT", kEveryText, false, TextRitXit},         {"RC", kEveryText, true, TextRitClear},
    {"VS", kYaesuText, false, TextVfoSelect},      {"AB", kYaesuText, true, TextCopyAToB},
    {"SV", kYaesuText, true, TextSwap},            {"PC", kEveryText, false, TextPower},
    {"ID", kEveryText, true, TextId},
};

} // namespace

TByteVec TFakeTrx::AnswerText(const std::string& ACmd)
{
    // A command needs two letters for its name; anything shorter, such as a lone semicolon, is
    // refused.
    if (ACmd.size() < 2)
        return Unknown();
    std::string name = ACmd.substr(0, 2);
    // Commands are accepted in either letter case, while the tables hold capitals.
    for (char& c : name)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string arg = ACmd.substr(2);
    const bool yaesu = FStyle == TFakeCatStyle::fcsYaesu;
    TTextCall call{FState, FTextValues, yaesu, FStyle == TFakeCatStyle::fcsElecraft,
                   FFreqDigits > 0 ? FFreqDigits : yaesu ? 9 : 11, name, arg};
    const std::uint8_t family = yaesu ? kYaesuText : kKenwoodText;
    // The first matching row wins. A command marked BareOnly that carries an argument matches no
    // row and goes on to the value table.
    for (const TTextCommand& c : KTextCommands)
        if (name == c.Name && (c.Families & family) && (!c.BareOnly || arg.empty()))
            return c.Answer(call);
    return AnswerTextValue(name, arg);
}

// Handles the commands without built-in behaviour. A client can read and overwrite the values a
// test has set up, but it can't create new ones unless the name is write-only.
TByteVec TFakeTrx::AnswerTextValue(const std::string& AName, const std::string& AArg)
{
    // A write-only command is never answered, not even when it is sent bare; its argument is
    // stored for the test to check through TextValue.
    if (FTextWriteOnly.count(AName)) {
        if (!AArg.empty())
            FTextValues[AName] = AArg;
        return {};
    }
    const auto it = FTextValues.find(AName);
    // AI is tolerated without a stored value: a query gets "AI0;" and a setting is accepted
    // silently. Other unknown names get "?;".
    if (it == FTextValues.end())
        return Bytes(AName == "AI" ? (AArg.empty() ? "AI0;" : "") : "?;");
    if (AArg.empty())
        return Bytes(AName + it->second + ";");
    it->second = AArg;
    return {};
}

// ---- CI-V ----

namespace {

// One CI-V command being answered: the radio's state, the data after the command
// byte, and the addresses of the answer.
struct TCivCall
{
    TFakeTrxState& S;
    const TByteVec& Data;
    std::uint8_t From;
    std::uint8_t Address;
    std::int64_t& Cur;   // the selected VFO's frequency
    std::int64_t& Other; // the other VFO's

    // The answer swaps the addresses: it goes to the command's sender and names the radio as its
    // source. A sender E0 and a radio at 94 give FE FE E0 94 FB FD for Ok.
    TByteVec Frame(std::initializer_list<std::uint8_t> AHead, const TByteVec& ABody = {}) const
    {
        TByteVec out{0xFE, 0xFE, From, Address};
        out.insert(out.end(), AHead.begin(), AHead.end());
        out.insert(out.end(), ABody.begin(), ABody.end());
        out.push_back(0xFD);
        return out;
    }
    // FB accepts a command, FA refuses it.
    TByteVec Ok() const { return Frame({0xFB}); }
    TByteVec Ng() const { return Frame({0xFA}); }
};

using TCivAnswer = TByteVec (*)(TCivCall& C);

// 00 and 01: the transceive frequency and mode; no answer.
TByteVec CivTransceiveFreq(TCivCall& C)
{
    if (C.Data.size() >= 5)
        C.Cur = BcdToFreq(C.Data.data(), 5);
    return {};
}

TByteVec CivTransceiveMode(TCivCall& C)
{
    if (!C.Data.empty())
        C.S.Mode = C.Data[0];
    return {};
}

TByteVec CivReadFreq(TCivCall& C)
{
    return C.Data.empty() ? C.Frame({0x03}, FreqToBcd(C.Cur)) : C.Ng();
}

TByteVec CivReadMode(TCivCall& C)
{
    return C.Data.empty() ? C.Frame({0x04, std::uint8_t(C.S.Mode), std::uint8_t(C.S.IcomFilter)}) : C.Ng();
}

TByteVec CivSetFreq(TCivCall& C)
{
    if (C.Data.size() != 5)
        return C.Ng();
    C.Cur = BcdToFreq(C.Data.data(), 5);
    return C.Ok();
}

TByteVec CivSetMode(TCivCall& C)
{
    // The filter byte is optional; without it the current filter stays.
    if (C.Data.empty() || C.Data.size() > 2)
        return C.Ng();
    C.S.Mode = C.Data[0];
    if (C.Data.size() == 2)
        C.S.IcomFilter = C.Data[1];
    return C.Ok();
}

// 07: 00/01 select VFO A/B, A0 copies the selected VFO to the other, B0 swaps.
TByteVec CivVfo(TCivCall& C)
{
    if (C.Data.empty())
        return C.Ok();
    const std::uint8_t sub = C.Data[0];
    if (sub == 0x00 || sub == 0x01)
        C.S.Vfo = sub;
    else if (sub == 0xA0)
        C.Other = C.Cur;
    else if (sub == 0xB0)
        std::swap(C.S.FreqA, C.S.FreqB);
    else
        return C.Ng();
    return C.Ok();
}

TByteVec CivSplit(TCivCall& C)
{
    if (C.Data.empty())
        return C.Frame({0x0F, std::uint8_t(C.S.Split ? 1 : 0)});
    if (C.Data[0] > 1)
        return C.Ng();
    C.S.Split = C.Data[0] == 1;
    return C.Ok();
}

TByteVec CivMeter(TCivCall& C)
{
    if (C.Data.size() != 1)
        return C.Ng();
    const auto& s = C.S;
    const std::uint8_t which = C.Data[0];
    // A meter without a value gives -1, which is refused with FA, since 0 is a valid reading.
    const int v = which == 0x02   ? s.SMeter
                  : which == 0x11 ? s.PowerMeter
                  : which == 0x12 ? s.SwrMeter
                  : which == 0x13 ? s.AlcMeter
                                  : -1;
    return v < 0 ? C.Ng() : C.Frame({0x15, which}, LevelToBcd(v));
}

TByteVec CivId(TCivCall& C)
{
    if (C.Data.size() == 1 && C.Data[0] == 0x00)
        return C.Frame({0x19, 0x00, C.Address});
    return C.Ng();
}

TByteVec CivPtt(TCivCall& C)
{
    if (C.Data.empty() || C.Data[0] != 0x00)
        return C.Ng();
    if (C.Data.size() == 1)
        return C.Frame({0x1C, 0x00, std::uint8_t(C.S.Ptt ? 1 : 0)});
    // Any non-zero byte starts transmission.
    C.S.Ptt = C.Data[1] != 0;
    return C.Ok();
}

// 21 00: RIT offset (two BCD bytes, least significant first, then the sign).
TByteVec CivRitOffset(TCivCall& C)
{
    auto& s = C.S;
    if (C.Data.size() == 1) {
        // Magnitude and sign travel apart: -1234 is sent as 34 12 01.
        const int a = s.RitOffset < 0 ? -s.RitOffset : s.RitOffset;
        return C.Frame({0x21, 0x00}, {std::uint8_t(((a / 10) % 10) << 4 | a % 10),
                                      std::uint8_t(((a / 1000) % 10) << 4 | (a / 100) % 10),
                                      std::uint8_t(s.RitOffset < 0 ? 1 : 0)});
    }
    if (C.Data.size() != 4)
        return C.Ng();
    // The data is the subcommand, two BCD bytes and the sign, so decoding starts at index 1: 34 12
    // gives 1234.
    const int a = int(BcdToFreq(C.Data.data() + 1, 2));
    s.RitOffset = C.Data[3] ? -a : a;
    return C.Ok();
}

// 21 00: the RIT offset; 21 01: RIT on/off; 21 02: XIT on/off.
TByteVec CivRit(TCivCall& C)
{
    if (C.Data.empty() || C.Data[0] > 2)
        return C.Ng();
    if (C.Data[0] == 0x00)
        return CivRitOffset(C);
    bool& flag = C.Data[0] == 0x01 ? C.S.Rit : C.S.Xit;
    if (C.Data.size() == 1)
        return C.Frame({0x21, C.Data[0], std::uint8_t(flag ? 1 : 0)});
    if (C.Data.size() != 2 || C.Data[1] > 1)
        return C.Ng();
    flag = C.Data[1] == 1;
    return C.Ok();
}

// 25 00/01: the frequency of the selected / unselected VFO.
TByteVec CivVfoFreq(TCivCall& C)
{
    if (C.Data.empty() || C.Data[0] > 1)
        return C.Ng();
    // A reference to the live frequency, so the write below changes the VFO itself.
    std::int64_t& f = C.Data[0] == 0 ? C.Cur : C.Other;
    if (C.Data.size() == 1)
        return C.Frame({0x25, C.Data[0]}, FreqToBcd(f));
    if (C.Data.size() != 6)
        return C.Ng();
    f = BcdToFreq(C.Data.data() + 1, 5);
    return C.Ok();
}

// 26 00: mode, data sub-mode and filter of the selected VFO (26 01: unselected).
TByteVec CivModeData(TCivCall& C)
{
    auto& s = C.S;
    if (C.Data.empty() || C.Data[0] > 1)
        return C.Ng();
    if (C.Data.size() == 1)
        return C.Frame(
            {0x26, C.Data[0], std::uint8_t(s.Mode), std::uint8_t(s.IcomData ? 1 : 0), std::uint8_t(s.IcomFilter)});
    if (C.Data.size() != 4)
        return C.Ng();
    // The state holds a single mode, so a read gives the same values for both selectors, and a
    // write to the unselected VFO is acknowledged without changing anything.
    if (C.Data[0] == 0x00) {
        s.Mode = C.Data[1];
        s.IcomData = C.Data[2] != 0;
        s.IcomFilter = C.Data[3];
    }
    return C.Ok();
}

struct TCivCommand
{
    std::uint8_t Code;
    TCivAnswer Answer;
};

// The built-in commands; any other command is refused (FA).
constexpr TCivCommand KCivCommands[] = {
    {0x00, CivTransceiveFreq}, {0x01, CivTransceiveMode}, {0x03, CivReadFreq}, {0x04, CivReadMode},
    {0x05, CivSetFreq},        {0x06, CivSetMode},        {0x07, CivVfo},      {0x0F, CivSplit},
    {0x15, CivMeter},          {0x19, CivId},             {0x1C, CivPtt},      {0x21, CivRit},
    {0x25, CivVfoFreq},        {0x26, CivModeData},
};

} // namespace

TByteVec TFakeTrx::AnswerCiv(const TByteVec& AFrame)
{
    // FE FE to from cmd [sub/data...] FD
    if (AFrame.size() < 6)
        return {};
    // Address 00 is the broadcast address and is answered as well. A frame for another device gets
    // silence rather than FA, since several devices may share the bus.
    const std::uint8_t to = AFrame[2];
    if (to != FCivAddress && to != 0x00)
        return {};
    // Values set by the test come before the built-in commands, so a test can override any of
    // them.
    if (TByteVec table; AnswerCivValue(AFrame, table))
        return table;
    const TByteVec data(AFrame.begin() + 5, AFrame.end() - 1);
    auto& s = FState;
    // Cur and Other are bound to the two frequencies by the VFO selected at this moment, so the
    // handlers need not check it themselves.
    TCivCall call{s, data, AFrame[3], FCivAddress, s.Vfo == 0 ? s.FreqA : s.FreqB, s.Vfo == 0 ? s.FreqB : s.FreqA};
    for (const TCivCommand& c : KCivCommands)
        if (c.Code == AFrame[4])
            return c.Answer(call);
    return call.Ng();
}

bool TFakeTrx::AnswerCivValue(const TByteVec& AFrame, TByteVec& AReply)
{
    // From the command byte up to, but without, the closing FD. AnswerCiv has checked the length,
    // so at least one byte is left.
    const TByteVec body(AFrame.begin() + 4, AFrame.end() - 1);
    const TByteVec* key = nullptr;
    // The longest stored command that begins the body wins. With 1A and 1A 05 both stored, 1A 05
    // 01 belongs to 1A 05 and has 01 as its data.
    for (const auto& [command, value] : FCivValues)
        if (body.size() >= command.size() && std::equal(command.begin(), command.end(), body.begin()) &&
            (!key || command.size() > key->size()))
            key = &command;
    if (!key)
        return false;
    TByteVec& value = FCivValues[*key];
    AReply = {0xFE, 0xFE, AFrame[3], FCivAddress};
    // An exact match is a read and returns the command with its value. Extra bytes make it a
    // write: they replace the whole value, whatever its length was, and FB confirms.
    if (body.size() == key->size()) {
        AReply.insert(AReply.end(), key->begin(), key->end());
        AReply.insert(AReply.end(), value.begin(), value.end());
    } else {
        value.assign(body.begin() + std::ptrdiff_t(key->size()), body.end());
        AReply.push_back(0xFB);
    }
    AReply.push_back(0xFD);
    return true;
}

// ---- 5-byte CAT ----

TByteVec TFakeTrx::AnswerLegacy(const TByteVec& AFrame)
{
    // p1 p2 p3 p4 opcode. Writes get no answer; 03 reads the frequency (four BCD
    // bytes in 10 Hz, most significant first) and the mode byte; F7 the transmit
    // status (bit 7 clear while transmitting). The switch commands: opcode, the state
    // they set, to what.
    static constexpr struct
    {
        std::uint8_t Op;
        bool TFakeTrxState::*Flag;
        bool Value;
    } kSwitches[] = {
        {0x02, &TFakeTrxState::Split, true}, {0x82, &TFakeTrxState::Split, false}, {0x05, &TFakeTrxState::Rit, true},
        {0x85, &TFakeTrxState::Rit, false},  {0x08, &TFakeTrxState::Ptt, true},    {0x88, &TFakeTrxState::Ptt, false},
    };
    auto& s = FState;
    for (const auto& sw : kSwitches) {
        if (sw.Op == AFrame[4]) {
            s.*sw.Flag = sw.Value;
            return {};
        }
    }
    std::int64_t& cur = s.Vfo == 0 ? s.FreqA : s.FreqB;
    switch (AFrame[4]) {
    case 0x01: {
        // Reversed because BcdToFreq expects the least significant pair first. 01 40 74 00 decodes
        // to 1407400, and the factor of ten makes it 14074000 Hz.
        const TByteVec lsFirst(AFrame.rend() - 4, AFrame.rend());
        cur = BcdToFreq(lsFirst.data(), 4) * 10;
        return {};
    }
    case 0x07:
        s.Mode = AFrame[0];
        return {};
    case 0x81:
        s.Vfo = 1 - s.Vfo;
        return {};
    case 0x03: {
        // The write path in reverse: 14074000 / 10 becomes 00 74 40 01 00, is cut to four bytes
        // and turned round to 01 40 74 00. The ones digit of the frequency is not reported.
        TByteVec out = FreqToBcd(cur / 10);
        out.resize(4);
        std::reverse(out.begin(), out.end());
        out.push_back(std::uint8_t(s.Mode));
        return out;
    }
    case 0xF7:
        return {std::uint8_t(s.Ptt ? 0x00 : 0x80)};
    default:
        return {}; // CAT on/off, lock and the rest: no answer
    }
}

// ---- state, faults, records ----

bool TFakeTrx::AnswerKeyerText(const std::string& ACmd, TByteVec& AReply)
{
    auto& k = FKeyer;
    const bool yaesu = FStyle == TFakeCatStyle::fcsYaesu;
    const bool elecraft = FStyle == TFakeCatStyle::fcsElecraft;
    // True means that the command was taken, even when AReply stays empty; false hands it to
    // AnswerText.
    AReply.clear();
    // Elecraft stops sending on a single 04 character, the other styles on KY0.
    if ((ACmd == "KY0" && !elecraft) || (ACmd == "\x04" && elecraft)) {
        k.Sending = false;
        ++k.Stops;
        return true;
    }
    // Only the setting with exactly three digits is taken: "KS025" stores 25. A bare KS query
    // falls through to AnswerText.
    if (ACmd.rfind("KS", 0) == 0 && ACmd.size() == 5 && AllDigits(ACmd.substr(2))) {
        k.Wpm = std::stoi(ACmd.substr(2));
        return true;
    }
    // Yaesu sends text in two steps: KM5 stores it, and KYA then plays what is stored. KYA can be
    // repeated and adds the same text each time.
    if (yaesu && ACmd.rfind("KM5", 0) == 0) {
        k.Memory = ACmd.substr(3);
        return true;
    }
    if (yaesu && ACmd == "KYA") {
        k.Sent += k.Memory;
        ++k.Pieces;
        k.Sending = true;
        return true;
    }
    if (!yaesu && ACmd.rfind("KY ", 0) == 0) {
        // Kenwood fills the piece to 24 characters; the radio sends what is written.
        std::string piece = ACmd.substr(3);
        // The length must be exactly 24 for Kenwood; another length gets the refusal a client
        // would see. Elecraft takes any length.
        if (!elecraft && piece.size() != 24) {
            AReply = {'?', ';'};
            return true;
        }
        // The padding is removed so that Sent holds plain text; spaces that really ended the piece
        // go with it.
        while (!piece.empty() && piece.back() == ' ')
            piece.pop_back();
        k.Sent += piece;
        ++k.Pieces;
        k.Sending = true;
        return true;
    }
    return false;
}

bool TFakeTrx::AnswerKeyerCiv(const TByteVec& AFrame, TByteVec& AReply)
{
    // FE FE to from 17 text FD, FE FE to from 17 FF FD, FE FE to from 14 0C b1 b2 FD
    if (AFrame.size() < 7 || (AFrame[2] != FCivAddress && AFrame[2] != 0x00))
        return false;
    auto& k = FKeyer;
    const std::uint8_t cmd = AFrame[4];
    // The length check above guarantees at least one data byte, so a bare 14 or 17 is left to
    // AnswerCiv.
    const TByteVec data(AFrame.begin() + 5, AFrame.end() - 1);
    if (cmd == 0x17) {
        // A lone FF stops the sending; all other data is text and is added to Sent as it stands.
        if (data.size() == 1 && data[0] == 0xFF) {
            k.Sending = false;
            ++k.Stops;
        } else {
            k.Sent.append(data.begin(), data.end());
            ++k.Pieces;
            k.Sending = true;
        }
    } else if (cmd == 0x14 && data.size() == 3 && data[0] == 0x0C) {
        // The BCD bytes are stored as a plain number, so 00 25 gives 25. A query carries 0C alone
        // and falls through to AnswerCiv.
        k.Wpm = (data[1] & 0x0F) * 100 + (data[2] >> 4) * 10 + (data[2] & 0x0F);
    } else {
        return false;
    }
    AReply = {0xFE, 0xFE, AFrame[3], FCivAddress, 0xFB, 0xFD};
    return true;
}

TFakeKeyerState TFakeTrx::Keyer() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FKeyer;
}

TFakeTrxState TFakeTrx::State() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FState;
}

void TFakeTrx::SetState(const TFakeTrxState& AState)
{
    std::lock_guard<std::mutex> g(FLock);
    FState = AState;
}

// Changes several fields in one step, with no command answered in between, which State followed by
// SetState cannot promise. AChange runs under FLock, so it must not call methods of this object
// that lock it.
void TFakeTrx::Update(const std::function<void(TFakeTrxState&)>& AChange)
{
    std::lock_guard<std::mutex> g(FLock);
    AChange(FState);
}

// Lookups use the two-letter name in capitals, so ACommand must be given that way, and AValue
// without the name or semicolon.
void TFakeTrx::SetTextValue(const std::string& ACommand, const std::string& AValue)
{
    std::lock_guard<std::mutex> g(FLock);
    FTextValues[ACommand] = AValue;
}

void TFakeTrx::SetTextWriteOnly(const std::string& ACommand)
{
    std::lock_guard<std::mutex> g(FLock);
    FTextWriteOnly.insert(ACommand);
}

// The key is the complete frame with its terminator, compared byte for byte.
void TFakeTrx::SetUnanswered(const TByteVec& ACommand, const TByteVec& AInstead)
{
    std::lock_guard<std::mutex> g(FLock);
    FUnanswered[ACommand] = AInstead;
}

// The key starts at the command byte, without preamble and addresses, and may include subcommand
// bytes.
void TFakeTrx::SetCivValue(const TByteVec& ACommand, const TByteVec& AValue)
{
    std::lock_guard<std::mutex> g(FLock);
    FCivValues[ACommand] = AValue;
}

// An empty result can mean either that the command is not stored or that its value is empty.
TByteVec TFakeTrx::CivValue(const TByteVec& ACommand) const
{
    std::lock_guard<std::mutex> g(FLock);
    const auto it = FCivValues.find(ACommand);
    return it == FCivValues.end() ? TByteVec() : it->second;
}

std::string TFakeTrx::TextValue(const std::string& ACommand) const
{
    std::lock_guard<std::mutex> g(FLock);
    const auto it = FTextValues.find(ACommand);
    return it == FTextValues.end() ? std::string() : it->second;
}

// A positive count limits the fault to that many commands, 0 clears it, and a negative one keeps
// it until the next call.
void TFakeTrx::SetFault(TFakeFault AFault, int ACount)
{
    std::lock_guard<std::mutex> g(FLock);
    FFault = ACount == 0 ? TFakeFault::ffNone : AFault;
    FFaultCount = ACount;
}

TFakeFault TFakeTrx::Fault() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FFault;
}

// The delay applies only to replies given under the ffSlowReply fault.
void TFakeTrx::SetReplyDelay(std::chrono::milliseconds ADelay)
{
    std::lock_guard<std::mutex> g(FLock);
    FReplyDelay = ADelay;
}

void TFakeTrx::SetGarbage(const TByteVec& ABytes)
{
    std::lock_guard<std::mutex> g(FLock);
    FGarbage = ABytes;
}

void TFakeTrx::SetReplyChunking(std::size_t AChunk, std::chrono::milliseconds AGap)
{
    std::lock_guard<std::mutex> g(FLock);
    FChunk = AChunk;
    FChunkGap = AGap;
}

// The drop is carried out by the worker a little later; the link may still be open when this
// returns.
void TFakeTrx::DropConnection()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        FDropRequested = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto r = ::write(FWakeFd, &one, sizeof one);
}

// Sends bytes no command asked for, such as an unsolicited report. They skip chunking but wait
// behind replies already queued.
void TFakeTrx::SendRaw(const TByteVec& ABytes)
{
    {
        std::lock_guard<std::mutex> g(FLock);
        FOut.push_back({TClock::now(), ABytes});
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto r = ::write(FWakeFd, &one, sizeof one);
}

TByteVec TFakeTrx::Received() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FReceived;
}

std::vector<TByteVec> TFakeTrx::Commands() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FCommands;
}

std::vector<std::string> TFakeTrx::TextCommands() const
{
    std::lock_guard<std::mutex> g(FLock);
    std::vector<std::string> out;
    for (const auto& c : FCommands)
        out.emplace_back(c.begin(), c.end());
    return out;
}

std::size_t TFakeTrx::CommandCount() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FCommands.size();
}

std::size_t TFakeTrx::ConnectionCount() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FConnections;
}

// Empties the records alone: the connection count and a partly received command stay.
// WaitForCommands counts from zero again afterwards.
void TFakeTrx::ClearRecords()
{
    std::lock_guard<std::mutex> g(FLock);
    FReceived.clear();
    FCommands.clear();
}

bool TFakeTrx::WaitForCommands(std::size_t ACount, std::chrono::milliseconds ATimeout) const
{
    std::unique_lock<std::mutex> g(FLock);
    // The command is recorded and handled under one lock, so its effect on the state is visible
    // when this returns, though its reply may not be written yet.
    return FChanged.wait_for(g, ATimeout, [&] { return FCommands.size() >= ACount; });
}

bool TFakeTrx::WaitForConnections(std::size_t ACount, std::chrono::milliseconds ATimeout) const
{
    std::unique_lock<std::mutex> g(FLock);
    return FChanged.wait_for(g, ATimeout, [&] { return FConnections >= ACount; });
}

void TFakeTrx::SetOnReceived(std::function<void(const std::uint8_t*, std::size_t)> AHandler)
{
    // The worker copies the handler for each read, so the previous one may still be running when
    // this returns; what it refers to must stay alive until then.
    std::lock_guard<std::mutex> g(FLock);
    FOnReceived = std::move(AHandler);
}

} // namespace Support
