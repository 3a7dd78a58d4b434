/*
 * Puts one set of C calls in front of two modem generations. rade_open allocates a single zeroed
 * record, stores the flags in it and initialises the transmitter and receiver of the chosen
 * generation. The later calls that touch the modem test the V2 flag and forward to the matching
 * state inside that record, or give a neutral value where a generation lacks the feature. Every
 * call between rade_open and rade_close therefore works on the same record, which keeps the modem
 * state from one block to the next.
 */
#include "rade_api.h"

#include "rade_check.h"
#include "rade_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The generation is fixed by the flags stored in rade_open. Changing flags afterwards would send
// calls into a state that was left zero.
bool IsV2(const rade* r) { return (r->flags & RADE_FLAG_V2) != 0; }

void Say(const TRadeLine& l) { std::fputs(l.str(), stderr); }

void SayText(const char* text)
{
    std::fputs(text, stderr);
}

} // namespace

// Quiet is tested first and wins over both verbosity bits, and the higher level is tested before
// the lower. Flags 0x60 give 3, while 0x68 gives 0.
int rade_v2_verbosity(int flags)
{
    if (flags & RADE_FLAG_QUIET)
        return 0;
    if (flags & RADE_FLAG_V2_VERB3)
        return 3;
    if (flags & RADE_FLAG_V2_VERB2)
        return 2;
    return 0;
}

