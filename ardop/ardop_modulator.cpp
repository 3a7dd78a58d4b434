/*
 * Builds each transmission as symbols that pass sample by sample through SampleSink. ModulateFrame
 * looks up the frame type and picks an FSK or a PSK call; each checks the frame, then runs
 * initFilter, SendLeaderAndSYNC, the payload and Flush in that order. initFilter has to come
 * first, since it keys the transmitter and clears the filter state in ACtx.Mod.Filter that
 * SampleSink advances with each sample. PSK works in two passes: the symbols of all carriers go to
 * ACtx.Mod.Symbols, then PlayPSKSymbols mixes them. The Morse ID and the two-tone test use the
 * same start, sample path and end.
 */
#include "ardop_modulator.h"

#include "ardop_context.h"
#include "ardop_host_link.h"
#include "ardop_ptt.h"
#include "ardop_sound.h"
#include "ardop_wav.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Ardop {

namespace {

constexpr double KPi = 3.14159265358979323846;
constexpr double KFs = 12000.0;

// The value must fit 16 bits after truncation; the largest template amplitude here is 28600.
std::int16_t Trunc16(double AValue)
{
    return std::int16_t(std::trunc(AValue));
}

TModTemplates BuildTemplates()
{
    TModTemplates t{};
    // In 240 samples (20 ms) the two tones make 29.5 and 30.5 cycles, so both end on a half cycle.
    // The next symbol continues them smoothly only with its sign flipped, and a repeated sign
    // shows as a phase reversal.
    for (int n = 0; n < 240; ++n)
        t.Leader50[std::size_t(n)] =
            Trunc16(28600.0 * 0.5 * (std::sin(2 * KPi * 1475 * n / KFs) - std::sin(2 * KPi * 1525 * n / KFs)));
    for (int k = 0; k < 4; ++k) {
        // The 50 baud tones run 28.5 to 31.5 cycles per symbol and the 100 baud tones 13.5 to
        // 16.5, all ending on a half cycle. The 600 baud tones make 1 to 4 whole cycles in 20
        // samples.
        for (int n = 0; n < 240; ++n)
            t.Fsk50[std::size_t(k)][std::size_t(n)] = Trunc16(28600.0 * std::sin(2 * KPi * (1425 + 50 * k) * n / KFs));
        for (int n = 0; n < 120; ++n)
            t.Fsk100[std::size_t(k)][std::size_t(n)] =
                Trunc16(28600.0 * std::sin(2 * KPi * (1350 + 100 * k) * n / KFs));
        for (int n = 0; n < 20; ++n)
            t.Fsk600[std::size_t(k)][std::size_t(n)] =
                Trunc16(28600.0 * std::sin(2 * KPi * (600 + 600 * k) * n / KFs));
    }
    // Index 4, 1500 Hz, serves only the single-carrier case. Each carrier stores phases of 0, 45,
    // 90 and 135 degrees; the other four are these negated. The half-sine envelope is about zero
    // at both ends, so a phase change between symbols makes no step.
    static constexpr int KPskHz[9] = {800, 1000, 1200, 1400, 1500, 1600, 1800, 2000, 2200};
    for (int c = 0; c < 9; ++c)
        for (int k = 0; k < 4; ++k)
            for (int n = 0; n < 120; ++n)
                t.Psk[std::size_t(c)][std::size_t(k)][std::size_t(n)] = Trunc16(
                    26000.0 * std::sin(KPi * n / 119) * std::sin(2 * KPi * KPskHz[c] * n / KFs + k * KPi / 4));
    return t;
}

// Negating cannot overflow, because no template or Morse element reaches -32768.
template <std::size_t N>
void SendSymbol(TArdopContext& ACtx, const std::array<std::int16_t, N>& ASymbol, bool APositive = true)
{
    for (const std::int16_t v : ASymbol)
        SampleSink(ACtx, APositive ? v : std::int16_t(-v));
}

// The web GUI's text of a frame: the qualities of DataACK, DataNAK and PingAck.
std::string WebFrameText(std::uint8_t AType, const std::uint8_t* ABytes, int ALen, const char* AName)
{
    char text[80];
    // The low five bits carry the quality in steps of 2 from 38: 0x1F gives 100, and 0 gives 38
    // marked "<" because it stands for that value or less.
    if (AType <= 0x1F || AType >= 0xE0) {
        const int q = AType & 0x1F;
        std::snprintf(text, sizeof text, "%s (Q%s=%d/100)", AName, q == 0 ? "<" : "", 38 + 2 * q);
        return text;
    }
    // The third byte packs five bits of S:N, offset by 10 dB, above three bits of quality. 0x7D
    // gives 15 and 5, shown as 5 dB and 80; an S:N field of 31 shows as ">21dB".
    if (AType == 0x3D && ALen > 2) {
        const int sn = ABytes[2] >> 3, q = ABytes[2] & 7;
        std::snprintf(text, sizeof text, "PingAck (SN%s=%ddB Q%s=%d/100)", sn == 31 ? ">" : "", sn - 10,
                      q == 0 ? "<" : "", q * 10 + 30);
        return text;
    }
    return AName;
}

void ShowFrame(TArdopContext& ACtx, std::uint8_t AType, const std::uint8_t* ABytes, int ALen, const char* AName,
               bool AWebSpecial)
{
    ACtx.Log.Write(LOGINFO, "", "Sending Frame Type %s", AName);
    DrawTXFrame(ACtx, AName);
    if (ACtx.Mod.WebTxFrame)
        ACtx.Mod.WebTxFrame(AWebSpecial ? WebFrameText(AType, ABytes, ALen, AName).c_str() : AName);
}

// The payload of a 4FSK frame; AIs600 picks the call's own checks and texts.
void Mod4FSK(TArdopContext& ACtx, std::uint8_t AType, const std::uint8_t* ABytes, int ALen, int ALeaderMs,
             bool AIs600)
{
    const char* fn = AIs600 ? "Mod4FSK600BdDataAndPlay" : "Mod4FSKDataAndPlay";
    if (ALen < 0) {
        ACtx.Log.Write(LOGERROR, "", "ERROR: In %s() Invalid Len (%d).", fn, ALen);
        return;
    }
    FrameTypeInfo info{};
    if (!FrameInfo(AType, info, &ACtx.Messages) || std::strcmp(info.modulation, "4FSK") != 0)
        return;
    // A 4FSK type is accepted by just one of the two public calls. The refusal comes before
    // initFilter, so the transmitter stays unkeyed.
    if (AIs600 != (info.baud == 600)) {
        if (AIs600)
            ACtx.Log.Write(LOGERROR, "",
                           "ERROR: Mod4FSK600BdDataAndPlay() is only for 600 baud 4FSK Frames.Use "
                           "Mod4FSKDataAndPlay() instead.");
        else
            ACtx.Log.Write(LOGERROR, "",
                           "ERROR: Mod4FSKDataAndPlay() cannot be used for 600 baud 4FSK Frames.Use "
                           "Mod4FSK600BdDataAndPlay() instead.");
        return;
    }
    ShowFrame(ACtx, AType, ABytes, ALen, info.name, !AIs600);
    initFilter(ACtx, info.baud == 50 ? 200 : info.baud == 100 ? 500 : 2000, 1500);
    SendLeaderAndSYNC(ACtx, ABytes, ALeaderMs);

    // The first two bytes already went out with the leader, so only the rest counts as payload. A
    // two-byte frame gives 0 and the loop sends nothing; the max() keeps a carrier count of 0 from
    // dividing by zero.
    const int perCarrier = (ALen - 2) / std::max(info.carriers, 1);
    std::string tones = "Mod4FSKDataAndPlay 1Car tones :";
    const bool verbose = ACtx.Log.Enabled(LOGVERBOSE);
    if (perCarrier <= 0 && verbose)
        tones += "(None)";
    const TModTemplates& t = ModTemplates();
    for (int i = 0; i < perCarrier; ++i) {
        const std::uint8_t b = ABytes[2 + i];
        if (verbose)
            tones += ' ';
        // Each byte becomes four tones, highest bit pair first: 0xB4 is 10 11 01 00 and sends
        // tones 2, 3, 1, 0.
        for (int shift = 6; shift >= 0; shift -= 2) {
            const int tone = (b >> shift) & 3;
            if (verbose)
                tones += char('0' + tone);
            if (info.baud == 50)
                SendSymbol(ACtx, t.Fsk50[std::size_t(tone)]);
            else if (info.baud == 100)
                SendSymbol(ACtx, t.Fsk100[std::size_t(tone)]);
            else
                SendSymbol(ACtx, t.Fsk600[std::size_t(tone)]);
        }
    }
    if (verbose)
        ACtx.Log.Write(LOGVERBOSE, "", "%s", tones.c_str());
    Flush(ACtx);
}

} // namespace

