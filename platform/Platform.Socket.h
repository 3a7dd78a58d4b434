#pragma once
// The program's one socket layer: a TCP client whose connect never waits longer than
// the time-out it is given (name look-up included), poll-based reads and writes that a
// wake event can interrupt, and a TCP listener. Error texts are the system's own.
//
// A TTcpSocket may be read (WaitReadable, Receive) on one thread while another sends
// (SendAll): the two sides keep separate error records. Connect and Close need the
// socket to themselves. A TWakeEvent may be signalled from any thread.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Platform::Socket {

using TMs = std::chrono::milliseconds;

// The system's message for an errno value ("Connection refused").
QString ErrorMessage(int AErrno);
// The symbolic name of an errno value ("ECONNREFUSED"); "E<number>" when unknown.
QString ErrorName(int AErrno);

// Exactly four dot-separated parts, each a decimal integer 0..255 ("192.0.2.1").
bool IsIPv4Literal(const QString& AHost);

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
    bool Connect(const QString& AHost, std::uint16_t APort, TMs ATimeout, const TWakeEvent* AWake = nullptr);

    bool IsOpen() const noexcept { return FFd >= 0; }
    int Fd() const noexcept { return FFd; }

    // Bounds every SendAll: the whole buffer must have left within this time.
    void SetSendTimeout(TMs ATimeout) noexcept { FSendTimeout = ATimeout; }
    // False on failure; LastSendError() holds errno.
    bool SendAll(const char* AData, std::size_t ASize);
    bool SendAll(const QByteArray& AData) { return SendAll(AData.constData(), std::size_t(AData.size())); }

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
    bool PeerEndpoint(QString& AAddress, std::uint16_t& APort) const;

    // The reason the last Connect failed.
    int LastError() const noexcept { return FLastError; }
    const QString& LastErrorText() const noexcept { return FLastErrorText; }
    int LastSendError() const noexcept { return FSendErrno; }
    int LastRecvError() const noexcept { return FRecvErrno; }

private:
    void SetError(int AErrno);
    void SetError(int AErrno, const QString& AText);

    int FFd = -1;
    TMs FSendTimeout{1500};
    int FLastError = 0;
    QString FLastErrorText;
    int FSendErrno = 0;
    int FRecvErrno = 0;
};

// A listening TCP socket; 127.0.0.1 unless another address is given.
class TTcpListener
{
public:
    TTcpListener() = default;
    ~TTcpListener();
    TTcpListener(const TTcpListener&) = delete;
    TTcpListener& operator=(const TTcpListener&) = delete;

    // APort 0 picks a free port; Port() tells which.
    bool Listen(std::uint16_t APort = 0, const QString& AAddress = QStringLiteral("127.0.0.1"), int ABacklog = 8);
    std::uint16_t Port() const noexcept { return FPort; }
    bool IsListening() const noexcept { return FFd >= 0; }
    int Fd() const noexcept { return FFd; }

    // Waits up to ATimeout (negative = no limit) for one client; an unopened socket on
    // time-out, wake-up or error.
    TTcpSocket Accept(TMs ATimeout, const TWakeEvent* AWake = nullptr);
    void Close() noexcept;

    const QString& LastErrorText() const noexcept { return FLastErrorText; }

private:
    int FFd = -1;
    std::uint16_t FPort = 0;
    QString FLastErrorText;
};

} // namespace Platform::Socket
