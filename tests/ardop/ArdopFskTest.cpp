// The 4FSK demodulator's sample accounting and tie rules, the S:N estimate, the
// memory-ARQ averages and the control-frame decoders on frames our encoders built.
#include "ArdopRxSupport.h"

#include <gtest/gtest.h>

using namespace ArdopTest;

namespace {

// A receiver in AcquireFrame for AType with ASamples filtered samples of silence.
void EnterFskPayload(Ardop::TArdopContext& ACtx, std::uint8_t AType, int ASamples)
{
    Ardop::TReceiveState& r = ACtx.Rx;
    Ardop::FrameTypeInfo info{};
    ASSERT_TRUE(Ardop::FrameInfo(AType, info));
    r.State = Ardop::AcquireFrame;
    r.intFrameType = AType;
    r.intBaud = info.baud;
    r.intSampPerSym = info.baud == 50 ? 240 : info.baud == 100 ? 120 : 20;
    r.SymbolsLeft = info.dataPerCarrier + info.rsPerCarrier + (Ardop::IsDataType(AType) ? 3 : 0) +
                    (info.dataPerCarrier == 600 ? 6 : 0);
    r.intToneMagsLength = 16 * r.SymbolsLeft;
    r.intToneMagsIndex = 0;
    r.charIndex = 0;
    r.intFilteredMixedSamplesLength = ASamples;
    std::fill(r.intFilteredMixedSamples.begin(), r.intFilteredMixedSamples.end(), std::int16_t(0));
}

struct TFskDecodeContext : TConsoleContext
{
    TFskDecodeContext()
    {
        Ardop::init_rs(Ctx.Rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, nullptr);
        Ctx.Log.SetLevelConsole(Ardop::LOGDEBUG);
    }
    // The payload of an encoded call frame (from its byte 2) as the demodulator leaves it.
    void Load(const Ardop::FrameBuffer& AFrame)
    {
        std::memcpy(Ctx.Fsk.bytFrameData1.data(), AFrame.bytEncodedBytes + 2, std::size_t(AFrame.EncLen - 2));
        Ctx.Rx.intToneMagsLength = 16 * (AFrame.EncLen - 2);
    }
    // Twelve payload bytes with valid parity.
    void LoadPayload(const std::uint8_t AData[12])
    {
        std::uint8_t b[16];
        std::memcpy(b, AData, 12);
        ASSERT_EQ(Ardop::rs_append(Ctx.Rs, b, 12, 4), 0);
        std::memcpy(Ctx.Fsk.bytFrameData1.data(), b, 16);
    }
};

Ardop::StationId StationOf(const char* AText)
{
    Ardop::StationId id;
    EXPECT_EQ(Ardop::stationid_from_str(AText, id), 0);
    return id;
}

} // namespace

// A 4FSK.200.50S payload is 23 characters; each waits for 4.5 symbols (1080 samples)
// and takes four (960); the last ends the frame and empties the buffers.
TEST(ArdopFsk, ACharacterWaitsForFourAndAHalfSymbols)
{
    TConsoleContext c;
    Ardop::TReceiveState& r = c.Ctx.Rx;
    EnterFskPayload(c.Ctx, 0x48, 1079);
    ASSERT_EQ(r.SymbolsLeft, 23);
    EXPECT_EQ(Ardop::Demod1Car4FSK(c.Ctx), 0);
    EXPECT_EQ(r.charIndex, 0);
    EXPECT_EQ(r.intFilteredMixedSamplesLength, 1079);
    r.intFilteredMixedSamplesLength = 1080;
    EXPECT_EQ(Ardop::Demod1Car4FSK(c.Ctx), 0);
    EXPECT_EQ(r.charIndex, 1);
    EXPECT_EQ(r.intFilteredMixedSamplesLength, 120);
    r.intFilteredMixedSamplesLength = 22 * 960 + 120 - 1;
    EXPECT_EQ(Ardop::Demod1Car4FSK(c.Ctx), 0);
    EXPECT_EQ(r.charIndex, 22);
    EXPECT_EQ(r.State, Ardop::AcquireFrame);
    r.intFilteredMixedSamplesLength += 1;
    EXPECT_EQ(Ardop::Demod1Car4FSK(c.Ctx), 1);
    EXPECT_EQ(r.charIndex, 23);
    EXPECT_EQ(r.State, Ardop::SearchingForLeader);
    EXPECT_EQ(r.intFilteredMixedSamplesLength, 0);
    EXPECT_EQ(c.Ctx.Fsk.intFSKSymbolCnt, 92);
    // Once the state has left AcquireFrame nothing more is read.
    EXPECT_EQ(Ardop::Demod1Car4FSK(c.Ctx), 1);
    EXPECT_EQ(r.charIndex, 23);
}

