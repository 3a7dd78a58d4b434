/*
 * Turns payloads, callsigns and report values into the byte frames of the ARDOP protocol, and
 * checks, repairs and reads such frames on receipt. The table of frame types drives nearly all of
 * it: size lists, valid-type lists and block shapes are derived from its rows, so a changed row
 * reaches both encoder and decoder. Encoders build in a local buffer and hand over to the caller's
 * FrameBuffer through commit, returning the length, 0 for a refused request or -1 when parity
 * generation fails. Decoding mirrors this block by block: Reed-Solomon correction, then the CRC,
 * then the count byte.
 */
#include "ardop_frames.h"

#include <cstring>

namespace Ardop {

namespace {

// Ranges must not overlap, because the first matching row wins. The next-to-last number is the
// whole encoded length, and it has to agree with the counts before it: 4PSK.500.100 has 2 carriers
// of 64 data and 32 parity bytes, so 2 + 2·(64 + 3 + 32) = 200. The 600-byte modes travel as three
// blocks, hence 2 + 3·253 = 761.
constexpr FrameTypeRow Rows[] = {
    {0x00, 0x1F, "DataNAK", "DataNAK", "4FSK", 50, 1, 0, 0, 2, 0},
    {0x23, 0x23, "BREAK", "BREAK", "4FSK", 50, 1, 0, 0, 2, 0},
    {0x24, 0x24, "IDLE", "IDLE", "4FSK", 50, 1, 0, 0, 2, 0},
    {0x29, 0x29, "DISC", "DISC", "4FSK", 50, 1, 0, 0, 2, 0},
    {0x2C, 0x2C, "END", "END", "4FSK", 50, 1, 0, 0, 2, 0},
    {0x2D, 0x2D, "ConRejBusy", "ConRejBusy", "4FSK", 50, 1, 0, 0, 2, 0},
    {0x2E, 0x2E, "ConRejBW", "ConRejBW", "4FSK", 50, 1, 0, 0, 2, 0},
    {0x30, 0x30, "IDFrame", "IDFrame", "4FSK", 50, 1, 12, 4, 18, 0},
    {0x31, 0x31, "ConReq200M", "ConReq200M", "4FSK", 50, 1, 12, 4, 18, 0},
    {0x32, 0x32, "ConReq500M", "ConReq500M", "4FSK", 50, 1, 12, 4, 18, 0},
    {0x33, 0x33, "ConReq1000M", "ConReq1KM", "4FSK", 50, 1, 12, 4, 18, 0},
    {0x34, 0x34, "ConReq2000M", "ConReq2KM", "4FSK", 50, 1, 12, 4, 18, 0},
    {0x35, 0x35, "ConReq200F", "ConReq200F", "4FSK", 50, 1, 12, 4, 18, 0},
    {0x36, 0x36, "ConReq500F", "ConReq500F", "4FSK", 50, 1, 12, 4, 18, 0},
    {0x37, 0x37, "ConReq1000F", "ConReq1KF", "4FSK", 50, 1, 12, 4, 18, 0},
    {0x38, 0x38, "ConReq2000F", "ConReq2KF", "4FSK", 50, 1, 12, 4, 18, 0},
    {0x39, 0x39, "ConAck200", "ConAck200", "4FSK", 50, 1, 3, 0, 5, 0},
    {0x3A, 0x3A, "ConAck500", "ConAck500", "4FSK", 50, 1, 3, 0, 5, 0},
    {0x3B, 0x3B, "ConAck1000", "ConAck1K", "4FSK", 50, 1, 3, 0, 5, 0},
    {0x3C, 0x3C, "ConAck2000", "ConAck2K", "4FSK", 50, 1, 3, 0, 5, 0},
    {0x3D, 0x3D, "PingAck", "PingAck", "4FSK", 50, 1, 3, 0, 5, 0},
    {0x3E, 0x3E, "Ping", "Ping", "4FSK", 50, 1, 12, 4, 18, 0},
    {0x40, 0x40, "4PSK.200.100.E", "4P.200.100", "4PSK", 100, 1, 64, 32, 101, 200},
    {0x41, 0x41, "4PSK.200.100.O", "4P.200.100", "4PSK", 100, 1, 64, 32, 101, 200},
    {0x42, 0x42, "4PSK.200.100S.E", "4P.200.100S", "4PSK", 100, 1, 16, 8, 29, 200},
    {0x43, 0x43, "4PSK.200.100S.O", "4P.200.100S", "4PSK", 100, 1, 16, 8, 29, 200},
    {0x44, 0x44, "8PSK.200.100.E", "8P.200.100", "8PSK", 100, 1, 108, 36, 149, 200},
    {0x45, 0x45, "8PSK.200.100.O", "8P.200.100", "8PSK", 100, 1, 108, 36, 149, 200},
    {0x46, 0x46, "16QAM.200.100.E", "16Q.200.100", "16QAM", 100, 1, 128, 64, 197, 200},
    {0x47, 0x47, "16QAM.200.100.O", "16Q.200.100", "16QAM", 100, 1, 128, 64, 197, 200},
    {0x48, 0x48, "4FSK.200.50S.E", "4F.200.50S", "4FSK", 50, 1, 16, 4, 25, 200},
    {0x49, 0x49, "4FSK.200.50S.O", "4F.200.50S", "4FSK", 50, 1, 16, 4, 25, 200},
    {0x4A, 0x4A, "4FSK.500.100.E", "4F.500.100", "4FSK", 100, 1, 64, 16, 85, 500},
    {0x4B, 0x4B, "4FSK.500.100.O", "4F.500.100", "4FSK", 100, 1, 64, 16, 85, 500},
    {0x4C, 0x4C, "4FSK.500.100S.E", "4F.500.100S", "4FSK", 100, 1, 32, 8, 45, 500},
    {0x4D, 0x4D, "4FSK.500.100S.O", "4F.500.100S", "4FSK", 100, 1, 32, 8, 45, 500},
    {0x50, 0x50, "4PSK.500.100.E", "4P.500.100", "4PSK", 100, 2, 64, 32, 200, 500},
    {0x51, 0x51, "4PSK.500.100.O", "4P.500.100", "4PSK", 100, 2, 64, 32, 200, 500},
    {0x52, 0x52, "8PSK.500.100.E", "8P.500.100", "8PSK", 100, 2, 108, 36, 296, 500},
    {0x53, 0x53, "8PSK.500.100.O", "8P.500.100", "8PSK", 100, 2, 108, 36, 296, 500},
    {0x54, 0x54, "16QAM.500.100.E", "16Q.500.100", "16QAM", 100, 2, 128, 64, 392, 500},
    {0x55, 0x55, "16QAM.500.100.O", "16Q.500.100", "16QAM", 100, 2, 128, 64, 392, 500},
    {0x60, 0x60, "4PSK.1000.100.E", "4P.1K.100", "4PSK", 100, 4, 64, 32, 398, 1000},
    {0x61, 0x61, "4PSK.1000.100.O", "4P.1K.100", "4PSK", 100, 4, 64, 32, 398, 1000},
    {0x62, 0x62, "8PSK.1000.100.E", "8P.1K.100", "8PSK", 100, 4, 108, 36, 590, 1000},
    {0x63, 0x63, "8PSK.1000.100.O", "8P.1K.100", "8PSK", 100, 4, 108, 36, 590, 1000},
    {0x64, 0x64, "16QAM.1000.100.E", "16Q.1K.100", "16QAM", 100, 4, 128, 64, 782, 1000},
    {0x65, 0x65, "16QAM.1000.100.O", "16Q.1K.100", "16QAM", 100, 4, 128, 64, 782, 1000},
    {0x70, 0x70, "4PSK.2000.100.E", "4P.2K.100", "4PSK", 100, 8, 64, 32, 794, 2000},
    {0x71, 0x71, "4PSK.2000.100.O", "4P.2K.100", "4PSK", 100, 8, 64, 32, 794, 2000},
    {0x72, 0x72, "8PSK.2000.100.E", "8P.2K.100", "8PSK", 100, 8, 108, 36, 1178, 2000},
    {0x73, 0x73, "8PSK.2000.100.O", "8P.2K.100", "8PSK", 100, 8, 108, 36, 1178, 2000},
    {0x74, 0x74, "16QAM.2000.100.E", "16Q.2K.100", "16QAM", 100, 8, 128, 64, 1562, 2000},
    {0x75, 0x75, "16QAM.2000.100.O", "16Q.2K.100", "16QAM", 100, 8, 128, 64, 1562, 2000},
    {0x7A, 0x7A, "4FSK.2000.600.E", "4F.2K.600", "4FSK", 600, 1, 600, 150, 761, 2000},
    {0x7B, 0x7B, "4FSK.2000.600.O", "4F.2K.600", "4FSK", 600, 1, 600, 150, 761, 2000},
    {0x7C, 0x7C, "4FSK.2000.600S.E", "4F.2K.600S", "4FSK", 600, 1, 200, 50, 255, 2000},
    {0x7D, 0x7D, "4FSK.2000.600S.O", "4F.2K.600S", "4FSK", 600, 1, 200, 50, 255, 2000},
    {0xE0, 0xFF, "DataACK", "DataACK", "4FSK", 50, 1, 0, 0, 2, 0},
};

// Linear search with both range ends included; null marks a code that no row covers, such as 0x20.
// Being constexpr, it also serves the table builders below.
constexpr const FrameTypeRow* rowOf(uint8_t type)
{
    for (const auto& row : Rows)
        if (type >= row.first && type <= row.last)
            return &row;
    return nullptr;
}

// Recognises data frames by the name's suffix alone, .E or .O, so renaming a row can change how
// its type is encoded. The dot matters: IDLE ends in E too but is a control frame.
constexpr bool dataType(uint8_t type)
{
    const FrameTypeRow* row = rowOf(type);
    if (row == nullptr)
        return false;
    const char* n = row->name;
    // The length is counted by hand because std::strlen is not usable in a constant expression.
    std::size_t len = 0;
    while (n[len] != '\0')
        ++len;
    return len >= 2 && n[len - 2] == '.' && (n[len - 1] == 'E' || n[len - 1] == 'O');
}

// Payload capacity by type code, 0 for whatever is not a data frame. Type 0x70 gives 8·64 = 512,
// and the largest entry, 8·128 = 1024, fits int16_t easily.
constexpr std::array<int16_t, 256> buildFrameSize()
{
    std::array<int16_t, 256> sizes{};
    for (int t = 0; t < 256; ++t) {
        const auto type = static_cast<uint8_t>(t);
        if (dataType(type))
            sizes[t] = static_cast<int16_t>(rowOf(type)->carriers * rowOf(type)->dataPerCarrier);
    }
    return sizes;
}

// Leaves out IDLE, the ID frame, PingAck, Ping and the data frames. The ranges are written out
// here rather than derived, so a new control type in the table must be added by hand.
constexpr bool validInIss(uint8_t t)
{
    return t <= 0x1F || t == 0x23 || t == 0x29 || (t >= 0x2C && t <= 0x2E) || (t >= 0x31 && t <= 0x3C) || t >= 0xE0;
}

// N has to match the number of types that pass: with these rows, 121 in all and 81 under the ISS
// filter. A smaller N drops the highest codes, while a larger one leaves trailing zeros, which
// read as further DataNAK entries.
template <int N, bool IssOnly>
constexpr std::array<uint8_t, N> buildValidList()
{
    std::array<uint8_t, N> list{};
    int n = 0;
    // The counter is an int because a uint8_t would wrap at 255 and never end the loop.
    for (int t = 0; t < 256; ++t) {
        const auto type = static_cast<uint8_t>(t);
        if (rowOf(type) != nullptr && (!IssOnly || validInIss(type)) && n < N)
            list[n++] = type;
    }
    return list;
}

// The same bit-serial scheme for both check codes: each data bit shifted into bit 0,
// the polynomial XORed when the bit shifted out of the top was 1.
template <typename Register, Register Top, Register Poly>
Register bitSerial(Register reg, const uint8_t* bytes, std::size_t length)
{
    // No zero bits are pushed through after the data, unlike in many textbook CRCs, so a library
    // routine with the same polynomial need not give the same value. Zero length returns the
    // starting register unchanged.
    for (std::size_t i = 0; i < length; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            // The top bit must be read before the shift discards it. Starting from 0xFFFF with a
            // first data bit of 0, the register becomes 0xFFFE, and since a 1 fell out, 0xFFFE ^
            // 0x8810 = 0x77EE.
            const bool out = (reg & Top) != 0;
            reg = static_cast<Register>((reg << 1) | ((bytes[i] >> bit) & 1));
            if (out)
                reg = static_cast<Register>(reg ^ Poly);
        }
    }
    return reg;
}

// Builds into a scratch frame and takes it over only when it is complete, so a
// refused or failed encode leaves the last frame in place.
int commit(FrameBuffer& frame, const uint8_t* scratch, int length)
{
    // Zero and negative lengths pass straight through to the caller without touching the frame.
    if (length > 0) {
        std::memcpy(frame.bytEncodedBytes, scratch, static_cast<std::size_t>(length));
        frame.EncLen = length;
    }
    return length;
}

// Layout A (and B, block by block): a count byte, n data bytes zero-filled, the
// CRC-16 with the type over both, then the r parity bytes over all of it.
bool encodeBlocks(const RsCodec& rs, uint8_t type, const uint8_t* data, int length, const DataBlockShape& shape,
                  uint8_t* out)
{
    // The output needs room for blocks·(n + 3 + r) bytes. At most blocks·n payload bytes are
    // taken, which is the type's FrameSize entry; the result does not report how many, so callers
    // split longer data by that entry.
    int taken = 0;
    const int blockLength = shape.n + 3 + shape.r;
    for (int b = 0; b < shape.blocks; ++b) {
        uint8_t* block = out + b * blockLength;
        std::memset(block, 0, static_cast<std::size_t>(blockLength));
        const int remaining = length - taken;
        // Once the data runs out, the remaining blocks are still sent, with count 0. For example,
        // 100 bytes in a 2-block, 64-byte shape give counts 64 and 36, while 50 bytes give 50 and
        // 0.
        const int count = remaining >= shape.n ? shape.n : (remaining > 0 ? remaining : 0);
        block[0] = static_cast<uint8_t>(count);
        if (count > 0)
            std::memcpy(block + 1, data + taken, static_cast<std::size_t>(count));
        taken += count;
        // The CRC comes before the parity so that the parity covers it as well: n + 1 bytes are
        // summed, and the two check bytes make up the n + 3 that rs_append extends.
        GenCRC16FrameType(block, shape.n + 1, type);
        if (rs_append(rs, block, shape.n + 3, shape.r) != 0)
            return false;
    }
    return true;
}

// Common path of both data encoders. Empty data and types that are not data frames return 0
// without a log entry; only a parity failure logs the given text and returns -1.
int encodeData(const RsCodec& rs, uint8_t type, const uint8_t* data, int length, uint8_t sessionId,
               FrameBuffer& frame, const MessageSink* log, const char* failure)
{
    DataBlockShape shape{};
    if (length <= 0 || data == nullptr || !DataBlockShapeOf(type, shape))
        return 0;
    // Has to hold the longest frame in the table, 2 + 8·(128 + 3 + 64) = 1562 bytes for
    // 16QAM.2000.100.
    uint8_t scratch[FrameBufferSize];
    scratch[0] = type;
    // The two header bytes lie outside the Reed-Solomon blocks; the second lets a receiver that
    // knows the session ID confirm the type.
    scratch[1] = static_cast<uint8_t>(type ^ sessionId);
    if (!encodeBlocks(rs, type, data, length, shape, scratch + 2)) {
        emit(log, LogError, "%s", failure);
        return -1;
    }
    return commit(frame, scratch, 2 + shape.blocks * (shape.n + 3 + shape.r));
}

// Layouts C and D: type, type XOR 0xFF, two 6-byte fields, 4 parity bytes over both.
int encodeCallFrame(const RsCodec& rs, uint8_t type, const uint8_t* first, const uint8_t* second,
                    FrameBuffer& frame, const MessageSink* log, const char* failure)
{
    // 2 header bytes + 12 field bytes + 4 parity bytes = 18. The 0xFF stands where other frames
    // carry the session ID, which is why GenerateSessionID never returns that value.
    uint8_t scratch[18];
    scratch[0] = type;
    scratch[1] = static_cast<uint8_t>(type ^ 0xFF);
    std::memcpy(scratch + 2, first, 6);
    std::memcpy(scratch + 8, second, 6);
    if (rs_append(rs, scratch + 2, 12, 4) != 0) {
        emit(log, LogError, "%s", failure);
        return -1;
    }
    return commit(frame, scratch, 18);
}

// Maps quality to the 5-bit code 0..31 carried in the low bits of an ACK or NAK type. Integer
// halving makes pairs share a code: 74 and 75 both give 18, and 100 gives 31. Without the clamp at
// 100, higher values would run past the 32 codes of the range.
int ackQualityCode(int quality)
{
    if (quality < 38)
        return 0;
    return (quality > 100 ? 100 : quality) / 2 - 19;
}

} // namespace

