// The receive pipeline and the leader search on frames from our own modulator: the
// intake's block rules and buffer limits, the mixer and band filter as filters, the
// offsets the leader search measures through the two-station channel, detection at
// low S:N and none in noise, symbol framing and frame sync checked by the frame-type
// symbols they lead to.
#include "ArdopRxSupport.h"

#include <gtest/gtest.h>

using namespace ArdopTest;
using Support::TChannelPath;

namespace {

std::uint8_t Disc()
{
    return Ardop::FrameCode("DISC");
}

const std::vector<std::int16_t>& DiscFrame()
{
    static const std::vector<std::int16_t> f = ModulatedFrame(Disc());
    return f;
}

// The leader's RMS: the level the channel's S:N refers to.
double LeaderRms()
{
    return Rms(DiscFrame(), 0, 2400);
}

std::vector<std::int16_t> Tone(double AHz, double AAmplitude, std::size_t AFrames)
{
    std::vector<std::int16_t> x(AFrames);
    for (std::size_t n = 0; n < AFrames; ++n)
        x[n] = std::int16_t(std::lround(AAmplitude * std::sin(KTwoPi * AHz * double(n) / 12000.0)));
    return x;
}

std::vector<std::int16_t> Filtered(const Ardop::TArdopContext& ACtx)
{
    const auto& r = ACtx.Rx;
    return {r.intFilteredMixedSamples.begin(), r.intFilteredMixedSamples.begin() + r.intFilteredMixedSamplesLength};
}

} // namespace

