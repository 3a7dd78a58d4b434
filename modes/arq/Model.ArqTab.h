#pragma once
// The ARQ tab's decisions as pure functions: its choice lists, the serial-port
// list with its shared-CAT entry, the drive steps, the calling frequencies and
// their QSY, the endpoint and port edits read back into the settings, what a
// chosen engine or TNC server writes into the edits, the enabled states and
// button styles of the session controls, the saved-session record, the session
// log's lines, the status line at rest, the button looks of the theme and the
// placement formulas of the tab's rows. Qt Core values only; any thread.
#include "Model.ArqData.h"
#include "Model.ModesCwTab.h"
#include "Model.Theme.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <array>
#include <cstdint>
#include <vector>

namespace Model::ArqTab {

using Model::ArqData::TArqEngineKind;
using Model::ArqData::TArqSessionRecord;
using Model::ArqData::TArqSettings;
using Model::ArqData::TArqTelemetry;
using Model::FreeDvRigLock::TFreeDvRigLockPolicy;
using Model::Theme::TAlphaColor;
using Model::Theme::TThemePalette;
using TRect = Model::ModesCwTab::TRect;

// ---- choice lists
QStringList EngineItems();
QStringList BandwidthItems();
QStringList RigLockItems();
QStringList PttMethodItems();
QStringList TncServerItems();
QStringList TxDriveItems(); // "0 dB" .. "-18 dB"

// AIndex held to ALo..AHi (ALo when below, even when the bounds cross).
int ClampIndex(int AIndex, int ALo, int AHi);

// The serial PTT list: the shared CAT line first, then the station's serial
// devices (trimmed, blanks and repeats left out).
inline const QString KSharedCat = QStringLiteral("(Shared CAT)");
QStringList ComPortItems(const QStringList& ADevices);
// The first item from index 1 on equal to the stored port (any case), else 0.
int ComPortIndex(const QStringList& AItems, const QString& AStored);
// The port stored for a selection: empty for the shared line or none.
QString ComPortOfIndex(const QStringList& AItems, int AIndex);

// The drive step of an item (index held to 0..5), and the item of a stored drive.
float TxDriveDbOfIndex(int AIndex);
int TxDriveIndexOfDb(double ADb);

// The capture list: the stored name (any case), the simulator for
// "SIM_ARQ_DEMO", else item 0; -1 for an empty list.
inline const QString KSimDeviceToken = QStringLiteral("SIM_ARQ_DEMO");
int InputDeviceIndex(const QStringList& ANames, const std::vector<int>& AIds, const QString& AStored);
// The playback list: the stored name (any case), else item 0; -1 for an empty list.
int OutputDeviceIndex(const QStringList& ANames, const QString& AStored);
// What a capture selection stores.
QString StoredInputDevice(const QString& AName, int AId);

// ---- calling frequencies
struct TCallFrequency
{
    const char* Label;
    double KHz;
};
extern const std::array<TCallFrequency, 7> KCallFrequencies;
inline constexpr int KDefaultCallFrequency = 3;
QStringList CallFrequencyItems();
struct TCallQsy
{
    double KHz = 0;
    QString Mode;
    QString LogText; // "Tuned VFO to 14.1090 MHz (USB)."
};
// The selected item (held to the list): the rig mode of the lock policy, or the
// SSB policy's when the policy names none.
TCallQsy CallFrequencyQsy(int AIndex, TFreeDvRigLockPolicy APolicy);

// ---- edits read back
// The TNC server port: the integer in the trimmed text (the current port when
// it is none), held to 1024..65530.
std::uint16_t ParseTncPort(const QString& AText, std::uint16_t ACurrent);
// "host:port" into host, control port and data port (control + 1); see the
// controller's save for the rules. An empty text changes nothing.
void ApplyEndpointText(const QString& AText, TArqSettings& ASettings);
QString EndpointText(const TArqSettings& ASettings);

// What choosing an item writes into the edits; false: nothing.
bool EndpointForEngine(int AEngineIndex, const QString& AHost, QString& AEndpoint);
bool TncPortForServerMode(int AServerIndex, QString& APort);

// ---- control states
struct TControlStates
{
    bool Running = false;
    QString StartStopText;
    bool StartStopSecondary = false;
    bool ComPortEnabled = false;
    bool TncPortEnabled = false;
    bool EndpointEnabled = false;
    bool PingEnabled = false, BeaconEnabled = false;
    bool ConnectEnabled = false, ConnectPrimary = false;
    bool DisconnectEnabled = false;
    bool AbortEnabled = false;
    bool SendChatEnabled = false, SendChatPrimary = false;
    bool SendFileEnabled = false;
    bool operator==(const TControlStates&) const = default;
};
TControlStates ComputeControlStates(const TArqTelemetry& ATelemetry, const TArqSettings& ASettings);

// The rig console holds the rig mode while the modem runs under a lock policy.
bool RigLockActive(bool AModemRunning, TFreeDvRigLockPolicy APolicy);
// Esc aborts while transmitting, calling or pinging.
bool EscapeAborts(const TArqTelemetry& ATelemetry);

// ---- session save
struct TSessionInputs
{
    bool HasTargetEdit = true;
    QString TargetText;
    double RigFreqKHz = 0;
    QString RigBand;
    QString Transcript;
    QDateTime NowUtc;
};
TArqSessionRecord BuildSessionRecord(const TArqTelemetry& ATelemetry, const TArqSettings& ASettings,
                                     const TSessionInputs& AIn);

// ---- texts
// "[hh:nn:ss] " + AText, local time as given.
QString SessionLogLine(const QTime& ALocal, const QString& AText);
QString ChatLine(bool AIncoming, const QString& AOwnCall, const QString& ARemoteCall, const QString& AText);
QString FileReceivedLine(const QString& ARemoteCall, const QString& AFileName, const QString& ASavedPath,
                         std::int64_t AOrigBytes);
// "ADIF: %s / %s", or "ADIF: %s" without a submode.
QString DefaultQsoStatus(TArqEngineKind AEngine);
inline const QString KReadyLine =
    QStringLiteral("Unified ARQ Data Console ready (Codec2 OFDM + ARDOP + VARA/KISS TCP TNC Bridge).");
inline const QString KSendFileTitle = QStringLiteral("Select File to Send over ARQ Link (<= 256 KB)");
inline const QString KSendFileFilter =
    QStringLiteral("All Files (*.*);;Text & Forms (*.txt *.xml *.k2s *.b2f)");

// ---- theme
struct TButtonLook
{
    TAlphaColor Text = 0;
    TAlphaColor Fill = 0, Stroke = 0;
    TAlphaColor HoverFill = 0, HoverStroke = 0;
    TAlphaColor DownFill = 0, DownStroke = 0;
    TAlphaColor DisabledFill = 0, DisabledStroke = 0, DisabledText = 0;
    bool operator==(const TButtonLook&) const = default;
};
TButtonLook ButtonLook(const TThemePalette& P, bool ASecondary);

// ---- layout (only X and widths; rows and heights are the form's)
// One control of a row: whether it exists and, where the row keeps it, its width.
struct TSpan
{
    int X = 0;
    int W = -1; // -1: the control keeps its width
    bool operator==(const TSpan&) const = default;
};
// Row 1: StartStop, LblEngine, CmbEngine, LblBandwidth, CmbBandwidth, LblRxIn,
// CmbRxIn, LblTxOut, CmbTxOut, BtnScanAudio, LblRigLock, CmbRigLock.
// Row 2: LblPtt, CmbPttMethod, CmbComPort, LblTxDrive, CmbTxDrive, ChkListen,
// ChkBusyDetect, LblTncSrv, CmbTncServer, EdtTncPort, LblExtHost,
// EdtExtEndpoint, ChkUdpLog.
enum TRow1 { r1StartStop, r1LblEngine, r1Engine, r1LblBandwidth, r1Bandwidth, r1LblRxIn, r1RxIn, r1LblTxOut, r1TxOut,
             r1ScanAudio, r1LblRigLock, r1RigLock, r1Count };
enum TRow2 { r2LblPtt, r2PttMethod, r2ComPort, r2LblTxDrive, r2TxDrive, r2Listen, r2BusyDetect, r2LblTncSrv,
             r2TncServer, r2TncPort, r2LblExtHost, r2ExtEndpoint, r2UdpLog, r2Count };
std::array<TSpan, r1Count> ToolbarRow1(int AToolbarWidth, const std::array<bool, r1Count>& APresent);
std::array<TSpan, r2Count> ToolbarRow2(int AToolbarWidth, const std::array<bool, r2Count>& APresent);
// The spectrum panel's QSY pair: the button's and the combo's X.
struct TQsyPair
{
    int QsyX = 0, CallFreqX = 0;
    bool operator==(const TQsyPair&) const = default;
};
TQsyPair SpectrumQsyPair(int ASpectrumWidth, int AQsyWidth, int ACallFreqWidth);
// The console card: Clear and Save at the right, the compose edit's width and
// the row after it (Send, Send File, RX Files, ZLib).
struct TConsoleRow
{
    int ClearX = 0, SaveX = 0;
    int ComposeW = 0;
    int SendX = 0, SendFileX = 0, RxFolderX = 0, CompressX = 0;
    bool operator==(const TConsoleRow&) const = default;
};
TConsoleRow ConsoleCardRow(int AConsoleWidth, int AComposeX, int ASendW, int ASendFileW, int ARxFolderW);
// The directory card: the search edit's and the status label's widths.
int DirectoryFieldWidth(int ADirectoryWidth, int AOwnX);
// The quick-log row after the notes edit.
struct TQuickLogRow
{
    int NotesW = 0;
    int IncSnrX = 0, LogX = 0, ClearX = 0, StatusX = 0, StatusW = 0;
    bool operator==(const TQuickLogRow&) const = default;
};
TQuickLogRow QuickLogRow(int AQuickLogWidth, int ANotesX, int AIncSnrW, int ALogW, int AClearW);

} // namespace Model::ArqTab
