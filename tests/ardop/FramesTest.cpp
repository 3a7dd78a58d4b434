// Frame types and frame encoding: the table, the check codes, every layout as bytes
// assembled independently (check codes by polynomial division, parity by libfec), the
// edge cases, and a round trip of every data type and length through the receive
// helpers.
#include "ArdopFecOracle.h"
#include "ArdopTestSupport.h"
#include "ardop_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Ardop;
using namespace ArdopTest;

namespace {

using Bytes = std::vector<uint8_t>;

// The check codes as remainders of polynomial division, a byte at a time:
// reg(x)·x^8 + byte mod P(x), with P = x^w + poly. Written apart from the codec's
// bit-serial form.
template <int Width>
uint32_t divisionCrc(uint32_t init, uint32_t poly, const uint8_t* data, std::size_t n)
{
    const uint32_t mask = (1u << Width) - 1;
    uint32_t table[256];
    for (uint32_t h = 0; h < 256; ++h) {
        // (h · x^Width) mod P, for h of up to 8 bits
        uint32_t v = h << Width; // up to Width + 8 bits
        for (int bit = Width + 7; bit >= Width; --bit)
            if (v & (1u << bit))
                v ^= ((1u << Width) | poly) << (bit - Width);
        table[h] = v & mask;
    }
    uint32_t reg = init;
    for (std::size_t i = 0; i < n; ++i) {
        if constexpr (Width == 8)
            reg = data[i] ^ table[reg];
        else
            reg = (((reg << 8) & mask) | data[i]) ^ table[reg >> 8];
    }
    return reg;
}

uint16_t oracleCrc16(const uint8_t* data, std::size_t n)
{
    return static_cast<uint16_t>(divisionCrc<16>(0xFFFF, 0x8810, data, n));
}

// libfec's parity for our block layout (data reversed, parity read backwards).
Bytes fecParity(const uint8_t* data, int k, int r)
{
    FecCodec fec = makeFec(r);
    Bytes msg(255 - r, 0);
    for (int j = 0; j < k; ++j)
        msg[k - 1 - j] = data[j];
    Bytes parity(r);
    encode_rs_char(fec.get(), msg.data(), parity.data());
    std::reverse(parity.begin(), parity.end());
    return parity;
}

// A data frame built from the layout's words alone.
Bytes oracleDataFrame(uint8_t type, const Bytes& data, uint8_t session, int blocks, int n, int r)
{
    Bytes frame = {type, static_cast<uint8_t>(type ^ session)};
    std::size_t taken = 0;
    for (int b = 0; b < blocks; ++b) {
        Bytes block(n + 1, 0);
        const std::size_t count = std::min<std::size_t>(n, data.size() - taken);
        block[0] = static_cast<uint8_t>(count);
        std::copy(data.begin() + taken, data.begin() + taken + count, block.begin() + 1);
        taken += count;
        const uint16_t crc = oracleCrc16(block.data(), block.size());
        block.push_back(static_cast<uint8_t>(crc >> 8));
        block.push_back(static_cast<uint8_t>((crc & 0xFF) ^ type));
        const Bytes parity = fecParity(block.data(), n + 3, r);
        block.insert(block.end(), parity.begin(), parity.end());
        frame.insert(frame.end(), block.begin(), block.end());
    }
    return frame;
}

Bytes frameBytes(const FrameBuffer& f)
{
    return Bytes(f.bytEncodedBytes, f.bytEncodedBytes + f.EncLen);
}

Bytes pattern(std::size_t n, uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

class FramesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        init_rs(rs, ArdopRsLengths, ArdopRsLengthCount);
        ASSERT_EQ(stationid_from_str("Q9ZZZ-7", mycall), 0);
        ASSERT_EQ(stationid_from_str("Q1ABC", target), 0);
        ASSERT_EQ(locator_from_str("JO62qm", grid), 0);
    }
    RsCodec rs;
    StationId mycall, target;
    Locator grid;
    FrameBuffer frame;
    ArdopTest::TCapture capture;
};

} // namespace