// A 600-baud payload is found wherever the framing left it within about a symbol
// either way: its symbols (mixed-domain tones 2400 - 600t Hz, 20 samples each) after
// a 1500 Hz type-symbol tail, displaced by ADisplacement from where the frame-type step
// says it starts, and delivered 240 samples at a time as the pipeline does.
TEST(ArdopFsk, The600BaudPayloadFindsItsOwnTiming)
{
    Ardop::RsCodec rs;
    Ardop::init_rs(rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, nullptr);
    std::vector<std::uint8_t> data(200);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 37 + 11);
    Ardop::FrameBuffer frame;
    ASSERT_EQ(Ardop::EncodeFSKData(rs, 0x7C, data.data(), int(data.size()), 0xFF, frame), 255);
    for (const int displacement : {-19, -8, -3, 0, 5, 12, 19}) {
        SCOPED_TRACE(displacement);
        std::vector<std::int16_t> x;
        const int start = Ardop::KFsk600Lead + displacement;
        for (int n = 0; n < start; ++n)
            x.push_back(std::int16_t(12000 * std::sin(2 * M_PI * 1500 * n / 12000.0)));
        for (int i = 2; i < frame.EncLen; ++i)
            for (int sym = 0; sym < 4; ++sym) {
                const int t = (frame.bytEncodedBytes[i] >> (6 - 2 * sym)) & 3;
                for (int n = 0; n < 20; ++n)
                    x.push_back(std::int16_t(12000 * std::sin(2 * M_PI * (2400 - 600 * t) * n / 12000.0)));
            }
        x.resize(x.size() + 480, 0);
        TFskDecodeContext c;
        EnterFskPayload(c.Ctx, 0x7C, 0);
        Ardop::TReceiveState& r = c.Ctx.Rx;
        for (std::size_t at = 0; at < x.size() && r.State == Ardop::AcquireFrame; at += 240) {
            const std::size_t n = std::min<std::size_t>(240, x.size() - at);
            std::copy_n(x.begin() + std::ptrdiff_t(at), n, r.intFilteredMixedSamples.begin() + r.intFilteredMixedSamplesLength);
            r.intFilteredMixedSamplesLength += int(n);
            Ardop::Demod1Car4FSK600(c.Ctx);
        }
        ASSERT_EQ(r.State, Ardop::SearchingForLeader);
        EXPECT_EQ(r.charIndex, 253);
        EXPECT_TRUE(std::equal(frame.bytEncodedBytes + 2, frame.bytEncodedBytes + 255, c.Ctx.Fsk.bytFrameData1.begin()));
        // The tone powers follow the chosen alignment: the first symbol's tone (3) is its strongest.
        const std::int32_t* p = r.intToneMags.data();
        EXPECT_EQ(std::max_element(p, p + 4) - p, 3);
    }
}

// Equal powers (silence) decide tone 3 at 50 and 100 baud and tone 0 at 600 baud.
TEST(ArdopFsk, EqualPowersDecideAsTheBaudRateSays)
{
    struct Row
    {
        std::uint8_t Type;
        int Samples;
        std::uint8_t Char;
    };
    for (const Row& row : {Row{0x48, 1080, 0xFF}, Row{0x4A, 540, 0xFF}, Row{0x7A, 90, 0x00}}) {
        SCOPED_TRACE(int(row.Type));
        TConsoleContext c;
        EnterFskPayload(c.Ctx, row.Type, row.Samples);
        c.Ctx.Fsk.bytFrameData1[0] = 0x5A;
        if (row.Type == 0x7A) {
            Ardop::Demod1Car4FSK600Char(c.Ctx, 0, c.Ctx.Fsk.bytFrameData1.data());
        } else {
            Ardop::Demod1Car4FSK(c.Ctx);
            EXPECT_EQ(c.Ctx.Rx.charIndex, 1);
        }
        EXPECT_EQ(c.Ctx.Fsk.bytFrameData1[0], row.Char);
    }
}

