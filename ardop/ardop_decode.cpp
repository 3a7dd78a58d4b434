/*
 * Takes a received frame from its type to checked payload bytes in ACtx.Dec.bytData.
 * BindFrameStages hooks the type, memory and demodulation steps into the receiver,
 * CorrectRawDataWithRS repairs single blocks, and DecodeFrame gives the final verdict and reports
 * it to the log and displays. The steps share ACtx.Mem, whose CarrierOk flags record which blocks
 * are already good, so that repeats of a frame need only supply the others. MemoryArqNewFrameType
 * has to run before any block of a new type is corrected, or flags of the former type would make
 * bad blocks count as decoded.
 */
#include "ardop_decode.h"

#include "ardop_context.h"
#include "ardop_frames.h"
#include "ardop_frametype.h"
#include "ardop_host_commands.h"
#include "ardop_host_link.h"
#include "ardop_fsk.h"
#include "ardop_psk.h"
#include "ardop_rs.h"
#include "ardop_sound.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace Ardop {

// Carrier 0 uses the same buffer as the 4FSK decoder, the others their own. An index outside the
// range is clamped to the nearest block, so the result is never null.
std::uint8_t* FrameDataBlock(TArdopContext& ACtx, int AC)
{
    if (AC <= 0)
        return ACtx.Fsk.bytFrameData1.data();
    return ACtx.Dec.bytFrameData[std::size_t(std::min(AC, KMaxCarriers - 1))].data();
}

// Adds the table values of the two halves: 0xB3 gives 3 for B and 2 for 3, together 5.
int CountOnes(std::uint8_t AByte)
{
    static constexpr int nibble[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    return nibble[AByte & 15] + nibble[AByte >> 4];
}

// XORs the block before and after correction, so each set bit is one repaired bit. With 40 bytes,
// 2 of them wrong in 8 bits altogether, it logs CER 5.0% and BER 2.5%. It only logs, and leaves
// early when nobody would see the text or the length would make it divide by zero.
void CountErrors(TArdopContext& ACtx, const std::uint8_t* ABefore, const std::uint8_t* AAfter, int ALength, int AC,
                 bool AClosing)
{
    if (!ACtx.Log.Enabled(LOGVERBOSE) || ALength <= 0)
        return;
    std::string bits = " [";
    int bytesWrong = 0, bitsWrong = 0;
    char b[8];
    for (int i = 0; i < ALength; ++i) {
        const int n = CountOnes(std::uint8_t(ABefore[i] ^ AAfter[i]));
        std::snprintf(b, sizeof b, "%d", n);
        bits += b;
        bytesWrong += n > 0;
        bitsWrong += n;
    }
    // Without AClosing the list of bit counts per byte is dropped and only the two rates are
    // logged.
    if (AClosing)
        bits += "]";
    else
        bits.clear();
    ACtx.Log.Write(LOGVERBOSE, "", "Carrier[%d] %d raw bytes. CER=%.1f%% BER=%.1f%%%s", AC, ALength,
                   100.0 * bytesWrong / ALength, 100.0 * bitsWrong / (8.0 * ALength), bits.c_str());
    std::string before = "Uncorrected: ", after = "Corrected:   ";
    for (int i = 0; i < ALength; ++i) {
        std::snprintf(b, sizeof b, " %02X", ABefore[i]);
        before += b;
        std::snprintf(b, sizeof b, " %02X", AAfter[i]);
        after += b;
    }
    ACtx.Log.Write(LOGVERBOSE, "", "%s", before.c_str());
    ACtx.Log.Write(LOGVERBOSE, "", "%s", after.c_str());
}

// Sets the time only when none is set, so the age that CheckMemarqTime measures runs from the
// first good block and later ones do not extend it.
void MemarqUpdated(TArdopContext& ACtx)
{
    if (ACtx.Mem.MemarqTime == 0)
        ACtx.Mem.MemarqTime = getTicks(ACtx);
}

void ResetMemoryARQ(TArdopContext& ACtx)
{
    TMemoryArq& m = ACtx.Mem;
    m.CarrierOk.fill(0);
    m.intSumCounts.fill(0);
    for (auto& a : m.intToneMagsAvg)
        a.fill(0);
    for (auto& a : m.intCarPhaseAvg)
        a.fill(0);
    for (auto& a : m.intCarMagAvg)
        a.fill(0);
    // No frame has type -1, so the next one is sure to be taken as new. A MemarqTime of 0 means
    // there is nothing to expire.
    m.LastDataFrameType = -1;
    m.MemarqTime = 0;
}

// A frame of the same type as the last counts as a repeat and keeps the good blocks and averages;
// another type clears them all before it is demodulated.
void MemoryArqNewFrameType(TArdopContext& ACtx)
{
    TMemoryArq& m = ACtx.Mem;
    if (ACtx.Rx.intFrameType != m.LastDataFrameType) {
        ACtx.Log.Write(LOGDEBUG, "", "New frame type - MEMARQ flags reset");
        ResetMemoryARQ(ACtx);
        m.LastDataFrameType = ACtx.Rx.intFrameType;
    }
    const auto& k = m.CarrierOk;
    ACtx.Log.Write(LOGDEBUG, "", "MEMARQ Flags %d %d %d %d %d %d %d %d", k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7]);
}

