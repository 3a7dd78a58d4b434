#pragma once
// Text rules the station data shares: trimming drops every character of code 32 or
// below at both ends, and case changes touch the ASCII letters only (a callsign or
// locator never changes under a Turkish or other locale's rules).
#include <QString>
#include <QStringList>

namespace Model::Text {

QString TrimLow(const QString& AText);
QString UpperAscii(QString AText);
QString LowerAscii(QString AText);
// Lines at CR LF, CR or LF; a final line break adds no empty line.
QStringList SplitLines(const QString& AText);
// AText without a leading U+FEFF.
QString WithoutByteOrderMark(const QString& AText);

} // namespace Model::Text
