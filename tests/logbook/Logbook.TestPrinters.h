/*
 * Overloads that let GoogleTest print Qt strings, byte arrays and times as readable text when a
 * check fails.
 */
#pragma once
// Readable failure messages for Qt values in the logbook tests.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <ostream>

// Argument-dependent lookup finds PrintTo only in the namespace of the Qt type, hence this
// wrapper.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& AText, std::ostream* AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

inline void PrintTo(const QByteArray& ABytes, std::ostream* AOut)
{
    *AOut << '"' << ABytes.toStdString() << '"';
}

// Times print in UTC with milliseconds.
inline void PrintTo(const QDateTime& AValue, std::ostream* AOut)
{
    *AOut << (AValue.isValid() ? AValue.toUTC().toString(Qt::ISODateWithMs).toStdString() : std::string("(unset)"));
}
QT_END_NAMESPACE
