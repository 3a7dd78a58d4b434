// The callbook replies' element reader on any text, for every element the QRZ and
// HamQTH clients and the prefix service read: no control character may come out.
#include "Service.ExternalServiceClient.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    static const char* const KElements[] = {
        "Key", "Error", "SubExp", "call", "fname", "name", "nickname", "addr1", "addr2", "state", "zip", "country",
        "lat", "lon", "grid", "cqzone", "ituzone", "dxcc", "class", "efdate", "expdate", "session_id", "error",
        "callsign", "nick", "adr_name", "adr_street1", "adr_city", "qth", "us_state", "continent", "cq", "itu",
        "latitude", "longitude", "details", "utc", "waz", "adif", "lng"};
    const QString xml = QString::fromUtf8(reinterpret_cast<const char*>(AData), qsizetype(ASize));
    for (const char* element : KElements) {
        const QString value = Service::ExternalServiceClient::ExtractXmlTag(xml, QLatin1String(element));
        for (const QChar c : value)
            if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
                std::abort();
    }
    return 0;
}
