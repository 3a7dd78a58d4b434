/*
 * Turns the filtered samples of a 4FSK payload into bytes and tone powers, and decodes the call,
 * ping, ID and acknowledgement frames. Demod1Car4FSK and Demod1Car4FSK600 are called again as
 * samples arrive; they work in state AcquireFrame, keep their progress in Rx, and leave through
 * WaitForSamples or, at the last symbol, EndOfPayload. Bytes land in Fsk.bytFrameData1, which the
 * frame decoders read, so those must run after the payload is complete. Powers land in
 * Rx.intToneMags for the S:N estimate. SaveFSKSamples averages powers over repeated copies, and
 * Decode1Car4FSK turns such averages back into bytes.
 */
#include "ardop_fsk.h"

#include "ardop_context.h"
#include "ardop_decode.h"
#include "ardop_frames.h"
#include "ardop_frametype.h"
#include "ardop_host_commands.h"
#include "ardop_host_link.h"
#include "ardop_leader.h"
#include "ardop_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Ardop {

namespace {

std::string HexBytes(const std::uint8_t* ABytes, int ACount)
{
    std::string s;
    // Two digits, a space and the NUL fill this exactly.
    char b[4];
    for (int i = 0; i < ACount; ++i) {
        std::snprintf(b, sizeof b, "%02x ", ABytes[i]);
        s += b;
    }
    return s;
}

// The first and last 20 of ACount values, each divided by ADivisor, for the memory-ARQ
// dumps.
std::string EndsOfPowers(const std::int32_t* AValues, int ACount, int ADivisor)
{
    std::string line;
    char b[24];
    for (int i = 0; i < ACount; ++i) {
        // With 100 values this prints 0..19, then jumps to 80..99. Up to 40 values are printed in
        // full, since the two ends would meet or overlap.
        if (i == 20 && ACount > 40) {
            line += " ...";
            i = ACount - 20;
        }
        std::snprintf(b, sizeof b, " %d", AValues[i] / ADivisor);
        line += b;
    }
    return line;
}

// Four Goertzel powers of the N samples at AStart, tone t at bin ABin0 - t.
void TonePowers(const std::int16_t* ASamples, int AStart, int AN, float ABin0, float AP[4])
{
    for (int t = 0; t < 4; ++t) {
        float re = 0, im = 0;
        GoertzelRealImag(ASamples, AStart, AN, ABin0 - float(t), re, im);
        AP[t] = re * re + im * im;
    }
}

// Each test asks for a strict maximum, so a tie for the strongest tone gives 3, and so does
// silence.
int ChoosePowerTone(const float AP[4])
{
    if (AP[0] > AP[1] && AP[0] > AP[2] && AP[0] > AP[3])
        return 0;
    if (AP[1] > AP[0] && AP[1] > AP[2] && AP[1] > AP[3])
        return 1;
    if (AP[2] > AP[0] && AP[2] > AP[1] && AP[2] > AP[3])
        return 2;
    return 3;
}

// Station bytes 0..5 and 6..11 of a ConReq or Ping; false when either is unreadable.
bool DecodeCallPair(TArdopContext& ACtx, const char* AWhat, StationId& ACaller, StationId& ATarget)
{
    // The target is read even when the caller failed, so that the log shows both errors.
    const std::uint8_t* d = ACtx.Fsk.bytFrameData1.data();
    bool good = true;
    int e = stationid_from_bytes(d, ACaller, &ACtx.Messages);
    if (e != 0) {
        ACtx.Log.Write(LOGDEBUG, "", "Failed to decode %s frame calling station ID: %s, bytes: %s", AWhat,
                       stationid_strerror(e), HexBytes(d, 6).c_str());
        good = false;
    }
    e = stationid_from_bytes(d + 6, ATarget, &ACtx.Messages);
    if (e != 0) {
        ACtx.Log.Write(LOGDEBUG, "", "Failed to decode %s frame target station ID: %s, bytes: %s", AWhat,
                       stationid_strerror(e), HexBytes(d + 6, 6).c_str());
        good = false;
    }
    return good;
}

// The parity step of the 16-byte call frames: false when not correctable.
bool CorrectCallBytes(TArdopContext& ACtx, const char* AWhat)
{
    // The 12 station bytes are repaired in place by the 4 parity bytes, which can correct up to
    // two wrong bytes. This has to come before DecodeCallPair reads them.
    const int n = rs_correct(ACtx.Rs, ACtx.Fsk.bytFrameData1.data(), 16, 4, true, false, &ACtx.Messages);
    if (n < 0) {
        ACtx.Log.Write(LOGDEBUG, "", "%s Still bad after RS", AWhat);
        return false;
    }
    if (n > 0)
        ACtx.Log.Write(LOGDEBUG, "", "%s Frame Corrected by RS", AWhat);
    return true;
}

void SetCallText(TArdopContext& ACtx, const StationId& ACaller, const StationId& ATarget)
{
    ACtx.Fsk.bytData = std::string(ACaller.str) + " " + ATarget.str;
    if (ACtx.Fsk.bytData.size() > KFskDataTextCap - 1)
        ACtx.Fsk.bytData.resize(KFskDataTextCap - 1);
}

// Two of three repeated bytes, or -1 when all differ.
int TwoOfThree(const std::uint8_t* AB)
{
    // 5, 9, 5 and 9, 5, 5 both give 5, while 1, 2, 3 gives -1. The result is an int so that -1
    // stays apart from the byte 0xFF.
    if (AB[0] == AB[1] || AB[0] == AB[2])
        return AB[0];
    if (AB[1] == AB[2])
        return AB[1];
    return -1;
}

std::int64_t UtcSeconds(TArdopContext& ACtx)
{
    // UtcNow is optional; without it the system clock is read.
    return ACtx.Wav.UtcNow ? std::int64_t(ACtx.Wav.UtcNow()) : std::int64_t(std::time(nullptr));
}

// The end of a payload: the buffers are emptied and the search starts again.
int EndOfPayload(TArdopContext& ACtx)
{
    TReceiveState& r = ACtx.Rx;
    ACtx.Fsk.DecodeCompleteTime = getTicks(ACtx);
    // Samples past the last symbol are dropped as well. The decoded bytes, the tone powers and
    // charIndex are left alone for the decode that follows.
    r.intFilteredMixedSamplesLength = 0;
    r.intMFSReadPtr = 0;
    r.rawSamplesLength = 0;
    r.State = SearchingForLeader;
    return 1;
}

// Keeps the unread samples at the start of the buffer for the next call.
int WaitForSamples(TArdopContext& ACtx, int APos, int ARemaining, const char* AWhere)
{
    TReceiveState& r = ACtx.Rx;
    // A negative count would become a huge size in the memmove below, so it is logged and treated
    // as an empty buffer.
    if (ARemaining < 0) {
        ACtx.Log.Write(LOGERROR, "", "Corrupt intFilteredMixedSamplesLength (%d) in %s.", ARemaining, AWhere);
        ARemaining = 0;
    }
    // The kept samples may overlap their new place, which memmove allows and memcpy does not.
    std::memmove(r.intFilteredMixedSamples.data(), r.intFilteredMixedSamples.data() + APos,
                 std::size_t(ARemaining) * sizeof(std::int16_t));
    r.intFilteredMixedSamplesLength = ARemaining;
    r.intMFSReadPtr = 0;
    return 0;
}

// The share of its strongest tone in a 20-sample window at AStart: near 1 where the
// window matches a symbol, less where it spans a symbol edge or holds a tone between
// the four.
float Concentration600(const std::int16_t* ASamples, int AStart)
{
    float p[4];
    // At 600 baud a symbol is 20 samples and tone 0 lies at (1500 + 900) / 600 = 4 cycles, the
    // others at 3, 2 and 1. The share returned runs from 0.25 for equal powers to 1 for a single
    // tone; silence gives 0.
    TonePowers(ASamples, AStart, 20, 4.0f, p);
    const float total = p[0] + p[1] + p[2] + p[3];
    return total > 0 ? std::max({p[0], p[1], p[2], p[3]}) / total : 0.0f;
}

} // namespace

