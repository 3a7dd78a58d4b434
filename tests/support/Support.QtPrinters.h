#pragma once
// Readable failure messages for Qt values, one definition for every test program:
// a test file that printed its own would clash with its neighbours once the files of
// a program compile in one batch.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <ostream>
#include <string>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& AText, std::ostream* AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

inline void PrintTo(const QStringList& AList, std::ostream* AOut)
{
    *AOut << '{';
    for (qsizetype i = 0; i < AList.size(); ++i)
        *AOut << (i ? ", \"" : "\"") << AList[i].toStdString() << '"';
    *AOut << '}';
}

inline void PrintTo(const QByteArray& ABytes, std::ostream* AOut)
{
    *AOut << '"' << ABytes.toStdString() << '"';
}

inline void PrintTo(const QDateTime& AValue, std::ostream* AOut)
{
    *AOut << (AValue.isValid() ? AValue.toUTC().toString(Qt::ISODateWithMs).toStdString() : std::string("(unset)"));
}
QT_END_NAMESPACE
