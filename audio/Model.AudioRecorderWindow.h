#pragma once
// The recorder window's rules as pure functions: the rig state it hands the service,
// the WAV format list, the gain table, the nine stored settings, the pre-buffer edit,
// the state pill, which transport controls are enabled, the layout of the window,
// the scope's geometry and captions, the recordings grid's texts, the link badge,
// the metadata fields read back into a record, and the contact Attach QSO links.
#include "Model.AudioRecording.h"
#include "Model.RigControl.Records.h"

#include <QRect>
#include <QRectF>
#include <QStringList>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Model::AudioRecorderWindow {

using namespace Model::AudioRecording;

// What UpdateRigState takes from a snapshot: VFO B's frequency while split and
// transmitting, the power setpoint (else the measured power) rounded when at least
// 0.5 W.
struct TRecorderRigState
{
    bool Connected = false;
    bool Transmitting = false;
    double FreqKHz = 0;
    QString Band;
    QString Mode;
    QString PowerWatts;
    QString RigModel;
};
TRecorderRigState RigStateFromSnapshot(const Model::RigControl::TRigSnapshot& ASnap);

// "16 kHz Mono (Voice)", "16 kHz Stereo (L=RX/R=TX)", "48 kHz Mono (Hi-Fi)", "48 kHz Stereo (L=RX/R=TX)".
int FormatIndexOf(std::int32_t ASampleRateHz, TAudioChannelMode AMode);
// Any index but 1..3 counts as 0.
void ApplyFormatIndex(int AIndex, TAudioRecorderConfig& AConfig);

inline constexpr std::array<int, 7> GainTable{25, 50, 75, 100, 125, 150, 200};
// The index of the gain, or that of 100 when the table lacks it.
int GainIndexOf(int APct);

// An integer text (trimmed; not a number: 0) clamped to 0..45.
int ParsePreBufferText(const QString& AText);

// The nine "audio_rec_" keys in their stored order (the playback target is not stored).
std::vector<std::pair<QString, QString>> SettingsPairs(const TAudioRecorderConfig& AConfig);
// The configuration from the stored keys with their defaults and clamps; ALoad(key,
// default) reads one key. The playback target is the local speaker.
TAudioRecorderConfig ConfigFromSettings(const std::function<QString(const QString&, const QString&)>& ALoad);

struct TStatePill
{
    QString Text;
    std::uint32_t Fill = 0;   // ARGB
    std::uint32_t Border = 0; // ARGB
    std::uint32_t TextColour = 0;
};
TStatePill StatePill(const TAudioLiveTelemetry& ATelemetry, bool AIsDark);

struct TTransportState
{
    bool Record = false, Pause = false, Stop = false, Play = false, Seek = false, Export = false, Delete = false;
    bool Routing = false; // RX input, TX source and format lists
    bool TxInput = false;
    QString PauseText;
    QString PlayText;
    bool PauseAmber = false;
    bool PlayAmber = false;
};
TTransportState TransportState(const TAudioLiveTelemetry& ATelemetry, bool ASelectedFileExists,
                               std::int64_t ASelectedId, int ATxSourceIndex, bool AOnAirTarget);

// The transport card's controls for a client width (at least 880 counts).
struct TTransportLayout
{
    QRect TitleLabel, SubtitleLabel, StatusText;
    QRect RxInputLabel, RxInput, TxModeLabel, TxMode, TxInputLabel, TxInput, FormatLabel, Format;
    QRect PreBufLabel, PreBuf, Rescan;
    QRect PlayTargetLabel, PlayTarget, OutputLabel, Output;
    QRect Record, Pause, Stop, Play, Back5s, Fwd5s, VolumeLabel, Volume;
    QRect Scope;
    int MetaCardWidth = 424;
};
TTransportLayout LayoutTransport(int AClientWidth);

// ---- the window's body (recordings card and metadata card)

