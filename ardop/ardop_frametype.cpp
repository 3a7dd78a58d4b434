/*
 * Decides which frame type follows the sync. Acquire4FSKFrameType has DemodFrameType4FSK turn ten
 * symbols into 40 tone powers in Rx.intToneMags, and MinimalDistanceFrameType scores the valid
 * types against them with ComputeDecodeDistance. The session state in Ftd picks both the ID to
 * compare with and the limits that apply. Afterwards the step counts the result and moves
 * intMFSReadPtr past the symbols, less a lead for payloads that search for their own timing. With
 * too few samples it consumes nothing, so it can be called again once more have arrived.
 */
#include "ardop_frametype.h"

#include "ardop_context.h"
#include "ardop_decode.h"
#include "ardop_frames.h"
#include "ardop_host_commands.h"
#include "ardop_host_link.h"
#include "ardop_leader.h"
#include "ardop_sound.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Ardop {

namespace {

// The capture text keeps its capacity; a longer text is cut.
void AppendCapture(TArdopContext& ACtx, const char* AText)
{
    std::string& c = ACtx.Ldr.strDecodeCapture;
    // Compared before subtracting because both are unsigned: a text already at the cap gives room
    // 0, not a huge wrapped count.
    const std::size_t room = KDecodeCaptureCap - 1 > c.size() ? KDecodeCaptureCap - 1 - c.size() : 0;
    c.append(AText, std::min(room, std::strlen(AText)));
}

void Refresh(TArdopContext& ACtx)
{
    ACtx.Ftd.dblOffsetLastGoodDecode = ACtx.Rx.dblOffsetHz;
    ACtx.Ldr.dttLastGoodFrameTypeDecode = getTicks(ACtx);
}

// ARefresh is false where a type is taken on one copy alone (branches 3 and 4) or against the last
// session's ID (branch 1); the last good offset and time then stay those of an earlier frame.
int Accept(TArdopContext& ACtx, int AType, bool ARefresh)
{
    if (ARefresh)
        Refresh(ACtx);
    ACtx.Log.Write(LOGDEBUG, "", "[Frame Type Decode OK  ] %s", ACtx.Ldr.strDecodeCapture.c_str());
    return AType;
}

// Branches 5 and 11 end here. The other refusals return -1 directly, with their text added to the
// capture but without this log line.
int Fail(TArdopContext& ACtx)
{
    ACtx.Log.Write(LOGDEBUG, "", "[Frame Type Decode Fail] %s", ACtx.Ldr.strDecodeCapture.c_str());
    return -1;
}

// Takes an int so that the -1 of a refused decision fails the range test instead of becoming 0xFF.
bool IsConReq(int AType)
{
    return AType >= 0x31 && AType <= 0x38;
}

} // namespace

float ComputeDecodeDistance(int AFirst, const std::int32_t* AMags, std::uint8_t AType, std::uint8_t ASessionId)
{
    const std::uint8_t b = std::uint8_t(AType ^ ASessionId);
    float sum = 0;
    for (int k = 0; k < 5; ++k) {
        // Four symbols carry the byte's bit pairs, high pair first, and the fifth the parity. Type
        // 0x31 with session 0xFF gives b = 0xCE, so tones 3, 0, 3, 2; the parity comes from 0x31
        // itself and is 3.
        const int tone = k < 4 ? (b >> (6 - 2 * k)) & 3 : ComputeTypeParity(AType);
        const std::int32_t* p = AMags + AFirst + 4 * k;
        // In 64 bits: four powers near the int32 limit must not wrap.
        std::int64_t s = std::int64_t(p[0]) + p[1] + p[2] + p[3];
        // A symbol without power then adds the full 1 instead of dividing by zero.
        if (s == 0)
            s = 1;
        sum += 1.0f - float(p[tone]) / float(s);
    }
    // Power spread evenly over the tones gives 0.75 and all of it in the expected tones gives 0,
    // so a limit of 0.3 asks for an average share of 70 % in the expected tones.
    return sum / 5.0f;
}

