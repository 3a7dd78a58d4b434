// The exported rade_ interface: opening either generation, its lines, sizes,
// options, statistics and preconditions.

#include "RadeLocale.h"
#include "RadeV2Link.h"
#include "rade_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace RadeTest;

namespace {

// Owns one handle and keeps what opening it wrote to stderr. It cannot be copied, since two owners
// would close the same handle twice.
struct TOpened
{
    rade* r = nullptr;
    std::string err;
    explicit TOpened(int flags, const char* model = "model.bin")
    {
        // GoogleTest allows one stderr capture at a time, so a TOpened must not be created while a
        // test is capturing. The capture ends right after rade_open, so err holds the opening
        // lines alone.
        testing::internal::CaptureStderr();
        r = rade_open(model, flags);
        err = testing::internal::GetCapturedStderr();
    }
    ~TOpened() { rade_close(r); }
    TOpened(const TOpened&) = delete;
    TOpened& operator=(const TOpened&) = delete;
};

// Looks at raw bytes, padding included, so it holds only for a record that was cleared as a whole.
template <typename T>
bool AllZero(const T& record)
{
    const auto* p = reinterpret_cast<const unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        if (p[i] != 0)
            return false;
    return true;
}

std::vector<float> Features(std::mt19937& rng, int n)
{
    std::uniform_real_distribution<float> u(-6.0f, 6.0f);
    std::vector<float> f(static_cast<std::size_t>(n));
    // Every third value lies around 2.4 and the others around -1.8, with up to 6 either way, so
    // the values run from -7.8 to 8.4.
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = (i % 3 == 0 ? 2.4f : -1.8f) + u(rng);
    return f;
}

// Our transmitter into our receiver through the interface alone, in the sizes
// the receiver asks for.
class TApiLoop
{
public:
    // The handles are borrowed, so the TOpened objects behind them must outlive the loop. Both may
    // be the same handle.
    TApiLoop(rade* tx, rade* rx)
        : m_tx(tx), m_rx(rx)
    {
    }
    // Returns nothing because the ASSERT macros need a void function. The frame is only queued
    // here; Receive passes it on in pieces.
    void SendFrame()
    {
        const auto f = Features(m_rng, rade_n_features_in_out(m_tx));
        std::vector<RADE_COMP> out(std::size_t(rade_n_tx_out(m_tx)));
        ASSERT_EQ(rade_tx(m_tx, out.data(), f.data()), rade_n_tx_out(m_tx));
        m_queue.insert(m_queue.end(), out.begin(), out.end());
    }
    void SendEoo()
    {
        std::vector<RADE_COMP> out(std::size_t(rade_n_tx_eoo_out(m_tx)));
        ASSERT_EQ(rade_tx_eoo(m_tx, out.data()), rade_n_tx_eoo_out(m_tx));
        m_queue.insert(m_queue.end(), out.begin(), out.end());
    }
    void SendSilence(int n) { m_queue.insert(m_queue.end(), std::size_t(n), RADE_COMP{0.0f, 0.0f}); }
    // One call; frames are sent while the queue runs short unless silence is asked for.
    int Receive(int32_t* has_eoo, float* eoo, bool send = true)
    {
        // Asked anew before every call, since the receiver may change the size to follow the
        // timing: V1 starts at 960 and may ask for up to 1120. What is left over stays queued, so
        // one V2 frame of 320 samples serves two calls of 160.
        const int n = rade_nin(m_rx);
        while (int(m_queue.size()) < n) {
            if (send)
                SendFrame();
            else
                SendSilence(n);
        }
        std::vector<RADE_COMP> in(m_queue.begin(), m_queue.begin() + n);
        m_queue.erase(m_queue.begin(), m_queue.begin() + n);
        // Sized and cleared for each call, so features left from an earlier call cannot be taken
        // for new ones.
        features.assign(std::size_t(rade_n_features_in_out(m_rx)), 0.0f);
        return rade_rx(m_rx, features.data(), has_eoo, eoo, in.data());
    }
    std::vector<float> features;

private:
    rade* m_tx;
    rade* m_rx;
    // The fixed seed makes each loop send the same feature sequence on every run.
    std::mt19937 m_rng{11};
    std::vector<RADE_COMP> m_queue;
};

} // namespace