// Picks the demodulator by frame type range. False means that no demodulator ran, as for 0x3F,
// which lies in none of the ranges.
bool DemodulateFrame(TArdopContext& ACtx, int AType)
{
    const auto in = [AType](int AFirst, int ALast) { return AType >= AFirst && AType <= ALast; };
    if (in(0x30, 0x3E) || in(0x48, 0x4D))
        Demod1Car4FSK(ACtx);
    else if (in(0x40, 0x45) || in(0x50, 0x53) || in(0x60, 0x63) || in(0x70, 0x73))
        DemodPSK(ACtx);
    else if (in(0x46, 0x47) || in(0x54, 0x55) || in(0x64, 0x65) || in(0x74, 0x75))
        DemodQAM(ACtx);
    else if (in(0x7A, 0x7D))
        Demod1Car4FSK600(ACtx);
    else {
        ACtx.Log.Write(LOGDEBUG, "", "Unsupported frame type %x", AType);
        return false;
    }
    return true;
}

// The lambdas capture nothing and work on the context passed at each call, so they hold no
// reference to ACtx.
void BindFrameStages(TArdopContext& ACtx)
{
    ACtx.Rx.Stages.AcquireFrameType = [](TArdopContext& AX) { return Acquire4FSKFrameType(AX); };
    ACtx.Rx.Stages.NewFrameType = [](TArdopContext& AX) { MemoryArqNewFrameType(AX); };
    ACtx.Rx.Stages.DemodulateFrame = [](TArdopContext& AX, int AType) { return DemodulateFrame(AX, AType); };
}

