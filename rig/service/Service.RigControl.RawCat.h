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
//
// Keying: whether raw CAT keys or releases the transmitter is read from its
// bytes by the command forms of the rig's family (and the loaded definition's
// own transmit and receive writes), so a sender that keys and goes away is
// released at once, not only once the rig reports transmitting.
#include "Model.RigControl.Types.h"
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

// A blank text gives an empty command without an error. AFamily decides the
// commands whose meaning differs between families (see IsAsciiCatQuery).
TRawCatCommand ParseRawCatCommand(const QString& AText,
                                  Model::RigControl::TCustomCatFamily AFamily = Model::RigControl::ccfNone);
// Whether an ASCII command asks the radio for a value (its reply ends in ";").
// "TX;" keys the Kenwood-style and Elecraft rigs but reads the transmit state
// on Yaesu's text CAT.
bool IsAsciiCatQuery(const QString& AText, Model::RigControl::TCustomCatFamily AFamily = Model::RigControl::ccfNone);
void RunRawCat(IRigCommandSink* ASink, const TRawCatCommand& ACommand);

enum TRawCatKeying
{
    rckNone,
    rckKeys,
    rckReleases
};

// The definition's transmit (pmTx) and receive (pmRx) writes; empty when it has none.
struct TKeyingWrites
{
    QByteArray Transmit;
    QByteArray Receive;
};

// What the bytes do to the transmitter: they are split into the family's
// commands (";"-ended text, FD-ended CI-V frames, 5-byte blocks) and the last
// command that keys or releases decides. A keying form counts in any letter
// case, a release only as the radio takes it, so a doubtful text never counts
// as released.
TRawCatKeying RawCatKeying(const QByteArray& ABytes, Model::RigControl::TCustomCatFamily AFamily,
                           const TKeyingWrites& ADefinition = {});
// The text as ParseRawCatCommand sends it; rckNone for a refused text.
TRawCatKeying RawCatTextKeying(const QString& AText, Model::RigControl::TCustomCatFamily AFamily,
                               const TKeyingWrites& ADefinition = {});

} // namespace Service::RigControl::Operations
