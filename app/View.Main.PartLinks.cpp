// The links of the main window's parts: each part's callbacks, bound to the
// window's own members and to the parts beside it.
#include "View.Main.PartLinks.h"

#include "Service.FCCLookup.h"
#include "View.BandActivity.h"
#include "View.ContactLog.h"
#include "View.Main.h"
#include "View.Modes.h"

#include <QTabWidget>

using Model::ContactLogSeams::TContactRecord;

// Each builder returns a table of callbacks that capture a pointer to the main form and look up
// the part or service when they are called, so one that is created, replaced or freed later needs
// no new links. No callback may therefore run after the form is gone. Values from FOptions are the
// exception: they are taken while the table is built. The links also carry work between the parts:
// a contact logged in Modes refreshes the lookup window's diagnostics, and a mode that takes the
// rig makes the audio bridge check its pause.
TMainNeighbours TMainPartLinks::Neighbours(TMainForm& F)
{
    TMainForm* f = &F;
    TMainNeighbours n;
    n.RigService = [f] { return f->FRig.RigControlService(); };
    n.RigTab = [f] { return f->FRig.RigControl(); };
    n.CurrentRigSnapshot = [f] { return f->FRig.CurrentRigSnapshot(); };
    n.Logbook = [f] { return f->FLogbook.AttachedLogbook(); };
    n.QuickLog = [f] { return f->FLogbook.AttachedQuickLog(); };
    return n;
}

TMainBandActivityPart::TLinks TMainPartLinks::Bands(TMainForm& F)
{
    TMainForm* f = &F;
    TMainBandActivityPart::TLinks l;
    l.Neighbours = Neighbours(F);
    // Taken now and not on each use, so FOptions has to be complete before the links are built.
    l.Arguments = F.FOptions.Arguments;
    l.ShowMessage = [f](const QString& AText, bool AIsError) { f->ShowMessage(AText, AIsError); };
    // Lets the main window's shortcuts work while one of the part's windows has the keyboard; the
    // result tells that window whether the key was used up.
    l.KeyDown = [f](int AKey, const QString& AText, Qt::KeyboardModifiers AModifiers) {
        return f->KeyDown(AKey, AText, AModifiers);
    };
    l.LookupCallsign = [f](const QString& ACallsign) { f->FLookup.HandleSpotLookupRequest(ACallsign); };
    l.QuickEntryReference = [f] { return f->FLogbook.QuickEntryReference(); };
    return l;
}

TMainAudioPart::TLinks TMainPartLinks::Audio(TMainForm& F)
{
    TMainForm* f = &F;
    TMainAudioPart::TLinks l;
    l.MakeAudioSystem = F.FOptions.MakeAudioSystem;
    l.Neighbours = Neighbours(F);
    // The tab widget is tested first because it may not exist; the recorder then sees the log tab
    // as not selected.
    l.LogTabSelected = [f] { return f->tabMainTools && f->tabMainTools->currentWidget() == f->tabContactLog; };
    l.EnableRecorderButton = [f] { f->FChrome.EnableRecorderButton(); };
    l.EnableBridgeButton = [f] { f->FChrome.EnableBridgeButton(); };
    l.ShowRecorderButton = [f](const Model::StatusBanners::TBannerButton& AButton) {
        f->FChrome.ShowRecorderButton(AButton);
    };
    l.RefreshBridgeButtons = [f] { f->RefreshAudioBannerButtons(); };
    return l;
}

TMainLookupPart::TLinks TMainPartLinks::Lookup(TMainForm& F)
{
    TMainForm* f = &F;
    TMainLookupPart::TLinks l;
    // The store is reached through the log controller, which can be absent or replaced, so the
    // pointer should be asked for at each use and not kept.
    l.LogbookStore = [f]() -> Storage::TContactLogStorage* {
        View::ContactLog::TContactLogController* log = f->FLogbook.ContactLog();
        return log ? &log->LogStorage() : nullptr;
    };
    // Goes through OpenExternalUrl, so the lookup window's links pass the same http and https
    // check as the others.
    l.OpenUrl = [f](const QString& AUrl) { f->OpenExternalUrl(AUrl); };
    l.ShowMessage = [f](const QString& AText, bool AIsError) { f->ShowMessage(AText, AIsError); };
    l.KeyDown = [f](int AKey, const QString& AText, Qt::KeyboardModifiers AModifiers) {
        return f->KeyDown(AKey, AText, AModifiers);
    };
    return l;
}

TMainRigPart::TLinks TMainPartLinks::Rig(TMainForm& F)
{
    TMainForm* f = &F;
    TMainRigPart::TLinks l;
    // SendToLog and TelemetryChanged carry the same four values, but to different logbook
    // handlers, so the two must not be swapped: the compiler would accept it.
    l.SendToLog = [f](double AKHz, const QString& ABand, const QString& AMode, const QString& APower) {
        f->FLogbook.HandleRigSendToLog(AKHz, ABand, AMode, APower);
    };
    l.TelemetryChanged = [f](double AKHz, const QString& ABand, const QString& AMode, const QString& APower) {
        f->FLogbook.HandleRigTelemetryChanged(AKHz, ABand, AMode, APower);
    };
    l.SpotLookup = [f](const Model::BandActivity::TBandSpot& ASpot) { f->FLogbook.HandleRigLookupRequest(ASpot); };
    l.RefreshVisibleSelfSpotForm = [f] { f->FBands.RefreshVisibleSelfSpotForm(); };
    l.ConfigForm = [f] { return f->FHelp.ConfigForm(); };
    l.WireSpotRouting = [f] { f->FBands.WireSpotRouting(); };
    return l;
}

