/*
 * Checks a ring of 16-bit samples that overwrites its oldest content when full, through its public
 * calls alone. Each test writes ascending numbers, so a lost, repeated or misplaced sample shows
 * up as a wrong value when read back. Fixed cases cover the size floor, overflow, wrapping at the
 * end of storage, refused arguments and clearing; a long random run then compares the ring with a
 * plain deque. Reading removes samples, so held counts are checked before the ring is drained.
 */
#include "Model.PcmRingFifo.h"

#include <gtest/gtest.h>

#include <deque>
#include <numeric>
#include <random>
#include <vector>

using Model::PcmRingFifo::TPcmRingFifo;

namespace {

// Samples 1..n (the block's own numbering), as int16 values.
std::vector<std::int16_t> Block(int AFirst, int ACount)
{
    std::vector<std::int16_t> v(static_cast<size_t>(ACount));
    for (int i = 0; i < ACount; ++i)
        v[size_t(i)] = std::int16_t(AFirst + i);
    return v;
}

// Cuts the buffer to the count the ring returned, so one vector comparison checks both length and
// content. AMax must not be negative; the spare element keeps the buffer non-empty even for 0.
std::vector<std::int16_t> ReadAll(TPcmRingFifo& ARing, int AMax)
{
    std::vector<std::int16_t> out(size_t(AMax) + 1, -1);
    const int n = ARing.ReadSamples(out.data(), AMax);
    out.resize(size_t(n));
    return out;
}

} // namespace

TEST(PcmRingFifo, CapacityIsAtLeast1024)
{
    // Requests below 1024 are raised to it, negative ones included; larger ones are kept as asked.
    // The first element names std::pair because the bare braces after it give the compiler no type
    // to deduce.
    for (const auto& [asked, capacity] : {std::pair{100, 1024}, {-5, 1024}, {0, 1024}, {1024, 1024}, {64000, 64000}}) {
        TPcmRingFifo r(asked);
        EXPECT_EQ(r.Capacity(), capacity) << asked;
        EXPECT_EQ(r.Count(), 0);
        EXPECT_EQ(r.FreeSpace(), capacity);
    }
}

TEST(PcmRingFifo, WritesDropTheOldestAndReadsReturnTheRestInOrder)
{
    const struct
    {
        const char* What;
        std::vector<std::vector<std::int16_t>> Writes; // written in turn
        int ReadMax;
        std::vector<std::int16_t> Expected;
    } cases[] = {
        {"10 into an empty ring", {Block(1, 10)}, 512, Block(1, 10)},
        {"1000 then 100: the 76 oldest go",
         {Block(1, 1000), Block(5001, 100)},
         2048,
         [] {
             // 1100 samples are written and 1024 fit, so 1 to 76 are lost: 77 to 1000 (924
             // samples) remain, followed by the 100 new ones.
             auto v = Block(77, 924);
             auto b = Block(5001, 100);
             v.insert(v.end(), b.begin(), b.end());
             return v;
         }()},
        {"3000 at once keeps the last 1024", {Block(1, 3000)}, 4096, Block(1977, 1024)},
        {"exactly full", {Block(1, 1024)}, 4096, Block(1, 1024)},
        {"a read shorter than held", {Block(1, 600)}, 100, Block(1, 100)},
    };
    for (const auto& c : cases) {
        TPcmRingFifo r(1024);
        for (const auto& w : c.Writes)
            r.WriteSamples(w.data(), int(w.size()));
        EXPECT_EQ(r.Count(), std::min<int>(1024, std::accumulate(c.Writes.begin(), c.Writes.end(), 0,
                                                                 [](int n, const auto& w) { return n + int(w.size()); })))
            << c.What;
        EXPECT_EQ(ReadAll(r, c.ReadMax), c.Expected) << c.What;
    }
}

