// The frame-type decision over tone powers with set distances, one table row per
// rule, and the step's sample accounting in the receive pipeline.
#include "ArdopRxSupport.h"

#include <gtest/gtest.h>

using namespace ArdopTest;

namespace {

// Five symbols from AFirst spelling AByte with the parity symbol of AParityOf, each
// with 1 - AD of its power in the expected tone and AD spread evenly over the other
// three: the distance to that byte is AD, to any other at least AD + (1 - 4AD/3) / 5.
void SpellFrameTypeHalf(std::int32_t* AMags, int AFirst, std::uint8_t AByte, std::uint8_t AParityOf, double AD)
{
    for (int k = 0; k < 5; ++k) {
        const int tone = k < 4 ? (AByte >> (6 - 2 * k)) & 3 : Ardop::ComputeTypeParity(AParityOf);
        for (int t = 0; t < 4; ++t)
            AMags[AFirst + 4 * k + t] = std::int32_t(std::lround(t == tone ? 300000 * (1 - AD) : 100000 * AD));
    }
}

struct TFrameTypeDecisionRow
{
    const char* What;
    int ProtocolState;
    bool Pending;
    std::uint8_t PendingId;
    bool Connected;
    std::uint8_t SessionId;
    std::uint8_t LastSessionId;
    std::uint8_t FirstType;
    double D1;
    std::uint8_t SecondType; // spelled XOR SecondXor, with its own parity
    std::uint8_t SecondXor;
    double D2;
    int Expected;
    bool Refreshed;
    const char* Rule; // the capture line's start
    bool FailLine;
};

} // namespace

