// The Reed-Solomon codec against its vectors and against libfec, an independent
// general-purpose codec, set up for the same code: GF(256) 0x11D, first root α^1,
// with the block reversed (our block is libfec's codeword cyclically shifted).
#include "ArdopFecOracle.h"
#include "ArdopTestSupport.h"
#include "ardop_rs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

using namespace Ardop;
using namespace ArdopTest;

namespace {

// libfec's 255-symbol codeword of our block: data reversed, zeros, parity reversed.
int fecIndex(int i, int k)
{
    // With k = 20 and r = 8, data bytes 0..19 map to 19..0 and parity bytes 20..27 map to
    // 254..247. Indexes 20..246 belong to no byte of the block, so a caller has to leave them
    // zero.
    return i < k ? k - 1 - i : RsNN - 1 - (i - k);
}

// Builds the reference parity for k data bytes. libfec works here on a full message of RsNN - r
// symbols, so a shorter block goes into the low indexes in reverse and the rest stays zero. k must
// not exceed RsNN - r, or the copy would run past msg.
std::vector<uint8_t> fecParity(void* fec, const uint8_t* data, int k, int r)
{
    std::vector<uint8_t> msg(RsNN - r, 0);
    for (int j = 0; j < k; ++j)
        msg[k - 1 - j] = data[j];
    std::vector<uint8_t> parity(r);
    encode_rs_char(fec, msg.data(), parity.data());
    // Matches the second branch of fecIndex: the first parity byte of our block is the last symbol
    // of libfec's codeword.
    std::reverse(parity.begin(), parity.end());
    return parity;
}

// Each test gets its own fixture object, so a freshly set up codec and an empty capture; nothing
// carries over between tests.
class RsCodecTest : public ::testing::Test
{
protected:
    void SetUp() override { init_rs(codec, ArdopRsLengths, ArdopRsLengthCount); }
    RsCodec codec;
    ArdopTest::TCapture capture;
};

// Data lengths to try for r parity bytes, from the most shortened block to one without padding.
// For r = 64 they are 1, 63, 127 and 191, the last giving 191 + 64 = 255.
std::vector<int> lengthsFor(int r)
{
    const int kMax = RsNN - r;
    return {1, kMax / 3, (2 * kMax) / 3, kMax};
}

} // namespace

TEST_F(RsCodecTest, FieldTablesAndGeneratorRoots)
{
    // α^8 is the first power that needs reduction: x^8 mod 0x11D leaves 0x1D. Zero is no power of
    // α, so its logarithm is the marker -1.
    EXPECT_EQ(codec.alpha_to[8], 0x1D);
    EXPECT_EQ(codec.index_of[0], -1);
    // 255 distinct powers mean that α runs through every non-zero element before it repeats.
    std::set<int> seen(codec.alpha_to, codec.alpha_to + 255);
    EXPECT_EQ(seen.size(), 255u);
    // Each generator has exactly the roots α^1..α^r.
    for (int n = 0; n < ArdopRsLengthCount; ++n) {
        const int r = ArdopRsLengths[n];
        const int* g = get_gg(codec, r);
        ASSERT_NE(g, nullptr);
        // Evaluates g at α^m. The coefficients are stored as logarithms, so the term g_i·x^i has
        // the logarithm g[i] + m·i, taken mod 255, and the terms are added by XOR. A coefficient
        // of -1 is zero and must be skipped, not used as an exponent. m = 255 stands for α^0 = 1,
        // which must not be a root.
        for (int m = 1; m <= 255; ++m) {
            int sum = 0;
            for (int i = 0; i <= r; ++i)
                if (g[i] != -1)
                    sum ^= codec.alpha_to[(g[i] + m * i) % 255];
            // Compares both ways: a missing root among the first r and an extra root beyond them
            // both fail.
            EXPECT_EQ(sum == 0, m <= r) << "r=" << r << " m=" << m;
        }
    }
    EXPECT_EQ(get_gg(codec, 3), nullptr);
}