// S:N from tone powers: a clean tone is capped at 50 dB before the offset; a symbol
// whose strongest tone does not beat the noise estimate enters at the lowest ratio,
// 1 / noise, rather than as log(0).
TEST(ArdopFsk, SnEstimateFromTonePowers)
{
    struct Row
    {
        const char* What;
        std::int32_t P[4];
        int Sn;
    };
    const Row rows[] = {
        {"clean", {1000000, 0, 0, 0}, 32},
        {"ten to one", {30000, 1000, 1000, 1000}, int(10 * std::log10((30000.0 - 1003) / 1003) - 17.8)},
        {"equal powers", {1000, 1000, 1000, 1000}, int(10 * std::log10(1.0 / 1003) - 17.8)},
        {"silence", {0, 0, 0, 0}, int(10 * std::log10(1.0 / 3) - 17.8)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.What);
        TConsoleContext c;
        for (int s = 0; s < 40; ++s)
            c.Ctx.Rx.intToneMags[std::size_t(s)] = row.P[s % 4];
        c.Ctx.Rx.intToneMagsLength = 40;
        EXPECT_EQ(Ardop::Compute4FSKSN(c.Ctx), row.Sn);
    }
}

// Two receptions of a symbol average per mille: 700/100/100/100 and 100/700/100/100
// give 400/400/100/100, which decides tone 0 (the first of equal averages).
TEST(ArdopFsk, MemoryArqAveragesReceptions)
{
    TConsoleContext c;
    c.Ctx.Log.SetLevelConsole(Ardop::LOGINFO);
    c.Ctx.Clock = [] { return std::uint64_t(777); };
    std::int32_t first[16], second[16];
    for (int s = 0; s < 4; ++s)
        for (int t = 0; t < 4; ++t) {
            first[4 * s + t] = t == 0 ? 7000 : 1000;
            second[4 * s + t] = t == 1 ? 70 : 10;
        }
    Ardop::SaveFSKSamples(c.Ctx, 1, first, 16);
    EXPECT_EQ(c.Ctx.Mem.MemarqTime, 777u);
    Ardop::SaveFSKSamples(c.Ctx, 1, second, 16);
    const auto& avg = c.Ctx.Mem.intToneMagsAvg[1];
    EXPECT_EQ(c.Ctx.Mem.intSumCounts[1], 2);
    EXPECT_EQ((std::vector<std::int32_t>(avg.begin(), avg.begin() + 4)), (std::vector<std::int32_t>{400, 400, 100, 100}));
    std::uint8_t out = 0xAA;
    Ardop::Decode1Car4FSK(&out, avg.data(), 16);
    EXPECT_EQ(out, 0x00);
    // Each save dumps the powers and the averages before and after.
    EXPECT_EQ(c.Count("Mags (part=1) :   7 1 1 1 7 1 1 1"), 1u);
    EXPECT_EQ(c.Count("intToneMagsAvg[1] :   400 400 100 100 400"), 1u);
    EXPECT_EQ(c.Count("intToneMagsAvg[1] :   700 100 100 100 700"), 2u);
    // A third reception of tone 2 weighs a third; a symbol without power counts as
    // equal shares rather than a division by zero.
    std::int32_t third[16] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Ardop::SaveFSKSamples(c.Ctx, 1, third, 16);
    EXPECT_EQ((std::vector<std::int32_t>(avg.begin(), avg.begin() + 8)),
              (std::vector<std::int32_t>{266, 266, 400, 66, 350, 350, 150, 150}));
}

TEST(ArdopFsk, ConReqIsCorrectedAndDecoded)
{
    TFskDecodeContext c;
    Ardop::FrameBuffer f;
    ASSERT_GT(Ardop::EncodeARQConRequest(c.Ctx.Rs, StationOf("G4ABC-7"), StationOf("K1XYZ"), 1, f), 0);
    c.Load(f);
    c.Ctx.Fsk.bytFrameData1[3] ^= 0x55;
    Ardop::StationId caller, target;
    EXPECT_TRUE(Ardop::Decode4FSKConReq(c.Ctx, caller, target));
    EXPECT_STREQ(caller.str, "G4ABC-7");
    EXPECT_STREQ(target.str, "K1XYZ");
    EXPECT_EQ(c.Ctx.Fsk.bytData, "G4ABC-7 K1XYZ");
    EXPECT_EQ(c.Count("CONREQ Frame Corrected by RS"), 1u);
    EXPECT_EQ(c.Count("DemodDecode4FSKConReq:  S:N="), 1u);
    EXPECT_EQ(c.Count("CANCELPENDING"), 0u);
}

