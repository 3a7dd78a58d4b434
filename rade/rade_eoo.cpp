/*
 * Turns a callsign of up to eight characters into QPSK symbols and back. The encoder maps
 * characters to 6-bit codes, puts a CRC in front, adds parity bits and scatters the symbols over
 * the payload. The decoder turns received points into log-likelihood ratios, runs iterative parity
 * decoding, and accepts the text only if both parity and CRC agree. Both directions share the
 * column table, the interleaver and the alphabet, so a change to one of these must suit both. The
 * matrix and its edge lists are built at compile time.
 */
#include "rade_eoo.h"

#include "quillhaven_rade.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rade_eoo {

namespace {

// Information-bit columns of each row of HRA_56_56.
constexpr std::uint8_t kRowInfoColumns[kInfoBits][3] = {
    {3, 13, 40},  {32, 45, 54}, {21, 38, 46}, {1, 26, 43},  {6, 42, 55},  {11, 21, 45}, {14, 18, 19},
    {40, 44, 54}, {5, 15, 20},  {1, 22, 39},  {7, 30, 36},  {3, 51, 52},  {0, 2, 12},   {6, 7, 31},
    {19, 50, 51}, {9, 12, 21},  {1, 30, 31},  {0, 10, 23},  {27, 30, 43}, {6, 35, 41},  {2, 10, 48},
    {24, 27, 37}, {17, 29, 47}, {18, 20, 23}, {16, 37, 55}, {14, 25, 47}, {7, 41, 49},  {12, 28, 38},
    {8, 22, 25},  {11, 32, 49}, {38, 44, 53}, {5, 18, 25},  {16, 27, 36}, {31, 39, 55}, {2, 9, 13},
    {5, 22, 26},  {9, 40, 45},  {17, 24, 43}, {3, 28, 44},  {33, 35, 42}, {0, 28, 52},  {13, 48, 51},
    {8, 37, 39},  {4, 10, 20},  {14, 29, 50}, {11, 41, 46}, {4, 15, 29},  {34, 36, 49}, {4, 48, 50},
    {16, 34, 42}, {15, 17, 26}, {35, 46, 53}, {19, 23, 52}, {8, 24, 47},  {33, 53, 54}, {32, 33, 34},
};

// The struct lets a constexpr function return the array by value.
struct TMatrix
{
    std::uint8_t h[kInfoBits][kCodeBits];
};

// Three information bits per row, then the parity staircase: row 0 has parity
// column 0, row r the parity columns r - 1 and r.
constexpr TMatrix BuildMatrix()
{
    TMatrix m{};
    for (int r = 0; r < kInfoBits; ++r) {
        for (int j = 0; j < 3; ++j)
            m.h[r][kRowInfoColumns[r][j]] = 1;
        // Row 2, for example, has ones in information columns 21, 38 and 46 and in parity columns
        // 57 and 58.
        m.h[r][kInfoBits + r] = 1;
        if (r > 0)
            m.h[r][kInfoBits + r - 1] = 1;
    }
    return m;
}

constexpr TMatrix kMatrix = BuildMatrix();

// The decoder's graph: one edge per 1 of the matrix.
constexpr int kMaxEdges = 512;
// Upper bound on the ones in a row or column. The lists are filled in a constant expression, so
// exceeding it stops the build.
constexpr int kMaxNodeEdges = 16;

// Each edge is listed twice, under its check and under its variable. Messages can then be stored
// by edge number and read from either side without searching.
struct TTanner
{
    int n_edges = 0;
    std::uint8_t edge_var[kMaxEdges] = {};
    std::uint16_t check_edges[kInfoBits][kMaxNodeEdges] = {};
    std::uint8_t check_degree[kInfoBits] = {};
    std::uint16_t var_edges[kCodeBits][kMaxNodeEdges] = {};
    std::uint8_t var_degree[kCodeBits] = {};
};

constexpr TTanner BuildTanner()
{
    TTanner t;
    for (int r = 0; r < kInfoBits; ++r)
        for (int v = 0; v < kCodeBits; ++v)
            if (kMatrix.h[r][v]) {
                const int e = t.n_edges++;
                t.edge_var[e] = std::uint8_t(v);
                t.check_edges[r][t.check_degree[r]++] = std::uint16_t(e);
                t.var_edges[v][t.var_degree[v]++] = std::uint16_t(e);
            }
    return t;
}

constexpr TTanner kTanner = BuildTanner();
// 56 rows with 3 information bits, 56 diagonal ones and 55 below the diagonal: 168 + 56 + 55 =
// 279. A duplicate column in a row of the table would lower the count.
static_assert(kTanner.n_edges == 279);

constexpr int kMaxIterations = 30;
constexpr float kLlrLimit = 10000.0f;
constexpr float kDefaultNoiseVariance = 0.05f;

float Clamp(float x) { return std::clamp(x, -kLlrLimit, kLlrLimit); }

// Jacobian logarithm max*(x, y) with its piecewise-linear correction.
float MaxStar(float x, float y)
{
    // The correction shrinks with distance: MaxStar(-1, -2) is -1 + 0.596 - 0.24 = -0.644. Beyond
    // 3.5 it is zero.
    const float d = std::fabs(x - y);
    float c = 0.0f;
    if (d <= 2.45f)
        c = 0.596f - 0.24f * d;
    else if (d <= 3.5f)
        c = 0.048f;
    return std::max(x, y) + c;
}

// This function is its own inverse, so the decoder uses it both to enter the sum domain and to
// leave it. It grows without bound towards 0, where it is capped at 10000, and is taken as 0 above
// 30, which also keeps exp from overflowing.
double Phi(double x)
{
    if (x < 1e-10)
        return 10000.0;
    if (x > 30.0)
        return 0.0;
    const double ex = std::exp(x);
    if (ex <= 1.000000000001)
        return 10000.0;
    return std::log((ex + 1.0) / (ex - 1.0));
}

// 37 and 56 have no common factor, so every symbol gets a slot of its own. Symbol 1 goes to 37 and
// symbol 2 to 74 - 56 = 18, which spreads a short fade over distant code bits.
int SlotOfSymbol(int d) { return (kInterleaveStep * d) % kCodeSymbols; }

struct TPoint
{
    float re;
    float im;
};

// QPSK, first bit then second: 00 -> 1, 01 -> j, 10 -> -j, 11 -> -1.
constexpr TPoint kQpsk[4] = {{1.0f, 0.0f}, {0.0f, 1.0f}, {0.0f, -1.0f}, {-1.0f, 0.0f}};

// Channel LLRs of the 112 code bits (positive favours 0).
void ChannelLlrs(const float* in, int n_floats, float llr[kCodeBits])
{
    // The floor keeps the division below finite when the known slots show no noise at all.
    const float sigma2 = std::max(NoiseVariance(in, n_floats), 1e-4f);
    float mag[kCodeSymbols];
    TPoint unit[kCodeSymbols];
    float mean = 0.0f;
    for (int d = 0; d < kCodeSymbols; ++d) {
        const int s = SlotOfSymbol(d);
        const float re = in[2 * s];
        const float im = in[2 * s + 1];
        const float m = std::sqrt(re * re + im * im);
        // Only the direction is compared with the QPSK points; the length counts separately as a
        // weight. A vanishing symbol becomes 0 + 0j, equally far from all four points, and so
        // gives two ratios of 0.
        unit[d] = m > 1e-6f ? TPoint{re / m, im / m} : TPoint{0.0f, 0.0f};
        mag[d] = std::max(m, 1e-6f);
        mean += mag[d];
    }
    mean /= kCodeSymbols;
    for (int d = 0; d < kCodeSymbols; ++d) {
        const float o = mean > 1e-8f ? mag[d] / mean : 1.0f;
        // A symbol at half the mean length counts a quarter as much. With variance 0.05 and mean
        // length the weight is -10.
        const float w = -(o * o) / (2.0f * sigma2);
        float L[4];
        for (int p = 0; p < 4; ++p) {
            const float dr = unit[d].re - kQpsk[p].re;
            const float di = unit[d].im - kQpsk[p].im;
            L[p] = w * (dr * dr + di * di);
        }
        // Points 0 and 1 carry a first bit of 0, points 0 and 2 a second bit of 0. A clean 1 + 0j
        // at weight -10 has metrics 0, -20, -20 and -40, so both ratios are 20 in favour of 0.
        llr[2 * d] = Clamp(MaxStar(L[0], L[1]) - MaxStar(L[2], L[3]));
        llr[2 * d + 1] = Clamp(MaxStar(L[0], L[2]) - MaxStar(L[1], L[3]));
    }
}

bool ParityHolds(const std::uint8_t bits[kCodeBits])
{
    for (int r = 0; r < kInfoBits; ++r) {
        int parity = 0;
        for (int j = 0; j < kTanner.check_degree[r]; ++j)
            parity ^= bits[kTanner.edge_var[kTanner.check_edges[r][j]]];
        if (parity)
            return false;
    }
    return true;
}

// Sum-product decoding; true with the code word in bits when every check holds
// within the iteration limit.
bool DecodeLdpc(const float llr[kCodeBits], std::uint8_t bits[kCodeBits])
{
    float v2c[kMaxEdges];
    float c2v[kMaxEdges];
    // Before any check has spoken, each variable sends its channel value.
    for (int e = 0; e < kTanner.n_edges; ++e)
        v2c[e] = llr[kTanner.edge_var[e]];

    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        for (int r = 0; r < kInfoBits; ++r) {
            const int degree = kTanner.check_degree[r];
            const std::uint16_t* edges = kTanner.check_edges[r];
            double phi[kMaxNodeEdges];
            double S = 0.0;
            bool negative = false;
            for (int j = 0; j < degree; ++j) {
                phi[j] = Phi(std::fabs(v2c[edges[j]]));
                // With the sum over the whole row at hand, each edge's outgoing value needs one
                // subtraction instead of a new sum over the others.
                S += phi[j];
                negative ^= v2c[edges[j]] < 0.0f;
            }
            for (int j = 0; j < degree; ++j) {
                const float m = v2c[edges[j]];
                // The sign of the others: the whole product with this edge's own sign taken out.
                const bool others_negative = negative ^ (m < 0.0f);
                // Rounding can leave the difference slightly below zero, hence the inner limit.
                const double magnitude = std::max(0.0, Phi(std::max(S - phi[j], 0.0)));
                c2v[edges[j]] = Clamp(float(others_negative ? -magnitude : magnitude));
            }
        }
        for (int v = 0; v < kCodeBits; ++v) {
            const int degree = kTanner.var_degree[v];
            const std::uint16_t* edges = kTanner.var_edges[v];
            float total = llr[v];
            for (int j = 0; j < degree; ++j)
                total += c2v[edges[j]];
            // A check's own message is taken out before answering it, so that it does not get its
            // own opinion back as new evidence.
            for (int j = 0; j < degree; ++j)
                v2c[edges[j]] = Clamp(total - c2v[edges[j]]);
            bits[v] = total < 0.0f ? 1 : 0;
        }
        if (ParityHolds(bits))
            return true;
    }
    return false;
}

} // namespace

