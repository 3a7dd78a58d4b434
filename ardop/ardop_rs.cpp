#include "ardop_rs.h"

#include <cstring>

namespace Ardop {

namespace {

constexpr int NN = RsNN;

inline int modnn(int x)
{
    while (x >= NN)
        x -= NN;
    return x;
}

int lengthSlot(const RsCodec& codec, int rslen)
{
    for (int i = 0; i < codec.rslen_count; ++i)
        if (codec.rslen_set[i] == rslen)
            return i;
    return -1;
}

// The parity of a block. Reversed, a block is B*(x) = x^r·D*(x) + P*(x) with
// D*(x) = Σ d[i]·x^(k−1−i) and P*(x) = Σ p[m]·x^(r−1−m), and it has the roots α^−1..α^−r,
// so P* = x^r·D*(x) mod g*(x) for the reciprocal-root generator g*: a shift register
// fed with d[0] first. This is the same parity as x^r·a(x) mod g(x) over the
// unshortened message with the data placed at its top, in k steps instead of 255 − r.
void encode_rs(const RsCodec& codec, const uint8_t* data, int k, int* p, int r, const int* gReverse)
{
    int q[RsMaxLength] = {};
    for (int i = 0; i < k; ++i) {
        const int feedbackValue = data[i] ^ q[r - 1];
        if (feedbackValue != 0) {
            const int f = codec.index_of[feedbackValue];
            for (int j = r - 1; j > 0; --j)
                q[j] = gReverse[j] != -1 ? q[j - 1] ^ codec.alpha_to[modnn(gReverse[j] + f)] : q[j - 1];
            q[0] = codec.alpha_to[modnn(gReverse[0] + f)];
        } else {
            for (int j = r - 1; j > 0; --j)
                q[j] = q[j - 1];
            q[0] = 0;
        }
    }
    for (int m = 0; m < r; ++m)
        p[m] = q[r - 1 - m];
}

struct DecodeResult
{
    int status = 0;              // 0 no errors, 1 corrected (or detected), −1 not correctable
    int count = 0;               // errors found
    int position[RsMaxLength / 2] = {};
    int value[RsMaxLength / 2] = {};
};

// Errors-only decoding of the 255-symbol word w (polynomial form, w[i] the coefficient
// of x^i): syndromes, Berlekamp–Massey, Chien search and the error values. The word is
// left as it is; the errors are returned for the caller to apply.
DecodeResult decode_rs(const RsCodec& codec, const int* w, int firstNonZero, int r, bool quiet, bool detectOnly,
                       const MessageSink* log)
{
    DecodeResult result;
    const int t = r / 2;
    int s[RsMaxLength + 1] = {}; // s[m], m = 1..r, polynomial form
    for (int i = firstNonZero; i < NN; ++i) {
        if (w[i] == 0)
            continue;
        int e = codec.index_of[w[i]];
        for (int m = 1; m <= r; ++m) {
            e = modnn(e + i);
            s[m] ^= codec.alpha_to[e];
        }
    }
    bool any = false;
    for (int m = 1; m <= r; ++m)
        any = any || s[m] != 0;
    if (detectOnly) {
        if (!quiet)
            emit(log, LogVerbose, any ? "Errors Detected." : "No Errors Detected.");
        result.status = any ? 1 : 0;
        return result;
    }
    if (!any) {
        if (!quiet)
            emit(log, LogVerbose, "No Errors.");
        return result;
    }
    if (!quiet)
        emit(log, LogVerbose, "Errors Detected.");

    auto mul = [&codec](int a, int b) {
        return a == 0 || b == 0 ? 0 : codec.alpha_to[modnn(codec.index_of[a] + codec.index_of[b])];
    };
    auto div = [&codec](int a, int b) { // b is never 0 here
        return a == 0 ? 0 : codec.alpha_to[modnn(codec.index_of[a] + NN - codec.index_of[b])];
    };

    // Berlekamp–Massey over S_1..S_r; sigma[0] = 1. Stops once the degree passes t.
    int sigma[RsMaxLength + 2] = {1};
    int prev[RsMaxLength + 2] = {1};
    int L = 0, shift = 1, lastDiscrepancy = 1;
    for (int n = 0; n < r; ++n) {
        int d = s[n + 1];
        for (int i = 1; i <= L; ++i)
            d ^= mul(sigma[i], s[n + 1 - i]);
        if (d == 0) {
            ++shift;
            continue;
        }
        const int factor = div(d, lastDiscrepancy);
        if (2 * L <= n) {
            int saved[RsMaxLength + 2];
            std::memcpy(saved, sigma, sizeof saved);
            for (int i = 0; i + shift <= r; ++i)
                sigma[i + shift] ^= mul(factor, prev[i]);
            L = n + 1 - L;
            std::memcpy(prev, saved, sizeof prev);
            lastDiscrepancy = d;
            shift = 1;
            if (L > t)
                break;
        } else {
            for (int i = 0; i + shift <= r; ++i)
                sigma[i + shift] ^= mul(factor, prev[i]);
            ++shift;
        }
    }
    if (L > t) {
        if (!quiet)
            emit(log, LogVerbose, "Errors Not Corrected.");
        result.status = -1;
        return result;
    }

    // Chien search: σ(α^i) = 0 marks an error at position 255 − i.
    int sigmaLog[RsMaxLength / 2 + 1];
    for (int j = 0; j <= L; ++j)
        sigmaLog[j] = codec.index_of[sigma[j]];
    int roots[RsMaxLength / 2] = {}; // i of each root, so X^−1 = α^i
    int found = 0;
    int term[RsMaxLength / 2 + 1];
    for (int j = 1; j <= L; ++j)
        term[j] = sigmaLog[j];
    for (int i = 1; i <= NN; ++i) {
        int sum = 1;
        for (int j = 1; j <= L; ++j) {
            if (term[j] == -1)
                continue;
            term[j] = modnn(term[j] + j);
            sum ^= codec.alpha_to[term[j]];
        }
        if (sum == 0) {
            roots[found++] = i;
            if (!quiet)
                emit(log, LogVerbose, "At offset %d\n", NN - i);
            if (found == L) // σ has no more roots than its degree
                break;
        }
    }
    if (found != L) {
        if (!quiet)
            emit(log, LogVerbose, "Errors Not Corrected");
        result.status = -1;
        return result;
    }

    // z(x) = 1 + z_1·x + … + z_L·x^L, z_i = S_i + σ_i + Σ_{j=1..i−1} S_j·σ_{i−j};
    // the value at X is z(X^−1) / Π_{X' ≠ X} (1 + X'·X^−1).
    int z[RsMaxLength / 2 + 1] = {1};
    for (int i = 1; i <= L; ++i) {
        int v = s[i] ^ sigma[i];
        for (int j = 1; j < i; ++j)
            v ^= mul(s[j], sigma[i - j]);
        z[i] = v;
    }
    for (int e = 0; e < L; ++e) {
        const int xInvLog = roots[e] % NN; // log of X^−1
        int num = 1;
        for (int i = 1; i <= L; ++i)
            if (z[i] != 0)
                num ^= codec.alpha_to[modnn(codec.index_of[z[i]] + (xInvLog * i) % NN)];
        int den = 1;
        for (int o = 0; o < L; ++o) {
            if (o == e)
                continue;
            const int xOtherLog = (NN - roots[o]) % NN;
            den = mul(den, 1 ^ codec.alpha_to[modnn(xOtherLog + xInvLog)]);
        }
        result.position[e] = (NN - roots[e]) % NN;
        result.value[e] = den == 0 ? 0 : div(num, den);
    }
    if (!quiet)
        emit(log, LogVerbose, "Errors Corrected");
    result.status = 1;
    result.count = L;
    return result;
}

} // namespace

int gen_polys(RsCodec& codec, const int* lengths, int count, const MessageSink* log)
{
    if (count > RsMaxLengths || count < 0) {
        emit(log, LogError,
             "ERROR in gen_polys().  count is limited to %d but %d provided. This limit can be increased by changing a "
             "value defined in rs.\n",
             RsMaxLengths, count);
        return 1;
    }
    for (int n = 0; n < count; ++n) {
        // A length of 0 or less has no parity register to run: refused like a long one.
        if (lengths[n] > RsMaxLength || lengths[n] < 1) {
            emit(log, LogError,
                 "ERROR in gen_polys().  Values in lengths are limited to %d but %d provided. This limit can be "
                 "increased by changing a value defined in rs.\n",
                 RsMaxLength, lengths[n]);
            codec.rslen_count = 0;
            return 1;
        }
    }
    // g(x) = (x + α^1)…(x + α^r), and g*(x) = (x + α^−1)…(x + α^−r) for the encoder.
    auto build = [&codec](int* g, int r, int step) {
        for (int i = 0; i <= RsMaxLength; ++i)
            g[i] = 0;
        g[0] = codec.alpha_to[modnn(NN + step)];
        g[1] = 1;
        for (int i = 2; i <= r; ++i) {
            const int root = modnn(NN + step * i);
            g[i] = 1;
            for (int j = i - 1; j > 0; --j)
                g[j] = g[j] != 0 ? g[j - 1] ^ codec.alpha_to[modnn(codec.index_of[g[j]] + root)] : g[j - 1];
            g[0] = codec.alpha_to[modnn(codec.index_of[g[0]] + root)];
        }
        for (int i = 0; i <= r; ++i)
            g[i] = codec.index_of[g[i]];
    };
    for (int n = 0; n < count; ++n) {
        build(codec.gg[n], lengths[n], 1);
        build(codec.gg_reverse[n], lengths[n], -1);
        codec.rslen_set[n] = lengths[n];
    }
    codec.rslen_count = count;
    return 0;
}

int init_rs(RsCodec& codec, const int* lengths, int count, const MessageSink* log)
{
    codec.rslen_count = 0;
    int v = 1;
    for (int i = 0; i < NN; ++i) {
        codec.alpha_to[i] = v;
        v <<= 1;
        if (v & 0x100)
            v ^= 0x11D;
    }
    codec.alpha_to[NN] = 0;
    codec.index_of[0] = -1;
    for (int i = 0; i < NN; ++i)
        codec.index_of[codec.alpha_to[i]] = i;
    gen_polys(codec, lengths, count, log);
    return 1;
}

const int* get_gg(const RsCodec& codec, int rslen)
{
    const int slot = lengthSlot(codec, rslen);
    return slot < 0 ? nullptr : codec.gg[slot];
}

int rs_append(const RsCodec& codec, uint8_t* bytes, int datalen, int rslen, const MessageSink* log)
{
    if (codec.rslen_count == 0) {
        emit(log, LogError, "Error in rs_append().  init_rs() must be called first.");
        return -1;
    }
    const int slot = lengthSlot(codec, rslen);
    if (slot < 0) {
        emit(log, LogError, "Error in rs_append().  rslen=%d was not in the list of lengths passed to init_rs().\n",
             rslen);
        return -1;
    }
    if (datalen < 0 || datalen + rslen > NN)
        return -1;
    int p[RsMaxLength];
    encode_rs(codec, bytes, datalen, p, rslen, codec.gg_reverse[slot]);
    for (int j = 0; j < rslen; ++j)
        bytes[datalen + j] = static_cast<uint8_t>(p[j]);
    return 0;
}

int rs_correct(const RsCodec& codec, uint8_t* bytes, int combinedlen, int rslen, bool quiet, bool detectOnly,
               const MessageSink* log)
{
    if (codec.rslen_count == 0) {
        emit(log, LogError, "Error in rs_correct().  init_rs() must be called first.");
        return -2;
    }
    if (get_gg(codec, rslen) == nullptr) {
        emit(log, LogError, "Error in rs_correct().  rslen=%d was not in the list of lengths passed to init_rs().\n",
             rslen);
        return -2;
    }
    if (combinedlen > NN || combinedlen < 0) {
        emit(log, LogError, "Error in rs_correct().  Invalid inputs. (combinedlen=%d)>(nn-%d)\n", combinedlen, NN);
        return -2;
    }
    // The block sits at the top of the word; below it is the zero padding.
    int w[NN] = {};
    const int base = NN - combinedlen;
    for (int i = 0; i < combinedlen; ++i)
        w[base + i] = bytes[i];
    const DecodeResult d = decode_rs(codec, w, base, rslen, quiet, detectOnly, log);
    if (detectOnly || d.status <= 0)
        return d.status;
    // An intact shortened block never needs its padding changed: such a correction is
    // refused before anything is written, so the caller keeps the bytes it received.
    for (int e = 0; e < d.count; ++e) {
        if (d.position[e] < base && d.value[e] != 0) {
            emit(log, LogDebug, "Non-zero padding found.");
            return -1;
        }
    }
    int changed = 0;
    for (int e = 0; e < d.count; ++e) {
        if (d.value[e] == 0)
            continue;
        bytes[d.position[e] - base] = static_cast<uint8_t>(bytes[d.position[e] - base] ^ d.value[e]);
        ++changed;
    }
    return changed;
}

} // namespace Ardop
