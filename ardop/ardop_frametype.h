#pragma once
// The frame-type decision: the ten 4FSK symbols after the sync name the type twice,
// once plain and once XOR the session ID, each with its parity symbol. Their tone
// powers are matched by minimal distance against the types valid in the protocol
// state and the decision is accepted or refused by fixed distance limits that depend
// on whether a session is pending, connected or absent.
#include <cstdint>
#include <functional>

namespace Ardop {

struct TArdopContext;

// The session the decision measures against (kept by the protocol), and what the
// decision leaves behind.
struct TFrameTypeState
{
    bool blnPending = false;
    std::uint8_t bytPendingSessionID = 0xFF;
    bool blnARQConnected = false;
    std::uint8_t bytSessionID = 0xFF;
    std::uint8_t bytLastARQSessionID = 0xFF;

    float dblOffsetLastGoodDecode = 0;
    int intRmtLeaderMeasure = 0;

    int intGoodFSKFrameTypes = 0;
    int intFailedFSKFrameTypes = 0;
    float dblAvgDecodeDistance = 0;
    int intDecodeDistanceCount = 0;

    // The receive-only monitor's own decision; unbound, the ordinary one with no
    // session is used.
    std::function<int(TArdopContext&, const std::int32_t* AMags)> RxoMinimalDistanceFrameType;
};

// Filtered samples the step needs beyond the read pointer.
inline constexpr int KFrameTypeNeed = 2520;

// The frame-type step: a type 0..255, -1 when none is accepted, -2 for too few samples.
int Acquire4FSKFrameType(TArdopContext& ACtx);
// The ten symbols' tone powers from AStart into AMags[0..40); 0 when fewer than 2400
// samples lie beyond AStart.
int DemodFrameType4FSK(TArdopContext& ACtx, int AStart, const std::int16_t* ASamples, int ASampleCount,
                       std::int32_t* AMags);
// The decision over the valid types: a type or -1.
int MinimalDistanceFrameType(TArdopContext& ACtx, const std::int32_t* AMags, std::uint8_t ASessionId);
// Distance 0..1 of five symbols from AFirst (4 x the first symbol) to AType XOR
// ASessionId, the parity symbol being that of AType.
float ComputeDecodeDistance(int AFirst, const std::int32_t* AMags, std::uint8_t AType, std::uint8_t ASessionId);

} // namespace Ardop
