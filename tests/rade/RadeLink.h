#pragma once

// A RADE V1 link for the receiver tests: our transmitter, the test channel and
// our receiver, driven call by call in the sizes the receiver asks for.

#include "NnetTestTables.h"
#include "Support.RadeChannel.h"
#include "rade_rx.h"
#include "rade_tx.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace RadeTest {

// Twelve feature frames of random values in the carried features (and, to show
// that they are dropped, in the rest too).
inline std::vector<float> RandomFeatures(std::mt19937& rng, float amp)
{
    std::uniform_real_distribution<float> u(-amp, amp);
    std::vector<float> f(RADE_FEATURES_IN_OUT);
    for (float& x : f)
        x = u(rng);
    return f;
}

inline bool IsCarried(int c)
{
    for (int k = 0; k < 16; ++k)
        if (rade_standin_carried_feature(k) == c)
            return true;
    return false;
}

// The mean power per sample of our transmitter's frames on the built-in tables.
inline double TxPower()
{
    auto tx = std::make_unique<rade_tx_state>();
    rade_tx_init(tx.get(), nullptr, 3, 1, 0);
    std::mt19937 rng(99);
    std::vector<RADE_COMP> out(RADE_NMF);
    double p = 0.0;
    for (int i = 0; i < 20; ++i) {
        const auto f = RandomFeatures(rng, 20.0f);
        rade_tx_process(tx.get(), out.data(), f.data());
        p += Support::TRadeChannel::Power(out.data(), RADE_NMF);
    }
    return p / 20.0;
}

struct TRxCall
{
    int result = 0;
    int state = 0;  // after the call
    int nin = 0;    // asked for the next call
    int tmax = 0;
    float fmax = 0.0f;
    std::vector<float> features;  // when result has bit 0
    std::vector<float> eoo;       // when result has bit 1
};

class TRadeLink
{
public:
    explicit TRadeLink(Support::TRadeChannelParams p, const rade_dec_model* dec = nullptr, float amp = 20.0f)
        : channel(p), rng(p.seed + 1000), m_amp(amp)
    {
        rade_tx_init(tx.get(), nullptr, 3, 1, 0);
        rade_rx_init(rx.get(), dec, 3, 1, 1);
        rade_rx_set_verbose(rx.get(), 0);
    }

    // One modem frame of random features into the channel (kept for comparison).
    void SendFrame()
    {
        sent.push_back(RandomFeatures(rng, m_amp));
        std::vector<RADE_COMP> out(RADE_NMF);
        rade_tx_process(tx.get(), out.data(), sent.back().data());
        channel.Push(out.data(), RADE_NMF);
    }
    void SendEoo(const float* payload)
    {
        rade_tx_state_set_eoo_bits(tx.get(), payload);
        std::vector<RADE_COMP> out(RADE_NEOO);
        rade_tx_state_eoo(tx.get(), out.data());
        channel.Push(out.data(), RADE_NEOO);
    }
    void SendSilence(int n) { channel.PushSilence(n); }

    // One receiver call; sends frames (or silence, with send false) until the
    // channel has the samples it asks for.
    TRxCall Receive(bool send = true)
    {
        const int n = rade_rx_nin(rx.get());
        std::vector<RADE_COMP> in(static_cast<std::size_t>(n));
        while (!channel.Pull(in.data(), n)) {
            if (send)
                SendFrame();
            else
                SendSilence(RADE_NMF);
        }
        TRxCall c;
        c.features.assign(RADE_FEATURES_IN_OUT, NAN);
        c.eoo.assign(RADE_NEOO_BITS, NAN);
        c.result = rade_rx_process(rx.get(), c.features.data(), c.eoo.data(), in.data());
        c.state = rx->state;
        c.nin = rade_rx_nin(rx.get());
        c.tmax = rx->tmax;
        c.fmax = rade_rx_freq_offset(rx.get());
        if (c.result & RADE_RX_FEATURES)
            received.push_back(c.features);
        return c;
    }

    // Calls until sync (at most max_calls); the number of calls it took, or -1.
    int ReceiveUntilSync(int max_calls)
    {
        for (int i = 1; i <= max_calls; ++i)
            if (Receive().state == RADE_RX_SYNC)
                return i;
        return -1;
    }

    // Correlation of the carried features of received frames [first, last) with
    // the sent ones lag modem frames before them (in the order sent).
    double CorrelationAt(int lag, std::size_t first, std::size_t last) const
    {
        std::vector<float> a, b;
        for (std::size_t r = first; r < last && r < received.size(); ++r) {
            const long s = long(r) + long(sent.size()) - long(received.size()) - lag;
            if (s < 0 || s >= long(sent.size()))
                continue;
            for (int fr = 0; fr < RADE_FRAMES_PER_MODEM_FRAME; ++fr)
                for (int c = 0; c < RADE_NB_FEATURES; ++c)
                    if (IsCarried(c)) {
                        a.push_back(sent[std::size_t(s)][std::size_t(36 * fr + c)]);
                        b.push_back(received[r][std::size_t(36 * fr + c)]);
                    }
        }
        if (a.size() < 100)
            return -2.0;
        double ma = 0, mb = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            ma += a[i], mb += b[i];
        ma /= double(a.size()), mb /= double(a.size());
        double sab = 0, saa = 0, sbb = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            sab += (a[i] - ma) * (b[i] - mb), saa += (a[i] - ma) * (a[i] - ma), sbb += (b[i] - mb) * (b[i] - mb);
        return sab / std::sqrt(saa * sbb + 1e-30);
    }
    // The lag that fits the received frames from skip_received on best.
    int BestLag(int skip_received = 2) const
    {
        int best_lag = 0;
        double best = -3.0;
        for (int lag = 0; lag < int(sent.size()) && lag < 8; ++lag) {
            const double r = CorrelationAt(lag, std::size_t(skip_received), received.size());
            if (r > best)
                best = r, best_lag = lag;
        }
        return best_lag;
    }
    double CarriedCorrelation(int skip_received = 2) const
    {
        return CorrelationAt(BestLag(skip_received), std::size_t(skip_received), received.size());
    }

    std::unique_ptr<rade_tx_state> tx = std::make_unique<rade_tx_state>();
    std::unique_ptr<rade_rx_state> rx = std::make_unique<rade_rx_state>();
    Support::TRadeChannel channel;
    std::mt19937 rng;
    std::vector<std::vector<float>> sent;
    std::vector<std::vector<float>> received;

private:
    float m_amp;
};

} // namespace RadeTest
