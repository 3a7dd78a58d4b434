#pragma once
// Runs the main thread's events until ADone holds or ATimeout has passed; the
// bounded wait for work that other threads hand to the main thread.
#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

namespace Support {

inline bool PumpUntil(const std::function<bool()>& ADone,
                      std::chrono::milliseconds ATimeout = std::chrono::milliseconds(20000))
{
    const auto end = std::chrono::steady_clock::now() + ATimeout;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (ADone())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ADone();
}

} // namespace Support