// The function-local static is built by the first caller, and C++ makes that initialisation safe
// when several threads arrive together.
const TModTemplates& ModTemplates()
{
    static const TModTemplates t = BuildTemplates();
    return t;
}

// Starts a transmission: the caller must send its samples and then call Flush. AWidth selects the
// filter's slots and weights; ACentre is in Hz and is reduced to a 100 Hz slot, so 1500 becomes
// 15.
void initFilter(TArdopContext& ACtx, int AWidth, int ACentre)
{
    TTxFilter& f = ACtx.Mod.Filter;
    if (ACtx.Cmd.WriteTxWav)
        StartTxWav(ACtx);
    f.fWidth = AWidth;
    f.centreSlot = ACentre / 100;
    f.SampleNo = 0;
    f.Last120.fill(0);
    SoundInit(ACtx);
    KeyPTT(ACtx, true);
    // Zero means that no time has been recorded yet, so the first transmission starts the count
    // and later ones leave it alone.
    if (ACtx.Run.LastIDFrameTime == 0)
        ACtx.Run.LastIDFrameTime = getTicks(ACtx) - 1;
    ACtx.Run.SoundIsPlaying = 1;
    ACtx.Mod.Active = true;
    StopCapture(ACtx);
    // The ring has 121 slots and the write position leads the read position by 120, so the slot
    // read at sample n holds sample n - 120. Changing either start value changes the comb's delay.
    f.Last120Get = 0;
    f.Last120Put = 120;
    // These are 0.9995 to the power 120 and 0.9995 squared, and the 1.999 below is twice 0.9995.
    // The comb and the resonators must share this radius, just under 1, for their zeros and poles
    // to cancel and the filter to stay stable.
    f.dblRn = 0.9417478f;
    f.dblR2 = 0.9990002f;
    f.dblZin = f.dblZin_1 = f.dblZin_2 = f.dblZComb = 0;
    // Around slot 15 this gives slots 14 to 16 for 200 Hz, 12 to 18 for 500, 10 to 20 for 1000 and
    // 5 to 25 for any other width, all inside the KTxSlots arrays.
    const int half = AWidth == 200 ? 1 : AWidth == 500 ? 3 : AWidth == 1000 ? 5 : 10;
    f.first = f.centreSlot - half;
    f.last = f.centreSlot + half;
    for (int k = f.first; k <= f.last; ++k) {
        f.dblZout_0[std::size_t(k)] = f.dblZout_1[std::size_t(k)] = f.dblZout_2[std::size_t(k)] = 0;
    }
    // A coefficient depends on its slot alone, so it is kept between transmissions. Testing only
    // the last slot is enough while the centre stays at 1500, as in the calls here, because each
    // last slot then belongs to one range.
    if (f.dblCoef[std::size_t(f.last)] == 0)
        for (int k = f.first; k <= f.last; ++k)
            f.dblCoef[std::size_t(k)] = float(1.999 * std::cos(2 * KPi * k / 120.0));
}

