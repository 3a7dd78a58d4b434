/*
 * Runs the V1 receiver as a state machine over one sliding sample buffer. A call of
 * rade_rx_process shifts in exactly rx->nin samples, then either looks for pilots in the whole
 * buffer or, in sync, refines the known position tmax and frequency fmax, demodulates one frame
 * and decodes it or hands out the end-of-over payload. The state moves on last, from the check
 * results of the same call, so a frame that ends sync still delivers its output. Because nin can
 * change with a call, callers must read it again before the next one.
 */
#include "rade_rx.h"

#include "rade_check.h"
#include "rade_line.h"
#include "rade_weights.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace {

constexpr int kSyncHold = 25;             // frames (3 s) of failed checks before sync is lost
constexpr int kUwPeriod = 8;              // frames per unique-word check
constexpr int kUwFailErrors = 8;          // errors in a period that drop sync
constexpr int kCandidateWindow = 31;      // samples a confirmation may move
// valid_count starts at 1 on the first detection, so the counts run 1, 2, 3 and the fourth
// agreeing detection in a row enters sync.
constexpr int kConfirmations = 3;
constexpr int kDemodSpan = RADE_NEOO;     // samples the demodulator takes from its start
constexpr int kGroups = RADE_FRAMES_PER_MODEM_FRAME / RADE_FRAMES_PER_STEP;

// Where the frame found at refined position t is demodulated from: its own
// pilot, unless its cyclic prefix has already left the buffer (only on the first
// frame in sync, when the search found it that early); then the next frame, which
// is wholly in the buffer.
int DemodPosition(int t) { return t >= RADE_NCP ? t : t + RADE_NMF; }

const char* StateName(int state)
{
    switch (state) {
    case RADE_RX_SEARCH: return "search";
    case RADE_RX_CANDIDATE: return "candidate";
    default: return "sync";
    }
}

// Splits one frame's latents into kGroups decoder steps. The decoder state carries over from step
// to step and from call to call, so frames must arrive here in order.
void Decode(rade_rx_state* rx, float* features_out, const float* latents)
{
    // Only the first RADE_NB_FEATURES floats of a feature frame are copied in below; the rest of
    // its RADE_TOTAL_FEATURES must read zero.
    std::memset(features_out, 0, sizeof(float) * RADE_FEATURES_IN_OUT);
    // Sized for the wider layout, with an auxiliary value after each frame's features;
    // num_features is the stride actually in use. Without auxdata, index RADE_NB_FEATURES would be
    // the second frame's first feature, hence the auxdata test below.
    float out[RADE_FRAMES_PER_STEP * (RADE_NB_FEATURES + 1)];
    for (int g = 0; g < kGroups; ++g) {
        rade_core_decoder(&rx->dec_state, &rx->dec_model, out, latents + RADE_LATENTS * g, rx->arch);
        for (int f = 0; f < RADE_FRAMES_PER_STEP; ++f)
            std::memcpy(features_out + RADE_TOTAL_FEATURES * (RADE_FRAMES_PER_STEP * g + f),
                        out + rx->num_features * f, sizeof(float) * RADE_NB_FEATURES);
        // The transmitter sends -1 in every frame's auxiliary slot; one look per step.
        if (rx->auxdata && out[RADE_NB_FEATURES] > 0.0f)
            ++rx->uw_errors;
    }
}

// y[i] = x[start + i] phase e^(-j 2 pi fmax (i + 1) / Fs); the phase moves on by
// the whole 1152 samples.
void CorrectFrequency(rade_rx_state* rx, RADE_COMP* y, int start)
{
    // A signal 10 Hz high is turned back by 0.45 degrees per sample. The oscillator runs in double
    // so that rounding stays small over the 1152 multiplications.
    const double w = -2.0 * std::numbers::pi * double(rx->fmax) / RADE_FS;
    const std::complex<double> rot(std::cos(w), std::sin(w));
    std::complex<double> ph(rx->phase.real, rx->phase.imag);
    for (int i = 0; i < kDemodSpan; ++i) {
        ph *= rot;
        const RADE_COMP p{float(ph.real()), float(ph.imag())};
        y[i] = rx->rx_buf[start + i] * p;
    }
    // Repeated multiplication lets the magnitude drift from 1, which would slowly scale later
    // frames. A zero or non-finite phase cannot be rescaled and restarts at 1.
    const double m = std::abs(ph);
    if (m > 0.0 && std::isfinite(m))
        ph /= m;
    else
        ph = 1.0;
    rx->phase = {float(ph.real()), float(ph.imag())};
}

