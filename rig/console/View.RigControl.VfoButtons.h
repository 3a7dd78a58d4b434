#pragma once
// The rig tab's VFO buttons (A / B, A<>B, A = B, SPLIT, RIT 0), PTT and the
// receiver buttons (preamp, attenuator, AGC, noise blanker, noise reduction,
// tuner). The VFO buttons change the tab's copy of the rig state at once and
// write a connected rig; the receiver buttons go to the service, whose next
// snapshot shows them. Main thread only; part of TRigControlController, whose
// state it reaches; it keeps no state of its own.

namespace View::RigControl {

class TRigControlController;

class TRigTabVfoButtons
{
public:
    explicit TRigTabVfoButtons(TRigControlController& ATab) : T(ATab) {}
    TRigTabVfoButtons(const TRigTabVfoButtons&) = delete;
    TRigTabVfoButtons& operator=(const TRigTabVfoButtons&) = delete;

    void SelectActiveVfo(bool AVfoB);
    void HandleSelectVfoClick();
    void HandleSwapABClick();
    // Makes the other VFO equal to the active one.
    void HandleEqualABClick();
    void HandleSplitClick();
    void HandleRitZeroClick();
    void HandlePttClick();
    void HandlePreampClick();
    void HandleAttClick();
    void HandleAgcClick();
    void HandleNbClick();
    void HandleNrClick();
    void HandleAtuClick();

private:
    TRigControlController& T;
};

} // namespace View::RigControl