TEST_F(RsCodecTest, ParityVectorsAndTheOracleLayout)
{
    struct Row
    {
        std::vector<uint8_t> data;
        int r;
        std::vector<uint8_t> parity; // empty: checked against libfec only
    };
    std::vector<uint8_t> block64(64);
    for (int i = 0; i < 64; ++i)
        block64[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::vector<Row> rows = {
        {{0x41, 0x42, 0x43}, 4, {0x70, 0xC3, 0xDC, 0x05}},
        {{0x01, 0x02, 0x03, 0x04}, 2, {0x11, 0xAC}},
        {block64, 36, {}},
    };
    for (const auto& row : rows) {
        const int k = static_cast<int>(row.data.size());
        std::vector<uint8_t> buf(row.data);
        // rs_append puts the parity straight behind the data in the same buffer, so the room for r
        // more bytes must exist before the call.
        buf.resize(k + row.r);
        ASSERT_EQ(rs_append(codec, buf.data(), k, row.r), 0);
        const std::vector<uint8_t> ours(buf.begin() + k, buf.end());
        if (!row.parity.empty()) {
            EXPECT_EQ(ours, row.parity);
        }
        auto fec = makeFec(row.r);
        EXPECT_EQ(ours, fecParity(fec.get(), row.data.data(), k, row.r)) << "r=" << row.r;
        // The block just encoded must read as clean, which ties the decoder to the same layout as
        // the encoder.
        EXPECT_EQ(rs_correct(codec, buf.data(), k + row.r, row.r, true, false), 0);
    }
}

TEST_F(RsCodecTest, ParityEqualsOracleForEveryLength)
{
    // The fixed seed makes every run draw the same data, so a failing trial number can be
    // reproduced.
    std::mt19937 rng(90);
    for (int n = 0; n < ArdopRsLengthCount; ++n) {
        const int r = ArdopRsLengths[n];
        auto fec = makeFec(r);
        for (int k : lengthsFor(r)) {
            std::vector<uint8_t> buf(k + r);
            for (int trial = 0; trial < 1000; ++trial) {
                for (int i = 0; i < k; ++i)
                    buf[i] = static_cast<uint8_t>(rng());
                ASSERT_EQ(rs_append(codec, buf.data(), k, r), 0);
                ASSERT_TRUE(std::equal(buf.begin() + k, buf.end(), fecParity(fec.get(), buf.data(), k, r).begin()))
                    << "r=" << r << " k=" << k << " trial " << trial;
            }
        }
    }
}

// Up to t errors anywhere in the block are corrected and counted, as libfec's decoder
// counts them on the same word; t + 1 errors are refused or end on another codeword,
// and nothing beyond the block is touched.
TEST_F(RsCodecTest, CorrectsUpToTErrorsLikeTheOracle)
{
    std::mt19937 rng(91);
    constexpr int Guard = 16;
    for (int n = 0; n < ArdopRsLengthCount; ++n) {
        const int r = ArdopRsLengths[n];
        // r parity bytes correct up to r / 2 unknown errors; r = 36 gives t = 18.
        const int t = r / 2;
        auto fec = makeFec(r);
        for (int k : lengthsFor(r)) {
            const int len = k + r;
            std::vector<uint8_t> sent(len);
            for (int errors = 0; errors <= t + 1; ++errors) {
                for (int trial = 0; trial < 12; ++trial) {
                    for (int i = 0; i < k; ++i)
                        sent[i] = static_cast<uint8_t>(rng());
                    ASSERT_EQ(rs_append(codec, sent.data(), k, r), 0);
                    // The bytes after the block hold a known value, so a write past len shows up
                    // as a changed guard byte.
                    std::vector<uint8_t> buf(len + Guard, 0xA5);
                    std::copy(sent.begin(), sent.end(), buf.begin());
                    std::vector<int> pos(len);
                    for (int i = 0; i < len; ++i)
                        pos[i] = i;
                    // Taking the first e entries of a shuffled index list gives e different
                    // positions. The XOR value below lies in 1..255 and is never 0, so exactly e
                    // bytes are wrong and the returned count can be compared with e.
                    std::shuffle(pos.begin(), pos.end(), rng);
                    const int e = std::min(errors, len);
                    for (int j = 0; j < e; ++j)
                        buf[pos[j]] ^= static_cast<uint8_t>(1 + rng() % 255);
                    // The same damaged block in libfec's order. It must be copied before
                    // rs_correct runs, since that repairs buf in place.
                    std::vector<uint8_t> word(RsNN, 0);
                    for (int i = 0; i < len; ++i)
                        word[fecIndex(i, k)] = buf[i];
                    const std::vector<uint8_t> received(buf.begin(), buf.begin() + len);

                    const int result = rs_correct(codec, buf.data(), len, r, true, false);
                    for (int g = 0; g < Guard; ++g)
                        ASSERT_EQ(buf[len + g], 0xA5) << "wrote past the block";
                    if (e <= t) {
                        // No erasure positions are passed, so libfec too has to locate the errors
                        // itself.
                        const int oracle = decode_rs_char(fec.get(), word.data(), nullptr, 0);
                        ASSERT_EQ(result, e) << "r=" << r << " k=" << k;
                        ASSERT_EQ(oracle, e);
                        ASSERT_TRUE(std::equal(sent.begin(), sent.end(), buf.begin()));
                    } else if (result < 0) {
                        ASSERT_EQ(result, -1);
                        // A refusal must leave the damaged bytes as received, not half corrected.
                        ASSERT_TRUE(std::equal(received.begin(), received.end(), buf.begin()));
                    } else {
                        // A wrong correction still ends on a codeword.
                        ASSERT_EQ(rs_correct(codec, buf.data(), len, r, true, false), 0);
                    }
                }
            }
        }
    }
}

// A correction that would change the padding of a shortened block is refused before
// anything is written: the caller keeps exactly the bytes it received.
TEST_F(RsCodecTest, PaddingRefusalLeavesTheCallersBytes)
{
    std::mt19937 rng(92);
    // Only 28 of the 255 positions are sent and the other 227 are padding, so a wrong decode has
    // many places to land outside the block.
    const int r = 8, k = 20, len = k + r, t = r / 2;
    int found = 0;
    // Padding hits depend on chance, so the loop runs until it has seen five, with a limit that
    // ends the test if they stay away.
    for (int trial = 0; trial < 200000 && found < 5; ++trial) {
        std::vector<uint8_t> buf(len);
        for (int i = 0; i < k; ++i)
            buf[i] = static_cast<uint8_t>(rng());
        ASSERT_EQ(rs_append(codec, buf.data(), k, r), 0);
        std::vector<int> pos(len);
        for (int i = 0; i < len; ++i)
            pos[i] = i;
        std::shuffle(pos.begin(), pos.end(), rng);
        // The loop includes j = t, which makes t + 1 = 5 errors, one more than the code can
        // correct.
        for (int j = 0; j <= t; ++j)
            buf[pos[j]] ^= static_cast<uint8_t>(1 + rng() % 255);
        const std::vector<uint8_t> received(buf);
        capture.clear();
        const int result = rs_correct(codec, buf.data(), len, r, true, false, capture.sink());
        // The message is what picks out this case; other refusals also return -1.
        if (capture.has("Non-zero padding found.")) {
            ++found;
            EXPECT_EQ(result, -1);
            EXPECT_EQ(buf, received);
        }
    }
    EXPECT_EQ(found, 5) << "no decode landed in the padding";
}

TEST_F(RsCodecTest, UsageErrorsAndEdgeLengths)
{
    std::vector<uint8_t> buf(300, 0);
    // combinedlen 0, 1, 255: zero blocks are codewords; 256 (and below 0) are refused.
    for (int len : {0, 1, 255})
        EXPECT_EQ(rs_correct(codec, buf.data(), len, 4, true, false, capture.sink()), 0) << len;
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(rs_correct(codec, buf.data(), 256, 4, true, false, capture.sink()), -2);
    EXPECT_TRUE(capture.has("Error in rs_correct().  Invalid inputs. (combinedlen=256)>(nn-255)\n"));
    EXPECT_EQ(rs_correct(codec, buf.data(), -1, 4, true, false), -2);

    // A whole 255-byte block has no padding: errors anywhere are corrected.
    std::mt19937 rng(93);
    for (int i = 0; i < 223; ++i)
        buf[i] = static_cast<uint8_t>(rng());
    // 223 + 32 = 255 fills the codeword. The two errors that follow hit its first data byte and
    // its last parity byte.
    ASSERT_EQ(rs_append(codec, buf.data(), 223, 32), 0);
    std::vector<uint8_t> sent(buf.begin(), buf.begin() + 255);
    buf[0] ^= 1;
    buf[254] ^= 0x80;
    // Detection only reports that something is wrong: it returns 1 although two bytes differ. The
    // correcting call below returns the number of bytes repaired, 2.
    EXPECT_EQ(rs_correct(codec, buf.data(), 255, 32, true, true), 1); // detect only: unchanged
    EXPECT_NE(buf[0], sent[0]);
    EXPECT_EQ(rs_correct(codec, buf.data(), 255, 32, true, false), 2);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), buf.begin()));
    EXPECT_EQ(rs_correct(codec, buf.data(), 255, 32, true, true), 0);

    // Unregistered lengths, for both operations.
    capture.clear();
    // The two functions report the same misuse with different codes, -1 from rs_append and -2 from
    // rs_correct, where -1 means a block that could not be corrected.
    EXPECT_EQ(rs_append(codec, buf.data(), 10, 3, capture.sink()), -1);
    EXPECT_TRUE(capture.has("Error in rs_append().  rslen=3 was not in the list of lengths passed to init_rs().\n"));
    EXPECT_EQ(rs_correct(codec, buf.data(), 10, 3, true, false, capture.sink()), -2);
    EXPECT_TRUE(capture.has("Error in rs_correct().  rslen=3 was not in the list of lengths passed to init_rs().\n"));
    // Too long a block for rs_append: refused without a message, nothing written.
    capture.clear();
    std::fill(buf.begin(), buf.end(), 0x33);
    // 200 + 64 = 264 exceeds 255. The buffer has 300 bytes, so the refusal comes from the code's
    // length and not from the storage.
    EXPECT_EQ(rs_append(codec, buf.data(), 200, 64, capture.sink()), -1);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0x33; }));
    // No data: all-zero parity.
    EXPECT_EQ(rs_append(codec, buf.data(), 0, 4), 0);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + 4, [](uint8_t b) { return b == 0; }));
}