// The banner, transport card, two body cards and footer for a client size.
struct TBodyLayout
{
    QRect Banner, TransportCard, ListCard, MetaCard, Footer;
    QRect Help, StatePill, Title, Subtitle, Status, Close;
    // Inside the list card.
    QRect ListBar, ListCount, Search, Folder, Export, Delete, Grid;
    // Inside the metadata card.
    QRect MetaTitle, Badge;
    QRect LblCallsign, Callsign, Lookup, LblUtc, Utc, NowUtc;
    QRect LblFreq, Freq, LblBand, Band, LblMode, Mode;
    QRect LblRstS, RstS, LblRstR, RstR, LblPower, Power, LblGrid, GridSquare;
    QRect LblName, Name, LblLocation, Location, LblRef, Ref;
    QRect LblComments, Comments;
    QRect PullLive, AttachQso, LogQso, SaveMeta;
};
// Below the body height the metadata card's design needs (332), the comments
// shrink (to 24 at least) and the buttons follow the card's bottom, so nothing is
// cut off at the smallest window.
TBodyLayout LayoutBody(QSize AClient);

// ---- the scope

struct TScopeBar
{
    double X = 0;
    double Amplitude = 0; // half the bar's length
    double Width = 0;
    bool IsTx = false;
};
struct TScopeGeometry
{
    QRectF Frame;    // the panel inset by half a pixel
    QRectF Column;   // the level bars' column
    QRectF Timeline; // where the peaks are drawn and clicks seek
    double CentreY = 0;
    double HalfHeight = 0;
};
TScopeGeometry ScopeGeometry(const QRectF& APanel);
// The bars of APeaks on the timeline; ATotalMs is at least 1. While recording with
// the live flag on transmit, the last three bars are transmit ones.
std::vector<TScopeBar> ScopeBars(const QRectF& ATimeline, const std::vector<float>& APeaks,
                                 const std::vector<TTxRxSegment>& ASegments, std::int64_t ATotalMs,
                                 bool ARecordingTx);
// The time length the scope shows: the telemetry's while recording, paused or
// playing, else the selected recording's; at least 1.
std::int64_t ScopeTotalMs(const TAudioLiveTelemetry& ATelemetry, std::int64_t ASelectedDurationMs);
// The play head's x, or a negative value when there is none.
double PlayHeadX(const QRectF& ATimeline, const TAudioLiveTelemetry& ATelemetry);
QString ScopeCaption(const TAudioLiveTelemetry& ATelemetry, bool AStoredSelected, const QString& AFileName,
                     const QString& ADurationText);
// "PRE-BUFFER: %.0fs / %ds", or "PRE-BUFFER: OFF (0s)" without one.
QString PreBufferCaption(const TAudioLiveTelemetry& ATelemetry);
// The seek target of a click at AX, or -1 when the click does not seek (not
// playing, no length, or outside the timeline: left and top edges count, right
// and bottom ones do not).
std::int64_t SeekTargetMs(const QRectF& ATimeline, const QPointF& APoint, const TAudioLiveTelemetry& ATelemetry);
// -5 s and +5 s, clamped to 0 and the total length.
std::int64_t BackFiveMs(const TAudioLiveTelemetry& ATelemetry);
std::int64_t ForwardFiveMs(const TAudioLiveTelemetry& ATelemetry);

// ---- the recordings grid and the metadata panel

QStringList GridHeaders();
std::vector<int> GridColumnWidths();
QStringList GridCells(const TAudioRecordingRecord& ARecord);
// "%d Recordings (%.1f MB)" with the store's totals.
QString CountText(std::int32_t ACount, std::int64_t ABytes);
QString LinkBadgeText(bool ASelected, const TAudioRecordingRecord& ARecord);

QStringList BandItems();
QStringList ModeItems();

// The texts of the metadata fields.
struct TMetaFields
{
    QString Callsign, Utc, Freq, Band, Mode, RstSent, RstRcvd, Power, Grid, Name, Location, Ref, Comments;
};
TMetaFields MetaFieldsOf(const TAudioRecordingRecord& ARecord);
// ABase with the fields read back; ANowUtc is the time of a record that has none
// and whose UTC text does not parse.
TAudioRecordingRecord ReadMetaFields(const TAudioRecordingRecord& ABase, const TMetaFields& AFields, TDateTime ANowUtc);
// The band to select for a typed frequency; empty when the text is no frequency.
QString BandForFrequencyText(const QString& AText);

// Which of the contacts (newest first) Attach QSO links, or -1: with a callsign,
// only one of that call (another station's newest contact is never taken); with
// none, the newest contact.
int ChooseAttachContact(const QList<Model::ContactLog::TContactRecord>& AContacts, const QString& ACallsign);

} // namespace Model::AudioRecorderWindow