TEST(RadeApi, OpensV1ByDefault)
{
    // The file need not exist: the name is only echoed in the opening line and the built-in
    // weights are used.
    TOpened o(0x08, "weights/none.bin");
    ASSERT_NE(o.r, nullptr);
    EXPECT_EQ(o.err, "rade_open: model_file=weights/none.bin (ignored, using built-in weights)\n"
                     "rade_open: V1 n_features_in=432 Nmf=960 Neoo=1152 n_eoo_bits=180\n");
    EXPECT_EQ(rade_version(), 2);
    EXPECT_EQ(rade_version_minor(), 4);
    EXPECT_EQ(rade_n_features_in_out(o.r), 432);
    EXPECT_EQ(rade_n_tx_out(o.r), 960);
    EXPECT_EQ(rade_n_tx_eoo_out(o.r), 1152);
    EXPECT_EQ(rade_nin_max(o.r), 1120);
    EXPECT_EQ(rade_nin(o.r), 960);
    EXPECT_EQ(rade_n_eoo_bits(o.r), 180);
    EXPECT_EQ(o.r->flags, 0x08);
    EXPECT_EQ(o.r->auxdata, 1);
    EXPECT_EQ(o.r->bottleneck, 3);
    EXPECT_EQ(o.r->rx.verbose, 0);
    EXPECT_EQ(o.r->rx.bpf_en, 1);
    EXPECT_EQ(o.r->tx.bpf_en, 0);
    // Only V1 is set up.
    EXPECT_TRUE(AllZero(o.r->tx_v2));
    EXPECT_TRUE(AllZero(o.r->rx_v2));
    EXPECT_EQ(o.r->v2_verbose, 0);
    // Without flag 0x08 the V1 receiver is verbose at level 2, while the quiet handle above has 0.
    TOpened loud(0);
    EXPECT_EQ(loud.r->rx.verbose, 2);
    rade_initialize();
    rade_finalize();
    // Closing null must be harmless, because the destructor of TOpened does it when opening has
    // failed.
    rade_close(nullptr);
}

TEST(RadeApi, OpensV2OnFlag0x10)
{
    TOpened o(0x10, "x");
    ASSERT_NE(o.r, nullptr);
    EXPECT_EQ(o.err, "rade_open: model_file=x (ignored, using built-in weights)\n"
                     "rade_open: V2 n_features_in=144 Nmf=320 Neoo=960\n");
    EXPECT_EQ(rade_n_features_in_out(o.r), 144);
    EXPECT_EQ(rade_n_tx_out(o.r), 320);
    EXPECT_EQ(rade_n_tx_eoo_out(o.r), 960);
    EXPECT_EQ(rade_nin_max(o.r), 200);
    EXPECT_EQ(rade_nin(o.r), 160);
    EXPECT_EQ(rade_n_eoo_bits(o.r), 0);
    EXPECT_EQ(o.r->tx_v2.bpf_en, 1);
    EXPECT_EQ(o.r->rx_v2.bpf_en, 1);
    EXPECT_TRUE(AllZero(o.r->tx));
    EXPECT_TRUE(AllZero(o.r->rx));
    EXPECT_EQ(rade_sync(o.r), 0);
    EXPECT_EQ(rade_clock_offset_ppm(o.r), 0.0f);
    // 0x90 is 0x10 for V2 plus 0x80, which switches off the transmitter's band-pass filter and
    // leaves the receiver's on.
    TOpened nobpf(0x90);
    EXPECT_EQ(nobpf.r->tx_v2.bpf_en, 0);
    EXPECT_EQ(nobpf.r->rx_v2.bpf_en, 1);
}

TEST(RadeApi, FlagsSetTheVerbosity)
{
    struct TCase
    {
        int flags;
        int v2;
    };
    // 0x10 selects V2, 0x20 asks for level 2 and 0x40 for level 3, which wins when both are set.
    // 0x08 silences all of them: 0x78 has every one of these bits and still gives 0.
    const TCase cases[] = {
        {0x10, 0}, {0x30, 2}, {0x50, 3}, {0x70, 3}, {0x18, 0}, {0x38, 0}, {0x58, 0}, {0x78, 0},
    };
    for (const TCase& c : cases) {
        TOpened o(c.flags);
        EXPECT_EQ(o.r->v2_verbose, c.v2) << c.flags;
        EXPECT_EQ(o.r->rx_v2.verbose, c.v2) << c.flags;
    }
}