TEST(RsCodecInit, RefusedRegistrationsLeaveTheCodecUnusable)
{
    // Every value here is within the limit of 64, so only the count of 11 can cause the refusal.
    // In tooLong the count is fine and one entry, 65, is too large.
    const int eleven[11] = {2, 4, 8, 16, 32, 36, 50, 64, 2, 4, 8};
    const int tooLong[3] = {2, 65, 4};
    struct Row
    {
        const int* lengths;
        int count;
        const char* message;
    };
    const Row rows[] = {
        {eleven, 11,
         "ERROR in gen_polys().  count is limited to 10 but 11 provided. This limit can be increased by changing a "
         "value defined in rs.\n"},
        {tooLong, 3,
         "ERROR in gen_polys().  Values in lengths are limited to 64 but 65 provided. This limit can be increased by "
         "changing a value defined in rs.\n"},
    };
    for (const auto& row : rows) {
        RsCodec codec;
        ArdopTest::TCapture capture;
        EXPECT_EQ(init_rs(codec, row.lengths, row.count, capture.sink()), 1);
        EXPECT_TRUE(capture.has(row.message));
        uint8_t buf[16] = {1, 2, 3};
        capture.clear();
        // Length 2 is the first entry of both lists, yet it is refused too: a failed init_rs
        // registers nothing, not even the valid entries before the bad one.
        EXPECT_EQ(rs_append(codec, buf, 3, 2, capture.sink()), -1);
        EXPECT_TRUE(capture.has("Error in rs_append().  init_rs() must be called first."));
        EXPECT_EQ(rs_correct(codec, buf, 5, 2, true, false, capture.sink()), -2);
        EXPECT_TRUE(capture.has("Error in rs_correct().  init_rs() must be called first."));
    }
    // The progress lines follow the quiet flag.
    RsCodec codec;
    init_rs(codec, ArdopRsLengths, ArdopRsLengthCount);
    ArdopTest::TCapture capture;
    uint8_t block[6] = {1, 2, 3, 4, 0, 0};
    rs_append(codec, block, 4, 2);
    block[1] ^= 0x40;
    // Two parity bytes correct one error, here at index 1. The fifth argument is the quiet flag,
    // false in this call so that the progress lines are logged.
    EXPECT_EQ(rs_correct(codec, block, 6, 2, false, false, capture.sink()), 1);
    EXPECT_TRUE(capture.has("Errors Detected."));
    EXPECT_TRUE(capture.has("Errors Corrected"));
    // The offset counts within the full 255-byte block, with the padding in front: 255 - 6 = 249
    // padding bytes plus index 1 gives 250.
    EXPECT_TRUE(capture.has("At offset 250\n"));
}
