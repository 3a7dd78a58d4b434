// The qm_rade_ session: sizes, the transmit and receive buffering rules, the
// conversions, the callsign, the status record and bad arguments.

#include "RadeSessionTools.h"
#include "Support.RadeChannel.h"
#include "rade_api.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace RadeTest;


TEST(RadeSession, VersionAndSizes)
{
    EXPECT_EQ(qm_rade_get_version(), 2500);
    TSession s = MakeSession();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->modem->flags, 0x08);
    EXPECT_EQ(s->n_features_in, 432);
    EXPECT_EQ(s->frames_per_modem_frame, 12);
    EXPECT_EQ(s->Nmf, 960);
    EXPECT_EQ(s->Neoo, 1152);
    EXPECT_EQ(s->nin_max, 1120);
    EXPECT_EQ(s->n_eoo_bits, 180);
    EXPECT_NE(s->eoo_payload, nullptr);
    TSession v2 = MakeSession(0x10);
    ASSERT_NE(v2, nullptr);
    EXPECT_EQ(v2->modem->flags, 0x18);
    EXPECT_EQ(v2->n_features_in, 144);
    EXPECT_EQ(v2->frames_per_modem_frame, 4);
    EXPECT_EQ(v2->Nmf, 320);
    EXPECT_EQ(v2->Neoo, 960);
    EXPECT_EQ(v2->nin_max, 200);
    EXPECT_EQ(v2->n_eoo_bits, 0);
    EXPECT_EQ(v2->eoo_payload, nullptr);
    EXPECT_EQ(v2->rx_eoo_payload, nullptr);
    EXPECT_EQ(qm_rade_set_tx_callsign(v2.get(), "Q9ZZZ"), 0);
    qm_rade_destroy(nullptr);
}