int DemodFrameType4FSK(TArdopContext& ACtx, int AStart, const std::int16_t* ASamples, int ASampleCount,
                       std::int32_t* AMags)
{
    TReceiveState& r = ACtx.Rx;
    if (ASampleCount - AStart < 2400)
        return 0;
    r.intToneMagsLength = 40;
    // The sliding variant takes all the symbols in one call and works through r.Sdft, whose
    // Corrections the caller adds to its read pointer.
    if (ACtx.Cmd.UseSDFT) {
        r.intSampPerSym = 240;
        int index = 0;
        std::uint8_t unused = 0;
        Demod1Car4FSK_SDFT(r.Sdft, ASamples, ASampleCount, AStart, true, 240, 1500.0f, AMags, index, &unused, 0,
                           &ACtx.Messages);
        return 1;
    }
    for (int s = 0; s < 10; ++s) {
        float p[4];
        for (int t = 0; t < 4; ++t) {
            float re = 0, im = 0;
            // Tone t lies at 31.5 - t cycles per 240-sample symbol, so tone 0 is the highest
            // frequency. Demod1Car4FSKChar's formula gives the same bin for 50 baud: (1500 + 75) /
            // 50 = 31.5.
            GoertzelRealImag(ASamples, AStart + 240 * s, 240, 31.5f - float(t), re, im);
            p[t] = re * re + im * im;
            AMags[4 * s + t] = std::int32_t(p[t]);
        }
        if (ACtx.Log.Enabled(LOGVERBOSE)) {
            const int best = p[0] > p[1] && p[0] > p[2] && p[0] > p[3]   ? 0
                             : p[1] > p[0] && p[1] > p[2] && p[1] > p[3] ? 1
                             : p[2] > p[0] && p[2] > p[1] && p[2] > p[3] ? 2
                                                                         : 3;
            const float sum = p[0] + p[1] + p[2] + p[3];
            const float pc = sum > 0 ? 100.0f / sum : 0.0f;
            ACtx.Log.Write(LOGVERBOSE, "", "FrameType_bytSym : %d(%d %03.0f/%03.0f/%03.0f/%03.0f)", best, int(sum),
                           double(p[0] * pc), double(p[1] * pc), double(p[2] * pc), double(p[3] * pc));
        }
    }
    return 1;
}