// Returns the offset 0..ACount-1 at which ASymbols consecutive windows are together most
// concentrated. The caller must have AFrom + ACount - 1 + 20 * ASymbols samples in the buffer. The
// earliest offset wins a tie, so silence gives 0.
int Best600Timing(const std::int16_t* ASamples, int AFrom, int ACount, int ASymbols)
{
    int best = 0;
    float bestMetric = -1;
    for (int d = 0; d < ACount; ++d) {
        float m = 0;
        for (int s = 0; s < ASymbols; ++s)
            m += Concentration600(ASamples, AFrom + d + 20 * s);
        if (m > bestMetric) {
            bestMetric = m;
            best = d;
        }
    }
    return best;
}

void Demod1Car4FSKChar(TArdopContext& ACtx, int AStart, std::uint8_t* AOut)
{
    TReceiveState& r = ACtx.Rx;
    const int N = r.intSampPerSym;
    const float bin0 = (1500.0f + 1.5f * float(r.intBaud)) / float(r.intBaud);
    const int at = r.intToneMagsIndex;
    // Without room nothing is stored, but Demod1Car4FSK still advances charIndex and its read
    // position, so it goes on to the payload's end.
    if (at + 16 > KToneMagsCap || r.charIndex >= KFskCharsCap)
        return;
    r.intToneMagsIndex += 16;
    int ch = 0;
    const bool verbose = ACtx.Log.Enabled(LOGVERBOSE);
    std::string line = verbose ? "4FSK_bytSym :" : "";
    for (int s = 0; s < 4; ++s) {
        float p[4];
        TonePowers(r.intFilteredMixedSamples.data(), AStart + s * N, N, bin0, p);
        const int tone = ChoosePowerTone(p);
        for (int t = 0; t < 4; ++t)
            r.intToneMags[std::size_t(at + 4 * s + t)] = std::int32_t(p[t]);
        // The first symbol ends up in the top two bits: tones 3, 0, 3, 2 make 11 00 11 10, which
        // is 0xCE.
        ch = (ch << 2) | tone;
        if (verbose) {
            // The added 1 keeps the percentages defined for a silent symbol.
            const float total = 1 + p[0] + p[1] + p[2] + p[3];
            char b[64];
            std::snprintf(b, sizeof b, " %d(%.0f %03.0f/%03.0f/%03.0f/%03.0f)", tone, double(total),
                          double(100 * p[0] / total), double(100 * p[1] / total), double(100 * p[2] / total),
                          double(100 * p[3] / total));
            line += b;
        }
    }
    if (verbose)
        ACtx.Log.Write(LOGVERBOSE, "", "%s", line.c_str());
    ACtx.Fsk.intFSKSymbolCnt += 4;
    AOut[r.charIndex] = std::uint8_t(ch);
}

