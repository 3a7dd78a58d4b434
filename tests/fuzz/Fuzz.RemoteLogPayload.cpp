// A remote log text payload: the JSON, contact XML (N1MM) and ADIF readers behind
// the one entry that tells them apart.
#include "Model.RemoteLog.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(AData), qsizetype(ASize));
    const QDateTime now(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    (void)Model::RemoteLog::ParseTextPayload(text, now);
    return 0;
}