// A target whose bytes the station codec refuses (with parity that holds) makes the
// frame bad: nothing is kept and the host drops its PENDING.
TEST(ArdopFsk, ConReqWithAnUnreadableStationIsBad)
{
    TFskDecodeContext c;
    Ardop::FrameBuffer f;
    ASSERT_GT(Ardop::EncodeARQConRequest(c.Ctx.Rs, StationOf("G4ABC"), StationOf("K1XYZ"), 1, f), 0);
    std::uint8_t data[12];
    std::memcpy(data, f.bytEncodedBytes + 2, 12);
    std::memset(data + 6, 0xFF, 6);
    c.LoadPayload(data);
    Ardop::StationId caller, target;
    EXPECT_FALSE(Ardop::Decode4FSKConReq(c.Ctx, caller, target));
    EXPECT_FALSE(Ardop::stationid_ok(&caller));
    EXPECT_TRUE(c.Ctx.Fsk.bytData.empty());
    EXPECT_EQ(c.Count("Failed to decode ConReq frame target station ID: "), 1u);
    EXPECT_EQ(c.Count("TO Host CANCELPENDING"), 1u);
}

TEST(ArdopFsk, ConReqBeyondTheParityIsBad)
{
    TFskDecodeContext c;
    Ardop::FrameBuffer f;
    ASSERT_GT(Ardop::EncodeARQConRequest(c.Ctx.Rs, StationOf("G4ABC"), StationOf("K1XYZ"), 1, f), 0);
    c.Load(f);
    for (int i = 0; i < 6; ++i)
        c.Ctx.Fsk.bytFrameData1[std::size_t(i)] ^= std::uint8_t(0x11 * (i + 1));
    Ardop::StationId caller, target;
    EXPECT_FALSE(Ardop::Decode4FSKConReq(c.Ctx, caller, target));
    EXPECT_EQ(c.Count("CONREQ Still bad after RS"), 1u);
    EXPECT_EQ(c.Count("TO Host CANCELPENDING"), 1u);
}

// A ping outside a session is reported with its S:N and quality; inside one it is
// shown but answered with CANCELPENDING.
TEST(ArdopFsk, PingIsReportedOnlyOutsideASession)
{
    for (const int state : {int(Ardop::DISC), int(Ardop::IRS)}) {
        SCOPED_TRACE(state);
        TFskDecodeContext c;
        c.Ctx.Run.ProtocolState = state;
        c.Ctx.Fsk.intLastRcvdFrameQuality = 87;
        c.Ctx.Wav.UtcNow = [] { return std::time_t(1700000123); };
        Ardop::FrameBuffer f;
        ASSERT_GT(Ardop::EncodePing(c.Ctx.Rs, StationOf("G4ABC"), StationOf("K1XYZ-2"), f), 0);
        c.Load(f);
        for (int s = 0; s < 16 * 16; ++s)
            c.Ctx.Rx.intToneMags[std::size_t(s)] = s % 4 == 0 ? 1000000 : 0;
        Ardop::StationId caller, target;
        const bool reported = Ardop::Decode4FSKPing(c.Ctx, caller, target);
        EXPECT_EQ(c.Ctx.Fsk.bytData, "G4ABC K1XYZ-2");
        EXPECT_EQ(c.Ctx.Fsk.intSNdB, 32);
        if (state == Ardop::DISC) {
            EXPECT_TRUE(reported);
            EXPECT_EQ(c.Count("TO Host PING G4ABC>K1XYZ-2 32 87"), 1u);
            EXPECT_EQ(c.Count("[DemodDecode4FSKPing] PING G4ABC>K1XYZ-2 S:N=32 Q=87"), 1u);
            EXPECT_EQ(c.Ctx.Fsk.stcLastPingdttTimeReceived, 1700000123);
            EXPECT_EQ(c.Ctx.Fsk.stcLastPingintRcvdSN, 32);
            EXPECT_EQ(c.Ctx.Fsk.stcLastPingintQuality, 87);
        } else {
            EXPECT_FALSE(reported);
            EXPECT_EQ(c.Count("TO Host PING "), 0u);
            EXPECT_EQ(c.Count("TO Host CANCELPENDING"), 1u);
            EXPECT_EQ(c.Ctx.Fsk.stcLastPingdttTimeReceived, 0);
        }
    }
}