const std::uint8_t (&HRA_56_56)[kInfoBits][kCodeBits] = kMatrix.h;

// Codes run 1..9 for '&' to '.', 10..19 for digits, 20..45 for letters, then 46 and 47. Lower case
// is folded before the capital test, so 'a' and 'A' both give 20.
int CharToCode(char c)
{
    if (c >= '&' && c <= '.')
        return c - 37;
    if (c >= '0' && c <= '9')
        return c - 38;
    if (c >= 'a' && c <= 'z')
        c = char(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z')
        return c - 45;
    if (c == '/')
        return 46;
    if (c == ' ')
        return 47;
    return 0;
}

char CodeToChar(int code)
{
    if (code >= 1 && code <= 9)
        return char(code + 37);
    if (code >= 10 && code <= 19)
        return char(code + 38);
    if (code >= 20 && code <= 45)
        return char(code + 45);
    if (code == 46)
        return '/';
    if (code == 47)
        return ' ';
    return 0;
}

// Each 6-bit code enters as a full byte. Encoder and decoder both run it over the used codes only,
// not over the zero filling.
std::uint8_t Crc8(const std::uint8_t* codes, int n)
{
    std::uint8_t crc = 0;
    for (int i = 0; i < n; ++i) {
        crc ^= codes[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80) ? std::uint8_t((crc << 1) ^ 0x1D) : std::uint8_t(crc << 1);
    }
    return crc;
}

// Each symbol is scaled to length 1 and its squared distance from 1 + 0j is summed, so only phase
// error counts. One symbol 0.8 + 0.6j gives 0.04 + 0.36 = 0.4 from two components, divided by 2 -
// 1.
float NoiseVariance(const float* payload, int n_floats)
{
    if (n_floats < kMinFloats + 2)
        return kDefaultNoiseVariance;
    double sum = 0.0;
    int count = 0;
    for (int s = kCodeSymbols; 2 * s + 1 < n_floats; ++s) {
        const double u = payload[2 * s];
        const double v = payload[2 * s + 1];
        const double m = std::sqrt(u * u + v * v);
        if (m > 1e-6) {
            sum += (1.0 - u / m) * (1.0 - u / m) + (v / m) * (v / m);
            count += 2;
        }
    }
    return count >= 2 ? float(sum / (count - 1)) : kDefaultNoiseVariance;
}

} // namespace rade_eoo

