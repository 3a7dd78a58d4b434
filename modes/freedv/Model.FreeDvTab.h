#pragma once
// The FreeDV tab's decisions as pure functions: its choice lists and the index
// mappings of the stored levels, the calling frequencies, the texts of the
// session log, the receive history, the status line and the reporter grid, the
// reporter's filter, the waterfall palette and rows, the spectrum canvas's
// geometry, the statistics card's pill, meters and footer, the reporter grid's
// cell colours and the placement formulas of the tab's cards. Qt Core values
// only; safe on any thread.
#include "Model.FreeDV.h"
#include "Model.ModesCwTab.h"
#include "Model.Theme.h"

#include <QDateTime>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace Model::FreeDvTab {

using Model::FreeDV::TFreeDvAudioPath;
using Model::FreeDV::TFreeDvMode;
using Model::FreeDV::TFreeDvReporterStation;
using Model::FreeDV::TFreeDvRxLogEntry;
using Model::FreeDV::TFreeDvSettings;
using Model::FreeDV::TFreeDvTelemetry;
using Model::FreeDvRigLock::TFreeDvRigLockPolicy;
using TRect = Model::ModesCwTab::TRect;

// ---- choice lists
QStringList ModeItems();
QStringList PathItems();
QStringList RigLockItems();
QStringList PttMethodItems();
QStringList SquelchItems(); // "-6 dB" .. "+12 dB"
QStringList MicGainItems(); // "Mic -12 dB" .. "Mic +18 dB"
QStringList TxDriveItems(); // "TX -24 dB" .. "TX 0 dB"
QStringList VkDelayItems();
QStringList RepRoleItems();
QStringList RepBandItems();
inline const QString KActiveBand = QStringLiteral("Active Band");
inline const QString KAllBands = QStringLiteral("All Bands");

// AIndex kept inside 0..ACount-1 (0 for an empty list).
int ClampIndex(int AIndex, int ACount);
// Level lists: the stored dB of an item, and the item of a stored dB (rounded,
// halves to even, and clamped to the list).
double SquelchDbOfIndex(int AIndex);
int SquelchIndexOfDb(double ADb);
double MicGainDbOfIndex(int AIndex);
int MicGainIndexOfDb(double ADb);
double TxDriveDbOfIndex(int AIndex);
int TxDriveIndexOfDb(double ADb);
int VkDelaySecOfIndex(int AIndex);
int VkDelayIndexOfSec(int ASeconds);
// Device and serial-port lists: the first item equal to the stored name or
// containing it (trimmed, any case); item 0 for none or a blank name.
int SelectDeviceItem(const QStringList& AItems, const QString& AStored);
// The band filter: the item equal to the text (any case), else item 0.
int SelectBandFilterItem(const QStringList& AItems, const QString& AText);

struct TCallFrequency
{
    const char* Label;
    double KHz;
    const char* Mode; // used when the lock policy names no rig mode
};
extern const std::array<TCallFrequency, 9> KCallFrequencies;
QStringList CallFrequencyItems();
// The rig mode for a QSY: the lock policy's, else AFallback.
QString RigModeForQsy(double AFreqKHz, TFreeDvRigLockPolicy APolicy, const QString& AFallback);
// A reporter station's frequency: the policy's mode, else the sideband rule's.
QString RigModeForStationQsy(double AFreqKHz, TFreeDvRigLockPolicy APolicy);

// ---- texts
// "+4.0" for 0 and above, "-3.5" below.
QString SignedOneDecimal(double AValue);
QString MHzText(double AFreqKHz); // three decimals
QString LogLine(const QDateTime& AUtc, const QString& AText);
QString DecodedLine(const QString& ACall, const QString& ASourceTag, const QString& AModeCode, double ASnrDb,
                    double ARigKHz);
QString HistoryLine(const TFreeDvRxLogEntry& AEntry);
QString StartedText(TFreeDvMode AMode, TFreeDvAudioPath APath);
QString DefaultQsoStatus(double ARigKHz, TFreeDvRigLockPolicy APolicy, const QString& ARigMode);
QString QsyRequestText(const Model::FreeDV::TFreeDvQsyRequest& ARequest);
QString ReporterTitle(int ARows);
// The grid's eight cells of a station.
QStringList ReporterRow(const TFreeDvReporterStation& AStation);
// The stations shown for a band filter text ("Active Band" is ARigBand, "All
// Bands" none) and a search text, in their order.
std::vector<TFreeDvReporterStation> FilterStations(const std::vector<TFreeDvReporterStation>& AAll,
                                                   const QString& ABandFilter, const QString& ARigBand,
                                                   const QString& ASearch);
// Whole hertz of a frequency in kHz (halves to even); 0 for none.
std::uint64_t HzOfKHz(double AKHz);

// ---- waterfall
inline constexpr int KWaterfallColumns = 196;
inline constexpr int KWaterfallRows = 72;
using TColorLut = std::array<std::uint32_t, 256>;
TColorLut BuildColorLut();
// The palette entry of a level: -92 dB and below 0, -20 and above 255.
int LevelEntry(float ADb);
// The image as rows of ARGB pixels, row 0 the newest.
struct TWaterfall
{
    std::vector<std::uint32_t> Pixels = std::vector<std::uint32_t>(std::size_t(KWaterfallColumns * KWaterfallRows));
    std::uint32_t At(int ARow, int AColumn) const
    {
        return Pixels[std::size_t(ARow * KWaterfallColumns + AColumn)];
    }
};
TWaterfall BlankWaterfall(const TColorLut& ALut);
// Moves every row down by one and paints row 0 from the bins; nothing without bins.
void PushWaterfallRow(TWaterfall& AImage, const std::vector<float>& ABins, const TColorLut& ALut);