TEST(FrameTable, NamesCodesAndInfo)
{
    EXPECT_STREQ(Name(0x05), "DataNAK");
    EXPECT_STREQ(Name(0xE7), "DataACK");
    EXPECT_STREQ(Name(0x50), "4PSK.500.100.E");
    EXPECT_STREQ(Name(0x7D), "4FSK.2000.600S.O");
    EXPECT_STREQ(Name(0x56), "");
    EXPECT_STREQ(shortName(0x33), "ConReq1KM");
    EXPECT_STREQ(shortName(0x61), "4P.1K.100");
    EXPECT_EQ(FrameCode("8PSK.1000.100.E"), 0x62);
    EXPECT_EQ(FrameCode("DataACK"), 0xE0);
    EXPECT_EQ(FrameCode("8PSK.1000.100"), 0);
    EXPECT_EQ(FrameCode(nullptr), 0);

    ArdopTest::TCapture capture;
    FrameTypeInfo info{};
    EXPECT_FALSE(FrameInfo(0x56, info, capture.sink()));
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].text, "No data for frame type = 0x56");
    EXPECT_EQ(capture.lines()[0].level, LogError);
    ASSERT_TRUE(FrameInfo(0x73, info));
    EXPECT_TRUE(info.odd);
    EXPECT_EQ(info.carriers, 8);
    EXPECT_STREQ(info.modulation, "8PSK");
    EXPECT_EQ(info.baud, 100);
    EXPECT_EQ(info.dataPerCarrier, 108);
    EXPECT_EQ(info.rsPerCarrier, 36);
    EXPECT_STREQ(info.name, "8PSK.2000.100.O");

    // Every data type's odd twin is even + 1, with the same parameters.
    for (std::size_t i = 0; i < FrameTypeTableSize; ++i) {
        const FrameTypeRow& row = FrameTypeTable[i];
        if (!IsDataType(row.first))
            continue;
        const FrameTypeRow* twin = FrameTypeRowOf(static_cast<uint8_t>(row.first ^ 1));
        ASSERT_NE(twin, nullptr);
        EXPECT_STREQ(row.shortName, twin->shortName);
        EXPECT_EQ(row.total, twin->total);
        EXPECT_EQ(std::string(row.name).substr(0, std::strlen(row.name) - 2),
                  std::string(twin->name).substr(0, std::strlen(twin->name) - 2));
    }
}

