#pragma once
// A single-producer single-consumer ring of 16-bit samples between a sound system's
// callback and one of our threads. Lock-free and allocation-free after construction,
// so the callback side may use it: push and pop only move samples and two atomics.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Base::Audio {

class TSampleRing
{
public:
    // Capacity in samples, rounded up to a power of two (at least 2).
    explicit TSampleRing(std::size_t ACapacity)
    {
        std::size_t cap = 2;
        while (cap < ACapacity)
            cap <<= 1;
        FBuf.assign(cap, 0);
        FMask = cap - 1;
    }

    std::size_t Capacity() const noexcept { return FBuf.size(); }
    // Samples ready to pop (consumer's view) / room to push (producer's view).
    std::size_t Available() const noexcept
    {
        return FWrite.load(std::memory_order_acquire) - FRead.load(std::memory_order_acquire);
    }
    std::size_t Room() const noexcept { return Capacity() - Available(); }

    // Producer: appends up to ACount samples; returns how many fitted.
    std::size_t Push(const std::int16_t* ASrc, std::size_t ACount) noexcept
    {
        const std::size_t w = FWrite.load(std::memory_order_relaxed);
        const std::size_t r = FRead.load(std::memory_order_acquire);
        const std::size_t n = std::min(ACount, Capacity() - (w - r));
        CopyIn(w, ASrc, n);
        FWrite.store(w + n, std::memory_order_release);
        return n;
    }

    // Consumer: takes up to ACount samples; returns how many were taken.
    std::size_t Pop(std::int16_t* ADest, std::size_t ACount) noexcept
    {
        const std::size_t r = FRead.load(std::memory_order_relaxed);
        const std::size_t w = FWrite.load(std::memory_order_acquire);
        const std::size_t n = std::min(ACount, w - r);
        CopyOut(r, ADest, n);
        FRead.store(r + n, std::memory_order_release);
        return n;
    }

    // Consumer: drops everything queued.
    void Discard() noexcept { FRead.store(FWrite.load(std::memory_order_acquire), std::memory_order_release); }

private:
    void CopyIn(std::size_t APos, const std::int16_t* ASrc, std::size_t ACount) noexcept
    {
        if (ACount == 0)
            return; // memcpy may not be handed a null source, even for no bytes
        const std::size_t at = APos & FMask;
        const std::size_t first = std::min(ACount, Capacity() - at);
        std::memcpy(FBuf.data() + at, ASrc, first * sizeof(std::int16_t));
        std::memcpy(FBuf.data(), ASrc + first, (ACount - first) * sizeof(std::int16_t));
    }
    void CopyOut(std::size_t APos, std::int16_t* ADest, std::size_t ACount) const noexcept
    {
        if (ACount == 0)
            return;
        const std::size_t at = APos & FMask;
        const std::size_t first = std::min(ACount, Capacity() - at);
        std::memcpy(ADest, FBuf.data() + at, first * sizeof(std::int16_t));
        std::memcpy(ADest + first, FBuf.data(), (ACount - first) * sizeof(std::int16_t));
    }

    std::vector<std::int16_t> FBuf;
    std::size_t FMask = 1;
    // Free-running counters; their difference is the fill.
    alignas(64) std::atomic<std::size_t> FWrite{0};
    alignas(64) std::atomic<std::size_t> FRead{0};
};

} // namespace Base::Audio
