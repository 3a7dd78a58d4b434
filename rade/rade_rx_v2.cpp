/*
 * Runs the V2 receiver, which finds symbols without pilots, by correlating the cyclic prefix with
 * the samples RADE_V2_M later. A call of rade_rx_v2_process cleans and levels nin samples, appends
 * them to a short window and a longer history, and updates the smoothed correlation Rs, from which
 * timing, frequency offset and SNR follow. While idle, Search waits for a steady peak and then
 * calls Acquire; in sync, Track follows the peak, demodulates one symbol per call and decodes
 * pairs of symbols. Rs keeps running in both states, and must be shifted whenever a call's size
 * differs from RADE_V2_NIN.
 */
#include "rade_rx_v2.h"

#include "rade_check.h"
#include "rade_line.h"
#include "rade_speech.h"
#include "rade_weights.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace {

using cd = std::complex<double>;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kFs = 8000.0;

// Applied per sample, so the power estimate averages over about 800 samples, or 100 ms. The two
// factors add up to 1, as do the kCorr pair's.
constexpr float kAgcKeep = 0.99875f;
constexpr float kAgcTake = 0.00125f;
constexpr float kAgcMin = 0.1f;
constexpr float kAgcMax = 10.0f;
constexpr float kCorrKeep = 0.95f;
constexpr float kCorrTake = 0.05f;
// Compared with the peak of Rs, whose magnitude cannot exceed 1 because each correlation is
// divided by the energy of both of its halves.
constexpr float kPresent = 0.38f;
constexpr float kClearRatio = 4.0f;
constexpr float kLowRho = 0.08f;
constexpr float kWrongCarrierRho = -0.05f;
constexpr int kAcquireCalls = 5;
constexpr int kInconsistentCalls = 5;
constexpr float kMaxTimingJump = 32.0f;
constexpr float kMaxFreqJump = 5.0f;
// In samples per call; over a 160-sample symbol this limits the tracked clock error to 250 ppm.
constexpr float kMaxClockRate = 0.04f;
constexpr float kEooThreshold = 0.75f;
constexpr int kMistuneWindow = 100;
constexpr int kMistuneMinCount = 50;
// The correlation's offsets start here in the window; a symbol is taken 8 samples
// after its start, so from offset + 128.
constexpr int kCorrBase = RADE_V2_M - RADE_V2_DFT_LEAD;  // 120
constexpr int kTakeOffset = RADE_V2_M;                 // 128
constexpr int kRhoSpan = 2560;
constexpr int kRhoLag = RADE_V2_NMF;
// The mistune probes sit one carrier beyond the outer carriers.
constexpr double kMistuneProbeHz = (RADE_V2_NC / 2 + 0.5) * RADE_V2_SPACING_HZ;  // 468.75
// The angle's zero: the two probes equally strong.
constexpr double kMistuneAngleZeroDeg = 45.0 - 1.74 / 0.125;

void Say(const rade_rx_v2_state* rx, const TRadeLine& line)
{
    if (rx->verbose != 0)
        std::fputs(line.str(), stderr);
}

// Rs follows the symbols: a call of n samples moves them by 160 - n offsets.
void RotateCorrelation(rade_rx_v2_state* rx, int n)
{
    // The double modulo keeps the shift non-negative for short calls. After 200 samples a peak at
    // offset 100 moves to 60; after 120 samples one at 60 moves to 100, matching the 40-sample
    // steps Track applies to timing.
    const int shift = ((n - RADE_V2_NIN) % RADE_V2_RX_NCORR + RADE_V2_RX_NCORR) % RADE_V2_RX_NCORR;
    if (shift != 0)
        std::rotate(rx->Rs, rx->Rs + shift, rx->Rs + RADE_V2_RX_NCORR);
}