TEST(RadeApi, OptionsOfTheOtherGenerationChangeNothing)
{
    TOpened v1(0x08);
    TOpened v2(0x10);
    auto before = std::make_unique<rade>();
    // A byte copy of the whole handle, so the memcmp after the calls notices a change in any field
    // of either generation.
    std::memcpy(static_cast<void*>(before.get()), v1.r, sizeof(rade));
    rade_rx_set_agc(v1.r, 0);
    rade_tx_set_data_symbol(v1.r, 0.5f);
    EXPECT_EQ(std::memcmp(before.get(), v1.r, sizeof(rade)), 0);
    EXPECT_EQ(rade_rx_get_data_symbol(v1.r), 0.0f);
    EXPECT_EQ(rade_mistune(v1.r), 0);
    EXPECT_EQ(rade_clock_offset_ppm(v1.r), 0.0f);

    // The same check the other way round: the snapshot is taken again, now from the V2 handle.
    std::memcpy(static_cast<void*>(before.get()), v2.r, sizeof(rade));
    rade_set_disable_unsync(v2.r, 5.0f);
    EXPECT_EQ(std::memcmp(before.get(), v2.r, sizeof(rade)), 0);
    // And on their own generation they do something.
    rade_set_disable_unsync(v1.r, 5.0f);
    EXPECT_EQ(v1.r->rx.disable_unsync_s, 5.0f);
    rade_rx_set_agc(v2.r, 0);
    EXPECT_EQ(v2.r->rx_v2.agc_en, 0);
    rade_tx_set_data_symbol(v2.r, 0.5f);
    EXPECT_EQ(v2.r->tx_v2.data_symbol, 0.5f);
    // The EOO payload goes to the V1 transmitter either way.
    std::vector<float> payload(180, 0.25f);
    rade_tx_set_eoo_bits(v2.r, payload.data());
    // Index 179 is the last of the 180 values, so the whole payload has been copied.
    EXPECT_EQ(v2.r->tx.eoo_bits[179], 0.25f);
}

TEST(RadeApi, StatsAreZeroOnV1AndFilledOnV2)
{
    static_assert(sizeof(rade_stats) == 24);
    TOpened v1(0x08);
    rade_stats s;
    // Filled with a non-zero pattern first, so a field that rade_get_stats left untouched would
    // show up as not zero.
    std::memset(&s, 0xAB, sizeof s);
    rade_get_stats(v1.r, &s);
    EXPECT_TRUE(AllZero(s));

    TOpened tx(0x10);
    TOpened rx(0x10);
    TApiLoop loop(tx.r, rx.r);
    int calls = 0;
    // Acquisition gets at most 100 calls, so a receiver that never syncs fails the assertion below
    // instead of hanging the test.
    while (rade_sync(rx.r) == 0 && calls < 100) {
        // Until it has sync the receiver keeps to its nominal 160 samples.
        ASSERT_EQ(rade_nin(rx.r), 160);
        loop.Receive(nullptr, nullptr);
        ++calls;
    }
    ASSERT_EQ(rade_sync(rx.r), 1);
    int features = 0;
    for (int i = 0; i < 100; ++i)
        features += loop.Receive(nullptr, nullptr) == 144;
    EXPECT_GE(features, 49);
    rade_get_stats(rx.r, &s);
    EXPECT_EQ(s.sync, 1);
    // Compared exactly, because no receive call lies between filling the record and reading the
    // state.
    EXPECT_EQ(s.timing, rx.r->rx_v2.timing);
    EXPECT_EQ(s.delta_hat, rx.r->rx_v2.delta_hat);
    EXPECT_EQ(s.freq_offset, rade_freq_offset(rx.r));
    EXPECT_GT(s.agc_gain, 0.1f);
    EXPECT_EQ(s.snr_db, rade_snrdB_3k_est(rx.r));
    EXPECT_GT(s.snr_db, 10.0f);

    // The EOO frame ends it, with the flag and without a payload.
    loop.SendEoo();
    int32_t has_eoo = 0;
    int seen = 0;
    for (int i = 0; i < 20; ++i) {
        // -1 is a value the receiver never reports, so the assertion below proves that each call
        // writes the flag.
        has_eoo = -1;
        loop.Receive(&has_eoo, nullptr, false);
        ASSERT_TRUE(has_eoo == 0 || has_eoo == 1);
        seen += has_eoo;
    }
    // Only one of the 20 calls may carry the flag. They take about 3200 samples, enough for the
    // 960 of the EOO frame, what was queued before it and silence after.
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(rade_sync(rx.r), 0);
}