// Setting nin here also takes back a timing slip that the same call has just asked for, since the
// slip belongs to a tracked position that is now given up.
void ToSearch(rade_rx_state* rx)
{
    rx->state = RADE_RX_SEARCH;
    rx->nin = RADE_NMF;
}

} // namespace

int rade_rx_init(rade_rx_state* rx, const rade_dec_model* weights, int bottleneck, int auxdata, int bpf_en)
{
    RADE_ASSERT(rx != nullptr);
    std::memset(static_cast<void*>(rx), 0, sizeof(*rx));
    rx->bottleneck = bottleneck;
    rx->auxdata = auxdata;
    // Stride of the decoder's output per feature frame. It also sizes the network when the
    // built-in weights are bound, so it must be set before that.
    rx->num_features = auxdata ? RADE_NB_FEATURES + 1 : RADE_NB_FEATURES;
    rx->bpf_en = bpf_en;
    rx->amp_norm = 1;
    // Half the 32-sample prefix: the transform windows start in the middle of it, which leaves 16
    // samples of room for timing error either way.
    rx->time_offset = -16;
    rx->verbose = 2;
    rx->arch = opus_select_arch();

    rade_ofdm_init(&rx->ofdm, bottleneck);
    rade_acq_init(&rx->acq, &rx->ofdm, 100.0f, 2.5f);

    if (weights) {
        rx->dec_model = *weights;
    } else if (init_radedec(&rx->dec_model, radedec_arrays, RADE_FRAMES_PER_STEP * rx->num_features) != 0) {
        // nin is still 0 at this point, so a receiver whose weights did not bind fails the nin
        // assertion in rade_rx_process.
        return -1;
    }
    rade_init_decoder(&rx->dec_state);

    if (bpf_en)
        rade_bpf_init(&rx->bpf, rade_bpf_params(TRadeBpfUser::V1Rx));

    rx->state = RADE_RX_SEARCH;
    rx->nin = RADE_NMF;
    rx->frame_counter = 1;
    rx->phase = {1.0f, 0.0f};
    rx->sync_hold = kSyncHold;
    rx->uw_period = kUwPeriod;
    return 0;
}

// Goes back to searching but keeps the configuration, the weights, the frame counter, tmax and
// fmax. The next search call overwrites tmax and fmax before it uses them.
void rade_rx_reset(rade_rx_state* rx)
{
    RADE_ASSERT(rx != nullptr);
    rx->nin = RADE_NMF;
    rx->state = RADE_RX_SEARCH;
    rx->valid_count = 0;
    rx->synced_count = 0;
    rx->uw_errors = 0;
    rx->phase = {1.0f, 0.0f};
    rx->snrdB_3k_est = 0.0f;
    rade_init_decoder(&rx->dec_state);
    if (rx->bpf_en)
        rade_bpf_reset(&rx->bpf);
    // Old samples would otherwise still be searched for the next two calls, until 960 at a time
    // have pushed all 2112 out.
    std::memset(rx->rx_buf, 0, sizeof rx->rx_buf);
}

rade_rx_span rade_rx_sync_span(int tmax_in)
{
    // These limits, the end excluded, must stay equal to the timing range rade_rx_process gives
    // rade_acq_refine; otherwise its assertion checks the wrong window.
    const int t_lo = std::max(tmax_in - 8, 0);
    const int t_end = tmax_in + 8;
    rade_rx_span s{t_lo, t_end - 1 + RADE_ACQ_PAIR_SPAN - 1};
    // Each outcome is tried because the demodulation start jumps at RADE_NCP: t = 32 reads from
    // sample 0, while t = 31 moves to 991 and reads samples 959 to 2110, just inside the buffer.
    for (int t = t_lo; t < t_end; ++t) {
        const int d = DemodPosition(t);
        s.first = std::min(s.first, d - RADE_NCP);
        s.last = std::max(s.last, d - RADE_NCP + kDemodSpan - 1);
    }
    return s;
}