TEST(PcmRingFifo, AWriteAndAReadAcrossTheEndStayUnbroken)
{
    TPcmRingFifo r(1024);
    // The temporary vector lives until the end of the full statement, so its pointer stays valid
    // during the call.
    r.WriteSamples(Block(1, 1000).data(), 1000);
    EXPECT_EQ(ReadAll(r, 900), Block(1, 900));
    // 300 new samples: 24 before the end, 276 from index 0.
    r.WriteSamples(Block(2001, 300).data(), 300);
    // 100 left from the first write plus 300 new ones; 1024 - 400 = 624 free.
    EXPECT_EQ(r.Count(), 400);
    EXPECT_EQ(r.FreeSpace(), 624);
    auto expected = Block(901, 100);
    for (std::int16_t s : Block(2001, 300))
        expected.push_back(s);
    // The read starts at 900 and wraps at 1024 too.
    EXPECT_EQ(ReadAll(r, 1024), expected);
    EXPECT_EQ(ReadAll(r, 1024), std::vector<std::int16_t>{});
}

TEST(PcmRingFifo, NullPointersAndCountsOfZeroOrLessChangeNothing)
{
    TPcmRingFifo r(1024);
    r.WriteSamples(Block(1, 10).data(), 10);
    const auto block = Block(100, 10);
    r.WriteSamples(nullptr, 10);
    r.WriteSamples(block.data(), 0);
    r.WriteSamples(block.data(), -3);
    EXPECT_EQ(r.Count(), 10);
    std::int16_t dest[16] = {};
    EXPECT_EQ(r.ReadSamples(nullptr, 16), 0);
    EXPECT_EQ(r.ReadSamples(dest, 0), 0);
    EXPECT_EQ(r.ReadSamples(dest, -1), 0);
    // The oldest held sample is 1, so a 0 here shows that the refused reads wrote nothing.
    EXPECT_EQ(dest[0], 0);
    EXPECT_EQ(ReadAll(r, 16), Block(1, 10));

    r.WriteSamples(Block(1, 700).data(), 700);
    r.Clear();
    EXPECT_EQ(r.Count(), 0);
    EXPECT_EQ(r.FreeSpace(), 1024);
    EXPECT_EQ(r.ReadSamples(dest, 16), 0);
    // Three samples after clearing 700: a longer result from the read of 16 would mean old samples
    // had come back.
    r.WriteSamples(Block(7, 3).data(), 3);
    EXPECT_EQ(ReadAll(r, 16), Block(7, 3));
}

// Random writes and reads of 0..5000 samples against a deque that drops from the
// front: the same samples in the same order, and the same counts, at every step.
TEST(PcmRingFifo, BehavesLikeADropOldestQueueOverRandomWritesAndReads)
{
    // At 1024 a single write can exceed the whole ring; at 64000 it takes several writes to fill
    // it.
    for (int capacity : {1024, 64000}) {
        // A fixed seed makes a failing step repeatable, and adding the capacity gives each ring
        // size its own sequence.
        std::mt19937 rng(20240917u + unsigned(capacity));
        std::uniform_int_distribution<int> size(0, 5000);
        std::bernoulli_distribution write(0.5);
        TPcmRingFifo ring(capacity);
        std::deque<std::int16_t> model;
        std::vector<std::int16_t> buf(5000);
        std::vector<std::int16_t> got(5000);
        // Wraps from 32767 to -32768 during the run. Values recur only after 65536 samples, more
        // than either ring holds, so no two held samples are equal and a shifted read cannot pass
        // unnoticed.
        std::int16_t next = 0;
        for (int step = 0; step < 100000; ++step) {
            const int n = size(rng);
            if (write(rng)) {
                for (int i = 0; i < n; ++i)
                    buf[size_t(i)] = next++;
                ring.WriteSamples(buf.data(), n);
                model.insert(model.end(), buf.begin(), buf.begin() + n);
                while (model.size() > size_t(capacity))
                    model.pop_front();
            } else {
                const int k = ring.ReadSamples(got.data(), n);
                const int expected = std::min<int>(n, int(model.size()));
                // Must come before the comparison: a count above the model's size would make
                // std::equal run past the deque's end.
                ASSERT_EQ(k, expected) << "capacity " << capacity << " step " << step;
                ASSERT_TRUE(std::equal(got.begin(), got.begin() + k, model.begin()))
                    << "capacity " << capacity << " step " << step;
                model.erase(model.begin(), model.begin() + k);
            }
            // Checked after writes and reads alike, and fatal, since once the two differ every
            // later step would be meaningless.
            ASSERT_EQ(ring.Count(), int(model.size())) << "capacity " << capacity << " step " << step;
            ASSERT_EQ(ring.FreeSpace(), capacity - int(model.size()));
        }
    }
}
