// PSK and QAM demodulation: the decision boundaries, the angle arithmetic, the quality
// and drift correction on stored symbols, memory ARQ per carrier, and every PSK and
// QAM data type of our modulator through the two-station channel.
#include "ArdopRxSupport.h"
#include "ardop_decode.h"
#include "ardop_psk.h"

#include <gtest/gtest.h>

#include <numbers>

using namespace ArdopTest;

namespace {

struct TPskContext : TConsoleContext
{
    TPskContext()
    {
        Ardop::init_rs(Ctx.Rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, nullptr);
        Ctx.Log.SetLevelConsole(Ardop::LOGDEBUG);
    }
    // The receiver in AcquireFrame for AType, as the pipeline leaves it.
    void Enter(std::uint8_t AType)
    {
        Ardop::FrameTypeInfo info{};
        ASSERT_TRUE(Ardop::FrameInfo(AType, info));
        Ardop::TReceiveState& r = Ctx.Rx;
        r.State = Ardop::AcquireFrame;
        r.intFrameType = AType;
        r.intNumCar = info.carriers;
        r.strMod = info.modulation;
        r.intDataLen = info.dataPerCarrier;
        r.intRSLen = info.rsPerCarrier;
        r.SymbolsLeft = info.dataPerCarrier + info.rsPerCarrier + 3;
        r.PSKInitDone = 0;
        r.frameLen = 0;
        r.totalRSErrors = 0;
        Ardop::MemoryArqNewFrameType(Ctx);
    }
};

} // namespace

TEST(ArdopPsk, DecisionBoundariesAndAngles)
{
    struct Row
    {
        int Phase, Psk4, Psk8;
    };
    for (const Row& row : {Row{0, 0, 0}, Row{785, 0, 3 - 2}, Row{786, 1, 1}, Row{-785, 0, 7}, Row{-786, 3, 7},
                           Row{2355, 1, 3}, Row{2356, 2, 3}, Row{-2356, 2, 5}, Row{-2355, 3, 5}, Row{392, 0, 0},
                           Row{393, 0, 1}, Row{-393, 0, 7}, Row{2750, 2, 3}, Row{2751, 2, 4}, Row{-2751, 2, 5},
                           Row{-2752, 2, 4}, Row{3142, 2, 4}, Row{-1965, 3, 6}, Row{-1966, 3, 5}}) {
        SCOPED_TRACE(row.Phase);
        EXPECT_EQ(Ardop::Psk4Symbol(row.Phase), row.Psk4);
        EXPECT_EQ(Ardop::Psk8Symbol(row.Phase), row.Psk8);
    }
    EXPECT_EQ(Ardop::WeightedAngleAvg(0, 3000), 1500);
    EXPECT_EQ(Ardop::WeightedAngleAvg(3000, -3000), 3141);
    EXPECT_EQ(Ardop::WeightedAngleAvg(-100, 100), 0);
    EXPECT_EQ(Ardop::ComputeAng1_Ang2(3000, -3000), 6000 - 6284);
    EXPECT_EQ(Ardop::ComputeAng1_Ang2(-3000, 3000), 6284 - 6000);
    EXPECT_EQ(Ardop::ComputeAng1_Ang2(1000, -2142), 3142);
}

TEST(ArdopPsk, CarrierPlanOfTheMixedSignal)
{
    EXPECT_EQ(Ardop::PskCarrierHz(1, 0), 1500);
    EXPECT_EQ(Ardop::PskCarrierHz(2, 0), 1600);
    EXPECT_EQ(Ardop::PskCarrierHz(2, 1), 1400);
    EXPECT_EQ(Ardop::PskCarrierHz(4, 3), 1200);
    EXPECT_EQ(Ardop::PskCarrierHz(8, 0), 2200);
    EXPECT_EQ(Ardop::PskCarrierHz(8, 7), 800);
}

