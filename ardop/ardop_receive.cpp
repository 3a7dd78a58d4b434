/*
 * Turns captured audio blocks into calls to the frame stages through a state machine held in
 * ACtx.Rx. ProcessNewSamples joins a block to the samples kept from the last call, hunts for a
 * leader, then mixes and filters pieces into intFilteredMixedSamples, running StepStates after
 * each piece. StepStates reads that buffer from intMFSReadPtr, and DropConsumed moves the unread
 * rest to the front after the frame sync and the type decision. The NCO phase and the band
 * filter's memory carry over between blocks, so samples must pass through once and in order. A
 * failed step or a finished frame goes through ResetReceive, back to the leader search.
 */
#include "ardop_receive.h"

#include "ardop_busy.h"
#include "ardop_context.h"
#include "ardop_decode.h"
#include "ardop_frames.h"
#include "ardop_host_link.h"
#include "ardop_leader.h"
#include "ardop_program.h"
#include "ardop_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Ardop {

namespace {

constexpr float dbl2Pi = 6.283185f;

// The lower test is negated so that a NaN also lands on -32768 instead of reaching the integer
// conversion, which is undefined for it.
std::int16_t ToInt16(float AValue)
{
    // A value outside the sample range saturates instead of wrapping.
    if (!(AValue > -32768.0f))
        return -32768;
    if (AValue > 32767.0f)
        return 32767;
    return std::int16_t(AValue);
}

// The buffer can take ACount more filtered samples; otherwise the frame is given up.
bool RoomForFiltered(TArdopContext& ACtx, int ACount)
{
    TReceiveState& r = ACtx.Rx;
    // An exact fit is allowed: 4800 filtered plus 200 new fills the 5000, 201 is refused. On false
    // the pipeline has already been reset, so a caller has only to return.
    if (r.intFilteredMixedSamplesLength + ACount <= KFilteredMixedCap)
        return true;
    ACtx.Log.Write(LOGDEBUG, "",
                   "[ProcessNewSamples] %d filtered and %d new samples would pass the %d-sample buffer: back to "
                   "SearchingForLeader",
                   r.intFilteredMixedSamplesLength, ACount, KFilteredMixedCap);
    ResetReceive(ACtx);
    return false;
}

// The NCO at 3000 Hz + AOffsetHz: a tone at 1500 + offset + d Hz leaves at 1500 - d Hz.
void Mix(TArdopContext& ACtx, const std::int16_t* ASamples, int ACount, float AOffsetHz)
{
    TReceiveState& r = ACtx.Rx;
    r.dblNCOFreq = AOffsetHz + 3000.0f;
    // Radians per sample at 12 kHz: with no offset, 3000 * 2 pi / 12000 = 1.5708, a quarter turn.
    r.dblNCOPhaseInc = r.dblNCOFreq * dbl2Pi / 12000.0f;
    for (int i = 0; i < ACount; ++i) {
        // A full-scale negative sample at a cosine of -1 comes out one past the top.
        r.Mixed[std::size_t(i)] =
            std::int16_t(std::clamp(std::ceil(std::cos(r.dblNCOPhase) * float(ASamples[i])), -32768.0f, 32767.0f));
        r.dblNCOPhase += r.dblNCOPhaseInc;
        // One subtraction is enough while the NCO stays below 12000 Hz, as a step is then under a
        // full turn. Keeping the phase small preserves its float precision over long reception.
        if (r.dblNCOPhase > dbl2Pi)
            r.dblNCOPhase -= dbl2Pi;
    }
}

// Drops the samples before the read pointer; false (and a reset) when the count went
// negative.
bool DropConsumed(TArdopContext& ACtx, const char* AWhere)
{
    TReceiveState& r = ACtx.Rx;
    const int ptr = std::clamp(r.intMFSReadPtr, 0, r.intFilteredMixedSamplesLength);
    // The unclamped pointer is subtracted on purpose: a reader that ran past the end shows up as a
    // negative length. With 861 samples and a pointer of 900 the result is -39, which resets.
    r.intFilteredMixedSamplesLength -= r.intMFSReadPtr;
    if (r.intFilteredMixedSamplesLength < 0) {
        ACtx.Log.Write(LOGERROR, "", "Corrupt intFilteredMixedSamplesLength (%d) at State == %s.",
                       r.intFilteredMixedSamplesLength, AWhere);
        ResetReceive(ACtx);
        return false;
    }
    std::memmove(r.intFilteredMixedSamples.data(), r.intFilteredMixedSamples.data() + ptr,
                 std::size_t(r.intFilteredMixedSamplesLength) * sizeof(std::int16_t));
    r.intMFSReadPtr = 0;
    return true;
}

void SetFrameParameters(TReceiveState& r, int AType, const FrameTypeInfo& AInfo)
{
    r.intFrameType = AType;
    r.blnOdd = AInfo.odd;
    r.intNumCar = AInfo.carriers;
    r.strMod = AInfo.modulation;
    r.intBaud = AInfo.baud;
    r.intDataLen = AInfo.dataPerCarrier;
    r.intRSLen = AInfo.rsPerCarrier;
    // The frame table carries no quality thresholds yet.
    r.bytMinQualThresh = 0;
    r.strType = AInfo.name;
    // Samples per symbol are 12000 divided by the baud, so 100 baud gives 120.
    if (r.intBaud == 50)
        r.intSampPerSym = 240;
    else if (r.intBaud == 100)
        r.intSampPerSym = 120;
    else if (r.intBaud == 600)
        r.intSampPerSym = 20;
    // Counts the symbols of one carrier. A data type with intDataLen 64 and intRSLen 32 gets 64 +
    // 32 + 3 = 99, hence 99 * 16 = 1584 tone magnitudes below.
    r.SymbolsLeft = r.intDataLen + r.intRSLen;
    if (IsDataType(std::uint8_t(AType)))
        r.SymbolsLeft += 3;
    if (r.intDataLen == 600)
        r.SymbolsLeft += 6;
    r.intToneMagsLength = r.SymbolsLeft * 16;
    r.intToneMagsIndex = 0;
    r.charIndex = 0;
    r.PSKInitDone = 0;
    r.frameLen = 0;
    r.totalRSErrors = 0;
}

// One pass through the states after mixing, in their order, so a call can pass
// through several.
void StepStates(TArdopContext& ACtx)
{
    TReceiveState& r = ACtx.Rx;
    if (r.State == AcquireSymbolSync) {
        // Framing waits for 861 unread samples. InitializeMixedSamples starts the pointer at 30,
        // so the first attempt comes once 891 are filtered; until then the state simply stays for
        // the next piece.
        if (r.intFilteredMixedSamplesLength - r.intMFSReadPtr < 861)
            return;
        r.blnSymbolSyncFound = Acquire2ToneLeaderSymbolFraming(ACtx) == 1;
        if (!r.blnSymbolSyncFound) {
            ResetReceive(ACtx);
            return;
        }
        r.State = AcquireFrameSync;
    }
    if (r.State == AcquireFrameSync) {
        r.blnFrameSyncFound = AcquireFrameSyncRSB(ACtx) == 1;
        // Without a sync the state stays as it is, but the samples already looked at are still
        // dropped below, so the next piece resumes where this search stopped.
        if (r.blnFrameSyncFound)
            r.State = AcquireFrameType;
        if (!DropConsumed(ACtx, "AcquireFrameSync"))
            return;
        // Also when the sync came in this very call: a frame this late is not followed.
        if (getTicks(ACtx) - r.dttLastLeaderDetect > KFrameSyncLimitMs) {
            ResetReceive(ACtx);
            return;
        }
        r.intToneMagsIndex = 0;
    }
    if (r.State == AcquireFrameType) {
        if (!r.Stages.AcquireFrameType) {
            ACtx.Log.Write(LOGDEBUG, "", "[ProcessNewSamples] Frame sync found; no frame-type decision follows");
            ResetReceive(ACtx);
            return;
        }
        const int type = r.Stages.AcquireFrameType(ACtx);
        // Too few samples: nothing is dropped and the sliding DFT is not restarted, so the
        // decision can go on when the next piece arrives.
        if (type == -2)
            return;
        r.Sdft.blnSdftInitialized = false;
        // The range check comes before the casts to uint8_t, where 256 would otherwise turn into
        // type 0.
        if (type < 0 || type > 255) {
            ResetReceive(ACtx);
            ACtx.Log.Write(LOGDEBUG, "", "poor frame type decode");
            return;
        }
        if (!DropConsumed(ACtx, "AcquireFrameTypeType"))
            return;
        FrameTypeInfo info{};
        if (!FrameInfo(std::uint8_t(type), info, &ACtx.Messages)) {
            printtick(ACtx, "bad frame type");
            ResetReceive(ACtx);
            return;
        }
        r.intFrameType = type;
        // A short control frame is delivered straight away, with no AcquireFrame step.
        // SetFrameParameters has not run for it, so of the frame fields only intFrameType is set
        // here.
        if (IsShortControlFrame(std::uint8_t(type))) {
            if (r.Stages.DeliverFrame)
                r.Stages.DeliverFrame(ACtx);
            ResetReceive(ACtx);
            return;
        }
        DrawRXFrame(ACtx, 0, Name(std::uint8_t(type)));
        SetFrameParameters(r, type, info);
        r.State = AcquireFrame;
        if (ACtx.Host.ProtocolMode == FEC && IsDataType(std::uint8_t(type)) && ACtx.Run.ProtocolState != FECSEND)
            SetARDOPProtocolState(ACtx, FECRCV);
        if (r.Stages.NewFrameType)
            r.Stages.NewFrameType(ACtx);
    }
    if (r.State == AcquireFrame) {
        if (!r.Stages.DemodulateFrame || !r.Stages.DemodulateFrame(ACtx, r.intFrameType)) {
            ResetReceive(ACtx);
            return;
        }
        // The demodulator reports the end of the frame by changing State. If it is still
        // AcquireFrame, more symbols are due and the next piece continues here.
        if (r.State == AcquireFrame)
            return;
        r.Sdft.blnSdftInitialized = false;
        // Delivery comes before the reset, while State and the sample buffers are still as the
        // demodulator left them.
        if (r.Stages.DeliverFrame)
            r.Stages.DeliverFrame(ACtx);
        ResetReceive(ACtx);
    }
}

bool Silent(const std::int16_t* ASamples, int ACount)
{
    static constexpr std::array<std::int16_t, KRawSamplesCap> zeros{};
    // The length test must come first, since it keeps memcmp inside the zero array; a longer block
    // counts as not silent.
    return ACount <= KRawSamplesCap &&
           std::memcmp(ASamples, zeros.data(), std::size_t(ACount) * sizeof(std::int16_t)) == 0;
}

} // namespace

