#pragma once
// Pure rules of the rig tab: the fixed combo contents, the tuning-step and poll
// tables, the port list, the custom TCP endpoint form, the stored settings'
// readings, the status pill, the outward pacing of snapshots, the power text a
// contact is logged with and the band buttons' colour mix. Qt Core only; the
// controller (View.RigControl) applies them to the widgets.
#include "Model.RigControl.Fwd.h"
#include "Model.ThemeKinds.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace Model::RigControlTab {

inline const QString KCustomTcpItem = QStringLiteral("Custom TCP (host:port)...");
inline const QString KNoPortItem = QStringLiteral("No Port");
// The example endpoint of the custom TCP dialog (prompt and error message).
inline const QString KExampleEndpoint = QStringLiteral("tcp://192.168.1.50:4532");

// The tuning-step combo's items and the step (Hz) each stands for; 0 is automatic.
QStringList TuneStepItems();
inline constexpr std::array<std::int64_t, 10> KTuneStepTableHz = {0, 10, 50, 100, 500, 1000, 2500, 5000, 10000, 25000};
// The position of AStepHz in the step table, 0 when absent.
int TuneStepItemForHz(std::int64_t AStepHz);
// The older "corrix_tune_snap" index (clamped 0..5) as a step in Hz.
std::int64_t LegacyTuneSnapHz(std::int64_t AIndex);

QStringList EngineItems();
QStringList BaudItems();
inline constexpr int KDefaultBaudItem = 3; // "38400"
QStringList LineItems();
QStringList PollRateItems();
QStringList ModeItems();
QStringList FilterItems();
QStringList ModeWarnItems();
// The "BW %d Hz" fourth filter item.
QString PassbandFilterItem(std::int32_t APassbandHz);

// Poll interval of a poll-rate item (250 ms for item 1 or none) and back.
int PollMsForItem(int AItem);
int PollItemForMs(int APollMs);

// True for the mode texts of CW (trimmed, any case): CW, CWR, CW-R, CWU, CW-U, CWL, CW-L.
bool IsCwModeText(const QString& AMode);

// The port combo's items: the ports (or "No Port"), then the stored endpoint and
// the slot's own port where not listed yet, last the custom TCP entry.
QStringList BuildPortItems(const QStringList& APorts, const QString& AStoredEndpoint, const QString& ASlotPort);
// Adds APort (trimmed) before a trailing custom TCP entry unless it is empty, a
// placeholder item or listed already (case-insensitive). False when nothing changed.
bool EnsurePortListed(QStringList& AItems, const QString& APort);
// Index of the first item equal to AText (case-insensitive), -1 when none.
int IndexOfText(const QStringList& AItems, const QString& AText);

// The endpoint typed in the custom TCP dialog with its scheme: tcp:// or net://
// kept (any case), else tcp:// put in front. Empty for a blank entry.
QString NormalizeTcpEndpoint(const QString& AText);

// A port typed into the port combo: an absolute path is a device path (a link in
// /dev/serial/by-id, the pseudo-terminal of a bridge program); a network endpoint
// gets its scheme as in the custom TCP dialog; anything else is refused (a port
// number such as "COM7" is never guessed into a path). Text: the port to use.
enum TTypedPortKind
{
    tpkBlank,
    tpkDevicePath,
    tpkEndpoint,
    tpkRefused
};
struct TTypedPort
{
    TTypedPortKind Kind = tpkBlank;
    QString Text;
};
TTypedPort ClassifyTypedPort(const QString& AText);

// Readings of stored settings: "anything but 0 is on"; integers with a default
// for a missing or non-numeric text, clamped (lo wins when the bounds cross).
bool ReadOnFlag(const QString& AText);
std::int64_t ReadInt(const QString& AText, std::int64_t ADefault);
std::int64_t ReadClampedInt(const QString& AText, std::int64_t ADefault, std::int64_t ALo, std::int64_t AHi);
double ReadClampedDouble(const QString& AText, double ADefault, double ALo, double AHi);

// "rig_act_col_widths": "name=width;..." with whole pixels.
using TColumnWidth = QPair<QString, int>;
QString FormatColumnWidths(const QList<QPair<QString, double>>& AColumns);
// The entries with a name and a width of 32..600 pixels, in text order.
QList<TColumnWidth> ParseColumnWidths(const QString& AText);

// The status pill for a snapshot.
struct TStatusPill
{
    QString Text;
    Model::Theme::TStatusKind Kind = Model::Theme::skReady;
};
// ARetrying: the link is in error and the engine keeps reopening it.
TStatusPill StatusPillFor(const Model::RigControl::TRigSnapshot& ASnap, bool ARetrying = false);

// Whether an applied snapshot goes to the other consumers: every state change,
// every one while not connected, and while connected when the applied count
// (after counting this one) mod 3 is 1.
bool ShouldNotifyOutward(bool AStateChanged, bool AConnected, int AAppliedCount);

// The whole watts (at least 1, halves to even) a contact is logged with: the set
// point, else the measured power while transmitting, else the 5 s average, else
// AFallbackWatts.
QString LogPowerText(const Model::RigControl::TRigSnapshot& ASnap, double AFallbackWatts);

// The values a contact is logged with, from a connected snapshot.
struct TLogTelemetry
{
    double FreqKHz = 0;
    QString Band;
    QString Mode;
    QString PowerWatts;
};
// False (and zeros) unless ASnap is connected.
bool LogTelemetryFor(const Model::RigControl::TRigSnapshot& ASnap, double AFallbackWatts, TLogTelemetry& AOut);

// Opaque mix of two colours: each channel F·(1−t) + S·t, rounded (t single precision).
Model::Theme::TAlphaColor MixColor(Model::Theme::TAlphaColor AF, Model::Theme::TAlphaColor AS, float AT);

// The band buttons' band names, in keypad order (their captions too).
QStringList BandButtonBands();

// The value of a command-line switch ("-name:value", "/name:value" or "-name value",
// name in any case); empty when the switch is absent or has no value.
QString SwitchValue(const QStringList& AArguments, const QString& AName);

} // namespace Model::RigControlTab
