#include "RadeTestSignals.h"
#include "quillhaven_rade.h"
#include "rade_bpf.h"
#include "rade_ofdm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <string>

using namespace RadeTest;

namespace {

// The end-of-over frame on the air without any network: the transmitter's frame
// with a callsign payload, white noise at Es/N0 10 dB, an unknown carrier phase
// and the V1 receive filter, then the EOO demodulator and the callsign decoder.
TEST(EooFrame, CarriesTheCallsignThroughNoiseRotationAndTheReceiveFilter)
{
    auto ofdm = std::make_unique<rade_ofdm>();
    rade_ofdm_init(ofdm.get(), 3);
    rade_bpf bpf;
    rade_bpf_init(&bpf, rade_bpf_params(TRadeBpfUser::V1Rx));
    const int delay = (RADE_BPF_NTAP - 1) / 2;  // the linear-phase filter's group delay
    const int lead = 100;                       // noise ahead of the frame fills the filter

    const std::string alphabet = "&'()*+,-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ/ ";
    std::mt19937 rng(1010);
    std::uniform_int_distribution<int> length(1, 8);
    std::uniform_int_distribution<int> pick(0, int(alphabet.size()) - 1);
    std::uniform_real_distribution<double> phase(-std::numbers::pi, std::numbers::pi);

    int failures = 0;
    for (int trial = 0; trial < 1000; ++trial) {
        std::string call;
        const int n = length(rng);
        while (int(call.size()) < n) {
            const char c = alphabet[std::size_t(pick(rng))];
            if (!(c == ' ' && int(call.size()) == n - 1))  // a trailing space is not sent back
                call += c;
        }
        float payload[RADE_NEOO_BITS];
        ASSERT_EQ(qm_rade_encode_eoo_callsign(call.c_str(), payload, RADE_NEOO_BITS), 1);
        const Samples frame = EooFrame(*ofdm, payload);

        Samples rx(std::size_t(lead + RADE_NEOO + 2 * delay), RADE_COMP{0.0f, 0.0f});
        std::copy(frame.begin(), frame.end(), rx.begin() + lead);
        AddNoise(rx.data(), int(rx.size()), Power(frame.data(), RADE_NEOO), 10.0, rng);
        Rotate(rx.data(), int(rx.size()), phase(rng));
        rade_bpf_reset(&bpf);
        rade_bpf_process(&bpf, rx.data(), rx.data(), int(rx.size()));

        float eoo[RADE_NEOO_BITS];
        ASSERT_EQ(rade_ofdm_demod_eoo(ofdm.get(), eoo, rx.data() + lead + delay, -16), RADE_NEOO_BITS);
        char text[16];
        const int ok = qm_rade_decode_eoo_callsign(eoo, RADE_NEOO_BITS, text, sizeof text);
        if (!ok || call != text) {
            ++failures;
            ADD_FAILURE() << "trial " << trial << ": sent \"" << call << "\", got " << (ok ? text : "nothing");
        }
    }
    EXPECT_EQ(failures, 0);
}

// The frame's own flag in the frame demodulator takes the same path.
TEST(EooFrame, TheFrameDemodulatorsEooFlagGivesThePayload)
{
    auto ofdm = std::make_unique<rade_ofdm>();
    rade_ofdm_init(ofdm.get(), 3);
    float payload[RADE_NEOO_BITS];
    qm_rade_encode_eoo_callsign("Q9ZZZ/P", payload, RADE_NEOO_BITS);
    Samples rx = EooFrame(*ofdm, payload);
    Rotate(rx.data(), int(rx.size()), 1.0);
    float a[RADE_NEOO_BITS];
    float b[RADE_NEOO_BITS];
    float snr = 123.0f;
    EXPECT_EQ(rade_ofdm_demod_frame(ofdm.get(), a, rx.data(), -16, 1, 1, &snr), RADE_NEOO_BITS);
    EXPECT_EQ(rade_ofdm_demod_eoo(ofdm.get(), b, rx.data(), -16), RADE_NEOO_BITS);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
    char text[16];
    ASSERT_EQ(qm_rade_decode_eoo_callsign(a, RADE_NEOO_BITS, text, sizeof text), 1);
    EXPECT_STREQ(text, "Q9ZZZ/P");
}

} // namespace