// Takes one sample at full scale and, from the 61st on, yields one filtered sample. The drive
// level is applied before the filter, so the delay ring holds scaled samples too.
void SampleSink(TArdopContext& ACtx, std::int16_t ASample)
{
    TTxFilter& f = ACtx.Mod.Filter;
    TSoundState& s = ACtx.Sound;
    const std::int16_t x = std::int16_t(std::int32_t(ASample) * ACtx.Host.DriveLevel / 100);
    // The first 120 samples have nothing that old to subtract.
    f.dblZin = f.SampleNo >= 120 ? float(x) - f.dblRn * float(f.Last120[std::size_t(f.Last120Get)]) : float(x);
    f.dblZComb = f.dblZin - f.dblR2 * f.dblZin_2;
    f.dblZin_2 = f.dblZin_1;
    f.dblZin_1 = f.dblZin;
    // The shift to zout_2 must come before zout_1 is overwritten, or the resonator would lose its
    // second delay.
    for (int k = f.first; k <= f.last; ++k) {
        const std::size_t i = std::size_t(k);
        f.dblZout_0[i] = f.dblCoef[i] * f.dblZout_1[i] - f.dblR2 * f.dblZout_2[i] + f.dblZComb;
        f.dblZout_2[i] = f.dblZout_1[i];
        f.dblZout_1[i] = f.dblZout_0[i];
    }
    // The first 60 outputs, half the comb's length, are dropped as filter delay, so a transmission
    // yields 60 fewer samples here than it feeds in.
    if (f.SampleNo >= 60) {
        float v = 0;
        // Neighbouring slots are summed with opposite signs, odd ones negated, because adjacent
        // resonators are in opposite phase between their centres and would otherwise cancel there.
        const auto inner = [&](int k) {
            const float y = std::trunc(f.dblZout_0[std::size_t(k)]);
            return (k & 1) ? -y : y;
        };
        switch (f.fWidth) {
        case 200:
            v = 0.7389f * (f.dblZout_0[std::size_t(f.first)] + f.dblZout_0[std::size_t(f.last)]) -
                f.dblZout_0[std::size_t(f.centreSlot)];
            break;
        case 500:
            v = 0.10601f * (f.dblZout_0[std::size_t(f.first)] + f.dblZout_0[std::size_t(f.last)]) -
                0.59383f * (f.dblZout_0[std::size_t(f.first + 1)] + f.dblZout_0[std::size_t(f.last - 1)]);
            for (int k = f.first + 2; k <= f.last - 2; ++k)
                v += inner(k);
            break;
        default: {
            const float edge = f.fWidth == 1000 ? 0.377f : 0.371f;
            v = edge * (f.dblZout_0[std::size_t(f.first)] + f.dblZout_0[std::size_t(f.last)]);
            for (int k = f.first + 1; k <= f.last - 1; ++k)
                v += inner(k);
            break;
        }
        }
        // Dividing by the comb length of 120 takes out the resonators' gain. The clamp then keeps
        // the conversion to 16 bits in range.
        v /= 120.0f;
        v = std::clamp(v, -32700.0f, 32700.0f);
        // Number is not reset here: SendtoCard has to leave Index and Number ready for the next
        // block, or the following write would run past this one.
        s.buffer[std::size_t(s.Index)][std::size_t(s.Number++)] = std::int16_t(v);
        if (s.Number == KPlaybackBlock)
            SendtoCard(ACtx, KPlaybackBlock);
    }
    f.Last120[std::size_t(f.Last120Put)] = x;
    f.Last120Put = f.Last120Put == 120 ? 0 : f.Last120Put + 1;
    f.Last120Get = f.Last120Get == 120 ? 0 : f.Last120Get + 1;
    ++f.SampleNo;
}

