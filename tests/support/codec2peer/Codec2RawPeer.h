/* One codec2 raw-data burst made and taken apart with nothing but the library:
 * the other end of the ARQ modem's tests. Plain C. */
#ifndef QH_CODEC2_RAW_PEER_H
#define QH_CODEC2_RAW_PEER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The burst of one frame in AMode: 320 zeros, preamble, frame, postamble, then
 * max(3 x nominal input, 2400) zeros; clipping and the transmit filter on. The
 * payload is cut or zero-filled to the frame less its two CRC bytes, which hold the
 * library's CRC-16 big-endian (with ABadCrc, both inverted). Returns a malloc'ed
 * array of *ACount samples, NULL on failure. */
int16_t* qh_peer_burst(int AMode, const uint8_t* APayload, size_t ALength, int ABadCrc, size_t* ACount);

/* Called with each frame a fresh decoder finds in the samples. */
typedef void (*qh_peer_frame_fn)(void* AState, const uint8_t* AFrame, size_t ALength, float ASnrDb);
/* The number of frames found, -1 when the mode does not open. */
int qh_peer_decode(int AMode, const int16_t* ASamples, size_t ACount, qh_peer_frame_fn AOnFrame, void* AState);

#ifdef __cplusplus
}
#endif

#endif
