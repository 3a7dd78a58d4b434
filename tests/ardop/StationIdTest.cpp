// Station IDs, locators, packed text and the UTF-8 check, as byte tables.
#include "ArdopTestSupport.h"
#include "ardop_stationid.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace Ardop;

namespace {

using Wire = std::array<uint8_t, 6>;

// Copying into an array lets EXPECT_EQ compare the six bytes themselves; two raw pointers would
// only be compared by address. The pointer must not be null and must have six readable bytes
// behind it.
Wire wireOf(const uint8_t* w)
{
    Wire out;
    std::memcpy(out.data(), w, 6);
    return out;
}

// A cleared record is not all zeros: its ssid is the text "0", while call and str are empty. The
// wire bytes are not looked at here, so tests that care about them compare them separately.
bool isCleared(const StationId& id)
{
    return id.call[0] == '\0' && std::strcmp(id.ssid, "0") == 0 && id.str[0] == '\0' && !stationid_ok(&id);
}

} // namespace

// Each character is folded to upper case, reduced by 32 and stored in six bits, first character in
// the highest bits, so eight characters fill six bytes. 'Q' is 81 - 32 = 49 (110001) and '9' is 25
// (011001), which gives 0xC5 and then the upper half of 0x9E.
TEST(PackedText, PacksAndUnpacks)
{
    struct Row
    {
        const char* text;
        bool valid;
        Wire wire;
        const char* unpacked;
    };
    // A false result still comes with defined bytes: the unsupported character becomes a space,
    // and a text of nine characters keeps its first eight. Null and empty texts count as valid and
    // pack to eight spaces, which are all zero bits.
    const Row rows[] = {
        {"Q9ZZZ  7", true, {0xC5, 0x9E, 0xBA, 0xE8, 0x00, 0x17}, "Q9ZZZ  7"},
        {"NO GS", true, {0xBA, 0xF0, 0x27, 0xCC, 0x00, 0x00}, "NO GS   "},
        {"aa00AA", true, {0x86, 0x14, 0x10, 0x86, 0x10, 0x00}, "AA00AA  "},
        {"", true, {0, 0, 0, 0, 0, 0}, "        "},
        {nullptr, true, {0, 0, 0, 0, 0, 0}, "        "},
        {"_ ?", true, {0xFC, 0x07, 0xC0, 0, 0, 0}, "_ ?     "},
        {"AB~C", false, {0x86, 0x20, 0x23, 0, 0, 0}, "AB C    "},    // '~' has no value: packed as space
        {"ABCDEFGHI", false, {0x86, 0x28, 0xE4, 0x96, 0x69, 0xE8}, "ABCDEFGH"}, // nine characters
    };
    for (const auto& row : rows) {
        uint8_t wire[6];
        EXPECT_EQ(packed6_from_str(row.text, wire), row.valid) << (row.text ? row.text : "(null)");
        EXPECT_EQ(wireOf(wire), row.wire) << (row.text ? row.text : "(null)");
        // Unpacking pads with spaces to the full eight characters, so the buffer needs nine bytes
        // with the terminator.
        char text[9];
        packed6_to_fixed_str(wire, text);
        EXPECT_STREQ(text, row.unpacked);
    }
    // A slice stops at its length and at a NUL.
    uint8_t wire[6];
    // Only the first five characters are taken, so the text may run on after the slice; the
    // remaining three places are filled with spaces.
    EXPECT_TRUE(packed6_from_str_slice("Q9ZZZXYZ", 5, wire));
    char text[9];
    packed6_to_fixed_str(wire, text);
    EXPECT_STREQ(text, "Q9ZZZ   ");
    EXPECT_TRUE(packed6_from_str_slice("Q9\0ZZ", 5, wire));
    packed6_to_fixed_str(wire, text);
    EXPECT_STREQ(text, "Q9      ");

    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    // The wire still holds "Q9" from the slice above. The text needs nine bytes, so a capacity of
    // five is refused, and the buffer is made an empty string rather than left with part of the
    // text.
    EXPECT_FALSE(packed6_to_str(wire, small, 5));
    EXPECT_EQ(small[0], '\0');
    small[0] = 'x';
    // With a capacity of zero there is no room even for a terminator, so the 'x' put back just
    // before must survive.
    EXPECT_FALSE(packed6_to_str(wire, small, 0));
    EXPECT_EQ(small[0], 'x');
    char full[9];
    EXPECT_TRUE(packed6_to_str(wire, full, sizeof full));
    EXPECT_STREQ(full, "Q9      ");
}