// Works like Demod1Car4FSKChar for 20-sample symbols but chooses differently in doubt: on a tie
// the lower tone wins, where ChoosePowerTone answers 3.
void Demod1Car4FSK600Char(TArdopContext& ACtx, int AStart, std::uint8_t* AOut)
{
    TReceiveState& r = ACtx.Rx;
    const int at = r.intToneMagsIndex;
    if (at + 16 > KToneMagsCap || r.charIndex >= KFskCharsCap)
        return;
    r.intToneMagsIndex += 16;
    int ch = 0, value = 0;
    for (int s = 0; s < 4; ++s) {
        float p[4];
        TonePowers(r.intFilteredMixedSamples.data(), AStart + s * 20, 20, 4.0f, p);
        // A symbol without power keeps the previous symbol's value.
        float best = 0;
        for (int t = 0; t < 4; ++t) {
            r.intToneMags[std::size_t(at + 4 * s + t)] = std::int32_t(p[t]);
            if (p[t] > best) {
                best = p[t];
                value = t;
            }
        }
        ch = (ch << 2) | value;
    }
    AOut[r.charIndex] = std::uint8_t(ch);
}

int Demod1Car4FSK(TArdopContext& ACtx)
{
    TReceiveState& r = ACtx.Rx;
    TFskDecodeState& f = ACtx.Fsk;
    if (r.State != AcquireFrame)
        return 1;
    const int N = r.intSampPerSym;
    int pos = 0;
    int remaining = r.intFilteredMixedSamplesLength;
    // One character takes 4 * N samples and half a symbol more is asked for. With N = 240 that is
    // 1080 samples for a step of 960, so remaining stays at 0 or above as long as Corrections is
    // at most 120.
    while (remaining >= 9 * N / 2) {
        if (ACtx.Cmd.UseSDFT) {
            // A carrier already good from an earlier copy is not demodulated again, so its stored
            // bytes survive. The counters and the read position below still advance as if it had
            // been.
            if (!ACtx.Mem.CarrierOk[0]) {
                int index = r.intToneMagsIndex;
                if (index + 16 <= KToneMagsCap && r.charIndex < KFskCharsCap) {
                    // pos + remaining is the end of the valid samples, because both change by the
                    // same step.
                    Demod1Car4FSK_SDFT(r.Sdft, r.intFilteredMixedSamples.data(), pos + remaining, pos, false, N,
                                       1500.0f, r.intToneMags.data(), index, f.bytFrameData1.data(), r.charIndex,
                                       &ACtx.Messages);
                    r.intToneMagsIndex = index;
                }
            } else if (r.SymbolsLeft == 1) {
                ACtx.Log.Write(LOGDEBUG, "", "All carriers demodulated. Probably a repeated frame.");
            }
        } else if (!ACtx.Mem.CarrierOk[0]) {
            Demod1Car4FSKChar(ACtx, pos, f.bytFrameData1.data());
        }
        ++r.charIndex;
        // The timing correction shifts where the next character starts. It is cleared after use so
        // that it is applied once.
        const int step = 4 * N + r.Sdft.Corrections;
        pos += step;
        remaining -= step;
        r.Sdft.Corrections = 0;
        --r.SymbolsLeft;
        // SymbolsLeft counts characters here: it drops by one for every four symbols.
        if (r.SymbolsLeft <= 0)
            return EndOfPayload(ACtx);
        if (r.State != AcquireFrame)
            return 1;
    }
    return WaitForSamples(ACtx, pos, remaining, "Demod1Car4FSK()");
}

