// Memory ARQ through the two-station channel: two copies of one data frame, each
// spoiled on air in its own place so that neither decodes alone, decode byte-exact
// when the second follows the first. Interference is added to the sender's audio
// before the channel: a wideband noise burst over chosen 4FSK characters, or noise
// in a narrow band around one PSK carrier.
#include "ArdopRxSupport.h"
#include "ardop_decode.h"
#include "ardop_psk.h"

#include <gtest/gtest.h>

#include <numbers>

using namespace ArdopTest;

namespace {

// Where the payload starts in our modulator's audio: a 240 ms leader and ten 50-baud
// frame-type symbols.
constexpr std::size_t KPayloadStart = 2880 + 10 * 240;

struct TInterference
{
    std::size_t From, To; // samples of the frame's audio
    double Rms;
    double CentreHz = 0; // 0: wideband (to 6 kHz)
    double WidthHz = 0;
    std::uint32_t Seed = 1;
};

// Adds AI to AX: white Gaussian noise, or complex noise low-passed to half the width
// (a windowed sinc) and moved up to the centre.
void AddInterference(std::vector<double>& AX, const TInterference& AI)
{
    std::mt19937 rnd(AI.Seed);
    std::normal_distribution<double> g(0, 1);
    const std::size_t len = std::min(AI.To, AX.size()) - AI.From;
    std::vector<double> v(len);
    if (AI.CentreHz == 0) {
        for (auto& s : v)
            s = g(rnd);
    } else {
        constexpr int half = 600;
        std::vector<double> taps(2 * half + 1);
        const double fc = AI.WidthHz / 2 / 12000.0;
        for (int k = -half; k <= half; ++k) {
            const double x = k == 0 ? 2 * fc : std::sin(2 * std::numbers::pi * fc * k) / (std::numbers::pi * k);
            taps[std::size_t(k + half)] = x * (0.54 + 0.46 * std::cos(std::numbers::pi * k / (half + 1)));
        }
        std::vector<std::complex<double>> white(len + taps.size());
        for (auto& w : white)
            w = {g(rnd), g(rnd)};
        for (std::size_t i = 0; i < len; ++i) {
            std::complex<double> s;
            for (std::size_t k = 0; k < taps.size(); ++k)
                s += taps[k] * white[i + k];
            v[i] = (s * std::polar(1.0, 2 * std::numbers::pi * AI.CentreHz * double(AI.From + i) / 12000.0)).real();
        }
    }
    double p = 0;
    for (const double s : v)
        p += s * s;
    const double scale = AI.Rms / std::sqrt(p / double(len));
    for (std::size_t i = 0; i < len; ++i)
        AX[AI.From + i] += scale * v[i];
}

struct TCopyGot
{
    int Type;
    bool Decoded;
    std::vector<std::uint8_t> Data;
};

// A receiver whose memory lives across frames, each frame checked by DecodeFrame.
struct TMemoryReceiver
{
    TConsoleContext C;
    std::uint64_t Now = 1;
    std::vector<TCopyGot> Got;

