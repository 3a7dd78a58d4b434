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

void MakeRaw(int AFd)
{
    termios t{};
    if (::tcgetattr(AFd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(AFd, TCSANOW, &t);
    }
}

void SetNonBlocking(int AFd)
{
    ::fcntl(AFd, F_SETFL, ::fcntl(AFd, F_GETFL) | O_NONBLOCK);
}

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

std::string Signed(int AValue, int AWidth)
{
    return (AValue < 0 ? "-" : "+") + Digits(AValue < 0 ? -AValue : AValue, AWidth);
}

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
    AValue %= 10000;
    return {std::uint8_t((AValue / 1000) << 4 | (AValue / 100) % 10),
            std::uint8_t(((AValue / 10) % 10) << 4 | AValue % 10)};
}

char HexDigit(int AValue)
{
    return "0123456789ABCDEF"[AValue & 0x0F];
}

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
    return "none";
}

TFakeTrx::TFakeTrx(TFakeCatStyle AStyle) : FStyle(AStyle)
{
    FState.Mode = AStyle == TFakeCatStyle::fcsIcom || AStyle == TFakeCatStyle::fcsYaesuLegacy ? 1 : 2;
    FWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TFakeTrx::~TFakeTrx()
{
    Stop();
    if (FWakeFd >= 0)
        ::close(FWakeFd);
}

void TFakeTrx::SetCivAddress(std::uint8_t AAddress)
{
    std::lock_guard<std::mutex> g(FLock);
    FCivAddress = AAddress;
}

void TFakeTrx::SetFreqDigits(int ADigits)
{
    std::lock_guard<std::mutex> g(FLock);
    FFreqDigits = ADigits;
}

void TFakeTrx::SetCivEcho(bool AEcho)
{
    std::lock_guard<std::mutex> g(FLock);
    FCivEcho = AEcho;
}

// ---- transports ----

std::string TFakeTrx::StartPty()
{
    if (FKind != TKind::tkNone)
        return {};
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return {};
    MakeRaw(slave);
    MakeRaw(master);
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
    const int fd = ::open(APath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    MakeRaw(fd);
    FIoFd = FOutFd = fd;
    FPtyPath = APath;
    return StartWorker(TKind::tkDevice);
}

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
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return 0;
    }
    socklen_t l = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &l);
    FListenFd = fd;
    FTcpPort = ntohs(sa.sin_port);
    if (!StartWorker(TKind::tkTcp))
        return 0;
    return FTcpPort;
}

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
        std::lock_guard<std::mutex> g(FLock);
        FStop = false;
        FFinished = false;
        FDropRequested = false;
        FOut.clear();
        FPending.clear();
    }
    FKind = AKind;
    FThread = std::thread([this] { Run(); });
    return true;
}

void TFakeTrx::Stop()
{
    if (FKind == TKind::tkNone)
        return;
    {
        std::lock_guard<std::mutex> g(FLock);
        FStop = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto r = ::write(FWakeFd, &one, sizeof one);
    if (FThread.joinable())
        FThread.join();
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
    return FKind != TKind::tkNone && !FFinished;
}

bool TFakeTrx::WaitFinished(std::chrono::milliseconds ATimeout) const
{
    std::unique_lock<std::mutex> g(FLock);
    return FChanged.wait_for(g, ATimeout, [this] { return FFinished; });
}

std::string TFakeTrx::PtyPath() const
{
    return FPtyPath;
}

int TFakeTrx::PtyMasterFd() const
{
    return FKind == TKind::tkPty ? FIoFd : -1;
}

std::uint16_t TFakeTrx::TcpPort() const
{
    return FTcpPort;
}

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
    std::lock_guard<std::mutex> g(FLock);
    FOut.clear();
    FPending.clear();
}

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
            drop = FDropRequested;
            FDropRequested = false;
            timeoutMs = MsUntilNextReply();
        }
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
                if (FOut.empty() || FOut.front().Held || FOut.front().Due > TClock::now())
                    break;
                out = std::move(FOut.front().Bytes);
                FOut.pop_front();
            }
            WriteAll(out);
        }
        {
            std::lock_guard<std::mutex> g(FLock);
            timeoutMs = MsUntilNextReply();
            if (timeoutMs > 0)
                ++timeoutMs;
        }

        pollfd fds[3];
        int n = 0;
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
        if (rc <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            std::uint64_t v;
            [[maybe_unused]] auto r = ::read(FWakeFd, &v, sizeof v);
        }
        if (listenIdx >= 0 && (fds[listenIdx].revents & POLLIN)) {
            const int c = ::accept4(FListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (c >= 0) {
                CloseLink();
                const int one = 1;
                ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                FIoFd = FOutFd = c;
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
        hook = FOnReceived;
        FReceived.insert(FReceived.end(), AData, AData + ASize);
        FPending.insert(FPending.end(), AData, AData + ASize);
    }
    if (hook)
        hook(AData, ASize);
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
            if (!FHoldCommand.empty() && TByteVec(FHoldCommand.begin(), FHoldCommand.end()) == cmd) {
                FHoldCommand.clear();
                held = true;
            }
        }
        if (ADrop)
            return;
        if (!reply.empty())
            QueueReply(std::move(reply), slow, held);
    }
}

