#pragma once
// Test helpers of the TNC's units: a message sink that keeps the lines it is given.
#include "ardop_messages.h"

#include <string>
#include <vector>

namespace ArdopTest {

struct CapturedLine
{
    int level;
    std::string text;
};

class TCapture
{
public:
    TCapture()
    {
        FSink.write = [](void* context, int level, const char* line) {
            static_cast<TCapture*>(context)->FLines.push_back({level, line});
        };
        FSink.context = this;
    }
    TCapture(const TCapture&) = delete;
    TCapture& operator=(const TCapture&) = delete;

    const Ardop::MessageSink* sink() const { return &FSink; }
    const std::vector<CapturedLine>& lines() const { return FLines; }
    void clear() { FLines.clear(); }
    bool has(const std::string& text) const
    {
        for (const auto& l : FLines)
            if (l.text == text)
                return true;
        return false;
    }

private:
    Ardop::MessageSink FSink;
    std::vector<CapturedLine> FLines;
};

} // namespace ArdopTest