// Five symbols go out as - + - + +, so the sync stands at the end whatever the length. A count of
// 0 sends nothing.
void GetTwoToneLeaderWithSync(TArdopContext& ACtx, int ASymbols)
{
    const TModTemplates& t = ModTemplates();
    for (int i = 0; i < ASymbols; ++i) {
        // Symbol m-2 is positive; the last one repeats its polarity: the sync.
        const bool positive = i == ASymbols - 1 || ((ASymbols - 2 - i) % 2) == 0;
        SendSymbol(ACtx, t.Leader50, positive);
    }
}

// Sends one leader symbol per full 20 ms, so 240 ms gives 12 and less than 20 gives none. It reads
// both header bytes, so ABytes needs at least two.
void SendLeaderAndSYNC(TArdopContext& ACtx, const std::uint8_t* ABytes, int ALeaderMs)
{
    GetTwoToneLeaderWithSync(ACtx, ALeaderMs < 20 ? 0 : ALeaderMs / 20);
    const std::uint8_t type = ABytes[0];
    int tones[10];
    // Bit pairs go out highest first: type 0x3E becomes tones 0, 3, 3, 2. The type's parity tone
    // follows the type and is sent again after the second byte, so it never covers that byte.
    for (int i = 0; i < 4; ++i)
        tones[i] = (type >> (6 - 2 * i)) & 3;
    tones[4] = ComputeTypeParity(type);
    for (int i = 0; i < 4; ++i)
        tones[5 + i] = (ABytes[1] >> (6 - 2 * i)) & 3;
    tones[9] = ComputeTypeParity(type);
    if (ACtx.Log.Enabled(LOGVERBOSE)) {
        char line[64] = "LeaderAndSYNC tones : ";
        std::size_t n = std::strlen(line);
        for (const int tone : tones)
            line[n++] = char('0' + tone);
        line[n] = 0;
        ACtx.Log.Write(LOGVERBOSE, "", "%s", line);
    }
    const TModTemplates& t = ModTemplates();
    // The sign alternates because each 50 baud tone ends on a half cycle; this keeps the phase
    // continuous from one symbol to the next.
    for (int i = 0; i < 10; ++i)
        SendSymbol(ACtx, t.Fsk50[std::size_t(tones[i])], (i & 1) == 0);
}