// V1's EOO frame: the flag comes through a NULL payload pointer (nothing is
// written), and a NULL flag pointer leaves the feature count.
TEST(RadeApi, V1ReceiveWithoutFlagOrPayloadPointer)
{
    TOpened tx(0x08);
    TOpened rx(0x08);
    std::vector<float> payload(180);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = (i % 2) ? 0.7f : -0.7f;
    rade_tx_set_eoo_bits(tx.r, payload.data());
    TApiLoop loop(tx.r, rx.r);
    int got = 0;
    // The first calls return no features while the receiver acquires. Once one has returned 432,
    // each of the next five must do so too.
    for (int i = 0; i < 40 && got == 0; ++i)
        got = loop.Receive(nullptr, nullptr);
    ASSERT_EQ(got, 432);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(loop.Receive(nullptr, nullptr), 432);
    loop.SendEoo();
    int seen = 0;
    for (int i = 0; i < 6 && !seen; ++i) {
        int32_t has_eoo = -1;
        loop.Receive(&has_eoo, nullptr, false);
        // A flag left at -1 would end the loop as well, but then fail the comparison with 1.
        seen = has_eoo;
    }
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(rade_sync(rx.r), 0);
}

TEST(RadeApi, OpenLinesIgnoreTheProcessLocale)
{
    std::string err, status;
    bool comma = false;
    {
        TCommaLocale locale;
        comma = locale.active();
        // 0x30 is V2 with level 2, so a single receive call writes a status line with decimal
        // numbers in it.
        TOpened o(0x30);
        err = o.err;
        // One handle plays both parts. With send off only silence is queued, so its transmitter is
        // not used.
        TApiLoop loop(o.r, o.r);
        testing::internal::CaptureStderr();
        loop.Receive(nullptr, nullptr, false);
        status = testing::internal::GetCapturedStderr();
    }
    // The texts were copied out of the block, so the checks run after the locale object is gone.
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma could be set";
    EXPECT_EQ(err, "rade_open: model_file=model.bin (ignored, using built-in weights)\n"
                   "rade_open: V2 n_features_in=144 Nmf=320 Neoo=960\n");
    EXPECT_EQ(status.find(','), std::string::npos) << status;
    EXPECT_NE(status.find(" f_off:  0.00 "), std::string::npos) << status;
}

// The V2 status lines, field by field, as printf would write them in the C locale.
TEST(RadeApi, V2StatusLines)
{
    auto rx = std::make_unique<rade_rx_v2_state>();
    ASSERT_EQ(rade_rx_v2_init(rx.get(), 1), 0);
    // The fields are set by hand, so the expected text depends on the formatting alone and not on
    // a received signal.
    rx->frame_counter = 7;
    rx->n_decoded = 3;
    rx->state = RADE_V2_SYNC;
    rx->sig = 1;
    rx->freq_offset = -1.234f;
    rx->snr_db = 12.34f;
    rx->eoo_metric = 0.5f;
    rx->mistune = -1;
    char line[512];
    rade_rx_v2_set_verbose(rx.get(), 2);
    rade_rx_v2_format_status(rx.get(), line, sizeof line);
    EXPECT_STREQ(line, "   7    3 sync sig: 1 f_off: -1.23 snr:  12.3 dB eoo: 0.500 mistune: -1\n");
    rade_rx_v2_set_verbose(rx.get(), 3);
    // Fields not set again keep their values from the first line, such as the offset of -1.234
    // shown as -1.23. This longer form rounds the gain to a whole number, so 3.4 appears as 3.
    rx->state = RADE_V2_IDLE;
    rx->nin = 160;
    rx->clear = 1;
    rx->clear_count = 4;
    rx->delta_hat = 57.0f;
    rx->agc_gain = 3.4f;
    rx->f_peak = 2.5f;
    rx->Ry_max = 0.912f;
    rx->rho = 0.3f;
    rx->mistune = 0;
    rade_rx_v2_format_status(rx.get(), line, sizeof line);
    EXPECT_STREQ(line, "   7    3 idle nin: 160 sig: 1 sine: 1 c:  4 nsd: 0 nsf: 0 c1:  0 fs: 0 delta_hat:  57 g:   3 "
                       "f_off: -1.23 f_off_g:  2.50 Ry_max:  0.91 snr:  12.3 dB rho:  0.30 mistune:  0 eoo: 0.500\n");
}

