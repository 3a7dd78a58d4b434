#pragma once

// Complex band-pass filter for 8 kHz modem samples: shift the pass band down to
// 0 Hz, a real low-pass FIR, shift back. The oscillator phase and the delay line
// carry over from block to block.

#include "rade_comp.h"

#include <cstdint>

inline constexpr int RADE_BPF_NTAP = 101;

// Field order is part of the transmitter and receiver state layouts.
struct rade_bpf
{
    std::int32_t ntap;
    float w;                            // centre, radians per sample
    float h[RADE_BPF_NTAP];             // taps
    RADE_COMP delay[RADE_BPF_NTAP];     // delay[0] oldest, delay[ntap - 1] newest
    RADE_COMP phase;                    // oscillator, starts at 1 + 0j
    RADE_COMP rot;                      // e^(-j w) per sample
    std::int32_t max_len;               // largest block rade_bpf_process takes
};

// The library's filters.
enum class TRadeBpfUser
{
    V1Rx,
    V1Tx,
    V2Tx,
    V2Rx,
};

struct TRadeBpfParams
{
    TRadeBpfUser user;
    int ntap;
    float sample_rate;
    float bandwidth_hz;
    float centre_hz;
    int max_len;
};

// Bandwidth 1.2 times the span of the outer carriers, centred between them.
inline constexpr TRadeBpfParams kRadeBpfParams[] = {
    {TRadeBpfUser::V1Rx, RADE_BPF_NTAP, 8000.0f, 1.2f * (2200.0f - 750.0f), (750.0f + 2200.0f) / 2.0f, 8000},
    {TRadeBpfUser::V1Tx, RADE_BPF_NTAP, 8000.0f, 1.2f * (2200.0f - 750.0f), (750.0f + 2200.0f) / 2.0f, 8000},
    {TRadeBpfUser::V2Tx, RADE_BPF_NTAP, 8000.0f, 2400.0f, 1500.0f, 960},
    {TRadeBpfUser::V2Rx, RADE_BPF_NTAP, 8000.0f, 1.2f * (1875.0f - 1062.5f), (1062.5f + 1875.0f) / 2.0f, 261},
};

constexpr const TRadeBpfParams& rade_bpf_params(TRadeBpfUser user)
{
    for (const TRadeBpfParams& p : kRadeBpfParams)
        if (p.user == user)
            return p;
    return kRadeBpfParams[0];
}

void rade_bpf_init(rade_bpf* bpf, int ntap, float sample_rate, float bandwidth_hz, float centre_hz, int max_len);
void rade_bpf_init(rade_bpf* bpf, const TRadeBpfParams& params);
void rade_bpf_reset(rade_bpf* bpf);
// Filters n samples; out and in may be the same array.
void rade_bpf_process(rade_bpf* bpf, RADE_COMP* out, const RADE_COMP* in, int n);