// Quality from one carrier's stored symbols (the first is not used): on the
// constellation points 100, a quarter of the spacing off 50, and the cases the
// arithmetic cannot rate (fewer than two symbols, one QAM amplitude only) 0.
TEST(ArdopPsk, QualityOfStoredSymbols)
{
    struct Row
    {
        const char* What;
        const char* Mod;
        bool Qam;
        std::vector<std::int16_t> Phases, Mags;
        int Quality;
    };
    const std::vector<Row> rows = {
        {"4PSK on the points", "4PSK", false, {0, 0, 0, 0}, {9, 9, 9, 9}, 100},
        {"4PSK near the points", "4PSK", false, {0, 1571, -1571, 3142}, {9, 9, 9, 9},
         int(100 - 200 * (0.0008 / 4) / (std::numbers::pi / 2))},
        {"4PSK an eighth of a turn off", "4PSK", false, {393, 393, 393, 393, 393}, {9, 9, 9, 9, 9},
         int(100 - 200 * (4 * 0.393 / 5) / (std::numbers::pi / 2))},
        {"one symbol", "4PSK", false, {0}, {9}, 0},
        {"16QAM two amplitudes", "16QAM", true, {0, 0, 0, 0, 0}, {100, 100, 50, 100, 50}, 100},
        {"16QAM amplitudes spread", "16QAM", true, {0, 0, 0, 0, 0}, {100, 110, 50, 90, 50},
         int(100 * (1 - (0.0 / (2 * 50.0) + 20.0 / (2 * 100.0))))},
        {"16QAM one amplitude", "16QAM", true, {0, 785, 0, -785, 1571}, {100, 100, 100, 100, 100}, 0},
        {"16QAM no power", "16QAM", true, {0, 0, 0}, {0, 0, 0}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.What);
        TPskContext c;
        EXPECT_EQ(Ardop::UpdatePhaseConstellation(c.Ctx, row.Phases.data(), row.Mags.data(), int(row.Phases.size()),
                                                  row.Mod, row.Qam),
                  row.Quality);
    }
}

// A 16QAM carrier whose phase changes drift evenly by 100 mrad over the frame is
// straightened to within a few milliradians of the constellation points.
TEST(ArdopPsk, TuningOffsetRampIsTakenOut)
{
    TPskContext c;
    std::vector<std::int16_t> d(390);
    std::mt19937 rnd(5);
    for (std::size_t i = 0; i < d.size(); ++i) {
        const int point = int(rnd() % 7) - 3; // -3..3 steps of 785 mrad
        d[i] = std::int16_t(point * 785 + int(100 * i / d.size()));
    }
    Ardop::CorrectPhaseForTuningOffset(c.Ctx, d.data(), int(d.size()), "16QAM");
    int worst = 0;
    for (const std::int16_t v : d) {
        const int r = ((v % 785) + 785 + 392) % 785 - 392;
        worst = std::max(worst, std::abs(r));
    }
    EXPECT_LE(worst, 15);
    EXPECT_EQ(c.Count("[CorrectPhaseForTuningOffset] AvgOffsetBeginning="), 1u);
    // Too few symbols to measure: nothing changes.
    std::int16_t one[1] = {400};
    Ardop::CorrectPhaseForTuningOffset(c.Ctx, one, 1, "16QAM");
    EXPECT_EQ(one[0], 400);
}