void Correlate(rade_rx_v2_state* rx)
{
    // Neighbouring offsets share all but one of their products, so the products are formed once
    // here and only summed below.
    constexpr int kTerms = RADE_V2_RX_NCORR + RADE_V2_NCP - 1;
    cd prod[kTerms];
    double energy[kTerms];
    const RADE_COMP* x = rx->buf + kCorrBase;
    for (int n = 0; n < kTerms; ++n) {
        const cd a(x[n].real, x[n].imag);
        const cd b(x[n + RADE_V2_M].real, x[n + RADE_V2_M].imag);
        prod[n] = a * std::conj(b);
        energy[n] = std::norm(a) + std::norm(b);
    }
    // best starts below any magnitude, so offset 0 wins at first, and equal peaks keep the
    // earliest offset.
    int peak = 0;
    float best = -1.0f;
    float least = 1e30f;
    for (int i = 0; i < RADE_V2_RX_NCORR; ++i) {
        cd num = 0.0;
        // The small start value makes pure silence give a correlation of 0 instead of 0 / 0.
        double den = 1e-12;
        for (int j = 0; j < RADE_V2_NCP; ++j) {
            num += prod[i + j];
            den += energy[i + j];
        }
        const cd ry = 2.0 * num / den;
        RADE_COMP& rs = rx->Rs[i];
        rs = {kCorrKeep * rs.real + kCorrTake * float(ry.real()), kCorrKeep * rs.imag + kCorrTake * float(ry.imag())};
        const float m = std::sqrt(rade_norm2(rs));
        if (m > best)
            best = m, peak = i;
        least = std::min(least, m);
    }
    rx->delta_hat = float(peak);
    rx->Ry_max = best;
    rx->Ry_min = least;
    rx->sig = best > kPresent;
    // A true prefix peak stands out from the other offsets, while a steady tone correlates at all
    // of them and gives a ratio near 1.
    rx->clear = best / (least + 1e-12f) >= kClearRatio;

    // The clamp keeps the logarithm finite at both ends. A peak of 0.5 means equal signal and
    // noise, 0 dB, which the bandwidth, slope and offset terms turn into about -2.7 dB.
    const double rho = std::clamp(double(best), 1e-6, 0.999999);
    rx->snr_db = float((10.0 * std::log10(rho / (1.0 - rho)) - rx->snr_bw_db) * rx->snr_slope + rx->snr_offset);
    // An offset f turns the signal by f * 128 / 8000 of a circle between the two copies, so 10 Hz
    // shows as 57.6 degrees. The angle wraps beyond 31.25 Hz either way, so a signal a whole
    // carrier off looks correctly tuned here; MeasureRho tells the two apart.
    const RADE_COMP p = rx->Rs[peak];
    // + 0: no correlation at all reads 0, not -0.
    rx->f_peak = float(-std::atan2(p.imag, p.real) * kFs / (kTwoPi * RADE_V2_M)) + 0.0f;
}

// Frequency-corrected correlation of the history with itself one modem frame
// earlier, over the mean energy: a signal one carrier off comes out negative.
void MeasureRho(rade_rx_v2_state* rx, float f)
{
    const RADE_COMP* now = rx->hist + RADE_V2_RX_HIST - kRhoSpan;
    const RADE_COMP* before = now - kRhoLag;
    cd c = 0.0;
    double e = 0.0;
    for (int n = 0; n < kRhoSpan; ++n) {
        const cd a(now[n].real, now[n].imag);
        const cd b(before[n].real, before[n].imag);
        c += a * std::conj(b);
        e += std::norm(a) + std::norm(b);
    }
    // Takes out the turn that the offset f alone causes over the lag, so that the real part of a
    // correctly tuned signal is not reduced by it.
    c *= std::polar(1.0, -kTwoPi * double(f) * kRhoLag / kFs);
    // Lies between -1 and 1. Silence gives 0, which also counts as low_rho.
    rx->rho = float(c.real() / (0.5 * e + 1e-12));
    rx->low_rho = rx->rho < kLowRho;
}

