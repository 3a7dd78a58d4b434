#pragma once
// One published spectrum frame and the records drawn with it. A frame is copied
// by value; its bin arrays are shared and immutable, so handing one over copies no
// elements.
#include "Model.Sdr.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace Model::Sdr {

struct TSdrSignalPeak
{
    std::int64_t FreqHz = 0; // rounded to a whole hertz
    float DbFs = 0;          // the smoothed level at the peak
};

using TSdrBins = std::shared_ptr<const std::vector<float>>;

struct TSdrSpectrumFrame
{
    bool IsRunning = false;
    bool IsSimulated = false;
    bool OverloadWarning = false;
    bool RigTxMuted = false;
    TSdrBackendKind Backend = sbkSdrPlay;
    QString FamilyBadge;
    QString DeviceName;
    QString StatusSummary;
    std::int64_t CenterFreqHz = 0;
    std::int64_t HardwareTuneHz = 0;
    std::int64_t ViewStartHz = 0;
    std::int64_t ViewEndHz = 0;
    double EffectiveSampleRateHz = 0;
    double HardwareSampleRateHz = 0;
    float NoiseFloorDb = 0;
    float CurrTotalGainDb = 42.0f;
    std::int32_t Fps = 0;
    // 4096 values each; value px sits at ViewStartHz + px / 4095 × span. Empty
    // (null) in the stopped frame.
    TSdrBins BinsDb;
    TSdrBins PeakBinsDb;
    std::vector<TSdrSignalPeak> Peaks; // 0..32, ascending frequency
};

// A spot drawn over the spectrum; the simulator adds a carrier for each in span.
struct TSdrBandSpotOverlay
{
    QString Callsign;
    std::int64_t FreqHz = 0;
    QString Band;
    QString Mode;
    QString Source;
};

} // namespace Model::Sdr