using namespace rade_eoo;

int32_t qm_rade_encode_eoo_callsign(const char* callsign, float* eoo_out, int32_t n_floats)
{
    if (!callsign || !eoo_out || n_floats < kMinFloats)
        return 0;

    // The first eight characters; those outside the alphabet are dropped.
    std::uint8_t codes[kMaxCodes] = {};
    int n_codes = 0;
    // The loop counts characters read, not kept: a dropped character still uses up one of the
    // eight places.
    for (int i = 0; i < kMaxCodes && callsign[i] != '\0'; ++i)
        if (const int code = CharToCode(callsign[i]))
            codes[n_codes++] = std::uint8_t(code);

    // CRC byte in bits 0..7, code k in bits 8 + 6k .. 13 + 6k, least significant bit first.
    std::uint8_t word[kCodeBits] = {};
    const std::uint8_t crc = Crc8(codes, n_codes);
    for (int b = 0; b < 8; ++b)
        word[b] = (crc >> b) & 1;
    // Unused places stay 0, which the decoder takes as the end of the text.
    for (int k = 0; k < kMaxCodes; ++k)
        for (int b = 0; b < 6; ++b)
            word[8 + 6 * k + b] = (codes[k] >> b) & 1;

    // Staircase parity: each parity bit closes its row given the one before.
    std::uint8_t parity = 0;
    for (int r = 0; r < kInfoBits; ++r) {
        for (int j = 0; j < 3; ++j)
            parity ^= word[kRowInfoColumns[r][j]];
        word[kInfoBits + r] = parity;
    }

    for (int d = 0; d < kCodeSymbols; ++d) {
        const TPoint& p = kQpsk[2 * word[2 * d] + word[2 * d + 1]];
        const int s = SlotOfSymbol(d);
        eoo_out[2 * s] = p.re;
        eoo_out[2 * s + 1] = p.im;
    }
    // These known points are what NoiseVariance measures. kMinFloats is even, so even indices are
    // real parts.
    for (int i = kMinFloats; i < n_floats; ++i)
        eoo_out[i] = (i % 2 == 0) ? 1.0f : 0.0f;
    return 1;
}