extern "C" {

void rade_initialize(void) {}
void rade_finalize(void) {}

rade* rade_open(const char* model_file, int32_t flags)
{
    // The zero fill is what keeps the generation that is not opened at zero. The block must come
    // from the malloc family because rade_close hands it to std::free.
    auto* r = static_cast<rade*>(std::calloc(1, sizeof(rade)));
    if (!r) {
        SayText("rade_open: failed to allocate memory\n");
        return nullptr;
    }
    r->flags = flags;
    r->auxdata = 1;
    r->bottleneck = 3;
    {
        char line[512];
        TRadeLine l(line, sizeof line);
        // TRadeLine::text measures its argument with strlen, so a null name has to be replaced
        // before it gets there. The name is only printed: both V1 init calls below receive nullptr
        // for a model.
        l.text("rade_open: model_file=").text(model_file ? model_file : "(null)");
        Say(l.text(" (ignored, using built-in weights)\n"));
    }

    char line[128];
    TRadeLine l(line, sizeof line);
    if (flags & RADE_FLAG_V2) {
        // The flag switches the filter off, so its sense is inverted here: flag set passes 0, flag
        // clear passes 1.
        if (rade_tx_v2_init(&r->tx_v2, (flags & RADE_FLAG_V2_NO_TX_BPF) ? 0 : 1) != 0) {
            SayText("rade_open: failed to initialize V2 transmitter\n");
            std::free(r);
            return nullptr;
        }
        if (rade_rx_v2_init(&r->rx_v2, 1) != 0) {
            SayText("rade_open: failed to initialize V2 receiver\n");
            std::free(r);
            return nullptr;
        }
        r->v2_verbose = rade_v2_verbosity(flags);
        rade_rx_v2_set_verbose(&r->rx_v2, r->v2_verbose);
        l.text("rade_open: V2 n_features_in=").integer(RADE_V2_FEATURES_IN_OUT).text(" Nmf=").integer(RADE_V2_NMF);
        Say(l.text(" Neoo=").integer(RADE_V2_NEOO).text("\n"));
        return r;
    }

    // V1 takes its bottleneck and auxdata from the record, so both fields must be set before this
    // point.
    if (rade_tx_init(&r->tx, nullptr, r->bottleneck, r->auxdata, 0) != 0) {
        SayText("rade_open: failed to initialize transmitter\n");
        std::free(r);
        return nullptr;
    }
    if (rade_rx_init(&r->rx, nullptr, r->bottleneck, r->auxdata, 1) != 0) {
        SayText("rade_open: failed to initialize receiver\n");
        std::free(r);
        return nullptr;
    }
    // V1 knows only quiet here. Without that flag the receiver keeps the level its init gave it.
    if (flags & RADE_FLAG_QUIET)
        rade_rx_set_verbose(&r->rx, 0);
    // The three statements append to one buffer, and nothing is printed until Say, so the line
    // goes out in one piece.
    l.text("rade_open: V1 n_features_in=").integer(rade_tx_n_features_in(&r->tx));
    l.text(" Nmf=").integer(rade_tx_n_samples_out(&r->tx)).text(" Neoo=").integer(rade_tx_n_eoo_out(&r->tx));
    Say(l.text(" n_eoo_bits=").integer(rade_tx_n_eoo_bits(&r->tx)).text("\n"));
    return r;
}

void rade_close(rade* r)
{
    std::free(r);
}

int32_t rade_version(void) { return 2; }
int32_t rade_version_minor(void) { return 4; }

int32_t rade_n_tx_out(rade* r)
{
    RADE_ASSERT(r != NULL);
    return IsV2(r) ? RADE_V2_NMF : rade_tx_n_samples_out(&r->tx);
}

int32_t rade_n_tx_eoo_out(rade* r)
{
    RADE_ASSERT(r != NULL);
    return IsV2(r) ? RADE_V2_NEOO : rade_tx_n_eoo_out(&r->tx);
}

int32_t rade_nin_max(rade* r)
{
    RADE_ASSERT(r != NULL);
    return IsV2(r) ? rade_rx_v2_nin_max(&r->rx_v2) : rade_rx_nin_max(&r->rx);
}

int32_t rade_nin(rade* r)
{
    RADE_ASSERT(r != NULL);
    return IsV2(r) ? rade_rx_v2_nin(&r->rx_v2) : rade_rx_nin(&r->rx);
}

// One width serves both directions: V2 asks its receiver for it, V1 its transmitter.
int32_t rade_n_features_in_out(rade* r)
{
    RADE_ASSERT(r != NULL);
    return IsV2(r) ? rade_rx_v2_n_features_out(&r->rx_v2) : rade_tx_n_features_in(&r->tx);
}

// Zero under V2 tells the caller that there is no payload to set or to receive.
int32_t rade_n_eoo_bits(rade* r)
{
    RADE_ASSERT(r != NULL);
    return IsV2(r) ? 0 : rade_tx_n_eoo_bits(&r->tx);
}

void rade_tx_set_eoo_bits(rade* r, const float* eoo_bits)
{
    RADE_ASSERT(r != NULL);
    RADE_ASSERT(eoo_bits != NULL);
    // Into the V1 transmitter whichever generation is open: V2 sends no payload.
    rade_tx_state_set_eoo_bits(&r->tx, eoo_bits);
}

int32_t rade_tx(rade* r, RADE_COMP* tx_out, const float* features_in)
{
    RADE_ASSERT(r != NULL);
    RADE_ASSERT(features_in != NULL);
    RADE_ASSERT(tx_out != NULL);
    return IsV2(r) ? rade_tx_v2_process(&r->tx_v2, tx_out, features_in)
                   : rade_tx_process(&r->tx, tx_out, features_in);
}

int32_t rade_tx_eoo(rade* r, RADE_COMP* tx_eoo_out)
{
    RADE_ASSERT(r != NULL);
    RADE_ASSERT(tx_eoo_out != NULL);
    return IsV2(r) ? rade_tx_v2_eoo(&r->tx_v2, tx_eoo_out) : rade_tx_state_eoo(&r->tx, tx_eoo_out);
}

// The receiver's result is a set of bits, so features and end of over are tested separately and
// one call can report both. The return value is the number of features written, or 0 when this
// block produced none. Under V2 eoo_out is left untouched.
int32_t rade_rx(rade* r, float* features_out, int32_t* has_eoo_out, float* eoo_out, const RADE_COMP* rx_in)
{
    RADE_ASSERT(r != NULL);
    RADE_ASSERT(features_out != NULL);
    RADE_ASSERT(rx_in != NULL);
    int result = 0;
    int n_features = 0;
    if (IsV2(r)) {
        result = rade_rx_v2_process(&r->rx_v2, features_out, rx_in);
        n_features = rade_rx_v2_n_features_out(&r->rx_v2);
    } else {
        // Without a payload output the payload goes nowhere; the flag still tells.
        float discard[RADE_NEOO_BITS];
        result = rade_rx_process(&r->rx, features_out, eoo_out ? eoo_out : discard, rx_in);
        n_features = rade_rx_n_features_out(&r->rx);
    }
    // Written on every call that passes the pointer, so a 1 from an earlier block does not linger.
    if (has_eoo_out)
        *has_eoo_out = (result & RADE_RX_EOO) ? 1 : 0;
    return (result & RADE_RX_FEATURES) ? n_features : 0;
}

int32_t rade_sync(rade* r)
{
    RADE_ASSERT(r != NULL);
    // The V2 receiver keeps a state value rather than a flag; every state other than RADE_V2_SYNC
    // reads as 0.
    return IsV2(r) ? (r->rx_v2.state == RADE_V2_SYNC ? 1 : 0) : rade_rx_sync(&r->rx);
}

float rade_freq_offset(rade* r)
{
    RADE_ASSERT(r != NULL);
    return IsV2(r) ? r->rx_v2.freq_offset : rade_rx_freq_offset(&r->rx);
}

float rade_snrdB_3k_est(rade* r)
{
    RADE_ASSERT(r != NULL);
    return IsV2(r) ? r->rx_v2.snr_db : rade_rx_snrdB_3k_est(&r->rx);
}

// V1 gives 0 here, which a caller cannot tell from a measured offset of zero.
float rade_clock_offset_ppm(rade* r)
{
    RADE_ASSERT(r != NULL);
    return IsV2(r) ? rade_rx_v2_clock_offset_ppm(&r->rx_v2) : 0.0f;
}

int32_t rade_mistune(rade* r)
{
    RADE_ASSERT(r != NULL);
    return IsV2(r) ? rade_rx_v2_mistune(&r->rx_v2) : 0;
}

void rade_get_stats(rade* r, rade_stats* stats)
{
    RADE_ASSERT(r != NULL);
    RADE_ASSERT(stats != NULL);
    // Clearing first means a V1 caller gets zeros instead of old contents. That includes sync, so
    // under V1 the lock has to be read through rade_sync.
    std::memset(stats, 0, sizeof(*stats));
    if (!IsV2(r))
        return;
    const rade_rx_v2_state& rx = r->rx_v2;
    stats->sync = rx.state == RADE_V2_SYNC ? 1 : 0;
    stats->timing = rx.timing;
    stats->delta_hat = rx.delta_hat;
    stats->freq_offset = rx.freq_offset;
    stats->agc_gain = rx.agc_gain;
    stats->snr_db = rx.snr_db;
}

// Takes effect on V1 only; under V2 the call does nothing.
void rade_set_disable_unsync(rade* r, float seconds)
{
    RADE_ASSERT(r != NULL);
    if (!IsV2(r))
        rade_rx_set_disable_unsync(&r->rx, seconds);
}

// The reverse case: this and the data symbol calls below act on V2 only.
void rade_rx_set_agc(rade* r, int32_t on)
{
    RADE_ASSERT(r != NULL);
    if (IsV2(r))
        rade_rx_v2_set_agc(&r->rx_v2, on);
}

void rade_tx_set_data_symbol(rade* r, float value)
{
    RADE_ASSERT(r != NULL);
    if (IsV2(r))
        rade_tx_v2_set_data_symbol(&r->tx_v2, value);
}

float rade_rx_get_data_symbol(rade* r)
{
    RADE_ASSERT(r != NULL);
    return IsV2(r) ? rade_rx_v2_get_data_symbol(&r->rx_v2) : 0.0f;
}

} // extern "C"
