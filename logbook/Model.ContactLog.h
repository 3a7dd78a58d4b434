#pragma once
// The contact record every part of the program hands around, the rules that
// bring free-form field texts into one canonical shape, and the exchange forms
// other station programs speak: ADIF (written and read), the "<contactinfo>" XML
// datagram and JSON contacts (read). Everything here is a pure function: no
// state, no errors raised; unusable input gives an empty text, 0 or false.
//
// Texts are trimmed of every character of code 32 or below, case changes touch
// ASCII letters only, and numbers are written and read with "." whatever the
// locale. Date-times are UTC; an invalid QDateTime (or 1899-12-30) is "unset".
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>

namespace Model::ContactLog {

struct TContactRecord
{
    std::int64_t Id = 0; // 0 or less: not stored yet
    QString Callsign;
    QDateTime ContactTimeUTC;
    double FrequencyKHz = 0;
    QString Band;
    QString Mode;
    QString Submode;
    QString RstSent;
    QString RstRcvd;
    QString PowerWatts;
    QString OperatorName;
    QString Location;
    QString Country;
    QString GridSquare;
    QString ActivityRef; // ADIF SIG_INFO
    QString SpotSource;  // ADIF SIG
    QString Notes;
    QString StationCallsign;
    QString OperatorCallsign;
    QString MyGridSquare;
    QString MyLocationName; // ADIF MY_CITY
    QString MySig;
    QString MySigInfo;
    QString MyRig;
    QDateTime CreatedAtUTC;
    QDateTime UpdatedAtUTC;

    // kHz / 1000 as "0.0000"; empty when the frequency is not positive.
    QString GetFrequencyMHzText() const;
    QString GetUtcDateTimeText() const;
    QString GetDisplayModeText() const;
    // One ADIF record ending "<EOR>", no line break.
    QString ToAdifRecord() const;
};

// True when the date-time is set (valid and after 1899-12-30).
bool IsTimeSet(const QDateTime& AValue);

// ---- field rules

QString DefaultRstForMode(const QString& AMode, const QString& ASnrText);
double ParseFrequencyKHz(const QString& AText);
bool TryParseUtcDateTimeText(const QString& AText, QDateTime& AValue);
// "yyyy-mm-dd hh:nn"; empty when unset.
QString FormatUtcDateTimeText(const QDateTime& AValue);
QString NormalizeBandName(const QString& ABandText, double AFrequencyKHz);
void MapAdifModeSubmode(const QString& AMode, const QString& ASubmode, QString& AAdifMode, QString& AAdifSubmode);
QString MapAdifMode(const QString& AMode, const QString& ASubmode);
bool TryParseAdifDateTime(const QString& ADateText, const QString& ATimeText, QDateTime& AValue);
QString NormalizePowerText(const QString& AText);

// ---- exchange forms

// "<TAG:len>value " with the length in UTF-16 code units of the trimmed value;
// empty for an empty or all-blank value.
QString FormatAdifField(const QString& ATag, const QString& AValue);

// The export file: byte-order mark, five header lines, an empty line, one
// record per line (in the order given), CR LF after every line.
QByteArray BuildAdifExport(const QList<TContactRecord>& ARecords, const QDateTime& ANowUtc);

// Readers. A record whose text carries no time takes ANowUtc (the current UTC
// time in the overloads without it). Parsed records have Id and the two stamps unset.
QList<TContactRecord> ParseAdifText(const QString& AText, const QDateTime& ANowUtc);
QList<TContactRecord> ParseAdifText(const QString& AText);
bool TryParseContactInfoXml(const QString& AText, TContactRecord& ARecord, const QDateTime& ANowUtc);
bool TryParseContactInfoXml(const QString& AText, TContactRecord& ARecord);
QString ExtractXmlTagText(const QString& AXml, const QString& AName);
QList<TContactRecord> ParseJsonContacts(const QString& AText, const QDateTime& ANowUtc);
QList<TContactRecord> ParseJsonContacts(const QString& AText);

} // namespace Model::ContactLog

// Moved by memcpy when a list grows: its members are Qt's relocatable values.
Q_DECLARE_TYPEINFO(Model::ContactLog::TContactRecord, Q_RELOCATABLE_TYPE);
