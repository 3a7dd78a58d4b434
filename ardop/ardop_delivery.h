#pragma once
// What happens with a finished frame: it is shown, the BREAK and turnaround shortcuts
// of an ARQ link that changes direction run, the frame is decoded and counted, and it
// goes to the protocol engine of the mode (ARQ, FEC or the receive-only monitor) or
// straight to the host. Short control frames come here right after their type is
// known; every other frame once its demodulator has finished. The pipeline searches
// for the next leader afterwards.
#include <cstdint>

namespace Ardop {

struct TArdopContext;

// Decode counts of data frames by modulation.
struct TDeliveryStats
{
    int intGoodFSKFrameDataDecodes = 0, intGoodPSKFrameDataDecodes = 0, intGoodQAMFrameDataDecodes = 0;
    int intFailedFSKFrameDataDecodes = 0, intFailedPSKFrameDataDecodes = 0, intFailedQAMFrameDataDecodes = 0;
};

// How long the packet indicator stays on after a decoded data frame (ms).
inline constexpr std::uint64_t KPacketLedMs = 400;

// The finished frame of Rx.intFrameType.
void DeliverFrame(TArdopContext& ACtx);
// Delivery of a frame that decoded (true) or failed (false), Dec.bytData holding
// Rx.frameLen bytes.
void DeliverDecodedFrame(TArdopContext& ACtx, bool ADecoded);
// Encodes a short control frame into the frame buffer and plays it; false (logged)
// when it cannot be encoded.
bool SendShortControlFrame(TArdopContext& ACtx, std::uint8_t AType, std::uint8_t ASessionId, int ALeaderMs);
// Binds delivery, the monitor's frame-type decision and the FEC receiver's hand-over
// of given-up frames into the receive pipeline.
void BindDelivery(TArdopContext& ACtx);

} // namespace Ardop
