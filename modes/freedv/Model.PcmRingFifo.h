#pragma once
// TPcmRingFifo: the hand-over buffer of signed 16-bit samples between an audio
// producer and an audio consumer on different threads (the voice modem's speaker
// and radio-transmit paths, the ARQ modem's receive and transmit audio).
//
// A write never fails and never blocks: when room is short the oldest samples
// are dropped, so a stalled consumer costs old audio, never new audio. The ring
// is allocated once at creation; a write or read copies with at most two block
// moves and never allocates, so both are safe at block rate on audio threads.
//
// No lock of its own: the owning service's lock guards every call, including
// Count and FreeSpace.
#include <cstdint>
#include <memory>

namespace Model::PcmRingFifo {

class TPcmRingFifo
{
public:
    static constexpr std::int32_t KMinCapacity = 1024;

    // Room for max(ACapacitySamples, 1024) samples, empty.
    explicit TPcmRingFifo(std::int32_t ACapacitySamples);
    ~TPcmRingFifo();
    TPcmRingFifo(const TPcmRingFifo&) = delete;
    TPcmRingFifo& operator=(const TPcmRingFifo&) = delete;

    // Empties the ring (the buffer contents stay as they are).
    void Clear() noexcept;
    std::int32_t Count() const noexcept { return FCount; }
    std::int32_t Capacity() const noexcept { return FCapacity; }
    std::int32_t FreeSpace() const noexcept { return FCapacity - FCount; }

    // Appends the samples, dropping the oldest held ones when room is short; of a
    // block longer than the ring only its newest Capacity samples are kept.
    // Nothing happens for a null pointer or a count of 0 or less.
    void WriteSamples(const std::int16_t* ASamples, std::int32_t ANumSamples) noexcept;
    // Moves up to AMaxSamples of the oldest samples into ADest in order; returns how
    // many (0 for a null pointer, a count of 0 or less, or an empty ring).
    std::int32_t ReadSamples(std::int16_t* ADest, std::int32_t AMaxSamples) noexcept;

private:
    std::unique_ptr<std::int16_t[]> FBuf;
    std::int32_t FCapacity;
    std::int32_t FReadPos = 0;  // oldest sample held
    std::int32_t FWritePos = 0; // where the next sample goes: (FReadPos + FCount) mod capacity
    std::int32_t FCount = 0;
};

} // namespace Model::PcmRingFifo