namespace {

// One 600-baud symbol at AStart: its four powers into AMags, and the first tone whose
// power is larger than all before it and than 0 (-1 when none is).
int Demod600Symbol(const std::int16_t* ASamples, int AStart, std::int32_t* AMags)
{
    float p[4];
    TonePowers(ASamples, AStart, 20, 4.0f, p);
    // Silence is kept as -1 and not resolved here, because the fill-in rule in Assemble600 starts
    // anew at each character, and where characters begin is known only once the alignment is
    // chosen.
    int value = -1;
    float best = 0;
    for (int t = 0; t < 4; ++t) {
        AMags[t] = std::int32_t(p[t]);
        if (p[t] > best) {
            best = p[t];
            value = t;
        }
    }
    return value;
}

// ACount characters from the symbols starting at AFirst; a symbol without power keeps
// the previous symbol's value (0 for a character's first).
void Assemble600(const std::int8_t* ASymbols, int AFirst, int ACount, std::uint8_t* AOut)
{
    // Symbols 2, -1, 1, -1 become 2, 2, 1, 1, which is 10 10 01 01 or 0xA5.
    for (int c = 0; c < ACount; ++c) {
        int ch = 0, value = 0;
        for (int s = 0; s < 4; ++s) {
            const int v = ASymbols[AFirst + 4 * c + s];
            if (v >= 0)
                value = v;
            ch = (ch << 2) | value;
        }
        AOut[c] = std::uint8_t(ch);
    }
}

// Which of the three alignments (0: one symbol before the measured start, 1: at it,
// 2: one after) the payload has: the first whose first block passes its check, in the
// order 1, 0, 2; 1 when none does.
int Choose600Alignment(TArdopContext& ACtx, int AChars)
{
    const auto type = std::uint8_t(ACtx.Rx.intFrameType);
    DataBlockShape shape{};
    if (!DataBlockShapeOf(type, shape))
        return 1;
    // The largest block here is 200 + 3 + 50 = 253 bytes and fits the 256 of the scratch array. A
    // payload shorter than its block fails the length check for each alignment, which leaves 1.
    const int len = std::min(shape.n + 3 + shape.r, AChars);
    std::array<std::uint8_t, 256> block{};
    for (const int k : {1, 0, 2}) {
        // Assembled afresh for each alignment into a scratch block, since CheckDataBlock corrects
        // in place. The bytes it repairs here do not reach bytFrameData1.
        Assemble600(ACtx.Fsk.Fsk600Symbols.data(), k, len, block.data());
        if (CheckDataBlock(ACtx.Rs, type, block.data(), len) >= 0)
            return k;
    }
    return 1;
}

} // namespace