// The rows have internal linkage, so other sources reach them through this pointer and the size
// beside it.
const FrameTypeRow* const FrameTypeTable = Rows;
const std::size_t FrameTypeTableSize = sizeof Rows / sizeof Rows[0];

// The builders are constant expressions, so these arrays are filled before any run-time
// initialiser elsewhere could read them.
const std::array<int16_t, 256> FrameSize = buildFrameSize();
const std::array<uint8_t, bytValidFrameTypesLengthALL> bytValidFrameTypesALL =
    buildValidList<bytValidFrameTypesLengthALL, false>();
const std::array<uint8_t, bytValidFrameTypesLengthISS> bytValidFrameTypesISS =
    buildValidList<bytValidFrameTypesLengthISS, true>();

// Names without the suffix: adding .E or .O gives a name FrameCode finds, the .E form having the
// even type code. The order is not that of the type codes.
const char* const strAllDataModes[strAllDataModesLen] = {
    "4FSK.200.50S",   "4PSK.200.100S",  "4PSK.200.100",  "8PSK.200.100",   "16QAM.200.100",  "4FSK.500.100S",
    "4FSK.500.100",   "4PSK.500.100",   "8PSK.500.100",  "16QAM.500.100",  "4PSK.1000.100",  "8PSK.1000.100",
    "16QAM.1000.100", "4PSK.2000.100",  "8PSK.2000.100", "16QAM.2000.100", "4FSK.2000.600",  "4FSK.2000.600S",
};