TEST(ArdopFrameType, EachRuleDecidesAsTabled)
{
    using Ardop::ISS;
    using Ardop::IRS;
    using Ardop::DISC;
    const TFrameTypeDecisionRow rows[] = {
        {"both halves of a data frame, no session", DISC, false, 0, false, 0xFF, 0xFF, 0x4A, 0.0, 0x4A, 0xFF, 0.0,
         0x4A, true, " MD Decode;2 ", false},
        {"a control frame clear in both halves", DISC, false, 0, false, 0xFF, 0xFF, 0x3E, 0.25, 0x3E, 0xFF, 0.35,
         0x3E, true, " MD Decode;2 ", false},
        {"second half destroyed, data frame", DISC, false, 0, false, 0xFF, 0xFF, 0x4A, 0.2, 0x3E, 0xFF, 0.6, 0x4A,
         false, " MD Decode;3 ", false},
        {"second half destroyed, control frame", DISC, false, 0, false, 0xFF, 0xFF, 0x3E, 0.2, 0x4A, 0xFF, 0.6, -1,
         false, " MD Decode;5 ", true},
        {"first half destroyed, data frame", DISC, false, 0, false, 0xFF, 0xFF, 0x3E, 0.6, 0x4A, 0xFF, 0.2, 0x4A,
         false, " MD Decode;4 ", false},
        {"both halves agree but neither is clear", DISC, false, 0, false, 0xFF, 0xFF, 0x3E, 0.31, 0x3E, 0xFF, 0.31, -1,
         false, " MD Decode;5 ", true},
        {"a DISC of the session that ended", DISC, false, 0, false, 0xFF, 0x5A, 0x29, 0.25, 0x29, 0x5A, 0.35, 0x29,
         false, " MD Decode;1 ", false},
        {"a DISC of the ended session, both unclear", DISC, false, 0, false, 0xFF, 0x5A, 0x29, 0.31, 0x29, 0x5A, 0.31,
         -1, false, " MD Decode;5 ", true},
        {"pending: the answer carries the pending ID", DISC, true, 0x33, false, 0xFF, 0xFF, 0x3A, 0.1, 0x3A, 0x33,
         0.1, 0x3A, true, " MD Decode;6 ", false},
        {"pending: the pending ID but unclear", DISC, true, 0x33, false, 0xFF, 0xFF, 0x3A, 0.35, 0x3A, 0x33, 0.35, -1,
         false, " MD Decode;6 ", false},
        {"pending: a new ConReq with 0xFF", DISC, true, 0x33, false, 0xFF, 0xFF, 0x32, 0.25, 0x32, 0xFF, 0.35, 0x32,
         true, " MD Decode;7 ", false},
        {"pending: a ping with 0xFF is not a ConReq", DISC, true, 0x33, false, 0xFF, 0xFF, 0x3E, 0.1, 0x3E, 0xFF,
         0.1, -1, false, " MD Decode;7 ", false},
        {"pending: the halves name three types", DISC, true, 0x33, false, 0xFF, 0xFF, 0x4A, 0.0, 0x48, 0x33 ^ 0x11,
         0.0, -1, false, " MD Decode;11 ", true},
        {"connected: a DataACK needs the tighter limit", IRS, false, 0, true, 0x5A, 0xFF, 0xE7, 0.35, 0xE7, 0x5A,
         0.32, -1, false, " MD Decode;8 ", false},
        {"connected: a DataACK inside the limit", IRS, false, 0, true, 0x5A, 0xFF, 0xE7, 0.25, 0xE7, 0x5A, 0.32, 0xE7,
         true, " MD Decode;8 ", false},
        {"connected: END is critical too", IRS, false, 0, true, 0x5A, 0xFF, 0x2C, 0.35, 0x2C, 0x5A, 0.35, -1, false,
         " MD Decode;8 ", false},
        {"connected: a data frame at the same distances", IRS, false, 0, true, 0x5A, 0xFF, 0x4A, 0.35, 0x4A, 0x5A,
         0.32, 0x4A, true, " MD Decode;9 ", false},
        {"connected: a DataNAK takes the wider limit", IRS, false, 0, true, 0x5A, 0xFF, 0x05, 0.35, 0x05, 0x5A, 0.35,
         0x05, true, " MD Decode;9 ", false},
        {"connected: a data frame beyond the wider limit", IRS, false, 0, true, 0x5A, 0xFF, 0x4A, 0.41, 0x4A, 0x5A, 0.41,
         -1, false, " MD Decode;9 ", false},
        {"connected: the halves name different types", IRS, false, 0, true, 0x5A, 0xFF, 0x4A, 0.0, 0x48, 0x5A, 0.0, -1,
         false, " MD Decode;10 ", false},
        {"ISS: a data frame is never decided", ISS, false, 0, true, 0x5A, 0xFF, 0x4A, 0.0, 0x4A, 0x5A, 0.0, -1, false, "",
         false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.What);
        TConsoleContext c;
        c.Ctx.Log.SetLevelConsole(Ardop::LOGDEBUG);
        c.Ctx.Clock = [] { return std::uint64_t(5000); };
        c.Ctx.Run.ProtocolState = r.ProtocolState;
        c.Ctx.Rx.dblOffsetHz = 12.5f;
        Ardop::TFrameTypeState& f = c.Ctx.Ftd;
        f.blnPending = r.Pending;
        f.bytPendingSessionID = r.PendingId;
        f.blnARQConnected = r.Connected;
        f.bytSessionID = r.SessionId;
        f.bytLastARQSessionID = r.LastSessionId;
        std::int32_t mags[40];
        SpellFrameTypeHalf(mags, 0, r.FirstType, r.FirstType, r.D1);
        SpellFrameTypeHalf(mags, 20, std::uint8_t(r.SecondType ^ r.SecondXor), r.SecondType, r.D2);
        const std::uint8_t session = r.Pending ? r.PendingId : r.Connected ? r.SessionId : std::uint8_t(0xFF);
        EXPECT_EQ(Ardop::MinimalDistanceFrameType(c.Ctx, mags, session), r.Expected);
        EXPECT_EQ(c.Ctx.Ldr.dttLastGoodFrameTypeDecode, r.Refreshed ? 5000u : 0u);
        EXPECT_FLOAT_EQ(f.dblOffsetLastGoodDecode, r.Refreshed ? 12.5f : 0.0f);
        EXPECT_EQ(c.Ctx.Ldr.strDecodeCapture.rfind(r.Rule, 0), 0u) << c.Ctx.Ldr.strDecodeCapture;
        EXPECT_EQ(c.Count("[Frame Type Decode Fail]"), r.FailLine ? 1u : 0u);
        EXPECT_EQ(c.Count("[Frame Type Decode OK  ]"), r.Expected >= 0 ? 1u : 0u);
        EXPECT_EQ(c.Count("Frame Decode type "), 1u);
    }
}

