#pragma once
// The program's side of the one socket layer (Base.Socket): the same sockets with
// QString hosts and error texts and QByteArray sends, so Qt callers need no
// conversions. What the sockets do, and which thread may do it, is said in
// Base.Socket.h.
#include "Base.Socket.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace Platform::Socket {

using Base::Socket::TMs;
using Base::Socket::TWaitResult;

// A class of its own (not an alias), so headers may declare it ahead.
class TWakeEvent : public Base::Socket::TWakeEvent
{
};

// The system's message for an errno value ("Connection refused").
QString ErrorMessage(int AErrno);
// The symbolic name of an errno value ("ECONNREFUSED"); "E<number>" when unknown.
QString ErrorName(int AErrno);

// Exactly four dot-separated parts, each a decimal integer 0..255 ("192.0.2.1").
bool IsIPv4Literal(const QString& AHost);

class TTcpSocket : public Base::Socket::TTcpSocket
{
public:
    TTcpSocket() = default;
    explicit TTcpSocket(int AFd) noexcept : Base::Socket::TTcpSocket(AFd) {}
    TTcpSocket(Base::Socket::TTcpSocket&& ASocket) noexcept : Base::Socket::TTcpSocket(std::move(ASocket)) {}

    bool Connect(const QString& AHost, std::uint16_t APort, TMs ATimeout, const TWakeEvent* AWake = nullptr)
    {
        return Base::Socket::TTcpSocket::Connect(AHost.toStdString(), APort, ATimeout, AWake);
    }
    bool SendAll(const char* AData, std::size_t ASize) { return Base::Socket::TTcpSocket::SendAll(AData, ASize); }
    bool SendAll(const QByteArray& AData) { return SendAll(AData.constData(), std::size_t(AData.size())); }
    bool PeerEndpoint(QString& AAddress, std::uint16_t& APort) const;
    QString LastErrorText() const { return QString::fromLocal8Bit(Base::Socket::TTcpSocket::LastErrorText()); }
};

// A listening TCP socket; 127.0.0.1 unless another address is given.
class TTcpListener : public Base::Socket::TTcpListener
{
public:
    bool Listen(std::uint16_t APort = 0, const QString& AAddress = QStringLiteral("127.0.0.1"), int ABacklog = 8)
    {
        return Base::Socket::TTcpListener::Listen(APort, AAddress.toStdString(), ABacklog);
    }
    TTcpSocket Accept(TMs ATimeout, const TWakeEvent* AWake = nullptr)
    {
        return TTcpSocket(Base::Socket::TTcpListener::Accept(ATimeout, AWake));
    }
    QString LastErrorText() const { return QString::fromLocal8Bit(Base::Socket::TTcpListener::LastErrorText()); }
};

} // namespace Platform::Socket
