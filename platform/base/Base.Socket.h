#pragma once
// The one socket layer of the program and its companions: a TCP client whose connect
// never waits longer than the time-out it is given (name look-up included), poll-based
// reads and writes that a wake event can interrupt, and a TCP listener. Texts are UTF-8
// and error texts the system's own.
//
// A TTcpSocket may be read (WaitReadable, Receive) on one thread while another sends
// (SendAll): the two sides keep separate error records. Connect and Close need the
// socket to themselves. A TWakeEvent may be signalled from any thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Base::Socket {

using TMs = std::chrono::milliseconds;

// The system's message for an errno value ("Connection refused").
std::string ErrorMessage(int AErrno);
// The symbolic name of an errno value ("ECONNREFUSED"); "E<number>" when unknown.
std::string ErrorName(int AErrno);

// Exactly four dot-separated parts, each a decimal integer 0..255 ("192.0.2.1").
bool IsIPv4Literal(std::string_view AHost);
// An IPv4 literal in 127.0.0.0/8: a sender on this machine.
bool IsLoopbackIPv4(std::string_view AAddress);
// The IPv4 address and port a socket is bound to (getsockname); false when unknown.
bool LocalEndpoint(int AFd, std::string& AAddress, std::uint16_t& APort);

// A counter-style eventfd: Signal() makes Fd() readable until Reset().
class TWakeEvent
{
public:
    TWakeEvent();
    ~TWakeEvent();
    TWakeEvent(const TWakeEvent&) = delete;
    TWakeEvent& operator=(const TWakeEvent&) = delete;

    void Signal() noexcept;
    void Reset() noexcept;
    bool IsSignalled() const noexcept;
    int Fd() const noexcept { return FFd; }

private:
    int FFd = -1;
};

enum class TWaitResult
{
    wrReady,   // the socket is ready (or has hung up: the next read tells)
    wrTimeout, // the time-out passed
    wrWoken,   // the wake event was signalled
    wrError    // poll failed; LastError() holds errno
};

// Polls AFd for AEvents (POLLIN, POLLOUT) and AWake; ATimeoutMs < 0 waits without
// limit. ARevents, when given, receives what poll reported for AFd.
TWaitResult PollWithWake(int AFd, short AEvents, int ATimeoutMs, const TWakeEvent* AWake, int& AErrno,
                         short* ARevents = nullptr);

// Waits up to ATimeoutMs for any of AFds (negative entries are skipped) to be
// readable or hung up; true when one is. A signal ends the wait early (false).
bool WaitAnyReadable(std::span<const int> AFds, int ATimeoutMs);
// The same wait, telling which: bit i is set when AFds[i] is readable or hung up (the
// first 16 entries); 0 on time-out, a signal or a failed poll (whose errno goes to
// AErrno when given; 0 otherwise).
std::uint32_t WaitReadableMask(std::span<const int> AFds, int ATimeoutMs, int* AErrno = nullptr);

class TTcpSocket
{
public:
    TTcpSocket() = default;
    // Takes ownership of a connected descriptor (from an accept).
    explicit TTcpSocket(int AFd) noexcept;
    ~TTcpSocket();
    TTcpSocket(TTcpSocket&& AOther) noexcept;
    TTcpSocket& operator=(TTcpSocket&& AOther) noexcept;
    TTcpSocket(const TTcpSocket&) = delete;
    TTcpSocket& operator=(const TTcpSocket&) = delete;

    // Connects to AHost:APort within ATimeout. An IPv4 literal is connected by address;
    // any other host is resolved first (on a helper thread, so the time-out holds).
    // AWake, when given, aborts the attempt early (the result is false, LastError()
    // ECANCELED). On failure LastErrorText() holds the reason.
    bool Connect(const std::string& AHost, std::uint16_t APort, TMs ATimeout, const TWakeEvent* AWake = nullptr);

    bool IsOpen() const noexcept { return FFd >= 0; }
    int Fd() const noexcept { return FFd; }

    // Bounds every SendAll: the whole buffer must have left within this time.
    void SetSendTimeout(TMs ATimeout) noexcept { FSendTimeout = ATimeout; }
    // False on failure; LastSendError() holds errno.
    bool SendAll(const char* AData, std::size_t ASize);
    bool SendAll(std::span<const char> AData) { return SendAll(AData.data(), AData.size()); }
    // One non-blocking send: the bytes taken (0 when the kernel's buffer is full), or
    // -1 with LastSendError().
    std::ptrdiff_t SendSome(const char* AData, std::size_t ASize);

    // Waits for data (or a hang-up) for at most ATimeout (negative = no limit);
    // wrError leaves errno in LastRecvError().
    TWaitResult WaitReadable(TMs ATimeout, const TWakeEvent* AWake = nullptr);
    // > 0 bytes read; 0 = the peer closed; -1 = error (LastRecvError()), EAGAIN included.
    std::ptrdiff_t Receive(char* ABuffer, std::size_t ASize);