void SendTwoToneTest(TArdopContext& ACtx)
{
    initFilter(ACtx, 200, 1500);
    // 250 symbols of 20 ms make the five seconds.
    GetTwoToneLeaderWithSync(ACtx, 250);
    Flush(ACtx);
}

void Mod4FSKDataAndPlay(TArdopContext& ACtx, std::uint8_t AType, const std::uint8_t* ABytes, int ALen,
                        int ALeaderMs)
{
    // A leader of 0 ms asks for the host's configured length.
    Mod4FSK(ACtx, AType, ABytes, ALen, ALeaderMs == 0 ? ACtx.Host.LeaderLength : ALeaderMs, false);
}

void Mod4FSK600BdDataAndPlay(TArdopContext& ACtx, std::uint8_t AType, const std::uint8_t* ABytes, int ALen,
                             int ALeaderMs)
{
    Mod4FSK(ACtx, AType, ABytes, ALen, ALeaderMs == 0 ? ACtx.Host.LeaderLength : ALeaderMs, true);
}

// Turns bytes into differential symbols: bits 0 to 2 hold the absolute phase in 45 degree steps,
// bit 3 marks half amplitude. ASymbols needs room for 8 * ACount / b entries, and bits that do not
// fill a last symbol are dropped. Any name other than 4PSK and 8PSK is taken as four bits.
int Calc1CarPSKSymbols(std::uint8_t* ASymbols, const char* AModulation, const std::uint8_t* ABytes, int ACount)
{
    const int b = std::strcmp(AModulation, "4PSK") == 0 ? 2 : std::strcmp(AModulation, "8PSK") == 0 ? 3 : 4;
    const int count = 8 * ACount / b;
    std::uint32_t acc = 0;
    int bits = 0, in = 0;
    // Phase 0 matches the reference symbol that ModPSKDataAndPlay puts in front. With 4PSK, 0xB4
    // has steps 4, 6, 2, 0 and gives phases 4, 2, 4, 4.
    int prev = 0;
    for (int i = 0; i < count; ++i) {
        while (bits < b) {
            acc = (acc << 8) | ABytes[in++];
            bits += 8;
        }
        const int v = int((acc >> (bits - b)) & ((1u << b) - 1));
        bits -= b;
        int phase;
        int amp = 0;
        if (b == 2)
            phase = (prev + 2 * v) & 7;
        else if (b == 3)
            phase = (prev + v) & 7;
        else {
            // The top bit of the four sets the amplitude and stays out of the phase sum: 1011
            // advances the phase by 3 at half amplitude.
            phase = (prev + (v & 7)) & 7;
            amp = v & 8;
        }
        prev = phase;
        ASymbols[i] = std::uint8_t(phase | amp);
    }
    return count;
}

