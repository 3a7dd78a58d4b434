// Speech through two sessions and the channel simulator, in 16-bit audio, on the
// built-in stand-in tables; and the callsign of the end-of-over frame over the air.

#include "RadeLink.h"
#include "RadeSessionTools.h"
#include "RadeSpeech.h"
#include "rade_bpf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace RadeTest;

namespace {

const char* kText = "CQ CQ CQ this is Q9ZZZ portable, calling CQ and standing by. The weather here is fine, "
                    "the antenna is a dipole at ten metres and the power is fifty watts. Over.";

// Real 8 kHz modem audio through the channel: made analytic by a complex band
// pass (doubled, so that its real part is the input again), shifted, faded and
// noised there, and real again.
std::vector<std::int16_t> ThroughChannel(const std::vector<std::int16_t>& modem, Support::TRadeChannelParams p)
{
    rade_bpf bpf;
    rade_bpf_init(&bpf, RADE_BPF_NTAP, 8000.0f, 1800.0f, 1475.0f, 960);
    std::vector<RADE_COMP> analytic(modem.size());
    for (std::size_t i = 0; i < modem.size(); i += 960) {
        const int n = int(std::min<std::size_t>(960, modem.size() - i));
        std::vector<RADE_COMP> x(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k)
            x[std::size_t(k)] = {2.0f * modem[i + std::size_t(k)], 0.0f};
        rade_bpf_process(&bpf, analytic.data() + i, x.data(), n);
    }
    p.signal_power = Support::TRadeChannel::Power(analytic.data(), int(analytic.size()));
    Support::TRadeChannel ch(p);
    ch.Push(analytic.data(), int(analytic.size()));
    ch.PushSilence(4000);
    std::vector<RADE_COMP> out(analytic.size());
    EXPECT_TRUE(ch.Pull(out.data(), int(out.size())));
    std::vector<std::int16_t> real(out.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        real[i] = std::int16_t(std::clamp(std::lround(out[i].real), -32767L, 32767L));
    return real;
}

struct TSpeechLink
{
    double pilot_excess_db = 0.0;
    TRxRun rx;
    qm_rade_status in_sync{};
    double envelope = -2.0;
    int lag = 0;
};

TSpeechLink SpeechLink(const std::vector<short>& speech, double snr_db, double freq_hz)
{
    const std::vector<std::int16_t> pcm(speech.begin(), speech.end());
    const auto modem = Over(pcm, "Q9ZZZ/P");
    Support::TRadeChannelParams p;
    p.snr_db = snr_db;
    p.freq_offset_hz = freq_hz;
    p.seed = 17;
    const auto received = ThroughChannel(modem, p);
    TSession rx = MakeSession();
    TSpeechLink l;
    // The receiver measures the SNR on the pilot symbols (the first 192 samples of
    // each modem frame); on the stand-in tables the data symbols carry less power
    // than they do, so the channel's SNR of the mean power reads that much higher.
    double pilot = 0.0, all = 0.0;
    const std::size_t frames = (modem.size() - 1152 - 1600) / 960;
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t i = 0; i < 960; ++i) {
            const double v = double(modem[960 * f + i]) * modem[960 * f + i];
            all += v;
            if (i < 192)
                pilot += v;
        }
    l.pilot_excess_db = 10.0 * std::log10((pilot / 192.0) / (all / 960.0));
    // Block by block, keeping the status of the last block in sync.
    std::vector<std::int16_t> out(16384);
    char call[32];
    for (std::size_t i = 0; i < received.size(); i += 480) {
        const int n = int(std::min<std::size_t>(480, received.size() - i));
        const int w = qm_rade_rx_push_modem(rx.get(), received.data() + i, n, out.data(), int(out.size()), call,
                                            sizeof call);
        l.rx.speech.insert(l.rx.speech.end(), out.begin(), out.begin() + std::max(w, 0));
        if (call[0])
            l.rx.callsigns.emplace_back(call);
        qm_rade_status st;
        qm_rade_get_status(rx.get(), &st);
        if (st.sync) {
            l.rx.synced = true;
            l.in_sync = st;
        }
    }
    std::vector<float> a(speech.size()), b(l.rx.speech.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = speech[i] / 32768.0f;
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = l.rx.speech[i] / 32768.0f;
    if (b.size() > 16000)
        l.envelope = BestCorrelation(Envelope(a), Envelope(b), -150, 10, &l.lag);
    return l;
}

} // namespace

TEST(RadeSessionLink, SpeechThroughTheChannel)
{
    std::string why;
    const auto speech = EspeakSpeech(kText, 10.0, false, &why, "en-us", 150);
    if (speech.empty())
        GTEST_SKIP() << why;
    ASSERT_EQ(speech.size(), 160000u);
    const TSpeechLink l = SpeechLink(speech, 20.0, 30.0);
    ASSERT_TRUE(l.rx.synced);
    EXPECT_NEAR(l.in_sync.freq_offset_hz, 30.0, 1.0);
    EXPECT_NEAR(l.in_sync.snr_db, 20.0 + l.pilot_excess_db, 3.0);
    ASSERT_EQ(l.rx.callsigns.size(), 1u);
    EXPECT_EQ(l.rx.callsigns[0], "Q9ZZZ/P");
    EXPECT_GE(l.envelope, 0.5);
    std::printf("20 dB, 30 Hz: envelope correlation %.3f at lag %d (20 ms), SNR %.1f dB (pilots %.1f dB above the "
                "mean), offset %.2f Hz, %zu speech samples\n",
                l.envelope, l.lag, double(l.in_sync.snr_db), l.pilot_excess_db, double(l.in_sync.freq_offset_hz),
                l.rx.speech.size());
    for (double snr : {10.0, 5.0}) {
        const TSpeechLink m = SpeechLink(speech, snr, 30.0);
        std::printf("%.0f dB, 30 Hz: envelope correlation %.3f, SNR %.1f dB, callsign %s\n", snr, m.envelope,
                    double(m.in_sync.snr_db), m.rx.callsigns.empty() ? "-" : m.rx.callsigns[0].c_str());
    }
}

TEST(RadeSessionLink, SameSpeechSameModemSamples)
{
    const auto speech = SyntheticSpeech(16000 * 3, 5);
    const auto a = Over(speech, "Q9ZZZ");
    const auto b = Over(speech, "Q9ZZZ");
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(std::int16_t) * a.size()), 0);
}

