#pragma once
// Shared by the units of the rig-tab controller only.
#include "Platform.Contained.h"
#include "View.RigControl.h"

#include <QLoggingCategory>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcRigTab)

namespace View::RigControl {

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
