#include "quillhaven_rade.h"
#include "rade_eoo.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace rade_eoo;

namespace {

constexpr int kPayload = 180;

using Bits = std::array<std::uint8_t, kCodeBits>;

// Information word: CRC byte, then eight 6-bit codes, least significant bit first.
Bits InfoWord(const std::vector<std::uint8_t>& codes, std::uint8_t crc)
{
    Bits b{};
    for (int i = 0; i < 8; ++i)
        b[i] = (crc >> i) & 1;
    for (std::size_t k = 0; k < codes.size(); ++k)
        for (int i = 0; i < 6; ++i)
            b[8 + 6 * k + i] = (codes[k] >> i) & 1;
    return b;
}

// Parity bits solved row by row from the matrix itself (its parity part is a staircase).
Bits CodeWord(Bits b)
{
    for (int r = 0; r < kInfoBits; ++r) {
        int p = 0;
        for (int c = 0; c < kCodeBits; ++c)
            if (HRA_56_56[r][c] && c != kInfoBits + r)
                p ^= b[c];
        b[kInfoBits + r] = std::uint8_t(p);
    }
    return b;
}

// Symbol D (bits 2D, 2D + 1) in slot 37 D mod 56: 00 -> 1, 01 -> j, 10 -> -j, 11 -> -1.
std::vector<float> Payload(const Bits& word)
{
    const float map[4][2] = {{1, 0}, {0, 1}, {0, -1}, {-1, 0}};
    std::vector<float> p(kPayload);
    for (int s = 0; s < kPayload / 2; ++s)
        p[2 * s] = 1.0f;
    for (int d = 0; d < kCodeSymbols; ++d) {
        const int s = (37 * d) % 56;
        const int v = 2 * word[2 * d] + word[2 * d + 1];
        p[2 * s] = map[v][0];
        p[2 * s + 1] = map[v][1];
    }
    return p;
}

std::vector<std::uint8_t> Codes(const std::string& text)
{
    std::vector<std::uint8_t> c;
    for (char ch : text)
        c.push_back(std::uint8_t(CharToCode(ch)));
    return c;
}

std::vector<float> Encode(const char* callsign, int n = kPayload)
{
    std::vector<float> p(std::size_t(n), -7.0f);
    EXPECT_EQ(qm_rade_encode_eoo_callsign(callsign, p.data(), n), 1) << callsign;
    return p;
}

// Decoded text, or "<none>" when the decoder returns 0 (which must leave the text empty).
std::string Decode(const std::vector<float>& p, int capacity = 16)
{
    std::vector<char> text(std::size_t(capacity) + 8, 'x');
    const int ok = qm_rade_decode_eoo_callsign(p.data(), int(p.size()), text.data(), capacity);
    for (std::size_t i = std::size_t(capacity); i < text.size(); ++i)
        EXPECT_EQ(text[i], 'x') << "written past the capacity at " << i;
    if (!ok) {
        EXPECT_EQ(text[0], '\0');
        return "<none>";
    }
    return text.data();
}

TEST(EooCode, Crc8)
{
    EXPECT_EQ(Crc8(nullptr, 0), 0);
    const auto abc = Codes("abc");
    EXPECT_EQ(abc, (std::vector<std::uint8_t>{20, 21, 22}));
    EXPECT_EQ(Crc8(abc.data(), 3), 0x48);
}

TEST(EooCode, TheParityCheckMatrixHasItsShape)
{
    int edges = 0;
    for (int r = 0; r < kInfoBits; ++r) {
        int info = 0;
        for (int c = 0; c < kInfoBits; ++c)
            info += HRA_56_56[r][c];
        EXPECT_EQ(info, 3) << "row " << r;
        for (int p = 0; p < kInfoBits; ++p)
            EXPECT_EQ(HRA_56_56[r][kInfoBits + p], (p == r || p == r - 1) ? 1 : 0) << r << "/" << p;
        for (int c = 0; c < kCodeBits; ++c)
            edges += HRA_56_56[r][c];
    }
    for (int c = 0; c < kInfoBits; ++c) {
        int ones = 0;
        for (int r = 0; r < kInfoBits; ++r)
            ones += HRA_56_56[r][c];
        EXPECT_EQ(ones, 3) << "column " << c;
    }
    EXPECT_EQ(edges, 279);
}

// The whole layout at once: bit order, CRC, parity, interleaving, QPSK map and
// the 1 + 0j fill.
TEST(EooCode, TheEncoderLaysOutTheCodeWord)
{
    const auto codes = Codes("Q9ZZZ/P");
    const auto want = Payload(CodeWord(InfoWord(codes, Crc8(codes.data(), int(codes.size())))));
    EXPECT_EQ(Encode("Q9ZZZ/P"), want);
    // A longer payload is filled with 1 + 0j pairs to its end.
    const auto longer = Encode("Q9ZZZ/P", 200);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), longer.begin()));
    for (int i = kPayload; i < 200; ++i)
        EXPECT_EQ(longer[std::size_t(i)], i % 2 == 0 ? 1.0f : 0.0f) << i;
}

