// The two-station test channel on its own (what it does to a tone, an impulse and
// time), then two TNCs linked through it on the lockstep clock.
#include "ArdopStationSupport.h"
#include "Support.ArdopChannel.h"
#include "ardop_ptt.h"
#include "ardop_sound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ArdopTest;
using Support::TChannelPath;
using Support::TLockstepClock;
using Support::TTwoStationChannel;
using Base::Audio::TAudioDirection;
using Base::Audio::TAudioIoResult;

namespace {

// Plays ASignal on A's playback device and returns what B's capture device got, one
// 1200-frame step at a time through the layer's own streams.
std::vector<std::int16_t> Transfer(TTwoStationChannel& ACh, const std::vector<std::int16_t>& ASignal)
{
    Base::Audio::TAudioSystem a(ACh.MakeBackend(TTwoStationChannel::stA));
    Base::Audio::TAudioSystem b(ACh.MakeBackend(TTwoStationChannel::stB));
    std::string err;
    auto out = a.OpenStream({1, TAudioDirection::adPlayback, 12000, 1, 1200, 3, 0, 0}, err);
    auto in = b.OpenStream({0, TAudioDirection::adCapture, 12000, 1, 1200, 4, 0, 0}, err);
    EXPECT_TRUE(out && in) << err;
    std::vector<std::int16_t> got;
    if (!out || !in)
        return got;
    // The sender keeps two blocks queued, as the TNC does, so a sender's clock that
    // runs fast (drift) never finds the queue empty.
    std::vector<std::int16_t> block(1200);
    std::size_t written = 0;
    while (got.size() < ASignal.size()) {
        while (written < ASignal.size() && out->QueuedFrames() < 2400) {
            const std::size_t n = std::min<std::size_t>(1200, ASignal.size() - written);
            EXPECT_EQ(out->Write(ASignal.data() + written, int(n), 0), TAudioIoResult::airOk);
            written += n;
        }
        ACh.Advance(1200);
        EXPECT_EQ(in->Read(block.data(), 1200, 0), TAudioIoResult::airOk);
        got.insert(got.end(), block.begin(), block.end());
    }
    got.resize(ASignal.size());
    return got;
}

std::vector<std::int16_t> Tone(double AHz, double AAmplitude, std::size_t AFrames)
{
    std::vector<std::int16_t> x(AFrames);
    for (std::size_t n = 0; n < AFrames; ++n)
        x[n] = std::int16_t(std::lround(AAmplitude * std::sin(KTwoPi * AHz * double(n) / 12000.0)));
    return x;
}

std::vector<std::int16_t> Impulse(std::size_t AAt, std::size_t AFrames)
{
    std::vector<std::int16_t> x(AFrames, 0);
    x[AAt] = 20000;
    return x;
}

} // namespace

TEST(ArdopChannel, ToneArrivesWithTheSetOffsetAndSnr)
{
    struct Row
    {
        double OffsetHz;
        std::optional<double> SnrDb;
    };
    for (const Row& r : std::vector<Row>{{0, std::nullopt}, {2.5, 10.0}, {-7.25, 3.0}, {40, 20.0}, {0, 0.0}}) {
        SCOPED_TRACE(testing::Message() << "offset " << r.OffsetHz << " snr " << r.SnrDb.value_or(99));
        auto ch = TTwoStationChannel::Create();
        TChannelPath p;
        p.SignalRms = 3000;
        p.SnrDb = r.SnrDb;
        p.OffsetHz = r.OffsetHz;
        p.DelaySamples = 300;
        ch->SetPath(TTwoStationChannel::stA, p);
        const double amp = 3000 * std::sqrt(2.0);
        const auto got = Transfer(*ch, Tone(1000, amp, 12000 * 6));
        ASSERT_EQ(got.size(), 72000u);
        // Skip the delay and the shifter's start.
        const double f = MeasureFrequency(got, 6000, got.size(), 1000 + r.OffsetHz);
        EXPECT_NEAR(f, 1000 + r.OffsetHz, 0.5);
        const TToneFit fit = FitTone(got, 6000, got.size(), 1000 + r.OffsetHz);
        EXPECT_NEAR(20 * std::log10(fit.Amplitude / amp), 0.0, 0.1);
        if (r.SnrDb) {
            EXPECT_NEAR(fit.SnrDb3k, *r.SnrDb, 0.5);
        }
    }
}

