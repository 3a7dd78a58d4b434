/*
 * Keeps samples in a fixed circular buffer addressed by a read index, a write index and a fill
 * count. Writing advances the write index and the count, reading advances the read index and
 * lowers the count, and both indices wrap at the capacity. The separate count tells a full ring
 * from an empty one, since the two indices are equal in both cases.
 */
#include "Model.PcmRingFifo.h"

#include <algorithm>
#include <cstring>

namespace Model::PcmRingFifo {

TPcmRingFifo::TPcmRingFifo(std::int32_t ACapacitySamples)
    : FBuf(new std::int16_t[std::max(ACapacitySamples, KMinCapacity)]()),
      FCapacity(std::max(ACapacitySamples, KMinCapacity))
{
}

TPcmRingFifo::~TPcmRingFifo() = default;

void TPcmRingFifo::Clear() noexcept
{
    FReadPos = 0;
    FWritePos = 0;
    FCount = 0;
}

void TPcmRingFifo::WriteSamples(const std::int16_t* ASamples, std::int32_t ANumSamples) noexcept
{
    if (!ASamples || ANumSamples <= 0)
        return;
    const std::int32_t c = FCapacity;
    std::int32_t n = ANumSamples;
    if (n > c) {
        ASamples += n - c;
        n = c;
    }
    // Drops just enough old samples: with c = 1024, FCount = 1000 and n = 100 the read index moves
    // on by 76 and 924 samples stay, leaving exactly 100 free.
    if (c - FCount < n) {
        // 64-bit: FReadPos + FCount + n can pass the 32-bit range on a huge ring.
        FReadPos = std::int32_t((std::int64_t(FReadPos) + FCount + n - c) % c);
        FCount = c - n;
    }
    const std::int32_t first = std::min(n, c - FWritePos);
    std::memcpy(FBuf.get() + FWritePos, ASamples, size_t(first) * sizeof(std::int16_t));
    if (n > first)
        std::memcpy(FBuf.get(), ASamples + first, size_t(n - first) * sizeof(std::int16_t));
    FWritePos = std::int32_t((std::int64_t(FWritePos) + n) % c);
    FCount += n;
}

std::int32_t TPcmRingFifo::ReadSamples(std::int16_t* ADest, std::int32_t AMaxSamples) noexcept
{
    if (!ADest || AMaxSamples <= 0 || FCount == 0)
        return 0;
    const std::int32_t c = FCapacity;
    const std::int32_t k = std::min(AMaxSamples, FCount);
    const std::int32_t first = std::min(k, c - FReadPos);
    std::memcpy(ADest, FBuf.get() + FReadPos, size_t(first) * sizeof(std::int16_t));
    if (k > first)
        std::memcpy(ADest + first, FBuf.get(), size_t(k - first) * sizeof(std::int16_t));
    FReadPos = std::int32_t((std::int64_t(FReadPos) + k) % c);
    FCount -= k;
    return k;
}

} // namespace Model::PcmRingFifo