// Repairs one block in place and copies its payload to AOut. The block is a count byte, AN data
// bytes, two CRC bytes and AP parity bytes. A failed block still returns AN and hands out its
// unverified bytes, so the length says nothing about success: callers must look at CarrierOk. Only
// arguments out of range return 0.
int CorrectRawDataWithRS(TArdopContext& ACtx, std::uint8_t* ARaw, std::uint8_t* AOut, int AN, int AP, int AType,
                         int AC)
{
    TMemoryArq& m = ACtx.Mem;
    // For example, 64 data and 32 parity bytes make 99. A Reed-Solomon codeword of 8-bit symbols
    // cannot exceed 255, which also keeps the copy inside the 256 bytes of the buffer below.
    const int total = AN + AP + 3;
    if (AN < 0 || AP < 0 || total > 255 || AC < 0 || AC >= KMaxCarriers)
        return 0;
    // The block was good in an earlier copy, so ARaw must still hold that corrected content; only
    // the payload is copied out again.
    if (m.CarrierOk[std::size_t(AC)]) {
        // Checked against AN when it was decoded; kept so even if the block was not.
        const int count = std::min<int>(ARaw[0], AN);
        std::memcpy(AOut, ARaw + 1, std::size_t(count));
        ACtx.Log.Write(LOGVERBOSE, "", "Carrier[%d] %d raw bytes. CER and BER not calculated (previously decoded)", AC,
                       total);
        ACtx.Log.Write(LOGDEBUG, "", "[CorrectRawDataWithRS] Carrier %d (%d/%d net/gross bytes) already decoded", AC,
                       count, AN);
        return count;
    }
    // Correction overwrites ARaw, and CountErrors needs the received bytes to compare with.
    std::array<std::uint8_t, 256> before{};
    std::memcpy(before.data(), ARaw, std::size_t(total));
    const int fixed = rs_correct(ACtx.Rs, ARaw, total, AP, true, false, &ACtx.Messages);
    if (fixed < 0) {
        ACtx.Log.Write(LOGVERBOSE, "", "Carrier[%d] %d raw bytes. CER and BER too high. (rs_correct() failed)", AC,
                       total);
        ACtx.Log.Write(LOGDEBUG, "",
                       "[CorrectRawDataWithRS] RS Says Can't Correct (%d(?)/%d net/gross bytes) (>%d max corrections)",
                       ARaw[0], AN, AP / 2);
        std::memcpy(AOut, ARaw + 1, std::size_t(AN));
        return AN;
    }
    // The count byte is the peer's word: above the type's length it fails the block
    // before anything is copied by it.
    if (ARaw[0] > AN || !CheckCRC16FrameType(ARaw, AN + 1, std::uint8_t(AType))) {
        ACtx.Log.Write(LOGDEBUG, "", "[CorrectRawDataWithRS] RS says ok (%d(?)/%d net/gross bytes) but CRC still bad",
                       ARaw[0], AN);
        std::memcpy(AOut, ARaw + 1, std::size_t(AN));
        return AN;
    }
    CountErrors(ACtx, before.data(), ARaw, total, AC, true);
    ACtx.Log.Write(LOGDEBUG, "", "[CorrectRawDataWithRS] OK (%d/%d net/gross bytes) with RS %d (of max %d) corrections",
                   ARaw[0], AN, fixed, AP / 2);
    // Adds up over all blocks of the frame; DecodeFrame sets the sum against the largest number
    // that could be corrected.
    ACtx.Rx.totalRSErrors += fixed;
    std::memcpy(AOut, ARaw + 1, ARaw[0]);
    m.CarrierOk[std::size_t(AC)] = 1;
    MemarqUpdated(ACtx);
    return ARaw[0];
}

