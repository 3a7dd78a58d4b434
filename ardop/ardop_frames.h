#pragma once
// What the TNC puts on the air: the frame-type table, the byte layout of every frame
// before modulation, the two check codes, the type parity, session IDs and the
// bandwidth codes, plus the checks the receive side runs on peer-controlled bytes.
//
// Every frame starts with the type and the type XOR the session ID. The encoders
// build into a FrameBuffer, which always holds the last frame built (a repeat sends
// it again unchanged): a refused or failed encode leaves it as it was. Nothing is
// allocated.
#include "ardop_messages.h"
#include "ardop_rs.h"
#include "ardop_stationid.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Ardop {

// One row of the frame-type table. A row covers first..last (the DataNAK and DataACK
// ranges; one code otherwise). bandwidth is the data types' occupied bandwidth in Hz
// as their names give it, 0 for the control types.
struct FrameTypeRow
{
    uint8_t first;
    uint8_t last;
    const char* name;      // strFrameType
    const char* shortName; // shortFrameType
    const char* modulation;
    int baud;
    int carriers;
    int dataPerCarrier;
    int rsPerCarrier;
    int total; // encoded length with the two type bytes
    int bandwidth;
};

// What FrameInfo answers for a type.
struct FrameTypeInfo
{
    bool odd;
    int carriers;
    const char* modulation;
    int baud;
    int dataPerCarrier;
    int rsPerCarrier;
    const char* name;
};

inline constexpr int FrameBufferSize = 1800;
inline constexpr int LargestFrame = 1562;

// bytEncodedBytes with EncLen: the last frame built.
struct FrameBuffer
{
    uint8_t bytEncodedBytes[FrameBufferSize] = {};
    int EncLen = 0;
};

// The frame-type table in its on-air order.
extern const FrameTypeRow* const FrameTypeTable;
extern const std::size_t FrameTypeTableSize;

// The row of a defined type, or null.
const FrameTypeRow* FrameTypeRowOf(uint8_t type);
// False for an undefined type, which is logged as "No data for frame type = 0x%02x".
bool FrameInfo(uint8_t type, FrameTypeInfo& info, const MessageSink* log = nullptr);
// Long and short names; "DataNAK"/"DataACK" for their ranges, "" for undefined codes.
const char* Name(uint8_t type);
const char* shortName(uint8_t type);
// The first code with this long name, 0 when none has it.
uint8_t FrameCode(const char* name);
// Types without payload: DataNAK, BREAK, IDLE, DISC, END, ConRejBusy, ConRejBW, DataACK.
bool IsShortControlFrame(uint8_t type);
// A type whose long name ends in ".E" or ".O".
bool IsDataType(uint8_t type);

// FrameSize: each data type's data capacity (carriers × data bytes), 0 otherwise.
extern const std::array<int16_t, 256> FrameSize;

// The types the frame-type decision tests, ascending: every defined type, and the
// subset valid while the protocol state is ISS.
inline constexpr int bytValidFrameTypesLengthALL = 121;
inline constexpr int bytValidFrameTypesLengthISS = 81;
extern const std::array<uint8_t, bytValidFrameTypesLengthALL> bytValidFrameTypesALL;
extern const std::array<uint8_t, bytValidFrameTypesLengthISS> bytValidFrameTypesISS;

// The data-mode names; a name plus ".E" is the long name of its even type.
inline constexpr int strAllDataModesLen = 18;
extern const char* const strAllDataModes[strAllDataModesLen];

// The bandwidth settings: name, Hz and the ConReq type each sends (0 for none).
struct ArqBandwidth
{
    const char* name;
    int hz;
    uint8_t conReqType;
};
inline constexpr int ArqBandwidthCount = 9;
extern const ArqBandwidth ARQBandwidths[ArqBandwidthCount];
// The leading decimal number of a bandwidth name ("500MAX" → 500, "UNDEFINED" → 0).
int ExtractARQBandwidth(const char* name);
// The session bandwidth a ConAck type names (0x39..0x3C), 0 for any other type.
int ConAckBandwidth(uint8_t type);

