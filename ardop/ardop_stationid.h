#pragma once
// Callsigns with SSID, Maidenhead locators and the 6-bit packed text both travel in
// on air (8 characters in 6 bytes), plus the UTF-8 check that decides whether host
// data may be shown as text.
//
// Packed text: ASCII 32..95 map to code − 32, a..z to their upper-case value, every
// other character is invalid; characters 0..3 form a 24-bit big-endian number in
// bytes 0..2, characters 4..7 in bytes 3..5. Unpacked text is always upper case.
// Texts are NUL-terminated in the records' fixed buffers; nothing is allocated.
#include "ardop_messages.h"

#include <cstddef>
#include <cstdint>

namespace Ardop {

// A callsign with SSID. Set ("ok") exactly when some wire byte is non-zero.
struct StationId
{
    char call[8] = {};  // up to 7 characters
    char ssid[3] = {'0', 0, 0}; // up to 2 characters; "0" when empty or SSID 0
    char str[11] = {};  // display form: call, or call-ssid
    uint8_t wire[6] = {};
};

// A Maidenhead locator; an empty grid means none.
struct Locator
{
    char grid[9] = {};  // up to 8 characters, normalised "AA00aa00"
    uint8_t wire[6] = {};
};

// The packed "NO GS" sent for an empty locator, and the other value that also means none.
inline constexpr uint8_t LOCATOR_NOGS_SENT[6] = {0xBA, 0xF0, 0x27, 0xCC, 0x00, 0x00};
inline constexpr uint8_t LOCATOR_NOGS[6] = {0xBC, 0xF0, 0x27, 0xCC, 0x00, 0x00};

// Station ID error codes (stationid_strerror gives their texts).
enum StationIdError : int
{
    STATIONID_ERR_UNKNOWN = 0, // also "success" where a function returns a code
    STATIONID_ERR_FORMAT = 1,
    STATIONID_ERR_CHARS = 2,
    STATIONID_ERR_SHORT = 3,
    STATIONID_ERR_LONG = 4,
    STATIONID_ERR_SSID = 5,
};

// Locator error codes (locator_strerror gives their texts).
enum LocatorError : int
{
    LOCATOR_ERR_UNKNOWN = 0,
    LOCATOR_ERR_LENGTH = 1,
    LOCATOR_ERR_PAIRS = 2,
    LOCATOR_ERR_CHARS = 3,
    LOCATOR_ERR_FIELD = 4,
    LOCATOR_ERR_SQUARE = 5,
    LOCATOR_ERR_SUBSQUARE = 6,
    LOCATOR_ERR_EXTENDED = 7,
};

// Packed text. The _slice forms read at most `length` characters, stopping at a NUL;
// a null text counts as empty. The bytes are written in every case, an invalid
// character packing as a space; the result says whether the length was at most 8 and
// every character valid.
bool packed6_from_str_slice(const char* text, std::size_t length, uint8_t out[6]);
bool packed6_from_str(const char* text, uint8_t out[6]);
void packed6_to_fixed_str(const uint8_t in[6], char out[9]);
// As packed6_to_fixed_str for a capacity of 9 or more; a smaller non-zero capacity
// gets an empty string and false; capacity 0 is written nothing.
bool packed6_to_str(const uint8_t in[6], char* out, std::size_t capacity);
void packed6_from_bytes(const uint8_t in[6], uint8_t out[6]);

// Station IDs: every result is a StationIdError code, 0 for success; a failed parse
// leaves the record cleared.
void stationid_init(StationId& id);
int stationid_from_str(const char* text, StationId& id);
int stationid_from_str_slice(const char* text, std::size_t length, StationId& id);
// Received wire bytes; a refusal is logged at debug level with the bytes in hex.
int stationid_from_bytes(const uint8_t in[6], StationId& id, const MessageSink* log = nullptr);
// Fills call, ssid and str from wire bytes (not wire itself).
int stationid_uncompress(const uint8_t in[6], StationId& id);
int stationid_validate_callsign(const char* call);
// The on-air SSID character of id.ssid, 0 when it is not a valid SSID.
char stationid_ssid_pack(const StationId& id);
int stationid_ssid_unpack(char c, StationId& id);
// Splits text at NUL, white space and commas and parses each token into the next
// element; stops at the first error (returned, count says how many parsed before it)
// or when the array is full (later tokens are ignored).
int stationid_from_str_to_array(const char* text, StationId* array, std::size_t capacity, std::size_t& count);
// prefix, then suffix when count is non-zero, then each str with separator between
// them; true when everything fit into buffer (size bytes with its NUL).
bool stationid_array_to_str(const StationId* array, std::size_t count, char* buffer, std::size_t size,
                            const char* separator, const char* prefix, const char* suffix);
bool stationid_ok(const StationId* id);
const uint8_t* stationid_as_bytes(const StationId* id); // null when absent or empty
bool stationid_to_buffer(const StationId* id, uint8_t out[6]);
bool stationid_eq(const StationId& a, const StationId& b);
const char* stationid_strerror(int code);

// Locators: every result is a LocatorError code, 0 for success.
void locator_init(Locator& loc);
// An empty text (or a length of 0) returns 0 and leaves the locator as it was; any
// error leaves it cleared.
int locator_from_str(const char* text, Locator& loc, const MessageSink* log = nullptr);
int locator_from_str_slice(const char* text, std::size_t length, Locator& loc, const MessageSink* log = nullptr);
int locator_from_bytes(const uint8_t in[6], Locator& loc, const MessageSink* log = nullptr);
int locator_uncompress(const uint8_t in[6], char out[9], const MessageSink* log = nullptr);
// A failing text is logged at debug level.
int locator_validate_grid(const char* grid, const MessageSink* log = nullptr);
// The wire bytes when the locator is present and set, else the "NO GS" bytes.
const uint8_t* locator_as_bytes(const Locator* loc);
bool locator_is_populated(const Locator* loc);
const char* locator_strerror(int code);

// Null when bytes[0..length) are well-formed UTF-8 (RFC 3629, with U+FFFE and U+FFFF
// refused as well), else the first byte of the first ill-formed sequence.
const uint8_t* utf8_check(const uint8_t* bytes, std::size_t length);

} // namespace Ardop
