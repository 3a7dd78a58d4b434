/*
 * Entry points tally their calls in ACtx.Arq.Calls, where counts accumulate and the Last fields
 * keep just the newest frame; decoded FEC data also goes on to the host.
 */
#include "ardop_arq_link.h"

#include "ardop_context.h"
#include "ardop_host_link.h"

namespace Ardop {

const char* ArqSubStateName(int AState)
{
    // The range test precedes the cast because -1 would become a huge index; 9 gives "DISCArqEnd",
    // 10 gives "", never null.
    return AState >= 0 && AState < int(ARQSubStates.size()) ? ARQSubStates[std::size_t(AState)] : "";
}

void ProcessRcvdARQFrame(TArdopContext& ACtx, int AType, const std::uint8_t*, int ALength, bool ADecoded)
{
    TArqCalls& c = ACtx.Arq.Calls;
    ++c.ArqFrames;
    c.LastArqType = AType;
    // Stored as 0 or 1, so the initial -1 still means no frame yet.
    c.LastArqDecoded = ADecoded;
    c.LastArqLength = ALength;
}

void ProcessUnconnectedConReqFrame(TArdopContext& ACtx, int AType, const std::uint8_t*)
{
    ++ACtx.Arq.Calls.ConReqs;
    ACtx.Arq.Calls.LastConReqType = AType;
}

void ProcessRcvdFECDataFrame(TArdopContext& ACtx, int AType, const std::uint8_t* AData, bool ADecoded)
{
    TArqCalls& c = ACtx.Arq.Calls;
    ++c.FecFrames;
    c.LastFecType = AType;
    c.LastFecDecoded = ADecoded;
    // The length comes from Rx.frameLen, which must already describe AData; failed or empty frames
    // are counted but not forwarded.
    if (ADecoded && ACtx.Rx.frameLen > 0)
        AddTagToDataAndSendToHost(ACtx, AData, "FEC", std::size_t(ACtx.Rx.frameLen));
}

void ProcessPingFrame(TArdopContext& ACtx, const std::uint8_t*)
{
    ++ACtx.Arq.Calls.PingFrames;
}

void GetNextFrameData(TArdopContext& ACtx, int&, int&, bool AInitialise)
{
    if (AInitialise)
        ++ACtx.Arq.Calls.NextFrameDataInits;
}

void SendData(TArdopContext& ACtx)
{
    ++ACtx.Arq.Calls.SendData;
}

void InitializeConnection(TArdopContext& ACtx)
{
    ++ACtx.Arq.Calls.InitializeConnection;
    ACtx.Ftd.bytSessionID = 0xFF;
    ACtx.Arq.bytLastACKedDataFrameType = 0;
    ACtx.Arq.intLinkTurnovers = 0;
    // Copied here, so a later LeaderLength change needs another call.
    ACtx.Mod.intCalcLeader = ACtx.Host.LeaderLength;
}

int ComputeInterFrameInterval(TArdopContext&, int ABaseMs)
{
    return ABaseMs;
}

} // namespace Ardop