int32_t qm_rade_decode_eoo_callsign(const float* eoo_in, int32_t n_floats, char* callsign_out, int32_t capacity)
{
    // Done before the checks, so a caller that ignores the result still finds an empty string
    // after a failure.
    if (callsign_out && capacity > 0)
        callsign_out[0] = '\0';
    if (!eoo_in || n_floats < kMinFloats || !callsign_out || capacity < 2)
        return 0;

    float llr[kCodeBits];
    ChannelLlrs(eoo_in, n_floats, llr);
    std::uint8_t bits[kCodeBits];
    if (!DecodeLdpc(llr, bits))
        return 0;

    std::uint8_t crc = 0;
    for (int b = 0; b < 8; ++b)
        crc |= std::uint8_t(bits[b] << b);
    std::uint8_t codes[kMaxCodes];
    int n_codes = 0;
    for (int k = 0; k < kMaxCodes; ++k) {
        int code = 0;
        for (int b = 0; b < 6; ++b)
            code |= bits[8 + 6 * k + b] << b;
        if (code == 0)
            break;
        codes[n_codes++] = std::uint8_t(code);
    }
    // The all-zero word satisfies every parity check and has CRC 0, so the test for no codes is
    // what rejects it.
    if (n_codes == 0 || Crc8(codes, n_codes) != crc)
        return 0;

    char text[kMaxCodes + 1];
    int length = 0;
    // Six bits can also hold 48..63, which have no character and are skipped.
    for (int k = 0; k < n_codes; ++k)
        if (const char c = CodeToChar(codes[k]))
            text[length++] = c;
    while (length > 0 && text[length - 1] == ' ')
        --length;
    if (length == 0)
        return 0;
    // A small buffer shortens the text, and the call still returns 1.
    length = std::min(length, capacity - 1);
    std::memcpy(callsign_out, text, std::size_t(length));
    callsign_out[length] = '\0';
    return 1;
}