// The position is the bandwidthIndex of EncodeARQConRequest, so entries must not be reordered. The
// last entry has no request type of its own; its 0x00 is the code of a DataNAK, and the encoder's
// index limit of 7 keeps it from being sent.
const ArqBandwidth ARQBandwidths[ArqBandwidthCount] = {
    {"200FORCED", 200, 0x35}, {"500FORCED", 500, 0x36}, {"1000FORCED", 1000, 0x37},
    {"2000FORCED", 2000, 0x38}, {"200MAX", 200, 0x31},  {"500MAX", 500, 0x32},
    {"1000MAX", 1000, 0x33},  {"2000MAX", 2000, 0x34},  {"UNDEFINED", 0, 0x00},
};

const FrameTypeRow* FrameTypeRowOf(uint8_t type)
{
    return rowOf(type);
}

// On an unknown type, info keeps its former content, so the result must be tested before it is
// used.
bool FrameInfo(uint8_t type, FrameTypeInfo& info, const MessageSink* log)
{
    const FrameTypeRow* row = rowOf(type);
    if (row == nullptr) {
        emit(log, LogError, "No data for frame type = 0x%02x", type);
        return false;
    }
    // The odd flag is simply the lowest bit of the code, and it is set for control types as well,
    // where it has no .E/.O meaning.
    info = {(type & 1) != 0, row->carriers,       row->modulation, row->baud,
            row->dataPerCarrier, row->rsPerCarrier, row->name};
    return true;
}

