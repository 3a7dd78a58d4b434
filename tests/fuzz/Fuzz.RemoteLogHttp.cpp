// A remote log TCP session's bytes, arriving in two reads split where the first
// byte says: the HTTP request reader (with and without the Host check) or the raw
// record reader, whichever the session turns out to be.
#include "Model.RemoteLog.h"

#include <QString>

#include <cstdint>
#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    if (ASize == 0)
        return 0;
    const char* data = reinterpret_cast<const char*>(AData) + 1;
    const qsizetype size = qsizetype(ASize - 1);
    const qsizetype split = size == 0 ? 0 : qsizetype(AData[0]) % (size + 1);
    Model::RemoteLog::TTcpSessionBuffer buffer;
    for (const auto& [from, count] : {std::pair<qsizetype, qsizetype>{0, split}, {split, size - split}}) {
        buffer.Append(data + from, count);
        if (buffer.IsHttp() || buffer.MayBeHttp()) {
            (void)buffer.TakeHttpRequest(true);
            (void)buffer.TakeHttpRequest(false);
        } else {
            QString record;
            while (buffer.TakeRawRecord(record)) {
            }
        }
    }
    (void)buffer.TakeLeftover();
    return 0;
}
