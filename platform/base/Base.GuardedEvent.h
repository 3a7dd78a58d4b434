#pragma once
// One event handler (a std::function) that may be set, cleared and raised from
// any thread. Raise calls a copy taken under the lock, outside it, so a handler
// may replace or clear itself and another thread may clear it meanwhile; an
// exception from the handler ends in Raise, so it never unwinds through the
// code that raised the event. A replaced handler is destroyed outside the lock.
#include <mutex>
#include <utility>

namespace Base::GuardedEvent {

template <class THandler> class TGuardedEvent
{
public:
    TGuardedEvent() = default;
    TGuardedEvent(const TGuardedEvent&) = delete;
    TGuardedEvent& operator=(const TGuardedEvent&) = delete;

    void Set(THandler AHandler)
    {
        THandler old;
        {
            std::lock_guard<std::mutex> g(FLock);
            old = std::exchange(FHandler, std::move(AHandler));
        }
    }

    THandler Get() const
    {
        std::lock_guard<std::mutex> g(FLock);
        return FHandler;
    }

    bool Assigned() const
    {
        std::lock_guard<std::mutex> g(FLock);
        return bool(FHandler);
    }

    // False when no handler is assigned (nothing was called).
    template <class... TArgs> bool Raise(TArgs&&... AArgs) const
    {
        const THandler handler = Get();
        if (!handler)
            return false;
        try {
            handler(std::forward<TArgs>(AArgs)...);
        } catch (...) {
        }
        return true;
    }

private:
    mutable std::mutex FLock;
    THandler FHandler;
};

} // namespace Base::GuardedEvent