TEST(EooCallsign, RoundTrips)
{
    struct TCase
    {
        const char* sent;
        int capacity;
        const char* received;
    };
    const TCase cases[] = {
        {"Q9ZZZ/P", 16, "Q9ZZZ/P"},
        {"q9zzz/p", 16, "Q9ZZZ/P"},
        {"Q9ZZZ/ABCD", 16, "Q9ZZZ/AB"},   // ten characters keep eight
        {"AB#CDEFGH", 16, "ABCDEFG"},     // eight examined, the one outside the alphabet dropped
        {"&'()*+,-.", 16, "&'()*+,-"},
        {"0123456789", 16, "01234567"},
        {" Q9 ZZ", 16, " Q9 ZZ"},
        {"Q9ZZ   ", 16, "Q9ZZ"},          // trailing spaces removed
        {"Q9ZZZ/P", 4, "Q9Z"},
        {"Q9ZZZ/P", 2, "Q"},
        {"", 16, "<none>"},
        {"   ", 16, "<none>"},
        {"#~", 16, "<none>"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Decode(Encode(c.sent), c.capacity), c.received) << '"' << c.sent << '"';
}

TEST(EooCallsign, TheEmptyCallsignIsAllOnes)
{
    const auto p = Encode("");
    for (int s = 0; s < kPayload / 2; ++s) {
        EXPECT_EQ(p[std::size_t(2 * s)], 1.0f) << s;
        EXPECT_EQ(p[std::size_t(2 * s + 1)], 0.0f) << s;
    }
}

TEST(EooCallsign, NoiseVarianceComesFromTheTrailingSlots)
{
    auto p = Encode("Q9ZZZ/P");
    EXPECT_FLOAT_EQ(NoiseVariance(p.data(), 112), 0.05f);
    EXPECT_FLOAT_EQ(NoiseVariance(p.data(), kPayload), 0.0f);
    // (1, 1) and (1, -1) are 45 degrees off: (1 - 1/sqrt 2)^2 + 1/2 each.
    p[112] = 1.0f;
    p[113] = 1.0f;
    p[114] = 1.0f;
    p[115] = -1.0f;
    EXPECT_NEAR(NoiseVariance(p.data(), 116), 2 * (0.0857864 + 0.5) / 3, 1e-5);
    // Slots of no magnitude give no measure.
    std::fill(p.begin() + 112, p.end(), 0.0f);
    EXPECT_FLOAT_EQ(NoiseVariance(p.data(), kPayload), 0.05f);

    auto shortest = Encode("Q9ZZZ/P", 112);
    EXPECT_EQ(Decode(shortest), "Q9ZZZ/P");
}

void FlipSymbol(std::vector<float>& p, int d)
{
    const std::size_t s = std::size_t((37 * d) % 56);
    p[2 * s] = -p[2 * s];
    p[2 * s + 1] = -p[2 * s + 1];
}

// A sign flip is an error the channel LLRs are as sure of as of the right bits.
// The decoder corrects any one symbol of information bits (symbols 0..27), and
// nearly every pair of them. (A flipped parity symbol is two adjacent staircase
// bits, which leave the row between them satisfied; the code often cannot tell
// that from other errors.)
TEST(EooCallsign, TheCodeCorrectsFlippedSymbolsAndTheCrcRejectsTheRest)
{
    const auto clean = Encode("Q9ZZZ/P");
    for (int n : {112, kPayload}) {
        for (int d = 0; d < 28; ++d) {
            auto p = clean;
            FlipSymbol(p, d);
            p.resize(std::size_t(n));
            EXPECT_EQ(Decode(p), "Q9ZZZ/P") << "symbol " << d << " of " << n << " floats";
        }
        int pairs = 0;
        int corrected = 0;
        for (int a = 0; a < 28; ++a)
            for (int b = a + 1; b < 28; ++b) {
                auto p = clean;
                FlipSymbol(p, a);
                FlipSymbol(p, b);
                p.resize(std::size_t(n));
                ++pairs;
                const std::string got = Decode(p);
                corrected += got == "Q9ZZZ/P";
                EXPECT_TRUE(got == "Q9ZZZ/P" || got == "<none>") << "miscorrected into " << got;
            }
        EXPECT_GE(corrected, pairs * 85 / 100) << n << " floats";
    }

    // Valid code words whose CRC byte does not match their codes.
    const auto abc = Codes("ABC");
    const std::uint8_t crc = Crc8(abc.data(), 3);
    EXPECT_EQ(Decode(Payload(CodeWord(InfoWord(abc, crc)))), "ABC");
    EXPECT_EQ(Decode(Payload(CodeWord(InfoWord(abc, std::uint8_t(crc ^ 0x01))))), "<none>");
    EXPECT_EQ(Decode(Payload(CodeWord(InfoWord(abc, std::uint8_t(crc ^ 0x80))))), "<none>");
}

// Codes 48..63 have no character: they count for the CRC and are skipped in the text.
TEST(EooCallsign, CodesWithoutACharacterAreSkipped)
{
    const std::vector<std::uint8_t> codes = {20, 50, 21, 63};
    EXPECT_EQ(Decode(Payload(CodeWord(InfoWord(codes, Crc8(codes.data(), 4))))), "AB");
    const std::vector<std::uint8_t> only = {48, 63};
    EXPECT_EQ(Decode(Payload(CodeWord(InfoWord(only, Crc8(only.data(), 2))))), "<none>");
}

TEST(EooCallsign, BadArgumentsReturnZero)
{
    std::vector<float> out(kPayload, -7.0f);
    EXPECT_EQ(qm_rade_encode_eoo_callsign(nullptr, out.data(), kPayload), 0);
    EXPECT_EQ(qm_rade_encode_eoo_callsign("Q9ZZZ", nullptr, kPayload), 0);
    EXPECT_EQ(qm_rade_encode_eoo_callsign("Q9ZZZ", out.data(), 111), 0);
    EXPECT_EQ(out, std::vector<float>(kPayload, -7.0f)) << "a refused encode wrote";

    const auto p = Encode("Q9ZZZ");
    char text[8];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(qm_rade_decode_eoo_callsign(nullptr, kPayload, text, 8), 0);
    EXPECT_EQ(text[0], '\0');
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(qm_rade_decode_eoo_callsign(p.data(), 111, text, 8), 0);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(qm_rade_decode_eoo_callsign(p.data(), kPayload, nullptr, 8), 0);
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(qm_rade_decode_eoo_callsign(p.data(), kPayload, text, 0), 0);
    EXPECT_EQ(text[0], 'x') << "capacity 0 allows no write";
    EXPECT_EQ(qm_rade_decode_eoo_callsign(p.data(), kPayload, text, 1), 0);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(text[1], 'x');
    EXPECT_EQ(qm_rade_decode_eoo_callsign(p.data(), kPayload, text, -3), 0);
    EXPECT_EQ(text[1], 'x');
}

} // namespace