// Returns a static string that must not be freed, and an empty string rather than null for an
// unknown type.
const char* Name(uint8_t type)
{
    const FrameTypeRow* row = rowOf(type);
    return row == nullptr ? "" : row->name;
}

const char* shortName(uint8_t type)
{
    const FrameTypeRow* row = rowOf(type);
    return row == nullptr ? "" : row->shortName;
}

// Needs the exact full name, not the short one. For a range it gives the first code, so name and
// code do not round-trip: 0x05 is named DataNAK, which comes back as 0x00. An unknown name also
// returns 0, the same value as DataNAK.
uint8_t FrameCode(const char* name)
{
    if (name == nullptr)
        return 0;
    for (const auto& row : Rows)
        if (std::strcmp(row.name, name) == 0)
            return row.first;
    return 0;
}

// These are the types whose table row has a length of 2, that is, header only. The list is kept by
// hand and must follow the table.
bool IsShortControlFrame(uint8_t type)
{
    return type <= 0x1F || type == 0x23 || type == 0x24 || type == 0x29 || (type >= 0x2C && type <= 0x2E) ||
           type >= 0xE0;
}

bool IsDataType(uint8_t type)
{
    return dataType(type);
}

// Reads only the leading digits: "1000MAX" gives 1000, while "UNDEFINED" and null give 0.
int ExtractARQBandwidth(const char* name)
{
    int value = 0;
    for (const char* p = name; p != nullptr && *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + (*p - '0');
    return value;
}

int ConAckBandwidth(uint8_t type)
{
    switch (type) {
    case 0x39: return 200;
    case 0x3A: return 500;
    case 0x3B: return 1000;
    case 0x3C: return 2000;
    default: return 0;
    }
}

uint16_t GenCRC16(const uint8_t* bytes, int length)
{
    return bitSerial<uint16_t, 0x8000, 0x8810>(0xFFFF, bytes, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// The block needs n + 2 bytes. The high byte goes first and the type is mixed into the low one, so
// a block checked under another type fails: register 0x77EE with type 0x40 is stored as 0x77,
// 0xAE.
void GenCRC16FrameType(uint8_t* block, int n, uint8_t type)
{
    const uint16_t reg = GenCRC16(block, n);
    block[n] = static_cast<uint8_t>(reg >> 8);
    block[n + 1] = static_cast<uint8_t>((reg & 0xFF) ^ type);
}

bool CheckCRC16FrameType(const uint8_t* block, int n, uint8_t type)
{
    const uint16_t reg = GenCRC16(block, n);
    return block[n] == static_cast<uint8_t>(reg >> 8) && block[n + 1] == static_cast<uint8_t>((reg & 0xFF) ^ type);
}

// Null or empty text skips the loop and returns the start value 0xFF.
uint8_t GenCRC8(const char* text)
{
    const std::size_t n = text == nullptr ? 0 : std::strlen(text);
    return bitSerial<uint8_t, 0x80, 0xC6>(0xFF, reinterpret_cast<const uint8_t*>(text), n);
}

// XORs the four 2-bit groups of the type and flips the lowest bit, giving a value of 0..3. For
// 0x31 the groups are 0, 3, 0, 1, so 3 ^ 1 = 2 and the result is 3. A change in any single group
// changes the parity, and type 0x00 gives 1, not 0.
int ComputeTypeParity(uint8_t type)
{
    return (((type >> 6) ^ (type >> 4) ^ (type >> 2) ^ type) & 3) ^ 1;
}

// Both stations must pass the names in the same roles, caller first, since the checksum depends on
// the order of the characters.
uint8_t GenerateSessionID(const char* caller, const char* target, const MessageSink* log)
{
    constexpr std::size_t Limit = 22;
    // The limit applies to both names together, with one extra zeroed byte so that the text stays
    // terminated for GenCRC8 even when full.
    char text[Limit + 1] = {};
    std::size_t used = 0;
    bool cut = false;
    for (const char* part : {caller, target}) {
        for (const char* p = part; p != nullptr && *p != '\0'; ++p) {
            if (used == Limit) {
                cut = true;
                break;
            }
            text[used++] = *p;
        }
    }
    if (cut)
        emit(log, LogWarning,
             "WARNING: Excessive length of callsigns ('%s', '%s') passed to GenerateSessionID() has probably "
             "resulted in an invalid SessionID.",
             caller, target);
    if (used == 0)
        return 0x00;
    const uint8_t id = GenCRC8(text);
    // 0xFF is reserved for frames sent outside a session, so that checksum is folded into 0x00.
    return id == 0xFF ? 0x00 : id;
}

// Gives the layout actually sent, which for the 600-byte modes differs from the row's one carrier
// of 600 bytes: the count byte could not hold 600. The totals agree, 3·200 data and 3·50 parity
// bytes. Encoder and decoder both rely on this split.
bool DataBlockShapeOf(uint8_t type, DataBlockShape& shape)
{
    if (!dataType(type))
        return false;
    const FrameTypeRow* row = rowOf(type);
    if (row->dataPerCarrier == 600)
        shape = {3, 200, 50}; // 4FSK.2000.600: three blocks of the 253-byte form
    else
        shape = {row->carriers, row->dataPerCarrier, row->rsPerCarrier};
    return true;
}

int EncodeFSKData(const RsCodec& rs, uint8_t type, const uint8_t* data, int length, uint8_t sessionId,
                  FrameBuffer& frame, const MessageSink* log)
{
    // Selects only the error text; the encoding is the same for either value.
    const bool fast = type == 0x7A || type == 0x7B;
    return encodeData(rs, type, data, length, sessionId, frame, log,
                      fast ? "ERROR in EncodePSKData() for 600 baud frame: rs_append() failed."
                           : "ERROR in EncodeFSKData(): rs_append() failed.");
}

int EncodePSKData(const RsCodec& rs, uint8_t type, const uint8_t* data, int length, uint8_t sessionId,
                  FrameBuffer& frame, const MessageSink* log)
{
    return encodeData(rs, type, data, length, sessionId, frame, log, "ERROR in EncodePSKData(): rs_append() failed.");
}

// A bad index is refused silently, an unset callsign with a log entry; both return 0. The sender's
// callsign goes first in the frame, then the target's.
int EncodeARQConRequest(const RsCodec& rs, const StationId& mycall, const StationId& target, int bandwidthIndex,
                        FrameBuffer& frame, const MessageSink* log)
{
    if (bandwidthIndex < 0 || bandwidthIndex > 7)
        return 0;
    if (!stationid_ok(&mycall)) {
        emit(log, LogError, "Unable to send connection request: MYCALL is unset");
        return 0;
    }
    if (!stationid_ok(&target)) {
        emit(log, LogError, "Unable to send connection request: TARGET is unset");
        return 0;
    }
    return encodeCallFrame(rs, ARQBandwidths[bandwidthIndex].conReqType, mycall.wire, target.wire, frame, log,
                           "ERROR in EncodeARQConRequest(): rs_append() failed.");
}

int EncodePing(const RsCodec& rs, const StationId& mycall, const StationId& target, FrameBuffer& frame,
               const MessageSink* log)
{
    if (!stationid_ok(&mycall)) {
        emit(log, LogError, "Unable to send ping: MYCALL is unset");
        return 0;
    }
    if (!stationid_ok(&target)) {
        emit(log, LogError, "Unable to send ping: TARGET is unset");
        return 0;
    }
    return encodeCallFrame(rs, 0x3E, mycall.wire, target.wire, frame, log,
                           "ERROR in EncodePing(): rs_append() failed.");
}

// Uses the call-frame layout with the locator's 6 bytes in the second field. Only the callsign is
// required to be set.
int Encode4FSKIDFrame(const RsCodec& rs, const StationId& mycall, const Locator& grid, FrameBuffer& frame,
                      const MessageSink* log)
{
    if (!stationid_ok(&mycall)) {
        emit(log, LogError, "Unable to send ID frame: MYCALL is unset");
        return 0;
    }
    return encodeCallFrame(rs, 0x30, mycall.wire, locator_as_bytes(&grid), frame, log,
                           "ERROR in Encode4FSKIDFrame(): rs_append() failed.");
}

// The time is sent in units of 10 ms, three times over, so that the receiver can take a majority
// in place of parity bytes. 245 ms is sent as 24 and read back as 240; 2550 is the most one byte
// can carry, and values out of range are sent as 0.
int EncodeConACKwTiming(uint8_t type, int leaderMs, uint8_t sessionId, FrameBuffer& frame)
{
    const uint8_t t = leaderMs >= 0 && leaderMs <= 2550 ? static_cast<uint8_t>(leaderMs / 10) : 0;
    const uint8_t scratch[5] = {type, static_cast<uint8_t>(type ^ sessionId), t, t, t};
    return commit(frame, scratch, 5);
}

// Packs the signal-to-noise level into the upper five bits and the quality into the lower three. 5
// dB and quality 75 give level 15 and step 4, so 15·8 + 4 = 124, which PingAckValues reads as 5 dB
// and 70. The level saturates at -10 and 21 dB.
int EncodePingAck(uint8_t type, int snDb, int quality, FrameBuffer& frame)
{
    int level = snDb + 10;
    level = level < 0 ? 0 : (level > 31 ? 31 : level);
    // Qualities 21 to 29 also yield 0, as the division truncates toward zero. Quality should not
    // exceed 109: step 8 would lose its only set bit to the mask.
    const int q = quality <= 20 ? 0 : ((quality - 30) / 10) & 7;
    const auto v = static_cast<uint8_t>((level << 3) | q);
    const uint8_t scratch[5] = {type, static_cast<uint8_t>(type ^ 0xFF), v, v, v};
    return commit(frame, scratch, 5);
}

// The quality travels in the type code itself, 0xE0 to 0xFF; EncodeDATANAK does the same from 0x00
// to 0x1F.
int EncodeDATAACK(int quality, uint8_t sessionId, FrameBuffer& frame)
{
    const auto type = static_cast<uint8_t>(0xE0 + ackQualityCode(quality));
    return Encode4FSKControl(type, sessionId, frame);
}

int EncodeDATANAK(int quality, uint8_t sessionId, FrameBuffer& frame)
{
    const auto type = static_cast<uint8_t>(0x00 + ackQualityCode(quality));
    return Encode4FSKControl(type, sessionId, frame);
}

int Encode4FSKControl(uint8_t type, uint8_t sessionId, FrameBuffer& frame)
{
    const uint8_t scratch[2] = {type, static_cast<uint8_t>(type ^ sessionId)};
    return commit(frame, scratch, 2);
}

// ---- receive side

int CheckDataBlock(const RsCodec& rs, uint8_t type, uint8_t* block, int blockLength)
{
    DataBlockShape shape{};
    if (block == nullptr || !DataBlockShapeOf(type, shape) || blockLength != shape.n + 3 + shape.r)
        return -1;
    // Correction works on the caller's block in place and has to precede the CRC, which then
    // judges the repaired bytes and catches a wrong repair.
    if (rs_correct(rs, block, blockLength, shape.r, true, false) < 0)
        return -1;
    if (!CheckCRC16FrameType(block, shape.n + 1, type))
        return -1;
    // Keeps the count within the data area, since DecodeDataFrame copies that many bytes. A count
    // of 0 is a valid empty block, distinct from the -1 of a failure.
    if (block[0] > shape.n)
        return -1;
    return block[0];
}

// Returns -1 only for arguments that do not fit together; damaged blocks are counted in
// failedBlocks instead, so a frame with every block lost returns 0. The output must have room for
// the full capacity, 128 bytes for type 0x50, however few bytes the frame carries. The frame is
// corrected in place.
int DecodeDataFrame(const RsCodec& rs, uint8_t* frame, int frameLength, uint8_t* out, int outCapacity,
                    int& failedBlocks)
{
    failedBlocks = 0;
    if (frame == nullptr || frameLength < 2)
        return -1;
    const uint8_t type = frame[0];
    DataBlockShape shape{};
    if (!DataBlockShapeOf(type, shape))
        return -1;
    const int blockLength = shape.n + 3 + shape.r;
    if (frameLength != 2 + shape.blocks * blockLength || outCapacity < shape.blocks * shape.n || out == nullptr)
        return -1;
    int total = 0;
    for (int b = 0; b < shape.blocks; ++b) {
        uint8_t* block = frame + 2 + b * blockLength;
        const int count = CheckDataBlock(rs, type, block, blockLength);
        if (count < 0) {
            ++failedBlocks;
            // A failed block leaves no gap: later data moves up against what came before, so the
            // output is the complete payload only when failedBlocks is 0.
            continue;
        }
        std::memcpy(out + total, block + 1, static_cast<std::size_t>(count));
        total += count;
    }
    return total;
}

// Covers the 12 field bytes and 4 parity bytes after the header. The -2 marks a missing frame or
// wrong length; otherwise the result is that of rs_correct.
int CorrectCallFrame(const RsCodec& rs, uint8_t* frame, int frameLength)
{
    if (frame == nullptr || frameLength != 18)
        return -2;
    return rs_correct(rs, frame + 2, 16, 4, true, false);
}

// Two equal copies out of three decide. With no two alike the result is 0, which is also what a
// transmitted 0 gives.
int ConAckLeaderMs(const uint8_t three[3])
{
    if (three[0] == three[1] || three[0] == three[2])
        return three[0] * 10;
    if (three[1] == three[2])
        return three[1] * 10;
    return 0;
}

// Takes the same two-of-three vote, but reports disagreement as false and then leaves both outputs
// untouched.
bool PingAckValues(const uint8_t three[3], int& snDb, int& quality)
{
    uint8_t v;
    if (three[0] == three[1] || three[0] == three[2])
        v = three[0];
    else if (three[1] == three[2])
        v = three[1];
    else
        return false;
    snDb = v / 8 - 10;
    quality = (v & 7) * 10 + 30;
    return true;
}

// Inverse of ackQualityCode for both ACK and NAK, as the mask drops the range's base: 0xF2 holds
// code 18 and gives 74. Code 0 gives 38, which stands for every quality below 40.
int AckQuality(uint8_t type)
{
    return (type & 0x1F) * 2 + 38;
}

} // namespace Ardop