// Energy of the history at one carrier beyond each edge of the band: a signal
// tuned one carrier high puts its top carrier on the upper probe.
void AccumulateMistune(rade_rx_v2_state* rx)
{
    const RADE_COMP* h = rx->hist + RADE_V2_RX_HIST - kRhoSpan;
    double e[2];
    for (int side = 0; side < 2; ++side) {
        // With f_peak at 0 and the default mean of 1468.75 Hz, the probes sit at 1000 and 1937.5
        // Hz.
        const double f = double(rx->f_mean_hz) + double(rx->f_peak) + (side ? kMistuneProbeHz : -kMistuneProbeHz);
        const cd rot = std::polar(1.0, -kTwoPi * f / kFs);
        cd ph = 1.0;
        cd c = 0.0;
        // A single-frequency transform over 320 ms, narrow enough to respond to little beyond
        // about 3 Hz around the probe.
        for (int n = 0; n < kRhoSpan; ++n) {
            c += cd(h[n].real, h[n].imag) * ph;
            ph *= rot;
        }
        e[side] = std::norm(c);
    }
    rx->mistune_lo += e[0];
    rx->mistune_hi += e[1];
    ++rx->mistune_count;
    // Works out to (angle - 45) / 8 in degrees: equal energies give 0, and energy on the upper
    // probe alone gives 5.625.
    const double angle = std::atan2(rx->mistune_hi, rx->mistune_lo) * 180.0 / std::numbers::pi - kMistuneAngleZeroDeg;
    rx->mistune_value = float(angle * 0.125 - 1.74);
    // No verdict before 50 calls. After that a side is named once the angle is more than 8 degrees
    // from 45, which takes about a third more energy on one probe than on the other.
    if (rx->mistune_count >= kMistuneMinCount)
        rx->mistune = std::fabs(rx->mistune_value) > 1.0f ? (rx->mistune_value > 0.0f ? 1 : -1) : 0;
}

void StartMistuneWindow(rade_rx_v2_state* rx)
{
    if (!rx->mistune_en)
        return;
    // A window still running is only extended and keeps its sums; a new one starts from nothing.
    if (rx->mistune_window == 0) {
        rx->mistune_count = 0;
        rx->mistune_hi = rx->mistune_lo = 0.0;
        rx->mistune_value = 0.0f;
        rx->mistune = 0;
    }
    rx->mistune_window = kMistuneWindow;
}

// Leaves Rs as it is, so a signal that is still there can be acquired again after kAcquireCalls
// clear calls. The tracking fields are left for Acquire to reset.
void ToIdle(rade_rx_v2_state* rx)
{
    rx->state = RADE_V2_IDLE;
    rx->nin = RADE_V2_NIN;
    rx->clear_count = 0;
}

// Starts tracking from the current peak, with no memory of an earlier over. The first symbol is
// taken in the next call, and decoding waits until two symbols are in.
void Acquire(rade_rx_v2_state* rx)
{
    rx->state = RADE_V2_SYNC;
    ++rx->n_acq;
    rx->timing = rx->delta_hat;
    rx->clock_rate = 0.0f;
    rx->freq_offset = rx->f_peak;
    rx->score[0] = rx->score[1] = 0.0f;
    rx->parity = 0;
    rx->eoo_metric = 0.0f;
    // Starts at the current value rather than 0, so the wrong-carrier test in Track begins from
    // what has just been measured.
    rx->rho_smooth = rx->rho;
    rx->nosig_count = rx->incons_count = 0;
    rx->sym_count = 0;
    rx->osc_phase = 0.0;
    std::memset(rx->vals, 0, sizeof rx->vals);
    rx->mistune = 0;
    rx->mistune_window = 0;
    rade_init_decoder_v2(&rx->dec_state);
    char line[128];
    TRadeLine l(line, sizeof line);
    l.text("sync: acquired n_acq=").integer(rx->n_acq).text(" delta_hat=").fixed(rx->delta_hat, 0, 0);
    l.text(" freq_offset=").fixed(rx->freq_offset, 0, 2).text(" Hz\n");
    Say(rx, l);
}

// One symbol from the window, frequency-corrected on the running oscillator.
void TakeSymbol(rade_rx_v2_state* rx, RADE_COMP y[RADE_V2_NSYM])
{
    const int sym_len = RADE_V2_NSYM;
    // Rounded to the nearest sample: a timing of 100.4 starts the symbol at 228.
    const int st = int(std::floor(rx->timing + 0.5f)) + kTakeOffset;
    RADE_ASSERT(st >= 0 && st + sym_len <= RADE_V2_RX_BUF_SIZE);
    const double w = -kTwoPi * double(rx->freq_offset) / kFs;
    // osc_phase belongs to the newest sample in the window, so the phase is stepped back from
    // there to sample st. This keeps symbols continuous in phase even when calls differ in size.
    cd ph = std::polar(1.0, rx->osc_phase - w * double(RADE_V2_RX_BUF_SIZE - 1 - st));
    const cd rot = std::polar(1.0, w);
    for (int i = 0; i < sym_len; ++i) {
        const cd v = cd(rx->buf[st + i].real, rx->buf[st + i].imag) * ph;
        y[i] = {float(v.real()), float(v.imag())};
        ph *= rot;
    }
}

