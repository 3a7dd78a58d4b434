/*
 * Turns pushed 16-bit speech into modem samples and received modem samples back into speech, over
 * one modem handle. Sending cuts the speech into 160-sample frames, analyses each into 36 features
 * and modulates once a modem frame's worth is there; finishing an over flushes the rest and
 * appends the end-of-over frame. Receiving hands the modem as many samples as it asks for and
 * vocodes the features that come back, after five priming frames. Both directions share the modem,
 * so the receive reset, which reopens it, must hand over the end-of-over bits again.
 */
#include "rade_session.h"

#include "rade_api.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr int kFrame = 160;  // speech samples per feature frame
constexpr int kFeatures = 36;
constexpr int kVocoderFeatures = 20;
constexpr int kMinCallsignFloats = 112;
constexpr const char* kModelText = "(built-in)";

std::once_flag g_initialised;
std::atomic<int> g_fail_at{0};
std::atomic<int> g_steps{0};

// One fallible step of creation: false when a test asked for it to fail.
bool StepOk()
{
    // fetch_add returns the count before the step, so the first step is 1 and a g_fail_at of 0
    // matches none.
    const int n = g_steps.fetch_add(1) + 1;
    return g_fail_at.load() != n;
}

// Zeroed memory or null. The zeroing matters for the session record: buffers that creation did not
// reach stay null, so qm_rade_destroy can free a half-built session.
template <typename T>
T* Allocate(std::size_t count)
{
    if (!StepOk())
        return nullptr;
    return static_cast<T*>(std::calloc(count, sizeof(T)));
}

bool HasPayload(const qm_rade_session* s)
{
    return s->n_eoo_bits >= kMinCallsignFloats && s->eoo_payload != nullptr;
}

// Back to the unprimed state: the next five feature frames received go into priming and give no
// sound.
void ResetVocoder(qm_rade_session* s)
{
    s->vocoder_primed = 0;
    s->priming_count = 0;
    fargan_init(&s->vocoder);
}

// Writes into the feature slot numbered tx_frame_count, so the caller must send a full set before
// analysing another frame. The vocoder must have been initialised, since its arch field is passed
// on.
void AnalyseFrame(qm_rade_session* s, const std::int16_t* pcm)
{
    lpcnet_compute_single_frame_features(s->analyser, pcm, s->tx_features + kFeatures * s->tx_frame_count,
                                         s->vocoder.arch);
    ++s->tx_frame_count;
}

// The oldest 160 samples of the speech buffer as one feature frame.
void AnalyseBuffered(qm_rade_session* s)
{
    AnalyseFrame(s, s->speech);
    // The fill is lowered first, so that only the remainder moves: of 400 samples, 240 go to the
    // front.
    s->speech_fill -= kFrame;
    std::memmove(s->speech, s->speech + kFrame, sizeof(std::int16_t) * std::size_t(s->speech_fill));
}

// The modem frame of the collected feature frames into out (at most room samples).
int SendModemFrame(qm_rade_session* s, std::int16_t* out, int room)
{
    // A whole modem frame is made whatever the room; samples beyond it are lost, as the collected
    // features count as sent.
    const int n = rade_tx(s->modem, s->tx_modem, s->tx_features);
    s->tx_frame_count = 0;
    const int k = std::min(n, room);
    for (int i = 0; i < k; ++i)
        out[i] = rade_session_to_int16(s->tx_modem[i].real, 16384.0f);
    return k;
}

// After a failure modem is null, which the push and status calls test for.
bool Reopen(qm_rade_session* s, int flags)
{
    s->modem = rade_open(kModelText, flags);
    return s->modem != nullptr;
}

} // namespace

int rade_session_fail_step(int n)
{
    // The count restarts here and not in qm_rade_create, so the result covers every creation since
    // the previous call.
    const int steps = g_steps.exchange(0);
    g_fail_at.store(n);
    return steps;
}

std::int16_t rade_session_to_int16(float x, float scale)
{
    // Clamping before the cast keeps the value in 16-bit range. Ties go upwards: 2.5 becomes 3 and
    // -2.5 becomes -2.
    const float v = std::clamp(x * scale, -32767.0f, 32767.0f);
    return std::int16_t(std::floor(v + 0.5f));
}