int Demod1Car4FSK600(TArdopContext& ACtx)
{
    TReceiveState& r = ACtx.Rx;
    TFskDecodeState& f = ACtx.Fsk;
    if (r.State != AcquireFrame)
        return 1;
    const std::int16_t* x = r.intFilteredMixedSamples.data();
    // While the payload is read, charIndex counts symbols; at its end, characters.
    if (r.charIndex == 0)
        f.Fsk600Chars = std::clamp(r.SymbolsLeft, 0, KFskCharsCap);
    const int chars = f.Fsk600Chars;
    // Two symbols more than the payload are read, one before and one after, so that each of the
    // alignments 0, 1 and 2 has 4 * chars symbols to draw on.
    const int symbols = 4 * chars + 2;
    int pos = 0;
    if (r.charIndex == 0) {
        // The search below starts 10 samples before the lead ends, tries 20 offsets and looks at
        // 80 * KFsk600TimingChars samples from each. Its last window ends just inside this count.
        const int need = KFsk600Lead + 10 + 80 * KFsk600TimingChars;
        if (r.intFilteredMixedSamplesLength < need)
            return WaitForSamples(ACtx, 0, r.intFilteredMixedSamplesLength, "Demod1Car4FSK600()");
        const int from = KFsk600Lead - 10;
        // Best600Timing finds a symbol edge within 10 samples either side of the nominal start.
        // The 20 subtracted step back one symbol, which makes the measured start alignment 1.
        // KFsk600Lead has to be at least 30 to keep pos from going negative.
        pos = from + Best600Timing(x, from, 20, 4 * KFsk600TimingChars) - 20;
        f.Fsk600NextCheck = KFsk600RecheckSymbols;
        r.intToneMagsIndex = 0;
    } else {
        // On later calls the buffer begins with the sample kept from before the next symbol, so
        // reading resumes just after it.
        pos = std::min(f.Fsk600Kept, r.intFilteredMixedSamplesLength);
    }
    int remaining = r.intFilteredMixedSamplesLength - pos;
    while (remaining >= 30) {
        // The timing is followed by at most one sample per check: offsets -1, 0 and +1 are
        // compared, which is why a sample before pos and one past the window are needed. Without
        // them Fsk600NextCheck stays as it is and the check is tried again at the next symbol.
        if (r.charIndex >= f.Fsk600NextCheck && pos >= 1 && remaining >= 80 * KFsk600TimingChars + 1) {
            const int step = Best600Timing(x, pos - 1, 3, 4 * KFsk600TimingChars) - 1;
            pos += step;
            remaining -= step;
            f.Fsk600NextCheck = r.charIndex + KFsk600RecheckSymbols;
        }
        // The same bound protects both arrays' positions: a symbol is stored only if its four
        // powers still fit, while the counting goes on regardless.
        if (4 * r.charIndex + 4 <= KToneMagsCap)
            f.Fsk600Symbols[std::size_t(r.charIndex)] =
                std::int8_t(Demod600Symbol(x, pos, r.intToneMags.data() + 4 * r.charIndex));
        ++r.charIndex;
        pos += 20;
        remaining -= 20;
        // Kept in characters like in Demod1Car4FSK, though charIndex counts symbols here.
        r.SymbolsLeft = (symbols - r.charIndex) / 4;
        if (r.charIndex >= symbols) {
            const int k = Choose600Alignment(ACtx, chars);
            // A part already good in an earlier copy keeps its block: this copy's
            // characters there are not taken.
            const int parts = r.intFrameType == 0x7A || r.intFrameType == 0x7B ? 3 : 1;
            // The last part takes what the division leaves over. With 759 characters in three
            // parts each has 253; at alignment 1 the second part starts at symbol 1 + 1012 and is
            // written from byte 253.
            const int partChars = chars / parts;
            for (int i = 0; i < parts; ++i)
                if (!ACtx.Mem.CarrierOk[std::size_t(i)])
                    Assemble600(f.Fsk600Symbols.data(), k + 4 * partChars * i,
                                i == parts - 1 ? chars - partChars * i : partChars,
                                f.bytFrameData1.data() + partChars * i);
            // Drops the powers of the k symbols before the chosen start, so that character c has
            // its powers at 16 * c, the layout Decode1Car4FSK reads. Parts whose bytes were
            // skipped above are shifted too.
            std::memmove(r.intToneMags.data(), r.intToneMags.data() + 4 * k,
                         std::size_t(16 * chars) * sizeof(std::int32_t));
            r.intToneMagsIndex = 16 * chars;
            r.charIndex = chars;
            r.SymbolsLeft = 0;
            return EndOfPayload(ACtx);
        }
        if (r.State != AcquireFrame)
            return 1;
    }
    // One sample before the next symbol is kept when there is one, because the timing check has to
    // look back by one.
    f.Fsk600Kept = std::min(pos, 1);
    return WaitForSamples(ACtx, pos - f.Fsk600Kept, remaining + f.Fsk600Kept, "Demod1Car4FSK600()");
}

