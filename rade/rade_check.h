#pragma once

// Preconditions that no caller can break with a valid record. They stay on in
// release builds: a broken one stops the process with the condition's text, as
// an assertion does, because going on would write past a buffer.
#define RADE_ASSERT(cond) ((cond) ? (void)0 : rade_assert_fail(#cond, __FILE__, __LINE__, __func__))

[[noreturn]] void rade_assert_fail(const char* expr, const char* file, int line, const char* func);