int MinimalDistanceFrameType(TArdopContext& ACtx, const std::int32_t* AMags, std::uint8_t ASessionId)
{
    const TFrameTypeState& f = ACtx.Ftd;
    // In ISS 81 types compete instead of 121, so a type outside that subset cannot be returned
    // however well it fits.
    const bool iss = ACtx.Run.ProtocolState == ISS;
    const std::uint8_t* list = iss ? bytValidFrameTypesISS.data() : bytValidFrameTypesALL.data();
    const int length = iss ? bytValidFrameTypesLengthISS : bytValidFrameTypesLengthALL;
    // While a session is pending the third match uses 0xFF, under which branch 7 looks for a
    // ConReq. Otherwise it uses the last session's ID, under which branch 1 looks for 0x29.
    const std::uint8_t third = f.blnPending ? std::uint8_t(0xFF) : f.bytLastARQSessionID;

    // Distances reach at most 1, so starting at 5 lets the first type in the list replace these
    // values.
    float D1 = 5, D2 = 5, D3 = 5;
    int T1 = 0, T2 = 0, T3 = 0;
    for (int i = 0; i < length; ++i) {
        const std::uint8_t c = list[i];
        const float d1 = ComputeDecodeDistance(0, AMags, c, 0);
        // Index 20 is the second copy: five symbols of four powers come before it.
        const float d2 = ComputeDecodeDistance(20, AMags, c, ASessionId);
        const float d3 = ComputeDecodeDistance(20, AMags, c, third);
        // Strictly smaller only: the earlier type in the list wins a tie.
        if (d1 < D1) {
            D1 = d1;
            T1 = c;
        }
        if (d2 < D2) {
            D2 = d2;
            T2 = c;
        }
        if (d3 < D3) {
            D3 = d3;
            T3 = c;
        }
    }
    ACtx.Log.Write(LOGDEBUG, "", "Frame Decode type %x %x %x Dist %.2f %.2f %.2f Sess %x pend %d conn %d lastsess %d",
                   T1, T2, T3, double(D1), double(D2), double(D3), ASessionId, int(f.blnPending),
                   int(f.blnARQConnected), int(f.bytLastARQSessionID));

    char line[160];
    const double d1 = D1, d2 = D2, d3 = D3;
    if (ASessionId == 0xFF) {
        // Tested first because the later branches compare the second copy with 0xFF, which does
        // not fit a 0x29 sent under the last session's ID.
        if (T1 == 0x29 && T3 == 0x29 && (D1 < 0.3f || D3 < 0.3f)) {
            std::snprintf(line, sizeof line, " MD Decode;1 ID=H%X, Type=H29: %s, D1= %.2f, D3= %.2f",
                          f.bytLastARQSessionID, Name(0x29), d1, d3);
            AppendCapture(ACtx, line);
            return Accept(ACtx, 0x29, false);
        }
        if (T1 == T2 && (D1 < 0.3f || D2 < 0.3f)) {
            std::snprintf(line, sizeof line, " MD Decode;2 ID=H%X, Type=H%X:%s, D1= %.2f, D2= %.2f", 0xFF, T2,
                          Name(std::uint8_t(T2)), d1, d2);
            AppendCapture(ACtx, line);
            return Accept(ACtx, T2, true);
        }
        // The copies name different types when this or the next branch applies, so the better one
        // decides alone. That is allowed for data types; a control type needs two matches that
        // agree.
        if (D1 < 0.3f && D2 > D1 && IsDataType(std::uint8_t(T1))) {
            std::snprintf(line, sizeof line, " MD Decode;3 ID=H%X, Type=H%X:%s, D1= %.2f, D2= %.2f", 0xFF, T1,
                          Name(std::uint8_t(T1)), d1, d2);
            AppendCapture(ACtx, line);
            return Accept(ACtx, T1, false);
        }
        if (D2 < 0.3f && D1 > D2 && IsDataType(std::uint8_t(T2))) {
            std::snprintf(line, sizeof line, " MD Decode;4 ID=H%X, Type=H%X:%s, D1= %.2f, D2= %.2f", 0xFF, T2,
                          Name(std::uint8_t(T2)), d1, d2);
            AppendCapture(ACtx, line);
            return Accept(ACtx, T2, false);
        }
        std::snprintf(line, sizeof line, " MD Decode;5 Type1=H%X, Type2=H%X, D1= %.2f, D2= %.2f", T1, T2, d1, d2);
        AppendCapture(ACtx, line);
        return Fail(ACtx);
    }
    if (f.blnPending) {
        // Agreement settles the matter either way: when both distances are 0.3 or more the answer
        // is -1 and the third match is not tried.
        if (T1 == T2) {
            std::snprintf(line, sizeof line, " MD Decode;6 ID=H%X, Type=H%X:%s, D1= %.2f, D2= %.2f", ASessionId, T2,
                          Name(std::uint8_t(T2)), d1, d2);
            AppendCapture(ACtx, line);
            return D2 < 0.3f || D1 < 0.3f ? Accept(ACtx, T2, true) : -1;
        }
        // A type that fits the second copy under 0xFF is taken here if it is a ConReq and refused
        // otherwise.
        if (T1 == T3) {
            std::snprintf(line, sizeof line, " MD Decode;7 ID=H%X, Type=H%X:%s, D1= %.2f, D3= %.2f", ASessionId, T3,
                          Name(std::uint8_t(T3)), d1, d3);
            AppendCapture(ACtx, line);
            return IsConReq(T3) && (D3 < 0.3f || D1 < 0.3f) ? Accept(ACtx, T3, true) : -1;
        }
    }
    if (f.blnPending || !f.blnARQConnected) {
        std::snprintf(line, sizeof line, " MD Decode;11  Type1=H%X: Type2=H%X: , D1= %.2f, D2= %.2f", T1, T2, d1, d2);
        AppendCapture(ACtx, line);
        return Fail(ACtx);
    }
    // Inside a session.
    TFrameTypeState& fs = ACtx.Ftd;
    // Running mean, updated before the decision so that refused frames count too. With three
    // frames at 0.10 and a new pair averaging 0.20 it becomes (0.30 + 0.20) / 4 = 0.125.
    fs.dblAvgDecodeDistance =
        (fs.dblAvgDecodeDistance * float(fs.intDecodeDistanceCount) + (D1 + D2) / 2) / float(fs.intDecodeDistanceCount + 1);
    ++fs.intDecodeDistanceCount;
    if (T1 != T2) {
        std::snprintf(line, sizeof line, " MD Decode;10  Type1=H%X: Type2=H%X: , D1= %.2f, D2= %.2f", T1, T2, d1, d2);
        AppendCapture(ACtx, line);
        return -1;
    }
    // These types must pass 0.3 in one copy, the rest 0.4. With both distances at 0.35 a 0x23 is
    // refused while a data type is accepted.
    if (T2 >= 0xE0 || T2 == 0x23 || T2 == 0x29 || T2 == 0x2C) {
        std::snprintf(line, sizeof line, " MD Decode;8 ID=H%X, Critical Type=H%X: %s, D1= %.2f, D2= %.2f", ASessionId,
                      T2, Name(std::uint8_t(T2)), d1, d2);
        AppendCapture(ACtx, line);
        return D1 < 0.3f || D2 < 0.3f ? Accept(ACtx, T2, true) : -1;
    }
    std::snprintf(line, sizeof line, " MD Decode;9 ID=H%X, Type=H%X: %s, D1= %.2f, D2= %.2f", ASessionId, T2,
                  Name(std::uint8_t(T2)), d1, d2);
    AppendCapture(ACtx, line);
    return D2 < 0.4f || D1 < 0.4f ? Accept(ACtx, T2, true) : -1;
}

