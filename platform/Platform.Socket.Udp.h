#pragma once
// The UDP side of the socket layer with QString hosts and texts and QByteArray
// datagrams; Base.Socket.h says what it does and on which threads.
#include "Platform.Socket.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace Platform::Socket {

class TUdpSocket : public Base::Socket::TUdpSocket
{
public:
    bool Bind(std::uint16_t APort, const QString& AAddress = QStringLiteral("127.0.0.1"))
    {
        return Base::Socket::TUdpSocket::Bind(APort, AAddress.toStdString());
    }
    std::ptrdiff_t ReceiveFrom(char* ABuffer, std::size_t ASize, QString& AAddress, std::uint16_t& APort);
    bool SendTo(const QString& AHost, std::uint16_t APort, const QByteArray& AData)
    {
        return Base::Socket::TUdpSocket::SendTo(AHost.toStdString(), APort,
                                                std::span<const char>(AData.constData(), std::size_t(AData.size())));
    }
    QString LastErrorText() const { return QString::fromLocal8Bit(Base::Socket::TUdpSocket::LastErrorText()); }
};

} // namespace Platform::Socket
