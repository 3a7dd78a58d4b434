#pragma once
// Finding a frame: the two-tone leader (1475 and 1525 Hz, shifted by the tuning
// difference of the two stations) in raw audio with its offset and S:N, then the
// leader's symbols framed in the mixed, filtered signal and the sync symbol that ends
// the leader, which leaves intMFSReadPtr at the first frame-type symbol.
//
// A leader is accepted only when two searches in a row (normally 20 ms apart) pass
// the S:N tests with offsets within 2.9 Hz of each other. A symbol framing whose
// envelope correlation finds no peak gives the leader up rather than guessing a
// position.
#include <array>
#include <cstdint>
#include <string>

namespace Ardop {

struct TArdopContext;

inline constexpr int KHanWinCap = 120;
inline constexpr int KHamWinCap = 1200;
// Longest block the Goertzel transforms take.
inline constexpr int KGoertzelCap = 1200;
inline constexpr std::size_t KDecodeCaptureCap = 1024;

struct TLeaderState
{
    // 1000: no confirmed search to compare with.
    float dblPriorFineOffset = 1000;
    std::uint64_t dttLastGoodFrameTypeDecode = 0;
    float dblSNdBPwr = 0;
    std::string strDecodeCapture; // 1024

    bool AccumulateStats = true;
    int intLeaderDetects = 0;
    float dblLeaderSNAvg = 0;
    int intLeaderSyncs = 0;
    int intFrameSyncs = 0;
    int intEnvelopeCors = 0;
    float dblAvgCorMaxToMaxProduct = 0;

    std::uint64_t dttStartRmtLeaderMeasure = 0;
    int intLeaderRcvdMs = 0;

    int HanWinLen = 0;
    float dblHanAng = 0;
    std::array<float, KHanWinCap> dblHanWin{};
    int HamWinLen = 0;
    float dblHamAng = 0;
    std::array<float, KHamWinCap> dblHamWin{};

    // The windowed and plain copies of the leader window one search works on.
    std::array<float, KHamWinCap> Windowed{}, Plain{};
    std::array<std::int16_t, 720> Envelope{};
};

// The leader symbol (240 samples): 28600 x 1/2 x (sin 1475 Hz - sin 1525 Hz), rounded.
const std::array<std::int16_t, 240>& TwoToneLeaderTemplate();

// One DFT bin (which may be fractional) of AN samples from AStart, scaled by 2/N:
// plain, Hanning- and Hamming-windowed. Nothing is written for AN outside
// 1..KGoertzelCap (or beyond the window caches' capacities for the windowed forms).
void GoertzelRealImag(const std::int16_t* ASamples, int AStart, int AN, float ABin, float& AReal, float& AImag);
void GoertzelRealImagHanning(TArdopContext& ACtx, const std::int16_t* ASamples, int AStart, int AN, float ABin,
                             float& AReal, float& AImag);
void GoertzelRealImagHamming(TArdopContext& ACtx, const std::int16_t* ASamples, int AStart, int AN, float ABin,
                             float& AReal, float& AImag);
// The same with the caller's window AWindow (AN weights).
void GoertzelRealImagWindowed(const std::int16_t* ASamples, int AStart, int AN, float ABin, const float* AWindow,
                              float& AReal, float& AImag);
// The fractional bin offset of the peak from bins k-1, k, k+1; AMag gets |X(k)|.
float SpectralPeakLocator(float AXm1Re, float AXm1Im, float AX0Re, float AX0Im, float AXp1Re, float AXp1Im,
                          float& AMag);

// 1 when a leader is accepted in the first 1200 of ACount raw samples, else 0.
// AOffsetHz is the fallback offset and gets every new fine estimate. ASilent: the
// caller knows the samples are all 0 (else the search finds out itself).
int SearchFor2ToneLeader3(TArdopContext& ACtx, const std::int16_t* ASamples, int ACount, float& AOffsetHz,
                          int& ASnDb, bool ASilent = false);
// Best leader-symbol offset 0..359 at intMFSReadPtr, or -1.
int EnvelopeCorrelator(TArdopContext& ACtx);
// 1 when the leader's symbols are framed (intMFSReadPtr set), 0 when there are too
// few samples or no envelope peak.
int Acquire2ToneLeaderSymbolFraming(TArdopContext& ACtx);
// 1 when the sync symbol is found (intMFSReadPtr at the first frame-type symbol).
int AcquireFrameSyncRSB(TArdopContext& ACtx);

} // namespace Ardop
