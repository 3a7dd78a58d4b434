/*
 * Converts callsigns and grid locators between typed text, a 6-byte wire form of eight 6-bit
 * characters, and a normalised display text, and checks UTF-8. Typed text is padded with blanks,
 * packed, and then decoded again by the same routine that reads received bytes, so both sources
 * pass the same checks and give the same spelling. A station record is filled only when the whole
 * input is accepted and is blank after a refusal. Errors are small positive codes that index the
 * message tables, with 0 for success.
 */
#include "ardop_stationid.h"

#include <cstring>

namespace Ardop {

namespace {

// The 6-bit value of a character, or −1 when it has none.
int packedValue(unsigned char c)
{
    // Lower-case letters share the values of upper-case ones: 'A' is 65 − 32 = 33 and 'a' is 97 −
    // 64 = 33. Packing therefore folds case, and unpacking can only give upper case.
    if (c >= 32 && c <= 95)
        return c - 32;
    if (c >= 'a' && c <= 'z')
        return c - 64;
    return -1;
}

// A strlen that never looks past limit, so slices without a terminator can be measured. Null
// counts as empty. Callers pass one more than their maximum to tell a text that is too long from
// one that just fits.
std::size_t boundedLength(const char* text, std::size_t limit)
{
    if (text == nullptr)
        return 0;
    std::size_t n = 0;
    while (n < limit && text[n] != '\0')
        ++n;
    return n;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Packs exactly 8 characters; false when one of them has no 6-bit value.
bool packEight(const char* eight, uint8_t out[6])
{
    bool valid = true;
    for (int half = 0; half < 2; ++half) {
        // Four 6-bit values fill 24 bits, stored high byte first: "AAAA" is four times 33, giving
        // the bytes 86 18 61 in hex.
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            int x = packedValue(static_cast<unsigned char>(eight[half * 4 + i]));
            if (x < 0) {
                // A bad character is packed as a blank and the loop goes on, so all six output
                // bytes are defined even when the result is false.
                valid = false;
                x = 0;
            }
            v = (v << 6) | static_cast<uint32_t>(x);
        }
        out[half * 3 + 0] = static_cast<uint8_t>(v >> 16);
        out[half * 3 + 1] = static_cast<uint8_t>(v >> 8);
        out[half * 3 + 2] = static_cast<uint8_t>(v);
    }
    return valid;
}

// Cuts the text to fit and always terminates it; capacity must be at least 1, as capacity − 1
// would wrap around at 0.
void copyText(char* out, std::size_t capacity, const char* text)
{
    std::size_t n = boundedLength(text, capacity - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

void writeDecimal(char* out, int value) // 0..99
{
    if (value >= 10) {
        out[0] = static_cast<char>('0' + value / 10);
        out[1] = static_cast<char>('0' + value % 10);
        out[2] = '\0';
    } else {
        out[0] = static_cast<char>('0' + value);
        out[1] = '\0';
    }
}

// The base-36 reading of an SSID text as a number reader does it: leading white space
// and a sign accepted, the whole text consumed. False when nothing was read or
// something is left over.
bool readBase36(const char* text, long& value)
{
    const char* p = text;
    while (isSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // There is no overflow check: the caller's SSID buffer holds at most two characters, so the
    // value stays within 35 × 36 + 35 = 1295.
    long v = 0;
    int digits = 0;
    for (;; ++p) {
        int d;
        if (*p >= '0' && *p <= '9')
            d = *p - '0';
        else if (*p >= 'a' && *p <= 'z')
            d = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'Z')
            d = *p - 'A' + 10;
        else
            break;
        v = v * 36 + d;
        ++digits;
    }
    if (digits == 0 || *p != '\0')
        return false;
    value = negative ? -v : v;
    return true;
}

// Indexed directly by the error code, so the order must follow the STATIONID_ERR values; entry 0
// also answers for codes out of range.
constexpr const char* StationIdErrors[] = {
    "unknown error",
    "maximum length exceeded or unsupported format",
    "callsign uses unsupported characters",
    "callsign too short",
    "callsign too long",
    "SSID unsupported or too long",
};

// Indexed by the LOCATOR_ERR values in the same way.
constexpr const char* LocatorErrors[] = {
    "unknown error",
    "length exceeded",
    "locator must be 2, 4, 6, or 8 characters",
    "locator uses invalid characters",
    "locator has invalid field (first pair)",
    "locator has invalid square (second pair)",
    "locator has invalid subsquare (third pair)",
    "locator has invalid extended square (fourth pair)",
};

} // namespace

// ---- packed text

bool packed6_from_str_slice(const char* text, std::size_t length, uint8_t out[6])
{
    const std::size_t n = boundedLength(text, length);
    char eight[8];
    std::memset(eight, ' ', sizeof eight);
    if (n > 0)
        std::memcpy(eight, text, n < 8 ? n : 8);
    const bool valid = packEight(eight, out);
    // A text that is too long is reported as false, yet out then holds its first eight characters
    // packed.
    return valid && n <= 8;
}

bool packed6_from_str(const char* text, uint8_t out[6])
{
    // The limit of 9 is enough to see that a text exceeds eight characters without measuring all
    // of it.
    return packed6_from_str_slice(text, boundedLength(text, 9), out);
}

// Every 6-bit value maps back to a character from 32 to 95, so this cannot fail. Padding blanks
// are kept; out takes eight characters and the terminator.
void packed6_to_fixed_str(const uint8_t in[6], char out[9])
{
    for (int half = 0; half < 2; ++half) {
        const uint32_t v = (uint32_t{in[half * 3]} << 16) | (uint32_t{in[half * 3 + 1]} << 8) | in[half * 3 + 2];
        for (int i = 0; i < 4; ++i)
            out[half * 4 + i] = static_cast<char>(((v >> (6 * (3 - i))) & 0x3F) + 32);
    }
    out[8] = '\0';
}

bool packed6_to_str(const uint8_t in[6], char* out, std::size_t capacity)
{
    if (capacity == 0)
        return false;
    // A short buffer gets an empty string instead of a cut one.
    if (capacity < 9) {
        out[0] = '\0';
        return false;
    }
    packed6_to_fixed_str(in, out);
    return true;
}

void packed6_from_bytes(const uint8_t in[6], uint8_t out[6])
{
    // memmove lets in and out overlap.
    std::memmove(out, in, 6);
}

// ---- station IDs

void stationid_init(StationId& id)
{
    id = StationId{};
}

int stationid_validate_callsign(const char* call)
{
    // The limit of 8 is one above the longest callsign, so n == 8 stands for any longer text.
    const std::size_t n = boundedLength(call, 8);
    if (n < 2)
        return STATIONID_ERR_SHORT;
    if (n > 7)
        return STATIONID_ERR_LONG;
    // A blank is the padding of the wire form, and unpacking would end the callsign there. Other
    // characters are left for packEight to judge.
    for (std::size_t i = 0; i < n; ++i)
        if (call[i] == ' ')
            return STATIONID_ERR_CHARS;
    return 0;
}

int stationid_ssid_unpack(char c, StationId& id)
{
    // The characters '0' to '?' are consecutive codes and carry 0 to 15, so ':' is 10 and '?' is
    // 15. Letters stand for themselves.
    if (c >= '0' && c <= '?') {
        writeDecimal(id.ssid, c - '0');
        return 0;
    }
    if (c >= 'A' && c <= 'Z') {
        id.ssid[0] = c;
        id.ssid[1] = '\0';
        return 0;
    }
    return STATIONID_ERR_SSID;
}

// The inverse of stationid_ssid_unpack: "7" gives '7', "15" gives '?', "B" gives 'B'. The result
// is 0 for text with no wire character, such as "16" or a lower-case letter.
char stationid_ssid_pack(const StationId& id)
{
    const char* s = id.ssid;
    if (s[0] >= 'A' && s[0] <= 'Z' && s[1] == '\0')
        return s[0];
    if (s[0] >= '0' && s[0] <= '9') {
        int v = s[0] - '0';
        if (s[1] >= '0' && s[1] <= '9' && s[2] == '\0')
            v = v * 10 + (s[1] - '0');
        else if (s[1] != '\0')
            return 0;
        return v <= 15 ? static_cast<char>('0' + v) : 0;
    }
    return 0;
}

int stationid_uncompress(const uint8_t in[6], StationId& id)
{
    char text[9];
    packed6_to_fixed_str(in, text);
    // Blanks become terminators, which trims the padding. A blank in the SSID position becomes NUL
    // too and is then refused by stationid_ssid_unpack.
    for (char& c : text)
        if (c == ' ')
            c = '\0';
    std::memcpy(id.call, text, 7);
    id.call[7] = '\0';
    id.str[0] = '\0';
    if (const int err = stationid_validate_callsign(id.call)) {
        // On failure str still receives the callsign as read, because stationid_from_bytes prints
        // it in its log line.
        copyText(id.str, sizeof id.str, id.call);
        return err;
    }
    if (const int err = stationid_ssid_unpack(text[7], id)) {
        copyText(id.str, sizeof id.str, id.call);
        return err;
    }
    copyText(id.str, sizeof id.str, id.call);
    // SSID 0 is not shown: "N0CALL-0" displays as "N0CALL", while SSID 10 gives "N0CALL-10".
    if (std::strcmp(id.ssid, "0") != 0) {
        const std::size_t n = std::strlen(id.str);
        id.str[n] = '-';
        copyText(id.str + n + 1, sizeof id.str - n - 1, id.ssid);
    }
    return 0;
}

int stationid_from_str_slice(const char* text, std::size_t length, StationId& id)
{
    // Cleared first, so that each early return below leaves a blank record.
    stationid_init(id);
    char call[8] = {};
    char ssid[3] = {};
    std::size_t callLen = 0, ssidLen = 0;
    bool inSsid = false;
    const std::size_t n = boundedLength(text, length);
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        // Only the first '-' separates; a later one goes into the SSID text, where readBase36
        // takes it as a sign or refuses it.
        if (!inSsid && c == '-') {
            inSsid = true;
        } else if (inSsid) {
            if (ssidLen == 2)
                return STATIONID_ERR_FORMAT;
            ssid[ssidLen++] = c;
        } else {
            if (callLen == 7)
                return STATIONID_ERR_FORMAT;
            call[callLen++] = c;
        }
    }
    if (const int err = stationid_validate_callsign(call))
        return err;
    // No SSID, or nothing after the '-', means SSID 0.
    char ssidChar = '0';
    if (ssidLen > 0) {
        // One base-36 reading serves digits, letters and two-digit numbers. "7" is 7, and "B" is
        // 11, giving 'A' + 1 = 'B'. "10" reads as 36 and becomes '0' + 10 = ':', the wire
        // character for 10; "15" reads as 41 and becomes '?'. "16" reads as 42 and is refused.
        long v = 0;
        if (!readBase36(ssid, v))
            return STATIONID_ERR_SSID;
        if (v >= 0 && v <= 9)
            ssidChar = static_cast<char>('0' + v);
        else if (v >= 10 && v <= 35)
            ssidChar = static_cast<char>('A' + (v - 10));
        else if (v >= 36 && v <= 41) // typed "10".."15", read in base 36
            ssidChar = static_cast<char>('0' + (v - 26));
        else
            return STATIONID_ERR_SSID;
    }
    char eight[8];
    std::memset(eight, ' ', sizeof eight);
    std::memcpy(eight, call, callLen);
    eight[7] = ssidChar;
    uint8_t wire[6];
    if (!packEight(eight, wire))
        return STATIONID_ERR_CHARS;
    // Decoding the packed bytes fills call, ssid and str in normalised form, so "n0call-7" comes
    // out as "N0CALL-7". A failure may leave them half filled, hence the second clearing.
    if (const int err = stationid_uncompress(wire, id)) {
        stationid_init(id);
        return err;
    }
    std::memcpy(id.wire, wire, 6);
    return 0;
}

int stationid_from_str(const char* text, StationId& id)
{
    return stationid_from_str_slice(text, static_cast<std::size_t>(-1), id);
}

int stationid_from_bytes(const uint8_t in[6], StationId& id, const MessageSink* log)
{
    // Decoding goes into a local record and id is assigned last, so in may point at id's own wire
    // bytes.
    StationId decoded;
    if (const int err = stationid_uncompress(in, decoded)) {
        emit(log, LogDebug,
             "stationid: rejected invalid callsign \"%s\": %s: wire bytes: %02X %02X %02X %02X %02X %02X",
             decoded.str, stationid_strerror(err), in[0], in[1], in[2], in[3], in[4], in[5]);
        stationid_init(id);
        return err;
    }
    std::memcpy(decoded.wire, in, 6);
    id = decoded;
    return 0;
}

int stationid_from_str_to_array(const char* text, StationId* array, std::size_t capacity, std::size_t& count)
{
    count = 0;
    if (text == nullptr)
        return 0;
    auto separator = [](char c) { return c == ',' || isSpace(c); };
    const char* p = text;
    // Capacity is tested before array[count] is touched. Once the array is full the remaining text
    // is not read and the result is 0.
    while (*p != '\0' && count < capacity) {
        while (*p != '\0' && separator(*p))
            ++p;
        if (*p == '\0')
            break;
        const char* start = p;
        while (*p != '\0' && !separator(*p))
            ++p;
        // count is raised only after success, so on an error it gives the number of good entries
        // before the refused one.
        if (const int err = stationid_from_str_slice(start, static_cast<std::size_t>(p - start), array[count]))
            return err;
        ++count;
    }
    return 0;
}

bool stationid_array_to_str(const StationId* array, std::size_t count, char* buffer, std::size_t size,
                            const char* separator, const char* prefix, const char* suffix)
{
    if (size == 0)
        return false;
    std::size_t used = 0;
    bool fit = true;
    auto append = [&](const char* text) {
        if (text == nullptr)
            return;
        for (; *text != '\0'; ++text) {
            // One byte stays reserved for the terminator: a size of 4 holds three characters. Text
            // that does not fit is cut at that point and the result becomes false.
            if (used + 1 >= size) {
                fit = false;
                return;
            }
            buffer[used++] = *text;
        }
    };
    append(prefix);
    // suffix follows prefix directly, ahead of the first ID, and is left out when the list is
    // empty.
    if (count != 0)
        append(suffix);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            append(separator);
        append(array[i].str);
    }
    buffer[used] = '\0';
    return fit;
}

bool stationid_ok(const StationId* id)
{
    if (id == nullptr)
        return false;
    // All-zero wire bytes mark a blank record. No accepted ID packs to them, since they would
    // decode to eight blanks and fail as too short.
    for (uint8_t b : id->wire)
        if (b != 0)
            return true;
    return false;
}

const uint8_t* stationid_as_bytes(const StationId* id)
{
    return stationid_ok(id) ? id->wire : nullptr;
}

bool stationid_to_buffer(const StationId* id, uint8_t out[6])
{
    if (!stationid_ok(id))
        return false;
    std::memcpy(out, id->wire, 6);
    return true;
}

bool stationid_eq(const StationId& a, const StationId& b)
{
    // Comparing wire bytes ignores the typed spelling: "n0call" and "N0CALL-0" are equal. Two
    // blank records are equal too.
    return std::memcmp(a.wire, b.wire, 6) == 0;
}

const char* stationid_strerror(int code)
{
    return code >= 0 && code <= 5 ? StationIdErrors[code] : StationIdErrors[0];
}

// ---- locators

void locator_init(Locator& loc)
{
    loc = Locator{};
}

int locator_validate_grid(const char* grid, const MessageSink* log)
{
    // An empty or null grid has length 0 and passes as valid. Nine characters or more count as 9,
    // which is odd and so fails the pair test.
    const std::size_t n = boundedLength(grid, 9);
    int result = 0;
    if (n % 2 == 1) {
        result = LOCATOR_ERR_PAIRS;
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = grid[i];
            const char up = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
            // i / 2 is the pair number: letters A to R, digits, letters A to X, digits. The loop
            // runs on after a bad character, so with several bad pairs the code of the last one is
            // returned.
            switch (i / 2) {
            case 0:
                if (up < 'A' || up > 'R')
                    result = LOCATOR_ERR_FIELD;
                break;
            case 1:
                if (c < '0' || c > '9')
                    result = LOCATOR_ERR_SQUARE;
                break;
            case 2:
                if (up < 'A' || up > 'X')
                    result = LOCATOR_ERR_SUBSQUARE;
                break;
            default:
                if (c < '0' || c > '9')
                    result = LOCATOR_ERR_EXTENDED;
                break;
            }
        }
    }
    if (result != 0)
        emit(log, LogDebug, "Grid square=\"%.9s\" is invalid: %s", grid, locator_strerror(result));
    return result;
}

