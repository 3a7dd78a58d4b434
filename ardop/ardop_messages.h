#pragma once
// Where the TNC's pure units send their log lines. The program binds its logger
// here; a null sink (or a sink without a writer) drops the lines, which is what the
// tests that do not look at them want.
#include <cstdarg>

namespace Ardop {

// The TNC's log levels.
enum MessageLevel : int
{
    LogVerbose = 1,
    LogDebug = 2,
    LogInfo = 3,
    LogWarning = 4,
    LogError = 5,
    LogFatal = 6,
};

struct MessageSink
{
    void (*write)(void* context, int level, const char* line) = nullptr;
    void* context = nullptr;
};

// Formats one line (at most 511 bytes, longer lines are cut) and hands it to the sink.
// Only integer and text conversions are used with it: their output does not depend on
// the C locale.
[[gnu::format(printf, 3, 4)]] void emit(const MessageSink* sink, int level, const char* format, ...);

} // namespace Ardop