// Averages a per-symbol ratio in dB and takes a fixed 17.8 off. The strongest tone counts as
// signal plus noise, the mean of the other three as noise.
int Compute4FSKSN(TArdopContext& ACtx)
{
    const TReceiveState& r = ACtx.Rx;
    const int symbols = std::min(r.intToneMagsLength, KToneMagsCap) / 4;
    if (symbols <= 0)
        return 0;
    double sum = 0;
    for (int s = 0; s < symbols; ++s) {
        const std::int32_t* p = r.intToneMags.data() + 4 * s;
        std::int64_t S = std::max({p[0], p[1], p[2], p[3]});
        if (S < 0)
            S = 0;
        const std::int64_t total = std::int64_t(p[0]) + p[1] + p[2] + p[3];
        // Powers 1000, 100, 100, 90 give noise (290 + 10) / 3 = 100 and a ratio of 900 / 100, or
        // 9.5 dB; if all symbols are like that the result is int(-8.3) = -8. The added 10 keeps
        // the noise at 3 for a silent symbol.
        const std::int64_t noise = (total - S + 10) / 3;
        // A symbol whose strongest tone does not beat the noise counts as if it beat
        // it by one step: the lowest ratio integer powers give, never log(0).
        const double diff = S > noise ? double(S - noise) : 1.0;
        const double ratio = diff / double(std::max<std::int64_t>(noise, 1));
        // The cap at 50 dB keeps a few nearly noiseless symbols from dominating the mean.
        sum += std::min(50.0, 10.0 * std::log10(ratio));
    }
    return int(sum / symbols - 17.8);
}

bool Decode4FSKConReq(TArdopContext& ACtx, StationId& ACaller, StationId& ATarget)
{
    TFskDecodeState& f = ACtx.Fsk;
    stationid_init(ACaller);
    stationid_init(ATarget);
    bool good = CorrectCallBytes(ACtx, "CONREQ");
    // The call stands left of the && so that the station IDs are read, and their errors logged,
    // even after the parity step has failed.
    good = DecodeCallPair(ACtx, "ConReq", ACaller, ATarget) && good;
    if (good) {
        SetCallText(ACtx, ACaller, ATarget);
    } else {
        f.bytData.clear();
        stationid_init(ACaller);
        stationid_init(ATarget);
        // Acquire4FSKFrameType queued PENDING as soon as the type was known; this withdraws it for
        // a call that cannot be read.
        QueueCommandToHost(ACtx, "CANCELPENDING");
    }
    // Measured for failed frames as well, since the tone powers do not depend on the bytes being
    // right.
    f.intConReqSN = Compute4FSKSN(ACtx);
    f.intConReqQuality = f.intLastRcvdFrameQuality;
    ACtx.Log.Write(LOGDEBUG, "", "DemodDecode4FSKConReq:  S:N=%d Q=%d", f.intConReqSN, f.intConReqQuality);
    return good;
}

