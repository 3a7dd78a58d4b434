#pragma once
// Band and mode customs: the mode and passband usual in each band segment,
// the recall frequency and mode of each band, the passband of each mode and
// filter preset, the band-select command of the radio families, and the
// mapping between rig modes and logbook operating modes.
//
// This band table is the rig console's own and deliberately differs from the
// spot band table and the privilege band plan.
#include "Model.RigControl.Types.h"

#include <QString>

#include <cstdint>

namespace Model::RigControl {

enum TBandConventionCategory : std::int32_t
{
    bccNone,
    bccCw,
    bccData,
    bccRtty,
    bccSstv,
    bccVoiceLsb,
    bccVoiceUsb,
    bccAm,
    bccFm
};

struct TBandModeConvention
{
    bool Matched = false;
    QString BandName;
    QString SegmentKey; // "<band>:<segment>", e.g. "40m:DATA2"
    TBandConventionCategory Category = bccNone;
    QString RigMode;
    QString ShortTag;
    QString Description;
    std::int32_t PassbandHz = 0;
};

// Unmatched (all fields empty) for f <= 0 or outside every segment.
TBandModeConvention GetBandModeConvention(std::int64_t AFreqHz);
// A matched convention; a passband of 0 or below becomes the mode's normal default.
TBandModeConvention MakeBandModeConvention(const QString& ABand, const QString& ASegment,
                                           TBandConventionCategory ACategory, const QString& ARigMode,
                                           const QString& AShortTag, const QString& ADescription,
                                           std::int32_t APassbandHz);

// Recall frequency of a band ("20m" -> 14225000, "USB"); 14074000 "USB" for any other.
std::int64_t BandDefaultFreqAndMode(const QString& ABand, QString& ARigMode);
std::int32_t DefaultPassbandHz(const QString& AMode, TRigFilterPreset APreset);
TRigFilterPreset FilterPresetForPassband(const QString& AMode, std::int32_t APassbandHz);

// "BS05;", "BD005;", "BD04;", "BN05;"; empty when the family or model has no
// band-select command for the band.
QString BuildBandSelectCommand(TCustomCatFamily AFamily, const QString& AModel, const QString& ABand);

QString RigModeToLogMode(const QString& AMode);
QString LogModeToRigMode(const QString& AMode, std::int64_t AFreqHz);

} // namespace Model::RigControl
