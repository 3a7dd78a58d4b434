#pragma once
// TLiveWorkGate: the stores' side of a restore for work that runs off the main
// thread (spot saves, callsign lookups). Such work holds a ticket for as long as
// it calls a store; suspending closes the gate and waits until every ticket is
// handed back, so that no store call is under way when the stores close their
// connections, and while the gate is closed no ticket is given: the work skips
// its store step. Only Resume opens it again.
//
// Threads: tickets from any thread; Suspend and Resume from the main thread. A
// ticket is held only around store calls: work never waits for the main thread
// while it holds one (Suspend would wait for it in turn).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Storage {

class TLiveWorkGate
{
public:
    class TTicket
    {
    public:
        TTicket() = default;
        ~TTicket() { Release(); }
        TTicket(TTicket&& AOther) noexcept : FGate(AOther.FGate) { AOther.FGate = nullptr; }
        TTicket& operator=(TTicket&& AOther) noexcept;
        TTicket(const TTicket&) = delete;
        TTicket& operator=(const TTicket&) = delete;

        // False when the gate was closed: the work must not call a store.
        explicit operator bool() const noexcept { return FGate != nullptr; }
        void Release() noexcept;

    private:
        friend class TLiveWorkGate;
        explicit TTicket(TLiveWorkGate* AGate) : FGate(AGate) {}
        TLiveWorkGate* FGate = nullptr;
    };

    TLiveWorkGate() = default;
    ~TLiveWorkGate() = default;
    TLiveWorkGate(const TLiveWorkGate&) = delete;
    TLiveWorkGate& operator=(const TLiveWorkGate&) = delete;

    // A ticket while the gate is open; an empty one while it is closed.
    TTicket TryEnter();
    // Closes the gate and waits up to ATimeout for the tickets still out; false
    // when some are (the gate stays closed either way).
    bool Suspend(std::chrono::milliseconds ATimeout);
    void Resume();
    bool IsSuspended() const;
    int TicketsOut() const;

private:
    void Leave() noexcept;

    mutable std::mutex FLock;
    std::condition_variable FIdle;
    // Changed under FLock; atomic so the two getters can read them without it.
    std::atomic<bool> FSuspended{false};
    std::atomic<int> FTicketsOut{0};
};

} // namespace Storage