int rade_rx_format_status(const rade_rx_state* rx, int state, int valid, int eoo, char* out, std::size_t size)
{
    // In sync, tmax is shown after any slip, so it is where the next frame is expected, while
    // valid_count is shown before this call's state step.
    TRadeLine l(out, size);
    l.integer(rx->frame_counter, 3).text(" state: ").text(StateName(state), 10).text(" valid: ").integer(valid);
    l.text(" ").integer(eoo).text(" ").integer(rx->valid_count, 2).text(" Dthresh: ");
    l.fixed(rx->acq.Dthresh, 8, 2).text(" ");
    l.text("Dtmax12: ").fixed(rx->acq.Dtmax12, 8, 2).text(" ").fixed(rx->acq.Dtmax12_eoo, 8, 2);
    l.text(" tmax: ").integer(rx->tmax, 4).text(" fmax: ").fixed(rx->fmax, 6, 2);
    l.text(" SNRdB: ").fixed(rx->snrdB_3k_est, 5, 2);
    if (rx->auxdata && state == RADE_RX_SYNC)
        l.text(" uw_err: ").integer(rx->uw_errors);
    l.text("\n");
    return int(l.length());
}

int rade_rx_process(rade_rx_state* rx, float* features_out, float* eoo_out, const RADE_COMP* rx_in)
{
    RADE_ASSERT(rx != nullptr && features_out != nullptr && rx_in != nullptr);
    // Kept apart because rx->nin is rewritten below for the next call.
    const int nin = rx->nin;
    RADE_ASSERT(nin > 0 && nin <= RADE_RX_NIN_MAX);

    // The newest samples at the end of the buffer.
    std::memmove(rx->rx_buf, rx->rx_buf + nin, sizeof(RADE_COMP) * std::size_t(RADE_RX_BUF - nin));
    RADE_COMP* tail = rx->rx_buf + RADE_RX_BUF - nin;
    if (rx->bpf_en)
        rade_bpf_process(&rx->bpf, tail, rx_in, nin);
    else
        std::memcpy(tail, rx_in, sizeof(RADE_COMP) * std::size_t(nin));

    const int state = rx->state;
    int valid = 0;
    int eoo = 0;
    int uw_fail = 0;
    int result = 0;

    if (state == RADE_RX_SYNC) {
        const rade_rx_span span = rade_rx_sync_span(rx->tmax);
        RADE_ASSERT(span.first >= 0 && span.last < RADE_RX_BUF);

        // The refined timing is taken as it is, but frequency moves only a tenth of the way: from
        // 10.0 Hz, a refined 11.0 Hz gives 10.1 Hz.
        int t = rx->tmax;
        float f = rx->fmax;
        rade_acq_refine(&rx->acq, rx->rx_buf, &t, &f, std::max(rx->tmax - 8, 0), rx->tmax + 8, rx->fmax - 1.0f,
                        rx->fmax + 1.0f, 0.1f);
        rx->tmax = t;
        rx->fmax = 0.9f * rx->fmax + 0.1f * f;

        valid = rade_acq_check_pilots(&rx->acq, rx->rx_buf, rx->tmax, rx->fmax, &eoo);

        // The frame is demodulated where its pilot was found; the slip below only
        // moves where the next call finds the next one.
        const int demod_at = DemodPosition(rx->tmax);

        // Keeps the pilot away from the buffer's ends as the clocks drift. At tmax 810 the next
        // pilot would lie at 1770; taking in 1120 samples instead of 960 puts it at 650, which is
        // 810 - 160. At 100, taking in 800 puts it at 260.
        rx->nin = RADE_NMF;
        if (rx->tmax >= RADE_NMF - RADE_M) {
            rx->nin = RADE_NMF + RADE_M;
            rx->tmax -= RADE_M;
        } else if (rx->tmax < RADE_M) {
            rx->nin = RADE_NMF - RADE_M;
            rx->tmax += RADE_M;
        }

        ++rx->synced_count;
        // Runs before this frame is decoded, so its errors count towards the next period. The
        // first check, on the eighth frame in sync, therefore sees the errors of the seven before
        // it.
        if (rx->synced_count % rx->uw_period == 0) {
            uw_fail = rx->uw_errors >= kUwFailErrors;
            rx->uw_errors = 0;
        }

        RADE_COMP y[kDemodSpan];
        const int start = demod_at - RADE_NCP;
        RADE_ASSERT(start >= 0 && start + kDemodSpan <= RADE_RX_BUF);
        CorrectFrequency(rx, y, start);

        float latents[RADE_NLATENTS];
        float snr = 0.0f;
        if (eoo) {
            RADE_ASSERT(eoo_out != nullptr);
            rade_ofdm_demod_frame(&rx->ofdm, eoo_out, y, rx->time_offset, 1, rx->amp_norm, nullptr);
            result |= RADE_RX_EOO;
        } else {
            rade_ofdm_demod_frame(&rx->ofdm, latents, y, rx->time_offset, 0, rx->amp_norm, &snr);
            // Smoothed from 0 after init or reset, so the reading climbs slowly: a steady 10 dB
            // shows 1.0 after the first frame and 1.9 after the second.
            rx->snrdB_3k_est = 0.9f * rx->snrdB_3k_est + 0.1f * snr;
            Decode(rx, features_out, latents);
            result |= RADE_RX_FEATURES;
        }
    } else {
        int t = 0;
        float f = 0.0f;
        valid = rade_acq_detect_pilots(&rx->acq, rx->rx_buf, &t, &f);
        rx->tmax = t;
        rx->fmax = f;
    }

    if (rx->verbose == 2 || (rx->verbose == 1 && state != RADE_RX_SYNC)) {
        char line[256];
        rade_rx_format_status(rx, state, valid, eoo, line, sizeof line);
        std::fputs(line, stderr);
    }

    switch (state) {
    case RADE_RX_SEARCH:
        if (valid) {
            rx->tmax_candidate = rx->tmax;
            rx->valid_count = 1;
            rx->state = RADE_RX_CANDIDATE;
        } else {
            rx->nin = RADE_NMF;
        }
        break;
    case RADE_RX_CANDIDATE:
        // The two positions are comparable because nin stays at 960 while searching and
        // confirming, so a steady signal's pilot returns to the same place in the buffer.
        if (!valid || std::abs(rx->tmax - rx->tmax_candidate) > kCandidateWindow) {
            ToSearch(rx);
        } else if (rx->valid_count < kConfirmations) {
            ++rx->valid_count;
        } else {
            // Sync starts with a fresh decoder and fresh counters, so nothing from an earlier over
            // leaks into this one. No features come out until the next call.
            rade_init_decoder(&rx->dec_state);
            rx->synced_count = 0;
            rx->uw_errors = 0;
            rx->valid_count = rx->sync_hold;
            int t = rx->tmax;
            float f = rx->fmax;
            rade_acq_refine(&rx->acq, rx->rx_buf, &t, &f, std::max(rx->tmax - 1, 0), rx->tmax + 2,
                            rx->fmax - 10.0f, rx->fmax + 10.0f, 0.25f);
            rx->tmax = t;
            rx->fmax = f;
            rx->state = RADE_RX_SYNC;
        }
        break;
    default: {
        // A frame lasts 0.12 s, so 10 s becomes 83 frames and the hold applies from the 84th.
        const bool hold = rx->disable_unsync_s > 0.0f &&
                          rx->synced_count > int(std::floor(rx->disable_unsync_s * RADE_FS / RADE_NMF));
        if (hold) {
            // While held, neither an EOO frame, unique-word errors nor failed checks end sync;
            // valid_count may run below zero.
            rx->valid_count = valid ? rx->sync_hold : rx->valid_count - 1;
        } else if (eoo || uw_fail) {
            ToSearch(rx);
        } else if (valid) {
            // One good check restores the full allowance, so only an unbroken run of sync_hold
            // failures reaches zero.
            rx->valid_count = rx->sync_hold;
        } else if (--rx->valid_count <= 0) {
            ToSearch(rx);
        }
        break;
    }
    }
    ++rx->frame_counter;
    return result;
}

int rade_rx_nin(const rade_rx_state* rx) { return rx->nin; }
int rade_rx_nin_max(const rade_rx_state*) { return RADE_RX_NIN_MAX; }
int rade_rx_n_features_out(const rade_rx_state*) { return RADE_FEATURES_IN_OUT; }
int rade_rx_n_eoo_bits(const rade_rx_state*) { return RADE_NEOO_BITS; }
int rade_rx_sync(const rade_rx_state* rx) { return rx->state == RADE_RX_SYNC; }
float rade_rx_snrdB_3k_est(const rade_rx_state* rx) { return rx->snrdB_3k_est; }
float rade_rx_freq_offset(const rade_rx_state* rx) { return rx->fmax; }
void rade_rx_set_disable_unsync(rade_rx_state* rx, float seconds) { rx->disable_unsync_s = seconds; }
void rade_rx_set_verbose(rade_rx_state* rx, int verbose) { rx->verbose = verbose; }
// Adds to the count Decode keeps, so errors found by the caller weigh in the same periodic check
// and are cleared with it.
void rade_rx_sum_uw_errors(rade_rx_state* rx, int errors) { rx->uw_errors += errors; }