int Acquire4FSKFrameType(TArdopContext& ACtx)
{
    TReceiveState& r = ACtx.Rx;
    TFrameTypeState& f = ACtx.Ftd;
    // This asks for 120 samples more than the ten symbols take, so the demodulator's own check for
    // 2400 passes once this one has.
    if (r.intFilteredMixedSamplesLength - r.intMFSReadPtr < KFrameTypeNeed)
        return -2;
    if (DemodFrameType4FSK(ACtx, r.intMFSReadPtr, r.intFilteredMixedSamples.data(), r.intFilteredMixedSamplesLength,
                           r.intToneMags.data()) == 0) {
        ACtx.Log.Write(LOGWARNING, "",
                       "Unexpected return from DemodFrameType4FSK indicating insufficient audio samples availale.  "
                       "intFilteredMixedSamplesLength=%d. intMFSReadPtr=%d.",
                       r.intFilteredMixedSamplesLength, r.intMFSReadPtr);
        return -1;
    }
    f.intRmtLeaderMeasure = int(getTicks(ACtx) - ACtx.Ldr.dttStartRmtLeaderMeasure);

    int type;
    if (ACtx.Host.ProtocolMode == RXO)
        type = f.RxoMinimalDistanceFrameType ? f.RxoMinimalDistanceFrameType(ACtx, r.intToneMags.data())
                                             : MinimalDistanceFrameType(ACtx, r.intToneMags.data(), 0xFF);
    else
        type = MinimalDistanceFrameType(ACtx, r.intToneMags.data(),
                                        f.blnPending        ? f.bytPendingSessionID
                                        : f.blnARQConnected ? f.bytSessionID
                                                            : std::uint8_t(0xFF));
    // The host hears of a call as soon as its type is known.
    if (IsConReq(type) || type == 0x3E)
        QueueCommandToHost(ACtx, "PENDING");

    char offset[32];
    const int n = std::snprintf(offset, sizeof offset, "Offset %5.1f", double(r.dblOffsetHz));
    SendtoGUI(ACtx, 'O', offset, std::size_t(n));

    if (type < 0) {
        ++f.intFailedFSKFrameTypes;
    } else {
        if (IsShortControlFrame(std::uint8_t(type))) {
            int quality = 0;
            Update4FSKConstellation(ACtx, r.intToneMags.data(), 40, quality);
        }
        ++f.intGoodFSKFrameTypes;
    }

    // The symbols are consumed whether or not a type was accepted. Corrections is cleared because
    // Demod1Car4FSK adds the same field to its own step and would count it twice.
    r.intMFSReadPtr += 2400 + r.Sdft.Corrections;
    r.Sdft.Corrections = 0;
    // A 600-baud payload looks for its own symbol timing from before its nominal start.
    if (type >= 0x7A && type <= 0x7D)
        r.intMFSReadPtr -= KFsk600Lead;
    else if (IsPskOrQamType(type))
        r.intMFSReadPtr -= KPskLead;
    return type;
}

} // namespace Ardop