int locator_uncompress(const uint8_t in[6], char out[9], const MessageSink* log)
{
    // Both marker values mean that no locator was given; they yield an empty grid and success, not
    // an error.
    if (std::memcmp(in, LOCATOR_NOGS_SENT, 6) == 0 || std::memcmp(in, LOCATOR_NOGS, 6) == 0) {
        std::memset(out, 0, 9);
        return 0;
    }
    packed6_to_fixed_str(in, out);
    // The wire form has no lower case, so the third pair is lowered here to give the customary
    // spelling, as in "JN48qm".
    for (int i = 4; i < 6; ++i)
        if (out[i] >= 'A' && out[i] <= 'Z')
            out[i] = static_cast<char>(out[i] + 32);
    for (int i = 0; i < 8; ++i)
        if (out[i] == ' ')
            out[i] = '\0';
    return locator_validate_grid(out, log);
}

int locator_from_bytes(const uint8_t in[6], Locator& loc, const MessageSink* log)
{
    std::memcpy(loc.wire, in, 6);
    if (const int err = locator_uncompress(in, loc.grid, log)) {
        // The wire bytes were copied before the check, so a refusal must clear them along with the
        // grid.
        locator_init(loc);
        return err;
    }
    return 0;
}

int locator_from_str_slice(const char* text, std::size_t length, Locator& loc, const MessageSink* log)
{
    const std::size_t n = boundedLength(text, length);
    // Empty text is accepted before loc is cleared, so the caller's earlier locator survives;
    // every refusal below leaves loc blank.
    if (n == 0)
        return 0;
    locator_init(loc);
    if (n > 8)
        return LOCATOR_ERR_LENGTH;
    char grid[9] = {};
    std::memcpy(grid, text, n);
    if (const int err = locator_validate_grid(grid, log))
        return err;
    char eight[8];
    std::memset(eight, ' ', sizeof eight);
    std::memcpy(eight, grid, n);
    uint8_t wire[6];
    if (!packEight(eight, wire))
        return LOCATOR_ERR_CHARS;
    // The grid is decoded back from the wire bytes, which settles its case: "jn48QM" becomes
    // "JN48qm".
    if (const int err = locator_from_bytes(wire, loc, log))
        return err;
    return 0;
}

