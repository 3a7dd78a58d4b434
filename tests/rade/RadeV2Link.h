#pragma once

// A RADE V2 link for the tests: our V2 transmitter, the test channel and our V2
// receiver, driven call by call in the sizes the receiver asks for.

#include "Support.RadeChannel.h"
#include "rade_rx_v2.h"
#include "rade_tx_v2.h"

#include <memory>
#include <random>
#include <vector>

namespace RadeTest {

// Four feature frames as speech gives them: each feature around a mean of its
// own (which the pass-through tables carry onto the carriers as a steady part)
// with a random part on top. Through the filters' smearing the steady part
// pulls the prefix's frequency estimate (about 0.4 Hz at these means, more with
// larger ones); without one, rho has nothing to see.
inline std::vector<float> V2Features(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-6.0f, 6.0f);
    std::vector<float> f(RADE_V2_FEATURES_IN_OUT);
    for (int fr = 0; fr < RADE_V2_FRAMES; ++fr)
        for (int c = 0; c < 36; ++c)
            f[std::size_t(36 * fr + c)] = (c % 3 == 0 ? 2.4f : c % 3 == 1 ? -1.8f : 1.2f) + u(rng);
    return f;
}

struct TV2Call
{
    int result = 0;
    int state = 0;
    int nin = 0;
    int clear_call = 0;  // the call saw a signal with a clear peak
};

class TV2Link
{
public:
    explicit TV2Link(Support::TRadeChannelParams p, const rade_enc_model* enc = nullptr,
                     const rade_dec_model* dec = nullptr, const rade_sync_model* sync = nullptr, int tx_bpf = 1)
        : channel(p), rng(p.seed + 500)
    {
        rade_tx_v2_init(tx.get(), tx_bpf, enc);
        rade_rx_v2_init(rx.get(), 1, dec, sync);
    }

    void SendFrame()
    {
        const auto f = zero_features ? std::vector<float>(RADE_V2_FEATURES_IN_OUT, 0.0f) : V2Features(rng);
        std::vector<RADE_COMP> out(RADE_V2_NMF);
        rade_tx_v2_process(tx.get(), out.data(), f.data());
        channel.Push(out.data(), RADE_V2_NMF);
    }
    void SendEoo()
    {
        std::vector<RADE_COMP> out(RADE_V2_NEOO);
        rade_tx_v2_eoo(tx.get(), out.data());
        channel.Push(out.data(), RADE_V2_NEOO);
    }

    // One receiver call; sends frames (or silence) until the channel has enough.
    TV2Call Receive(bool send = true)
    {
        const int n = rade_rx_v2_nin(rx.get());
        std::vector<RADE_COMP> in(static_cast<std::size_t>(n));
        while (!channel.Pull(in.data(), n)) {
            if (send)
                SendFrame();
            else
                channel.PushSilence(RADE_V2_NMF);
        }
        TV2Call c;
        features.assign(RADE_V2_FEATURES_IN_OUT, 0.0f);
        c.result = rade_rx_v2_process(rx.get(), features.data(), in.data());
        c.state = rx->state;
        c.nin = rade_rx_v2_nin(rx.get());
        c.clear_call = rx->sig && rx->clear;
        return c;
    }

    // Calls until sync (at most max_calls): the number it took, or -1.
    int ReceiveUntilSync(int max_calls)
    {
        for (int i = 1; i <= max_calls; ++i)
            if (Receive().state == RADE_V2_SYNC)
                return i;
        return -1;
    }

    std::unique_ptr<rade_tx_v2_state> tx = std::make_unique<rade_tx_v2_state>();
    std::unique_ptr<rade_rx_v2_state> rx = std::make_unique<rade_rx_v2_state>();
    Support::TRadeChannel channel;
    std::mt19937 rng;
    std::vector<float> features;
    bool zero_features = false;
};

// Noise power for the channel: the mean power of our V2 frames.
inline double V2TxPower()
{
    auto tx = std::make_unique<rade_tx_v2_state>();
    rade_tx_v2_init(tx.get(), 1);
    std::mt19937 rng(5);
    std::vector<RADE_COMP> out(RADE_V2_NMF);
    double p = 0.0;
    for (int i = 0; i < 50; ++i) {
        const auto f = V2Features(rng);
        rade_tx_v2_process(tx.get(), out.data(), f.data());
        if (i >= 10)
            p += Support::TRadeChannel::Power(out.data(), RADE_V2_NMF);
    }
    return p / 40.0;
}

} // namespace RadeTest