TEST(FrameTable, SizesListsAndBandwidths)
{
    const int sizes[] = {64, 16, 108, 128, 16, 64, 32, 128, 216, 256, 256, 432, 512, 512, 864, 1024, 600, 200};
    int next = 0;
    for (int t = 0; t < 256; ++t) {
        const auto type = static_cast<uint8_t>(t);
        if (IsDataType(type) && (t & 1) == 0) {
            ASSERT_LT(next, 18);
            EXPECT_EQ(FrameSize[t], sizes[next]) << t;
            EXPECT_EQ(FrameSize[t + 1], sizes[next]);
            ++next;
        } else if (!IsDataType(type)) {
            EXPECT_EQ(FrameSize[t], 0) << t;
        }
    }
    EXPECT_EQ(next, 18);
    // Every mode name plus ".E" names an even data type.
    for (const char* mode : strAllDataModes) {
        const uint8_t code = FrameCode((std::string(mode) + ".E").c_str());
        EXPECT_TRUE(IsDataType(code) && (code & 1) == 0) << mode;
    }

    EXPECT_TRUE(std::is_sorted(bytValidFrameTypesALL.begin(), bytValidFrameTypesALL.end()));
    EXPECT_TRUE(std::is_sorted(bytValidFrameTypesISS.begin(), bytValidFrameTypesISS.end()));
    int defined = 0;
    for (int t = 0; t < 256; ++t)
        defined += FrameTypeRowOf(static_cast<uint8_t>(t)) != nullptr;
    EXPECT_EQ(defined, 121);
    EXPECT_EQ(std::adjacent_find(bytValidFrameTypesALL.begin(), bytValidFrameTypesALL.end()),
              bytValidFrameTypesALL.end());
    for (uint8_t t : bytValidFrameTypesALL)
        EXPECT_NE(FrameTypeRowOf(t), nullptr);
    for (uint8_t notIss : {0x24, 0x30, 0x3D, 0x3E, 0x40, 0x7D})
        EXPECT_FALSE(std::binary_search(bytValidFrameTypesISS.begin(), bytValidFrameTypesISS.end(), notIss));
    for (uint8_t iss : {0x00, 0x1F, 0x23, 0x29, 0x2C, 0x2E, 0x31, 0x3C, 0xE0, 0xFF})
        EXPECT_TRUE(std::binary_search(bytValidFrameTypesISS.begin(), bytValidFrameTypesISS.end(), iss));

    EXPECT_EQ(ExtractARQBandwidth(ARQBandwidths[5].name), 500);
    EXPECT_EQ(ExtractARQBandwidth("2000FORCED"), 2000);
    EXPECT_EQ(ExtractARQBandwidth("UNDEFINED"), 0);
    EXPECT_EQ(ConAckBandwidth(0x3B), 1000);
    EXPECT_EQ(ConAckBandwidth(0x3D), 0);
    for (uint8_t t : {0x00, 0x23, 0x24, 0x29, 0x2C, 0x2D, 0x2E, 0xE0, 0xFF})
        EXPECT_TRUE(IsShortControlFrame(t));
    for (uint8_t t : {0x30, 0x39, 0x3E, 0x40})
        EXPECT_FALSE(IsShortControlFrame(t));
}

TEST(FrameChecks, CodesParityAndSessionIds)
{
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(GenCRC16(abc, 3), 0x7023);
    EXPECT_EQ(oracleCrc16(abc, 3), 0x7023);
    EXPECT_EQ(GenCRC8("abc"), 0x13);
    EXPECT_EQ(divisionCrc<8>(0xFF, 0xC6, abc, 3), 0x13u);
    EXPECT_EQ(GenCRC16(abc, 0), 0xFFFF);

    uint8_t block[5] = {'a', 'b', 'c'};
    GenCRC16FrameType(block, 3, 0x4A);
    EXPECT_EQ(block[3], 0x70);
    EXPECT_EQ(block[4], 0x23 ^ 0x4A);
    EXPECT_TRUE(CheckCRC16FrameType(block, 3, 0x4A));
    EXPECT_FALSE(CheckCRC16FrameType(block, 3, 0x4B));

    EXPECT_EQ(ComputeTypeParity(0x29), 0);
    EXPECT_EQ(ComputeTypeParity(0x00), 1);
    EXPECT_EQ(ComputeTypeParity(0xFF), 1);
    EXPECT_EQ(ComputeTypeParity(0x01), 0);

    EXPECT_EQ(GenerateSessionID("Q9ZZZ-7", "Q1ABC"), GenCRC8("Q9ZZZ-7Q1ABC"));
    EXPECT_EQ(GenerateSessionID("", ""), 0x00);
    // A pair whose CRC-8 is 0xFF is sent as 0x00.
    std::string found;
    for (int i = 0; i < 100000 && found.empty(); ++i) {
        const std::string caller = "Q" + std::to_string(i);
        if (GenCRC8((caller + "Q1ABC").c_str()) == 0xFF)
            found = caller;
    }
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(GenerateSessionID(found.c_str(), "Q1ABC"), 0x00);
    // More than 22 characters are cut, with a warning.
    ArdopTest::TCapture capture;
    const uint8_t id = GenerateSessionID("ABCDEFGHIJKL", "MNOPQRSTUVWXYZ", capture.sink());
    EXPECT_EQ(id, GenCRC8("ABCDEFGHIJKLMNOPQRSTUV") == 0xFF ? 0 : GenCRC8("ABCDEFGHIJKLMNOPQRSTUV"));
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].level, LogWarning);
    EXPECT_EQ(capture.lines()[0].text, "WARNING: Excessive length of callsigns ('ABCDEFGHIJKL', 'MNOPQRSTUVWXYZ') "
                                       "passed to GenerateSessionID() has probably resulted in an invalid SessionID.");
}

