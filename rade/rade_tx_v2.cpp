/*
 * Builds one modem frame by packing four feature frames with the data symbol, encoding them into
 * latents and modulating those; the end-of-over frame skips the encoder and is copied out ready
 * made. Initialisation must succeed first, since it loads the weights, the modulator tables and
 * the filter. Both outputs share one filter record when the filter is on.
 */
#include "rade_tx_v2.h"

#include "rade_check.h"
#include "rade_speech.h"
#include "rade_weights.h"

#include <cstring>

int rade_tx_v2_init(rade_tx_v2_state* tx, int bpf_en, const rade_enc_model* weights)
{
    RADE_ASSERT(tx != nullptr);
    std::memset(static_cast<void*>(tx), 0, sizeof(*tx));
    tx->arch = opus_select_arch();
    rade_v2_ofdm_init(&tx->ofdm);
    if (weights)
        tx->enc_model = *weights;
    else if (init_radeencv2(&tx->enc_model, radeencv2_arrays) != 0)
        return -1;
    // Reached only once the weights are in place. After a -1 return the encoder state, data symbol
    // and filter have not been set up, so the record must not be used.
    rade_init_encoder_v2(&tx->enc_state);
    tx->data_symbol = -1.0f;
    tx->bpf_en = bpf_en;
    if (bpf_en)
        rade_bpf_init(&tx->bpf, rade_bpf_params(TRadeBpfUser::V2Tx));
    return 0;
}

int rade_tx_v2_process(rade_tx_v2_state* tx, RADE_COMP* tx_out, const float* features_in)
{
    RADE_ASSERT(tx != nullptr && tx_out != nullptr && features_in != nullptr);
    float in[RADE_FEATURE_WIDTH];
    int k = 0;
    // Each frame advances 36 floats in the source but gives only its first RADE_NB_FEATURES values
    // plus the data symbol, packed without gaps.
    for (int f = 0; f < RADE_V2_FRAMES; ++f) {
        const float* frame = features_in + RADE_TOTAL_FEATURES * f;
        for (int c = 0; c < RADE_NB_FEATURES; ++c)
            in[k++] = frame[c];
        in[k++] = tx->data_symbol;
    }
    float latents[RADE_V2_NLATENTS];
    rade_core_encoder_v2(&tx->enc_state, &tx->enc_model, latents, in, tx->arch);
    const int n = rade_v2_ofdm_mod_frame(&tx->ofdm, tx_out, latents);
    if (tx->bpf_en)
        rade_bpf_process(&tx->bpf, tx_out, tx_out, n);
    return n;
}

int rade_tx_v2_eoo(rade_tx_v2_state* tx, RADE_COMP* tx_eoo_out)
{
    RADE_ASSERT(tx != nullptr && tx_eoo_out != nullptr);
    int n = 0;
    const RADE_COMP* eoo = rade_v2_ofdm_get_eoo(&tx->ofdm, &n);
    // The copy keeps the prebuilt frame intact, because the filter below works in place.
    std::memcpy(tx_eoo_out, eoo, sizeof(RADE_COMP) * std::size_t(n));
    if (tx->bpf_en)
        rade_bpf_process(&tx->bpf, tx_eoo_out, tx_eoo_out, n);
    return n;
}

void rade_tx_v2_set_data_symbol(rade_tx_v2_state* tx, float value)
{
    RADE_ASSERT(tx != nullptr);
    tx->data_symbol = value;
}