bool Decode4FSKPing(TArdopContext& ACtx, StationId& ACaller, StationId& ATarget)
{
    TFskDecodeState& f = ACtx.Fsk;
    stationid_init(ACaller);
    stationid_init(ATarget);
    bool good = CorrectCallBytes(ACtx, "PING");
    good = DecodeCallPair(ACtx, "Ping", ACaller, ATarget) && good;
    if (!good) {
        // A ping that cannot be read leaves no text and no stations behind, and the PENDING queued
        // at its frame type is withdrawn.
        f.bytData.clear();
        stationid_init(ACaller);
        stationid_init(ATarget);
        QueueCommandToHost(ACtx, "CANCELPENDING");
        return false;
    }
    SetCallText(ACtx, ACaller, ATarget);
    DrawRXFrame(ACtx, 1, f.bytData.c_str());
    f.intSNdB = Compute4FSKSN(ACtx);
    // Inside a session a ping is shown but not answered.
    if (ACtx.Run.ProtocolState != DISC && ACtx.Host.ProtocolMode != RXO) {
        // Unlike the failure above, this keeps the stations and the text, and intSNdB is already
        // set. In RXO mode the protocol state does not matter and the ping is reported.
        QueueCommandToHost(ACtx, "CANCELPENDING");
        return false;
    }
    char notice[64];
    std::snprintf(notice, sizeof notice, "PING %s>%s %d %d", ACaller.str, ATarget.str, f.intSNdB,
                  f.intLastRcvdFrameQuality);
    QueueCommandToHost(ACtx, notice);
    ACtx.Log.Write(LOGDEBUG, "", "[DemodDecode4FSKPing] PING %s>%s S:N=%d Q=%d", ACaller.str, ATarget.str, f.intSNdB,
                   f.intLastRcvdFrameQuality);
    // These three belong to the last ping that was reported to the host; a ping refused above
    // leaves them unchanged.
    f.stcLastPingdttTimeReceived = UtcSeconds(ACtx);
    f.stcLastPingintRcvdSN = f.intSNdB;
    f.stcLastPingintQuality = f.intLastRcvdFrameQuality;
    return true;
}

bool Decode4FSKID(TArdopContext& ACtx, StationId& AStation, Locator& ALocator)
{
    TFskDecodeState& f = ACtx.Fsk;
    const std::uint8_t* d = f.bytFrameData1.data();
    stationid_init(AStation);
    locator_init(ALocator);
    // Logged before the parity step, which changes these bytes in place.
    ACtx.Log.Write(LOGDEBUG, "",
                   "%02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x  %02x %02x %02x %02x ", d[0], d[1],
                   d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12], d[13], d[14], d[15]);
    bool good = CorrectCallBytes(ACtx, "ID");
    const int e = stationid_from_bytes(d, AStation, &ACtx.Messages);
    if (e != 0) {
        ACtx.Log.Write(LOGDEBUG, "", "Failed to decode ID Frame station ID: %s, bytes: %s", stationid_strerror(e),
                       HexBytes(d, 6).c_str());
        good = false;
    }
    const int le = locator_from_bytes(d + 6, ALocator, &ACtx.Messages);
    if (le != 0) {
        // A bad locator costs only the locator.
        ACtx.Log.Write(LOGDEBUG, "", "Failed to decode ID Frame (sender: %s) grid square: %s", AStation.str,
                       locator_strerror(le));
        locator_init(ALocator);
    }
    if (good)
        ++f.intGoodFSKFrameDataDecodes;
    else
        ++f.intFailedFSKFrameDataDecodes;
    return good;
}

int Decode4FSKConACK(TArdopContext& ACtx, int& ALeaderMs)
{
    const int v = TwoOfThree(ACtx.Fsk.bytFrameData1.data());
    // The byte counts tens of milliseconds: 24 means 240 ms. Without a majority the result is 0 ms
    // and the frame still counts as decoded, with 1 returned.
    ALeaderMs = v < 0 ? 0 : v * 10;
    ACtx.Log.Write(LOGDEBUG, "", "[DemodDecode4FSKConACK]  Remote leader timing reported: %d ms", ALeaderMs);
    ++ACtx.Fsk.intGoodFSKFrameDataDecodes;
    ACtx.Fsk.bytLastReceivedDataFrameType = 0;
    return 1;
}

bool Decode4FSKPingACK(TArdopContext& ACtx, int& ASnDb, int& AQuality)
{
    const int v = TwoOfThree(ACtx.Fsk.bytFrameData1.data());
    if (v < 0) {
        ASnDb = -1;
        AQuality = -1;
        ACtx.Log.Write(LOGDEBUG, "", "[DemodDecode4FSKPingACK]  Unable to decode S:N and Quality.");
        return false;
    }
    // The top five bits hold S:N + 10 and the low three the quality in steps of 10 from 30. The
    // byte 158 is 19 * 8 + 6, so 9 dB and quality 90. The highest S:N code, 31, gives 21, which
    // stands for anything above 20 dB.
    ASnDb = v / 8 - 10;
    AQuality = (v & 7) * 10 + 30;
    if (ASnDb == 21)
        ACtx.Log.Write(LOGDEBUG, "", "[DemodDecode4FSKPingACK]  S:N> 20 dB Quality=%d", AQuality);
    else
        ACtx.Log.Write(LOGDEBUG, "", "[DemodDecode4FSKPingACK]  S:N= %d dB Quality=%d", ASnDb, AQuality);
    ACtx.Run.blnPINGrepeating = 0;
    ACtx.Run.blnFramePending = 0;
    return true;
}