// Only the state and the sample counts are reset. The NCO phase, the band filter's memory and the
// fields of the last frame survive.
void ResetReceive(TArdopContext& ACtx)
{
    TReceiveState& r = ACtx.Rx;
    r.State = SearchingForLeader;
    r.intFilteredMixedSamplesLength = 0;
    r.intMFSReadPtr = 0;
    r.rawSamplesLength = 0;
    r.rawSilent = true;
}

// Unlike ResetReceive this leaves State alone, so a reception under way stays in its state with
// empty buffers.
void ClearAllMixedSamples(TArdopContext& ACtx)
{
    TReceiveState& r = ACtx.Rx;
    r.intFilteredMixedSamplesLength = 0;
    r.intMFSReadPtr = 0;
    r.rawSamplesLength = 0;
    r.rawSilent = true;
}

void DiscardOldSamples(TArdopContext&)
{
}

void InitializeMixedSamples(TArdopContext& ACtx)
{
    TReceiveState& r = ACtx.Rx;
    const std::uint64_t since = getTicks(ACtx) - ACtx.Ptt.dttStartRTMeasure;
    // The cap is applied in 64 bits, before the narrowing to int. A start time later than now
    // wraps to a huge difference and also gives 10000.
    r.intARQRTmeasuredMs = int(std::min<std::uint64_t>(since, 10000));
    r.intPriorMixedSamplesLength = KPriorMixedCap;
    r.intFilteredMixedSamplesLength = 0;
    r.intMFSReadPtr = 30;
}

