/*
 * Reports a broken precondition on stderr, then aborts the process without returning.
 */
#include "rade_check.h"

#include <cstdio>
#include <cstdlib>

void rade_assert_fail(const char* expr, const char* file, int line, const char* func)
{
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, func, expr);
    std::fflush(stderr);
    std::abort();
}
