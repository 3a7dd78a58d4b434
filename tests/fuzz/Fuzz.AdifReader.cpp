// The ADIF reader on any text.
#include "Model.ContactLog.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

// Decodes the input as UTF-8 and parses it against a fixed noon clock, so the same bytes repeat
// the same run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(AData), qsizetype(ASize));
    const QDateTime now(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    (void)Model::ContactLog::ParseAdifText(text, now);
    return 0;
}