int locator_from_str(const char* text, Locator& loc, const MessageSink* log)
{
    return locator_from_str_slice(text, boundedLength(text, 9), loc, log);
}

const uint8_t* locator_as_bytes(const Locator* loc)
{
    // Without a locator the answer is the marker value, never null, so the caller has six bytes to
    // send in either case.
    return locator_is_populated(loc) ? loc->wire : LOCATOR_NOGS_SENT;
}

bool locator_is_populated(const Locator* loc)
{
    return loc != nullptr && loc->grid[0] != '\0';
}

const char* locator_strerror(int code)
{
    return code >= 0 && code <= 7 ? LocatorErrors[code] : LocatorErrors[0];
}

// ---- UTF-8

const uint8_t* utf8_check(const uint8_t* bytes, std::size_t length)
{
    std::size_t i = 0;
    while (i < length) {
        const uint8_t b = bytes[i];
        const std::size_t left = length - i;
        // Tests for a continuation byte, 10xxxxxx. Each branch checks left first, so a sequence
        // cut off at the end is refused without reading past it.
        auto cont = [&](std::size_t k) { return (bytes[i + k] & 0xC0) == 0x80; };
        if (b < 0x80) {
            i += 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            if (left < 2 || !cont(1))
                return bytes + i;
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (left < 3 || !cont(1) || !cont(2))
                return bytes + i;
            const uint8_t b1 = bytes[i + 1];
            // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F
            // a surrogate. EF BF BE and EF BF BF, the noncharacters U+FFFE and U+FFFF, are refused
            // as well.
            if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 > 0x9F) ||
                (b == 0xEF && b1 == 0xBF && (bytes[i + 2] == 0xBE || bytes[i + 2] == 0xBF)))
                return bytes + i;
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            if (left < 4 || !cont(1) || !cont(2) || !cont(3))
                return bytes + i;
            const uint8_t b1 = bytes[i + 1];
            // F0 needs a second byte of at least 90, or the form is overlong; F4 allows at most
            // 8F, as F4 8F BF BF is U+10FFFF, the last code point.
            if ((b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 > 0x8F))
                return bytes + i;
            i += 4;
        } else {
            // Reached by stray continuation bytes, by C0 and C1, which could only start overlong
            // forms, and by F5 and above, which lie beyond U+10FFFF.
            return bytes + i;
        }
    }
    return nullptr;
}

} // namespace Ardop