// The check codes catch the errors their polynomials promise. The CRC-16's
// polynomial x^16 + x^15 + x^11 + x^4 has the factor x^4, so only bursts of up to 12
// bits are all caught (a burst that is a multiple of x^12 + x^11 + x^7 + 1 passes);
// peers need exactly this code, so the limit stays and is shown below.
TEST(FrameChecks, ErrorsTheCheckCodesCatch)
{
    std::mt19937 rng(16);
    Bytes block(200);
    for (auto& b : block)
        b = static_cast<uint8_t>(rng());
    const uint16_t crc = GenCRC16(block.data(), 200);
    auto flipped = [&](int bitStart, uint32_t burst, int length) {
        Bytes b = block;
        for (int k = 0; k < length; ++k)
            if (burst & (1u << k)) {
                const int bit = bitStart + k;
                b[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
            }
        return GenCRC16(b.data(), 200);
    };
    for (int bit = 0; bit < 1600; ++bit)
        ASSERT_NE(flipped(bit, 1, 1), crc) << bit;
    // Bursts of 2..12 bits (first and last bit set) at every position, three patterns
    // each; every pattern of 12 bits at a few positions.
    for (int length = 2; length <= 12; ++length) {
        for (int start = 0; start + length <= 1600; ++start) {
            for (int p = 0; p < 3; ++p) {
                const uint32_t inner = length > 2 ? (rng() & ((1u << (length - 2)) - 1)) << 1 : 0;
                const uint32_t burst = 1u | (1u << (length - 1)) | inner;
                ASSERT_NE(flipped(start, burst, length), crc) << length << "@" << start;
            }
        }
    }
    for (int start : {0, 3, 4, 801, 1588})
        for (uint32_t inner = 0; inner < (1u << 10); ++inner)
            ASSERT_NE(flipped(start, 1u | (inner << 1) | (1u << 11), 12), crc);
    // The limit: x^12 + x^11 + x^7 + 1 (bits read from the front of the burst) 13 bits long.
    const uint32_t blind = 0b1000000100011; // burst bit k is the coefficient of x^(12 - k)
    EXPECT_EQ(flipped(100, blind, 13), crc);

    // CRC-8: every single-bit error of a 200-letter text (letters never turn into NUL).
    std::string text(200, 'A');
    for (auto& c : text)
        c = static_cast<char>('A' + rng() % 26);
    const uint8_t crc8 = GenCRC8(text.c_str());
    for (int bit = 0; bit < 1600; ++bit) {
        std::string t = text;
        t[bit / 8] = static_cast<char>(t[bit / 8] ^ (0x80 >> (bit % 8)));
        ASSERT_NE(GenCRC8(t.c_str()), crc8) << bit;
    }
}

TEST_F(FramesTest, DataFramesMatchTheLayoutByteForByte)
{
    struct Row
    {
        uint8_t type;
        std::size_t length;
        uint8_t session;
        int blocks, n, r;
        std::vector<int> counts;
    };
    const Row rows[] = {
        {0x50, 70, 0x3C, 2, 64, 32, {64, 6}},      // 4PSK, two carriers
        {0x48, 16, 0xFF, 1, 16, 4, {16}},          // 4FSK 50 baud
        {0x4B, 10, 0x01, 1, 64, 16, {10}},         // 4FSK 100 baud, odd
        {0x45, 108, 0x80, 1, 108, 36, {108}},      // 8PSK
        {0x74, 1000, 0x55, 8, 128, 64, {128, 128, 128, 128, 128, 128, 128, 104}}, // 16QAM, the largest frame
        {0x7A, 450, 0x12, 3, 200, 50, {200, 200, 50}},   // 4FSK 600 baud, layout B
        {0x7B, 100, 0x12, 3, 200, 50, {100, 0, 0}},
        {0x7C, 200, 0x00, 1, 200, 50, {200}},       // 600 baud short: one 253-byte block
    };
    for (const auto& row : rows) {
        const Bytes data = pattern(row.length, row.type);
        const bool fsk = std::strcmp(FrameTypeRowOf(row.type)->modulation, "4FSK") == 0;
        const int len = fsk ? EncodeFSKData(rs, row.type, data.data(), static_cast<int>(data.size()), row.session, frame)
                            : EncodePSKData(rs, row.type, data.data(), static_cast<int>(data.size()), row.session, frame);
        const Bytes expected = oracleDataFrame(row.type, data, row.session, row.blocks, row.n, row.r);
        ASSERT_EQ(len, static_cast<int>(expected.size())) << int(row.type);
        EXPECT_EQ(len, FrameTypeRowOf(row.type)->total);
        EXPECT_EQ(frameBytes(frame), expected) << int(row.type);
        for (int b = 0; b < row.blocks; ++b)
            EXPECT_EQ(frame.bytEncodedBytes[2 + b * (row.n + 3 + row.r)], row.counts[b]);
    }
    // 70 bytes in 4PSK.500.100: the second block holds 6 bytes and 58 zeros.
    const Bytes data = pattern(70, 1);
    ASSERT_EQ(EncodePSKData(rs, 0x50, data.data(), 70, 0xFF, frame), 200);
    const uint8_t* second = frame.bytEncodedBytes + 2 + 99;
    EXPECT_TRUE(std::equal(second + 1, second + 7, data.begin() + 64));
    EXPECT_TRUE(std::all_of(second + 7, second + 65, [](uint8_t b) { return b == 0; }));
}

TEST_F(FramesTest, CallFramesAndShortFrames)
{
    const Bytes call = {0xC5, 0x9E, 0xBA, 0xE8, 0x00, 0x17};   // Q9ZZZ-7
    const Bytes target6 = {0xC5, 0x18, 0x62, 0x8C, 0x00, 0x10}; // Q1ABC
    const Bytes grid6 = {0xAA, 0xF5, 0x92, 0xC6, 0xD0, 0x00};  // JO62qm
    auto callFrame = [](uint8_t type, const Bytes& a, const Bytes& b) {
        Bytes f = {type, static_cast<uint8_t>(type ^ 0xFF)};
        f.insert(f.end(), a.begin(), a.end());
        f.insert(f.end(), b.begin(), b.end());
        const Bytes p = fecParity(f.data() + 2, 12, 4);
        f.insert(f.end(), p.begin(), p.end());
        return f;
    };
    const uint8_t conReqTypes[8] = {0x35, 0x36, 0x37, 0x38, 0x31, 0x32, 0x33, 0x34};
    for (int bw = 0; bw < 8; ++bw) {
        ASSERT_EQ(EncodeARQConRequest(rs, mycall, target, bw, frame), 18);
        EXPECT_EQ(frameBytes(frame), callFrame(conReqTypes[bw], call, target6)) << bw;
    }
    ASSERT_EQ(EncodePing(rs, mycall, target, frame), 18);
    EXPECT_EQ(frameBytes(frame), callFrame(0x3E, call, target6));
    ASSERT_EQ(Encode4FSKIDFrame(rs, mycall, grid, frame), 18);
    EXPECT_EQ(frameBytes(frame), callFrame(0x30, call, grid6));
    Locator none;
    ASSERT_EQ(Encode4FSKIDFrame(rs, mycall, none, frame), 18);
    EXPECT_EQ(frameBytes(frame), callFrame(0x30, call, Bytes(LOCATOR_NOGS_SENT, LOCATOR_NOGS_SENT + 6)));

    auto check = [&](int result, const Bytes& expected) {
        EXPECT_EQ(result, static_cast<int>(expected.size()));
        EXPECT_EQ(frameBytes(frame), expected);
    };
    check(EncodeConACKwTiming(0x3A, 2551, 0x5A, frame), {0x3A, 0x3A ^ 0x5A, 0, 0, 0});
    check(EncodeConACKwTiming(0x3A, 240, 0x5A, frame), {0x3A, 0x3A ^ 0x5A, 24, 24, 24});
    check(EncodeConACKwTiming(0x3C, 2550, 0x00, frame), {0x3C, 0x3C, 255, 255, 255});
    check(EncodePingAck(0x3D, 25, 100, frame), {0x3D, 0xC2, 0xFF, 0xFF, 0xFF});
    check(EncodePingAck(0x3D, -20, 50, frame), {0x3D, 0xC2, 0x02, 0x02, 0x02});
    check(EncodePingAck(0x3D, 5, 25, frame), {0x3D, 0xC2, 15 << 3, 15 << 3, 15 << 3});
    check(EncodePingAck(0x3D, 0, 45, frame), {0x3D, 0xC2, 81, 81, 81});
    check(EncodeDATAACK(37, 0x21, frame), {0xE0, 0xE0 ^ 0x21});
    check(EncodeDATAACK(100, 0x21, frame), {0xFF, 0xFF ^ 0x21});
    check(EncodeDATAACK(250, 0x21, frame), {0xFF, 0xFF ^ 0x21});
    check(EncodeDATANAK(70, 0x21, frame), {0x10, 0x10 ^ 0x21});
    check(EncodeDATANAK(39, 0x21, frame), {0x00, 0x21});
    check(Encode4FSKControl(0x29, 0x77, frame), {0x29, 0x29 ^ 0x77});

    // The receive side reads them back.
    const uint8_t agree[][3] = {{24, 24, 24}, {24, 9, 24}, {9, 24, 24}, {1, 2, 3}};
    const int leader[] = {240, 240, 240, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ConAckLeaderMs(agree[i]), leader[i]);
    int sn = 0, quality = 0;
    const uint8_t ping[3] = {0xFF, 0x13, 0xFF};
    ASSERT_TRUE(PingAckValues(ping, sn, quality));
    EXPECT_EQ(sn, 21);
    EXPECT_EQ(quality, 100);
    const uint8_t differ[3] = {1, 2, 3};
    EXPECT_FALSE(PingAckValues(differ, sn, quality));
    EXPECT_EQ(AckQuality(0xE0), 38);
    EXPECT_EQ(AckQuality(0xFF), 100);
    EXPECT_EQ(AckQuality(0x10), 70);
}

// Nothing to send leaves the last frame in place, so a repeat sends it unchanged.
TEST_F(FramesTest, RefusedEncodesKeepTheLastFrame)
{
    ASSERT_EQ(EncodePing(rs, mycall, target, frame), 18);
    const Bytes last = frameBytes(frame);
    StationId unset;
    const uint8_t data[4] = {1, 2, 3, 4};
    struct Row
    {
        int result;
        const char* line; // null: nothing logged
    };
    capture.clear();
    const Row rows[] = {
        {EncodeARQConRequest(rs, mycall, target, 8, frame, capture.sink()), nullptr},
        {EncodeARQConRequest(rs, unset, target, 2, frame, capture.sink()),
         "Unable to send connection request: MYCALL is unset"},
        {EncodeARQConRequest(rs, mycall, unset, 2, frame, capture.sink()),
         "Unable to send connection request: TARGET is unset"},
        {EncodePing(rs, unset, target, frame, capture.sink()), "Unable to send ping: MYCALL is unset"},
        {EncodePing(rs, mycall, unset, frame, capture.sink()), "Unable to send ping: TARGET is unset"},
        {Encode4FSKIDFrame(rs, unset, grid, frame, capture.sink()), "Unable to send ID frame: MYCALL is unset"},
        {EncodePSKData(rs, 0x50, data, 0, 0xFF, frame, capture.sink()), nullptr},
        {EncodeFSKData(rs, 0x29, data, 4, 0xFF, frame, capture.sink()), nullptr}, // no data bytes
        {EncodeFSKData(rs, 0x56, data, 4, 0xFF, frame, capture.sink()), nullptr}, // undefined
    };
    std::size_t expectedLines = 0;
    for (const auto& row : rows) {
        EXPECT_EQ(row.result, 0);
        if (row.line != nullptr) {
            EXPECT_TRUE(capture.has(row.line)) << row.line;
            ++expectedLines;
        }
    }
    EXPECT_EQ(capture.lines().size(), expectedLines);
    EXPECT_EQ(frameBytes(frame), last);

    // A codec that was never set up: −1 with the encoder's own line, frame kept.
    RsCodec none;
    capture.clear();
    EXPECT_EQ(EncodePSKData(none, 0x50, data, 4, 0xFF, frame, capture.sink()), -1);
    EXPECT_TRUE(capture.has("ERROR in EncodePSKData(): rs_append() failed."));
    EXPECT_EQ(EncodeFSKData(none, 0x7A, data, 4, 0xFF, frame, capture.sink()), -1);
    EXPECT_TRUE(capture.has("ERROR in EncodePSKData() for 600 baud frame: rs_append() failed."));
    EXPECT_EQ(EncodeFSKData(none, 0x48, data, 4, 0xFF, frame, capture.sink()), -1);
    EXPECT_TRUE(capture.has("ERROR in EncodeFSKData(): rs_append() failed."));
    EXPECT_EQ(EncodeARQConRequest(none, mycall, target, 0, frame, capture.sink()), -1);
    EXPECT_TRUE(capture.has("ERROR in EncodeARQConRequest(): rs_append() failed."));
    EXPECT_EQ(EncodePing(none, mycall, target, frame, capture.sink()), -1);
    EXPECT_TRUE(capture.has("ERROR in EncodePing(): rs_append() failed."));
    EXPECT_EQ(Encode4FSKIDFrame(none, mycall, grid, frame, capture.sink()), -1);
    EXPECT_TRUE(capture.has("ERROR in Encode4FSKIDFrame(): rs_append() failed."));
    EXPECT_EQ(frameBytes(frame), last);
}

// Every data type and every length from 0 to its capacity comes back through the
// receive helpers: each block carries a valid check code and parity.
TEST_F(FramesTest, EveryDataFrameRoundTrips)
{
    for (int t = 0; t < 256; ++t) {
        const auto type = static_cast<uint8_t>(t);
        if (!IsDataType(type))
            continue;
        const bool fsk = std::strcmp(FrameTypeRowOf(type)->modulation, "4FSK") == 0;
        const int capacity = FrameSize[t];
        const Bytes data = pattern(static_cast<std::size_t>(capacity), type);
        for (int length = 0; length <= capacity; ++length) {
            const int len = fsk ? EncodeFSKData(rs, type, data.data(), length, 0x42, frame)
                                : EncodePSKData(rs, type, data.data(), length, 0x42, frame);
            if (length == 0) {
                ASSERT_EQ(len, 0);
                continue;
            }
            ASSERT_EQ(len, FrameTypeRowOf(type)->total) << t << " " << length;
            Bytes received = frameBytes(frame); // exactly the frame: a read past it is caught
            Bytes out(static_cast<std::size_t>(capacity));
            int failed = -1;
            ASSERT_EQ(DecodeDataFrame(rs, received.data(), len, out.data(), capacity, failed), length)
                << t << " " << length;
            ASSERT_EQ(failed, 0);
            ASSERT_TRUE(std::equal(data.begin(), data.begin() + length, out.begin()));
            ASSERT_EQ(Bytes(received.begin(), received.end()), frameBytes(frame)); // intact: nothing corrected
        }
    }
    // The call frames: parity over bytes 2..13, station IDs back from the wire.
    for (int bw = 0; bw < 8; ++bw) {
        ASSERT_EQ(EncodeARQConRequest(rs, mycall, target, bw, frame), 18);
        Bytes received = frameBytes(frame);
        received[5] ^= 0x5A; // one byte error is corrected
        EXPECT_EQ(CorrectCallFrame(rs, received.data(), 18), 1);
        StationId caller, called;
        ASSERT_EQ(stationid_from_bytes(received.data() + 2, caller), 0);
        ASSERT_EQ(stationid_from_bytes(received.data() + 8, called), 0);
        EXPECT_STREQ(caller.str, "Q9ZZZ-7");
        EXPECT_STREQ(called.str, "Q1ABC");
    }
    ASSERT_EQ(Encode4FSKIDFrame(rs, mycall, grid, frame), 18);
    Bytes id = frameBytes(frame);
    EXPECT_EQ(CorrectCallFrame(rs, id.data(), 18), 0);
    Locator back;
    ASSERT_EQ(locator_from_bytes(id.data() + 8, back), 0);
    EXPECT_STREQ(back.grid, "JO62qm");
}

// Peer-controlled bytes: a count above the type's data bytes per carrier, an unknown
// or non-data type byte and a length other than the type's are refused, reading
// nothing beyond the buffer given.
TEST_F(FramesTest, ReceiveHelpersRefusePeerValues)
{
    const Bytes data = pattern(64, 9);
    ASSERT_EQ(EncodePSKData(rs, 0x40, data.data(), 64, 0x42, frame), 101);
    const Bytes good = frameBytes(frame);

    // A block whose count byte says 65 but whose check code and parity are valid.
    Bytes overCount = good;
    overCount[2] = 65;
    GenCRC16FrameType(overCount.data() + 2, 65, 0x40);
    ASSERT_EQ(rs_append(rs, overCount.data() + 2, 67, 32), 0);
    // The same frame read as another type: its CRC carries the type.
    Bytes otherType = good;
    otherType[0] = 0x41;
    // Beyond the code: 17 byte errors in one block of r = 32.
    Bytes wrecked = good;
    for (int i = 0; i < 17; ++i)
        wrecked[2 + i * 5] ^= 0xA5;

    struct Row
    {
        const char* what;
        Bytes frame;
        int length;    // the length passed; the buffer is exactly frame.size()
        int capacity;
        int result;
        int failed;
    };
    const Row rows[] = {
        {"intact", good, 101, 64, 64, 0},
        {"count above n", overCount, 101, 64, 0, 1},
        {"other type", otherType, 101, 64, 0, 1},
        {"not correctable", wrecked, 101, 64, 0, 1},
        {"unknown type", Bytes{0x56, 0x56}, 2, 64, -1, 0},
        {"control type", Bytes{0x29, 0x29, 0, 0}, 4, 64, -1, 0},
        {"short frame", Bytes(good.begin(), good.begin() + 100), 100, 64, -1, 0},
        {"long frame", [&] { Bytes b = good; b.push_back(0); return b; }(), 102, 64, -1, 0},
        {"out too small", good, 101, 63, -1, 0},
        {"one byte", Bytes{0x40}, 1, 64, -1, 0},
    };
    for (const auto& row : rows) {
        std::unique_ptr<uint8_t[]> buf(new uint8_t[row.frame.size()]);
        std::copy(row.frame.begin(), row.frame.end(), buf.get());
        std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<std::size_t>(row.capacity)]);
        int failed = -1;
        EXPECT_EQ(DecodeDataFrame(rs, buf.get(), row.length, out.get(), row.capacity, failed), row.result) << row.what;
        if (row.result >= 0) {
            EXPECT_EQ(failed, row.failed) << row.what;
        }
    }
    Bytes block(good.begin() + 2, good.end());
    EXPECT_EQ(CheckDataBlock(rs, 0x40, block.data(), 98), -1);
    EXPECT_EQ(CheckDataBlock(rs, 0x40, block.data(), 99), 64);
    EXPECT_EQ(CheckDataBlock(rs, 0x56, block.data(), 99), -1);
    EXPECT_EQ(CorrectCallFrame(rs, block.data(), 17), -2);
}