TEST(ArdopChannel, DelayIsExactAndDriftStretchesTime)
{
    struct Row
    {
        int Delay;
        double Ppm;
        std::size_t At, Expected;
    };
    // +1000 ppm: the receiver's clock runs fast, input frame m arrives at m / 1.001.
    for (const Row& r : std::vector<Row>{{0, 0, 5000, 5000}, {1, 0, 5000, 5001}, {777, 0, 100, 877},
                                         {0, 1000, 60060, 60000}, {50, -500, 30000, 30065}}) {
        SCOPED_TRACE(testing::Message() << "delay " << r.Delay << " ppm " << r.Ppm);
        auto ch = TTwoStationChannel::Create();
        TChannelPath p;
        p.DelaySamples = r.Delay;
        p.DriftPpm = r.Ppm;
        ch->SetPath(TTwoStationChannel::stA, p);
        const auto got = Transfer(*ch, Impulse(r.At, 72000));
        const auto peak = std::max_element(got.begin(), got.end()) - got.begin();
        EXPECT_EQ(std::size_t(peak), r.Expected);
        if (r.Ppm == 0) {
            EXPECT_EQ(got[std::size_t(peak)], 20000);
        }
    }
}

TEST(ArdopChannel, TheSameSeedGivesTheSameSamples)
{
    auto run = [](std::uint64_t ASeed) {
        auto ch = TTwoStationChannel::Create();
        TChannelPath p;
        p.SnrDb = 6;
        p.OffsetHz = 3;
        p.DriftPpm = 50;
        p.DelaySamples = 100;
        p.Seed = ASeed;
        ch->SetPath(TTwoStationChannel::stA, p);
        return Transfer(*ch, Tone(1500, 20000, 24000));
    };
    EXPECT_EQ(run(7), run(7));
    EXPECT_NE(run(7), run(8));
}

namespace {

// One TNC on the channel: its own thread on the lockstep clock.
struct TStation
{
    TConsoleContext C;
    int Id = -1;
    std::vector<std::int16_t> Received;
    std::vector<std::uint64_t> ReceivedAt; // the clock at each block

    void Bind(TLockstepClock& AClock, TTwoStationChannel& ACh, TTwoStationChannel::TStation AWho)
    {
        Id = AClock.Join();
        AClock.Bind(C.Ctx, Id, ACh, AWho);
        C.Ctx.Sound.Receive = [this](const std::int16_t* ASamples, int ACount) {
            Received.insert(Received.end(), ASamples, ASamples + ACount);
            ReceivedAt.push_back(C.Ctx.NowMs());
        };
    }
    // Listens (the main loop's sound part) until the clock reaches AUntilMs.
    void Idle(std::uint64_t AUntilMs)
    {
        while (C.Ctx.NowMs() < AUntilMs) {
            Ardop::PollReceivedSamples(C.Ctx);
            Ardop::PlatformSleep(C.Ctx, 10);
        }
    }
};

} // namespace

