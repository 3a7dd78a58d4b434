#pragma once
// The rigctld text protocol as this server speaks it: one command line in,
// the complete reply text out, answered from a copy of the rig state, with
// every write handed to a dispatch callback as a TRigctldControlCommand.
// Pure: no sockets, no threads, no locks; the server calls it on a client's
// thread with copies taken under its lock. Nothing a client sends makes it
// throw; every problem becomes a result code ("RPRT -n").
#include "Model.Rigctld.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace Model::Rigctld {

// What one client session keeps between its lines.
struct TRigctldSession
{
    // Target VFO chosen by the session; empty = the active VFO of the copy.
    QString ActiveVfo;
    // This client keyed the transmitter and has not released it.
    bool KeyedPtt = false;
};

// True when the write was taken; false when the rig side's queue is full (the
// client is told so instead of being acknowledged).
using TRigctldDispatch = std::function<bool(const TRigctldControlCommand&)>;

// Result codes.
inline constexpr int kRprtOk = 0;
inline constexpr int kRprtInvalid = -1;    // missing, malformed or out-of-range argument
inline constexpr int kRprtNotImpl = -4;    // unknown command, level or function
inline constexpr int kRprtEmpty = -8;      // a prefix or backslash with nothing after it
inline constexpr int kRprtNoRig = -11;     // no rig and no virtual VFO (also: server full)
// The rig cannot take this write (Hamlib's "feature not available", the same code).
inline constexpr int kRprtUnavailable = -11;
inline constexpr int kRprtRefused = -13;   // a permission switch refuses it
inline constexpr int kRprtBusy = -9;       // the queue of writes to the rig is full
inline constexpr int kRprtRejected = -9;   // the rig would refuse it (the dial lock)

// The reply to ALine (already without its line end), ending in one line feed;
// empty for a line that is blank after trimming. AQuit is set when the client
// asked to close. Writes go to ADispatch in the order they are made.
QString ProcessCommandLine(const QString& ALine, const TRigSnapshot& ASnap, const TRigctldConfig& AConfig,
                           TRigctldSession& ASession, const TRigctldDispatch& ADispatch, bool& AQuit);

// Tokens at every character of code 32 or less; empty tokens dropped.
QStringList SplitArgs(const QString& AText);
bool IsVfoToken(const QString& AText);
// "VFOB" for "VFOB" or "SUB", else "VFOA".
QString NormalizeVfoToken(const QString& AText);
// A whole number above 0, or a decimal number whose half-even rounding is above 0.
bool TryParsePositiveHz(const QString& AText, std::int64_t& AHz);
QString RigModeToHamlibMode(const QString& AMode);
QString HamlibModeToRigMode(const QString& AMode, std::int64_t AFreqHz);
// The dump_state lines (no line ends): the 32 capability lines, then the
// VFO operations a Hamlib client needs announced.
QStringList BuildDumpStateLines(const TRigSnapshot& ASnap);

} // namespace Model::Rigctld