void Decode(rade_rx_v2_state* rx, float* features_out, const float* z)
{
    float out[RADE_FEATURE_WIDTH];
    rade_core_decoder_v2(&rx->dec_state, &rx->dec_model, out, z, rx->arch);
    std::memset(features_out, 0, sizeof(float) * RADE_V2_FEATURES_IN_OUT);
    constexpr int kFrame = RADE_NB_FEATURES + 1;
    for (int f = 0; f < RADE_V2_FRAMES; ++f) {
        float* dst = features_out + RADE_TOTAL_FEATURES * f;
        std::memcpy(dst, out + kFrame * f, sizeof(float) * RADE_NB_FEATURES);
        dst[18] = std::max(dst[18], -1.4f);
    }
    // Only the first frame's auxiliary output is kept; it stays readable until the next decode.
    rx->data_symbol = out[RADE_NB_FEATURES];
    ++rx->n_decoded;
}

int Track(rade_rx_v2_state* rx, float* features_out)
{
    const bool present = rx->sig && rx->clear;
    const float dt = rx->delta_hat - rx->timing;
    // A two-part loop: dt moves the timing directly and, far more slowly, the clock rate. When the
    // signal fades, the timing coasts on the last clock rate instead of chasing noise peaks.
    if (rx->clock_track_en) {
        if (present)
            rx->clock_rate = std::clamp(rx->clock_rate + 2e-6f * dt, -kMaxClockRate, kMaxClockRate);
        rx->timing += (present ? 0.002f * dt : 0.0f) + rx->clock_rate;
    } else {
        rx->timing = 0.999f * rx->timing + 0.001f * rx->delta_hat;
    }
    rx->freq_offset = 0.999f * rx->freq_offset + 0.001f * rx->f_peak;

    rx->nosig_count = present ? 0 : rx->nosig_count + 1;
    // Only a signal's peak can be inconsistent; noise has no place to keep.
    if (present) {
        // Counts calls in a row with a strong peak in the wrong place, which suggests another
        // signal. Calls without a signal leave the count as it stands.
        const bool off = std::fabs(dt) > kMaxTimingJump || std::fabs(rx->f_peak - rx->freq_offset) > kMaxFreqJump;
        rx->incons_count = off ? rx->incons_count + 1 : 0;
    }
    // With the default limit of 75 calls, about 1.5 s without a signal ends sync. Leaving here
    // skips the symbol, so nothing is decoded from it.
    if (rx->nosig_count >= rx->lost_limit || rx->incons_count >= kInconsistentCalls) {
        ToIdle(rx);
        return 0;
    }
    if (rx->wrong_carrier_en) {
        // Smoothed over about 25 calls, or half a second, so a brief dip does not drop a good
        // signal.
        rx->rho_smooth = 0.96f * rx->rho_smooth + 0.04f * rx->rho;
        if (rx->rho_smooth < kWrongCarrierRho) {
            ++rx->n_wk_drop;
            char line[96];
            TRadeLine l(line, sizeof line);
            l.text("sync: dropped (wrong carrier) n_wk_drop=").integer(rx->n_wk_drop).text("\n");
            Say(rx, l);
            ToIdle(rx);
            StartMistuneWindow(rx);
            return 0;
        }
    }

    RADE_COMP y[RADE_V2_NSYM];
    TakeSymbol(rx, y);
    // vals holds the last two symbols, the older one first; the new symbol always goes into
    // vals[1].
    std::memcpy(rx->vals[0], rx->vals[1], sizeof rx->vals[1]);
    rade_v2_ofdm_demod_symbol(&rx->ofdm, rx->vals[1], y);
    ++rx->sym_count;

    int result = 0;
    // From 0, a metric of 1 in each symbol gives 0.3, 0.51, 0.657 and 0.76, so the threshold is
    // passed on the fourth symbol and a single false hit cannot end the over.
    rx->eoo_metric = 0.7f * rx->eoo_metric + 0.3f * rade_v2_ofdm_eoo_metric(&rx->ofdm, rx->vals[1]);
    if (rx->eoo_metric > kEooThreshold) {
        char line[32];
        TRadeLine l(line, sizeof line);
        Say(rx, l.text("sync: EOO detected\n"));
        ToIdle(rx);
        // The rest of the EOO frame still has prefixes: starting the correlation
        // afresh keeps its fading echo from being acquired as a new signal.
        std::memset(rx->Rs, 0, sizeof rx->Rs);
        return RADE_V2_RX_EOO;
    }

    // A frame is two symbols, but which symbol comes first is unknown, so both pairings are scored
    // in turn under alternating parity.
    if (rx->sym_count >= 2) {
        float z[RADE_V2_NLATENTS];
        for (int s = 0; s < 2; ++s)
            for (int k = 0; k < RADE_V2_NC; ++k) {
                z[2 * (RADE_V2_NC * s + k)] = rx->vals[s][k].real;
                z[2 * (RADE_V2_NC * s + k) + 1] = rx->vals[s][k].imag;
            }
        const float p = rade_frame_sync(&rx->sync_model, z, rx->arch);
        float& mine = rx->score[rx->parity];
        mine = 0.999f * mine + 0.001f * p;
        // Only the better-scoring pairing is decoded, normally every second call. From zero
        // scores, a first pair at 0.9 scores 0.0009 and is decoded at once; the other pairing at
        // 0.1 scores 0.0001 and is skipped.
        if (mine > rx->score[1 - rx->parity]) {
            Decode(rx, features_out, z);
            rx->decoded = 1;
            result |= RADE_V2_RX_FEATURES;
        }
        rx->parity ^= 1;
    }

    rx->nin = RADE_V2_NIN;
    if (rx->timing_adj_en) {
        // Keeps the symbol well inside the window as the clocks drift. A timing of 125 becomes 85
        // and the next call takes 200 samples; RotateCorrelation then moves the peak by the same
        // 40, so dt does not jump. This must follow TakeSymbol, which needs the timing of the
        // present window.
        if (rx->timing > 120.0f) {
            rx->timing -= 40.0f;
            rx->nin = RADE_V2_NIN + 40;
        } else if (rx->timing < 40.0f) {
            rx->timing += 40.0f;
            rx->nin = RADE_V2_NIN - 40;
        }
    }
    return result;
}

