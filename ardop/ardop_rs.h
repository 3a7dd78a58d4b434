#pragma once
// The Reed-Solomon codec of every ARDOP frame: GF(256) with the primitive polynomial
// 0x11D and α = 2, narrow-sense generators (first root α^1) for a fixed set of parity
// lengths, errors-only decoding of shortened blocks of up to 255 bytes.
//
// A block is k data bytes followed by r parity bytes, b[0] being the coefficient of
// x^0; it is a codeword when B(α^m) = 0 for m = 1..r. The codec holds its tables in
// an RsCodec the caller owns: init_rs fills it once, everything else only reads it, so
// one codec may serve any number of callers on one thread. Nothing is allocated.
#include "ardop_messages.h"

#include <cstdint>

namespace Ardop {

inline constexpr int RsMaxLengths = 10; // parity lengths one codec can register
inline constexpr int RsMaxLength = 64;  // the longest parity
inline constexpr int RsNN = 255;        // symbols of the unshortened code

// The parity lengths the TNC registers at start.
inline constexpr int ArdopRsLengths[] = {2, 4, 8, 16, 32, 36, 50, 64};
inline constexpr int ArdopRsLengthCount = 8;

struct RsCodec
{
    int alpha_to[256] = {};      // α^i for i = 0..254; entry 255 stays 0
    int index_of[256] = {};      // log_α v, −1 for v = 0
    int rslen_set[RsMaxLengths] = {};
    int rslen_count = 0;         // 0: not initialised (or a failed registration)
    int gg[RsMaxLengths][RsMaxLength + 1] = {}; // generator rows in index form, x^0 first
    // The generators with the reciprocal roots α^−1..α^−r, in index form: the encoder
    // runs over the reversed block with them, so it steps once per data byte instead
    // of once per symbol of the unshortened message, with the same parity.
    int gg_reverse[RsMaxLengths][RsMaxLength + 1] = {};
};

// Builds the field tables, then registers the lengths with gen_polys. Returns 1 in
// every case; a refused registration is only reported, and leaves the codec unusable
// (rslen_count 0), so every later call says init_rs() must be called first.
int init_rs(RsCodec& codec, const int* lengths, int count, const MessageSink* log = nullptr);
// 0 on success, 1 when count exceeds RsMaxLengths or a length exceeds RsMaxLength (or
// is below 1); on failure nothing is registered.
int gen_polys(RsCodec& codec, const int* lengths, int count, const MessageSink* log = nullptr);
// The generator row of a registered length, or null.
const int* get_gg(const RsCodec& codec, int rslen);

// Writes the rslen parity bytes of bytes[0..datalen−1] at bytes[datalen..]; the buffer
// holds datalen + rslen bytes. 0 on success, −1 with nothing written on any failure.
int rs_append(const RsCodec& codec, uint8_t* bytes, int datalen, int rslen, const MessageSink* log = nullptr);

// Corrects bytes[0..combinedlen−1] (data and parity) in place.
//   −2  usage error (not initialised, rslen not registered, combinedlen above 255 or
//       negative); block untouched
//    0  no errors
//   −1  not correctable, or a correction would land in the zero padding of a
//       shortened block; block untouched
//   n   the number of block bytes the correction changed, written back
// With detectOnly the block is never changed and the result is 1 when some syndrome
// is non-zero, else 0. quiet silences the decoder's progress lines (verbose level);
// usage errors are reported either way.
int rs_correct(const RsCodec& codec, uint8_t* bytes, int combinedlen, int rslen, bool quiet, bool detectOnly,
               const MessageSink* log = nullptr);

} // namespace Ardop
