// The controls of the two built-in tabs belong to the main window, their
// behaviour to the tab controllers. The Contact Log tab's entry card and the rig
// tab's quick-entry card forward each event to their contact-log controller (the
// logbook's forwarders, View.Main.LogForwarding.cpp); the rig tab's own controls
// are bound by the rig-tab controller itself (BindControlEvents; "+ Save Mem"
// raises its OnSaveVfoMemory), except the few whose events route between parts,
// which are bound here. The rig tab's three splitters resize the cards beside
// them and store the operator's proportions.
#include "Model.Numbers.h"
#include "Model.Routing.h"
#include "Storage.BandActivity.h"
#include "View.Main.EventHook.h"
#include "View.Main.h"
#include "View.RigControl.h"

#include <QMouseEvent>
#include <QPushButton>

// ---- binding

void TMainForm::InstallTabForwarders()
{
    // The two entry cards' controls go to the logbook's forwarders.
    FLogbook.InstallLogForwarders();

    // The rig tab's controls whose events route between parts.
    if (auto* b = FResponsiveLayout.LayoutControl<QPushButton>("btnVfoSelfSpot"))
        connect(b, &QPushButton::clicked, this,
                [this] { Contained("self-spot", [this] { FBands.OpenSelfSpotWindow(); }); });
    // "+ Save Mem" reaches the main window through the rig tab's OnSaveVfoMemory.
    // The band-activity card's refresh button goes to the band-activity
    // controller's HandleRefreshClick once it exists.

    for (const char* name : {"splitterRigTopLeft", "splitterRigTopRight", "splitterRigPan"})
        if (QWidget* splitter = FResponsiveLayout.FindLayoutControl(name))
            new TEventHook(splitter, FLifecycle.EventHooks(), [this, splitter](QEvent* AEvent) {
                bool handled = false;
                Contained("splitter", [&] { handled = FResponsiveLayout.HandleSplitterMouse(splitter, AEvent); });
                return handled;
            });
}