// The phase advance per symbol that all carriers of a frame share (a tuning error) is
// measured on the carriers still bad and taken out of them; a good carrier is left.
TEST(ArdopPsk, CommonPhaseAdvanceIsTakenOut)
{
    struct Row
    {
        std::uint8_t Type;
        int Step, Advance;
    };
    for (const Row& row : {Row{0x62, 785, 150}, Row{0x62, 785, -300}, Row{0x60, 1571, 500}, Row{0x64, 785, 90}}) {
        SCOPED_TRACE(testing::Message() << int(row.Type) << " " << row.Advance);
        TPskContext c;
        c.Enter(row.Type);
        Ardop::TPskDemodState& p = c.Ctx.Psk;
        c.Ctx.Mem.CarrierOk[1] = 1;
        std::mt19937 rnd(3);
        p.intPhasesLen = 200;
        for (int car = 0; car < 4; ++car)
            for (int i = 0; i < p.intPhasesLen; ++i) {
                const int point = int(rnd() % 7) - 3;
                const int noise = int(rnd() % 61) - 30;
                p.intPhases[std::size_t(car)][std::size_t(i)] =
                    std::int16_t(Ardop::ComputeAng1_Ang2(point * row.Step + row.Advance + noise, 0));
            }
        const auto kept = p.intPhases[1];
        EXPECT_NEAR(Ardop::RemoveCommonPhaseAdvance(c.Ctx), row.Advance, 5);
        EXPECT_EQ(p.intPhases[1], kept);
        for (const int car : {0, 2, 3})
            for (int i = 0; i < p.intPhasesLen; ++i) {
                const int d = p.intPhases[std::size_t(car)][std::size_t(i)];
                const int off = ((d % row.Step) + row.Step + row.Step / 2) % row.Step - row.Step / 2;
                ASSERT_LE(std::abs(off), 36) << car << " " << i << " " << d;
            }
    }
}

// 16QAM amplitude bits against the moving threshold, and the phase bits by 8PSK rule.
TEST(ArdopPsk, QamBytesFromPhaseAndAmplitude)
{
    TPskContext c;
    c.Enter(0x46);
    Ardop::TPskDemodState& p = c.Ctx.Psk;
    p.intCarMagThreshold[0] = 750;
    const std::int16_t phases[4] = {785, -785, 3142, 0};
    const std::int16_t mags[4] = {1000, 500, 500, 1000};
    std::copy(phases, phases + 4, p.intPhases[0].begin());
    std::copy(mags, mags + 4, p.intMags[0].begin());
    p.intPhasesLen = 4;
    std::uint8_t out[2] = {};
    Ardop::Decode1CarQAM(c.Ctx, out, 0);
    EXPECT_EQ(out[0], 0x1F); // full amplitude 1, half amplitude 7
    EXPECT_EQ(out[1], 0xC0); // half amplitude 4, full amplitude 0
}

// Memory ARQ per carrier: a carrier good in the first copy is kept (not measured,
// not averaged) in the second; one bad twice is decided from the two copies' average.
TEST(ArdopPsk, MemoryArqKeepsGoodCarriersAndAveragesBadOnes)
{
    TPskContext c;
    c.Enter(0x61);
    Ardop::TMemoryArq& m = c.Ctx.Mem;
    Ardop::TPskDemodState& p = c.Ctx.Psk;
    p.intPhasesLen = 3;
    const std::int16_t first[3] = {0, 3000, 100};
    const std::int16_t second[3] = {3000, -3000, 300};
    std::copy(first, first + 3, p.intPhases[2].begin());
    Ardop::SavePSKSamples(c.Ctx, 2);
    std::copy(second, second + 3, p.intPhases[2].begin());
    Ardop::SavePSKSamples(c.Ctx, 2);
    EXPECT_EQ(m.intSumCounts[2], 2);
    EXPECT_EQ(p.intPhases[2][0], 1500);
    EXPECT_EQ(p.intPhases[2][1], 3141);
    EXPECT_EQ(p.intPhases[2][2], 200);
    EXPECT_NE(m.MemarqTime, 0u);
    // The same type again keeps the memory, another type empties it.
    m.CarrierOk[0] = 1;
    c.Enter(0x61);
    EXPECT_EQ(m.CarrierOk[0], 1);
    c.Enter(0x60);
    EXPECT_EQ(m.CarrierOk[0], 0);
    EXPECT_EQ(m.intSumCounts[2], 0);
    EXPECT_EQ(m.LastDataFrameType, 0x60);
}

namespace {

struct TPskFrameGot
{
    int Type;
    bool AllCarriersOk;
    std::vector<std::uint8_t> Data;
};

// A receiver with every demodulator bound, on a virtual clock (20 ms a 240-sample block).
struct TPskReceiver
{
    TPskContext C;
    std::uint64_t Now = 1;
    std::vector<TPskFrameGot> Got;

