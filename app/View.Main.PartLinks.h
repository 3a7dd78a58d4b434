#pragma once
// TMainPartLinks: what the main window gives each of its subsystem parts at
// construction, the callbacks and getters through which a part reaches the
// window and its neighbours. Every callback holds the window and lives no longer
// than it; a part asks each time, so a neighbour created later (or replaced) is
// found. Main thread only.
#include "View.Main.AudioPart.h"
#include "View.Main.BandActivityPart.h"
#include "View.Main.HelpPart.h"
#include "View.Main.LogbookPart.h"
#include "View.Main.LookupPart.h"
#include "View.Main.ModesPart.h"
#include "View.Main.Neighbours.h"
#include "View.Main.RigPart.h"
#include "View.Main.ServicesPart.h"

class TMainForm;

struct TMainPartLinks
{
    static TMainNeighbours Neighbours(TMainForm& F);
    static TMainLookupPart::TLinks Lookup(TMainForm& F);
    static TMainBandActivityPart::TLinks Bands(TMainForm& F);
    static TMainRigPart::TLinks Rig(TMainForm& F);
    static TMainModesPart::TLinks Modes(TMainForm& F);
    static TMainAudioPart::TLinks Audio(TMainForm& F);
    static TMainServicesPart::TLinks Services(TMainForm& F);
    static TMainHelpPart::TLinks Help(TMainForm& F);
    static TMainLogbookPart::TLinks Logbook(TMainForm& F);
};