TEST(RadeSession, ConversionRoundsHalfUpAndNeverReachesMinus32768)
{
    struct TCase
    {
        float x;
        float scale;
        int want;
    };
    const TCase cases[] = {
        {0.5f / 16384, 16384, 1},  {-0.5f / 16384, 16384, 0}, {2.5f / 16384, 16384, 3}, {-2.5f / 16384, 16384, -2},
        {2.5f, 16384, 32767},      {-2.5f, 16384, -32767},    {-1.0f, 32768, -32767},   {1.0f, 32768, 32767},
        {0.25f, 16384, 4096},      {-3e38f, 32768, -32767},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(rade_session_to_int16(c.x, c.scale), c.want) << c.x;
}

TEST(RadeSession, TransmitBuffering)
{
    const auto speech = SyntheticSpeech(16000 * 2);
    std::vector<std::int16_t> out(8000, 0x5555);
    {
        // 1919 samples make no modem frame; one more makes exactly one.
        TSession s = MakeSession();
        EXPECT_EQ(qm_rade_tx_push_speech(s.get(), speech.data(), 1919, out.data(), 8000), 0);
        EXPECT_EQ(qm_rade_tx_push_speech(s.get(), speech.data() + 1919, 1, out.data(), 8000), 960);
        EXPECT_EQ(s->speech_fill, 0);
    }
    {
        // Room short of a modem frame: nothing written, the speech kept.
        TSession s = MakeSession();
        std::fill(out.begin(), out.end(), std::int16_t(0x5555));
        EXPECT_EQ(qm_rade_tx_push_speech(s.get(), speech.data(), 1920, out.data(), 959), 0);
        EXPECT_EQ(s->speech_fill + 160 * s->tx_frame_count, 1920);
        EXPECT_EQ(out[0], 0x5555);
        EXPECT_EQ(qm_rade_tx_push_speech(s.get(), speech.data() + 1920, 1, out.data(), 960), 960);
        EXPECT_EQ(s->speech_fill, 1);
    }
    {
        // Finish right after a reset: the EOO frame and up to 1600 zeros.
        for (int cap : {5000, 2752, 2000, 1152, 100}) {
            TSession s = MakeSession();
            qm_rade_tx_reset(s.get());
            std::fill(out.begin(), out.end(), std::int16_t(0x5555));
            const int want = std::min(cap, 1152) + std::max(0, std::min(cap - 1152, 1600));
            EXPECT_EQ(qm_rade_tx_finish_over(s.get(), out.data(), cap), want) << cap;
            EXPECT_EQ(out[std::size_t(want)], 0x5555) << cap;
            if (cap > 1152) {
                EXPECT_EQ(out[std::size_t(want - 1)], 0) << cap;
            }
        }
    }
    // With speech pending the last frame comes first: as a whole over, and cut at 1000.
    TSession a = MakeSession();
    ASSERT_EQ(qm_rade_tx_push_speech(a.get(), speech.data(), 100, out.data(), 8000), 0);
    std::vector<std::int16_t> whole(8000);
    EXPECT_EQ(qm_rade_tx_finish_over(a.get(), whole.data(), 8000), 3712);
    TSession b = MakeSession();
    ASSERT_EQ(qm_rade_tx_push_speech(b.get(), speech.data(), 100, out.data(), 8000), 0);
    std::fill(out.begin(), out.end(), std::int16_t(0x5555));
    EXPECT_EQ(qm_rade_tx_finish_over(b.get(), out.data(), 1000), 1000);
    EXPECT_EQ(std::memcmp(out.data(), whole.data(), sizeof(std::int16_t) * 1000), 0);
    EXPECT_EQ(out[1000], 0x5555);
    // 960 frame samples, then the EOO frame (which a fresh session's finish starts with).
    TSession c = MakeSession();
    std::vector<std::int16_t> eoo(4000);
    ASSERT_EQ(qm_rade_tx_finish_over(c.get(), eoo.data(), 4000), 2752);
    EXPECT_EQ(std::memcmp(whole.data() + 960, eoo.data(), sizeof(std::int16_t) * 1152), 0);
    for (int i = 960 + 1152; i < 3712; ++i)
        ASSERT_EQ(whole[std::size_t(i)], 0);
}

// Speech left over after early returns is analysed whole frames first at the
// finish: nothing of it is dropped, and nothing written past the room given.
TEST(RadeSession, FinishTakesEveryPendingFrame)
{
    const auto speech = SyntheticSpeech(16000);
    TSession s = MakeSession();
    std::vector<std::int16_t> out(20000, 0x5555);
    // 5000 samples with no room: all kept.
    ASSERT_EQ(qm_rade_tx_push_speech(s.get(), speech.data(), 5000, out.data(), 0), 0);
    ASSERT_EQ(s->speech_fill, 5000);
    // 31 whole frames and 40 samples: two full modem frames and a last one of 8 frames.
    EXPECT_EQ(qm_rade_tx_finish_over(s.get(), out.data(), 20000), 3 * 960 + 1152 + 1600);
    EXPECT_EQ(s->speech_fill, 0);
    EXPECT_EQ(s->tx_frame_count, 0);
    EXPECT_EQ(out[3 * 960 + 1152 + 1600], 0x5555);
    // The same with room for two modem frames: they, and nothing beyond.
    TSession t = MakeSession();
    ASSERT_EQ(qm_rade_tx_push_speech(t.get(), speech.data(), 5000, out.data(), 0), 0);
    std::fill(out.begin(), out.end(), std::int16_t(0x5555));
    EXPECT_EQ(qm_rade_tx_finish_over(t.get(), out.data(), 1920), 1920);
    EXPECT_EQ(out[1920], 0x5555);
}

TEST(RadeSession, FullScaleSpeechStaysInRange)
{
    std::vector<std::int16_t> speech(16000 * 2);
    for (std::size_t i = 0; i < speech.size(); ++i)
        speech[i] = (i / 20) % 2 ? 32767 : -32768;
    const auto modem = Over(speech, "Q9ZZZ");
    for (std::int16_t v : modem)
        ASSERT_NE(v, -32768);
    // And a receiver syncs to it.
    TSession rx = MakeSession();
    const TRxRun r = Receive(rx.get(), modem);
    EXPECT_TRUE(r.synced);
}

TEST(RadeSession, ReceiveBufferingPrimingAndCallsign)
{
    const auto speech = SyntheticSpeech(16000 * 3);
    const auto modem = Over(speech, "abcdefghijklmnopqrst");  // 20 characters
    TSession rx = MakeSession();
    std::vector<std::int16_t> out(8000);
    char call[32] = "junk";
    // Room below 1920: nothing taken out of the buffer.
    EXPECT_EQ(qm_rade_rx_push_modem(rx.get(), modem.data(), 2000, out.data(), 1919, call, sizeof call), 0);
    EXPECT_EQ(call[0], '\0');
    EXPECT_EQ(rx->rx_fill, 2000);
    // Then frame by frame: the first decoded modem frame primes on five of its
    // twelve frames and speaks the other seven; each later one speaks twelve.
    int first = -1;
    std::size_t pos = 2000;
    std::vector<int> results;
    std::string decoded_call;
    int primed_again = 0;
    bool after_eoo = false;
    while (pos < modem.size()) {
        const int n = int(std::min<std::size_t>(960, modem.size() - pos));
        const int w = qm_rade_rx_push_modem(rx.get(), modem.data() + pos, n, out.data(), int(out.size()), call,
                                            sizeof call);
        pos += std::size_t(n);
        ASSERT_GE(w, 0);
        if (w > 0 && first < 0)
            first = w;
        if (w > 0)
            results.push_back(w);
        if (call[0]) {
            decoded_call = call;
            after_eoo = true;
            EXPECT_EQ(rx->vocoder_primed, 0);
            EXPECT_EQ(rx->priming_count, 0);
        }
        if (after_eoo && rx->priming_count > 0)
            ++primed_again;
    }
    EXPECT_EQ(first, 7 * 160);
    ASSERT_GE(results.size(), 3u);
    EXPECT_EQ(results[1], 12 * 160);
    // Cut to 15 characters, and the code carries the first eight.
    EXPECT_EQ(decoded_call, "ABCDEFGH");
    TSession tx = MakeSession();
    EXPECT_EQ(qm_rade_set_tx_callsign(tx.get(), "abcdefghijklmnopqrst"), 1);
    EXPECT_STREQ(tx->tx_callsign, "abcdefghijklmno");
    EXPECT_EQ(qm_rade_set_tx_callsign(tx.get(), ""), 1);
    EXPECT_EQ(qm_rade_set_tx_callsign(tx.get(), nullptr), 1);
    EXPECT_STREQ(tx->tx_callsign, "");

    // The next over primes again from its first decoded frames.
    const auto modem2 = Over(speech, "Q9ZZZ");
    const TRxRun r = Receive(rx.get(), modem2, 960);
    ASSERT_FALSE(r.speech.empty());
    ASSERT_EQ(r.callsigns.size(), 1u);
    EXPECT_EQ(r.callsigns[0], "Q9ZZZ");
}

TEST(RadeSession, StatusRecord)
{
    static_assert(sizeof(qm_rade_status) == 32);
    qm_rade_status st;
    std::memset(&st, 0x7f, sizeof st);
    qm_rade_get_status(nullptr, &st);
    const qm_rade_status zero{};
    EXPECT_EQ(std::memcmp(&st, &zero, sizeof st), 0);
    qm_rade_get_status(nullptr, nullptr);
    TSession s = MakeSession();
    qm_rade_get_status(s.get(), &st);
    EXPECT_EQ(st.sync, 0);
    EXPECT_EQ(st.speech_rate_hz, 16000);
    EXPECT_EQ(st.modem_rate_hz, 8000);
    EXPECT_EQ(st.n_speech_16k, 160);
    EXPECT_EQ(st.n_modem_tx, 960);
    EXPECT_EQ(st.n_modem_eoo, 1152);
}

TEST(RadeSession, BadArguments)
{
    TSession s = MakeSession();
    std::vector<std::int16_t> in(4096, 100), out(4096, 0x5555);
    char call[4] = "xyz";
    // Transmit.
    EXPECT_EQ(qm_rade_tx_push_speech(nullptr, in.data(), 100, out.data(), 100), -1);
    EXPECT_EQ(qm_rade_tx_push_speech(s.get(), in.data(), 100, nullptr, 100), -1);
    EXPECT_EQ(qm_rade_tx_push_speech(s.get(), in.data(), 100, out.data(), -1), -1);
    EXPECT_EQ(qm_rade_tx_push_speech(s.get(), nullptr, 100, out.data(), 100), 0);
    EXPECT_EQ(qm_rade_tx_push_speech(s.get(), in.data(), 0, out.data(), 100), 0);
    EXPECT_EQ(qm_rade_tx_push_speech(s.get(), in.data(), -5, out.data(), 100), 0);
    EXPECT_EQ(s->speech_fill, 0);
    EXPECT_EQ(qm_rade_tx_finish_over(nullptr, out.data(), 100), 0);
    EXPECT_EQ(qm_rade_tx_finish_over(s.get(), nullptr, 100), 0);
    EXPECT_EQ(qm_rade_tx_finish_over(s.get(), out.data(), 0), 0);
    EXPECT_EQ(qm_rade_tx_finish_over(s.get(), out.data(), -3), 0);
    EXPECT_EQ(out[0], 0x5555);
    EXPECT_EQ(qm_rade_set_tx_callsign(nullptr, "Q9ZZZ"), 0);
    qm_rade_tx_reset(nullptr);
    qm_rade_rx_reset(nullptr);
    // Receive: the callsign output is emptied whatever else is wrong.
    EXPECT_EQ(qm_rade_rx_push_modem(nullptr, in.data(), 100, out.data(), 4000, call, 4), -1);
    EXPECT_EQ(call[0], '\0');
    std::strcpy(call, "xyz");
    EXPECT_EQ(qm_rade_rx_push_modem(s.get(), in.data(), 100, nullptr, 4000, call, 1), -1);
    EXPECT_EQ(call[0], '\0');
    std::strcpy(call, "xyz");
    EXPECT_EQ(qm_rade_rx_push_modem(s.get(), in.data(), 100, out.data(), -1, call, 0), -1);
    EXPECT_EQ(call[0], 'x');
    EXPECT_EQ(qm_rade_rx_push_modem(s.get(), nullptr, 100, out.data(), 4000, nullptr, 0), 0);
    EXPECT_EQ(qm_rade_rx_push_modem(s.get(), in.data(), 0, out.data(), 4000, nullptr, 0), 0);
    EXPECT_EQ(s->rx_fill, 0);
    // Huge counts go through the 16384-sample buffers in pieces, within the room.
    const int big = 1 << 20;
    std::vector<std::int16_t> huge = SyntheticSpeech(big);
    std::vector<std::int16_t> room(20000, 0x5555);
    const int w = qm_rade_tx_push_speech(s.get(), huge.data(), big, room.data(), 19999);
    EXPECT_EQ(w, 20 * 960);
    EXPECT_EQ(room[19999], 0x5555);
    EXPECT_LE(s->speech_fill, RADE_SESSION_BUF);
    // (Receive in search writes no speech, so it takes all it is given: 40000 will do.)
    const int r = qm_rade_rx_push_modem(s.get(), huge.data(), 40000, room.data(), 19999, nullptr, 0);
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 19999);
    EXPECT_EQ(room[19999], 0x5555);
    EXPECT_LE(s->rx_fill, RADE_SESSION_BUF);
    // A session whose modem could not be reopened reports the bad-session results.
    rade_close(s->modem);
    s->modem = nullptr;
    EXPECT_EQ(qm_rade_tx_push_speech(s.get(), in.data(), 100, out.data(), 100), -1);
    EXPECT_EQ(qm_rade_rx_push_modem(s.get(), in.data(), 100, out.data(), 4000, nullptr, 0), -1);
    EXPECT_EQ(qm_rade_set_tx_callsign(s.get(), "Q9ZZZ"), 0);
    qm_rade_status st;
    qm_rade_get_status(s.get(), &st);
    EXPECT_EQ(st.n_modem_tx, 0);
    qm_rade_rx_reset(s.get());
    EXPECT_EQ(s->modem, nullptr);
}

