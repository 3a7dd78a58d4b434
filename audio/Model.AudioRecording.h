#pragma once
// Plain records and pure functions of the TX/RX audio recorder: its configuration,
// one stored recording with its contact metadata, the TX/RX segment list and its
// JSON text, the live telemetry, and the texts the lists show. Enumerations are
// stored by ordinal: never reorder them.
//
// Times are OLE day numbers (double, days since 1899-12-30 00:00 UTC); 0 or below
// means "not set".
#include "Model.ContactLog.h"
#include "Platform.Audio.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace Model::AudioRecording {

using Platform::Audio::TAudioDeviceItem;
using TDateTime = double;

enum TAudioRecorderState : std::int32_t
{
    arsIdle,
    arsMonitoringPreBuffer,
    arsRecording,
    arsPaused,
    arsPlaying
};

enum TAudioTxSourceKind : std::int32_t
{
    atsSameAsRx,
    atsSeparateDevice,
    atsRxOnly
};

enum TAudioChannelMode : std::int32_t
{
    acmMonoMix,
    acmStereoSplitRxTx
};

enum TAudioPlaybackTarget : std::int32_t
{
    aptLocalSpeaker,
    aptOnAirRigTx
};

struct TTxRxSegment
{
    std::int64_t StartMs = 0;
    std::int64_t EndMs = 0;
    bool IsTx = false;

    bool operator==(const TTxRxSegment&) const = default;
};

struct TAudioRecorderConfig
{
    QString RxInputDeviceName;
    TAudioTxSourceKind TxSourceKind = atsSameAsRx;
    QString TxInputDeviceName;
    QString LocalOutputDeviceName;
    QString OnAirTxOutputDeviceName;
    TAudioPlaybackTarget PlaybackTarget = aptLocalSpeaker;
    std::int32_t SampleRateHz = 16000; // effective: 16000 below 44100, else 48000
    TAudioChannelMode ChannelMode = acmMonoMix;
    std::int32_t PreBufferSeconds = 0; // 0..45
    std::int32_t PlaybackGainPct = 100; // 10..200

    static TAudioRecorderConfig CreateDefault() { return {}; }
    std::int32_t EffectiveSampleRateHz() const { return SampleRateHz < 44100 ? 16000 : 48000; }

    bool operator==(const TAudioRecorderConfig&) const = default;
};

struct TAudioRecordingRecord
{
    std::int64_t Id = 0;
    std::int64_t ContactLogId = 0;
    QString FilePath;
    std::int64_t DurationMs = 0;
    std::int32_t SampleRateHz = 0;
    std::int32_t Channels = 0;
    std::int64_t FileSizeBytes = 0;
    std::int32_t PreBufferUsedSec = 0;
    bool HasTxAudio = false;
    QString TxRxSegmentsJson;
    QString Callsign;
    TDateTime ContactTimeUTC = 0;
    double FrequencyKHz = 0;
    QString Band;
    QString Mode;
    QString RstSent;
    QString RstRcvd;
    QString PowerWatts;
    QString OperatorName;
    QString Location;
    QString Country;
    QString GridSquare;
    QString ActivityRef;
    QString StationCallsign;
    QString MyRig;
    QString Comments;
    TDateTime CreatedAtUTC = 0;
    TDateTime UpdatedAtUTC = 0;

    QString GetDurationText() const;
    QString GetFrequencyMHzText() const;
    QString GetUtcDateTimeText() const;

    // Takes what the logged contact has, leaving the rest of this record as it is;
    // with APreserveComments, comments typed here win over the contact's notes.
    void ApplyContactRecord(const Model::ContactLog::TContactRecord& AContact, bool APreserveComments);
    // A fresh contact from this record; a record without times is stamped now (UTC).
    Model::ContactLog::TContactRecord ToContactRecord() const;

    bool operator==(const TAudioRecordingRecord&) const = default;
};

struct TAudioLiveTelemetry
{
    TAudioRecorderState State = arsIdle;
    TAudioPlaybackTarget PlaybackTarget = aptLocalSpeaker;
    float RxPeakNorm = 0;
    float TxPeakNorm = 0;
    std::int32_t PreBufferConfiguredSec = 0;
    double PreBufferReadySec = 0;
    std::int64_t ElapsedMs = 0;
    std::int64_t TotalDurationMs = 0;
    bool ActiveIsTx = false;
    QString ActiveCallsign;
    QString ActiveFilePath;
    QString StatusMessage;
};

using TAudioTelemetryEvent = std::function<void(const TAudioLiveTelemetry&)>;
using TAudioRecordingSavedEvent = std::function<void(const TAudioRecordingRecord&)>;

std::int32_t ClampPreBufferSeconds(std::int64_t ASeconds);
QString FormatDurationMs(std::int64_t AMs, bool AWithTenths);
QString SegmentsToJson(const std::vector<TTxRxSegment>& ASegments);
std::vector<TTxRxSegment> SegmentsFromJson(const QString& AJson);
QString SafeFileStem(const QString& AText);
// "yyyy-mm-dd hh:nn" of an OLE day number; empty for 0 or below.
QString FormatUtcDayNumber(TDateTime AValue);
// OLE day numbers and UTC date-times both ways; an unset or invalid date-time is 0,
// 0 or below an invalid QDateTime. Whole milliseconds.
TDateTime DayNumberFromDateTime(const QDateTime& AValue);
QDateTime DateTimeFromDayNumber(TDateTime AValue);
TDateTime NowUtcDayNumber();

// The recorder's device lists: the system default under its label, then each device
// in the system's order (blank or unreadable ones left out, ids kept).
inline constexpr const char* RecorderDefaultInputLabel = "System Default Input";
inline constexpr const char* RecorderDefaultOutputLabel = "System Default Output";
std::vector<TAudioDeviceItem> RecorderInputDevices(Platform::Audio::TAudioSystem* ASystem);
std::vector<TAudioDeviceItem> RecorderOutputDevices(Platform::Audio::TAudioSystem* ASystem);
// A device name to the id that opens it: -1 (the default) for a blank name, the
// list's default label, or a name no device has; otherwise the first device whose
// name equals it ignoring case.
std::int32_t RecorderFindInputDeviceIdByName(Platform::Audio::TAudioSystem* ASystem, const QString& AName);
std::int32_t RecorderFindOutputDeviceIdByName(Platform::Audio::TAudioSystem* ASystem, const QString& AName);

} // namespace Model::AudioRecording