// In the wire form the first seven six-bit places hold the call, padded with spaces, and the
// eighth holds the SSID as one character. Numbers 0 to 15 become '0' to '?' and letters stand for
// themselves: SSID 15 is '?' (63 - 32 = 31), hence the last byte 0x1F after a call that leaves the
// seventh place blank.
TEST(StationIdCodec, ParsesTextByTheRules)
{
    struct Row
    {
        const char* text;
        int code;
        const char* call;
        const char* ssid;
        const char* str;
        Wire wire;
    };
    // A refused text must leave six zero bytes, not the wire form of the earlier record.
    const Wire none{};
    // The length rules win over the others. "Q9ZZZ-123" has three characters after the hyphen and
    // gives 1, while "Q9ZZZ-16" fits in two, is out of range and gives 5. "A-B-C" gives 1 for the
    // same reason, although "A" alone is too short and gives 3.
    const Row rows[] = {
        {"q9zzz-7", 0, "Q9ZZZ", "7", "Q9ZZZ-7", {0xC5, 0x9E, 0xBA, 0xE8, 0x00, 0x17}},
        {"Q9ZZZ-0", 0, "Q9ZZZ", "0", "Q9ZZZ", {0xC5, 0x9E, 0xBA, 0xE8, 0x00, 0x10}},
        {"Q9ZZZ", 0, "Q9ZZZ", "0", "Q9ZZZ", {0xC5, 0x9E, 0xBA, 0xE8, 0x00, 0x10}},
        {"Q9ZZZ-15", 0, "Q9ZZZ", "15", "Q9ZZZ-15", {0xC5, 0x9E, 0xBA, 0xE8, 0x00, 0x1F}},
        {"Q9ZZZ-10", 0, "Q9ZZZ", "10", "Q9ZZZ-10", {0xC5, 0x9E, 0xBA, 0xE8, 0x00, 0x1A}},
        {"Q9ZZZ-a", 0, "Q9ZZZ", "A", "Q9ZZZ-A", {0xC5, 0x9E, 0xBA, 0xE8, 0x00, 0x21}},
        {"Q9ZZZ-Z", 0, "Q9ZZZ", "Z", "Q9ZZZ-Z", {0xC5, 0x9E, 0xBA, 0xE8, 0x00, 0x3A}},
        {"Q9ZZZ- 3", 0, "Q9ZZZ", "3", "Q9ZZZ-3", {0xC5, 0x9E, 0xBA, 0xE8, 0x00, 0x13}}, // white space before a number
        {"Q9ZZZ-+3", 0, "Q9ZZZ", "3", "Q9ZZZ-3", {0xC5, 0x9E, 0xBA, 0xE8, 0x00, 0x13}}, // and a sign
        {"AB-", 0, "AB", "0", "AB", {0x86, 0x20, 0x00, 0x00, 0x00, 0x10}},
        {"Q1ABCDE", 0, "Q1ABCDE", "0", "Q1ABCDE", {0xC5, 0x18, 0x62, 0x8E, 0x49, 0x50}},
        {"Q9ZZZ-16", 5, "", "0", "", none},
        {"Q9ZZZ-1A", 5, "", "0", "", none},
        {"Q9ZZZ--", 5, "", "0", "", none},
        {"Q9ZZZ-+", 5, "", "0", "", none},
        {"Q9ZZZ-1 ", 5, "", "0", "", none}, // something left over
        {"Q9ZZZ-123", 1, "", "0", "", none},
        {"ABCDEFGH", 1, "", "0", "", none},
        {"A-B-C", 1, "", "0", "", none},
        {"A", 3, "", "0", "", none},
        {"", 3, "", "0", "", none},
        {nullptr, 3, "", "0", "", none},
        {"AB`C", 2, "", "0", "", none},
        {"AB~", 2, "", "0", "", none},
        {"AB CD", 2, "", "0", "", none},
    };
    for (const auto& row : rows) {
        // The table has a null row, and the failure messages need a printable name for it.
        const char* name = row.text ? row.text : "(null)";
        StationId id;
        stationid_from_str("Q9OLD-3", id); // a parse starts from a cleared record
        EXPECT_EQ(stationid_from_str(row.text, id), row.code) << name;
        EXPECT_STREQ(id.call, row.call) << name;
        EXPECT_STREQ(id.ssid, row.ssid) << name;
        EXPECT_STREQ(id.str, row.str) << name;
        EXPECT_EQ(wireOf(id.wire), row.wire) << name;
        // The validity check has to agree with the return code in both directions, also for a
        // record that was valid before the refused parse.
        EXPECT_EQ(stationid_ok(&id), row.code == 0) << name;
    }
}

