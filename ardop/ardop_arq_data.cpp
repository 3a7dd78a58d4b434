// The session's side of data transfer and FEC, kept to what a session without data
// needs: the ISS has nothing to send and goes IDLE, acknowledgements are taken as
// they come, and FEC data received in DISC goes to the host.
#include "ardop_arq.h"

#include "ardop_arq_parts.h"
#include "ardop_context.h"
#include "ardop_host_link.h"
#include "ardop_program.h"

namespace Ardop {

void SendData(TArdopContext& ACtx)
{
    if (CheckForDisconnect(ACtx))
        return;
    if (ACtx.bytDataToSendLength() > 0)
        ACtx.Log.Write(LOGDEBUG, "", "[SendData] %d bytes queued; no data frames are sent",
                       int(ACtx.bytDataToSendLength()));
    SetARDOPProtocolState(ACtx, IDLE);
    ACtx.Run.intFrameRepeatInterval = ComputeInterFrameInterval(ACtx, 2000);
    ACtx.Run.blnEnbARQRpt = 1;
    ArqParts::SendControl(ACtx, KIdle, ACtx.Ftd.bytSessionID, ACtx.Host.LeaderLength, "IDLE");
}

void GetNextFrameData(TArdopContext&, int& AShiftUpDn, int&, bool AInitialise)
{
    if (AInitialise)
        AShiftUpDn = 0;
}

void ProcessDataAck(TArdopContext&, int) {}

void ProcessDataNak(TArdopContext& ACtx, int)
{
    ++ACtx.Arq.intNAKCount;
}

void LogStats(TArdopContext& ACtx)
{
    ACtx.Log.Write(LOGINFO, "", "[LogStats] session with %s: %d turnovers", ACtx.Arq.ARQStationRemote.str,
                   ACtx.Arq.intLinkTurnovers);
}

bool GetNextFECFrame(TArdopContext&)
{
    return false;
}

void ProcessRcvdFECDataFrame(TArdopContext& ACtx, int, const std::uint8_t* AData, bool ADecoded)
{
    if (ADecoded && ACtx.Rx.frameLen > 0)
        AddTagToDataAndSendToHost(ACtx, AData, "FEC", std::size_t(ACtx.Rx.frameLen));
}

} // namespace Ardop