// The second-half distances of the table's data frame: ComputeDecodeDistance reads
// what SpellFrameTypeHalf set, and a frame decided inside a session enters the mean.
TEST(ArdopFrameType, DistancesAndTheirMean)
{
    std::int32_t mags[40];
    SpellFrameTypeHalf(mags, 0, 0x4A, 0x4A, 0.2);
    SpellFrameTypeHalf(mags, 20, 0x4A ^ 0x5A, 0x4A, 0.35);
    EXPECT_NEAR(Ardop::ComputeDecodeDistance(0, mags, 0x4A, 0), 0.2, 1e-5);
    EXPECT_NEAR(Ardop::ComputeDecodeDistance(20, mags, 0x4A, 0x5A), 0.35, 1e-5);
    // Silence: no energy anywhere is the farthest distance, not a division by zero.
    std::int32_t zeros[40] = {};
    EXPECT_FLOAT_EQ(Ardop::ComputeDecodeDistance(0, zeros, 0x4A, 0), 1.0f);

    TConsoleContext c;
    c.Ctx.Run.ProtocolState = Ardop::IRS;
    c.Ctx.Ftd.blnARQConnected = true;
    c.Ctx.Ftd.bytSessionID = 0x5A;
    EXPECT_EQ(Ardop::MinimalDistanceFrameType(c.Ctx, mags, 0x5A), 0x4A);
    EXPECT_EQ(Ardop::MinimalDistanceFrameType(c.Ctx, mags, 0x5A), 0x4A);
    EXPECT_EQ(c.Ctx.Ftd.intDecodeDistanceCount, 2);
    EXPECT_NEAR(c.Ctx.Ftd.dblAvgDecodeDistance, 0.275, 1e-5);
}

// Two candidates at the same distance: 0x48 and 0x49 differ in the last bit pair and
// the parity; symbols with their energy split evenly between both tones leave them
// tied, and the earlier type in the list wins.
TEST(ArdopFrameType, ATieGoesToTheEarlierType)
{
    std::int32_t mags[40] = {};
    for (int half = 0; half < 2; ++half) {
        const std::uint8_t b = half == 0 ? 0x48 : 0x48 ^ 0xFF;
        SpellFrameTypeHalf(mags, 20 * half, b, 0x48, 0.0);
        const int a3 = b & 3, b3 = (b ^ 1) & 3;
        const int pa = Ardop::ComputeTypeParity(0x48), pb = Ardop::ComputeTypeParity(0x49);
        std::int32_t* s3 = mags + 20 * half + 12;
        std::int32_t* s4 = mags + 20 * half + 16;
        std::fill(s3, s3 + 4, 0);
        std::fill(s4, s4 + 4, 0);
        s3[a3] = s3[b3] = 1000;
        s4[pa] = s4[pb] = 1000;
    }
    TConsoleContext c;
    EXPECT_NEAR(Ardop::ComputeDecodeDistance(0, mags, 0x49, 0), Ardop::ComputeDecodeDistance(0, mags, 0x48, 0), 1e-6);
    EXPECT_EQ(Ardop::MinimalDistanceFrameType(c.Ctx, mags, 0xFF), 0x48);
}

// Not pending and not connected, yet a session ID: nothing can be accepted.
TEST(ArdopFrameType, ASessionWithoutPendingOrConnectionRejects)
{
    TConsoleContext c;
    c.Ctx.Log.SetLevelConsole(Ardop::LOGDEBUG);
    std::int32_t mags[40];
    SpellFrameTypeHalf(mags, 0, 0x4A, 0x4A, 0.0);
    SpellFrameTypeHalf(mags, 20, 0x4A ^ 0x5A, 0x4A, 0.0);
    EXPECT_EQ(Ardop::MinimalDistanceFrameType(c.Ctx, mags, 0x5A), -1);
    EXPECT_EQ(c.Ctx.Ldr.strDecodeCapture.rfind(" MD Decode;11  Type1=H4A: Type2=H4A: , D1= 0.00, D2= 0.00", 0), 0u);
    EXPECT_EQ(c.Count("[Frame Type Decode Fail]"), 1u);
}

// The step waits for 2520 samples beyond the read pointer and then always moves it on
// by the ten symbols, accepted or not.
TEST(ArdopFrameType, TheStepNeeds2520SamplesAndAlwaysAdvances)
{
    TConsoleContext c;
    Ardop::TReceiveState& r = c.Ctx.Rx;
    r.intMFSReadPtr = 30;
    r.intFilteredMixedSamplesLength = 30 + 2519;
    EXPECT_EQ(Ardop::Acquire4FSKFrameType(c.Ctx), -2);
    EXPECT_EQ(r.intMFSReadPtr, 30);
    r.intFilteredMixedSamplesLength = 30 + 2520;
    EXPECT_EQ(Ardop::Acquire4FSKFrameType(c.Ctx), -1);
    EXPECT_EQ(r.intMFSReadPtr, 2430);
    EXPECT_EQ(r.intToneMagsLength, 40);
    EXPECT_EQ(c.Ctx.Ftd.intFailedFSKFrameTypes, 1);
    EXPECT_EQ(c.Ctx.Ftd.intGoodFSKFrameTypes, 0);
}
