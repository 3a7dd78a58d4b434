#pragma once
// libfec's Reed-Solomon coder over GF(256), polynomial 0x11d: the tests' oracle.
extern "C" {
#include <fec.h>
}

#include <memory>

namespace ArdopTest {

struct FecDeleter
{
    void operator()(void* rs) const { free_rs_char(rs); }
};
using FecCodec = std::unique_ptr<void, FecDeleter>;

// A coder with ARoots parity bytes.
inline FecCodec makeFec(int ARoots)
{
    return FecCodec(init_rs_char(8, 0x11d, 1, 1, ARoots, 0));
}

} // namespace ArdopTest
