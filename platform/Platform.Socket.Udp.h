#pragma once
// The UDP side of the socket layer: a socket bound to one address and port that
// receives datagrams with their sender, waits that a wake event can interrupt,
// and single-datagram sends to a host by name or address.
//
// One thread receives; Close needs the socket to itself (join the receiver first).
#include "Platform.Socket.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace Platform::Socket {

class TUdpSocket
{
public:
    TUdpSocket() = default;
    ~TUdpSocket();
    TUdpSocket(const TUdpSocket&) = delete;
    TUdpSocket& operator=(const TUdpSocket&) = delete;

    // Binds AAddress (an IPv4 literal; "0.0.0.0" is every interface) and APort (0
    // picks a free port; Port() tells which). LastErrorText() says why not.
    bool Bind(std::uint16_t APort, const QString& AAddress = QStringLiteral("127.0.0.1"));
    bool IsOpen() const noexcept { return FFd >= 0; }
    std::uint16_t Port() const noexcept { return FPort; }

    // Waits for a datagram for at most ATimeout (negative = no limit).
    TWaitResult WaitReadable(TMs ATimeout, const TWakeEvent* AWake = nullptr);
    // Takes one datagram. The result is its full length, which is above ASize when
    // the datagram did not fit (the rest is gone); -1 on error (EAGAIN included).
    std::ptrdiff_t ReceiveFrom(char* ABuffer, std::size_t ASize, QString& AAddress, std::uint16_t& APort);
    // Asks for a receive buffer of ABytes, past net.core.rmem_max where the process
    // may; the size the kernel granted (which counts its bookkeeping too), or -1.
    int SetReceiveBuffer(int ABytes);
    // From now on ReceiveFrom also reads the kernel's count of datagrams this
    // socket dropped because its receive buffer was full (SO_RXQ_OVFL).
    bool EnableDropCount();
    // That count as of the last datagram received: it only grows, and wraps at 2^32.
    std::uint32_t KernelDrops() const noexcept { return FKernelDrops; }
    // Sends AData as one datagram to AHost (an IPv4 literal or a name, looked up
    // for IPv4 on this thread) and APort. False with LastErrorText() on failure.
    bool SendTo(const QString& AHost, std::uint16_t APort, const QByteArray& AData);

    void Close() noexcept;
    const QString& LastErrorText() const noexcept { return FLastErrorText; }

private:
    int FFd = -1;
    std::uint16_t FPort = 0;
    bool FDropCount = false;
    std::uint32_t FKernelDrops = 0;
    QString FLastErrorText;
};

} // namespace Platform::Socket
