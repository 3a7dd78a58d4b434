#pragma once
// Shared by the units of the rig-tab controller only.
#include "Platform.Contained.h"
#include "View.RigControl.h"

#include <QLoggingCategory>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcRigTab)

namespace View::RigControl {

// The snapshot as the tab's painted parts draw it: what every rebuild of an idle
// radio's state changes and nothing shows is set aside, and so is what the part
// does not show: for the glass display (AForDisplay) the meters, gains and port
// lines; for the meters and chart cards the header counters, VFOs and modes.
TRigSnapshot DrawnSnapshot(TRigSnapshot ASnap, bool AForDisplay);

template <class F> void TRigControlController::Updating(F&& AWork)
{
    const bool was = FUpdatingControls;
    FUpdatingControls = true;
    struct TRestore
    {
        bool& Flag;
        bool Was;
        ~TRestore() { Flag = Was; }
    } restore{FUpdatingControls, was};
    AWork();
}

template <class F> void TRigControlController::Guarded(const char* AWhat, F&& AWork) noexcept
{
    Platform::RunContained(lcRigTab, AWhat, std::forward<F>(AWork));
}

} // namespace View::RigControl
