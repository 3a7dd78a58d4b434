/*
 * Makes the transmit samples: the encoder network turns feature frames into latents, the OFDM
 * modulator turns these into one modem frame, and the end-of-over frame is a template with three
 * symbols replaced by data. Both kinds of frame pass through the same optional filter, whose state
 * carries on between calls. rade_tx_init must come first.
 */
#include "rade_tx.h"

#include "rade_check.h"
#include "rade_weights.h"

#include <cmath>
#include <cstring>

namespace {

// With the filter on, the filtered frame may overshoot: samples above magnitude 1
// are scaled back to it, as the limiter left them.
void FilterAndLimit(rade_tx_state* tx, RADE_COMP* x, int n)
{
    rade_bpf_process(&tx->bpf, x, x, n);
    for (int i = 0; i < n; ++i) {
        // Scaling by the magnitude keeps the phase: 1.2 + 1.6i has magnitude 2 and becomes 0.6 +
        // 0.8i.
        const float m = std::sqrt(rade_norm2(x[i]));
        if (m > 1.0f)
            x[i] = (1.0f / m) * x[i];
    }
}

} // namespace

int rade_tx_init(rade_tx_state* tx, const rade_enc_model* weights, int bottleneck, int auxdata, int bpf_en)
{
    RADE_ASSERT(tx != nullptr);
    std::memset(static_cast<void*>(tx), 0, sizeof(*tx));
    tx->bottleneck = bottleneck;
    tx->auxdata = auxdata;
    tx->num_features = auxdata ? RADE_NB_FEATURES + 1 : RADE_NB_FEATURES;
    tx->bpf_en = bpf_en;
    tx->arch = opus_select_arch();

    rade_ofdm_init(&tx->ofdm, bottleneck);

    // Given weights are copied into the state; otherwise the built-in ones are bound, and only
    // that can fail.
    if (weights) {
        tx->enc_model = *weights;
    } else if (init_radeenc(&tx->enc_model, radeenc_arrays, RADE_FRAMES_PER_STEP * tx->num_features) != 0) {
        return -1;
    }
    rade_init_encoder(&tx->enc_state);

    if (bpf_en)
        rade_bpf_init(&tx->bpf, rade_bpf_params(TRadeBpfUser::V1Tx));

    tx->n_eoo_bits = RADE_NEOO_BITS;
    return 0;
}

int rade_tx_process(rade_tx_state* tx, RADE_COMP* tx_out, const float* features_in)
{
    RADE_ASSERT(tx != nullptr && tx_out != nullptr && features_in != nullptr);
    float latents[RADE_NLATENTS];
    float in[RADE_FRAMES_PER_STEP * (RADE_NB_FEATURES + 1)];
    for (int g = 0; g < RADE_FRAMES_PER_MODEM_FRAME / RADE_FRAMES_PER_STEP; ++g) {
        int k = 0;
        for (int f = 0; f < RADE_FRAMES_PER_STEP; ++f) {
            // Input frames lie RADE_TOTAL_FEATURES apart, though only the first RADE_NB_FEATURES
            // of each are encoded.
            const float* frame = features_in + RADE_TOTAL_FEATURES * (RADE_FRAMES_PER_STEP * g + f);
            for (int c = 0; c < RADE_NB_FEATURES; ++c)
                in[k++] = frame[c];
            // The unique word the receiver checks.
            if (tx->auxdata)
                in[k++] = -1.0f;
        }
        // The encoder state runs on from step to step and across calls, so steps must be encoded
        // in time order.
        rade_core_encoder(&tx->enc_state, &tx->enc_model, latents + RADE_LATENTS * g, in, tx->arch, tx->bottleneck);
    }
    const int n = rade_ofdm_mod_frame(&tx->ofdm, tx_out, latents);
    if (tx->bpf_en)
        FilterAndLimit(tx, tx_out, n);
    return n;
}

int rade_tx_state_eoo(rade_tx_state* tx, RADE_COMP* tx_eoo_out)
{
    RADE_ASSERT(tx != nullptr && tx_eoo_out != nullptr);
    int n = 0;
    const RADE_COMP* tpl = rade_ofdm_get_eoo(&tx->ofdm, &n);
    RADE_ASSERT(n == RADE_NEOO);
    std::memcpy(tx_eoo_out, tpl, sizeof(RADE_COMP) * std::size_t(n));
    // Symbols 2, 3 and 4 of the frame carry the bits, as real and imaginary pairs: carrier k of
    // round i takes floats 2 * (RADE_NC * i + k) and the next. Until bits are set they are zero.
    for (int i = 0; i < 3; ++i) {
        RADE_COMP X[RADE_NC];
        for (int k = 0; k < RADE_NC; ++k)
            X[k] = {tx->eoo_bits[2 * (RADE_NC * i + k)], tx->eoo_bits[2 * (RADE_NC * i + k) + 1]};
        RADE_COMP x[RADE_M];
        rade_ofdm_idft(&tx->ofdm, x, X);
        for (RADE_COMP& v : x)
            v = tx->ofdm.pilot_gain * v;
        // Limiting comes before the prefix is inserted, so that the prefix is made from the
        // limited samples.
        if (tx->bottleneck == 3)
            rade_ofdm_limit(x, RADE_M);
        rade_ofdm_insert_cp(&tx->ofdm, tx_eoo_out + RADE_NSYM * (i + 2), x);
    }
    if (tx->bpf_en)
        FilterAndLimit(tx, tx_eoo_out, n);
    return n;
}

void rade_tx_state_set_eoo_bits(rade_tx_state* tx, const float* eoo_bits)
{
    RADE_ASSERT(tx != nullptr && eoo_bits != nullptr);
    std::memcpy(tx->eoo_bits, eoo_bits, sizeof(float) * RADE_NEOO_BITS);
}

// Clears the encoder's and filter's memory; weights and end-of-over bits stay.
void rade_tx_reset(rade_tx_state* tx)
{
    RADE_ASSERT(tx != nullptr);
    rade_init_encoder(&tx->enc_state);
    if (tx->bpf_en)
        rade_bpf_reset(&tx->bpf);
}

int rade_tx_n_features_in(const rade_tx_state*) { return RADE_FEATURES_IN_OUT; }
int rade_tx_n_samples_out(const rade_tx_state*) { return RADE_NMF; }
int rade_tx_n_eoo_out(const rade_tx_state*) { return RADE_NEOO; }
int rade_tx_n_eoo_bits(const rade_tx_state* tx) { return tx->n_eoo_bits; }