// Beyond 30000 the excess is compressed by a square root: 40000 becomes 30000 + 20 * 100 = 32000.
// The result stops at 32700 either way, so it fits 16 bits.
std::int32_t SoftClip(TArdopContext& ACtx, std::int32_t AValue)
{
    if (AValue > 30000) {
        ++ACtx.Mod.intSoftClipCnt;
        return std::min<std::int32_t>(32700, std::int32_t(30000 + 20 * std::sqrt(double(AValue - 30000))));
    }
    if (AValue < -30000) {
        ++ACtx.Mod.intSoftClipCnt;
        return std::max<std::int32_t>(-32700, std::int32_t(-30000 - 20 * std::sqrt(double(-AValue - 30000))));
    }
    return AValue;
}

namespace {

// Template indices of the carriers of a frame.
void CarrierIndices(int ACarriers, int* AOut)
{
    if (ACarriers == 1) {
        AOut[0] = 4;
        return;
    }
    // Index 4 is skipped to keep the carriers symmetric about 1500 Hz: two use 1400 and 1600 Hz,
    // four use 1200, 1400, 1600 and 1800.
    int idx = ACarriers == 2 ? 3 : ACarriers == 4 ? 2 : 0;
    for (int j = 0; j < ACarriers; ++j) {
        if (idx == 4)
            ++idx;
        AOut[j] = idx++;
    }
}

} // namespace

void PlayPSKSymbols(TArdopContext& ACtx, int ACarriers, int ASymbolCount, float AScale)
{
    const TModTemplates& t = ModTemplates();
    int idx[KMaxPskCarriers];
    CarrierIndices(ACarriers, idx);
    for (int s = 0; s < ASymbolCount; ++s)
        for (int n = 0; n < 120; ++n) {
            // The carriers are added in 32 bits, as eight at 26000 reach 208000; scaling and
            // SoftClip bring the sum back to 16 bits.
            std::int32_t sum = 0;
            for (int j = 0; j < ACarriers; ++j) {
                const std::uint8_t sym = ACtx.Mod.Symbols[std::size_t(j)][std::size_t(s)];
                const int phase = sym & 7;
                std::int32_t v = t.Psk[std::size_t(idx[j])][std::size_t(phase & 3)][std::size_t(n)];
                if (phase >= 4)
                    v = -v;
                if (sym & 8)
                    v >>= 1;
                sum += v;
            }
            SampleSink(ACtx, std::int16_t(SoftClip(ACtx, std::int32_t(float(sum) * AScale))));
        }
}

