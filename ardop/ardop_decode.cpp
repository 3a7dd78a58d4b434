#include "ardop_decode.h"

#include "ardop_context.h"
#include "ardop_frames.h"
#include "ardop_rs.h"
#include "ardop_sound.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace Ardop {

std::uint8_t* FrameDataBlock(TArdopContext& ACtx, int AC)
{
    if (AC <= 0)
        return ACtx.Fsk.bytFrameData1.data();
    return ACtx.Dec.bytFrameData[std::size_t(std::min(AC, KMaxCarriers - 1))].data();
}

int CountOnes(std::uint8_t AByte)
{
    static constexpr int nibble[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    return nibble[AByte & 15] + nibble[AByte >> 4];
}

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
    m.LastDataFrameType = -1;
    m.MemarqTime = 0;
}

int CorrectRawDataWithRS(TArdopContext& ACtx, std::uint8_t* ARaw, std::uint8_t* AOut, int AN, int AP, int AType,
                         int AC)
{
    TMemoryArq& m = ACtx.Mem;
    const int total = AN + AP + 3;
    if (AN < 0 || AP < 0 || total > 255 || AC < 0 || AC >= KMaxCarriers)
        return 0;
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
    ACtx.Rx.totalRSErrors += fixed;
    std::memcpy(AOut, ARaw + 1, ARaw[0]);
    m.CarrierOk[std::size_t(AC)] = 1;
    MemarqUpdated(ACtx);
    return ARaw[0];
}

} // namespace Ardop