// An ID frame: a bad locator costs only the locator; a bad station the frame.
TEST(ArdopFsk, IdFrameWithABadLocatorKeepsItsStation)
{
    TFskDecodeContext c;
    Ardop::Locator grid;
    ASSERT_EQ(Ardop::locator_from_str("JO01ab", grid), 0);
    Ardop::FrameBuffer f;
    ASSERT_GT(Ardop::Encode4FSKIDFrame(c.Ctx.Rs, StationOf("G4ABC-1"), grid, f), 0);
    c.Load(f);
    Ardop::StationId station;
    Ardop::Locator got;
    EXPECT_TRUE(Ardop::Decode4FSKID(c.Ctx, station, got));
    EXPECT_STREQ(station.str, "G4ABC-1");
    EXPECT_STREQ(got.grid, "JO01ab");

    std::uint8_t data[12];
    std::memcpy(data, f.bytEncodedBytes + 2, 12);
    std::memset(data + 6, 0xFF, 6);
    c.LoadPayload(data);
    EXPECT_TRUE(Ardop::Decode4FSKID(c.Ctx, station, got));
    EXPECT_STREQ(station.str, "G4ABC-1");
    EXPECT_STREQ(got.grid, "");
    EXPECT_EQ(c.Count("Failed to decode ID Frame (sender: G4ABC-1) grid square: "), 1u);

    std::memset(data, 0xFF, 6);
    c.LoadPayload(data);
    EXPECT_FALSE(Ardop::Decode4FSKID(c.Ctx, station, got));
    EXPECT_EQ(c.Count("Failed to decode ID Frame station ID: "), 1u);
    EXPECT_EQ(c.Ctx.Fsk.intGoodFSKFrameDataDecodes, 2);
    EXPECT_EQ(c.Ctx.Fsk.intFailedFSKFrameDataDecodes, 1);
}

// The three repeated bytes of the acknowledgements, two of three.
TEST(ArdopFsk, AcknowledgementsTakeTwoOfThree)
{
    struct Row
    {
        std::uint8_t B[3];
        int LeaderMs;
        bool PingOk;
        int Sn, Quality;
        const char* Line;
    };
    const Row rows[] = {
        {{24, 24, 0}, 240, true, -7, 30, "[DemodDecode4FSKPingACK]  S:N= -7 dB Quality=30"},
        {{1, 2, 3}, 0, false, -1, -1, "[DemodDecode4FSKPingACK]  Unable to decode S:N and Quality."},
        {{0xFF, 0x00, 0xFF}, 2550, true, 21, 100, "[DemodDecode4FSKPingACK]  S:N> 20 dB Quality=100"},
        {{7, 0x9B, 0x9B}, 1550, true, 9, 60, "[DemodDecode4FSKPingACK]  S:N= 9 dB Quality=60"},
    };
    for (const Row& row : rows) {
        TFskDecodeContext c;
        c.Ctx.Run.blnPINGrepeating = 1;
        c.Ctx.Run.blnFramePending = 1;
        std::memcpy(c.Ctx.Fsk.bytFrameData1.data(), row.B, 3);
        int ms = -5;
        EXPECT_EQ(Ardop::Decode4FSKConACK(c.Ctx, ms), 1);
        EXPECT_EQ(ms, row.LeaderMs);
        int sn = 0, q = 0;
        EXPECT_EQ(Ardop::Decode4FSKPingACK(c.Ctx, sn, q), row.PingOk);
        EXPECT_EQ(sn, row.Sn);
        EXPECT_EQ(q, row.Quality);
        EXPECT_EQ(c.Count(row.Line), 1u);
        EXPECT_EQ(c.Ctx.Run.blnPINGrepeating, row.PingOk ? 0 : 1);
    }
    int q = 0;
    Ardop::DecodeACKNAK(0xE7, q);
    EXPECT_EQ(q, 7 * 2 + 38);
}