void ModPSKDataAndPlay(TArdopContext& ACtx, std::uint8_t AType, const std::uint8_t* ABytes, int ALen,
                       int ALeaderMs)
{
    ACtx.Mod.intSoftClipCnt = 0;
    if (ALen < 0) {
        ACtx.Log.Write(LOGERROR, "", "ERROR: In ModPSKDataAndPlay() Invalid Len (%d).", ALen);
        return;
    }
    FrameTypeInfo info{};
    if (!FrameInfo(AType, info, &ACtx.Messages))
        return;
    const bool qam = std::strcmp(info.modulation, "16QAM") == 0;
    if (std::strcmp(info.modulation, "4PSK") != 0 && std::strcmp(info.modulation, "8PSK") != 0 && !qam)
        return;
    const int carriers = info.carriers;
    // The scale falls as carriers are added because their peaks can coincide; what still exceeds
    // 30000 is left to SoftClip.
    const float scale = carriers == 1 ? 1.2f
                        : carriers == 2 ? (qam ? 0.67f : 0.65f)
                        : carriers == 4 ? 0.4f
                                        : (qam ? 0.27f : 0.25f);
    const int width = carriers == 1 ? 200 : carriers == 2 ? 500 : carriers == 4 ? 1000 : 2000;
    const int block = info.dataPerCarrier + 3 + info.rsPerCarrier;
    // A frame shorter than its type's blocks is refused rather than read past its end.
    const int bits = qam ? 4 : std::strcmp(info.modulation, "8PSK") == 0 ? 3 : 2;
    // The blocks lie end to end after two header bytes, and each carrier needs one more symbol for
    // the reference. A 4PSK block of 115 bytes takes 461 of the 462 places.
    if (ALen < 2 + carriers * block || carriers > KMaxPskCarriers || 1 + 8 * block / bits > KMaxPskSymbols) {
        ACtx.Log.Write(LOGERROR, "", "ERROR: In ModPSKDataAndPlay() Invalid Len (%d).", ALen);
        return;
    }
    ShowFrame(ACtx, AType, ABytes, ALen, info.name, false);
    initFilter(ACtx, width, 1500);
    SendLeaderAndSYNC(ACtx, ABytes, ALeaderMs == 0 ? ACtx.Host.LeaderLength : ALeaderMs);
    int count = 0;
    for (int j = 0; j < carriers; ++j) {
        auto& syms = ACtx.Mod.Symbols[std::size_t(j)];
        syms[0] = 0;
        count = Calc1CarPSKSymbols(syms.data() + 1, info.modulation, ABytes + 2 + j * block, block);
    }
    // All blocks have the same size, so the last carrier's count holds for each; the extra one is
    // the reference symbol.
    PlayPSKSymbols(ACtx, carriers, count + 1, scale);
    Flush(ACtx);
    if (ACtx.Mod.intSoftClipCnt > 0)
        ACtx.Log.Write(LOGDEBUG, "", "Soft Clips %d ", ACtx.Mod.intSoftClipCnt);
}

void ModulateFrame(TArdopContext& ACtx, const std::uint8_t* ABytes, int ALen, int ALeaderMs)
{
    // The type and the second byte are both read for the leader, so a shorter frame cannot be
    // sent.
    if (ALen < 2)
        return;
    FrameTypeInfo info{};
    if (!FrameInfo(ABytes[0], info, &ACtx.Messages))
        return;
    if (std::strcmp(info.modulation, "4FSK") != 0)
        ModPSKDataAndPlay(ACtx, ABytes[0], ABytes, ALen, ALeaderMs);
    else if (info.baud == 600)
        Mod4FSK600BdDataAndPlay(ACtx, ABytes[0], ABytes, ALen, ALeaderMs);
    else
        Mod4FSKDataAndPlay(ACtx, ABytes[0], ABytes, ALen, ALeaderMs);
}

void RemodulateLastFrame(TArdopContext& ACtx)
{
    const FrameBuffer& f = ACtx.Mod.Encoded;
    // A stored leader of 0 falls back to the host's length in the call that plays the frame.
    ModulateFrame(ACtx, f.bytEncodedBytes, f.EncLen, ACtx.Mod.intCalcLeader);
}

