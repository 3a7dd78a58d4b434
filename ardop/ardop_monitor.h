#pragma once
// The receive-only monitor: in protocol mode RXO the TNC never transmits and reports
// every frame it hears, from any session. Its frame-type decision reads only the
// symbols that do not depend on the session ID; the ID of each frame is then read
// from the other half and labels the reports, and a frame whose ID is unclear is
// reported under the last one that was clear.
#include <cstdint>

namespace Ardop {

struct TArdopContext;

// Distance 0..1 of candidate AType over the six session-free symbols of AMags (ten
// symbols of four tone magnitudes).
double RxoComputeDecodeDistance(const std::int32_t* AMags, int AType);
// The nearest valid type, or -1 when none is closer than 0.3.
int RxoMinimalDistanceFrameType(TArdopContext& ACtx, const std::int32_t* AMags);
// Reads the session ID of AType from symbols 6-9; true when its distance is at most
// AMaxDistance (Ftd.bytSessionID then holds it), false when the prior ID is kept.
bool RxoDecodeSessionID(TArdopContext& ACtx, int AType, const std::int32_t* AMags, double AMaxDistance);
// Reports one finished frame (decoded or not) to the log and the host.
void ProcessRXOFrame(TArdopContext& ACtx, int AType, int ALength, std::uint8_t* AData, bool ADecoded);

} // namespace Ardop