TMainHelpPart::TLinks TMainPartLinks::Help(TMainForm& F)
{
    TMainForm* f = &F;
    TMainHelpPart::TLinks l;
    l.Trace = [f](const QString& AText) { f->Trace(AText); };
    l.CursorPos = F.FOptions.CursorPos;
    // The form keeps ownership; the raw pointer lasts only as long as the form's current store,
    // and is null without one.
    l.ConfigStorage = [f] { return f->FConfigStorage.get(); };
    l.OpenUrl = [f](const QString& AUrl) { f->OpenExternalUrl(AUrl); };
    l.CheckUpdates = [f] { f->FServices.btnMenuCheckUpdatesClick(); };
    l.ConfigurationChanged = [f] { f->HandleConfigurationChanged(); };
    return l;
}

TMainServicesPart::TLinks TMainPartLinks::Services(TMainForm& F)
{
    TMainForm* f = &F;
    TMainServicesPart::TLinks l;
    l.ConfigStorage = [f] { return f->FConfigStorage.get(); };
    l.Neighbours = Neighbours(F);
    l.RecorderBusy = [f] { return f->FAudio.RecorderBusy(); };
    l.StopRecorder = [f] { f->FAudio.StopRecorder(); };
    // Suspending and resuming are separate calls, so the part has to pair them itself.
    l.SuspendLiveStorage = [f] { f->SuspendLiveStorage(); };
    l.ResumeLiveStorage = [f] { f->ResumeLiveStorage(); };
    l.CloseMenu = [f] { f->FMenu.CloseHamburgerMenu(); };
    l.PickRigIniFile = F.FOptions.PickRigIniFile;
    l.ShowMessage = [f](const QString& AText, bool AIsError) { f->ShowMessage(AText, AIsError); };
    l.ShowRigTab = [f] {
        // Selects the rig tab by position, which depends on it being the first page registered
        // with RegisterToolTab.
        if (f->tabMainTools)
            f->tabMainTools->setCurrentIndex(0);
    };
    return l;
}

TMainLogbookPart::TLinks TMainPartLinks::Logbook(TMainForm& F)
{
    TMainForm* f = &F;
    TMainLogbookPart::TLinks l;
    l.Neighbours = Neighbours(F);
    l.LookupService = [f] { return f->FLookup.LookupService(); };
    l.BandActivity = [f] { return f->FBands.BandActivity(); };
    l.ShowMessage = [f](const QString& AText, bool AIsError) { f->ShowMessage(AText, AIsError); };
    l.FindLayoutControl = [f](const char* AName) { return f->FResponsiveLayout.FindLayoutControl(AName); };
    // ContactSaved hands the contact itself to the recorder, while ContactsChanged below carries
    // no data and only makes the lookup window read its diagnostics again.
    l.ContactSaved = [f](const TContactRecord& AContact) { f->FAudio.ForwardLogContactToRecorder(AContact); };
    l.ContactsChanged = [f] { f->FLookup.RefreshDiagnostics(); };
    // Telemetry is dropped while there is no Modes console; it gets the rig tab's present snapshot
    // when it is wired or opened.
    l.ModesRigTelemetry = [f](bool ARigConnected, double AFreqKHz, const QString& ABand, const QString& AMode,
                              const QString& APowerWatts) {
        if (View::Modes::TModesForm* modes = f->FModes.ModesForm())
            modes->UpdateRigTelemetry(ARigConnected, AFreqKHz, ABand, AMode, APowerWatts);
    };
    l.ShowLogTab = [f] {
        // The log is the second page, so with fewer than two pages there is nothing to select and
        // the current page stays in front.
        if (f->tabMainTools && f->tabMainTools->count() > 1)
            f->tabMainTools->setCurrentIndex(1);
    };
    return l;
}

TMainModesPart::TLinks TMainPartLinks::Modes(TMainForm& F)
{
    TMainForm* f = &F;
    TMainModesPart::TLinks l;
    l.Neighbours = Neighbours(F);
    l.ContactLogged = [f] { f->FLookup.RefreshDiagnostics(); };
    // The audio bridge pauses while any mode holds the rig.
    l.RigHoldChanged = [f] {
        // The bridge is told first, so the buttons are refreshed from its state after the pause or
        // restart.
        f->FAudio.NotifyBridgeOfModems();
        f->RefreshAudioBannerButtons();
    };
    l.Trace = [f](const QString& AText) { f->Trace(AText); };
    // HandleModesLogQso asks for this at each contact, so a listener that was started or stopped
    // in the meantime is taken into account.
    l.LocalWsjtxPort = [f] { return f->FLogbook.RemoteLogLocalWsjtxPort(); };
    return l;
}
