#ifndef QUILLHAVEN_RADE_H
#define QUILLHAVEN_RADE_H

/* The exported interface of libquillhaven_rade.so: C calling convention, plain
   types. Everything else in the library stays hidden. */

#include <stdint.h>

#if defined(QM_RADE_BUILDING)
#define QM_RADE_API __attribute__((visibility("default")))
#else
#define QM_RADE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A complex modem sample at 8000 Hz: two 32-bit floats, real part first. */
typedef struct RADE_COMP
{
    float real;
    float imag;
} RADE_COMP;

/* The modem: an opaque context between rade_open and rade_close, used by one
   thread at a time. Flags of rade_open: */
#define RADE_FLAG_QUIET 0x08     /* no per-frame status lines */
#define RADE_FLAG_V2 0x10        /* the second modem generation instead of V1 */
#define RADE_FLAG_V2_VERB2 0x20  /* V2: a status line per call */
#define RADE_FLAG_V2_VERB3 0x40  /* V2: the long status line per call */
#define RADE_FLAG_V2_NO_TX_BPF 0x80

struct rade;

/* V2 receiver statistics (all zero on V1): 24 bytes. */
typedef struct rade_stats
{
    int32_t sync;
    float timing;        /* tracked symbol timing, samples */
    float delta_hat;     /* timing of the latest correlation peak, samples */
    float freq_offset;   /* Hz */
    float agc_gain;
    float snr_db;
} rade_stats;

QM_RADE_API void rade_initialize(void);
QM_RADE_API void rade_finalize(void);
/* NULL when memory or the built-in weights fail (the reason on stderr). The
   model file is only printed: the weights are built in. */
QM_RADE_API struct rade* rade_open(const char* model_file, int32_t flags);
QM_RADE_API void rade_close(struct rade* r);
QM_RADE_API int32_t rade_version(void);
QM_RADE_API int32_t rade_version_minor(void);

/* Sizes: complex samples per rade_tx call, of the EOO frame, the largest and the
   current receive request; floats of features per call and of the EOO payload. */
QM_RADE_API int32_t rade_n_tx_out(struct rade* r);
QM_RADE_API int32_t rade_n_tx_eoo_out(struct rade* r);
QM_RADE_API int32_t rade_nin_max(struct rade* r);
QM_RADE_API int32_t rade_nin(struct rade* r);
QM_RADE_API int32_t rade_n_features_in_out(struct rade* r);
QM_RADE_API int32_t rade_n_eoo_bits(struct rade* r);

QM_RADE_API void rade_tx_set_eoo_bits(struct rade* r, const float* eoo_bits);
/* rade_n_features_in_out floats in, rade_n_tx_out samples out; returns the
   samples written. */
QM_RADE_API int32_t rade_tx(struct rade* r, RADE_COMP* tx_out, const float* features_in);
QM_RADE_API int32_t rade_tx_eoo(struct rade* r, RADE_COMP* tx_eoo_out);
/* rade_nin samples in. Returns rade_n_features_in_out when features were
   written, else 0. *has_eoo_out (when given) is 1 when an end-of-over frame was
   recognised; V1 then writes its payload (rade_n_eoo_bits floats) to eoo_out
   when that is given. */
QM_RADE_API int32_t rade_rx(struct rade* r, float* features_out, int32_t* has_eoo_out, float* eoo_out,
                            const RADE_COMP* rx_in);
QM_RADE_API int32_t rade_sync(struct rade* r);
QM_RADE_API float rade_freq_offset(struct rade* r);
QM_RADE_API float rade_snrdB_3k_est(struct rade* r);
/* V2 only (V1: 0): the receiver's sample clock against the transmitter's, ppm;
   -1, 0 or +1 when the signal seems one carrier below or above the band. */
