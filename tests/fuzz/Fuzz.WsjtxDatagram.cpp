// The WSJT-X datagram reader on any bytes, as one datagram.
#include "Model.RemoteLog.h"

#include <QByteArray>
#include <QDateTime>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    const QByteArray bytes(reinterpret_cast<const char*>(AData), qsizetype(ASize));
    const QDateTime now(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    Model::RemoteLog::TWsjtxDatagram datagram;
    (void)Model::RemoteLog::TryParseWsjtxDatagram(bytes, std::int32_t(bytes.size()), datagram, now);
    return 0;
}