    TMemoryReceiver()
    {
        C.Ctx.Clock = [this] { return Now; };
        C.Ctx.Log.SetLevelConsole(Ardop::LOGDEBUG);
        Ardop::init_rs(C.Ctx.Rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, nullptr);
        Ardop::BindFrameStages(C.Ctx);
        C.Ctx.Rx.Stages.DeliverFrame = [this](Ardop::TArdopContext& AX) {
            const bool ok = Ardop::DecodeFrame(AX) == 1;
            const auto* d = AX.Dec.bytData.data();
            Got.push_back({AX.Rx.intFrameType, ok, std::vector<std::uint8_t>(d, d + AX.Rx.frameLen)});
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

struct TMemoryCase
{
    const char* What;
    std::uint8_t Type;
    double OffsetHz, SnrDb;
    // What spoils the first and the second copy.
    std::vector<TInterference> First, Second;
    // The memory's own words in the log of the two copies received in turn.
    std::vector<std::pair<const char*, std::size_t>> Log;
};

// Noise over the 4FSK tones (the 100-baud tones span 1350-1650 Hz, the 600-baud ones
// 600-2400 Hz) during characters [AFrom, ATo) of ASamplesPerChar.
TInterference Burst(int AFrom, int ATo, int ASamplesPerChar, double ARms, std::uint32_t ASeed)
{
    const bool fast = ASamplesPerChar == 80;
    return {KPayloadStart + std::size_t(AFrom * ASamplesPerChar), KPayloadStart + std::size_t(ATo * ASamplesPerChar),
            ARms, 1500, fast ? 2400.0 : 600.0, ASeed};
}

// Noise over the whole payload in a narrow band around a carrier's frequency on air.
TInterference OnCarrier(double AHz, double ARms, std::uint32_t ASeed)
{
    return {KPayloadStart, std::size_t(-1), ARms, AHz, 60, ASeed};
}

class TMemoryArqChannel
{
public:
    explicit TMemoryArqChannel(const TMemoryCase& ACase) : FCase(ACase)
    {
        Ardop::init_rs(FRs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, nullptr);
        Data.resize(std::size_t(Ardop::FrameSize[ACase.Type]));
        std::mt19937 rnd(ACase.Type);
        for (auto& b : Data)
            b = std::uint8_t(rnd());
        auto f = std::make_unique<Ardop::FrameBuffer>();
        const bool fsk = ACase.Type >= 0x48 && ACase.Type <= 0x4D;
        const bool fsk600 = ACase.Type >= 0x7A;
        const int len = fsk || fsk600 ? Ardop::EncodeFSKData(FRs, ACase.Type, Data.data(), int(Data.size()), 0xFF, *f)
                                      : Ardop::EncodePSKData(FRs, ACase.Type, Data.data(), int(Data.size()), 0xFF, *f);
        EXPECT_GT(len, 0);
        // Half the modulator's level, so noise added on air stays within 16 bits.
        for (const std::int16_t s : ModulatedBytes(f->bytEncodedBytes, len))
            FClean.push_back(0.5 * s);
        double p = 0;
        std::size_t n = 0;
        for (std::size_t k = KPayloadStart + 120; k + 600 < FClean.size(); ++k, ++n)
            p += FClean[k] * FClean[k];
        FPayloadRms = std::sqrt(p / double(n));
    }

    // The copies given (0: the first, 1: the second) received in turn by one receiver.
    TMemoryReceiver& Receive(std::initializer_list<int> ACopies)
    {
        std::vector<std::int16_t> audio(3000, 0);
        for (const int k : ACopies) {
            std::vector<double> x = FClean;
            for (const TInterference& i : k == 0 ? FCase.First : FCase.Second)
                AddInterference(x, i);
            for (const double s : x)
                audio.push_back(std::int16_t(std::clamp(std::lround(s), -32767l, 32767l)));
            audio.insert(audio.end(), 6000, 0);
        }
        Support::TChannelPath p;
        p.OffsetHz = FCase.OffsetHz;
        p.SnrDb = FCase.SnrDb;
        p.SignalRms = FPayloadRms;
        p.DelaySamples = 600;
        p.DriftPpm = 50;
        p.Seed = FCase.Type + 100u * std::uint64_t(*ACopies.begin()) + 1000u * ACopies.size();
        FRx = std::make_unique<TMemoryReceiver>();
        FRx->Feed(ThroughChannel(audio, p));
        return *FRx;
    }

    std::vector<std::uint8_t> Data;

private:
    const TMemoryCase& FCase;
    Ardop::RsCodec FRs;
    std::vector<double> FClean;
    double FPayloadRms = 0;
    std::unique_ptr<TMemoryReceiver> FRx;
};

} // namespace

// Each copy alone fails; the second after the first decodes byte-exact: a 4FSK frame
// from its averaged tone powers; a 4PSK frame from the first copy's good carriers and
// the averaged phases of the one that was bad in both, its carrier spoiled only in the
// second copy kept from the first (not measured again); a 600-baud frame's parts, one
// bad in both copies and averaged, one bad only in the second and kept.
TEST(ArdopMemoryArqChannel, TwoCopiesThatEachFailDecodeTogether)
{
    const std::vector<TMemoryCase> cases = {
        {"4FSK.500.100.E, bursts over characters 10-29 and 50-69",
         0x4A,
         -50,
         10,
         {Burst(10, 30, 480, 20000, 1)},
         {Burst(50, 70, 480, 20000, 2)},
         {{"Decode FSK retry RS after MEM ARQ", 1}}},
        {"4PSK.1000.100.O, carrier 2 noisy in both copies, carrier 0 in the second",
         0x61,
         50,
         14,
         {OnCarrier(1600, 1250, 3)},
         {OnCarrier(1600, 1250, 4), OnCarrier(1200, 6000, 5)},
         {{"DemodPSK retry RS on MEM ARQ Corrected frames", 1},
          {"[CorrectRawDataWithRS] Carrier 0 (64/64 net/gross bytes) already decoded", 2},
          {"[CorrectRawDataWithRS] Carrier 1 (64/64 net/gross bytes) already decoded", 2},
          {"[CorrectRawDataWithRS] Carrier 3 (64/64 net/gross bytes) already decoded", 2}}},
        {"4FSK.2000.600.E, part 1 bursts in both copies, part 2 in the second",
         0x7A,
         -50,
         10,
         {Burst(253 + 20, 253 + 60, 80, 20000, 6)},
         {Burst(253 + 150, 253 + 190, 80, 20000, 7), Burst(506 + 100, 506 + 140, 80, 20000, 8)},
         {{"Decode FSK 600 retry RS after MEM ARQ", 1},
          {"[CorrectRawDataWithRS] Carrier 0 (200/200 net/gross bytes) already decoded", 1},
          {"[CorrectRawDataWithRS] Carrier 2 (200/200 net/gross bytes) already decoded", 1}}},
    };
    for (const TMemoryCase& c : cases) {
        SCOPED_TRACE(c.What);
        TMemoryArqChannel ch(c);
        for (const int k : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "copy " << k << " alone");
            TMemoryReceiver& rx = ch.Receive({k});
            ASSERT_EQ(rx.Got.size(), 1u) << rx.C.Text().substr(0, 4000);
            EXPECT_EQ(rx.Got[0].Type, c.Type);
            EXPECT_FALSE(rx.Got[0].Decoded);
        }
        TMemoryReceiver& rx = ch.Receive({0, 1});
        ASSERT_EQ(rx.Got.size(), 2u) << rx.C.Text().substr(0, 4000);
        EXPECT_FALSE(rx.Got[0].Decoded);
        EXPECT_TRUE(rx.Got[1].Decoded);
        EXPECT_EQ(rx.Got[1].Data, ch.Data);
        for (const auto& [text, count] : c.Log)
            EXPECT_EQ(rx.C.Count(text), count) << text;
    }
}
