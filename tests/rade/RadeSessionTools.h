#pragma once

// Sessions of the qm_rade_ interface for the tests: created quietly (the modem's
// two information lines captured), freed at the end of the scope.

#include "quillhaven_rade.h"
#include "rade_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace RadeTest {

struct TSessionDeleter
{
    void operator()(qm_rade_session* s) const { qm_rade_destroy(s); }
};
using TSession = std::unique_ptr<qm_rade_session, TSessionDeleter>;

inline TSession MakeSession(int flags = 0)
{
    testing::internal::CaptureStderr();
    TSession s(qm_rade_create(flags));
    testing::internal::GetCapturedStderr();
    return s;
}

// Speech-like test audio: a pitch pulse train through a moving resonance, with
// pauses, at about a quarter of full scale.
inline std::vector<std::int16_t> SyntheticSpeech(int samples, std::uint32_t seed = 1)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<std::int16_t> out(static_cast<std::size_t>(samples));
    double y1 = 0, y2 = 0, phase = 0;
    for (int n = 0; n < samples; ++n) {
        const double t = n / 16000.0;
        const bool voiced = std::fmod(t, 0.9) < 0.6;
        const double f0 = 110.0 + 30.0 * std::sin(2.0 * 3.14159 * 0.7 * t);
        phase += f0 / 16000.0;
        double x = 0.02 * g(rng);
        if (voiced && phase >= 1.0)
            x += 1.0;
        if (phase >= 1.0)
            phase -= 1.0;
        const double fr = 500.0 + 300.0 * std::sin(2.0 * 3.14159 * 1.3 * t);
        const double r = 0.97, w = 2.0 * 3.14159 * fr / 16000.0;
        const double y = x + 2.0 * r * std::cos(w) * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        out[std::size_t(n)] = std::int16_t(std::clamp(y * 800.0, -32767.0, 32767.0));
    }
    return out;
}

// Transmit audio of a whole over (speech, then the finish) from a fresh session.
inline std::vector<std::int16_t> Over(const std::vector<std::int16_t>& speech, const char* callsign, int block = 512)
{
    TSession s = MakeSession();
    qm_rade_set_tx_callsign(s.get(), callsign);
    std::vector<std::int16_t> out;
    std::vector<std::int16_t> buf(8192);
    for (std::size_t i = 0; i < speech.size(); i += std::size_t(block)) {
        const int n = int(std::min<std::size_t>(std::size_t(block), speech.size() - i));
        const int w = qm_rade_tx_push_speech(s.get(), speech.data() + i, n, buf.data(), int(buf.size()));
        EXPECT_GE(w, 0);
        out.insert(out.end(), buf.begin(), buf.begin() + w);
    }
    const int w = qm_rade_tx_finish_over(s.get(), buf.data(), int(buf.size()));
    out.insert(out.end(), buf.begin(), buf.begin() + w);
    return out;
}

// Receive audio through a session in blocks; speech out, the callsigns seen.
struct TRxRun
{
    std::vector<std::int16_t> speech;
    std::vector<std::string> callsigns;
    bool synced = false;
    qm_rade_status last{};
};

inline TRxRun Receive(qm_rade_session* s, const std::vector<std::int16_t>& modem, int block = 480)
{
    TRxRun r;
    std::vector<std::int16_t> out(16384);
    char call[32];
    for (std::size_t i = 0; i < modem.size(); i += std::size_t(block)) {
        const int n = int(std::min<std::size_t>(std::size_t(block), modem.size() - i));
        const int w = qm_rade_rx_push_modem(s, modem.data() + i, n, out.data(), int(out.size()), call, sizeof call);
        EXPECT_GE(w, 0);
        r.speech.insert(r.speech.end(), out.begin(), out.begin() + w);
        if (call[0])
            r.callsigns.emplace_back(call);
        qm_rade_get_status(s, &r.last);
        r.synced = r.synced || r.last.sync;
    }
    return r;
}


} // namespace RadeTest
