#pragma once

// Status and information lines of the RADE library, built without the C
// library's locale: the host program may have set one whose decimal separator is
// a comma, and the lines must read the same whatever it set. printf's %d, %Nd,
// %s and %N.Pf as TRadeLine's integer, text and fixed.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

class TRadeLine
{
public:
    TRadeLine(char* out, std::size_t size)
        : m_out(out), m_size(size)
    {
        if (m_size > 0)
            m_out[0] = '\0';
    }
    TRadeLine& text(const char* s) { return put(s, std::strlen(s), 0); }
    TRadeLine& text(const char* s, int width) { return put(s, std::strlen(s), width); }
    TRadeLine& integer(int v, int width = 0)
    {
        char buf[16];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        return put(buf, std::size_t(r.ptr - buf), width);
    }
    TRadeLine& fixed(float v, int width, int precision)
    {
        char buf[64];
        const double d = v;
        if (std::isnan(d))
            return put(std::signbit(d) ? "-nan" : "nan", std::signbit(d) ? 4 : 3, width);
        if (std::isinf(d))
            return put(d < 0 ? "-inf" : "inf", d < 0 ? 4 : 3, width);
        const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, precision);
        return put(buf, r.ec == std::errc() ? std::size_t(r.ptr - buf) : 0, width);
    }
    std::size_t length() const { return m_len; }
    const char* str() const { return m_out; }

private:
    TRadeLine& put(const char* s, std::size_t n, int width)
    {
        for (int pad = width - int(n); pad > 0; --pad)
            append(" ", 1);
        append(s, n);
        return *this;
    }
    void append(const char* s, std::size_t n)
    {
        if (m_size == 0)
            return;
        const std::size_t room = m_size - 1 - m_len;
        const std::size_t k = std::min(n, room);
        std::memcpy(m_out + m_len, s, k);
        m_len += k;
        m_out[m_len] = '\0';
    }
    char* m_out;
    std::size_t m_size;
    std::size_t m_len = 0;
};
