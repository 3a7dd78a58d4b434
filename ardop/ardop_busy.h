#pragma once
// The busy-channel detector: at most every 100 ms a Blackman-Harris windowed
// 1024-point spectrum of the received audio, from which the watched band (the ARQ
// bandwidth plus the tuning range around 1500 Hz) is judged busy or clear. Busy after
// three busy evaluations in a row, clear after three clear ones and five seconds
// after the last sustained busy condition. Changes go to the host ("BUSY TRUE",
// "BUSY FALSE") only in DISC; the spectrum feeds the legacy display's waterfall ("W")
// or spectrum ("X") and the web GUI.
#include <array>
#include <cstdint>
#include <functional>

namespace Ardop {

struct TArdopContext;

inline constexpr int KBusyFft = 1024;
inline constexpr int KBusyBins = 206;
inline constexpr int KBusyFirstFftBin = 25;
inline constexpr std::uint64_t KBusyIntervalMs = 100;

struct TBusyState
{
    std::array<float, 513> bhWindow{};
    float wS1 = 0;
    std::array<float, KBusyBins> dblMagSpectrum{};
    bool MagSpectrumZero = true;
    std::uint64_t LastBusyCheck = 0;
    bool LastReported = false;
    float dblMaxScale = 0;

    bool blnLastBusy = false;
    int intBusyOnCnt = 0, intBusyOffCnt = 0;
    std::uint64_t dttLastTrip = 0, dttLastBusyTrip = 0, dttPriorLastBusyTrip = 0, dttLastBusyClear = 0;
    int intLastStart = 0, intLastStop = 0;
    // The running means of the two ratios.
    float dblAvgStoNNarrow = 0, dblAvgStoNWide = 0;
    const int intHoldMs = 5000;

    // The band of the last evaluation and the last bins' powers, for the displays.
    int First = 0, Last = 0;
    std::array<float, KBusyBins> Power{};

    // Work arrays of the transform.
    std::array<float, KBusyFft> In{}, Re{}, Im{};

    // The web GUI: whether a client watches, and its busy and spectrum messages.
    bool WebGuiClients = false;
    std::function<void(bool ABusy)> WebBusy;
    std::function<void(const float* APower, int ACount)> WebFftData;
};

// One evaluation of the first 1024 of the samples. ASilent: the caller knows they are
// all 0 (else the detector finds out itself).
void UpdateBusyDetector(TArdopContext& ACtx, const std::int16_t* ASamples, bool ASilent = false);
// The busy decision on bins AFirst..ALast of the 206 powers; the new busy state.
bool BusyDetect3(TArdopContext& ACtx, const float* APower, int AFirst, int ALast);
// Its two steps: whether the band meets the busy condition (the running means of its
// two ratios against the thresholds of BusyDet), and the busy and clear rules on
// one evaluation's condition.
bool BusyCondition(TArdopContext& ACtx, const float* APower, int AFirst, int ALast);
bool BusyCount(TArdopContext& ACtx, bool AMet);
void ClearBusy(TArdopContext& ACtx);
// The watched band's first and last bins for a bandwidth in Hz and a tuning range.
void BusyBand(int ABandwidthHz, int ATuningRange, int& AFirst, int& ALast);
// The window and its sum, once.
void generateBH(TBusyState& ABusy);
// The legacy display's messages from the last evaluation: 208 bytes of waterfall
// colours, 210 of spectrum levels.
std::array<std::uint8_t, 208> WaterfallLine(TArdopContext& ACtx, const float* APower);
std::array<std::uint8_t, 210> SpectrumLine(TArdopContext& ACtx);

} // namespace Ardop