    void Close() noexcept;
    // Ends both directions without releasing the descriptor, so a thread waiting
    // on it or sending through it returns at once; safe from any thread.
    void Shutdown() noexcept;
    // The remote IPv4 address and port of a connected socket; false when unknown.
    bool PeerEndpoint(std::string& AAddress, std::uint16_t& APort) const;

    // The reason the last Connect failed.
    int LastError() const noexcept { return FLastError; }
    const std::string& LastErrorText() const noexcept { return FLastErrorText; }
    int LastSendError() const noexcept { return FSendErrno; }
    int LastRecvError() const noexcept { return FRecvErrno; }

private:
    void SetError(int AErrno);
    void SetError(int AErrno, std::string AText);

    int FFd = -1;
    TMs FSendTimeout{1500};
    int FLastError = 0;
    std::string FLastErrorText;
    int FSendErrno = 0;
    int FRecvErrno = 0;
};

inline constexpr const char* kLoopback = "127.0.0.1";

// A listening TCP socket; 127.0.0.1 unless another address is given.
class TTcpListener
{
public:
    TTcpListener() = default;
    ~TTcpListener();
    TTcpListener(const TTcpListener&) = delete;
    TTcpListener& operator=(const TTcpListener&) = delete;

    // APort 0 picks a free port; Port() tells which.
    bool Listen(std::uint16_t APort = 0, const std::string& AAddress = kLoopback, int ABacklog = 8);
    std::uint16_t Port() const noexcept { return FPort; }
    bool IsListening() const noexcept { return FFd >= 0; }
    int Fd() const noexcept { return FFd; }

    // Waits up to ATimeout (negative = no limit) for one client; an unopened socket on
    // time-out, wake-up or error.
    TTcpSocket Accept(TMs ATimeout, const TWakeEvent* AWake = nullptr);
    void Close() noexcept;

    const std::string& LastErrorText() const noexcept { return FLastErrorText; }
    // errno of the last failed Listen or Accept.
    int LastErrno() const noexcept { return FLastErrno; }

private:
    int FFd = -1;
    std::uint16_t FPort = 0;
    std::string FLastErrorText;
    int FLastErrno = 0;
};

// A UDP socket bound to one address and port that receives datagrams with their
// sender, waits that a wake event can interrupt, and single-datagram sends to a host
// by name or address. One thread receives; Close needs the socket to itself.
class TUdpSocket
{
public:
    TUdpSocket() = default;
    ~TUdpSocket();
    TUdpSocket(const TUdpSocket&) = delete;
    TUdpSocket& operator=(const TUdpSocket&) = delete;

    // Binds AAddress (an IPv4 literal; "0.0.0.0" is every interface) and APort (0
    // picks a free port; Port() tells which). LastErrorText() says why not.
    bool Bind(std::uint16_t APort, const std::string& AAddress = kLoopback);
    bool IsOpen() const noexcept { return FFd >= 0; }
    std::uint16_t Port() const noexcept { return FPort; }
    int Fd() const noexcept { return FFd; }

    // Waits for a datagram for at most ATimeout (negative = no limit).
    TWaitResult WaitReadable(TMs ATimeout, const TWakeEvent* AWake = nullptr);
    // Takes one datagram. The result is its full length, which is above ASize when
    // the datagram did not fit (the rest is gone); -1 on error (EAGAIN included).
    std::ptrdiff_t ReceiveFrom(char* ABuffer, std::size_t ASize, std::string& AAddress, std::uint16_t& APort);
    // Asks for a receive buffer of ABytes, past net.core.rmem_max where the process
    // may; the size the kernel granted (which counts its bookkeeping too), or -1.
    int SetReceiveBuffer(int ABytes);
    // From now on ReceiveFrom also reads the kernel's count of datagrams this
    // socket dropped because its receive buffer was full (SO_RXQ_OVFL).
    bool EnableDropCount();
    // Allows SendTo a broadcast address (SO_BROADCAST).
    bool EnableBroadcast();
    // That count as of the last datagram received: it only grows, and wraps at 2^32.
    std::uint32_t KernelDrops() const noexcept { return FKernelDrops; }
    // Sends AData as one datagram to AHost (an IPv4 literal or a name, looked up
    // for IPv4 on this thread) and APort. False with LastErrorText() on failure.
    bool SendTo(const std::string& AHost, std::uint16_t APort, std::span<const char> AData);

    void Close() noexcept;
    const std::string& LastErrorText() const noexcept { return FLastErrorText; }
    // errno of the last failed Bind, ReceiveFrom or SendTo.
    int LastErrno() const noexcept { return FLastErrno; }

private:
    int FFd = -1;
    int FLastErrno = 0;
    std::uint16_t FPort = 0;
    bool FDropCount = false;
    std::uint32_t FKernelDrops = 0;
    std::string FLastErrorText;
};

} // namespace Base::Socket
