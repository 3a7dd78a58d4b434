/*
 * Formats a log line in a stack buffer for the sink's writer, which must copy the text to keep it.
 */
#include "ardop_messages.h"

#include <cstdio>

namespace Ardop {

void emit(const MessageSink* sink, int level, const char* format, ...)
{
    if (sink == nullptr || sink->write == nullptr)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    sink->write(sink->context, level, line);
}

} // namespace Ardop
