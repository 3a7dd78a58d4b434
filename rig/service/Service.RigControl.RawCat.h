#pragma once
// Raw CAT: a command exactly as the operator (or a rigctld client) typed it,
// either a list of hex bytes ("FE FE 94 E0 03 FD", "$12,$34") or an ASCII
// command ("FA", "AB;"), and whether a reply is awaited. Plain functions: the
// service parses on the caller's thread, so a bad text is refused with its
// message before anything is queued, and sends on the worker.
//
// Bounds: the text at most kMaxRawCatTextLength characters; what is sent at most
// kMaxRawCatBytes bytes. A text of two or more pieces that are all hex digits,
// or any of which begins with "$", is a byte list: every piece must then be one
// byte written as two hex digits (a leading "$" allowed), otherwise the whole
// text is refused (never sent half converted). ASCII commands are printable
// ASCII only.
#include "Service.RigControl.Writers.h"

#include <QByteArray>
#include <QString>

namespace Service::RigControl::Operations {

inline constexpr int kMaxRawCatTextLength = 256;
inline constexpr int kMaxRawCatBytes = 64;

struct TRawCatCommand
{
    QByteArray Bytes;    // empty: nothing to send
    QByteArray ReplyEnd; // empty: no reply awaited
    bool IsBytes = false;
    QString Error; // why the text was refused; empty otherwise
};

// A blank text gives an empty command without an error.
TRawCatCommand ParseRawCatCommand(const QString& AText);
// Whether an ASCII command asks the radio for a value (its reply ends in ";").
bool IsAsciiCatQuery(const QString& AText);
void RunRawCat(IRigCommandSink* ASink, const TRawCatCommand& ACommand);

} // namespace Service::RigControl::Operations
