#pragma once
// What received-frame delivery needs of the ARQ and FEC protocol engines: their link
// values and the entry points a frame is handed to. The session state machine, the
// data transfer and the FEC receiver fill these bodies; until they exist each entry
// point notes the request in Calls (and the FEC receiver passes decoded data on), so
// the routing in front of them can be tested by what it hands over.
#include <array>
#include <cstdint>

namespace Ardop {

struct TArdopContext;

// ARQ sub-states.
enum TArqSubState : int {
    None = 0,
    ISSConReq = 1,
    ISSConAck = 2,
    ISSData = 3,
    ISSId = 4,
    IRSConAck = 5,
    IRSData = 6,
    IRSBreak = 7,
    IRSfromISS = 8,
    DISCArqEnd = 9
};
inline constexpr std::array<const char*, 10> ARQSubStates = {"None",      "ISSConReq", "ISSConAck", "ISSData",
                                                             "ISSId",     "IRSConAck", "IRSData",   "IRSBreak",
                                                             "IRSfromISS", "DISCArqEnd"};
const char* ArqSubStateName(int AState);

// The requests the stand-in entry points received.
struct TArqCalls
{
    int ArqFrames = 0, LastArqType = -1, LastArqDecoded = -1, LastArqLength = -1;
    int ConReqs = 0, LastConReqType = -1;
    int FecFrames = 0, LastFecType = -1, LastFecDecoded = -1;
    int PingFrames = 0;
    int NextFrameDataInits = 0;
    int SendData = 0;
    int InitializeConnection = 0;
};

struct TArqLink
{
    int ARQState = None;
    int bytLastACKedDataFrameType = 0;
    int intLastARQDataFrameToHost = -1;
    int bytCurrentFrameType = 0;
    int intShiftUpDn = 0;
    int intLinkTurnovers = 0;
    // When the final station ID is due (0: off).
    std::uint64_t tmrFinalID = 0;
    TArqCalls Calls;
};

void ProcessRcvdARQFrame(TArdopContext& ACtx, int AType, const std::uint8_t* AData, int ALength, bool ADecoded);
void ProcessUnconnectedConReqFrame(TArdopContext& ACtx, int AType, const std::uint8_t* AData);
// AData holds Rx.frameLen bytes.
void ProcessRcvdFECDataFrame(TArdopContext& ACtx, int AType, const std::uint8_t* AData, bool ADecoded);
void ProcessPingFrame(TArdopContext& ACtx, const std::uint8_t* AData);
// The next data frame type by the gear shift; AInitialise starts the mode list again.
void GetNextFrameData(TArdopContext& ACtx, int& AShiftUpDn, int& AFrameType, bool AInitialise);
void SendData(TArdopContext& ACtx);
// The session's values back to their start: no session ID, no acknowledged frame, the
// data leader from LeaderLength, no turnovers.
void InitializeConnection(TArdopContext& ACtx);
// The repeat interval (ms) for a frame sent ABaseMs after the last one.
int ComputeInterFrameInterval(TArdopContext& ACtx, int ABaseMs);

} // namespace Ardop