    TPskReceiver()
    {
        C.Ctx.Clock = [this] { return Now; };
        C.Ctx.Log.SetLevelConsole(Ardop::LOGINFO);
        Ardop::BindFrameStages(C.Ctx);
        C.Ctx.Rx.Stages.DeliverFrame = [this](Ardop::TArdopContext& AX) {
            const auto& m = AX.Mem.CarrierOk;
            const bool ok = std::all_of(m.begin(), m.begin() + AX.Rx.intNumCar, [](std::uint8_t v) { return v != 0; });
            const auto* d = AX.Dec.bytData.data();
            Got.push_back({AX.Rx.intFrameType, ok, std::vector<std::uint8_t>(d, d + AX.Rx.frameLen)});
            // Each frame here is new data: the next one must not reuse this one's carriers.
            Ardop::ResetMemoryARQ(AX);
        };
    }
    void Feed(const std::vector<std::int16_t>& AX)
    {
        for (std::size_t at = 0; at + 240 <= AX.size(); at += 240) {
            Now += 20;
            Ardop::ProcessNewSamples(C.Ctx, AX.data() + at, 240);
        }
    }
};

// S:N in 3 kHz of the payload for the channel tests: 8 dB above where the type's
// uncoded bit-error rate reaches 1e-3 in the benchmark (there at Eb/N0 9.8 dB for
// 4PSK, 13.7 dB for 8PSK, 15.5 dB for 16QAM; S:N = Eb/N0 - 10 log10(3000 / bit rate)).
double TestSnrDb(const Ardop::FrameTypeInfo& AInfo)
{
    const bool psk4 = std::strcmp(AInfo.modulation, "4PSK") == 0, psk8 = std::strcmp(AInfo.modulation, "8PSK") == 0;
    const double ebn0 = psk4 ? 9.8 : psk8 ? 13.7 : 15.5;
    const double bitRate = 100.0 * AInfo.carriers * (psk4 ? 2 : psk8 ? 3 : 4);
    return ebn0 - 10 * std::log10(3000 / bitRate) + 8;
}

} // namespace

// Noiseless frames of four and eight carriers through the channel at +30 Hz: every
// carrier's phase changes lie close to their constellation points. The neighbours
// 200 Hz away must not leak into a carrier's measure, and the leader's offset estimate
// (which runs a Hertz or two low) must not leave a phase advance per symbol.
TEST(ArdopPskChannel, NoiselessPhaseChangesSitOnTheirPoints)
{
    Ardop::RsCodec rs;
    Ardop::init_rs(rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, nullptr);
    std::mt19937 rnd(4);
    // Eight carriers are soft-clipped by the modulator more often, which spreads them.
    for (const auto& [t, bound] : {std::pair{std::uint8_t(0x62), 100}, std::pair{std::uint8_t(0x72), 200}}) {
        SCOPED_TRACE(Ardop::Name(t));
        std::vector<std::uint8_t> data(static_cast<std::size_t>(Ardop::FrameSize[t]));
        for (auto& b : data)
            b = std::uint8_t(rnd());
        auto f = std::make_unique<Ardop::FrameBuffer>();
        ASSERT_GT(Ardop::EncodePSKData(rs, t, data.data(), int(data.size()), 0xFF, *f), 0);
        Support::TChannelPath p;
        p.OffsetHz = 30;
        p.DelaySamples = 600;
        TPskReceiver rx;
        std::vector<std::vector<std::int16_t>> phases;
        auto deliver = rx.C.Ctx.Rx.Stages.DeliverFrame;
        rx.C.Ctx.Rx.Stages.DeliverFrame = [&phases, &deliver](Ardop::TArdopContext& AX) {
            for (int c = 0; c < AX.Rx.intNumCar; ++c)
                phases.emplace_back(AX.Psk.intPhases[std::size_t(c)].begin(),
                                    AX.Psk.intPhases[std::size_t(c)].begin() + AX.Psk.intPhasesLen);
            deliver(AX);
        };
        rx.Feed(ThroughChannel(Padded(ModulatedBytes(f->bytEncodedBytes, f->EncLen), 3000, 3000), p));
        ASSERT_EQ(rx.Got.size(), 1u);
        Ardop::FrameTypeInfo info{};
        Ardop::FrameInfo(t, info);
        const int block = info.dataPerCarrier + info.rsPerCarrier + 3;
        ASSERT_EQ(int(phases.size()), info.carriers);
        for (int c = 0; c < info.carriers; ++c) {
            SCOPED_TRACE(c);
            std::vector<std::uint8_t> sym(600);
            const int n = Ardop::Calc1CarPSKSymbols(sym.data(), "8PSK", f->bytEncodedBytes + 2 + c * block, block);
            ASSERT_EQ(int(phases[std::size_t(c)].size()), n);
            int prev = 0, worst = 0;
            double sum = 0;
            for (int i = 0; i < n; ++i) {
                const int expected = ((sym[std::size_t(i)] - prev) & 7) * 785;
                prev = sym[std::size_t(i)] & 7;
                const int err = Ardop::ComputeAng1_Ang2(phases[std::size_t(c)][std::size_t(i)], expected);
                worst = std::max(worst, std::abs(err));
                sum += err;
            }
            EXPECT_LE(std::abs(sum / n), 20.0);
            EXPECT_LE(worst, bound);
        }
    }
}