// Sixteen numbers and 26 letters make 42 SSIDs; with four calls that is 168 trips from text to
// wire and back.
TEST(StationIdCodec, RoundTripsEverySsidThroughTheWire)
{
    std::vector<std::string> ssids;
    // The numbers from 10 to 15 matter most here: two characters of text must fit into a single
    // six-bit place and come back as two.
    for (int n = 0; n <= 15; ++n)
        ssids.push_back(std::to_string(n));
    for (char c = 'A'; c <= 'Z'; ++c)
        ssids.push_back(std::string(1, c));
    // The calls cover the shortest length of two, the longest of seven, where no padding is left
    // before the SSID, and one with a slash.
    for (const char* call : {"Q9ZZZ", "AB", "Q1ABCDE", "9A/X"}) {
        for (const auto& ssid : ssids) {
            const std::string text = std::string(call) + "-" + ssid;
            StationId sent;
            ASSERT_EQ(stationid_from_str(text.c_str(), sent), 0) << text;
            // The SSID is packed as a printable character, so zero is free to mean failure.
            const char packed = stationid_ssid_pack(sent);
            ASSERT_NE(packed, 0) << text;
            // Only the low six bits of the last byte belong to the SSID; the upper two are the end
            // of the seventh call character. For Q1ABCDE with SSID 0 the byte is 0x50: 01 from 'E'
            // and 010000 for '0'. Without the mask this comparison would fail for seven-character
            // calls.
            EXPECT_EQ(static_cast<uint8_t>(packed - 32), sent.wire[5] & 0x3F) << text;
            StationId received;
            ASSERT_EQ(stationid_from_bytes(sent.wire, received), 0) << text;
            EXPECT_TRUE(stationid_eq(sent, received));
            // SSID 0 is left out of the joined text, so "AB-0" comes back as "AB", yet the ssid
            // field still reads "0".
            EXPECT_STREQ(received.str, ssid == "0" ? call : text.c_str());
            EXPECT_STREQ(received.ssid, ssid.c_str());
        }
    }
}

