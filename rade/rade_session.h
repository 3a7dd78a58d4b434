#pragma once

// The session behind the exported qm_rade_ interface (quillhaven_rade.h): the
// modem, the speech feature analyser and the vocoder, and every buffer the push
// calls use, allocated at creation so that pushing allocates nothing.

#include "quillhaven_rade.h"
#include "rade_opus.h"

#include <cstdint>

inline constexpr int RADE_SESSION_BUF = 16384;
inline constexpr int RADE_SESSION_PRIMING_FRAMES = 5;
inline constexpr int RADE_SESSION_TRAILING_ZEROS = 1600;  // 200 ms after the EOO frame

struct qm_rade_session
{
    rade* modem;
    LPCNetEncState* analyser;
    FARGANState vocoder;
    std::int32_t n_features_in;
    std::int32_t frames_per_modem_frame;
    std::int32_t Nmf;
    std::int32_t Neoo;
    std::int32_t nin_max;
    std::int32_t n_eoo_bits;
    std::int16_t speech[RADE_SESSION_BUF];
    std::int32_t speech_fill;
    float* tx_features;
    std::int32_t tx_frame_count;
    RADE_COMP* tx_modem;
    RADE_COMP* eoo_modem;
    float* eoo_payload;
    char tx_callsign[16];
    RADE_COMP rx_buf[RADE_SESSION_BUF];
    std::int32_t rx_fill;
    RADE_COMP* rx_request;
    float* rx_features;
    float* rx_eoo_payload;
    std::int32_t vocoder_primed;
    std::int32_t priming_count;
    float priming[RADE_SESSION_PRIMING_FRAMES][36];
    std::int32_t prev_sync;
    std::int32_t status_sync;
    float status_snr_db;
    float status_freq_offset_hz;
};

// Tests of creation's failure paths: the n-th fallible step of the next creations
// (the session record, the analyser, the modem, each buffer; counted from 1)
// fails; 0 turns it off. Returns the number of steps the last creation took.
int rade_session_fail_step(int n);

// The library's own sample conversion: x scaled, clamped to +-32767 and rounded by
// floor(x + 0.5) (not half-even).
std::int16_t rade_session_to_int16(float x, float scale);