void MixNCOFilter(TArdopContext& ACtx, const std::int16_t* ASamples, int ACount, float AOffsetHz)
{
    for (int at = 0; at < ACount;) {
        const int n = std::min(ACount - at, KMixBlockCap);
        // Room is checked before mixing, so a refused piece does not advance the NCO phase. From
        // an empty buffer, 5001 samples go in as 2400 and 2400, then the last 201 are refused and
        // the reset discards the whole lot.
        if (!RoomForFiltered(ACtx, n))
            return;
        Mix(ACtx, ASamples + at, n, AOffsetHz);
        FSMixFilter2000Hz(ACtx, ACtx.Rx.Mixed.data(), n);
        at += n;
    }
}

void FSMixFilter2000Hz(TArdopContext& ACtx, const std::int16_t* ASamples, int ACount)
{
    TReceiveState& r = ACtx.Rx;
    TBandFilter& f = r.Filter;
    if (ACount <= 0)
        return;
    if (r.intFilteredMixedSamplesLength < 0) {
        ACtx.Log.Write(LOGERROR, "", "Corrupt intFilteredMixedSamplesLength (%d) in FSMixFilter2000Hz().",
                       r.intFilteredMixedSamplesLength);
        ResetReceive(ACtx);
        return;
    }
    if (!RoomForFiltered(ACtx, ACount))
        return;
    const int N = f.xintN;
    // The coefficients are computed on first use, with bin 26 as the marker. It works because that
    // value is never zero once set: 2 * 0.9995 * cos(78°) is about 0.416.
    if (f.xdblCoef[26] == 0)
        for (int k = 4; k <= 26; ++k)
            f.xdblCoef[std::size_t(k)] = 2 * f.xdblR * std::cos(dbl2Pi * float(k) / float(N));
    // The comb's delayed sample is scaled by R^N, about 0.942 here, to match resonators whose
    // poles lie just inside the unit circle, where rounding errors die out.
    const float rn = std::pow(f.xdblR, float(N));
    const float r2 = f.xdblR * f.xdblR;
    for (int n = 0; n < ACount; ++n) {
        // The history is oldest first, so entry n lies exactly 120 samples before sample n: entry
        // 5 is 115 samples before the block's start.
        const float back = n < N ? float(r.intPriorMixedSamples[std::size_t(n)]) : float(ASamples[n - N]);
        const float c = float(ASamples[n]) - rn * back;
        f.xdblZComb = c - r2 * f.xdblZin_2;
        f.xdblZin_2 = f.xdblZin_1;
        f.xdblZin_1 = c;
        float sum = 0;
        for (std::size_t k = 4; k <= 26; ++k) {
            const float y = f.xdblCoef[k] * f.xdblZout_1[k] - r2 * f.xdblZout_2[k] + f.xdblZComb;
            f.xdblZout_0[k] = y;
            f.xdblZout_2[k] = f.xdblZout_1[k];
            f.xdblZout_1[k] = y;
            // Neighbouring bins are added with opposite signs, as a linear-phase
            // frequency-sampling filter needs, and the two edge bins are weighted down to soften
            // the band's edges.
            if (k == 4 || k == 26)
                sum += 0.389f * y;
            else if (k % 2 == 0)
                sum += y;
            else
                sum -= y;
        }
        r.intFilteredMixedSamples[std::size_t(r.intFilteredMixedSamplesLength++)] = ToInt16(sum * (1.0f / 120.0f));
    }
    // The comb of the next block reaches back into this one.
    if (ACount >= N) {
        std::memcpy(r.intPriorMixedSamples.data(), ASamples + ACount - N, std::size_t(N) * sizeof(std::int16_t));
    } else {
        // A short block replaces only part of the history: for 50 samples, the newest 70 old ones
        // move to the front and the 50 follow.
        std::memmove(r.intPriorMixedSamples.data(), r.intPriorMixedSamples.data() + ACount,
                     std::size_t(N - ACount) * sizeof(std::int16_t));
        std::memcpy(r.intPriorMixedSamples.data() + (N - ACount), ASamples, std::size_t(ACount) * sizeof(std::int16_t));
    }
}