void TFakeTrx::QueueReply(TByteVec ABytes, bool ASlow, bool AHeld)
{
    std::lock_guard<std::mutex> g(FLock);
    auto due = TClock::now();
    if (!FOut.empty() && FOut.back().Due > due)
        due = FOut.back().Due;
    if (ASlow)
        due += FReplyDelay;
    const std::size_t first = FOut.size();
    if (FChunk == 0 || ABytes.size() <= FChunk) {
        FOut.push_back({due, std::move(ABytes)});
    } else {
        for (std::size_t i = 0; i < ABytes.size(); i += FChunk) {
            const std::size_t n = std::min(FChunk, ABytes.size() - i);
            FOut.push_back(
                {due, TByteVec(ABytes.begin() + std::ptrdiff_t(i), ABytes.begin() + std::ptrdiff_t(i + n))});
            due += FChunkGap;
        }
    }
    if (AHeld) {
        FOut[first].Held = true;
        FHolding = true;
        FChanged.notify_all();
    }
}

int TFakeTrx::MsUntilNextReply() const
{
    if (FOut.empty() || FOut.front().Held)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(FOut.front().Due - TClock::now());
    return left.count() <= 0 ? 0 : int(left.count());
}

void TFakeTrx::HoldNextReply(const std::string& ACommand)
{
    std::lock_guard<std::mutex> g(FLock);
    FHoldCommand = ACommand;
}

bool TFakeTrx::WaitForHeldReply(std::chrono::milliseconds ATimeout) const
{
    std::unique_lock<std::mutex> g(FLock);
    return FChanged.wait_for(g, ATimeout, [&] { return FHolding; });
}

void TFakeTrx::ReleaseHeldReply()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        for (TOutgoing& o : FOut)
            o.Held = false;
        FHolding = false;
        FHoldCommand.clear();
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto r = ::write(FWakeFd, &one, sizeof one);
}

