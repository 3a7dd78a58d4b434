// The receiver end to end: our transmitter on the built-in stand-in tables, the
// test channel, our receiver, call by call in the sizes it asks for.

#include "RadeLink.h"
#include "quillhaven_rade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace RadeTest;
using Support::TRadeChannelParams;

namespace {

constexpr int kCallsPer60s = 500;  // 120 ms calls

TRadeChannelParams Channel(double snr_db, double foff_hz = 0.0, bool two_path = false, std::uint32_t seed = 1)
{
    static const double power = TxPower();
    TRadeChannelParams p;
    p.snr_db = snr_db;
    p.signal_power = power;
    p.freq_offset_hz = foff_hz;
    p.two_path = two_path;
    p.seed = seed;
    return p;
}

int Lines(const std::string& s)
{
    int n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

} // namespace

// Zeros and white noise alone: the receiver stays in search, asks for 960 and
// returns nothing.
TEST(RadeReceiverLink, SilenceAndNoiseNeverSync)
{
    TRadeLink silent(TRadeChannelParams{});
    for (int i = 0; i < 50; ++i) {
        const TRxCall c = silent.Receive(false);
        ASSERT_EQ(c.result, 0);
        ASSERT_EQ(c.state, RADE_RX_SEARCH);
        ASSERT_EQ(c.nin, 960);
    }
    TRadeLink noise(Channel(0.0, 0.0, false, 17));
    // A chance candidate now and then (the threshold is for one false find in
    // 10^5 of the 38400 cells), never confirmed three times.
    for (int i = 0; i < kCallsPer60s; ++i) {
        const TRxCall c = noise.Receive(false);
        ASSERT_EQ(c.result, 0) << i;
        ASSERT_NE(c.state, RADE_RX_SYNC) << i;
    }
    EXPECT_EQ(rade_rx_nin(noise.rx.get()), 960);
}

// Four consecutive valid detections: sync at the end of the fourth call, features
// from the fifth; the twelve frames carry 20 values each and zeros after them.
TEST(RadeReceiverLink, CleanSignalSyncsOnTheFourthCallAndDecodesFromTheNext)
{
    TRadeLink link(Channel(40.0));
    const int expect_state[4] = {RADE_RX_CANDIDATE, RADE_RX_CANDIDATE, RADE_RX_CANDIDATE, RADE_RX_SYNC};
    for (int i = 0; i < 4; ++i) {
        const TRxCall c = link.Receive();
        EXPECT_EQ(c.state, expect_state[i]) << "call " << i + 1;
        EXPECT_EQ(c.result, 0) << "call " << i + 1;
    }
    EXPECT_EQ(rade_rx_sync(link.rx.get()), 1);
    for (int i = 0; i < 20; ++i) {
        const TRxCall c = link.Receive();
        ASSERT_EQ(c.result, RADE_RX_FEATURES);
        for (int f = 0; f < 12; ++f)
            for (int k = 20; k < 36; ++k)
                ASSERT_EQ(c.features[std::size_t(36 * f + k)], 0.0f);
    }
    EXPECT_GE(link.CarriedCorrelation(), 0.98);
}

// Offsets inside the +-50 Hz grid are found and tracked to within 0.5 Hz.
TEST(RadeReceiverLink, FrequencyOffsetsAreFoundAndTracked)
{
    for (double foff : {-45.0, 30.0, 45.0}) {
        SCOPED_TRACE(foff);
        TRadeLink link(Channel(20.0, foff));
        ASSERT_EQ(link.ReceiveUntilSync(20), 4);
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(link.Receive().state == RADE_RX_SYNC);
        EXPECT_NEAR(rade_rx_freq_offset(link.rx.get()), foff, 0.5);
    }
}

// The carried features come back through the channel; the figures at lower SNR
// and on the two-path channel are printed for the record.
TEST(RadeReceiverLink, CarriedFeaturesSurviveTheChannel)
{
    for (bool fading : {false, true})
        for (double snr : {20.0, 10.0, 5.0, 0.0}) {
            TRadeLink link(Channel(snr, 30.0, fading, 3));
            const int calls = link.ReceiveUntilSync(100);
            int in_sync = 0;
            for (int i = 0; i < 150; ++i)
                in_sync += link.Receive().state == RADE_RX_SYNC;
            const double r = link.CarriedCorrelation();
            std::printf("%s %4.0f dB, 30 Hz: sync after %d calls, %d of 150 calls in sync, correlation %.3f\n",
                        fading ? "two-path" : "AWGN    ", snr, calls, in_sync, r);
            if (!fading && snr == 20.0) {
                EXPECT_EQ(in_sync, 150);
                EXPECT_GE(r, 0.95);
            }
        }
}

// A sample clock 200 ppm off moves the frame by 0.19 samples per call: the
// receiver takes 160 samples more or fewer once its pilot passes 800 or 160,
// and holds sync for a minute. The delay starts the pilot near the edge it drifts to.
TEST(RadeReceiverLink, ClockOffsetIsFollowedBySlipsOfOneSymbol)
{
    struct TCase
    {
        double ppm;
        int start_tmax;
        int slip_nin;
    };
    for (const TCase& tc : {TCase{+200.0, 200, 800}, TCase{-200.0, 760, 1120}}) {
        SCOPED_TRACE(tc.ppm);
        // Where the pilot lands without delay, then the delay that moves it.
        TRadeLink probe(Channel(20.0));
        ASSERT_GT(probe.ReceiveUntilSync(20), 0);
        probe.Receive();
        TRadeChannelParams p = Channel(20.0, 10.0);
        p.clock_ppm = tc.ppm;
        p.delay_samples = ((tc.start_tmax - probe.rx->tmax) % 960 + 960) % 960;
        TRadeLink link(p);
        ASSERT_GT(link.ReceiveUntilSync(20), 0);
        int other = 0;
        std::vector<std::size_t> slip_frames;
        for (int i = 0; i < kCallsPer60s; ++i) {
            const TRxCall c = link.Receive();
            ASSERT_EQ(c.state, RADE_RX_SYNC) << "call " << i;
            ASSERT_GE(c.tmax, 160);
            ASSERT_LT(c.tmax, 800);
            if (c.nin == tc.slip_nin)
                slip_frames.push_back(link.received.size() - 1);
            other += c.nin != 960 && c.nin != tc.slip_nin;
        }
        EXPECT_GE(slip_frames.size(), 1u);
        EXPECT_EQ(other, 0);
        // No frame is lost or repeated at a slip, and the frame of the slip call
        // itself decodes as well as the others.
        const int lag = link.BestLag();
        EXPECT_GE(link.CorrelationAt(lag, 2, link.received.size()), 0.9);
        for (std::size_t r : slip_frames)
            EXPECT_GE(link.CorrelationAt(lag, r, r + 1), 0.85) << "slip frame " << r;
    }
}

// When the signal stops, sync goes after at most 25 failed checks, and features
// are decoded in every call until then.
TEST(RadeReceiverLink, SyncIsLostWithinTwentyFiveFramesOfTheSignalStopping)
{
    TRadeLink link(Channel(20.0));
    ASSERT_EQ(link.ReceiveUntilSync(20), 4);
    for (int i = 0; i < 10; ++i)
        link.Receive();
    int calls = 0, failed = 0;
    while (rade_rx_sync(link.rx.get()) && calls < 40) {
        const TRxCall c = link.Receive(false);
        EXPECT_EQ(c.result, RADE_RX_FEATURES);
        ++calls;
        // A valid check sets the count back to 25; the frames still in the buffer pass.
        failed = link.rx->valid_count == 25 ? 0 : failed + 1;
    }
    EXPECT_FALSE(rade_rx_sync(link.rx.get()));
    EXPECT_EQ(failed, 25);
    EXPECT_LE(calls, 25 + 3);
    EXPECT_EQ(rade_rx_nin(link.rx.get()), 960);
}

// The end-of-over frame: the call that sees it returns 2 with the payload, whose
// callsign decodes; the receiver is back in search.
TEST(RadeReceiverLink, EndOfOverFrameReturnsItsPayloadAndEndsSync)
{
    for (double snr : {30.0, 10.0}) {
        SCOPED_TRACE(snr);
        TRadeLink link(Channel(snr, -20.0, false, 5));
        ASSERT_EQ(link.ReceiveUntilSync(20), 4);
        for (int i = 0; i < 12; ++i)
            link.Receive();
        std::vector<float> payload(RADE_NEOO_BITS);
        ASSERT_EQ(qm_rade_encode_eoo_callsign("Q9ZZZ/P", payload.data(), RADE_NEOO_BITS), 1);
        // Everything queued so far, then the EOO frame and silence.
        while (link.channel.Available() < 3 * 960)
            link.SendFrame();
        link.SendEoo(payload.data());
        link.SendSilence(3 * 960);
        int eoo_calls = 0;
        TRxCall eoo;
        for (int i = 0; i < 8 && rade_rx_sync(link.rx.get()); ++i) {
            const TRxCall c = link.Receive(false);
            ASSERT_NE(c.result, RADE_RX_FEATURES | RADE_RX_EOO);
            if (c.result & RADE_RX_EOO) {
                ++eoo_calls;
                eoo = c;
                EXPECT_EQ(c.state, RADE_RX_SEARCH);
            }
        }
        ASSERT_EQ(eoo_calls, 1);
        EXPECT_EQ(eoo.nin, 960);
        char call[16] = "x";
        EXPECT_EQ(qm_rade_decode_eoo_callsign(eoo.eoo.data(), RADE_NEOO_BITS, call, sizeof call), 1);
        EXPECT_STREQ(call, "Q9ZZZ/P");
    }
}

// A decoder whose auxiliary outputs are positive counts three unique-word errors
// per frame: the check at the eighth frame in sync drops it.
TEST(RadeReceiverLink, UniqueWordErrorsDropSyncAtTheEighthFrame)
{
    TTable table(rade_standin_make(rade_network::dec, rade_standin_set::pass_through));
    const rade_layer_spec output = table.layer("dec_output");
    for (int f = 0; f < 4; ++f)
        rade_standin_set_bias(table.t, output, 21 * f + 20, +1.0f);
    rade_standin_finish(table.t);
    table.refresh();
    rade_dec_model model{};
    ASSERT_EQ(init_radedec(&model, table.get(), RADE_FEATURE_WIDTH), 0);

    TRadeLink link(Channel(30.0), &model);
    ASSERT_EQ(link.ReceiveUntilSync(20), 4);
    for (int frame = 1; frame <= 8; ++frame) {
        const TRxCall c = link.Receive();
        EXPECT_EQ(c.result, RADE_RX_FEATURES) << frame;
        EXPECT_EQ(c.state, frame < 8 ? RADE_RX_SYNC : RADE_RX_SEARCH) << frame;
    }
    // The built-in decoder sends -1: no errors in a long run.
    TRadeLink good(Channel(30.0));
    ASSERT_EQ(good.ReceiveUntilSync(20), 4);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(good.Receive().state, RADE_RX_SYNC);
    EXPECT_EQ(good.rx->uw_errors, 0);
}

// With the unsync time set, a 5 s fade does not end sync once the receiver has
// been in sync that long; the signal is decoded again after it.
TEST(RadeReceiverLink, DisabledUnsyncHoldsSyncAcrossAFade)
{
    TRadeLink link(Channel(20.0));
    rade_rx_set_disable_unsync(link.rx.get(), 1.0f);
    ASSERT_EQ(link.ReceiveUntilSync(20), 4);
    for (int i = 0; i < 12; ++i)
        link.Receive();
    for (int i = 0; i < 42; ++i)
        ASSERT_EQ(link.Receive(false).state, RADE_RX_SYNC) << i;
    EXPECT_LT(link.rx->valid_count, 0);
    for (int i = 0; i < 10; ++i)
        link.Receive();
    EXPECT_EQ(link.rx->valid_count, 25);
}

// Verbosity 2 writes a line per call, 1 only while searching, 0 nothing at all.
TEST(RadeReceiverLink, VerbosityDecidesWhatReachesTheErrorStream)
{
    for (int verbose : {0, 1, 2}) {
        SCOPED_TRACE(verbose);
        TRadeLink link(Channel(30.0));
        rade_rx_set_verbose(link.rx.get(), verbose);
        testing::internal::CaptureStderr();
        for (int i = 0; i < 10; ++i)
            link.Receive();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Lines(err), verbose == 2 ? 10 : verbose == 1 ? 4 : 0);
        if (verbose == 0) {
            EXPECT_EQ(err, "");
        }
        if (verbose == 2) {
            EXPECT_NE(err.find(" state:       sync valid: 1 0 25 Dthresh: "), std::string::npos) << err;
        }
    }
}
