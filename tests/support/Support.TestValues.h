#pragma once
// Small value makers many test files use, defined once so that the files of a test
// program can compile in one batch.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <string>

namespace Support {

inline QString Q(const char* AUtf8)
{
    return QString::fromUtf8(AUtf8);
}

inline QDateTime Utc(int AYear, int AMonth, int ADay, int AHour = 0, int AMinute = 0, int ASecond = 0, int AMs = 0)
{
    return QDateTime(QDate(AYear, AMonth, ADay), QTime(AHour, AMinute, ASecond, AMs), Qt::UTC);
}

inline std::string S(const QString& AText)
{
    return AText.toStdString();
}

} // namespace Support