TEST(ArdopReceive, TheIntakeKeepsShortBlocksAndSearchesWholeWindows)
{
    // What has happened after the blocks: kept samples, and whether the busy
    // detector (which sees every processed block) has run.
    struct Row
    {
        const char* Name;
        std::vector<int> Blocks;
        int Kept;
        bool Processed;
    };
    const Row rows[] = {
        {"four blocks of 240 are only kept", {240, 240, 240, 240}, 960, false},
        {"the fifth starts the search on 1200", {240, 240, 240, 240, 240}, 960, true},
        {"1023 samples are only kept", {1023}, 1023, false},
        {"one more sample starts processing, no search below 1200", {1023, 1}, 1024, true},
        {"a long block slides the window in 240-sample steps", {3000}, 1080, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        TRxStation s;
        s.Now = 1000;
        const auto noise = GaussianNoise(5000, 300, 3);
        std::size_t at = 0;
        for (int n : r.Blocks) {
            Ardop::ProcessNewSamples(s.C.Ctx, noise.data() + at, n);
            at += std::size_t(n);
        }
        EXPECT_EQ(s.C.Ctx.Rx.rawSamplesLength, r.Kept);
        EXPECT_EQ(s.C.Ctx.Busy.LastBusyCheck != 0, r.Processed);
        EXPECT_EQ(s.C.Ctx.Rx.State, Ardop::SearchingForLeader);
    }
}

TEST(ArdopReceive, FecSendDropsEveryBlockAndKeepsTheState)
{
    TRxStation s;
    const auto noise = GaussianNoise(2400, 300, 4);
    Ardop::ProcessNewSamples(s.C.Ctx, noise.data(), 500);
    s.C.Ctx.Run.ProtocolState = Ardop::FECSEND;
    Ardop::ProcessNewSamples(s.C.Ctx, noise.data(), 1500);
    EXPECT_EQ(s.C.Ctx.Rx.rawSamplesLength, 500);
    EXPECT_EQ(s.C.Ctx.Busy.LastBusyCheck, 0u);
}

TEST(ArdopReceive, InputPastACapacityResetsInsteadOfOverrunning)
{
    {
        SCOPED_TRACE("a block above 1200 on top of kept samples");
        TRxStation s;
        const auto noise = GaussianNoise(6000, 300, 5);
        Ardop::ProcessNewSamples(s.C.Ctx, noise.data(), 900);
        Ardop::ProcessNewSamples(s.C.Ctx, noise.data(), 1600);
        EXPECT_EQ(s.C.Count("900 kept and 1600 new samples would pass the 2400-sample buffer"), 1u) << s.C.Text();
        // The new block alone was processed: searched, and the tail kept.
        EXPECT_EQ(s.C.Ctx.Rx.rawSamplesLength, 1600 - 2 * 240);
    }
    {
        SCOPED_TRACE("a demodulator that falls behind the filtered buffer");
        TRxStation s;
        int calls = 0;
        s.C.Ctx.Rx.Stages.AcquireFrameType = [](Ardop::TArdopContext& AX) {
            if (AX.Rx.intFilteredMixedSamplesLength - AX.Rx.intMFSReadPtr < 2400)
                return -2;
            AX.Rx.intMFSReadPtr += 2400;
            return int(Ardop::FrameCode("4FSK.500.100.E"));
        };
        s.C.Ctx.Rx.Stages.DemodulateFrame = [&](Ardop::TArdopContext&, int) {
            ++calls;
            return true; // never finishes, never consumes
        };
        s.Feed(Padded(DiscFrame(), 6000, 12000 * 3));
        EXPECT_GT(calls, 0);
        EXPECT_EQ(s.C.Count("would pass the 5000-sample buffer: back to SearchingForLeader"), 1u) << s.C.Text();
        EXPECT_EQ(s.C.Ctx.Rx.State, Ardop::SearchingForLeader);
        EXPECT_LE(s.C.Ctx.Rx.intFilteredMixedSamplesLength, Ardop::KFilteredMixedCap);
    }
}

TEST(ArdopReceive, TheMixerRemovesTheOffsetAndInvertsAboutTheCentre)
{
    struct Row
    {
        double InHz;
        float OffsetHz;
        double OutHz;
    };
    for (const Row& r : {Row{1540, 40, 1500}, Row{1565, 40, 1475}, Row{1500, 0, 1500}, Row{1200, -100, 1700},
                         Row{2000, 0, 1000}}) {
        SCOPED_TRACE(testing::Message() << r.InHz << " Hz with offset " << r.OffsetHz);
        TRxStation s;
        Ardop::InitializeMixedSamples(s.C.Ctx);
        const auto x = Tone(r.InHz, 10000, 4800);
        Ardop::MixNCOFilter(s.C.Ctx, x.data(), 2400, r.OffsetHz);
        Ardop::MixNCOFilter(s.C.Ctx, x.data() + 2400, 2400, r.OffsetHz);
        EXPECT_FLOAT_EQ(s.C.Ctx.Rx.dblNCOFreq, 3000 + r.OffsetHz);
        const auto y = Filtered(s.C.Ctx);
        ASSERT_EQ(y.size(), 4800u);
        EXPECT_NEAR(MeasureFrequency(y, 1200, 4800, r.OutHz), r.OutHz, 0.05);
        // The band filter passes the band at unity; the mixer's product near 4500 Hz
        // and beyond is gone (half the tone's amplitude goes to each product).
        const TToneFit fit = FitTone(y, 1200, 4800, r.OutHz);
        EXPECT_NEAR(20 * std::log10(fit.Amplitude / 5000), 0.0, 1.0);
        EXPECT_GT(fit.SnrDb3k, 30);
    }
}

TEST(ArdopReceive, TheBandFilterPassesFiveHundredToTwentyFiveHundredHertz)
{
    struct Row
    {
        double Hz;
        double MinDb, MaxDb;
    };
    for (const Row& r : {Row{500, -1, 1}, Row{1000, -1, 1}, Row{2500, -1, 1}, Row{400, -10, -5}, Row{200, -200, -30},
                         Row{2900, -200, -30}}) {
        SCOPED_TRACE(testing::Message() << r.Hz << " Hz");
        TRxStation s;
        const auto x = Tone(r.Hz, 10000, 4800);
        Ardop::InitializeMixedSamples(s.C.Ctx);
        Ardop::FSMixFilter2000Hz(s.C.Ctx, x.data(), 2400);
        Ardop::FSMixFilter2000Hz(s.C.Ctx, x.data() + 2400, 2400);
        const TToneFit fit = FitTone(Filtered(s.C.Ctx), 2400, 4800, r.Hz);
        const double db = 20 * std::log10(fit.Amplitude / 10000 + 1e-12);
        EXPECT_GE(db, r.MinDb);
        EXPECT_LE(db, r.MaxDb);
    }
}

TEST(ArdopReceive, GoertzelBinsAreTheScaledDftAtTheBlockEnd)
{
    const auto x = GaussianNoise(1200, 3000, 9);
    for (const float bin : {30.0f, 147.5f, 152.75f, 3.0f}) {
        SCOPED_TRACE(bin);
        for (const int n : {240, 480, 1200}) {
            float re = 0, im = 0;
            Ardop::GoertzelRealImag(x.data(), 0, n, bin, re, im);
            // sum x[k]·e^(-jw k), turned to the block's end: e^(jw(N-1))·..., then 2/N.
            std::complex<double> c;
            const double w = KTwoPi * bin / n;
            for (int k = 0; k < n; ++k)
                c += double(x[std::size_t(k)]) * std::polar(1.0, w * double(n - 1 - k));
            c *= std::polar(2.0 / n, w);
            EXPECT_NEAR(re, c.real(), 1e-3 * std::abs(c) + 1e-2);
            EXPECT_NEAR(im, c.imag(), 1e-3 * std::abs(c) + 1e-2);
        }
    }
    // The peak interpolation points toward the stronger neighbour.
    float mag = 0;
    EXPECT_FLOAT_EQ(Ardop::SpectralPeakLocator(1, 0, 2, 0, 1, 0, mag), 0.0f);
    EXPECT_FLOAT_EQ(mag, 2.0f);
    EXPECT_NEAR(Ardop::SpectralPeakLocator(0, 1, 0, 2, 0, 2, mag), 1.22 / 5, 1e-6);
}

TEST(ArdopReceive, ALeaderIsAcceptedOnlyByTwoSearchesThatAgree)
{
    TRxStation s;
    auto& c = s.C.Ctx;
    const auto x = Padded(DiscFrame(), 0, 0);
    float offset = 0;
    int sn = 0;
    EXPECT_EQ(Ardop::SearchFor2ToneLeader3(c, x.data(), 1199, offset, sn), 0);
    EXPECT_FLOAT_EQ(c.Ldr.dblPriorFineOffset, 1000);
    // The first window of the leader passes every test and is remembered.
    EXPECT_EQ(Ardop::SearchFor2ToneLeader3(c, x.data() + 240, 1200, offset, sn), 0);
    EXPECT_NEAR(c.Ldr.dblPriorFineOffset, 0, 2.9);
    EXPECT_EQ(Ardop::SearchFor2ToneLeader3(c, x.data() + 480, 1200, offset, sn), 1);
    EXPECT_FLOAT_EQ(c.Ldr.dblPriorFineOffset, 1000);
    EXPECT_EQ(c.Rx.State, Ardop::AcquireSymbolSync);
    EXPECT_GT(sn, 10);
    EXPECT_EQ(c.Ldr.intLeaderDetects, 1);
    EXPECT_EQ(c.Ldr.strDecodeCapture.rfind("Ldr; S:N(3KHz) Early= ", 0), 0u) << c.Ldr.strDecodeCapture;
    EXPECT_EQ(s.C.Count("Prior-Offset= "), 1u);
}

// Offsets through the channel (an analytic-signal shift) at 10 dB S:N, ten tries a
// row: the offset the frame was mixed with, for every frame whose type symbols came
// out right, lies within 2.9 Hz. Inside the range nearly every try gets there (a
// leader accepted in the noise just before the real one can take a try); at the
// range's edge the coarse estimate falls outside the range in some tries; beyond it
// nothing is found.
TEST(ArdopReceive, OffsetsAreMeasuredWithinTheirTuningRange)
{
    struct Row
    {
        double OffsetHz;
        int TuningRange;
        int MinFound; // of 10
    };
    const Row rows[] = {{-50, 100, 9}, {0, 100, 9},    {50, 100, 9},  {-100, 100, 5}, {100, 100, 5},
                        {150, 200, 9}, {-200, 200, 5}, {200, 200, 5}, {0, 0, 9},      {120, 100, 0},
                        {-130, 100, 0}, {60, 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "offset " << r.OffsetHz << " range " << r.TuningRange);
        int found = 0;
        for (std::uint64_t seed = 1; seed <= 10; ++seed) {
            TChannelPath p;
            p.OffsetHz = r.OffsetHz;
            p.SnrDb = 10;
            p.SignalRms = LeaderRms();
            p.DelaySamples = 600;
            p.Seed = seed;
            TRxStation s;
            s.C.Ctx.Host.TuningRange = r.TuningRange;
            s.Feed(ThroughChannel(Padded(DiscFrame(), 6000 + 37 * seed, 12000), p));
            for (const TFrameSeen& t : s.Types)
                if (t.Type == Disc()) {
                    ++found;
                    EXPECT_NEAR(t.OffsetHz, r.OffsetHz, 2.9) << "seed " << seed;
                    break;
                }
        }
        EXPECT_GE(found, r.MinFound);
        if (r.MinFound == 0) {
            EXPECT_EQ(found, 0);
        }
    }
}

// Leaders through the channel at +10, +5 and 0 dB in 3 kHz: in each of 50 tries a
// leader is accepted and framed at its own offset (leaders accepted in the noise come
// with offsets anywhere in the range), and nearly all reach the right frame type.
// Half a second of noise comes before each leader.
TEST(ArdopReceive, LeadersAreFoundAtLowSnr)
{
    for (const double snr : {10.0, 5.0, 0.0}) {
        SCOPED_TRACE(testing::Message() << snr << " dB");
        int found = 0, typed = 0;
        for (std::uint64_t seed = 1; seed <= 50; ++seed) {
            TChannelPath p;
            p.OffsetHz = double(int(seed % 5) - 2) * 20;
            p.SnrDb = snr;
            p.SignalRms = LeaderRms();
            p.DelaySamples = 600;
            p.Seed = 100 + seed;
            TRxStation s;
            s.Feed(ThroughChannel(Padded(DiscFrame(), 6000 + 37 * seed, 6000), p));
            found += std::any_of(s.LeaderOffsets.begin(), s.LeaderOffsets.end(),
                                 [&](float AOffset) { return std::fabs(AOffset - p.OffsetHz) < 2.9; });
            typed += std::any_of(s.Types.begin(), s.Types.end(), [](const TFrameSeen& AT) { return AT.Type == Disc(); });
        }
        // At 0 dB a leader accepted in the noise just before the real one can hold the
        // pipeline until the real one has passed (one try of these 50).
        EXPECT_GE(found, snr > 0 ? 50 : 49);
        EXPECT_GE(typed, 45);
        RecordProperty("typed_at_" + std::to_string(int(snr)) + "_dB", typed);
    }
}

// Ten minutes of noise alone at each squelch setting. The leader search accepts
// noise at the low settings (its S:N tests are all that stands in the way until the
// frame-type decision); the count falls with the setting and is nil from 8 up. The
// counts are printed for the record.
// The checkers look at memory and threads, not at detection statistics. GCC names
// them by macros, Clang by __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int KNoiseSeconds = 60;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int KNoiseSeconds = 60;
#else
constexpr int KNoiseSeconds = 600;
#endif
#else
constexpr int KNoiseSeconds = 600;
#endif

TEST(ArdopReceive, NoiseAloneAcceptsFewerLeadersAsTheSquelchRises)
{
    const auto noise = GaussianNoise(std::size_t(12000) * KNoiseSeconds, 3000, 21);
    std::string counts;
    int last = 1 << 30;
    for (int squelch = 1; squelch <= 10; ++squelch) {
        SCOPED_TRACE(squelch);
        TRxStation s;
        s.C.Ctx.Host.Squelch = squelch;
        s.Feed(noise);
        const int n = s.C.Ctx.Ldr.intLeaderDetects;
        EXPECT_LE(n, last);
        if (squelch >= 8) {
            EXPECT_EQ(n, 0);
        }
        last = n;
        counts += " " + std::to_string(n);
    }
    RecordProperty("leaders_accepted_per_squelch_1_to_10", counts);
    std::printf("leaders accepted in %d s of noise, squelch 1..10:%s\n", KNoiseSeconds, counts.c_str());
}

namespace {

// A filtered buffer of 240-sample symbols of the 1500 Hz centre carrier with the
// given polarities.
void FillSymbols(Ardop::TArdopContext& ACtx, const std::vector<int>& APolarity)
{
    auto& r = ACtx.Rx;
    r.intFilteredMixedSamplesLength = 0;
    for (const int p : APolarity)
        for (int n = 0; n < 240; ++n)
            r.intFilteredMixedSamples[std::size_t(r.intFilteredMixedSamplesLength++)] =
                std::int16_t(p * 8000 * std::sin(KTwoPi * 1500 * n / 12000.0 + 0.3));
    r.intMFSReadPtr = 0;
}

} // namespace

TEST(ArdopReceive, FrameSyncFindsTheSymbolThatRepeatsThePolarity)
{
    struct Row
    {
        const char* Name;
        std::vector<int> Polarity;
        int Result, ReadPtr, LeaderMs;
    };
    const Row rows[] = {
        {"fewer than 720 samples: nothing moves", {1, -1}, 0, 0, 0},
        {"960 samples: the third and fourth symbols are tested", {1, -1, 1, 1}, 1, 960, (720 - 30) / 12},
        {"the sync as the third symbol", {1, -1, -1, 1}, 1, 720, (480 - 30) / 12},
        {"no repeat: the last two symbols are kept for the next call", {1, -1, 1, -1, 1}, 0, 720, 0},
        {"a repeat without a reversal before it is no sync", {1, 1, 1, -1}, 0, 480, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        TRxStation s;
        FillSymbols(s.C.Ctx, r.Polarity);
        EXPECT_EQ(Ardop::AcquireFrameSyncRSB(s.C.Ctx), r.Result);
        EXPECT_EQ(s.C.Ctx.Rx.intMFSReadPtr, r.ReadPtr);
        if (r.Result == 1) {
            EXPECT_EQ(s.C.Ctx.Ldr.intLeaderRcvdMs, r.LeaderMs);
            EXPECT_EQ(s.C.Ctx.Ldr.intFrameSyncs, 1);
        }
    }
}

TEST(ArdopReceive, SymbolFramingGivesUpALeaderWithoutAnEnvelopePeak)
{
    TRxStation s;
    auto& r = s.C.Ctx.Rx;
    r.State = Ardop::AcquireSymbolSync;
    r.intFilteredMixedSamplesLength = 900;
    r.intMFSReadPtr = 30;
    EXPECT_EQ(Ardop::EnvelopeCorrelator(s.C.Ctx), -1);
    EXPECT_EQ(Ardop::Acquire2ToneLeaderSymbolFraming(s.C.Ctx), 0);
    EXPECT_EQ(r.intMFSReadPtr, 30);
    EXPECT_EQ(s.C.Ctx.Ldr.intLeaderSyncs, 0);
    // Through the pipeline: the state machine gives the leader up.
    const std::vector<std::int16_t> silence(1200, 0);
    Ardop::ProcessNewSamples(s.C.Ctx, silence.data(), 1200);
    EXPECT_EQ(r.State, Ardop::SearchingForLeader);
    EXPECT_EQ(r.intFilteredMixedSamplesLength, 0);
    // Fewer than 860 samples past the read pointer: not yet.
    r.State = Ardop::AcquireSymbolSync;
    r.intFilteredMixedSamplesLength = 889;
    EXPECT_EQ(Ardop::Acquire2ToneLeaderSymbolFraming(s.C.Ctx), 0);
}

TEST(ArdopReceive, FramesArriveInAnyBlockSizeAndLeaveNothingKept)
{
    for (const int block : {240, 480, 1200}) {
        SCOPED_TRACE(block);
        TRxStation s;
        int keptAtDelivery = -1;
        s.C.Ctx.Rx.Stages.DeliverFrame = [&](Ardop::TArdopContext&) { ++s.Delivered; };
        const auto x = Padded(DiscFrame(), 3000, 6000);
        for (std::size_t at = 0; at + std::size_t(block) <= x.size(); at += std::size_t(block)) {
            s.Now += std::uint64_t(block) / 12;
            const int before = s.Delivered;
            Ardop::ProcessNewSamples(s.C.Ctx, x.data() + at, block);
            if (s.Delivered != before)
                keptAtDelivery = s.C.Ctx.Rx.rawSamplesLength;
        }
        ASSERT_EQ(s.Types.size(), 1u) << s.C.Text();
        EXPECT_EQ(s.Types[0].Type, Disc());
        EXPECT_EQ(s.Delivered, 1);
        EXPECT_EQ(keptAtDelivery, 0);
    }
}

TEST(ArdopReceive, ALeaderThatOutlastsTheSyncLimitIsGivenUpThenFoundAgain)
{
    // 1600 ms of leader: the first acceptance is still looking for the sync after
    // 1000 ms and is given up; a later one near the end finds it.
    TRxStation s;
    s.Feed(Padded(ModulatedFrame(Disc(), 1600), 3000, 6000));
    ASSERT_EQ(s.Types.size(), 1u) << s.C.Text();
    EXPECT_EQ(s.Types[0].Type, Disc());
    EXPECT_GE(s.LeaderOffsets.size(), 2u);
    EXPECT_EQ(s.C.Ctx.Ldr.intFrameSyncs, 1);
    // A 240 ms leader is synchronised at its first acceptance.
    TRxStation t;
    t.Feed(Padded(DiscFrame(), 3000, 6000));
    EXPECT_EQ(t.LeaderOffsets.size(), 1u);
    EXPECT_EQ(t.Types.size(), 1u);
}

TEST(ArdopReceive, NoFrameTypeDecisionEndsTheFrameAtItsSync)
{
    TRxStation s;
    s.C.Ctx.Rx.Stages.AcquireFrameType = nullptr;
    s.Feed(Padded(DiscFrame(), 3000, 6000));
    EXPECT_EQ(s.C.Count("Frame sync found; no frame-type decision follows"), 1u);
    EXPECT_EQ(s.C.Ctx.Rx.State, Ardop::SearchingForLeader);
    EXPECT_EQ(s.Delivered, 0);
}

// The same frame shifted by the channel (a FIR Hilbert shifter) and by numpy (an
// FFT-made analytic signal), the second read through WAV decoding (-d): both give the
// same measured offsets.
TEST(ArdopReceive, OffsetsAgreeWithAnIndependentShift)
{
    TTempDir dir;
    const auto frame = Padded(DiscFrame(), 600 + 3000, 6000);
    const std::string in = (dir.Path / "frame.wav").string();
    WriteWavSamples(in, frame);
    const std::vector<double> offsets = {-100, -50, 0, 50, 100, -37.5};
    std::string args;
    for (const double o : offsets)
        args += " " + std::to_string(o);
    const std::string cmd = "/usr/bin/python3 " QH_ARDOP_TESTS_DIR "/rx_shift.py " + in + " " +
                            (dir.Path / "shifted.wav").string() + args;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        SCOPED_TRACE(offsets[i]);
        TChannelPath p;
        p.OffsetHz = offsets[i];
        p.DelaySamples = 600;
        TRxStation viaChannel;
        viaChannel.Feed(ThroughChannel(Padded(DiscFrame(), 3000, 6000), p));
        ASSERT_EQ(viaChannel.Types.size(), 1u);

        TRxStation viaWav;
        auto& c = viaWav.C.Ctx.Cmd;
        c.DecodeWav[c.DecodeWavCount++] = (dir.Path / ("shifted_" + std::to_string(i) + ".wav")).string();
        Ardop::decode_wav(viaWav.C.Ctx);
        ASSERT_EQ(viaWav.Types.size(), 1u) << viaWav.C.Text();
        EXPECT_EQ(viaWav.Types[0].Type, Disc());
        EXPECT_NEAR(viaWav.Types[0].OffsetHz, viaChannel.Types[0].OffsetHz, 0.5);
        EXPECT_NEAR(viaWav.Types[0].OffsetHz, offsets[i], 2.9);
    }
}