// Adds 10 ms symbols to a transmission already running; it neither keys nor flushes. Division
// truncates toward zero, so -9 to 9 gives one symbol and 20 gives three.
void AddTrailer(TArdopContext& ACtx)
{
    const int len = ACtx.Host.TrailerLength;
    if (len < -9)
        return;
    const TModTemplates& t = ModTemplates();
    for (int i = 0; i < len / 10 + 1; ++i)
        SendSymbol(ACtx, t.Psk[4][0]);
}

std::uint32_t CwPattern(char ACh)
{
    static constexpr const char* KAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-/";
    static constexpr const char* KMorse[] = {
        ".-",    "-...",  "-.-.",  "-..",   ".",     "..-.",  "--.",   "....",  "..",     ".---",
        "-.-",   ".-..",  "--",    "-.",    "---",   ".--.",  "--.-",  ".-.",   "...",    "-",
        "..-",   "...-",  ".--",   "-..-",  "-.--",  "--..",  "-----", ".----", "..---",  "...--",
        "....-", ".....", "-....", "--...", "---..", "----.", "-....-", "-..-."};
    // strchr would find the string's own terminator for a zero character and index past the Morse
    // table. Lower-case letters are not in the alphabet and yield 0.
    const char* at = ACh != 0 ? std::strchr(KAlphabet, ACh) : nullptr;
    if (!at)
        return 0;
    std::uint32_t p = 0;
    for (const char* m = KMorse[at - KAlphabet]; *m; ++m) {
        if (m != KMorse[at - KAlphabet])
            p <<= 1;
        // "A" (.-) grows from 1 to 10 to 10111. The longest code, the digit 0, takes 19 bits, so
        // 32 are enough.
        p = *m == '.' ? (p << 1) | 1 : (p << 3) | 7;
    }
    return p;
}

bool sendCWID(TArdopContext& ACtx, const StationId& AId)
{
    if (AId.call[0] == 0) {
        ACtx.Log.Write(LOGWARNING, "", "Unable to send CWID due to unpopulated station ID");
        return false;
    }
    ACtx.Log.Write(LOGDEBUG, "", "Sending CW ID of %s", AId.call);
    if (ACtx.Mod.WebCwId) {
        char text[15];
        std::snprintf(text, sizeof text, "CW.ID.%s", AId.call);
        ACtx.Mod.WebCwId(text);
    }
    static thread_local std::array<std::int16_t, KCwElement> mark, space;
    constexpr float twoPi = float(2 * KPi);
    float pm = 0, ps = 0;
    // The steps give about 1609 and 1391 Hz, 103 and 89 whole cycles in 768 samples, so repeated
    // elements join without a phase jump. Both are rebuilt on each call because CWOnOff may have
    // changed; when set, spaces are silent.
    for (int i = 0; i < KCwElement; ++i) {
        mark[std::size_t(i)] = std::int16_t(23400.0f * std::sin(pm));
        space[std::size_t(i)] = ACtx.Host.CWOnOff ? 0 : std::int16_t(23400.0f * std::sin(ps));
        pm += 0.84266675f;
        ps += 0.72812945f;
        if (pm > twoPi)
            pm -= twoPi;
        if (ps > twoPi)
            ps -= twoPi;
    }
    const auto spaces = [&](int ACount) {
        for (int i = 0; i < ACount; ++i)
            SendSymbol(ACtx, space);
    };
    initFilter(ACtx, 500, 1500);
    spaces(6);
    for (const char* c = AId.call; *c; ++c) {
        const std::uint32_t p = CwPattern(*c);
        if (p == 0) {
            spaces(12);
            continue;
        }
        int top = 31;
        // p is not zero here, so the search ends; it finds the first element to send, bit 4 for
        // "A".
        while (!(p >> top))
            --top;
        for (int b = top; b >= 0; --b)
            SendSymbol(ACtx, (p >> b) & 1 ? mark : space);
        spaces(6);
    }
    spaces(6);
    Flush(ACtx);
    return true;
}

void Flush(TArdopContext& ACtx)
{
    SoundFlush(ACtx);
}

} // namespace Ardop