TEST(StationIdCodec, RefusesBadWireBytesAndLogsThem)
{
    struct Row
    {
        Wire wire;
        int code;
        const char* line;
    };
    // Six zero bytes decode to eight spaces, which leave an empty call and give 3. In the other
    // rows the call is readable and only the last place is wrong: 0x00 is a space and 0x20 is 32 +
    // 32 = 64, '@'. The log line therefore still names the call, although the record itself ends
    // up cleared.
    const Row rows[] = {
        {{0, 0, 0, 0, 0, 0}, 3,
         "stationid: rejected invalid callsign \"\": callsign too short: wire bytes: 00 00 00 00 00 00"},
        {{0xC5, 0x9E, 0xBA, 0xE8, 0x00, 0x00}, 5,
         "stationid: rejected invalid callsign \"Q9ZZZ\": SSID unsupported or too long: wire bytes: C5 9E BA E8 00 00"},
        {{0xC5, 0x9E, 0xBA, 0xE8, 0x00, 0x20}, 5, // '@' lies between '?' and 'A'
         "stationid: rejected invalid callsign \"Q9ZZZ\": SSID unsupported or too long: wire bytes: C5 9E BA E8 00 20"},
    };
    for (const auto& row : rows) {
        // A new capture for each row keeps the expected count at exactly one line. The record is
        // filled with a valid ID first, so that clearing it on refusal can be seen.
        ArdopTest::TCapture capture;
        StationId id;
        stationid_from_str("Q9ZZZ-1", id);
        EXPECT_EQ(stationid_from_bytes(row.wire.data(), id, capture.sink()), row.code);
        EXPECT_TRUE(isCleared(id));
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_EQ(capture.lines()[0].level, LogDebug);
        EXPECT_EQ(capture.lines()[0].text, row.line);
    }
    StationId empty;
    // The nines show whether a refused copy touches the caller's buffer; it must not.
    uint8_t out[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(stationid_to_buffer(&empty, out));
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(stationid_as_bytes(&empty), nullptr);
    EXPECT_EQ(stationid_as_bytes(nullptr), nullptr);
    EXPECT_FALSE(stationid_ok(nullptr));
    // The single character is turned back into the text of the SSID: '?' is 63 - 48 = 15, while
    // '@', one further on, is refused with 5. The field can be set this way on a record that has
    // no call.
    EXPECT_EQ(stationid_ssid_unpack('@', empty), 5);
    EXPECT_EQ(stationid_ssid_unpack('?', empty), 0);
    EXPECT_STREQ(empty.ssid, "15");
}

TEST(StationIdCodec, ErrorTexts)
{
    const char* expected[] = {"unknown error",
                              "maximum length exceeded or unsupported format",
                              "callsign uses unsupported characters",
                              "callsign too short",
                              "callsign too long",
                              "SSID unsupported or too long",
                              "unknown error"};
    // The index is the code. Both ends of the table, 0 and 6, hold the text for unknown codes, so
    // the loop also covers success and the first value past the range.
    for (int code = 0; code <= 6; ++code)
        EXPECT_STREQ(stationid_strerror(code), expected[code]);
    EXPECT_STREQ(stationid_strerror(-1), "unknown error");
    // The validator on its own reports eight characters as 4, whereas parsing the same text as a
    // station ID gives 1.
    EXPECT_EQ(stationid_validate_callsign("ABCDEFGH"), 4);
    const char* loc[] = {"unknown error",
                         "length exceeded",
                         "locator must be 2, 4, 6, or 8 characters",
                         "locator uses invalid characters",
                         "locator has invalid field (first pair)",
                         "locator has invalid square (second pair)",
                         "locator has invalid subsquare (third pair)",
                         "locator has invalid extended square (fourth pair)",
                         "unknown error"};
    for (int code = 0; code <= 8; ++code)
        EXPECT_STREQ(locator_strerror(code), loc[code]);
}

// The count is the number of IDs stored before parsing stopped. A bad entry returns its own code
// but keeps those before it: "B" gives 3 with a count of 2.
TEST(StationIdCodec, ListsOfCallsigns)
{
    struct Row
    {
        const char* text;
        std::size_t capacity;
        int code;
        std::size_t count;
    };
    // Commas and white space both separate entries, and a run of them adds no empty entry:
    // "\r\n,," between two calls still yields two.
    const Row rows[] = {
        {"Q9ZZZ, Q9ZZZ-1,Q9ZZZ-2", 10, 0, 3},
        {"Q9ZZZ, Q9ZZZ-1,B", 10, 3, 2},
        {"\tQ9ZZZ\r\n,,Q9ZZZ-1\v\f", 10, 0, 2},
        {"Q9ZZZ Q9ZZZ-1 Q9ZZZ-2 Q9ZZZ-77", 2, 0, 2}, // full: the rest is ignored
        {"", 10, 0, 0},
        {nullptr, 10, 0, 0},
    };
    for (const auto& row : rows) {
        StationId ids[10];
        // The odd start value proves that the count is written even when the text is null or
        // empty.
        std::size_t count = 99;
        EXPECT_EQ(stationid_from_str_to_array(row.text, ids, row.capacity, count), row.code);
        EXPECT_EQ(count, row.count);
    }
    StationId ids[10];
    std::size_t count = 0;
    ASSERT_EQ(stationid_from_str_to_array("Q9ZZZ, Q9ZZZ-1,Q9ZZZ-2", ids, 10, count), 0);
    char buf[64];
    // The prefix is followed by its own separator and the IDs are joined by the other one, which
    // here gives a space after "MYAUX now" and commas between the calls.
    EXPECT_TRUE(stationid_array_to_str(ids, count, buf, sizeof buf, ",", "MYAUX now", " "));
    EXPECT_STREQ(buf, "MYAUX now Q9ZZZ,Q9ZZZ-1,Q9ZZZ-2");
    // Without IDs the prefix stands alone and no separator trails it.
    EXPECT_TRUE(stationid_array_to_str(ids, 0, buf, sizeof buf, ",", "MYAUX", " "));
    EXPECT_STREQ(buf, "MYAUX");
    char small[12];
    // "MYAUX Q9ZZZ" is 11 characters, which with the terminator fills the 12 bytes exactly. The
    // next ID does not fit, so the call returns false, but the buffer holds only whole entries and
    // is terminated.
    EXPECT_FALSE(stationid_array_to_str(ids, count, small, sizeof small, ",", "MYAUX", " "));
    EXPECT_STREQ(small, "MYAUX Q9ZZZ");
    EXPECT_FALSE(stationid_array_to_str(ids, count, small, 0, ",", "MYAUX", " "));
}

TEST(LocatorCodec, ParsesAndNormalises)
{
    struct Row
    {
        const char* text;
        int code;
        const char* grid;
        Wire wire;
    };
    const Wire none{};
    // The length is judged first (1 or 2), then the pairs, where pair n reports n + 3. A later bad
    // pair replaces the code of an earlier one: "SA00" gives 4, but "SA0A" gives 5. The grid text
    // has its first pair in upper case and its third in lower case, while the wire form is the
    // same for both spellings.
    const Row rows[] = {
        {"AA00aa", 0, "AA00aa", {0x86, 0x14, 0x10, 0x86, 0x10, 0x00}},
        {"aa00AA", 0, "AA00aa", {0x86, 0x14, 0x10, 0x86, 0x10, 0x00}},
        {"RR99xx99", 0, "RR99xx99", {0xCB, 0x26, 0x59, 0xE3, 0x86, 0x59}},
        {"jo", 0, "JO", {0xAA, 0xF0, 0x00, 0x00, 0x00, 0x00}},
        {"AA0", 2, "", none},
        {"SA00", 4, "", none},
        {"AA0A", 5, "", none},
        {"SA0A", 5, "", none}, // the last bad character decides
        {"AA00ay", 6, "", none},
        {"AA00aa0x", 7, "", none},
        {"AA00aa000", 1, "", none},
        {"A 00", 4, "", none},
    };
    for (const auto& row : rows) {
        ArdopTest::TCapture capture;
        Locator loc;
        // The record starts with a valid grid, so a refused text must be seen to remove it.
        locator_from_str("JO", loc);
        EXPECT_EQ(locator_from_str(row.text, loc, capture.sink()), row.code) << row.text;
        EXPECT_STREQ(loc.grid, row.grid) << row.text;
        EXPECT_EQ(wireOf(loc.wire), row.wire) << row.text;
        // The log line is looked for only from code 2 upwards, so the row with nine characters is
        // checked for its code and cleared record alone.
        if (row.code >= 2) {
            EXPECT_TRUE(capture.has(std::string("Grid square=\"") + row.text + "\" is invalid: " +
                                    locator_strerror(row.code)))
                << row.text;
        }
    }
    // An empty text changes nothing.
    Locator kept;
    // Code 0 here does not mean that a new grid was stored: the old one stays. Station IDs behave
    // differently, since an empty text gives 3 and clears the record.
    ASSERT_EQ(locator_from_str("RR99xx99", kept), 0);
    EXPECT_EQ(locator_from_str("", kept), 0);
    EXPECT_EQ(locator_from_str_slice("AA00", 0, kept), 0);
    EXPECT_STREQ(kept.grid, "RR99xx99");
}

TEST(LocatorCodec, NoGridSquareOnBothWays)
{
    Locator empty;
    EXPECT_FALSE(locator_is_populated(&empty));
    // An empty or null locator is sent as the packed text "NO GS", the same bytes as in the packed
    // text table above, so the caller gets six bytes to send in both cases.
    EXPECT_EQ(wireOf(locator_as_bytes(&empty)), wireOf(LOCATOR_NOGS_SENT));
    EXPECT_EQ(wireOf(locator_as_bytes(nullptr)), (Wire{0xBA, 0xF0, 0x27, 0xCC, 0x00, 0x00}));
    // Both byte forms of "no grid square" are accepted with code 0 and replace an earlier grid by
    // an empty one.
    for (const uint8_t* nogs : {LOCATOR_NOGS, LOCATOR_NOGS_SENT}) {
        Locator loc;
        locator_from_str("AA00", loc);
        EXPECT_EQ(locator_from_bytes(nogs, loc), 0);
        EXPECT_STREQ(loc.grid, "");
        EXPECT_FALSE(locator_is_populated(&loc));
    }
    Locator bad;
    const uint8_t wrong[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; // "________"
    EXPECT_EQ(locator_from_bytes(wrong, bad), 7); // every pair is bad: the last decides
    EXPECT_STREQ(bad.grid, "");
    EXPECT_EQ(wireOf(bad.wire), Wire{});

    // These grids are already in the normalised spelling and cover lengths of two, four, six and
    // eight, so the received text can be compared directly with the original.
    for (const char* grid : {"AA", "JO62", "JO62qm", "JO62qm53", "RR99xx99", "AA00aa00", "IO91wm"}) {
        Locator sent;
        ASSERT_EQ(locator_from_str(grid, sent), 0) << grid;
        EXPECT_EQ(wireOf(locator_as_bytes(&sent)), wireOf(sent.wire));
        Locator received;
        ASSERT_EQ(locator_from_bytes(sent.wire, received), 0) << grid;
        EXPECT_STREQ(received.grid, grid);
    }
}

// Outside input that is long, holds NULs or any byte value is refused by the rules,
// never read past.
TEST(StationIdCodec, HostileTexts)
{
    const std::string huge(1 << 20, 'A');
    StationId id;
    EXPECT_EQ(stationid_from_str(huge.c_str(), id), 1);
    EXPECT_TRUE(isCleared(id));
    Locator loc;
    EXPECT_EQ(locator_from_str(huge.c_str(), loc), 1);
    uint8_t wire[6];
    EXPECT_FALSE(packed6_from_str(huge.c_str(), wire));
    std::size_t count = 0;
    std::vector<StationId> many(10);
    EXPECT_EQ(stationid_from_str_to_array(huge.c_str(), many.data(), many.size(), count), 1);
    EXPECT_EQ(count, 0u);

    // The array has no terminator of its own, so the length is the only outer limit. The NUL at
    // index 2 ends the text early, and the "-1" behind it must not become an SSID.
    const char withNul[] = {'Q', '9', '\0', 'Z', 'Z', '-', '1'};
    EXPECT_EQ(stationid_from_str_slice(withNul, sizeof withNul, id), 0);
    EXPECT_STREQ(id.str, "Q9");
    // The literal is split on purpose: written in one piece, "\062" would be an octal escape for
    // the character '2' and the NUL would be gone.
    EXPECT_EQ(locator_from_str_slice("JO\0" "62", 5, loc), 0);
    EXPECT_STREQ(loc.grid, "JO");

    // The loop starts at 1 because a zero byte would end the text and leave the valid call "Q9".
    for (int b = 1; b < 256; ++b) {
        const char text[] = {'Q', '9', static_cast<char>(b), 'Z', '\0'};
        const bool hasValue = (b >= 32 && b <= 95) || (b >= 'a' && b <= 'z');
        // A space can be packed, but it is not allowed inside a call, so it is expected to give 2
        // like the bytes that have no six-bit value.
        int expected = hasValue && b != ' ' ? 0 : 2;
        StationId parsed;
        EXPECT_EQ(stationid_from_str(text, parsed), expected) << "byte " << b;
        if (b == '-') { // the SSID separator: Q9 with SSID Z
            EXPECT_STREQ(parsed.str, "Q9-Z");
        }
    }
}

TEST(Utf8Check, AcceptsWellFormedRefusesTheRest)
{
    struct Row
    {
        std::vector<uint8_t> bytes;
        long bad; // offset of the first ill-formed sequence, −1 for none
    };
    // The rows sit on both sides of the limits: C2 80 is the smallest two-byte form, while C0 80
    // and E0 9F BF are overlong, ED A0 80 is a surrogate and F4 90 80 80 lies above U+10FFFF.
    // U+FFFD passes, but this check also refuses U+FFFE and U+FFFF. The offset names the start of
    // the sequence, not the byte that broke it: E2 82 41 gives 0.
    const Row rows[] = {
        {{}, -1},
        {{'h', 'e', 'l', 'l', 'o'}, -1},
        {{0x7F, 0x00, 0x41}, -1},
        {{0xC2, 0x80, 0xDF, 0xBF}, -1},
        {{0xE0, 0xA0, 0x80, 0xED, 0x9F, 0xBF, 0xEF, 0xBF, 0xBD}, -1},
        {{0xF0, 0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF}, -1},
        {{0x80}, 0},
        {{'a', 0xBF}, 1},
        {{0xC0, 0x80}, 0},
        {{0xC1, 0xBF}, 0},
        {{0xE0, 0x9F, 0xBF}, 0},
        {{0xED, 0xA0, 0x80}, 0},
        {{'x', 0xEF, 0xBF, 0xBF}, 1},
        {{0xEF, 0xBF, 0xBE}, 0},
        {{0xF0, 0x8F, 0xBF, 0xBF}, 0},
        {{0xF4, 0x90, 0x80, 0x80}, 0},
        {{0xF5, 0x80, 0x80, 0x80}, 0},
        {{0xFF}, 0},
        {{'a', 'b', 0xE2, 0x82}, 2}, // cut short by the end of the buffer
        {{0xE2, 0x82, 0x41}, 0},
        {{0xC3, 0xA9, 0xF0, 0x9F, 0x98}, 2},
    };
    for (const auto& row : rows) {
        const uint8_t* result = utf8_check(row.bytes.data(), row.bytes.size());
        // The check returns a pointer to the bad sequence or null when there is none; the table
        // needs an offset, with -1 for null.
        const long at = result == nullptr ? -1 : static_cast<long>(result - row.bytes.data());
        EXPECT_EQ(at, row.bad) << ::testing::PrintToString(row.bytes);
    }
    // A long run of plain ASCII has to pass as a whole, well beyond the few bytes of the table
    // rows.
    const std::string ascii(100000, 'q');
    EXPECT_EQ(utf8_check(reinterpret_cast<const uint8_t*>(ascii.data()), ascii.size()), nullptr);
}
