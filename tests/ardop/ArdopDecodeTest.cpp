// Frame decoding: block correction with the peer's count byte checked, the 4FSK
// quality and its floor, memory ARQ from averaged 4FSK copies and its emptying rules,
// and the ping answer's notice window.
#include "ArdopRxSupport.h"
#include "ardop_decode.h"
#include "ardop_fsk.h"

#include <gtest/gtest.h>

using namespace ArdopTest;

namespace {

struct TDecodeContext : TConsoleContext
{
    std::uint64_t Now = 100000;
    TDecodeContext()
    {
        Ctx.Clock = [this] { return Now; };
        Ardop::init_rs(Ctx.Rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, nullptr);
        Ctx.Log.SetLevelConsole(Ardop::LOGDEBUG);
    }
    // The receiver just finished a payload of AType.
    void Finished(std::uint8_t AType)
    {
        Ardop::FrameTypeInfo info{};
        ASSERT_TRUE(Ardop::FrameInfo(AType, info));
        Ardop::TReceiveState& r = Ctx.Rx;
        r.intFrameType = AType;
        r.intNumCar = info.carriers;
        r.strMod = info.modulation;
        r.intDataLen = info.dataPerCarrier;
        r.intRSLen = info.rsPerCarrier;
        r.frameLen = 0;
        r.totalRSErrors = 0;
        Ardop::MemoryArqNewFrameType(Ctx);
    }
};

// Tone powers that put all of a symbol's power in the tones of ABytes.
void CleanTones(const std::uint8_t* ABytes, int ACount, std::int32_t* AMags)
{
    for (int c = 0; c < ACount; ++c)
        for (int s = 0; s < 4; ++s)
            for (int t = 0; t < 4; ++t)
                AMags[16 * c + 4 * s + t] = t == ((ABytes[c] >> (6 - 2 * s)) & 3) ? 1000 : 0;
}

} // namespace

// A block whose CRC matches but whose count byte claims more than the type carries is
// refused: only the type's data length is copied, and the carrier is not marked good.
TEST(ArdopDecode, ACountAboveTheTypeFailsTheBlock)
{
    TDecodeContext c;
    c.Finished(0x40);
    std::array<std::uint8_t, 101> block{};
    block[0] = 200; // the peer says 200 of 64 bytes
    for (int i = 1; i <= 64; ++i)
        block[std::size_t(i)] = std::uint8_t(i);
    Ardop::GenCRC16FrameType(block.data(), 65, 0x40);
    ASSERT_EQ(Ardop::rs_append(c.Ctx.Rs, block.data(), 67, 32), 0);
    std::vector<std::uint8_t> out(64); // exactly what the type allows
    EXPECT_EQ(Ardop::CorrectRawDataWithRS(c.Ctx, block.data(), out.data(), 64, 32, 0x40, 0), 64);
    EXPECT_EQ(c.Ctx.Mem.CarrierOk[0], 0);
    EXPECT_EQ(c.Count("but CRC still bad"), 1u);
    // The same block honest about its count decodes, with two bytes corrected.
    block[0] = 64;
    Ardop::GenCRC16FrameType(block.data(), 65, 0x40);
    ASSERT_EQ(Ardop::rs_append(c.Ctx.Rs, block.data(), 67, 32), 0);
    block[5] ^= 0xFF;
    block[90] ^= 0x01;
    EXPECT_EQ(Ardop::CorrectRawDataWithRS(c.Ctx, block.data(), out.data(), 64, 32, 0x40, 0), 64);
    EXPECT_EQ(c.Ctx.Mem.CarrierOk[0], 1);
    EXPECT_EQ(c.Ctx.Rx.totalRSErrors, 2);
    EXPECT_EQ(out[4], 5);
}

// The 4FSK rating: every symbol in one tone rates 100; winners holding 52.5 % or less
// rate 0; digital silence rates 0 (a powerless symbol counts as the worst).
TEST(ArdopDecode, FourFskQuality)
{
    struct Row
    {
        const char* What;
        std::int32_t P[4];
        int Quality;
    };
    for (const Row& row : {Row{"one tone", {0, 900, 0, 0}, 100}, Row{"52.5 %", {525, 475, 0, 0}, 0},
                           Row{"silence", {0, 0, 0, 0}, 0}, Row{"two thirds", {0, 0, 2000, 1000}, int(100 - 2.7 * 26)}}) {
        SCOPED_TRACE(row.What);
        TDecodeContext c;
        std::vector<std::int32_t> mags(40);
        for (std::size_t i = 0; i < mags.size(); ++i)
            mags[i] = row.P[i % 4];
        int q = -1;
        Ardop::Update4FSKConstellation(c.Ctx, mags.data(), 40, q);
        EXPECT_EQ(q, row.Quality);
        EXPECT_EQ(c.Ctx.Fsk.intLastRcvdFrameQuality, row.Quality);
    }
}

