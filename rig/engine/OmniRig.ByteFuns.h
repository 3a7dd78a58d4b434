#pragma once
// Free routines on byte arrays. The engine's commands and replies are byte arrays
// throughout; they are QByteArray (TBytes), and an empty array is the same as an
// absent one. Bytes are unsigned: read them through quint8, never as plain char.
#include <QByteArray>
#include <QString>

namespace OmniRig {

using TBytes = QByteArray;

namespace ByteFuns {

// Same length and same bytes; two empty arrays are equal.
bool BytesEqual(const TBytes& A, const TBytes& B);
// As long as the shorter array; each byte the AND of the two bytes at that position.
TBytes BytesAnd(const TBytes& A, const TBytes& B);
// 0-based index of the first occurrence of Pattern in Data; -1 when Pattern is
// empty, longer than Data or absent.
qsizetype BytesPos(const TBytes& Pattern, const TBytes& Data);
// Reverses A in place.
void ReverseBytes(TBytes& A);
// One character per byte, character code = byte value.
QString BytesToStr(const TBytes& A);
// One byte per UTF-16 code unit: its low eight bits.
TBytes StrToBytes(const QString& S);
// Upper-case hex, two digits per byte, no separators; "" for an empty array.
QString BytesToHex(const TBytes& A);

} // namespace ByteFuns
} // namespace OmniRig
