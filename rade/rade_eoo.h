#pragma once

// The end-of-over callsign code: a 6-bit alphabet, CRC-8, the rate 1/2 LDPC code
// HRA_56_56 and 56 interleaved QPSK symbols. The exported entry points are
// qm_rade_encode_eoo_callsign and qm_rade_decode_eoo_callsign (quillhaven_rade.h);
// these are the parts they are made of.

#include <cstdint>

namespace rade_eoo {

inline constexpr int kInfoBits = 56;
inline constexpr int kCodeBits = 112;
inline constexpr int kCodeSymbols = 56;     // QPSK symbols of the code word
inline constexpr int kMinFloats = 2 * kCodeSymbols;
inline constexpr int kMaxCodes = 8;         // callsign characters carried
inline constexpr int kInterleaveStep = 37;  // symbol D goes to slot (37 D) mod 56

// Parity-check matrix: information columns 0..55, parity columns 56..111.
extern const std::uint8_t (&HRA_56_56)[kInfoBits][kCodeBits];

// Alphabet code of a character (lower case as upper case), 0 when it has none.
int CharToCode(char c);
// Character of a code 1..47, 0 for every other code.
char CodeToChar(int code);
// CRC-8, polynomial 0x1D, initial value 0, over one byte per code.
std::uint8_t Crc8(const std::uint8_t* codes, int n);
// Phase-noise variance of the known 1 + 0j slots after the code word; 0.05 when
// the payload has none.
float NoiseVariance(const float* payload, int n_floats);

} // namespace rade_eoo
