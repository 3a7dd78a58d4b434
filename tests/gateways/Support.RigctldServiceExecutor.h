/*
 * Maps one rigctld write to at most one call on the rig service, chosen by the command's kind,
 * with the argument taken from the field that kind uses. Nothing is reported back to the caller.
 */
#pragma once
// The rig side of the peer tests: carries rigctld writes out on the rig control
// service directly (the program does this through the rig tab).
#include "Model.Rigctld.h"
#include "Service.RigControl.h"

#include <algorithm>

namespace GatewaysTest {

class TServiceExecutor
{
public:
    explicit TServiceExecutor(Service::RigControl::TRigControlService& AService) : FService(AService) {}

    void Execute(const Model::Rigctld::TRigctldControlCommand& C)
    {
        using namespace Model::Rigctld;
        const auto snap = FService.GetLatestSnapshot();
        switch (C.Kind) {
        case rakSetActiveVfo:
            FService.SetActiveVfo(C.BoolVal);
            break;
        case rakSetFreqA:
            // Client frequencies have a floor of 30 kHz: 5000 goes out as 30000, while 7074000
            // passes unchanged.
            FService.SetFreqA(std::max<std::int64_t>(C.FreqHz, 30000));
            break;
        case rakSetFreqB:
            FService.SetFreqB(std::max<std::int64_t>(C.FreqHz, 30000));
            break;
        case rakSetModeAndPassband:
            FService.SetModeAndFilter(C.ModeStr, C.PassbandHz);
            break;
        case rakSetSplitVfo:
            FService.SetSplit(C.BoolVal);
            break;
        case rakSetPtt:
            FService.SetPtt(C.BoolVal);
            break;
        case rakSetRit:
            // An offset of 0 passes false as the second argument; any other offset, negative ones
            // included, passes true.
            FService.SetRitOffset(C.IntVal, C.IntVal != 0);
            break;
        case rakSetRfPowerWatts:
            FService.SetRfPowerWatts(std::max(1.0, C.FloatVal));
            break;
        case rakVfoOpCopyAB:
            FService.CopyVfoAtoB();
            break;
        case rakVfoOpSwapAB:
            FService.SwapVfoAB();
            break;
        case rakSetFunc:
            // The service call is a toggle, so it is made only when the snapshot differs from the
            // wanted state; otherwise a repeated "on" would switch the blanker off.
            if (C.TextVal == QLatin1String("NB") && snap.NoiseBlanker != C.BoolVal)
                FService.ToggleNoiseBlanker();
            break;
        // Kinds without a case, such as rakSetXit, are dropped silently.
        default:
            break;
        }
    }

private:
    Service::RigControl::TRigControlService& FService;
};

} // namespace GatewaysTest