TEST(ArdopChannel, TwoIdleTncsRunTenVirtualMinutes)
{
    auto ch = TTwoStationChannel::Create();
    TLockstepClock clock([&](int AMs) { ch->Advance(AMs * 12); });
    TStation a, b;
    a.Bind(clock, *ch, TTwoStationChannel::stA);
    b.Bind(clock, *ch, TTwoStationChannel::stB);
    ASSERT_TRUE(Ardop::InitSound(a.C.Ctx, true));
    ASSERT_TRUE(Ardop::InitSound(b.C.Ctx, true));
    EXPECT_EQ(a.C.Count("Opened WaveIn Device Station A capture"), 1u);
    EXPECT_EQ(b.C.Count("Opened WaveOut Device Station B playback"), 1u);
    const auto start = std::chrono::steady_clock::now();
    constexpr std::uint64_t KEnd = 600000;
    std::thread ta([&] {
        a.Idle(KEnd);
        clock.Leave(a.Id);
    });
    std::thread tb([&] {
        b.Idle(KEnd);
        clock.Leave(b.Id);
    });
    ta.join();
    tb.join();
    const double realS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("real_seconds", std::to_string(realS));
    // Everything captured was read: at most the last part-block is still in the ring.
    EXPECT_GE(ch->FramesMoved(), KEnd * 12 - 24);
    for (TStation* s : {&a, &b})
        EXPECT_GE(s->Received.size() + 480, KEnd * 12);
}

TEST(ArdopChannel, ATransmissionOfOneTncReachesTheOther)
{
    auto ch = TTwoStationChannel::Create();
    TChannelPath p;
    p.DelaySamples = 600; // 50 ms
    ch->SetPath(TTwoStationChannel::stA, p);
    TLockstepClock clock([&](int AMs) { ch->Advance(AMs * 12); });
    TStation a, b;
    a.Bind(clock, *ch, TTwoStationChannel::stA);
    b.Bind(clock, *ch, TTwoStationChannel::stB);
    ASSERT_TRUE(Ardop::InitSound(a.C.Ctx, false));
    ASSERT_TRUE(Ardop::InitSound(b.C.Ctx, false));
    std::uint64_t keyedAt = 0, endAt = 0;
    std::thread ta([&] {
        a.Idle(500);
        Ardop::TArdopContext& x = a.C.Ctx;
        keyedAt = x.NowMs();
        Ardop::KeyPTT(x, true);
        Ardop::StopCapture(x);
        std::int16_t* buf = Ardop::SoundInit(x);
        std::size_t n = 0;
        for (int blk = 0; blk < 20; ++blk) {
            for (int i = 0; i < 1200; ++i, ++n)
                buf[i] = std::int16_t(std::lround(10000 * std::sin(KTwoPi * 1500 * double(n) / 12000)));
            buf = Ardop::SendtoCard(x, 1200);
        }
        for (int i = 0; i < 600; ++i, ++n)
            buf[i] = std::int16_t(std::lround(10000 * std::sin(KTwoPi * 1500 * double(n) / 12000)));
        x.Sound.Number = 600;
        Ardop::SoundFlush(x);
        endAt = x.NowMs();
        clock.Leave(a.Id);
    });
    std::thread tb([&] {
        b.Idle(4000);
        clock.Leave(b.Id);
    });
    ta.join();
    tb.join();
    // 2.05 s of audio: the flush returns once the device took the last sample, no later
    // than one 10 ms pass after it.
    EXPECT_GE(endAt - keyedAt, 2050u);
    EXPECT_LE(endAt - keyedAt, 2070u);
    EXPECT_FALSE(a.C.Ctx.Ptt.blnLastPTT);
    EXPECT_TRUE(a.C.Ctx.Sound.Capturing);
    // B hears 24600 samples of the tone, starting 50 ms after the first one was played.
    std::size_t first = 0, last = 0;
    for (std::size_t i = 0; i < b.Received.size(); ++i)
        if (b.Received[i] != 0) {
            if (!first)
                first = i;
            last = i;
        }
    ASSERT_GT(first, 0u);
    EXPECT_NEAR(double(last - first + 1), 24600.0, 2.0);
    const double f = MeasureFrequency(b.Received, first, last, 1500);
    EXPECT_NEAR(f, 1500, 0.01);
}