void Search(rade_rx_v2_state* rx)
{
    rx->nin = RADE_V2_NIN;
    rx->freq_offset = rx->f_peak;
    if (rx->mistune_window > 0) {
        AccumulateMistune(rx);
        --rx->mistune_window;
    }
    // One call without a clear signal starts the count again, so acquisition takes five good calls
    // in a row, about 100 ms.
    rx->clear_count = (rx->sig && rx->clear) ? rx->clear_count + 1 : 0;
    if (rx->clear_count < kAcquireCalls)
        return;
    rx->clear_count = 0;
    // The prefix peak alone cannot show a whole-carrier error, so rho has the last word. After a
    // veto the count starts over, and the mistune window measures which way the signal is off.
    if (rx->low_rho && rx->wrong_carrier_en) {
        ++rx->n_veto;
        char line[128];
        TRadeLine l(line, sizeof line);
        l.text("sync: acquisition vetoed (wrong carrier) n_veto=").integer(rx->n_veto);
        l.text(" rho=").fixed(rx->rho, 0, 2).text("\n");
        Say(rx, l);
        StartMistuneWindow(rx);
        return;
    }
    Acquire(rx);
}

} // namespace

int rade_rx_v2_init(rade_rx_v2_state* rx, int bpf_en, const rade_dec_model* dec, const rade_sync_model* sync)
{
    RADE_ASSERT(rx != nullptr);
    std::memset(static_cast<void*>(rx), 0, sizeof(*rx));
    rx->arch = opus_select_arch();
    rade_v2_ofdm_init(&rx->ofdm);
    if (dec)
        rx->dec_model = *dec;
    else if (init_radedecv2(&rx->dec_model, radedecv2_arrays) != 0)
        return -1;
    if (sync)
        rx->sync_model = *sync;
    else if (init_radesync(&rx->sync_model, radesync_arrays) != 0)
        return -1;
    rade_init_decoder_v2(&rx->dec_state);
    rx->bpf_en = bpf_en;
    if (bpf_en)
        rade_bpf_init(&rx->bpf, rade_bpf_params(TRadeBpfUser::V2Rx));

    rx->state = RADE_V2_IDLE;
    rx->nin = RADE_V2_NIN;
    rx->agc_en = 1;
    // The square of the target equals the starting power, so the gain begins at about 1.
    rx->agc_target = 0.7079458f;
    rx->agc_power = 0.5011872f;
    rx->agc_gain = std::clamp(rx->agc_target / (std::sqrt(rx->agc_power) + 1e-6f), kAgcMin, kAgcMax);
    rx->timing_adj_en = 1;
    rx->clock_track_en = 1;
    rx->wrong_carrier_en = 1;
    rx->mistune_en = 1;
    rx->snr_slope = 1.2439256f;
    rx->snr_offset = 3.3325393f;
    rx->snr_bw_db = 4.8811665f;
    rx->f_mean_hz = 1468.75f;
    rx->lost_limit = 75;
    rx->data_symbol = 0.0f;
    rx->verbose = 0;
    return 0;
}