// Every PSK and QAM data type, 20 frames each (ten at -50 Hz, ten at +50 Hz, the
// receiving clock 50 ppm off), decodes byte-exact.
TEST(ArdopPskChannel, EveryPskAndQamTypeDecodes)
{
    Ardop::RsCodec rs;
    Ardop::init_rs(rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, nullptr);
    std::mt19937 rnd(11);
    for (int t = 0x40; t <= 0x75; ++t) {
        Ardop::FrameTypeInfo info{};
        if (!Ardop::FrameInfo(std::uint8_t(t), info) || std::strcmp(info.modulation, "4FSK") == 0 ||
            !Ardop::IsDataType(std::uint8_t(t)))
            continue;
        for (const double offset : {-50.0, 50.0}) {
            SCOPED_TRACE(testing::Message() << info.name << " at " << offset << " Hz");
            std::vector<std::int16_t> audio(3000, 0);
            std::vector<std::vector<std::uint8_t>> sent;
            double power = 0;
            std::size_t powerCount = 0;
            for (int i = 0; i < 10; ++i) {
                std::vector<std::uint8_t> data(static_cast<std::size_t>(Ardop::FrameSize[std::size_t(t)]));
                for (auto& b : data)
                    b = std::uint8_t(rnd());
                auto f = std::make_unique<Ardop::FrameBuffer>();
                ASSERT_GT(Ardop::EncodePSKData(rs, std::uint8_t(t), data.data(), int(data.size()), 0xFF, *f), 0);
                const auto x = ModulatedBytes(f->bytEncodedBytes, f->EncLen);
                // The payload's level (after leader and type symbols) sets the noise.
                for (std::size_t k = 2880 + 600; k + 600 < x.size(); ++k)
                    power += double(x[k]) * x[k];
                powerCount += x.size() - 2880 - 1200;
                const auto padded = Padded(x, 0, 4000 + 37 * std::size_t(i));
                audio.insert(audio.end(), padded.begin(), padded.end());
                sent.push_back(data);
            }
            Support::TChannelPath p;
            p.OffsetHz = offset;
            p.SnrDb = TestSnrDb(info);
            p.SignalRms = std::sqrt(power / double(powerCount));
            p.DelaySamples = 600;
            p.DriftPpm = 50;
            p.Seed = std::uint64_t(t) * 2 + (offset > 0);
            TPskReceiver rx;
            rx.Feed(ThroughChannel(audio, p));
            ASSERT_EQ(rx.Got.size(), sent.size()) << rx.C.Text().substr(0, 4000);
            for (std::size_t i = 0; i < sent.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(rx.Got[i].Type, t);
                EXPECT_TRUE(rx.Got[i].AllCarriersOk);
                EXPECT_EQ(rx.Got[i].Data, sent[i]);
            }
        }
    }
}