namespace {

std::string RandomCallsign(std::mt19937& rng)
{
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ/";
    std::uniform_int_distribution<int> len(1, 8), ch(0, int(sizeof kAlphabet) - 2);
    std::string s;
    for (int i = len(rng); i > 0; --i)
        s += kAlphabet[ch(rng)];
    return s;
}

// Overs of a few frames, each ending with the EOO frame of a random callsign, on
// one channel; the share whose callsign came back.
double CallsignShare(double snr_db, bool two_path, int overs)
{
    Support::TRadeChannelParams p;
    p.snr_db = snr_db;
    p.signal_power = TxPower();
    p.two_path = two_path;
    p.seed = 23;
    TRadeLink link(p);
    std::mt19937 rng(99);
    int ok = 0;
    std::vector<float> payload(RADE_NEOO_BITS);
    for (int o = 0; o < overs; ++o) {
        const std::string call = RandomCallsign(rng);
        if (link.ReceiveUntilSync(12) < 0)
            continue;
        link.Receive();
        qm_rade_encode_eoo_callsign(call.c_str(), payload.data(), RADE_NEOO_BITS);
        link.SendEoo(payload.data());
        for (int i = 0; i < 3; ++i) {
            const TRxCall c = link.Receive(false);
            if (c.result & RADE_RX_EOO) {
                char text[16];
                ok += qm_rade_decode_eoo_callsign(c.eoo.data(), RADE_NEOO_BITS, text, sizeof text) == 1 &&
                      call == text;
                break;
            }
        }
        // A gap between overs: the receiver leaves sync if the EOO frame was missed.
        link.SendSilence(RADE_NMF * 4);
        for (int i = 0; i < 4; ++i)
            link.Receive(false);
    }
    return double(ok) / overs;
}

} // namespace

// Every callsign of 200 overs at 12 dB on white noise. QH_RADE_CALLSIGN_TABLE=1
// prints the share from 0 to 12 dB on white noise and on the two-path channel.
TEST(RadeSessionLink, CallsignOverTheAir)
{
    EXPECT_EQ(CallsignShare(12.0, false, 200), 1.0);
    if (!std::getenv("QH_RADE_CALLSIGN_TABLE"))
        return;
    std::printf("callsigns decoded of 200 overs:\n  SNR dB   white  two-path\n");
    for (double snr : {0.0, 3.0, 6.0, 9.0, 12.0})
        std::printf("  %5.1f   %5.3f   %5.3f\n", snr, CallsignShare(snr, false, 200), CallsignShare(snr, true, 200));
}