int DecodeACKNAK(int AType, int& AQuality)
{
    // The low five bits give 38 to 100 in steps of 2: 0 is 38, 11 is 60 and 31 is 100.
    AQuality = (AType & 0x1F) * 2 + 38;
    return 1;
}

void SaveFSKSamples(TArdopContext& ACtx, int APart, const std::int32_t* AMags, int ACount)
{
    if (APart < 0 || APart > 2)
        return;
    // Rounded down to whole symbols, because the loop below reads four powers at a time.
    const int count = std::clamp(ACount, 0, KToneMagsAvgCap) / 4 * 4;
    auto& avg = ACtx.Mem.intToneMagsAvg[std::size_t(APart)];
    if (ACtx.Log.Enabled(LOGINFO)) {
        ACtx.Log.Write(LOGINFO, "", "Mags (part=%d) :  %s", APart, EndsOfPowers(AMags, count, 1000).c_str());
        ACtx.Log.Write(LOGINFO, "", "intToneMagsAvg[%d] :  %s", APart, EndsOfPowers(avg.data(), count, 1).c_str());
    }
    const std::int32_t k = ACtx.Mem.intSumCounts[std::size_t(APart)];
    for (int s = 0; s < count; s += 4) {
        const double total = double(AMags[s]) + AMags[s + 1] + AMags[s + 2] + AMags[s + 3];
        for (int t = 0; t < 4; ++t) {
            // A symbol without any power says nothing: equal shares.
            const std::int32_t n = total > 0 ? std::int32_t(std::lround(1000.0 * AMags[s + t] / total)) : 250;
            std::int32_t& a = avg[std::size_t(s + t)];
            // Mean over all copies so far, with the k earlier ones weighted together: k = 1, a =
            // 500 and n = 600 give 550. At k = 0 the old content is overwritten, so a reset count
            // is enough to start a new average.
            a = k == 0 ? n : std::int32_t((std::int64_t(k) * a + n) / (k + 1));
        }
    }
    // Raised after the loop, since each value of this copy has to be weighted with the same k.
    ACtx.Mem.intSumCounts[std::size_t(APart)] = k + 1;
    if (ACtx.Log.Enabled(LOGINFO))
        ACtx.Log.Write(LOGINFO, "", "intToneMagsAvg[%d] :  %s", APart, EndsOfPowers(avg.data(), count, 1).c_str());
    MemarqUpdated(ACtx);
}

void Decode1Car4FSK(std::uint8_t* AOut, const std::int32_t* AAvg, int ACount)
{
    // Sixteen values, four symbols of four tones, make one character; a remainder shorter than
    // that is ignored. The lower tone wins a tie, so equal shares of 250 decode as tone 0.
    for (int c = 0; c < ACount / 16; ++c) {
        int ch = 0;
        for (int s = 0; s < 4; ++s) {
            const std::int32_t* p = AAvg + 16 * c + 4 * s;
            int best = 0;
            for (int t = 1; t < 4; ++t)
                if (p[t] > p[best])
                    best = t;
            ch = (ch << 2) | best;
        }
        AOut[c] = std::uint8_t(ch);
    }
}

void Bind4FSKStages(TArdopContext& ACtx)
{
    ACtx.Rx.Stages.AcquireFrameType = [](TArdopContext& AX) { return Acquire4FSKFrameType(AX); };
    ACtx.Rx.Stages.DemodulateFrame = [](TArdopContext& AX, int AType) {
        // An undefined type or another modulation returns false with nothing demodulated. For a
        // 4FSK type the answer is true even while the payload is still waiting for samples, so
        // progress has to be read from the receive state.
        FrameTypeInfo info{};
        if (!FrameInfo(std::uint8_t(AType), info) || std::strcmp(info.modulation, "4FSK") != 0)
            return false;
        if (info.baud == 600)
            Demod1Car4FSK600(AX);
        else
            Demod1Car4FSK(AX);
        return true;
    };
}

} // namespace Ardop
