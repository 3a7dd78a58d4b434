#pragma once
// What the panadapter engine and the rig tab's card share besides the frame: the
// operator presets with their display names, one entry of the engine's device
// list, and the card's two pure tuning helpers. Values and pure functions only.
#include "Model.Sdr.h"
#include "Model.SdrFrame.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace Model::Sdr {

// Stored by the rig tab as the ordinals: never renumber.
enum TSdrSpanPreset : std::uint8_t
{
    sspWholeBand = 0,
    ssp50k = 1,
    ssp100k = 2,
    ssp200k = 3,
    ssp500k = 4,
    ssp1M = 5,
    ssp2M = 6,
};

enum TSdrGainPreset : std::uint8_t
{
    sgpAutoAgc = 0,
    sgpDxMax = 1,
    sgpNormal = 2,
    sgpContest = 3,
    sgpLocalAtten = 4,
};

enum TSdrAntennaChoice : std::uint8_t
{
    sacAntA = 0,
    sacAntB = 1,
    sacAntCOrHiZ = 2,
};

inline constexpr int kSdrSpanPresetCount = 7;
inline constexpr int kSdrGainPresetCount = 5;
inline constexpr int kSdrAntennaChoiceCount = 3;

// The display name of an ordinal; an ordinal outside the range gets ordinal 0's.
QString SdrSpanPresetName(int AOrdinal);
QString SdrGainPresetName(int AOrdinal);
QString SdrAntennaChoiceName(int AOrdinal);
// The preset of an ordinal, ordinal 0's outside the range.
TSdrSpanPreset SdrSpanPresetFromOrdinal(int AOrdinal);
TSdrGainPreset SdrGainPresetFromOrdinal(int AOrdinal);
TSdrAntennaChoice SdrAntennaChoiceFromOrdinal(int AOrdinal);
// The fixed span of a preset in hertz; 0 for the whole band.
std::int64_t SdrSpanPresetHz(TSdrSpanPreset APreset);

inline const QString kSdrSimulatorDeviceId = QStringLiteral("SIM://RF-BAND");

// One entry of the engine's device list, copied by value.
struct TSdrDeviceEntry
{
    // The id passed to the driver and the adapter-configuration key.
    QString DeviceId;
    QString DisplayName;
    // What the rig tab saves to find the device again.
    QString SerialNo;
    // SDRplay: the hardware version; a driver's device: the backend kind's
    // ordinal; the simulator: 4.
    std::uint8_t HwVer = 0;
    bool IsSimulator = false;
    TSdrBackendKind Backend = sbkSdrPlay;
    // Into the engine's backends; -1 for SDRplay and the simulator.
    std::int32_t DriverIndex = -1;
    // Into the SDRplay device records; -1 otherwise.
    std::int32_t RawRspIndex = -1;
    TSdrDriverCapabilities Capabilities;
};

// The frequency under pixel AX of an area starting at ALeft, AWidth wide, showing
// AViewStartHz..AViewEndHz (x outside the area maps to its edge), rounded to a
// multiple of AStepHz when that is above 1. The view start when the area or the
// view is empty.
std::int64_t MapPixelToFrequencyHz(float AX, float ALeft, float AWidth, std::int64_t AViewStartHz,
                                   std::int64_t AViewEndHz, std::int64_t AStepHz);

// The peak nearest ARawFreqHz within AToleranceHz + 1 Hz (of two equally near,
// the later in the list); ARawFreqHz when none is that near or the tolerance is
// not positive.
std::int64_t SnapToNearestPeakHz(std::int64_t ARawFreqHz, std::int64_t AToleranceHz,
                                 const std::vector<TSdrSignalPeak>& APeaks);

} // namespace Model::Sdr