// ---- spectrum canvas
inline constexpr std::uint32_t KCanvasFill = 0xFF070E1Au;
inline constexpr std::uint32_t KCanvasBorder = 0xFF1E293Bu;
struct TPassband
{
    double Lo = 0, Hi = 0;
};
TPassband Passband(TFreeDvMode AMode, TFreeDvAudioPath APath);
struct TSpectrumGeometry
{
    bool Drawn = false; // nothing below 80 x 60
    double Y0 = 0, Hs = 0, Yw = 0, Hw = 0;
};
TSpectrumGeometry SpectrumGeometry(const QRectF& APanel);
double SpectrumX(const QRectF& APanel, double AFreqHz);
double TraceY(const TSpectrumGeometry& AG, float ADb);
double OffsetMarkX(const QRectF& APanel, const TPassband& ABand, double AOffsetHz);
QString SpectrumTitle(TFreeDvMode AMode, TFreeDvAudioPath APath);

// ---- statistics card
enum class TPillColors
{
    Neutral,          // the idle pill's fill, border and text
    NeutralLabelText, // the idle pill's fill and border, the label-text colour
    Status            // the status colours of Kind
};
struct TStatsPill
{
    TPillColors Colors = TPillColors::Neutral;
    Model::Theme::TStatusKind Kind = Model::Theme::skInfo;
    QString Text;
};
TStatsPill StatsPill(const TFreeDvTelemetry& ATelemetry);
struct TMeterRow
{
    QString Label;
    double Fraction = 0;
    std::uint32_t Color = 0;
    QString Value;
};
std::array<TMeterRow, 4> StatsMeters(const TFreeDvTelemetry& ATelemetry);
struct TStatsGeometry
{
    QRectF Pill;
    double Xl = 0, Xb = 0, Wb = 0;
    std::array<double, 4> RowY{};
};
TStatsGeometry StatsGeometry(const QRectF& ACard);
// The squelch mark's x on the SNR bar.
double SquelchMarkX(const TStatsGeometry& AG, double AThresholdDb);
QString StatsFooter(double AOffsetHz, bool AHasDecodedCall, const QString& ACall, double ASnrDb);

// ---- reporter grid
extern const std::array<const char*, 8> KReporterColumns;
extern const std::array<int, 8> KReporterColumnWidths;
inline constexpr int KReporterRowHeight = 25;
inline constexpr int KReporterHeaderHeight = 27;
inline constexpr int KStateColumn = 4;
int StatusColumnWidth(int AGridWidth);
struct TCellStyle
{
    std::uint32_t Fill = 0;
    std::uint32_t Border = 0;
    std::uint32_t Text = 0;
    bool Bold = false;
};
// AGridRow 0 is the header, 1.. the stations.
TCellStyle ReporterCellStyle(bool AIsDark, int AGridRow, int AColumn, bool AFocusedRow, bool ATransmitting);

// ---- layout (pixels inside each container)
struct TToolbarLayout
{
    TRect StartStop, LblMode, Mode, Path, LblRxIn, RxIn, LblTxOut, TxOut, ScanAudio, LblRigLock, RigLock;
    TRect LblSpkOut, SpkOut, LblMicIn, MicIn, LblPtt, PttMethod, ComPort, Squelch, SquelchDb, LblGains, MicGain,
        TxDrive, UdpLog;
};
TToolbarLayout ToolbarLayout(int AToolbarWidth);
struct TCanvasLayout
{
    TRect CallFreq, CallQsy;
};
TCanvasLayout CanvasLayout(int AWidth);
TRect ReSyncRect(int AStatsWidth);
struct TConsoleHeaderLayout
{
    TRect RxTitle, StageLastCall, ClearRxLog;
};
TConsoleHeaderLayout ConsoleHeaderLayout(int AWidth);
struct TTxDeckLayout
{
    TRect Ptt, Vox, VoiceKeyer, PickWav, VkDelay, VkFile, LblBeacon, BeaconText, ApplyBeacon;
};
TTxDeckLayout TxDeckLayout(int AWidth);
struct TRepHeaderLayout
{
    TRect Title, Role, Connect, Band, Search, Msg, MsgSet;
};
TRepHeaderLayout RepHeaderLayout(int ACardWidth);
struct TRepFooterLayout
{
    TRect Qsy, ReqQsy, ToLog, Status;
};
TRepFooterLayout RepFooterLayout(int AWidth);
struct TQuickLogLayout
{
    TRect Hdr, Call, Lookup, RstS, RstR, Name, Qth, Grid, Notes, IncSnr, LogQso, Clear, Status;
};
TQuickLogLayout QuickLogLayout(int ACardWidth);
// The reporter card's width from the setting: 320..680.
int ReporterCardWidth(double AStoredWidth);

} // namespace Model::FreeDvTab
