#pragma once
// The recorder window's rules as pure functions: the rig state it hands the service,
// the WAV format list, the gain table, the nine stored settings, the pre-buffer edit,
// the state pill, which transport controls are enabled, and the layout of the
// transport card.
#include "Model.AudioRecording.h"
#include "Model.RigControl.Records.h"

#include <QRect>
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

} // namespace Model::AudioRecorderWindow