namespace {

// AFormat must take one integer and print at most 7 characters, the room in b.
void HexLine(TArdopContext& ACtx, int ALevel, const char* AHead, const std::uint8_t* ABytes, int ACount,
             const char* AFormat = " %02X")
{
    if (!ACtx.Log.Enabled(ALevel))
        return;
    std::string line = AHead;
    char b[8];
    for (int i = 0; i < ACount; ++i) {
        std::snprintf(b, sizeof b, AFormat, ABytes[i]);
        line += b;
    }
    ACtx.Log.Write(ALevel, "", "%s", line.c_str());
}

// One 4FSK block with its memory: corrected; when still bad, this copy's powers are
// stored and, from the second copy on, the block is decided again from the average.
int DecodeFskBlock(TArdopContext& ACtx, std::uint8_t* ABlock, std::uint8_t* AOut, int AN, int AP, int APart,
                   const std::int32_t* AMags, int AMagCount, bool A600, bool AParts)
{
    TReceiveState& r = ACtx.Rx;
    TMemoryArq& m = ACtx.Mem;
    char head[64];
    std::snprintf(head, sizeof head, AParts ? "bytRawPartData (part=%d) as decoded:   " : "bytFrameData1 as decoded:   ",
                  APart);
    HexLine(ACtx, LOGDEBUG, head, ABlock, AN + 1);
    int len = CorrectRawDataWithRS(ACtx, ABlock, AOut, AN, AP, r.intFrameType, APart);
    std::snprintf(head, sizeof head, AParts ? "bytRawPartData (part=%d) after RS:   " : "bytFrameData1 after RS:   ",
                  APart);
    HexLine(ACtx, LOGDEBUG, head, ABlock, AN + 1);
    // The flag and not the length tells success. A good block needs no averaging, so its powers
    // are not stored.
    if (m.CarrierOk[std::size_t(APart)])
        return len;
    SaveFSKSamples(ACtx, APart, AMags, AMagCount);
    // The average of a single copy is that copy itself, and deciding it again would give the same
    // bytes.
    if (m.intSumCounts[std::size_t(APart)] < 2)
        return len;
    ACtx.Log.Write(LOGDEBUG, "", A600 ? "Decode FSK 600 retry RS after MEM ARQ" : "Decode FSK retry RS after MEM ARQ");
    // Writes the new decision over the failed block, and the second correction then replaces the
    // bytes the first one left in AOut.
    Decode1Car4FSK(ABlock, m.intToneMagsAvg[std::size_t(APart)].data(), AMagCount);
    std::snprintf(head, sizeof head,
                  AParts ? "bytRawPartData (part=%d) after averaging:   " : "bytFrameData1 after averaging:   ", APart);
    HexLine(ACtx, LOGDEBUG, head, ABlock, AN + 1);
    len = CorrectRawDataWithRS(ACtx, ABlock, AOut, AN, AP, r.intFrameType, APart);
    if (AParts) {
        std::snprintf(head, sizeof head, "bytRawPartData (part=%d)after RS:   ", APart);
        HexLine(ACtx, LOGDEBUG, head, ABlock, AN + 1);
    }
    return len;
}

// Text that is too long is cut to leave room for the closing NUL, which frameLen does not count.
void SetText(TArdopContext& ACtx, const std::string& AText)
{
    TReceiveState& r = ACtx.Rx;
    r.frameLen = int(std::min<std::size_t>(AText.size(), KDecodedDataCap - 1));
    std::memcpy(ACtx.Dec.bytData.data(), AText.data(), std::size_t(r.frameLen));
    ACtx.Dec.bytData[std::size_t(r.frameLen)] = 0;
}

} // namespace

// Judges by the frame's name. The range check comes first because the cast would wrap a larger
// number, such as 0x148 to 0x48, onto a valid type.
bool IsDataFrame(int AType)
{
    if (AType < 0 || AType > 255)
        return false;
    const std::string name = Name(std::uint8_t(AType));
    return !name.empty() && (name.find(".E") != std::string::npos || name.find(".O") != std::string::npos);
}

// Rates a 4FSK frame by how much of each symbol's power lies outside its strongest tone and plots
// every symbol, one diagonal per tone. Powers of 900, 50, 30 and 20 give rr = 80 * 100 / 1000 = 8,
// d = 34 and mm = 28, so tone 0 is drawn at (73, 73) and 8 is added to the sum. If all symbols
// were like this, the quality would be 100 - 2.7 * 8, cut to 78.
void Update4FSKConstellation(TArdopContext& ACtx, const std::int32_t* AMags, int ACount, int& AQuality)
{
    clearDisplay(ACtx);
    const int symbols = ACount / 4;
    int sum = 0;
    for (int s = 0; s < symbols; ++s) {
        const std::int32_t* p = AMags + 4 * s;
        const std::int64_t S = std::int64_t(p[0]) + p[1] + p[2] + p[3];
        // Tones 0 to 2 must be strictly the strongest; otherwise 3 is assumed. When the top powers
        // tie, at least half of the total lies outside tone 3, so rr is 40 or more and the symbol
        // rates as the worst.
        int tone = 3;
        for (int t = 0; t < 3; ++t) {
            bool strict = true;
            for (int o = 0; o < 4; ++o)
                strict = strict && (o == t || p[t] > p[o]);
            if (strict) {
                tone = t;
                break;
            }
        }
        // A symbol without any power says nothing: it rates as the worst and is not plotted.
        if (S <= 0) {
            sum += 37;
            continue;
        }
        const int rr = int(80 * (S - p[tone]) / S);
        // Limits the penalty 42 - d to 37 per symbol, which brings the quality down to 0 when all
        // symbols are that bad.
        const int d = rr > 37 ? 5 : 42 - rr;
        const int mm = d * 42 / 50;
        const int x = tone == 0 || tone == 1 ? 45 + mm : 45 - mm;
        const int y = tone == 0 || tone == 3 ? 45 + mm : 45 - mm;
        mySetPixel(ACtx, std::uint8_t(x), std::uint8_t(y), mm < 15 ? 1 : mm >= 30 ? 3 : 2);
        sum += 42 - d;
    }
    const int per = std::max(ACount / 4, 1);
    AQuality = std::clamp(int(100 - 2.7 * sum / per), 0, 100);
    ACtx.Fsk.intLastRcvdFrameQuality = AQuality;
    ACtx.Dec.int4FSKQuality += AQuality;
    ++ACtx.Dec.int4FSKQualityCnts;
    DrawAxes(ACtx, AQuality, ACtx.Rx.strMod);
}

