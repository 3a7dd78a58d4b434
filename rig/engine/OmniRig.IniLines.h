#pragma once
// The line rules of the engine's INI files, shared by the rig-definition reader
// (TIniFile) and the settings file (TMemIniFile):
// - a UTF-8 byte-order mark at the very start is no text;
// - a line ends at CR LF, LF or a lone CR;
// - blanks and control characters at both ends of a line, a name or a value do
//   not count;
// - a line starting with ";" is a comment; one starting with "[" with a "]"
//   after it is a section header, named by what lies between them; one holding
//   "=" with a name before it is an entry whose value is everything after the
//   first "="; any other line is no entry.
// Names and values are returned as bytes: each file type has its own encoding.
#include <QByteArray>

#include <vector>

namespace OmniRig {

enum TIniLineKind
{
    ilBlank,
    ilComment,
    ilSection,
    ilEntry,
    ilOther
};

struct TIniLine
{
    TIniLineKind Kind = ilBlank;
    QByteArray Name;  // section name or entry key
    QByteArray Value; // entry value
};

struct TIniText
{
    bool ByteOrderMark = false;
    QByteArray LineEnd = "\n";     // the text's first line end; LF when it has none
    bool EndsWithLineEnd = true;   // also true for an empty text
    std::vector<QByteArray> Lines; // without their line ends
};

extern const QByteArray KIniByteOrderMark;

TIniText SplitIniText(const QByteArray& AData);
TIniLine ParseIniLine(const QByteArray& ALine);
// Blanks and control characters (bytes up to 32) at both ends removed.
QByteArray TrimIniBytes(const QByteArray& AText);

} // namespace OmniRig