void Filter75Hz(TArdopContext& ACtx, std::int16_t* AOutput, int ACount)
{
    TReceiveState& r = ACtx.Rx;
    // Resonators at 1450, 1500 and 1550 Hz, spaced by 12000 / 240 = 50 Hz; the middle one is 2 *
    // 0.9995 * cos(45°) = 1.4135.
    constexpr float coef[3] = {1.4500234f, 1.4135065f, 1.3760208f};
    constexpr float rn = 0.88688886f, r2 = 0.9990002f;
    const int start = r.intMFSReadPtr;
    const int count = std::min(ACount, r.intFilteredMixedSamplesLength - start);
    const std::int16_t* x = r.intFilteredMixedSamples.data() + start;
    float z1[3] = {}, z2[3] = {};
    float in1 = 0, in2 = 0, s = 0;
    for (int n = 0; n < count; ++n) {
        // No samples before the read position take part: the comb starts at 241.
        const float c = n >= 240 ? float(x[n]) - rn * float(x[n - 240]) : float(x[n]);
        const float d = c - r2 * in2;
        in2 = in1;
        in1 = c;
        float y[3];
        for (int k = 0; k < 3; ++k) {
            y[k] = coef[k] * z1[k] - r2 * z2[k] + d;
            z2[k] = z1[k];
            z1[k] = y[k];
        }
        s += y[1] - 0.39811f * (y[0] + y[2]);
        AOutput[n] = ToInt16(std::ceil(0.0041f * s));
    }
    // The output is filled to ACount with zeros. When the read pointer is past the filtered end,
    // count is negative and the whole output becomes zero.
    for (int n = std::max(count, 0); n < ACount; ++n)
        AOutput[n] = 0;
}