QM_RADE_API float rade_clock_offset_ppm(struct rade* r);
QM_RADE_API int32_t rade_mistune(struct rade* r);
QM_RADE_API void rade_get_stats(struct rade* r, rade_stats* stats);
/* Options of one generation; on the other they change nothing. */
QM_RADE_API void rade_set_disable_unsync(struct rade* r, float seconds); /* V1 */
QM_RADE_API void rade_rx_set_agc(struct rade* r, int32_t on);             /* V2 */
QM_RADE_API void rade_tx_set_data_symbol(struct rade* r, float value);    /* V2 */
QM_RADE_API float rade_rx_get_data_symbol(struct rade* r);                /* V2 */

/* The session: 16 kHz 16-bit speech in, 8 kHz 16-bit modem audio out, and back;
   the station callsign in each end-of-over frame. One thread at a time per
   session. */
typedef struct qm_rade_session qm_rade_session;

/* 32 bytes. */
typedef struct qm_rade_status
{
    int32_t sync;
    float snr_db;          /* dB in 3 kHz, the last value measured in sync */
    float freq_offset_hz;  /* the last value measured in sync */
    int32_t speech_rate_hz;
    int32_t modem_rate_hz;
    int32_t n_speech_16k;  /* speech samples per feature frame */
    int32_t n_modem_tx;    /* modem samples per modem frame */
    int32_t n_modem_eoo;   /* modem samples of the end-of-over frame */
} qm_rade_status;

QM_RADE_API int32_t qm_rade_get_version(void);
/* NULL on any failure. The flags go to rade_open with the quiet flag added. */
QM_RADE_API qm_rade_session* qm_rade_create(int32_t flags);
QM_RADE_API void qm_rade_destroy(qm_rade_session* s);
/* Keeps up to 15 characters (NULL: empty) and hands their EOO payload to the
   transmitter: 1, or 0 when there is no session or no payload to carry it. */
QM_RADE_API int32_t qm_rade_set_tx_callsign(qm_rade_session* s, const char* callsign);
QM_RADE_API void qm_rade_tx_reset(qm_rade_session* s);
/* Whole modem frames only: returns the samples written (a multiple of the modem
   frame), 0 without input, -1 on a bad session, output or capacity. Speech that
   waits for output room stays buffered. */
QM_RADE_API int32_t qm_rade_tx_push_speech(qm_rade_session* s, const int16_t* speech, int32_t count,
                                           int16_t* modem_out, int32_t capacity);
/* The pending speech as a last frame, the EOO frame and up to 1600 samples of
   silence, as far as the capacity allows; 0 on bad arguments. */
QM_RADE_API int32_t qm_rade_tx_finish_over(qm_rade_session* s, int16_t* modem_out, int32_t capacity);
QM_RADE_API void qm_rade_rx_reset(qm_rade_session* s);
/* Returns the speech samples written, 0 without input, -1 on a bad session,
   output or capacity. The callsign output (when given with capacity above 0) is
   emptied first and receives the callsign of an end-of-over frame. */
QM_RADE_API int32_t qm_rade_rx_push_modem(qm_rade_session* s, const int16_t* modem, int32_t count,
                                          int16_t* speech_out, int32_t capacity, char* callsign_out,
                                          int32_t callsign_capacity);
/* Zeroed first; NULL status is ignored. */
QM_RADE_API void qm_rade_get_status(qm_rade_session* s, qm_rade_status* status);

/* End-of-over callsign. The payload is n_floats floats (180 for V1): 56 QPSK
   symbols carrying up to eight callsign characters under a CRC-8 and a rate 1/2
   LDPC code, then pairs 1.0, 0.0 the decoder measures the noise on.
   Encode: 1, or 0 when callsign or eoo_out is NULL or n_floats is below 112.
   Decode: 1 when a callsign passed the code and the CRC and was written
   (at most capacity - 1 characters and a NUL), else 0; the text is emptied first
   whenever callsign_out is given with capacity above 0. */
QM_RADE_API int32_t qm_rade_encode_eoo_callsign(const char* callsign, float* eoo_out, int32_t n_floats);
QM_RADE_API int32_t qm_rade_decode_eoo_callsign(const float* eoo_in, int32_t n_floats, char* callsign_out,
                                                int32_t capacity);

#ifdef __cplusplus
}
#endif

#endif
