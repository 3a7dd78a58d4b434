#pragma once
// From demodulated blocks to checked data: Reed-Solomon correction and the frame CRC
// per carrier, and the memory of earlier copies of the same frame (memory ARQ), which
// lets a repeat succeed where each copy alone fails: carriers already good are kept
// and not measured again, the soft values of the others are averaged.
//
// Every block is peer-controlled: its count byte is checked against the type's data
// length before any byte is copied, and a corrected block is taken only with a good CRC.
#include <array>
#include <cstdint>
#include <functional>

namespace Ardop {

struct TArdopContext;

inline constexpr int KMaxCarriers = 8;
inline constexpr int KCarrierSymbolsCap = 520;
inline constexpr int KPskBlockCap = 200;
inline constexpr int KDecodedDataCap = 1024;
// How long a memory lasts in FEC mode (ms); in ARQ mode ARQTimeout seconds.
inline constexpr std::uint64_t FECMemarqTimeout = 36000;
// How long after a Ping its answer is reported to the host (ms).
inline constexpr std::uint64_t KPingAckWindowMs = 4999;

struct TMemoryArq
{
    // Carrier (or 600-baud part) c decoded with a good CRC in this or an earlier copy.
    std::array<std::uint8_t, KMaxCarriers> CarrierOk{};
    // Copies summed into carrier c's averages.
    std::array<std::int32_t, KMaxCarriers> intSumCounts{};
    std::array<std::array<std::int32_t, 4048>, 3> intToneMagsAvg{};
    std::array<std::array<std::int16_t, KCarrierSymbolsCap>, KMaxCarriers> intCarPhaseAvg{};
    std::array<std::array<std::int16_t, KCarrierSymbolsCap>, KMaxCarriers> intCarMagAvg{};
    // The frame type the memory holds (-1: none) and when it first got anything (0: empty).
    int LastDataFrameType = -1;
    std::uint64_t MemarqTime = 0;
};

// The decoded data of the frame being received: frameLen bytes (Rx.frameLen).
struct TFrameDecodeState
{
    std::array<std::uint8_t, KDecodedDataCap> bytData{};
    // The raw blocks of carriers 1..7 (carrier 0 uses the 4FSK payload buffer).
    std::array<std::array<std::uint8_t, KPskBlockCap>, KMaxCarriers> bytFrameData{};
    // When the last Ping was sent (0: none).
    std::uint64_t dttLastPINGSent = 0;
    int int4FSKQuality = 0, int4FSKQualityCnts = 0;
    // Where decoded frames are shown besides the log (unbound: nowhere): the web GUI's
    // receive-frame (state, text) and quality (quality, corrections, maximum) notices,
    // the decode display, and the FEC receiver's hand-over of a held failed frame.
    std::function<void(int AState, const char* AText)> WebRxFrame;
    std::function<void(int AQuality, int ACorrections, int AMax)> WebQuality;
    std::function<void(const char* AText)> DrawDecode;
    std::function<void()> PassFECErrDataToHost;
};

// Carrier AC's raw block: layout count byte, data, two CRC bytes, parity.
std::uint8_t* FrameDataBlock(TArdopContext& ACtx, int AC);

// Corrects block ARaw (AN data bytes, AP parity bytes) of carrier AC and copies its data
// to AOut: the count byte's worth from a good block, AN bytes as received otherwise.
// The number of bytes written.
int CorrectRawDataWithRS(TArdopContext& ACtx, std::uint8_t* ARaw, std::uint8_t* AOut, int AN, int AP, int AType,
                         int AC);
// The bits set in a byte.
int CountOnes(std::uint8_t AByte);
// Verbose only: the differences between a block before and after correction.
void CountErrors(TArdopContext& ACtx, const std::uint8_t* ABefore, const std::uint8_t* AAfter, int ALength, int AC,
                 bool AClosing);

// Memory ARQ: emptied; the first store's time noted; a new frame type empties it
// (a repeat of the same type keeps it).
void ResetMemoryARQ(TArdopContext& ACtx);
void MemarqUpdated(TArdopContext& ACtx);
void MemoryArqNewFrameType(TArdopContext& ACtx);

// A data type: its name holds ".E" or ".O".
bool IsDataFrame(int AType);
// Decodes the received frame (intFrameType) into Dec.bytData, Rx.frameLen bytes: 1 when
// it decoded, 0 when it failed (the failed blocks' bytes are there as received).
int DecodeFrame(TArdopContext& ACtx);
// Plots AMags' symbols (four tone powers each, ACount values) and rates the frame.
void Update4FSKConstellation(TArdopContext& ACtx, const std::int32_t* AMags, int ACount, int& AQuality);
// Empties a memory older than ARQTimeout (FEC mode: FECMemarqTimeout).
void CheckMemarqTime(TArdopContext& ACtx);

// Runs the payload demodulator of AType on the samples available; false for a type
// without one (logged, and the receiver searches again).
bool DemodulateFrame(TArdopContext& ACtx, int AType);
// The frame-type decision, the new-type rule and the demodulators of every type, bound
// into the receive pipeline.
void BindFrameStages(TArdopContext& ACtx);

} // namespace Ardop
