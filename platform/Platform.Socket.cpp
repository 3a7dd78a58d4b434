/*
 * Converts between QString and the base socket layer's strings: error messages are decoded from
 * the locale's encoding, the other texts as UTF-8.
 */
#include "Platform.Socket.h"

namespace Platform::Socket {

QString ErrorMessage(int AErrno)
{
    return QString::fromLocal8Bit(Base::Socket::ErrorMessage(AErrno));
}

QString ErrorName(int AErrno)
{
    return QString::fromStdString(Base::Socket::ErrorName(AErrno));
}

bool IsIPv4Literal(const QString& AHost)
{
    return Base::Socket::IsIPv4Literal(AHost.toStdString());
}

bool TTcpSocket::PeerEndpoint(QString& AAddress, std::uint16_t& APort) const
{
    std::string address;
    // On failure AAddress keeps its old value.
    if (!Base::Socket::TTcpSocket::PeerEndpoint(address, APort))
        return false;
    AAddress = QString::fromStdString(address);
    return true;
}

} // namespace Platform::Socket