// The quality floor of a decoded frame: few corrections for its parity lift a low
// quality to 80 (10 on two carriers with 32 parity bytes: 5 < 8); more leave it.
TEST(ArdopDecode, FewCorrectionsLiftTheQualityTo80)
{
    for (const int errors : {10, 16}) {
        SCOPED_TRACE(errors);
        TDecodeContext c;
        c.Finished(0x50);
        c.Ctx.Mem.CarrierOk[0] = c.Ctx.Mem.CarrierOk[1] = 1;
        c.Ctx.Rx.totalRSErrors = errors;
        c.Ctx.Fsk.intLastRcvdFrameQuality = 60;
        EXPECT_EQ(Ardop::DecodeFrame(c.Ctx), 1);
        EXPECT_EQ(c.Ctx.Fsk.intLastRcvdFrameQuality, errors == 10 ? 80 : 60);
        EXPECT_EQ(c.Ctx.Fsk.bytLastReceivedDataFrameType, 0x50);
    }
}

// A 4FSK.500.100.E frame whose two copies each have too many wrong symbols decodes
// from their average; the first copy alone fails and is remembered.
TEST(ArdopDecode, TwoBadFskCopiesDecodeFromTheirAverage)
{
    TDecodeContext c;
    std::vector<std::uint8_t> data(64);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(7 * i + 3);
    Ardop::FrameBuffer frame;
    ASSERT_EQ(Ardop::EncodeFSKData(c.Ctx.Rs, 0x4A, data.data(), 64, 0xFF, frame), 85);
    const std::uint8_t* payload = frame.bytEncodedBytes + 2;
    // Copy k: characters 20k .. 20k + 11 (twelve, beyond 8 corrections) have their
    // first symbol's power mostly in the wrong tone.
    const auto copy = [&](int AK) {
        Ardop::TReceiveState& r = c.Ctx.Rx;
        CleanTones(payload, 83, r.intToneMags.data());
        std::memcpy(c.Ctx.Fsk.bytFrameData1.data(), payload, 83);
        for (int ch = 20 * AK; ch < 20 * AK + 12; ++ch) {
            const int right = (payload[ch] >> 6) & 3, wrong = (right + 1) & 3;
            r.intToneMags[std::size_t(16 * ch + right)] = 300;
            r.intToneMags[std::size_t(16 * ch + wrong)] = 700;
            c.Ctx.Fsk.bytFrameData1[std::size_t(ch)] = std::uint8_t((payload[ch] & 0x3F) | (wrong << 6));
        }
        r.intToneMagsLength = 16 * 83;
    };
    c.Finished(0x4A);
    copy(0);
    EXPECT_EQ(Ardop::DecodeFrame(c.Ctx), 0);
    EXPECT_EQ(c.Ctx.Mem.intSumCounts[0], 1);
    c.Finished(0x4A);
    copy(1);
    EXPECT_EQ(Ardop::DecodeFrame(c.Ctx), 1);
    EXPECT_EQ(c.Ctx.Mem.intSumCounts[0], 2);
    EXPECT_EQ(c.Count("Decode FSK retry RS after MEM ARQ"), 1u);
    ASSERT_EQ(c.Ctx.Rx.frameLen, 64);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), c.Ctx.Dec.bytData.begin()));
}

// A memory is emptied once older than ARQTimeout seconds, or 36 s in FEC mode.
TEST(ArdopDecode, StaleMemoryIsEmptied)
{
    struct Row
    {
        int Mode;
        std::uint64_t Age;
        bool Emptied;
    };
    for (const Row& row : {Row{Ardop::ARQ, 120000, false}, Row{Ardop::ARQ, 120001, true}, Row{Ardop::FEC, 36000, false},
                           Row{Ardop::FEC, 36001, true}}) {
        SCOPED_TRACE(testing::Message() << row.Mode << " " << row.Age);
        TDecodeContext c;
        int handedOver = 0;
        c.Ctx.Dec.PassFECErrDataToHost = [&handedOver] { ++handedOver; };
        c.Ctx.Host.ProtocolMode = row.Mode;
        c.Finished(0x4A);
        c.Ctx.Mem.CarrierOk[0] = 1;
        Ardop::MemarqUpdated(c.Ctx);
        c.Now += row.Age;
        Ardop::CheckMemarqTime(c.Ctx);
        EXPECT_EQ(c.Ctx.Mem.CarrierOk[0], row.Emptied ? 0 : 1);
        EXPECT_EQ(c.Ctx.Mem.LastDataFrameType, row.Emptied ? -1 : 0x4A);
        EXPECT_EQ(handedOver, row.Emptied ? 1 : 0);
    }
}

// A ping's answer reaches the host as "PINGACK" only within 5 s of the ping; later it
// is still decoded.
TEST(ArdopDecode, PingAckNoticeOnlyWithinFiveSeconds)
{
    for (const std::uint64_t after : {4999u, 6000u}) {
        SCOPED_TRACE(after);
        TDecodeContext c;
        c.Finished(0x3D);
        c.Ctx.Dec.dttLastPINGSent = c.Now - after;
        const std::uint8_t v = std::uint8_t((22 << 3) | 5); // S:N 12 dB, quality 80
        std::fill_n(c.Ctx.Fsk.bytFrameData1.begin(), 3, v);
        EXPECT_EQ(Ardop::DecodeFrame(c.Ctx), 1);
        EXPECT_EQ(c.Ctx.Fsk.intSNdB, 12);
        EXPECT_EQ(c.Count("PINGACK 12 80"), after == 4999 ? 1u : 0u);
    }
}
