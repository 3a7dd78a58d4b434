// The JSON reader on any bytes, and the writer's re-layout judged by it: the
// writer takes exactly what the reader reads, and what it writes, even one level
// down inside another document, reads back.
#include "Model.Json.h"
#include "Model.JsonWriter.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    const QByteArray bytes(reinterpret_cast<const char*>(AData), qsizetype(ASize));
    const bool read = Model::Json::Parse(QString::fromUtf8(bytes)).has_value();
    const QString laidOut = Model::JsonWriter::Relayout(bytes, 2);
    if (read == laidOut.isEmpty())
        std::abort();
    if (read && !Model::Json::Parse(laidOut))
        std::abort();
    const QString nested = Model::JsonWriter::Relayout(bytes, 0, 1);
    if (!nested.isEmpty() && !Model::Json::Parse(QLatin1Char('[') + nested + QLatin1Char(']')))
        std::abort();
    return 0;
}
