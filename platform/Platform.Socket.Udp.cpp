/*
 * Receives through the base UDP socket and converts the sender's address to QString, leaving
 * AAddress untouched when the result is negative.
 */
#include "Platform.Socket.Udp.h"

namespace Platform::Socket {

std::ptrdiff_t TUdpSocket::ReceiveFrom(char* ABuffer, std::size_t ASize, QString& AAddress, std::uint16_t& APort)
{
    std::string address;
    const std::ptrdiff_t n = Base::Socket::TUdpSocket::ReceiveFrom(ABuffer, ASize, address, APort);
    if (n >= 0)
        AAddress = QString::fromStdString(address);
    return n;
}

} // namespace Platform::Socket
