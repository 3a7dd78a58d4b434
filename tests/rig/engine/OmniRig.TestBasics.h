#pragma once
// The byte makers and the condition wait that the engine's test helpers share.
#include "OmniRig.ByteFuns.h"

#include <chrono>
#include <initializer_list>
#include <thread>

namespace OmniRigTest {

using namespace std::chrono_literals;

// Bytes of a text.
inline OmniRig::TBytes B(const char* AText)
{
    return OmniRig::TBytes(AText);
}

inline OmniRig::TBytes B(std::initializer_list<int> ABytes)
{
    OmniRig::TBytes out;
    for (int b : ABytes)
        out.append(char(b));
    return out;
}

// For states that raise no event (a connect that finished): checks every millisecond.
template <typename TPred> bool WaitUntil(TPred APred, std::chrono::milliseconds ATimeout = 20000ms)
{
    const auto end = std::chrono::steady_clock::now() + ATimeout;
    while (!APred()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace OmniRigTest