int rade_rx_v2_process(rade_rx_v2_state* rx, float* features_out, const RADE_COMP* rx_in)
{
    RADE_ASSERT(rx != nullptr && features_out != nullptr && rx_in != nullptr);
    const int n = rx->nin;
    RADE_ASSERT(n > 0 && n <= RADE_V2_NIN_MAX);

    // 1. A block that is not finite (energy included: it sums in double) is silence.
    RADE_COMP blk[RADE_V2_NIN_MAX];
    // Summed in double because squares of large but finite floats could overflow a float and be
    // mistaken for a bad block. One NaN or infinity makes the whole sum non-finite.
    double energy = 0.0;
    for (int i = 0; i < n; ++i)
        energy += double(rx_in[i].real) * rx_in[i].real + double(rx_in[i].imag) * rx_in[i].imag;
    const bool finite = std::isfinite(energy);
    if (finite) {
        std::memcpy(blk, rx_in, sizeof(RADE_COMP) * std::size_t(n));
    } else {
        // The block still passes through as zeros so that timing goes on; a NaN let through would
        // stay in the running averages for good.
        std::memset(blk, 0, sizeof(RADE_COMP) * std::size_t(n));
        ++rx->n_nonfinite;
    }
    if (rx->bpf_en)
        rade_bpf_process(&rx->bpf, blk, blk, n);

    // 2. AGC; a replaced block leaves its power estimate as it was.
    if (rx->agc_en) {
        // Counting the zeros of a replaced block as real power would drive the gain up and make
        // the signal too loud when it returns.
        if (finite) {
            float power = rx->agc_power;
            for (int i = 0; i < n; ++i)
                power = kAgcKeep * power + kAgcTake * rade_norm2(blk[i]);
            rx->agc_power = power;
            // One gain serves the whole block. In long silence it rests at kAgcMax, and the small
            // term prevents a division by zero.
            rx->agc_gain = std::clamp(rx->agc_target / (std::sqrt(power) + 1e-6f), kAgcMin, kAgcMax);
        }
        for (int i = 0; i < n; ++i)
            blk[i] = rx->agc_gain * blk[i];
    }

    // 3. Window and history.
    std::memmove(rx->buf, rx->buf + n, sizeof(RADE_COMP) * std::size_t(RADE_V2_RX_BUF_SIZE - n));
    std::memcpy(rx->buf + RADE_V2_RX_BUF_SIZE - n, blk, sizeof(RADE_COMP) * std::size_t(n));
    std::memmove(rx->hist, rx->hist + n, sizeof(RADE_COMP) * std::size_t(RADE_V2_RX_HIST - n));
    std::memcpy(rx->hist + RADE_V2_RX_HIST - n, blk, sizeof(RADE_COMP) * std::size_t(n));
    // Advances the oscillator by exactly the samples taken in, in both states, and wraps it to
    // half a turn either way so that it keeps its precision on long runs.
    rx->osc_phase = std::remainder(rx->osc_phase - kTwoPi * double(rx->freq_offset) / kFs * n, kTwoPi);

    // 4.-7. Correlation, SNR, frequency, rho.
    RotateCorrelation(rx, n);
    Correlate(rx);
    MeasureRho(rx, rx->state == RADE_V2_SYNC ? rx->freq_offset : rx->f_peak);

    // Cleared on each call, so it marks a decode in this call only, while n_decoded keeps the
    // total.
    rx->decoded = 0;
    int result = 0;
    if (rx->state == RADE_V2_SYNC)
        result = Track(rx, features_out);
    else
        Search(rx);

    ++rx->frame_counter;
    if (rx->verbose >= 2) {
        char line[512];
        rade_rx_v2_format_status(rx, line, sizeof line);
        std::fputs(line, stderr);
    }
    return result;
}

