#include "ardop_fft.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Ardop {

namespace {

constexpr double Pi = 3.14159265358979323846;

// A number in fixed notation with `decimals` places, zero-padded to `width`, without
// the C locale (the log lines are read by people and scripts alike).
const char* fixed(char (&buf)[32], double value, int decimals, int width = 0)
{
    char digits[32];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits - 1, value, std::chars_format::fixed, decimals);
    if (ec != std::errc())
        end = digits;
    *end = '\0';
    const int len = static_cast<int>(end - digits);
    const bool negative = digits[0] == '-';
    int pos = 0;
    if (negative)
        buf[pos++] = '-';
    for (int pad = len; pad < width && pos < 16; ++pad)
        buf[pos++] = '0';
    std::memcpy(buf + pos, digits + (negative ? 1 : 0), static_cast<std::size_t>(len - (negative ? 1 : 0)) + 1);
    return buf;
}

constexpr auto ReversedByte = [] {
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        int r = 0;
        for (int i = 0; i < 8; ++i)
            r |= ((b >> i) & 1) << (7 - i);
        table[b] = static_cast<uint8_t>(r);
    }
    return table;
}();

// Four floats at a time; every stage here has a multiple of four butterflies per block.
typedef float Float4 __attribute__((vector_size(16)));

inline Float4 load4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float* p, Float4 v)
{
    std::memcpy(p, &v, sizeof v);
}

// (a, b) ← (a + w·b, a − w·b) for four butterflies.
inline void butterfly4(Float4& ar, Float4& ai, Float4& br, Float4& bi, Float4 wr, Float4 wi)
{
    const Float4 tr = wr * br - wi * bi;
    const Float4 ti = wr * bi + wi * br;
    br = ar - tr;
    bi = ai - ti;
    ar += tr;
    ai += ti;
}

bool validSdftLength(int n)
{
    return n >= 8 && n <= SdftState::MaxSymbol && n % 8 == 0 && ((n / 4 - 1) % 2) == 1;
}

// A symbol length the smoothing cannot centre is a programming error: stop, as the
// assertion does, rather than run on past the state arrays.
void requireSdftLength(int n, const MessageSink* log)
{
    if (validSdftLength(n))
        return;
    emit(log, LogFatal, "sdft: Assertion `sdft_var_sumlen %% 2 == 1' failed.");
    std::fprintf(stderr, "sdft: Assertion `sdft_var_sumlen %% 2 == 1' failed.\n");
    std::abort();
}

} // namespace

int NumberOfBitsNeeded(int n)
{
    for (int bit = 0; bit <= 16; ++bit)
        if (n & (1 << bit))
            return bit;
    return 0;
}

int ReverseBits(int index, int bits)
{
    int reversed = 0;
    for (int i = 0; i < bits; ++i) {
        reversed = (reversed << 1) | (index & 1);
        index >>= 1;
    }
    return reversed;
}

int ipow(int base, int exponent)
{
    int result = 1;
    while (exponent > 0) {
        if (exponent & 1)
            result *= base;
        base *= base;
        exponent >>= 1;
    }
    return result;
}