// Every fallible step of creation in turn: NULL, and nothing made leaks (the
// address sanitizer's leak check sees the rest).
TEST(RadeSession, CreationFailsCleanlyAtEveryStep)
{
    rade_session_fail_step(0);
    TSession ok = MakeSession();
    ASSERT_NE(ok, nullptr);
    const int steps = rade_session_fail_step(0);
    EXPECT_EQ(steps, 10);  // record, analyser, modem, seven buffers
    for (int n = 1; n <= steps; ++n) {
        rade_session_fail_step(n);
        TSession s = MakeSession();
        EXPECT_EQ(s, nullptr) << n;
    }
    rade_session_fail_step(0);
    EXPECT_NE(MakeSession(), nullptr);
}

TEST(RadeSession, CreatedFromManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    std::vector<int> ok(8, 0);
    testing::internal::CaptureStderr();
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &ok] {
            for (int i = 0; i < 3; ++i) {
                qm_rade_session* s = qm_rade_create(0);
                ok[std::size_t(t)] += s != nullptr;
                qm_rade_destroy(s);
            }
        });
    for (auto& th : threads)
        th.join();
    testing::internal::GetCapturedStderr();
    for (int v : ok)
        EXPECT_EQ(v, 3);
}

// rx reset reopens the modem with its flags and hands it the callsign again.
TEST(RadeSession, ReceiveResetReopensTheModem)
{
    TSession s = MakeSession();
    ASSERT_EQ(qm_rade_set_tx_callsign(s.get(), "Q9ZZZ"), 1);
    const rade* before = s->modem;
    s->status_sync = 1;
    s->status_snr_db = 5.0f;
    s->prev_sync = 1;
    s->rx_fill = 77;
    testing::internal::CaptureStderr();
    qm_rade_rx_reset(s.get());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("rade_open: model_file=(built-in)"), std::string::npos);
    ASSERT_NE(s->modem, nullptr);
    (void)before;
    EXPECT_EQ(s->modem->flags, 0x08);
    EXPECT_EQ(s->rx_fill, 0);
    EXPECT_EQ(s->status_sync, 0);
    EXPECT_EQ(s->status_snr_db, 0.0f);
    EXPECT_EQ(s->prev_sync, 0);
    EXPECT_EQ(std::memcmp(s->modem->tx.eoo_bits, s->eoo_payload, sizeof(float) * 180), 0);
}
