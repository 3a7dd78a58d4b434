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
