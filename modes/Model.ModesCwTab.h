#pragma once
// The CW tab's decisions as pure functions: its choice lists and how a setting
// picks an item, the transcript's receive and transmit lines, the texts of its
// header, status and history rows, the contact and notes of a quick-log, the
// zero-beat direction, the spectrum's frequency axis and clicks, the waterfall
// palette and rows, the level bar, and the placement formulas of its cards.
// Qt Core and Gui values only; safe on any thread.
#include "Model.ModesCW.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <cstdint>
#include <vector>

namespace Model::ModesCwTab {

using Model::ModesCW::TCwConversationRecord;
using Model::ModesCW::TCwSettings;
using Model::ModesCW::TCwSignalTelemetry;

// ---- choice lists
extern const std::vector<int> KPitchValues;     // 450 .. 900 Hz
extern const std::vector<int> KFilterValues;    // 50 .. 600 Hz
extern const std::vector<int> KWpmValues;       // 8 .. 45 WPM (receive and send lists)
extern const std::vector<int> KAutoMarginValues; // 5, 8, 12, 16 dB
extern const std::vector<int> KManualThresholdValues; // 20 .. 85 %
extern const std::vector<int> KGainValues;      // -6 .. +24 dB
extern const std::vector<int> KToneVolValues;   // 0 .. 100 %
extern const std::vector<int> KWeightValues;    // 45 .. 60 %
extern const std::vector<int> KFarnsworthValues; // 0, 10, 13, 15, 18 WPM

QStringList PitchItems();
QStringList FilterItems();
QStringList WpmItems();
QStringList LevelModeItems();
// The threshold list of a level mode: "Auto +8 dB (Normal)" or "Thr 45% (-44 dB)".
QStringList ThresholdItems(bool AManual);
QStringList GainItems();
QStringList TxMethodItems();
QStringList SerialLineItems();
QStringList ToneVolItems();
QStringList SendModeItems();
QStringList WeightItems();
QStringList FarnsworthItems();
QStringList MacroSlotItems();

// The entry nearest to AValue; the first of equally near ones (so ties go to the
// lower entry of an ascending table); -1 for an empty table.
int NearestValueIndex(const std::vector<int>& ATable, double AValue);
// Item 0 for a blank text, else the first item equal to it or containing it
// (trimmed, any case), else item 0; -1 for an empty list.
int SelectItemByText(const QStringList& AItems, const QString& AText);

// The serial line pair of CmbSerialLine's items 0..3, and back (other pairs: 0).
void SerialLinesOfItem(int AItem, Model::ModesCW::TCwSerialLine& AKey, Model::ModesCW::TCwSerialLine& APtt);
int SerialLineItemOf(Model::ModesCW::TCwSerialLine AKey, Model::ModesCW::TCwSerialLine APtt);

// "=RX": the rounded estimate within 8..45.
int SyncedTxWpm(double AEstimatedRxWpm);

// ---- transcript
struct TTranscript
{
    QStringList Lines;
    bool RxLineOpen = false;
    bool TxLineOpen = false;
};
// Receive text joins the open receive line (wrapping at a word gap past 96
// characters); transmit text joins the open "[TX: ...]" line or starts one.
// True when the transcript was empty before (a new session starts).
bool AppendTranscript(TTranscript& AT, const QString& AText, bool ATransmit);

// ---- texts
QString TranscriptTitle(double AFreqKHz, const QString& ABand, const QString& AMode, std::int64_t AConversationId);
QString TxQueueStatus(const TCwSignalTelemetry& ATelemetry, int ATxWpm);
QString IdleQsoStatus(double AFreqKHz, const QString& ABand);
// The grid's five cells of a saved conversation.
QStringList HistoryRow(const TCwConversationRecord& ARecord);
// "CW_<call or Session>_<yyyymmdd_hhnn>.txt" with the saved time.
QString SuggestedExportName(const TCwConversationRecord& ARecord);
// The quick-log's notes with the transcript's last 180 characters when asked.
QString NotesWithSnippet(const QString& ANotes, const QString& ATranscript, bool AAttach);

// ---- tuning
// The rig step that moves a signal heard at AHeardHz onto the target pitch:
// reversed for modes with "R", "CWL" and "LSB".
std::int64_t ZeroBeatRigStep(double AHeardHz, int ATargetPitchHz, const QString& ARigMode);
bool ZeroBeatIsNeeded(double AHeardHz, int ATargetPitchHz);

// ---- displays
double SpectrumX(const QRectF& APanel, double AFreqHz);
// The frequency a click at AX (panel coordinates) names; false when the panel is
// too narrow for clicks.
bool SpectrumClickHz(double AX, double AWidth, double& AFreqHz);
// The pitch a plain click sets: whole tens within 300..1200.
int ClickedPitchHz(double AFreqHz);
struct TSpectrumGeometry
{
    bool Drawn = false; // blank below 60 x 50
    double SpecTop = 0, SpecHeight = 0, SpecBottom = 0;
    double WaterTop = 0, WaterHeight = 0;
};
TSpectrumGeometry SpectrumGeometry(const QRectF& APanel);
// The trace's y of a level.
double TraceY(const TSpectrumGeometry& AG, float ALevelDbFs);
// Where the frequency axis label of AFreqHz goes under the spectrum (its top at
// ABottom): centred on its grid line, except that a label reaching past the
// panel's right edge is set right-aligned against it.
struct TAxisLabel
{
    QRectF Rect;
    bool AlignRight = false;
};
TAxisLabel SpectrumAxisLabel(const QRectF& APanel, double ABottom, int AFreqHz);

// The waterfall palette, #050B16 to #FDE047 over five stops (ARGB, alpha 255).
std::array<std::uint32_t, 256> BuildWaterfallPalette();
// The palette index of a level: -86 dBFS and below 0, -12 and above 255.
int WaterfallIndex(float ALevelDbFs);

// The history grid's cell colours (ARGB): the focused row blue with the accent
// border, the others banded (first row the card fill) with the bar border.
struct THistoryCellColors
{
    std::uint32_t Fill = 0;
    std::uint32_t Border = 0;
};
THistoryCellColors HistoryCellColors(bool AIsDark, int ARow, bool AFocusedRow);

// The level bar: the manual threshold percent of a click at AX on a card AWidth wide.
int ManualThresholdFromX(double AX, double AWidth);
// The level bar's band in card coordinates.
inline bool IsOnLevelBar(double AY)
{
    return AY >= 54 && AY <= 92;
}
// The offset dot's centre x on a bar from AX0, AW wide.
double OffsetDotX(double AX0, double AW, double APitchOffsetHz);

// ---- layout
// The compose bar's title for a console card of AWidth (long from 851 on).
QString ComposeTitle(int ACardWidth);
struct TRect
{
    int X = 0, Y = 0, W = 0, H = 0;
    bool operator==(const TRect&) const = default;
};
// The history card's width beside the console card within AInner pixels (the
// splitter between them 6 wide): AWanted, kept at 250 or more and leaving the
// console card 520.
inline constexpr int KDefaultHistoryWidth = 300;
int HistoryCardWidth(int AInner, int AWanted);
// The toolbar's places by field name (row 1 and row 2).
struct TToolbarLayout
{
    TRect DecodeToggle, LblInDev, InDev, RescanAudio, LblPitch, Pitch, LblFilter, Filter, Afc, ZeroBeat, AutoWpm,
        RxWpm;
    TRect LblLevelMode, LevelMode, LblThresh, Thresh, LblGain, Gain, LblTxMode, TxMethod, OutDev, SerialPort,
        SerialLine, LblTxWpm, TxWpm, SyncWpm, LblVol, ToneVol;
};
TToolbarLayout ToolbarLayout(int AToolbarWidth, bool ASerial);
struct TConsoleCardLayout
{
    int Width = 0; // the width the controls are placed for (at least 520)
    TRect NewSession, SaveConv, CaptureToLog, TranscriptTitle;
    TRect MacroSlot, MacroTitle, MacroBody, MacroSaveSlot, MacroResetDefaults;
    TRect EditMacros, MacroSendNow;
    std::array<TRect, 8> Macros;
    TRect ComposeTitle, SendMode, Weight, Farnsworth, TxQueueStatus;
    TRect Compose, SendLine, AbortTx;
};
TConsoleCardLayout ConsoleCardLayout(int ACardWidth);
struct THistoryCardLayout
{
    TRect Title, Search, Load, Export, Delete;
};
THistoryCardLayout HistoryCardLayout(int ACardWidth);
struct TQuickLogLayout
{
    TRect Hdr, Call, Lookup, RstS, RstR, Name, Qth, Grid, Notes, AttachTranscript, LogQso, Clear, Status;
};
TQuickLogLayout QuickLogLayout(int ACardWidth);

} // namespace Model::ModesCwTab