int rade_rx_v2_format_status(const rade_rx_v2_state* rx, char* out, std::size_t size)
{
    TRadeLine l(out, size);
    const char* state = rx->state == RADE_V2_SYNC ? "sync" : "idle";
    l.integer(rx->frame_counter, 4).text(" ").integer(rx->n_decoded, 4).text(" ").text(state);
    // rade_rx_v2_process prints this line from level 2 and gets the long form from level 3; the
    // event messages sent through Say appear at any non-zero level.
    if (rx->verbose >= 3) {
        l.text(" nin: ").integer(rx->nin, 3).text(" sig: ").integer(rx->sig).text(" sine: ").integer(rx->clear);
        l.text(" c: ").integer(rx->clear_count, 2).text(" nsd: ").integer(rx->nosig_count);
        l.text(" nsf: ").integer(rx->incons_count).text(" c1: ").integer(rx->mistune_count, 2);
        l.text(" fs: ").integer(rx->decoded).text(" delta_hat: ").fixed(rx->delta_hat, 3, 0);
        l.text(" g: ").fixed(rx->agc_gain, 3, 0).text(" f_off: ").fixed(rx->freq_offset, 5, 2);
        l.text(" f_off_g: ").fixed(rx->f_peak, 5, 2).text(" Ry_max: ").fixed(rx->Ry_max, 5, 2);
        l.text(" snr: ").fixed(rx->snr_db, 5, 1).text(" dB rho: ").fixed(rx->rho, 5, 2);
        l.text(" mistune: ").integer(rx->mistune, 2).text(" eoo: ").fixed(rx->eoo_metric, 0, 3).text("\n");
    } else {
        l.text(" sig: ").integer(rx->sig).text(" f_off: ").fixed(rx->freq_offset, 5, 2);
        l.text(" snr: ").fixed(rx->snr_db, 5, 1).text(" dB eoo: ").fixed(rx->eoo_metric, 0, 3);
        l.text(" mistune: ").integer(rx->mistune, 2).text("\n");
    }
    return int(l.length());
}

int rade_rx_v2_nin(const rade_rx_v2_state* rx) { return rx->nin; }
int rade_rx_v2_nin_max(const rade_rx_v2_state*) { return RADE_V2_NIN_MAX; }
int rade_rx_v2_n_features_out(const rade_rx_v2_state*) { return RADE_V2_FEATURES_IN_OUT; }
int rade_rx_v2_mistune(const rade_rx_v2_state* rx) { return rx->mistune; }
float rade_rx_v2_get_data_symbol(const rade_rx_v2_state* rx) { return rx->data_symbol; }
float rade_rx_v2_clock_offset_ppm(const rade_rx_v2_state* rx)
{
    // clock_rate is in samples per symbol, so 0.04 over 160 samples reads as 250 ppm.
    return rx->clock_track_en ? rx->clock_rate * 1e6f / float(RADE_V2_NSYM) : 0.0f;
}
// When off, samples pass at their own level, while the power estimate and gain stay where they
// were for when it is turned on again.
void rade_rx_v2_set_agc(rade_rx_v2_state* rx, int on) { rx->agc_en = on != 0; }
void rade_rx_v2_set_verbose(rade_rx_v2_state* rx, int verbose) { rx->verbose = verbose; }