bool TFakeTrx::TakeFrame(TByteVec& ACmd)
{
    if (FStyle == TFakeCatStyle::fcsYaesuLegacy) {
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
            const bool keepLast = !FPending.empty() && FPending.back() == 0xFE;
            FPending.erase(FPending.begin(), FPending.end() - (keepLast ? 1 : 0));
            return false;
        }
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

TFakeFault TFakeTrx::TakeFault()
{
    const TFakeFault f = FFault;
    if (f != TFakeFault::ffNone && FFaultCount > 0 && --FFaultCount == 0)
        FFault = TFakeFault::ffNone;
    return f;
}

void TFakeTrx::HandleCommand(const TByteVec& ACmd, TByteVec& AReply, bool& ADrop, bool& ASlow)
{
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
    if (FStyle == TFakeCatStyle::fcsIcom) {
        if (FCivEcho)
            AReply.insert(AReply.end(), ACmd.begin(), ACmd.end());
        if (!AnswerKeyerCiv(ACmd, answer))
            answer = AnswerCiv(ACmd);
    } else if (FStyle == TFakeCatStyle::fcsYaesuLegacy) {
        answer = AnswerLegacy(ACmd);
    } else {
        const std::string text(ACmd.begin(), ACmd.end() - 1);
        if (!AnswerKeyerText(text, answer))
            answer = AnswerText(text);
    }
    AReply.insert(AReply.end(), answer.begin(), answer.end());
}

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

TByteVec TFakeTrx::AnswerText(const std::string& ACmd)
{
    auto& s = FState;
    const bool yaesu = FStyle == TFakeCatStyle::fcsYaesu;
    const bool elecraft = FStyle == TFakeCatStyle::fcsElecraft;
    const int freqDigits = FFreqDigits > 0 ? FFreqDigits : yaesu ? 9 : 11;
    if (ACmd.size() < 2)
        return Bytes("?;");
    std::string name = ACmd.substr(0, 2);
    for (char& c : name)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string arg = ACmd.substr(2);

    if (name == "FA" || name == "FB") {
        std::int64_t& f = name == "FA" ? s.FreqA : s.FreqB;
        if (arg.empty())
            return Bytes(name + Digits(f, freqDigits) + ";");
        if (!AllDigits(arg))
            return Bytes("?;");
        f = std::stoll(arg);
        return {};
    }
    if (name == "MD") {
        if (yaesu) {
            // "MD0;" reads, "MD0x;" sets (x a hex digit).
            if (arg == "0")
                return Bytes(std::string("MD0") + HexDigit(s.Mode) + ";");
            if (arg.size() == 2 && arg[0] == '0' && HexValue(arg[1]) >= 0) {
                s.Mode = HexValue(arg[1]);
                return {};
            }
            return Bytes("?;");
        }
        if (arg.empty())
            return Bytes("MD" + std::to_string(s.Mode) + ";");
        // Radios with two receivers: "MD0;" reads the main one, "MD0x;" sets it.
        if (arg == "0")
            return Bytes("MD0" + std::string(1, HexDigit(s.Mode)) + ";");
        if (arg.size() == 2 && arg[0] == '0' && HexValue(arg[1]) >= 0) {
            s.Mode = HexValue(arg[1]);
            return {};
        }
        if (arg.size() == 1 && AllDigits(arg)) {
            s.Mode = arg[0] - '0';
            return {};
        }
        return Bytes("?;");
    }
    if (name == "IF" && arg.empty()) {
        const std::int64_t f = s.Vfo == 0 ? s.FreqA : s.FreqB;
        if (yaesu) {
            return Bytes("IF001" + Digits(f, 9) + Signed(s.RitOffset, 4) + (s.Rit ? "1" : "0") + (s.Xit ? "1" : "0") +
                         HexDigit(s.Mode) + "0" + "0" + "00" + "0" + ";");
        }
        return Bytes("IF" + Digits(f, 11) + "     " + Signed(s.RitOffset, 4) + (s.Rit ? "1" : "0") +
                     (s.Xit ? "1" : "0") + "0" + "00" + (s.Ptt ? "1" : "0") + std::to_string(s.Mode % 10) +
                     std::to_string(s.Vfo) + "0" + (s.Split ? "1" : "0") + "0" + "00" + " " + ";");
    }
    if (name == "TX") {
        if (yaesu) {
            if (arg.empty())
                return Bytes(std::string("TX") + (s.Ptt ? "1" : "0") + ";");
            if (arg == "0" || arg == "1" || arg == "2") {
                s.Ptt = arg != "0";
                return {};
            }
            return Bytes("?;");
        }
        if (arg.empty() || arg == "0" || arg == "1" || arg == "2") {
            s.Ptt = true;
            return {};
        }
        return Bytes("?;");
    }
    if (name == "RX" && arg.empty()) {
        s.Ptt = false;
        return {};
    }
    if (name == "SM") {
        if (elecraft && arg.empty())
            return Bytes("SM" + Digits(s.SMeter, 4) + ";");
        if (arg == "0")
            return Bytes("SM0" + Digits(s.SMeter, yaesu ? 3 : 4) + ";");
        return Bytes("?;");
    }
    if (name == "RM") {
        if (yaesu && arg.size() == 1 && AllDigits(arg)) {
            const int which = arg[0] - '0';
            const int v = which == 1   ? s.SMeter
                          : which == 4 ? s.AlcMeter
                          : which == 5 ? s.PowerMeter
                          : which == 6 ? s.SwrMeter
                                       : 0;
            return Bytes("RM" + arg + Digits(v, 3) + ";");
        }
        if (!yaesu && arg.empty())
            return Bytes("RM1" + Digits(s.SwrMeter, 4) + ";");
        return Bytes("?;");
    }
    if (name == "FT" || name == "FR") {
        // FT: the transmit VFO (split when it differs from the receive VFO); FR: receive VFO.
        if (arg.empty()) {
            const int v = name == "FR" ? s.Vfo : (s.Split ? 1 - s.Vfo : s.Vfo);
            return Bytes(name + std::to_string(v) + ";");
        }
        if (yaesu && name == "FT" && (arg == "2" || arg == "3")) {
            s.Split = arg == "3"; // NewCAT: 3 transmits on the other VFO
            return {};
        }
        if (arg == "0" || arg == "1") {
            if (name == "FR")
                s.Vfo = arg[0] - '0';
            else
                s.Split = (arg[0] - '0') != s.Vfo;
            return {};
        }
        return Bytes("?;");
    }
    if (name == "DA" && !yaesu) {
        // Kenwood data sub-mode of the current mode.
        if (arg.empty())
            return Bytes(std::string("DA") + (s.DataMode ? "1" : "0") + ";");
        if (arg == "0" || arg == "1") {
            s.DataMode = arg == "1";
            return {};
        }
        return Bytes("?;");
    }
    if (name == "RT" || name == "XT") {
        bool& on = name == "RT" ? s.Rit : s.Xit;
        if (arg.empty())
            return Bytes(name + (on ? "1" : "0") + ";");
        if (arg == "0" || arg == "1") {
            on = arg == "1";
            return {};
        }
        return Bytes("?;");
    }
    if (name == "RC" && arg.empty()) {
        s.RitOffset = 0;
        return {};
    }
    if (yaesu && name == "VS") {
        // NewCAT: the selected VFO.
        if (arg.empty())
            return Bytes("VS" + std::to_string(s.Vfo) + ";");
        if (arg == "0" || arg == "1") {
            s.Vfo = arg[0] - '0';
            return {};
        }
        return Bytes("?;");
    }
    if (yaesu && name == "AB" && arg.empty()) {
        s.FreqB = s.FreqA;
        return {};
    }
    if (yaesu && name == "SV" && arg.empty()) {
        std::swap(s.FreqA, s.FreqB);
        return {};
    }
    if (name == "PC") {
        if (arg.empty())
            return Bytes("PC" + Digits(s.PowerSetting, 3) + ";");
        if (AllDigits(arg)) {
            s.PowerSetting = std::stoi(arg);
            return {};
        }
        return Bytes("?;");
    }
    if (name == "ID" && arg.empty()) {
        const auto it = FTextValues.find("ID");
        if (it != FTextValues.end())
            return Bytes("ID" + it->second + ";");
        return Bytes(yaesu ? "ID0570;" : elecraft ? "ID017;" : "ID020;");
    }
    if (FTextWriteOnly.count(name)) {
        if (!arg.empty())
            FTextValues[name] = arg;
        return {};
    }
    const auto it = FTextValues.find(name);
    if (it == FTextValues.end())
        return Bytes(name == "AI" ? (arg.empty() ? "AI0;" : "") : "?;");
    if (arg.empty())
        return Bytes(name + it->second + ";");
    it->second = arg;
    return {};
}

// ---- CI-V ----

TByteVec TFakeTrx::AnswerCiv(const TByteVec& AFrame)
{
    // FE FE to from cmd [sub/data...] FD
    if (AFrame.size() < 6)
        return {};
    const std::uint8_t to = AFrame[2];
    const std::uint8_t from = AFrame[3];
    if (to != FCivAddress && to != 0x00)
        return {};
    if (TByteVec table; AnswerCivValue(AFrame, table))
        return table;
    const std::uint8_t cmd = AFrame[4];
    const TByteVec data(AFrame.begin() + 5, AFrame.end() - 1);
    auto& s = FState;
    auto frame = [&](std::initializer_list<std::uint8_t> AHead, const TByteVec& ABody = {}) {
        TByteVec out{0xFE, 0xFE, from, FCivAddress};
        out.insert(out.end(), AHead.begin(), AHead.end());
        out.insert(out.end(), ABody.begin(), ABody.end());
        out.push_back(0xFD);
        return out;
    };
    const TByteVec ok = frame({0xFB});
    const TByteVec ng = frame({0xFA});
    std::int64_t& cur = s.Vfo == 0 ? s.FreqA : s.FreqB;
    std::int64_t& other = s.Vfo == 0 ? s.FreqB : s.FreqA;

    switch (cmd) {
    case 0x00: // transceive frequency: no answer
        if (data.size() >= 5)
            cur = BcdToFreq(data.data(), 5);
        return {};
    case 0x01:
        if (!data.empty())
            s.Mode = data[0];
        return {};
    case 0x03:
        return data.empty() ? frame({0x03}, FreqToBcd(cur)) : ng;
    case 0x04:
        return data.empty() ? frame({0x04, std::uint8_t(s.Mode), std::uint8_t(s.IcomFilter)}) : ng;
    case 0x05:
        if (data.size() != 5)
            return ng;
        cur = BcdToFreq(data.data(), 5);
        return ok;
    case 0x06:
        if (data.empty() || data.size() > 2)
            return ng;
        s.Mode = data[0];
        if (data.size() == 2)
            s.IcomFilter = data[1];
        return ok;
    case 0x07:
        if (data.empty())
            return ok;
        if (data[0] == 0x00 || data[0] == 0x01)
            s.Vfo = data[0];
        else if (data[0] == 0xA0)
            other = cur;
        else if (data[0] == 0xB0)
            std::swap(s.FreqA, s.FreqB);
        else
            return ng;
        return ok;
    case 0x0F:
        if (data.empty())
            return frame({0x0F, std::uint8_t(s.Split ? 1 : 0)});
        if (data[0] > 1)
            return ng;
        s.Split = data[0] == 1;
        return ok;
    case 0x15: {
        if (data.size() != 1)
            return ng;
        const int v = data[0] == 0x02   ? s.SMeter
                      : data[0] == 0x11 ? s.PowerMeter
                      : data[0] == 0x12 ? s.SwrMeter
                      : data[0] == 0x13 ? s.AlcMeter
                                        : -1;
        if (v < 0)
            return ng;
        return frame({0x15, data[0]}, LevelToBcd(v));
    }
    case 0x19:
        if (data.size() == 1 && data[0] == 0x00)
            return frame({0x19, 0x00, FCivAddress});
        return ng;
    case 0x1C:
        if (data.empty() || data[0] != 0x00)
            return ng;
        if (data.size() == 1)
            return frame({0x1C, 0x00, std::uint8_t(s.Ptt ? 1 : 0)});
        s.Ptt = data[1] != 0;
        return ok;
    case 0x21: {
        // 21 00: RIT offset (two BCD bytes, least significant first, then the sign);
        // 21 01: RIT on/off; 21 02: XIT on/off.
        if (data.empty() || data[0] > 2)
            return ng;
        if (data[0] == 0x00) {
            if (data.size() == 1) {
                const int a = s.RitOffset < 0 ? -s.RitOffset : s.RitOffset;
                return frame({0x21, 0x00}, {std::uint8_t(((a / 10) % 10) << 4 | a % 10),
                                            std::uint8_t(((a / 1000) % 10) << 4 | (a / 100) % 10),
                                            std::uint8_t(s.RitOffset < 0 ? 1 : 0)});
            }
            if (data.size() != 4)
                return ng;
            const int a = int(BcdToFreq(data.data() + 1, 2));
            s.RitOffset = data[3] ? -a : a;
            return ok;
        }
        bool& flag = data[0] == 0x01 ? s.Rit : s.Xit;
        if (data.size() == 1)
            return frame({0x21, data[0], std::uint8_t(flag ? 1 : 0)});
        if (data.size() != 2 || data[1] > 1)
            return ng;
        flag = data[1] == 1;
        return ok;
    }
    case 0x26: {
        // 26 00: mode, data sub-mode and filter of the selected VFO (26 01: unselected).
        if (data.empty() || data[0] > 1)
            return ng;
        if (data.size() == 1)
            return frame(
                {0x26, data[0], std::uint8_t(s.Mode), std::uint8_t(s.IcomData ? 1 : 0), std::uint8_t(s.IcomFilter)});
        if (data.size() != 4)
            return ng;
        if (data[0] == 0x00) {
            s.Mode = data[1];
            s.IcomData = data[2] != 0;
            s.IcomFilter = data[3];
        }
        return ok;
    }
    case 0x25: {
        if (data.empty() || data[0] > 1)
            return ng;
        std::int64_t& f = data[0] == 0 ? cur : other;
        if (data.size() == 1)
            return frame({0x25, data[0]}, FreqToBcd(f));
        if (data.size() != 6)
            return ng;
        f = BcdToFreq(data.data() + 1, 5);
        return ok;
    }
    default:
        return ng;
    }
}

bool TFakeTrx::AnswerCivValue(const TByteVec& AFrame, TByteVec& AReply)
{
    const TByteVec body(AFrame.begin() + 4, AFrame.end() - 1);
    const TByteVec* key = nullptr;
    for (const auto& [command, value] : FCivValues)
        if (body.size() >= command.size() && std::equal(command.begin(), command.end(), body.begin()) &&
            (!key || command.size() > key->size()))
            key = &command;
    if (!key)
        return false;
    TByteVec& value = FCivValues[*key];
    AReply = {0xFE, 0xFE, AFrame[3], FCivAddress};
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
    AReply.clear();
    if ((ACmd == "KY0" && !elecraft) || (ACmd == "\x04" && elecraft)) {
        k.Sending = false;
        ++k.Stops;
        return true;
    }
    if (ACmd.rfind("KS", 0) == 0 && ACmd.size() == 5 && AllDigits(ACmd.substr(2))) {
        k.Wpm = std::stoi(ACmd.substr(2));
        return true;
    }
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
        if (!elecraft && piece.size() != 24) {
            AReply = {'?', ';'};
            return true;
        }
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
    const TByteVec data(AFrame.begin() + 5, AFrame.end() - 1);
    if (cmd == 0x17) {
        if (data.size() == 1 && data[0] == 0xFF) {
            k.Sending = false;
            ++k.Stops;
        } else {
            k.Sent.append(data.begin(), data.end());
            ++k.Pieces;
            k.Sending = true;
        }
    } else if (cmd == 0x14 && data.size() == 3 && data[0] == 0x0C) {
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

void TFakeTrx::Update(const std::function<void(TFakeTrxState&)>& AChange)
{
    std::lock_guard<std::mutex> g(FLock);
    AChange(FState);
}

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

void TFakeTrx::SetCivValue(const TByteVec& ACommand, const TByteVec& AValue)
{
    std::lock_guard<std::mutex> g(FLock);
    FCivValues[ACommand] = AValue;
}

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

void TFakeTrx::DropConnection()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        FDropRequested = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto r = ::write(FWakeFd, &one, sizeof one);
}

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

void TFakeTrx::ClearRecords()
{
    std::lock_guard<std::mutex> g(FLock);
    FReceived.clear();
    FCommands.clear();
}

bool TFakeTrx::WaitForCommands(std::size_t ACount, std::chrono::milliseconds ATimeout) const
{
    std::unique_lock<std::mutex> g(FLock);
    return FChanged.wait_for(g, ATimeout, [&] { return FCommands.size() >= ACount; });
}

bool TFakeTrx::WaitForConnections(std::size_t ACount, std::chrono::milliseconds ATimeout) const
{
    std::unique_lock<std::mutex> g(FLock);
    return FChanged.wait_for(g, ATimeout, [&] { return FConnections >= ACount; });
}

void TFakeTrx::SetOnReceived(std::function<void(const std::uint8_t*, std::size_t)> AHandler)
{
    std::lock_guard<std::mutex> g(FLock);
    FOnReceived = std::move(AHandler);
}

} // namespace Support