extern "C" {

int32_t qm_rade_get_version(void)
{
    // Version 2 with minor 3 gives 2 * 1000 + 3 * 100 + 100 = 2400.
    return rade_version() * 1000 + rade_version_minor() * 100 + 100;
}

qm_rade_session* qm_rade_create(int32_t flags)
{
    // Once per process, whichever threads create sessions at the same time.
    std::call_once(g_initialised, [] { rade_initialize(); });

    auto* s = Allocate<qm_rade_session>(1);
    if (!s)
        return nullptr;
    s->analyser = StepOk() ? lpcnet_encoder_create() : nullptr;
    if (!s->analyser) {
        std::free(s);
        return nullptr;
    }
    // Up to here a failure is undone by hand, in reverse order; from the buffers on,
    // qm_rade_destroy does it.
    if (!StepOk() || !Reopen(s, flags | RADE_FLAG_QUIET)) {
        lpcnet_encoder_destroy(s->analyser);
        std::free(s);
        return nullptr;
    }
    fargan_init(&s->vocoder);
    s->n_features_in = rade_n_features_in_out(s->modem);
    // 144 features make 4 frames of 36. The lower bound of 1 keeps the send loops from taking an
    // empty set for a full one.
    s->frames_per_modem_frame = std::max(1, s->n_features_in / kFeatures);
    s->Nmf = rade_n_tx_out(s->modem);
    s->Neoo = rade_n_tx_eoo_out(s->modem);
    s->nin_max = rade_nin_max(s->modem);
    s->n_eoo_bits = rade_n_eoo_bits(s->modem);

    s->tx_features = Allocate<float>(std::size_t(s->n_features_in));
    // Each allocation is tried only if the one before it succeeded, so testing the last pointer
    // tells whether all did.
    s->tx_modem = s->tx_features ? Allocate<RADE_COMP>(std::size_t(s->Nmf)) : nullptr;
    s->eoo_modem = s->tx_modem ? Allocate<RADE_COMP>(std::size_t(s->Neoo)) : nullptr;
    s->rx_request = s->eoo_modem ? Allocate<RADE_COMP>(std::size_t(s->nin_max)) : nullptr;
    s->rx_features = s->rx_request ? Allocate<float>(std::size_t(s->n_features_in)) : nullptr;
    bool ok = s->rx_features != nullptr;
    // A modem without end-of-over bits is no failure: both payload pointers stay null and
    // HasPayload is false.
    if (ok && s->n_eoo_bits > 0) {
        s->eoo_payload = Allocate<float>(std::size_t(s->n_eoo_bits));
        s->rx_eoo_payload = s->eoo_payload ? Allocate<float>(std::size_t(s->n_eoo_bits)) : nullptr;
        ok = s->rx_eoo_payload != nullptr;
    }
    if (!ok) {
        qm_rade_destroy(s);
        return nullptr;
    }
    return s;
}

void qm_rade_destroy(qm_rade_session* s)
{
    if (!s)
        return;
    rade_close(s->modem);
    if (s->analyser)
        lpcnet_encoder_destroy(s->analyser);
    std::free(s->tx_features);
    std::free(s->tx_modem);
    std::free(s->eoo_modem);
    std::free(s->eoo_payload);
    std::free(s->rx_request);
    std::free(s->rx_features);
    std::free(s->rx_eoo_payload);
    std::free(s);
}

// Returns 1 only when the modem has received the encoded bits. The callsign is stored even if 0
// comes back, and a null one clears it.
int32_t qm_rade_set_tx_callsign(qm_rade_session* s, const char* callsign)
{
    if (!s || !s->modem)
        return 0;
    // Clearing all 16 bytes and copying at most 15 keeps the string terminated; longer callsigns
    // are cut.
    std::memset(s->tx_callsign, 0, sizeof s->tx_callsign);
    if (callsign)
        std::strncpy(s->tx_callsign, callsign, sizeof s->tx_callsign - 1);
    if (!HasPayload(s))
        return 0;
    if (qm_rade_encode_eoo_callsign(s->tx_callsign, s->eoo_payload, s->n_eoo_bits) != 1)
        return 0;
    rade_tx_set_eoo_bits(s->modem, s->eoo_payload);
    return 1;
}

// Drops speech and feature frames not yet sent. The analyser, the modem and the callsign keep
// their state.
void qm_rade_tx_reset(qm_rade_session* s)
{
    if (!s)
        return;
    s->speech_fill = 0;
    s->tx_frame_count = 0;
}

// Returns the samples written, or -1 for an unusable session or output. Speech short of a frame,
// and feature frames short of a modem frame, wait for the next call.
int32_t qm_rade_tx_push_speech(qm_rade_session* s, const int16_t* speech, int32_t count, int16_t* modem_out,
                               int32_t capacity)
{
    if (!s || !s->modem || !modem_out || capacity < 0)
        return -1;
    if (count < 1 || !speech)
        return 0;
    int written = 0;
    int taken = 0;
    while (taken < count) {
        const int n = std::min(count - taken, RADE_SESSION_BUF - s->speech_fill);
        if (n <= 0)
            break;
        std::memcpy(s->speech + s->speech_fill, speech + taken, sizeof(std::int16_t) * std::size_t(n));
        s->speech_fill += n;
        taken += n;
        while (s->speech_fill >= kFrame) {
            // Room for a whole modem frame is required before every analysis, even one that
            // completes no modem frame, so SendModemFrame cuts nothing here. Speech already
            // buffered stays for a later call.
            if (capacity - written < s->Nmf)
                return written;
            AnalyseBuffered(s);
            if (s->tx_frame_count >= s->frames_per_modem_frame)
                written += SendModemFrame(s, modem_out + written, capacity - written);
        }
    }
    return written;
}

int32_t qm_rade_tx_finish_over(qm_rade_session* s, int16_t* modem_out, int32_t capacity)
{
    if (!s || !s->modem || !modem_out || capacity < 1)
        return 0;
    int written = 0;
    // Whole frames still buffered (after an early return for output room) go out
    // first, each modem frame as far as the room allows; none is dropped unseen.
    while (s->speech_fill >= kFrame) {
        AnalyseBuffered(s);
        if (s->tx_frame_count >= s->frames_per_modem_frame)
            written += SendModemFrame(s, modem_out + written, capacity - written);
    }
    if (s->speech_fill > 0) {
        // The last partial frame is padded with silence: 100 samples left are followed by 60
        // zeros.
        std::int16_t last[kFrame] = {};
        std::memcpy(last, s->speech, sizeof(std::int16_t) * std::size_t(s->speech_fill));
        s->speech_fill = 0;
        if (s->tx_frame_count >= s->frames_per_modem_frame)
            written += SendModemFrame(s, modem_out + written, capacity - written);
        AnalyseFrame(s, last);
    }
    if (s->tx_frame_count > 0) {
        // Missing feature frames are sent as zeros: with 3 of 4 collected, the last 36 floats are
        // cleared, which also removes values from the previous modem frame.
        std::memset(s->tx_features + kFeatures * s->tx_frame_count, 0,
                    sizeof(float) * std::size_t(kFeatures * (s->frames_per_modem_frame - s->tx_frame_count)));
        written += SendModemFrame(s, modem_out + written, capacity - written);
    }
    if (s->tx_callsign[0] != '\0' && HasPayload(s))
        rade_tx_set_eoo_bits(s->modem, s->eoo_payload);
    const int neoo = rade_tx_eoo(s->modem, s->eoo_modem);
    for (int i = 0; i < neoo && written < capacity; ++i)
        modem_out[written++] = rade_session_to_int16(s->eoo_modem[i].real, 16384.0f);
    // The silence takes what room is left, up to 1600 samples, and counts in the result.
    const int zeros = std::min(capacity - written, RADE_SESSION_TRAILING_ZEROS);
    std::memset(modem_out + written, 0, sizeof(std::int16_t) * std::size_t(zeros));
    return written + zeros;
}

void qm_rade_rx_reset(qm_rade_session* s)
{
    if (!s)
        return;
    s->rx_fill = 0;
    s->prev_sync = 0;
    s->status_sync = 0;
    s->status_snr_db = 0.0f;
    s->status_freq_offset_hz = 0.0f;
    ResetVocoder(s);
    if (!s->modem)
        return;
    // Read before the close, which ends the life of the handle.
    const int flags = s->modem->flags;
    rade_close(s->modem);
    // The new modem knows nothing of the payload set earlier, so the session's copy is passed in
    // again.
    if (Reopen(s, flags) && s->tx_callsign[0] != '\0' && HasPayload(s))
        rade_tx_set_eoo_bits(s->modem, s->eoo_payload);
}

int32_t qm_rade_rx_push_modem(qm_rade_session* s, const int16_t* modem, int32_t count, int16_t* speech_out,
                              int32_t capacity, char* callsign_out, int32_t callsign_capacity)
{
    // Done before the argument checks, so the caller finds a terminated string even when -1 is
    // returned.
    if (callsign_out && callsign_capacity > 0)
        callsign_out[0] = '\0';
    if (!s || !s->modem || !speech_out || capacity < 0)
        return -1;
    if (count < 1 || !modem)
        return 0;
    const bool want_callsign = callsign_out && callsign_capacity > 1;
    const int speech_per_modem_frame = s->frames_per_modem_frame * kFrame;
    int written = 0;
    int taken = 0;
    while (taken < count) {
        const int n = std::min(count - taken, RADE_SESSION_BUF - s->rx_fill);
        if (n <= 0)
            break;
        // Real samples become complex ones with a zero imaginary part; 8192 maps to 1.0.
        for (int i = 0; i < n; ++i)
            s->rx_buf[s->rx_fill + i] = {float(modem[taken + i]) * (1.0f / 8192.0f), 0.0f};
        s->rx_fill += n;
        taken += n;
        // The demand is asked for anew after each rade_rx because it can change from call to call.
        // The upper bound protects rx_request; a demand below 1 would consume nothing and loop
        // forever.
        for (int nin = rade_nin(s->modem); nin >= 1 && nin <= s->nin_max && s->rx_fill >= nin;
             nin = rade_nin(s->modem)) {
            // Checked before samples are taken, so nothing decoded lacks room: 4 feature frames
            // need 640 speech samples. The unread modem samples stay in rx_buf.
            if (capacity - written < speech_per_modem_frame)
                return written;
            std::memcpy(s->rx_request, s->rx_buf, sizeof(RADE_COMP) * std::size_t(nin));
            s->rx_fill -= nin;
            std::memmove(s->rx_buf, s->rx_buf + nin, sizeof(RADE_COMP) * std::size_t(s->rx_fill));

            int32_t has_eoo = 0;
            const int got = rade_rx(s->modem, s->rx_features, &has_eoo, s->rx_eoo_payload, s->rx_request);
            const int sync = rade_sync(s->modem);
            if (has_eoo && s->rx_eoo_payload && s->n_eoo_bits >= kMinCallsignFloats) {
                // On an end-of-over call any features returned are ignored, and the vocoder is
                // made ready for the next over.
                if (want_callsign)
                    qm_rade_decode_eoo_callsign(s->rx_eoo_payload, s->n_eoo_bits, callsign_out, callsign_capacity);
                ResetVocoder(s);
            } else if (got >= kFeatures) {
                for (int f = 0; f + kFeatures <= got; f += kFeatures) {
                    const float* frame = s->rx_features + f;
                    // Priming frames give no speech. With 4 frames per modem frame, the first
                    // yields nothing; the second completes the priming with its first frame and
                    // yields 3 * 160 = 480 samples.
                    if (!s->vocoder_primed) {
                        std::memcpy(s->priming[s->priming_count++], frame, sizeof(float) * kFeatures);
                        if (s->priming_count == RADE_SESSION_PRIMING_FRAMES) {
                            float zeros[FARGAN_CONT_SAMPLES] = {};
                            // The frames are stored 36 values apart, but fargan_cont reads them
                            // packed, 20 values each; the past signal is given as silence.
                            float cont[RADE_SESSION_PRIMING_FRAMES * kVocoderFeatures];
                            for (int k = 0; k < RADE_SESSION_PRIMING_FRAMES; ++k)
                                std::memcpy(cont + kVocoderFeatures * k, s->priming[k], sizeof(float) * kVocoderFeatures);
                            fargan_cont(&s->vocoder, zeros, cont);
                            s->vocoder_primed = 1;
                        }
                        continue;
                    }
                    float pcm[kFrame];
                    fargan_synthesize(&s->vocoder, pcm, frame);
                    for (int i = 0; i < kFrame; ++i)
                        speech_out[written + i] = rade_session_to_int16(pcm[i], 32768.0f);
                    written += kFrame;
                }
            }
            if (sync) {
                s->status_sync = 1;
                s->status_snr_db = rade_snrdB_3k_est(s->modem);
                s->status_freq_offset_hz = rade_freq_offset(s->modem);
            } else {
                // Only the change from sync to no sync resets the vocoder. SNR and frequency
                // offset keep their last values.
                if (s->prev_sync)
                    ResetVocoder(s);
                s->status_sync = 0;
            }
            s->prev_sync = sync;
        }
    }
    return written;
}

void qm_rade_get_status(qm_rade_session* s, qm_rade_status* status)
{
    if (!status)
        return;
    // Without a session or an open modem the caller gets all zeros, rates included.
    std::memset(status, 0, sizeof(*status));
    if (!s || !s->modem)
        return;
    status->sync = s->status_sync;
    status->snr_db = s->status_snr_db;
    status->freq_offset_hz = s->status_freq_offset_hz;
    status->speech_rate_hz = 16000;
    status->modem_rate_hz = 8000;
    status->n_speech_16k = kFrame;
    status->n_modem_tx = s->Nmf;
    status->n_modem_eoo = s->Neoo;
}

} // extern "C"