// The "sync:" messages come with any verbosity but 0, the status lines only
// with 2 and 3.
TEST(RadeApi, V2SyncMessagesByVerbosity)
{
    for (int verbose : {0, 2, 3}) {
        SCOPED_TRACE(verbose);
        Support::TRadeChannelParams p;
        p.delay_samples = 11;
        TV2Link link(p);
        rade_rx_v2_set_verbose(link.rx.get(), verbose);
        testing::internal::CaptureStderr();
        const int calls = link.ReceiveUntilSync(100);
        for (int i = 0; i < 10; ++i)
            link.Receive();
        link.SendEoo();
        for (int i = 0; i < 10; ++i)
            link.Receive(false);
        // Fetched before the first assertion, which could otherwise leave the test with the
        // capture still open.
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_GT(calls, 0);
        char acquired[128];
        std::snprintf(acquired, sizeof acquired, "sync: acquired n_acq=1 delta_hat=%.0f freq_offset=%.2f Hz\n",
                      double(link.rx->timing), 0.0);
        if (verbose == 0) {
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_NE(err.find("sync: acquired n_acq=1 delta_hat="), std::string::npos) << err;
        EXPECT_NE(err.find("sync: EOO detected\n"), std::string::npos) << err;
        const auto lines = std::count(err.begin(), err.end(), '\n');
        // One status line for each receive call, the ones up to sync and the 20 after it, plus the
        // two "sync:" messages. If sync took 12 calls, that makes 34 lines.
        EXPECT_EQ(lines, calls + 20 + 2);
        // Only the longer status line of level 3 has the "nin:" field, so it tells the two formats
        // apart.
        EXPECT_EQ(err.find("nin:") != std::string::npos, verbose == 3);
    }
}

TEST(RadeApiDeathTest, PreconditionsStopTheProcess)
{
    // In this style each death test runs the test again from its start in a new process, so the
    // setup before it must be repeatable.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Sized for the larger generation, V1, with 432 features and 1152 EOO samples; V2 needs less.
    std::vector<float> f(432);
    std::vector<RADE_COMP> x(1152);
    int32_t flag = 0;
    rade_stats s;
    rade* null = nullptr;
    // The pattern is searched for in what the dying process writes to stderr, so the wording of
    // each precondition is part of the check.
    EXPECT_DEATH(rade_n_tx_out(null), "r != NULL");
    EXPECT_DEATH(rade_n_tx_eoo_out(null), "r != NULL");
    EXPECT_DEATH(rade_nin_max(null), "r != NULL");
    EXPECT_DEATH(rade_nin(null), "r != NULL");
    EXPECT_DEATH(rade_n_features_in_out(null), "r != NULL");
    EXPECT_DEATH(rade_n_eoo_bits(null), "r != NULL");
    EXPECT_DEATH(rade_tx_set_eoo_bits(null, f.data()), "r != NULL");
    EXPECT_DEATH(rade_tx(null, x.data(), f.data()), "r != NULL");
    EXPECT_DEATH(rade_tx_eoo(null, x.data()), "r != NULL");
    EXPECT_DEATH(rade_rx(null, f.data(), &flag, f.data(), x.data()), "r != NULL");
    EXPECT_DEATH(rade_sync(null), "r != NULL");
    EXPECT_DEATH(rade_freq_offset(null), "r != NULL");
    EXPECT_DEATH(rade_snrdB_3k_est(null), "r != NULL");
    EXPECT_DEATH(rade_clock_offset_ppm(null), "r != NULL");
    EXPECT_DEATH(rade_mistune(null), "r != NULL");
    EXPECT_DEATH(rade_get_stats(null, &s), "r != NULL");
    EXPECT_DEATH(rade_set_disable_unsync(null, 1.0f), "r != NULL");
    EXPECT_DEATH(rade_rx_set_agc(null, 1), "r != NULL");
    EXPECT_DEATH(rade_tx_set_data_symbol(null, 1.0f), "r != NULL");
    EXPECT_DEATH(rade_rx_get_data_symbol(null), "r != NULL");

    // Quiet handles of both generations, V1 and then V2. Each failing call dies in its own
    // process, so the handle here stays usable for the next one.
    for (int flags : {0x08, 0x18}) {
        TOpened o(flags);
        EXPECT_DEATH(rade_tx_set_eoo_bits(o.r, nullptr), "eoo_bits != NULL");
        EXPECT_DEATH(rade_tx(o.r, x.data(), nullptr), "features_in != NULL");
        EXPECT_DEATH(rade_tx(o.r, nullptr, f.data()), "tx_out != NULL");
        EXPECT_DEATH(rade_tx_eoo(o.r, nullptr), "tx_eoo_out != NULL");
        EXPECT_DEATH(rade_rx(o.r, nullptr, &flag, f.data(), x.data()), "features_out != NULL");
        EXPECT_DEATH(rade_rx(o.r, f.data(), &flag, f.data(), nullptr), "rx_in != NULL");
        EXPECT_DEATH(rade_get_stats(o.r, nullptr), "stats != NULL");
    }
}