bool FourierTransform(int n, const float* realIn, float* realOut, float* imagOut, bool inverse)
{
    if (n < 1 || n > 65536 || (n & (n - 1)) != 0)
        return false;
    // Input i goes to ReverseBits(i, log2 n) (from a table of reversed bytes). The
    // blocks of 2 and 4, whose factors are 1 and ∓i, are done in the same pass: the
    // four inputs of output block j are ReverseBits(j) + 0, N/2, N/4 and 3N/4, so the
    // outputs are written in order and the input is real, with nothing to rotate.
    const int shift = 16 - NumberOfBitsNeeded(n);
    auto reversed = [shift](int i) { return ((ReversedByte[i & 0xFF] << 8) | ReversedByte[(i >> 8) & 0xFF]) >> shift; };
    if (n < 4) {
        for (int i = 0; i < n; ++i) {
            realOut[reversed(i)] = realIn[i];
            imagOut[i] = 0;
        }
        if (n == 2) {
            const float a = realOut[0], b = realOut[1];
            realOut[0] = a + b;
            realOut[1] = a - b;
        }
    } else {
        const float sign = inverse ? -1.0f : 1.0f;
        const int half = n / 2, quarter = n / 4;
        for (int j = 0; j < n; j += 4) {
            const int a = reversed(j);
            const float x0 = realIn[a], x1 = realIn[a + half], x2 = realIn[a + quarter], x3 = realIn[a + half + quarter];
            const float s0 = x0 + x1, d0 = x0 - x1, s1 = x2 + x3, d1 = x2 - x3;
            realOut[j] = s0 + s1;
            imagOut[j] = 0;
            realOut[j + 1] = d0;
            imagOut[j + 1] = -sign * d1;
            realOut[j + 2] = s0 - s1;
            imagOut[j + 2] = 0;
            realOut[j + 3] = d0;
            imagOut[j + 3] = sign * d1;
        }
    }
    // The twiddle factor advances by the recurrence w ← w·e^(∓iδ), with α = 2 sin²(δ/2)
    // and β = sin δ, in double. A stage's factors are those of the stage before at the
    // even places, each followed by one step of the recurrence, so that no chain of
    // steps runs through the stage (the factors are more exact too). Stages of up to
    // TwiddleCache factors run block by block over contiguous elements, four
    // butterflies at a time and two stages to a pass.
    constexpr int TwiddleCache = 2048;
    // Factor tables: tw[t] holds those of a stage with tableEnd[t] butterflies per block.
    float twRe[2][TwiddleCache], twIm[2][TwiddleCache];
    int tableEnd[2] = {0, 0};
    const double angle = inverse ? -2 * Pi : 2 * Pi;
    float* const re = realOut;
    float* const im = imagOut;
    auto stepOf = [angle](int blockSize, double& alpha, double& beta) {
        const double delta = angle / blockSize;
        const double s = std::sin(0.5 * delta);
        alpha = 2 * s * s;
        beta = std::sin(delta);
    };
    // The factors of the stage with `blockEnd` butterflies per block into table t.
    auto buildTable = [&](int t, int blockEnd) {
        double alpha, beta;
        stepOf(2 * blockEnd, alpha, beta);
        // From the table of the stage before when there is one (in place when it is
        // this one: the loop runs downwards).
        const int from = tableEnd[t] * 2 == blockEnd ? t : (tableEnd[1 - t] * 2 == blockEnd ? 1 - t : -1);
        if (from >= 0) {
            for (int j = blockEnd / 2 - 1; j >= 0; --j) {
                const float fr = twRe[from][j], fi = twIm[from][j];
                const double r = fr, m = -static_cast<double>(fi);
                twRe[t][2 * j] = fr;
                twIm[t][2 * j] = fi;
                twRe[t][2 * j + 1] = static_cast<float>(r - (alpha * r + beta * m));
                twIm[t][2 * j + 1] = static_cast<float>(-(m - (alpha * m - beta * r)));
            }
        } else {
            double wr = 1, wi = 0;
            for (int j = 0; j < blockEnd; ++j) {
                twRe[t][j] = static_cast<float>(wr);
                twIm[t][j] = static_cast<float>(-wi);
                const double tmp = wr;
                wr -= alpha * wr + beta * wi;
                wi -= alpha * wi - beta * tmp;
            }
        }
        tableEnd[t] = blockEnd;
    };
    // One butterfly: (a, b) ← (a + w·b, a − w·b).
    auto butterfly = [](float& ar, float& ai, float& br, float& bi, float wr, float wi) {
        const float tr = wr * br - wi * bi;
        const float ti = wr * bi + wi * br;
        br = ar - tr;
        bi = ai - ti;
        ar += tr;
        ai += ti;
    };
    int blockEnd = 4;
    int t = 0;
    while (blockEnd < n && blockEnd <= TwiddleCache) {
        if (tableEnd[t] != blockEnd)
            buildTable(t, blockEnd);
        const float* __restrict__ w1r = twRe[t];
        const float* __restrict__ w1i = twIm[t];
        if (4 * blockEnd <= n && 2 * blockEnd <= TwiddleCache) {
            // Two stages in one pass over each block of 4·blockEnd: the same butterflies
            // in the same order, with half the loads and stores.
            buildTable(1 - t, 2 * blockEnd);
            const float* __restrict__ w2r = twRe[1 - t];
            const float* __restrict__ w2i = twIm[1 - t];
            const int m = blockEnd;
            const float* __restrict__ w3r = w2r + m;
            const float* __restrict__ w3i = w2i + m;
            for (int i = 0; i < n; i += 4 * m) {
                float* __restrict__ r0 = re + i;
                float* __restrict__ i0 = im + i;
                float* __restrict__ r1 = re + i + m;
                float* __restrict__ i1 = im + i + m;
                float* __restrict__ r2 = re + i + 2 * m;
                float* __restrict__ i2 = im + i + 2 * m;
                float* __restrict__ r3 = re + i + 3 * m;
                float* __restrict__ i3 = im + i + 3 * m;
                for (int j = 0; j < m; j += 4) {
                    Float4 ar = load4(r0 + j), ai = load4(i0 + j), br = load4(r1 + j), bi = load4(i1 + j);
                    Float4 cr = load4(r2 + j), ci = load4(i2 + j), dr = load4(r3 + j), di = load4(i3 + j);
                    const Float4 wr = load4(w1r + j), wi = load4(w1i + j);
                    butterfly4(ar, ai, br, bi, wr, wi);
                    butterfly4(cr, ci, dr, di, wr, wi);
                    butterfly4(ar, ai, cr, ci, load4(w2r + j), load4(w2i + j));
                    butterfly4(br, bi, dr, di, load4(w3r + j), load4(w3i + j));
                    store4(r0 + j, ar);
                    store4(i0 + j, ai);
                    store4(r1 + j, br);
                    store4(i1 + j, bi);
                    store4(r2 + j, cr);
                    store4(i2 + j, ci);
                    store4(r3 + j, dr);
                    store4(i3 + j, di);
                }
            }
            t = 1 - t;
            blockEnd *= 4;
            continue;
        }
        const int m = blockEnd;
        for (int i = 0; i < n; i += 2 * m) {
            float* __restrict__ ar = re + i;
            float* __restrict__ ai = im + i;
            float* __restrict__ br = re + i + m;
            float* __restrict__ bi = im + i + m;
            for (int j = 0; j < m; j += 4) {
                Float4 xr = load4(ar + j), xi = load4(ai + j), yr = load4(br + j), yi = load4(bi + j);
                butterfly4(xr, xi, yr, yi, load4(w1r + j), load4(w1i + j));
                store4(ar + j, xr);
                store4(ai + j, xi);
                store4(br + j, yr);
                store4(bi + j, yi);
            }
        }
        blockEnd *= 2;
    }
    // Stages longer than the tables: the recurrence steps between the butterflies
    // that share a factor.
    for (; blockEnd < n; blockEnd *= 2) {
        const int blockSize = 2 * blockEnd;
        double alpha, beta;
        stepOf(blockSize, alpha, beta);
        double wr = 1, wi = 0;
        for (int j = 0; j < blockEnd; ++j) {
            const auto fr = static_cast<float>(wr);
            const auto fi = static_cast<float>(-wi);
            for (int i = j; i < n; i += blockSize)
                butterfly(re[i], im[i], re[i + blockEnd], im[i + blockEnd], fr, fi);
            const double tmp = wr;
            wr -= alpha * wr + beta * wi;
            wi -= alpha * wi - beta * tmp;
        }
    }
    if (inverse) {
        const float scale = 1.0f / static_cast<float>(n);
        for (int i = 0; i < n; ++i) {
            realOut[i] *= scale;
            imagOut[i] *= scale;
        }
    }
    return true;
}