// Check codes and parity.
// CRC-16: register 0xFFFF, each data bit shifted into bit 0, XOR 0x8810 when the bit
// shifted out was 1, no final XOR. Not any library's CRC of that width: peers need
// these exact bits.
uint16_t GenCRC16(const uint8_t* bytes, int length);
// Appends the high byte, then the low byte XOR the type, after bytes[0..n).
void GenCRC16FrameType(uint8_t* block, int n, uint8_t type);
bool CheckCRC16FrameType(const uint8_t* block, int n, uint8_t type);
// CRC-8 of a text up to its NUL: register 0xFF, XOR 0xC6.
uint8_t GenCRC8(const char* text);
// XOR of the type's four bit pairs, XOR 1: 0..3.
int ComputeTypeParity(uint8_t type);
// CRC-8 of caller's text then target's (at most 22 characters; longer is cut and
// logged as a warning); 0xFF is sent as 0x00, so 0xFF never names a session.
uint8_t GenerateSessionID(const char* caller, const char* target, const MessageSink* log = nullptr);

// Encoders: the frame length, 0 when the input gives nothing to send, −1 when the
// Reed-Solomon step failed (logged). Only a positive result changes the buffer.
int EncodeFSKData(const RsCodec& rs, uint8_t type, const uint8_t* data, int length, uint8_t sessionId,
                  FrameBuffer& frame, const MessageSink* log = nullptr);
int EncodePSKData(const RsCodec& rs, uint8_t type, const uint8_t* data, int length, uint8_t sessionId,
                  FrameBuffer& frame, const MessageSink* log = nullptr);
// bandwidthIndex 0..7 into ARQBandwidths; 8 (or any other) gives 0 without a log line.
int EncodeARQConRequest(const RsCodec& rs, const StationId& mycall, const StationId& target, int bandwidthIndex,
                        FrameBuffer& frame, const MessageSink* log = nullptr);
int EncodePing(const RsCodec& rs, const StationId& mycall, const StationId& target, FrameBuffer& frame,
               const MessageSink* log = nullptr);
int Encode4FSKIDFrame(const RsCodec& rs, const StationId& mycall, const Locator& grid, FrameBuffer& frame,
                      const MessageSink* log = nullptr);
int EncodeConACKwTiming(uint8_t type, int leaderMs, uint8_t sessionId, FrameBuffer& frame);
int EncodePingAck(uint8_t type, int snDb, int quality, FrameBuffer& frame);
int EncodeDATAACK(int quality, uint8_t sessionId, FrameBuffer& frame);
int EncodeDATANAK(int quality, uint8_t sessionId, FrameBuffer& frame);
int Encode4FSKControl(uint8_t type, uint8_t sessionId, FrameBuffer& frame);

// ---- receive side: every input here is peer-controlled.

// How a data type's payload is cut into blocks of n + 3 + r bytes (count byte, n
// data bytes, two CRC bytes, r parity bytes): one block per carrier, three of
// 200 + 50 for 4FSK.2000.600. False for a type that is not a data type.
struct DataBlockShape
{
    int blocks;
    int n;
    int r;
};
bool DataBlockShapeOf(uint8_t type, DataBlockShape& shape);

// One received block of a data type: Reed-Solomon corrected in place (a refused
// block stays as received), then the CRC with the type and the count byte checked.
// The count (0..n; its data are block[1..count]) or −1 for a failed block: wrong
// length, not correctable, CRC mismatch or a count above n.
int CheckDataBlock(const RsCodec& rs, uint8_t type, uint8_t* block, int blockLength);

// A whole received data frame, type bytes first, of exactly the type's length. The
// data of its good blocks go to out in order (never more than outCapacity); failed
// blocks are counted in failedBlocks. The number of data bytes, or −1 for an unknown
// or non-data type, a length other than the type's, or too small an out.
int DecodeDataFrame(const RsCodec& rs, uint8_t* frame, int frameLength, uint8_t* out, int outCapacity,
                    int& failedBlocks);

// An 18-byte ConReq, Ping or ID frame: the 12 payload bytes corrected in place by
// their 4 parity bytes. The rs_correct result (−1 refused), or −2 for a wrong length.
int CorrectCallFrame(const RsCodec& rs, uint8_t* frame, int frameLength);

// The three repeated bytes of a ConAck or PingAck, by two-of-three majority.
// ConAck: the leader length in ms (0 when all three differ).
int ConAckLeaderMs(const uint8_t three[3]);
// PingAck: S:N in dB and quality; false when all three differ.
bool PingAckValues(const uint8_t three[3], int& snDb, int& quality);
// The quality a DataACK or DataNAK type carries (38..100).
int AckQuality(uint8_t type);

} // namespace Ardop
