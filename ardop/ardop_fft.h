#pragma once
// Transform helpers of the TNC's receive side: a radix-2 FFT on caller-owned float
// arrays, the peak-frequency helper built on it, and the sliding-DFT 4FSK symbol
// demodulator that tracks the sender's symbol timing. Single precision, as the
// demodulators that use them; the receive domain is 12000 samples per second.
#include "ardop_messages.h"

#include <complex>
#include <cstdint>

namespace Ardop {

// The index of the lowest set bit of n among bits 0..16 (log2 n for a power of two),
// else 0.
int NumberOfBitsNeeded(int n);
// index with its low `bits` bits reversed.
int ReverseBits(int index, int bits);
// Integer power by repeated squaring.
int ipow(int base, int exponent);

// N-point transform of real input (radix 2, decimation in time): the forward one is
// X[k] = Σ x[n]·e^(−2πi·nk/N), unscaled; the inverse one uses e^(+2πi·nk/N) and divides
// by N. N must be a power of two from 1 to 65536: any other N is refused (false,
// outputs untouched), since the butterflies give no DFT for it. Nothing is allocated.
bool FourierTransform(int n, const float* realIn, float* realOut, float* imagOut, bool inverse);

// The frequency in Hz of the strongest bin 1..N/2−1 of the first min(count, N) samples
// (made even), Blackman-Harris windowed and zero-padded to N; 0 when N < 4 or N is
// refused by FourierTransform.
float peakFrequency(const float* samples, int count, int fftSize);
float peakFrequencyShorts(const int16_t* samples, int count, int fftSize);

// The sliding DFT's state, one per demodulator (the program keeps one).
struct SdftState
{
    static constexpr int MaxSymbol = 240;
    std::complex<float> sdft_coeff[4] = {};
    float sdft_coeff_cfrq = 0;
    int sdft_coeff_dftlen = 0;
    // sdft_s[k][n]: tone k's DFT of the N samples that end at position n of the symbol.
    std::complex<float> sdft_s[4][MaxSymbol] = {};
    bool blnSdftInitialized = false; // cleared by the caller at each frame-type step and frame end
    // The working window: [0, N) the samples leaving the transform, [N, 2.5N) those entering.
    int16_t intSdftSamples[MaxSymbol * 5 / 2] = {};
    int cumAdvances = 0;
    int symbolCnt = 0;
    int Corrections = 0;          // advances the caller has not yet applied to its read position
    int intAccumFSKTracking = 0;
};

// Tone k lies at centre + (1.5 − k)·12000/N Hz. Recomputes the four coefficients, in
// double and stored as float, when the centre frequency or N changed, logging each at
// verbose level; the recursion needs centre·N/12000 to be a whole number.
void update_sdft_coeff(SdftState& state, float centreHz, int n, const MessageSink* log = nullptr);
// Primes the states from the N/2 samples at `samples` and sets blnSdftInitialized.
void init_sdft(SdftState& state, float centreHz, const int16_t* samples, int n, const MessageSink* log = nullptr);
// One symbol over the window w of 2.5N samples: writes the four tone powers at the
// chosen centre to toneMags[index..index+3] (index advances) and returns the timing
// advance in samples (negative: earlier). N must be even, at most 240, with N/4 − 1
// odd (240 and 120 are); any other N stops the program, as a failed assertion does.
int sdft(SdftState& state, const int16_t* w, int* toneMags, int& toneMagsIndex, int n,
         const MessageSink* log = nullptr);

// Demodulates one-carrier 4FSK at `start` in samples[0..sampleCount): 10 frame-type
// symbols (frameType set), or 4 symbols forming the byte stored at
// frameData[charIndex]. Tone powers go to toneMags at toneMagsIndex. Returns the start
// of the next symbol, or −1 (nothing more read) when the samples run out.
int Demod1Car4FSK_SDFT(SdftState& state, const int16_t* samples, int sampleCount, int start, bool frameType, int n,
                       float centreHz, int* toneMags, int& toneMagsIndex, uint8_t* frameData, int charIndex,
                       const MessageSink* log = nullptr);

} // namespace Ardop