float peakFrequency(const float* samples, int count, int fftSize)
{
    if (fftSize < 4 || (fftSize & (fftSize - 1)) != 0 || fftSize > 65536)
        return 0;
    const int n = fftSize;
    int m = count < n ? count : n;
    if (m < 0)
        m = 0;
    m &= ~1;
    std::vector<float> work(3 * static_cast<std::size_t>(n), 0.0f);
    float* in = work.data();
    float* re = in + n;
    float* im = re + n;
    for (int i = 0; i < m; ++i) {
        const double x = 2 * Pi * i / m;
        const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        in[i] = static_cast<float>(samples[i] * w);
    }
    FourierTransform(n, in, re, im, false);
    int best = 1;
    float bestPower = re[1] * re[1] + im[1] * im[1];
    for (int k = 2; k < n / 2; ++k) {
        const float p = re[k] * re[k] + im[k] * im[k];
        if (p > bestPower) {
            bestPower = p;
            best = k;
        }
    }
    return static_cast<float>(best) * 12000.0f / static_cast<float>(n);
}

float peakFrequencyShorts(const int16_t* samples, int count, int fftSize)
{
    std::vector<float> converted(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (int i = 0; i < count; ++i)
        converted[static_cast<std::size_t>(i)] = samples[i];
    return peakFrequency(converted.data(), count, fftSize);
}

void update_sdft_coeff(SdftState& state, float centreHz, int n, const MessageSink* log)
{
    if (centreHz == state.sdft_coeff_cfrq && n == state.sdft_coeff_dftlen)
        return;
    state.sdft_coeff_cfrq = centreHz;
    state.sdft_coeff_dftlen = n;
    for (int k = 0; k < 4; ++k) {
        const double phase = 2 * Pi * ((1.5 - k) / n + static_cast<double>(centreHz) / 12000.0);
        const std::complex<double> c = std::polar(1.0, phase);
        state.sdft_coeff[k] = {static_cast<float>(c.real()), static_cast<float>(c.imag())};
        char re[32], im[32];
        emit(log, LogVerbose, "sdft_coeff[%d]=%s j%s", k, fixed(re, state.sdft_coeff[k].real(), 6),
             fixed(im, state.sdft_coeff[k].imag(), 6));
    }
}

void init_sdft(SdftState& state, float centreHz, const int16_t* samples, int n, const MessageSink* log)
{
    requireSdftLength(n, log);
    update_sdft_coeff(state, centreHz, n, log);
    for (int k = 0; k < 4; ++k) {
        std::complex<float>* s = state.sdft_s[k];
        for (int i = 0; i < n / 2; ++i)
            s[i] = 0;
        for (int i = n / 2; i < n; ++i)
            s[i] = state.sdft_coeff[k] * (s[i - 1] + static_cast<float>(samples[i - n / 2]));
    }
    state.blnSdftInitialized = true;
}

int sdft(SdftState& state, const int16_t* w, int* toneMags, int& toneMagsIndex, int n, const MessageSink* log)
{
    requireSdftLength(n, log);
    const int sumLen = n / 4 - 1;
    for (int k = 0; k < 4; ++k) {
        std::complex<float>* s = state.sdft_s[k];
        const std::complex<float> c = state.sdft_coeff[k];
        s[0] = c * (s[n - 1] + static_cast<float>(w[0]) + static_cast<float>(w[n]));
        for (int i = 1; i < n; ++i)
            s[i] = c * (s[i - 1] + static_cast<float>(w[i]) + static_cast<float>(w[i + n]));
    }
    // The spread of the four powers at each position: large where one tone dominates.
    float spread[SdftState::MaxSymbol];
    for (int i = 0; i < n; ++i) {
        float sum = 0, sumSquares = 0;
        for (int k = 0; k < 4; ++k) {
            const float p = std::norm(state.sdft_s[k][i]);
            sum += p;
            sumSquares += p * p;
        }
        spread[i] = (sumSquares - sum * sum / 4) / 3;
    }
    const int half = (sumLen - 1) / 2;
    const int c0 = n / 2;
    const int from = c0 - n / 8, to = c0 + n / 8;
    float smoothed[SdftState::MaxSymbol];
    float run = 0;
    for (int i = from - half; i <= from + half; ++i)
        run += spread[i];
    smoothed[from] = run;
    for (int c = from + 1; c <= to; ++c) {
        run += spread[c + half] - spread[c - half - 1];
        smoothed[c] = run;
    }
    int peak = from;
    float best = smoothed[from];
    for (int c = from + 1; c <= to; ++c) {
        if (smoothed[c] > best) {
            best = smoothed[c];
            peak = c;
        }
    }
    int centre;
    if (best / 20 > best - smoothed[from + 1] || best / 20 > best - smoothed[to])
        centre = c0; // flat at an end: no timing information
    else
        centre = static_cast<int>(std::floor(c0 + 0.2 * (peak - c0) + 0.5));
    const float scale = static_cast<float>(n) * static_cast<float>(n) / 4;
    for (int k = 0; k < 4; ++k)
        toneMags[toneMagsIndex++] = static_cast<int>(std::norm(state.sdft_s[k][centre]) / scale);

    const int advance = centre - c0;
    for (int k = 0; k < 4; ++k) {
        std::complex<float>* s = state.sdft_s[k];
        if (advance < 0) {
            s[n - 1] = s[n - 1 + advance];
        } else if (advance > 0) {
            std::complex<float> v = s[n - 1];
            for (int i = 0; i < advance; ++i)
                v = state.sdft_coeff[k] * (v + static_cast<float>(w[n + i]) + static_cast<float>(w[2 * n + i]));
            s[n - 1] = v;
        }
    }
    return advance;
}

int Demod1Car4FSK_SDFT(SdftState& state, const int16_t* samples, int sampleCount, int start, bool frameType, int n,
                       float centreHz, int* toneMags, int& toneMagsIndex, uint8_t* frameData, int charIndex,
                       const MessageSink* log)
{
    requireSdftLength(n, log);
    int a = start;
    int16_t* window = state.intSdftSamples;
    if (!state.blnSdftInitialized) {
        if (a < 0 || a + n / 2 > sampleCount)
            return -1;
        init_sdft(state, centreHz, samples + a, n, log);
        std::memset(window, 0, sizeof(int16_t) * static_cast<std::size_t>(n / 2));
        std::memcpy(window + n / 2, samples + a, sizeof(int16_t) * static_cast<std::size_t>(n / 2));
        state.cumAdvances = 0;
        state.symbolCnt = 0;
    }
    const int symbols = frameType ? 10 : 4;
    int value = 0;
    const int maxAdvance = n / 40 + 1;
    for (int sym = 0; sym < symbols; ++sym) {
        // The entering samples and, after the advance, the next leaving ones.
        if (a < 0 || a + n / 2 - maxAdvance < 0 || a + 2 * n + maxAdvance > sampleCount)
            return -1;
        std::memcpy(window + n, samples + a + n / 2, sizeof(int16_t) * static_cast<std::size_t>(3 * n / 2));
        const int first = toneMagsIndex;
        const int advance = sdft(state, window, toneMags, toneMagsIndex, n, log);
        state.cumAdvances += advance;
        state.Corrections += advance;
        state.intAccumFSKTracking += advance;
        state.symbolCnt += 1;
        std::memcpy(window, samples + a + n / 2 + advance, sizeof(int16_t) * static_cast<std::size_t>(n));

        const int* p = toneMags + first;
        int tone;
        const int p0 = p[0] < 0 ? 0 : p[0];
        if (p[3] > p0 && p[3] > p[1] && p[3] > p[2])
            tone = 3;
        else if (p[2] > p0 && p[2] > p[1])
            tone = 2;
        else if (p[1] > p0)
            tone = 1;
        else
            tone = 0;
        value = (value << 2) | tone;
        if (log != nullptr && log->write != nullptr) {
            const double sum = static_cast<double>(p[0]) + p[1] + p[2] + p[3] + 1;
            char q[4][32], avg[32];
            for (int k = 0; k < 4; ++k)
                fixed(q[k], 100.0 * p[k] / sum, 0, 3);
            emit(log, LogVerbose, "Demod4FSK %d(%s/%s/%s/%s) [timing_advance=%d : avg %s per symbol]",
                 frameType ? 99 : tone, q[0], q[1], q[2], q[3], advance,
                 fixed(avg, static_cast<double>(state.cumAdvances) / state.symbolCnt, 2));
        }
        a += n + advance;
    }
    if (!frameType && frameData != nullptr)
        frameData[charIndex] = static_cast<uint8_t>(value);
    return a;
}

} // namespace Ardop
