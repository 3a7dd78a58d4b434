/*
 * Counts the tickets handed out under one lock and lets Suspend sleep until that count is back at
 * zero. A ticket gives its place back through Release, which its destructor and move assignment
 * also call.
 */
#include "Storage.LiveWork.h"

namespace Storage {

TLiveWorkGate::TTicket& TLiveWorkGate::TTicket::operator=(TTicket&& AOther) noexcept
{
    if (this != &AOther) {
        Release();
        FGate = AOther.FGate;
        AOther.FGate = nullptr;
    }
    return *this;
}

void TLiveWorkGate::TTicket::Release() noexcept
{
    if (FGate) {
        FGate->Leave();
        FGate = nullptr;
    }
}

TLiveWorkGate::TTicket TLiveWorkGate::TryEnter()
{
    std::lock_guard g(FLock);
    if (FSuspended)
        return TTicket();
    ++FTicketsOut;
    return TTicket(this);
}

void TLiveWorkGate::Leave() noexcept
{
    std::lock_guard g(FLock);
    if (--FTicketsOut == 0)
        FIdle.notify_all();
}

bool TLiveWorkGate::Suspend(std::chrono::milliseconds ATimeout)
{
    std::unique_lock g(FLock);
    // Set before the wait, which lets go of FLock while it sleeps: TryEnter then refuses
    // newcomers, so the count can only fall.
    FSuspended = true;
    return FIdle.wait_for(g, ATimeout, [this] { return FTicketsOut == 0; });
}

void TLiveWorkGate::Resume()
{
    std::lock_guard g(FLock);
    FSuspended = false;
}

bool TLiveWorkGate::IsSuspended() const
{
    return FSuspended;
}

int TLiveWorkGate::TicketsOut() const
{
    return FTicketsOut;
}

} // namespace Storage
