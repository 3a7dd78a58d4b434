#pragma once
// Readable failure messages for Qt texts in the tests of this folder.
#include <QString>
#include <QStringList>

#include <ostream>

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
QT_END_NAMESPACE