// Drops stored blocks once they are older than ARQTimeout, given in seconds: 120 means 120000 ms.
// In FEC mode FECMemarqTimeout applies as well, and the callback, if set, is told after the reset.
void CheckMemarqTime(TArdopContext& ACtx)
{
    TMemoryArq& m = ACtx.Mem;
    if (m.MemarqTime == 0)
        return;
    const std::uint64_t age = getTicks(ACtx) - m.MemarqTime;
    if (age > std::uint64_t(ACtx.Host.ARQTimeout) * 1000 || (ACtx.Host.ProtocolMode == FEC && age > FECMemarqTimeout)) {
        ACtx.Log.Write(LOGDEBUG, "", "Resetting stale Memory ARQ values.");
        ResetMemoryARQ(ACtx);
        if (ACtx.Dec.PassFECErrDataToHost)
            ACtx.Dec.PassFECErrDataToHost();
    }
}

// Returns 1 for a good frame and 0 for a bad one. After a 0, bytData and frameLen may still hold
// unverified bytes, so the caller must heed the result.
int DecodeFrame(TArdopContext& ACtx)
{
    TReceiveState& r = ACtx.Rx;
    TFskDecodeState& f = ACtx.Fsk;
    TMemoryArq& m = ACtx.Mem;
    TFrameDecodeState& dec = ACtx.Dec;
    // Cleared first so that a frame without station IDs does not show those of an earlier one.
    stationid_init(f.LastDecodedStationCaller);
    stationid_init(f.LastDecodedStationTarget);
    Locator grid;
    locator_init(grid);
    const int t = r.intFrameType;
    const char* name = Name(std::uint8_t(t));
    // Short control frames carry nothing beyond their type, so recognising the type is already
    // success.
    if (IsShortControlFrame(std::uint8_t(t))) {
        DrawRXFrame(ACtx, 1, name);
        return 1;
    }
    const auto& k = m.CarrierOk;
    ACtx.Log.Write(LOGDEBUG, "", "DecodeFrame MEMARQ Flags %d %d %d %d %d %d %d %d", k[0], k[1], k[2], k[3], k[4], k[5],
                   k[6], k[7]);
    // The 4FSK frames are rated from their tone powers before their fields are read.
    if (std::strcmp(r.strMod, "4FSK") == 0 && r.intToneMagsLength > 0) {
        int q = 0;
        Update4FSKConstellation(ACtx, r.intToneMags.data(), std::min(r.intToneMagsLength, KToneMagsCap), q);
    }
    // At least 1 because it is a divisor further down, and at most KMaxCarriers so that good()
    // stays inside the flags.
    const int numCar = std::clamp(r.intNumCar, 1, KMaxCarriers);
    const auto good = [&](int AN) { return std::all_of(k.begin(), k.begin() + AN, [](std::uint8_t v) { return v; }); };
    bool ok = false, shown = false;
    char text[128];
    if (t == 0x30) {
        ok = Decode4FSKID(ACtx, f.LastDecodedStationCaller, grid);
        std::snprintf(text, sizeof text, "ID:%s [%s]:", f.LastDecodedStationCaller.str, grid.grid);
        SetText(ACtx, text);
        if (ok) {
            ACtx.Log.Write(LOGDEBUG, "", "[DecodeFrame] IDFrame: %s [%s]", f.LastDecodedStationCaller.str, grid.grid);
            DrawRXFrame(ACtx, 1, text);
            shown = true;
        }
    } else if (t >= 0x31 && t <= 0x38) {
        ok = Decode4FSKConReq(ACtx, f.LastDecodedStationCaller, f.LastDecodedStationTarget);
        SetText(ACtx, f.bytData);
        std::snprintf(text, sizeof text, "%s (%s)", name, f.bytData.c_str());
        DrawRXFrame(ACtx, ok ? 1 : 2, text);
        shown = true;
    } else if (t >= 0x39 && t <= 0x3C) {
        int ms = 0;
        Decode4FSKConACK(ACtx, ms);
        // One byte holds the time in steps of 10 ms: 240 ms is stored as 24, and 2550 ms is the
        // most that fits.
        dec.bytData[0] = std::uint8_t(ms / 10);
        r.frameLen = 1;
        ok = true;
    } else if (t == 0x3D) {
        ok = Decode4FSKPingACK(ACtx, f.intSNdB, f.intQuality);
        if (ok) {
            // The host hears of the answer only in DISC and within KPingAckWindowMs of a ping sent
            // from here; a time of 0 means none was sent. Outside that the frame still counts as
            // decoded.
            if (ACtx.Run.ProtocolState == DISC && dec.dttLastPINGSent != 0 &&
                getTicks(ACtx) - dec.dttLastPINGSent <= KPingAckWindowMs) {
                std::snprintf(text, sizeof text, "PINGACK %d %d", f.intSNdB, f.intQuality);
                QueueCommandToHost(ACtx, text);
                DrawRXFrame(ACtx, 1, text);
                shown = true;
            }
            if (dec.WebRxFrame) {
                // 21 dB and quality 30 are shown as the ends of their scales, as "SN>=21dB" and
                // "Q<=30/100".
                std::snprintf(text, sizeof text, "PingAck (SN%s=%ddB Q%s=%d/100)", f.intSNdB >= 21 ? ">" : "",
                              f.intSNdB, f.intQuality == 30 ? "<" : "", f.intQuality);
                dec.WebRxFrame(1, text);
            }
        }
    } else if (t == 0x3E) {
        ok = Decode4FSKPing(ACtx, f.LastDecodedStationCaller, f.LastDecodedStationTarget);
        SetText(ACtx, f.bytData);
        // Keeps the general display step below from drawing the ping by its bare name.
        shown = true;
    } else if ((t >= 0x40 && t <= 0x45)) {
        // For the PSK and QAM types nothing is corrected here: the verdict is read from the
        // CarrierOk flags, and all carriers of the frame must be good.
        ok = good(1);
    } else if (t >= 0x50 && t <= 0x53) {
        ok = good(2);
    } else if (t == 0x46 || t == 0x47 || t == 0x54 || t == 0x55 || (t >= 0x60 && t <= 0x65) || (t >= 0x70 && t <= 0x75)) {
        ok = good(numCar);
    } else if ((t >= 0x48 && t <= 0x4D) || t == 0x7C || t == 0x7D) {
        r.frameLen = DecodeFskBlock(ACtx, f.bytFrameData1.data(), dec.bytData.data(), r.intDataLen, r.intRSLen, 0,
                                    r.intToneMags.data(), std::min(r.intToneMagsLength, KToneMagsAvgCap), t >= 0x7C,
                                    false);
        ok = good(1);
    } else if (t == 0x7A || t == 0x7B) {
        // Three separately coded parts share the frame. With 600 data and 150 parity bytes, each
        // part has n = 200, p = 50 and a block of 253 bytes. A byte is four symbols of four tone
        // powers, hence 16 powers per byte, and part 2 starts at byte 506 and power 8096.
        const int n = r.intDataLen / 3, p = r.intRSLen / 3, block = n + p + 3;
        r.frameLen = 0;
        for (int i = 0; i < 3; ++i) {
            const int start = r.frameLen;
            // Each part is placed right after the bytes returned so far, so parts that are not
            // full leave no gaps in the payload.
            r.frameLen = start + DecodeFskBlock(ACtx, f.bytFrameData1.data() + block * i,
                                                dec.bytData.data() + start, n, p, i,
                                                r.intToneMags.data() + block * 16 * i, block * 16, true, true);
        }
        ok = good(3);
    }
    // Reed-Solomon repairs half as many bytes as it has parity: 32 parity bytes on 2 carriers
    // allow 32. A failed frame is reported with one more than this.
    const int maxFix = (r.intRSLen / 2) * numCar;
    if (!ok) {
        ACtx.Log.Write(LOGINFO, "", "[DecodeFrame] Frame: %s Decode FAIL,  Quality= %d", name, f.intLastRcvdFrameQuality);
        if (dec.WebQuality)
            dec.WebQuality(f.intLastRcvdFrameQuality, maxFix + 1, maxFix);
        if (dec.DrawDecode)
            dec.DrawDecode("FAIL");
        return 0;
    }
    if (!shown) {
        DrawRXFrame(ACtx, 1, name);
        if (dec.WebRxFrame)
            dec.WebRxFrame(1, name);
    }
    ACtx.Log.Write(LOGINFO, "", "[DecodeFrame] Frame: %s Decode PASS,  Quality= %d,  RS fixed %d (of %d max).", name,
                   f.intLastRcvdFrameQuality, r.totalRSErrors, maxFix);
    if (dec.WebQuality)
        dec.WebQuality(f.intLastRcvdFrameQuality, r.totalRSErrors, maxFix);
    if (r.frameLen > 0 && ACtx.Log.Enabled(LOGVERBOSE)) {
        char head[64];
        std::snprintf(head, sizeof head, "[Decoded bytData] %d bytes as hex values: ", r.frameLen);
        HexLine(ACtx, LOGVERBOSE, head, dec.bytData.data(), r.frameLen, "%02X ");
        // The text form is logged only if the bytes are valid UTF-8, for which utf8_check returns
        // null.
        if (utf8_check(dec.bytData.data(), std::size_t(r.frameLen)) == nullptr)
            ACtx.Log.Write(LOGVERBOSE, "", "[Decoded bytData] %d bytes as utf8 text: '%.*s'", r.frameLen, r.frameLen,
                           reinterpret_cast<const char*>(dec.bytData.data()));
    }
    if (dec.DrawDecode)
        dec.DrawDecode(t >= 0x30 && t <= 0x38 && stationid_ok(&f.LastDecodedStationCaller)
                           ? f.LastDecodedStationCaller.str
                           : "PASS");
    // Few corrections outweigh a poor constellation. With 32 parity bytes and 2 carriers, 14
    // repairs are 7 per carrier, below 8, so a quality of 60 rises to 80. Without parity bytes the
    // condition cannot hold. The log and web GUI have already received the unraised value.
    if (r.totalRSErrors / numCar < r.intRSLen / 4 && f.intLastRcvdFrameQuality < 80) {
        ACtx.Log.Write(LOGDEBUG, "", "RS Errors %d Carriers %d RLen %d Qual %d - adjusting Qual", r.totalRSErrors,
                       numCar, r.intRSLen, f.intLastRcvdFrameQuality);
        f.intLastRcvdFrameQuality = 80;
    }
    // Reached only by frames that passed, so a failed data frame leaves the former type in place.
    if (t >= 0x40 && t <= 0x7D)
        f.bytLastReceivedDataFrameType = t;
    return 1;
}

} // namespace Ardop
