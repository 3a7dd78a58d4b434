#pragma once

// Arithmetic on the library's complex samples (RADE_COMP, defined with the
// exported interface that passes them).

#include "quillhaven_rade.h"

inline RADE_COMP operator+(RADE_COMP a, RADE_COMP b) { return {a.real + b.real, a.imag + b.imag}; }
inline RADE_COMP operator-(RADE_COMP a, RADE_COMP b) { return {a.real - b.real, a.imag - b.imag}; }
inline RADE_COMP operator*(RADE_COMP a, RADE_COMP b)
{
    return {a.real * b.real - a.imag * b.imag, a.real * b.imag + a.imag * b.real};
}
inline RADE_COMP operator*(float s, RADE_COMP a) { return {s * a.real, s * a.imag}; }
inline RADE_COMP rade_conj(RADE_COMP a) { return {a.real, -a.imag}; }
inline float rade_norm2(RADE_COMP a) { return a.real * a.real + a.imag * a.imag; }

// a / b; a zero divisor gives zero rather than infinities.
inline RADE_COMP rade_cdiv(RADE_COMP a, RADE_COMP b)
{
    const float d = rade_norm2(b);
    if (d == 0.0f)
        return {0.0f, 0.0f};
    return {(a.real * b.real + a.imag * b.imag) / d, (a.imag * b.real - a.real * b.imag) / d};
}

// Pairwise sum of the n terms term(first) .. term(first + n - 1): the sum of the
// second part (n - n/2 terms) plus the sum of the first n/2, recursively down to
// single terms. Every dot product of the library sums this way, so the rounding
// error grows with log n rather than n.
template <typename T, typename F>
T rade_pairwise_sum(const F& term, int first, int n)
{
    if (n <= 0)
        return T{};
    if (n == 1)
        return term(first);
    if (n == 2)
        return term(first + 1) + term(first);
    const int h = n / 2;
    const T hi = rade_pairwise_sum<T>(term, first + h, n - h);
    const T lo = rade_pairwise_sum<T>(term, first, h);
    return hi + lo;
}
