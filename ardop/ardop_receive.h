#pragma once
// The receive pipeline: captured 12 kHz blocks are searched for a frame's two-tone
// leader; once one is found they are mixed down by the measured offset (which also
// inverts the spectrum about 1500 Hz), band-filtered to 500-2500 Hz and buffered for
// the symbol framing, the frame sync and the stages after them. A call advances the
// receive state machine as far as its samples allow and never waits.
//
// Single precision throughout, as the demodulators that read the filtered buffer;
// the mixer's products are rounded up (ceil) and the filters' outputs truncated toward
// zero. Every buffer has a fixed capacity: input that would pass one (a block of
// more than 1200 samples on top of kept ones, or a frame whose consumers fall behind
// the filtered buffer) resets the pipeline to SearchingForLeader with a debug line
// instead of being written past the end.
#include "ardop_fft.h"

#include <array>
#include <cstdint>
#include <functional>

namespace Ardop {

struct TArdopContext;

// Receive states; 4 is not used.
enum TReceiveStateValue : int {
    SearchingForLeader = 0,
    AcquireSymbolSync = 1,
    AcquireFrameSync = 2,
    AcquireFrameType = 3,
    AcquireFrame = 5
};

inline constexpr int KRawSamplesCap = 2400;
inline constexpr int KMixBlockCap = 2400;
inline constexpr int KPriorMixedCap = 120;
inline constexpr int KFilteredMixedCap = 5000;
inline constexpr int KRxCenterFreq = 1500;
// Tone powers of the longest 4FSK payload: 16 per character.
inline constexpr int KToneMagsCap = 16 * 768;
// Blocks shorter than this are only kept; a leader search needs a whole window.
inline constexpr int KMinProcessBlock = 1024;
inline constexpr int KLeaderWindow = 1200;
// How long a leader may take to reach its sync before it is given up.
inline constexpr std::uint64_t KFrameSyncLimitMs = 1000;

// The band filter: a 120-sample comb and resonators at the 100 Hz bins 4..26.
struct TBandFilter
{
    float xdblR = 0.9995f;
    int xintN = 120;
    std::array<float, 27> xdblCoef{};
    std::array<float, 27> xdblZout_0{}, xdblZout_1{}, xdblZout_2{};
    float xdblZin_1 = 0, xdblZin_2 = 0, xdblZComb = 0;
};

// The stages after frame sync, bound by the parts that decide, demodulate and deliver
// frames. Unbound, a synchronised frame goes no further: the pipeline logs that and
// searches again.
struct TFrameStages
{
    // The frame-type decision: a type, -1 when none is accepted, -2 for too few samples.
    std::function<int(TArdopContext&)> AcquireFrameType;
    // The memory-ARQ store's rule for a new frame type.
    std::function<void(TArdopContext&)> NewFrameType;
    // The demodulator of intFrameType; false when the type has none. It sets State to
    // SearchingForLeader when the frame's last symbol is in.
    std::function<bool(TArdopContext&, int AFrameType)> DemodulateFrame;
    // Decoding and delivery of the finished (or short control) frame.
    std::function<void(TArdopContext&)> DeliverFrame;
};

struct TReceiveState
{
    int State = SearchingForLeader;

    std::array<std::int16_t, KRawSamplesCap> rawSamples{};
    int rawSamplesLength = 0;
    // The kept samples are all 0.
    bool rawSilent = true;
    std::array<std::int16_t, KPriorMixedCap> intPriorMixedSamples{};
    int intPriorMixedSamplesLength = 0;
    std::array<std::int16_t, KFilteredMixedCap> intFilteredMixedSamples{};
    int intFilteredMixedSamplesLength = 0;
    int intMFSReadPtr = 0;
    // The mixing block of one call.
    std::array<std::int16_t, KMixBlockCap> Mixed{};

    float dblOffsetHz = 0;
    float dblNCOFreq = 3000;
    float dblNCOPhaseInc = 1.5707963f;
    float dblNCOPhase = 0;
    TBandFilter Filter;

    bool blnLeaderFound = false, blnSymbolSyncFound = false, blnFrameSyncFound = false;

    // The frame being received, set on entry to AcquireFrame.
    int intFrameType = 0;
    bool blnOdd = false;
    int intNumCar = 0;
    const char* strMod = "";
    int intBaud = 0;
    int intDataLen = 0, intRSLen = 0;
    int bytMinQualThresh = 0;
    const char* strType = "";
    int intSampPerSym = 240;
    int SymbolsLeft = 0;
    std::array<std::int32_t, KToneMagsCap> intToneMags{};
    int intToneMagsLength = 0;
    int intToneMagsIndex = 0;
    int charIndex = 0;
    int PSKInitDone = 0;
    int frameLen = 0;
    int totalRSErrors = 0;

    std::uint64_t dttLastLeaderDetect = 0;
    int intARQRTmeasuredMs = 0;

    // The sliding DFT of the 4FSK demodulators, restarted at each frame-type step.
    SdftState Sdft;

    TFrameStages Stages;
};

// The pipeline's entry: ACount samples just captured (or read from a WAV file).
void ProcessNewSamples(TArdopContext& ACtx, const std::int16_t* ASamples, int ACount);
// Empties the filtered and kept buffers (capture start, end of a transmission).
void ClearAllMixedSamples(TArdopContext& ACtx);
// Does nothing: the buffers hold only what is still to be read.
void DiscardOldSamples(TArdopContext& ACtx);
// The start of a frame's filtered buffer.
void InitializeMixedSamples(TArdopContext& ACtx);
// Mixes ACount samples with an NCO at 3000 Hz + AOffsetHz and appends them filtered.
void MixNCOFilter(TArdopContext& ACtx, const std::int16_t* ASamples, int ACount, float AOffsetHz);
// Band-filters ACount mixed samples onto the filtered buffer.
void FSMixFilter2000Hz(TArdopContext& ACtx, const std::int16_t* ASamples, int ACount);
// The narrow 1500 Hz filter over ACount filtered samples from intMFSReadPtr, fresh
// state each call; ACount must not pass the filtered samples there.
void Filter75Hz(TArdopContext& ACtx, std::int16_t* AOutput, int ACount);
// State = SearchingForLeader with the filtered and kept buffers emptied.
void ResetReceive(TArdopContext& ACtx);

} // namespace Ardop