void ProcessNewSamples(TArdopContext& ACtx, const std::int16_t* ASamples, int ACount)
{
    if (ACtx.Sound.Receive)
        ACtx.Sound.Receive(ASamples, ACount);
    if (ACount <= 0 || ASamples == nullptr)
        return;
    CheckMemarqTime(ACtx);
    if (ACtx.Run.ProtocolState == FECSEND)
        return;
    TReceiveState& r = ACtx.Rx;
    const std::int16_t* s = ASamples;
    int count = ACount;
    // Silence is worth knowing: hours of it pad WAV files, and every stage ends early
    // on it. Kept samples remember whether they were silent.
    bool silent = false;
    bool joined = false;
    if (r.rawSamplesLength > 0) {
        // The leader search leaves at most 1199 samples, so a block of 1200 still fits. On
        // overflow only the kept samples are lost: s still points at the new block, which is
        // processed alone.
        if (r.rawSamplesLength + ACount > KRawSamplesCap) {
            ACtx.Log.Write(LOGDEBUG, "",
                           "[ProcessNewSamples] %d kept and %d new samples would pass the %d-sample buffer: back to "
                           "SearchingForLeader",
                           r.rawSamplesLength, ACount, KRawSamplesCap);
            ResetReceive(ACtx);
        } else {
            std::memcpy(r.rawSamples.data() + r.rawSamplesLength, ASamples, std::size_t(ACount) * sizeof(std::int16_t));
            s = r.rawSamples.data();
            count = r.rawSamplesLength + ACount;
            r.rawSamplesLength = 0;
            joined = true;
        }
    }
    // For joined samples only the new part is compared, since rawSilent already answers for the
    // kept ones.
    silent = joined ? r.rawSilent && Silent(ASamples, ACount) : Silent(s, count);
    if (count < KMinProcessBlock) {
        if (s != r.rawSamples.data())
            std::memcpy(r.rawSamples.data(), s, std::size_t(count) * sizeof(std::int16_t));
        r.rawSamplesLength = count;
        r.rawSilent = silent;
        return;
    }
    // The detector gets no sample count; the check above means at least 1024 samples stand behind
    // s.
    UpdateBusyDetector(ACtx, s, silent);

    int pos = 0;
    if (r.State == SearchingForLeader) {
        // Windows overlap, moving 240 samples after a miss. With 960 kept and 1200 new, five
        // windows are tried from 0 to 960, and the last 960 samples are kept again.
        while (r.State == SearchingForLeader && count - pos >= KLeaderWindow) {
            int sn = 0;
            r.blnLeaderFound = SearchFor2ToneLeader3(ACtx, s + pos, count - pos, r.dblOffsetHz, sn, silent) == 1;
            if (r.blnLeaderFound) {
                // Starts the clock that StepStates checks against KFrameSyncLimitMs.
                r.dttLastLeaderDetect = getTicks(ACtx);
                InitializeMixedSamples(ACtx);
                r.State = AcquireSymbolSync;
                pos += 480;
            } else {
                pos += 240;
            }
        }
        if (r.State == SearchingForLeader) {
            // The next block's search starts with what this one left (already in
            // place when the kept samples and the block are all silence).
            if (s != r.rawSamples.data() || !silent)
                std::memmove(r.rawSamples.data(), s + pos, std::size_t(count - pos) * sizeof(std::int16_t));
            r.rawSamplesLength = count - pos;
            r.rawSilent = silent;
            return;
        }
    }
    // Mixed and filtered in pieces the mixing block holds, the states stepped after
    // each; a reset on the way drops the rest of the block.
    do {
        const int n = std::min(count - pos, KMixBlockCap);
        if (n > 0) {
            if (!RoomForFiltered(ACtx, n))
                return;
            Mix(ACtx, s + pos, n, r.dblOffsetHz);
            FSMixFilter2000Hz(ACtx, r.Mixed.data(), n);
            pos += n;
        }
        // Stepping after each piece lets the stages consume samples and free room before the next
        // piece is checked against the buffer.
        StepStates(ACtx);
    } while (pos < count && r.State != SearchingForLeader);
}

} // namespace Ardop
