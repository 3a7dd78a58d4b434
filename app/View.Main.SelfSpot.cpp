// The self-spot window of the main window: created once with the settings and
// configuration stores, opened only for a connected rig (the VFO display's
// "Spot Me" and Ctrl+Shift+S) with the rig's snapshot and the quick entry's
// reference as hint; a posted spot joins the band activity and shows on the VFO
// display.
#include "View.Main.BandActivityPart.h"

#include "Model.MainMenu.h"
#include "Model.Text.h"
#include "View.BandActivity.h"
#include "View.Main.Lifecycle.h"
#include "View.Main.RoutingTable.h"
#include "View.Main.ToolWindows.h"
#include "View.RigControl.h"
#include "View.SelfSpot.h"

void TMainBandActivityPart::CreateSelfSpotForm(Storage::TBandActivityStorage* ASettings,
                                               Storage::TConfigStorage* AConfig)
{
    using View::SelfSpot::TSelfSpotForm;
    FSelfSpotForm = std::make_unique<TSelfSpotForm>(&FWindow);
    TSelfSpotForm* form = FSelfSpotForm.get();
    form->AttachDependencies(ASettings, AConfig);
    TToolWindowBinding b;
    b.Window = form;
    // The window has no open or toggle of its own: only a connected rig opens it.
    b.Open = [this] { OpenSelfSpotWindow(); };
    b.Toggle = [this] { OpenSelfSpotWindow(); };
    b.ApplyTheme = [form](bool AIsDark) { form->ApplyTheme(AIsDark); };
    b.BindRequestHelp = [form](std::function<void(QObject*)> AHandler) { form->OnRequestHelp = std::move(AHandler); };
    FToolWindows.Register(Model::MainMenu::twSelfSpot, std::move(b));
}

void TMainBandActivityPart::WireSelfSpotForm()
{
    FSelfSpotForm->OnSpotPosted = [this](const Service::SelfSpot::TSelfSpotOutcome& AOutcome) {
        TMainLifecycle::Contained("self-spot posted", [&] { HandleSelfSpotPosted(AOutcome); });
    };
    FRouting.BindRigSnapshotConsumer(TMainRouting::rscSelfSpot, [this](const Model::RigControl::TRigSnapshot& ASnap, bool) {
        if (FSelfSpotForm)
            FSelfSpotForm->UpdateSnapshot(ASnap);
    });
}

void TMainBandActivityPart::OpenSelfSpotWindow()
{
    auto* rig = FLinks.Neighbours.Tab();
    if (!rig || !rig->IsRigConnected() || !FSelfSpotForm)
        return;
    QString hint;
    if (FLinks.QuickEntryReference)
        hint = Model::Text::TrimLow(FLinks.QuickEntryReference());
    FSelfSpotForm->OpenForConnectedRig(rig->GetCurrentSnapshot(), hint);
}

void TMainBandActivityPart::HandleSelfSpotPosted(const Service::SelfSpot::TSelfSpotOutcome& AOutcome)
{
    if (!AOutcome.Success)
        return;
    if (FBandActivity && !Model::Text::TrimLow(AOutcome.LocalSpot.Callsign).isEmpty())
        FBandActivity->IngestLocalSpot(AOutcome.LocalSpot);
    if (auto* rig = FLinks.Neighbours.Tab())
        rig->NotifySelfSpotOnVfo(AOutcome.SummaryBanner);
}

void TMainBandActivityPart::RefreshVisibleSelfSpotForm()
{
    if (FSelfSpotForm && FSelfSpotForm->isVisible()) {
        if (auto* rig = FLinks.Neighbours.Tab())
            FSelfSpotForm->UpdateSnapshot(rig->GetCurrentSnapshot());
    }
}

void TMainBandActivityPart::DestroySelfSpotForm()
{
    // A spot still in flight keeps the window's service alive and its outcome is
    // dropped with the window.
    FToolWindows.Unregister(Model::MainMenu::twSelfSpot);
    auto form = std::move(FSelfSpotForm);
    form.reset();
}
