// The band-activity window in the main window: created once (hidden, a child of
// this window) with the controller that opens the program's settings store and
// ticks on the window's one-second timer; a spot's callsign goes to the lookup,
// the filtered spots to the rig tab's activity grid and the window's status pill,
// and the first refresh starts once the window's look is in place.
#include "View.Main.BandActivityPart.h"

#include "Model.MainMenu.h"
#include "Service.FreeDVReporterSpots.h"
#include "View.BandActivity.h"
#include "View.BandActivityMap.h"
#include "View.Main.Lifecycle.h"
#include "View.Main.RoutingTable.h"
#include "View.Main.ToolWindows.h"
#include "View.RigControl.h"
#include "View.SelfSpot.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

TMainBandActivityPart::TMainBandActivityPart(QWidget& AWindow, TToolWindowHost& AToolWindows, TMainRouting& ARouting,
                                             TLinks ALinks)
    : FWindow(AWindow), FToolWindows(AToolWindows), FRouting(ARouting), FLinks(std::move(ALinks))
{
}

TMainBandActivityPart::~TMainBandActivityPart() = default;

// ATimer and AConfig are borrowed: the window receives both pointers, and nothing here frees them.
// The form has to be built before the handlers and tool-window rows below, since the controller
// comes out of it and the rows point at it.
void TMainBandActivityPart::CreateBandActivity(QTimer* ATimer, Storage::TConfigStorage* AConfig)
{
    View::BandActivity::TBandActivityOptions options;
    options.Arguments = FLinks.Arguments;
    options.LiveWork = &FRouting.LiveWork();
    // DestroyBandActivity leaves this source in place, so a second creation reuses it. The plain
    // pointer in the options stays valid because the member is declared before the window and so
    // is destroyed after it.
    if (!FFreeDvSpots)
        FFreeDvSpots = std::make_unique<Service::FreeDV::TFreeDVReporterSpotSource>();
    options.FreeDv = FFreeDvSpots.get();
    options.ShowMessage = [this](const QString& AText) {
        if (FLinks.ShowMessage)
            FLinks.ShowMessage(AText, false);
    };
    FBandActivityForm = std::make_unique<View::BandActivity::TBandActivityForm>(&FWindow);
    FBandActivityForm->AttachDependencies(ATimer, AConfig, std::move(options));
    FBandActivity = FBandActivityForm->Controller();
    FBandActivityForm->OnForwardGlobalKey = [this](QKeyEvent* AEvent) {
        // Stays false when the KeyDown link is unset, so the band-activity window is told that the
        // key was not consumed.
        bool consumed = false;
        TMainLifecycle::Contained("shortcut", [&] {
            if (FLinks.KeyDown)
                consumed = FLinks.KeyDown(AEvent->key(), AEvent->text(), AEvent->modifiers());
        });
        return consumed;
    };
    TToolWindowBinding b;
    b.Window = FBandActivityForm.get();
    b.Open = [this] { FBandActivityForm->OpenWindow(); };
    b.Toggle = [this] { FBandActivityForm->ToggleWindow(); };
    b.Close = [this] { FBandActivityForm->CloseWindow(); };
    b.ApplyTheme = [this](bool AIsDark) { FBandActivityForm->ApplyTheme(AIsDark); };
    b.BindRequestHelp = [this](std::function<void(QObject*)> AHandler) {
        FBandActivityForm->OnRequestHelp = std::move(AHandler);
    };
    FToolWindows.Register(Model::MainMenu::twBandActivity, std::move(b));
    FToolWindows.Remember(Model::WindowState::rwBandMap, FBandActivityForm.get());
    FBandActivity->OnLookupCallsign = [this](const QString& ACallsign) {
        TMainLifecycle::Contained("spot lookup", [&] {
            if (FLinks.LookupCallsign)
                FLinks.LookupCallsign(ACallsign);
        });
    };
    // The main window is the context object, so this connection can outlast the controller. A tick
    // that arrives after DestroyBandActivity finds FBandActivity null and does nothing.
    QObject::connect(ATimer, &QTimer::timeout, &FWindow, [this] {
        if (FBandActivity)
            TMainLifecycle::Contained("band-activity tick", [this] { FBandActivity->HandleTimerTick(); });
    });
}

Storage::TBandActivityStorage* TMainBandActivityPart::SettingsStorage() const
{
    // The store belongs to the controller, so a caller must not keep this pointer past
    // DestroyBandActivity.
    return FBandActivity ? FBandActivity->Storage() : nullptr;
}

void TMainBandActivityPart::WireSpotRouting()
{
    if (!FBandActivity)
        return;
    // The handler looks up the rig tab again on each call, so it is worth setting even when no tab
    // exists yet.
    FBandActivity->OnSpotsFiltered = [this](const QList<Model::BandActivity::TBandSpot>& ASpots) {
        TMainLifecycle::Contained("filtered spots", [&] { HandleFilteredSpotsChanged(ASpots); });
    };
    if (auto* rig = FLinks.Neighbours.Tab()) {
        // The handler above reports later changes; this hands the grid the spots that were
        // filtered before the wiring.
        rig->Activity().UpdateFilteredBandSpots(FBandActivity->GetFilteredSpots());
        if (QPushButton* refresh = rig->Controls().BtnActivityRefresh)
            QObject::connect(refresh, &QPushButton::clicked, &FWindow, [this] {
                // Checked at the click and not at the wiring, because the button can still be
                // there after the controller has gone.
                if (FBandActivity)
                    TMainLifecycle::Contained("spot refresh", [this] { FBandActivity->HandleRefreshClick(); });
            });
    }
}

void TMainBandActivityPart::StartSpotRefresh()
{
    if (FBandActivity)
        FBandActivity->TriggerRefresh();
}

void TMainBandActivityPart::HandleFilteredSpotsChanged(const QList<Model::BandActivity::TBandSpot>& ASpots)
{
    // The rig tab's grid and its panadapter's spot overlays.
    if (auto* rig = FLinks.Neighbours.Tab())
        rig->Activity().UpdateFilteredBandSpots(ASpots);
    // Null while DestroyBandActivity frees the window, so a late spot list does not reach a
    // half-destroyed form.
    if (FBandActivityForm)
        FBandActivityForm->NotifySpotsUpdated();
}

void TMainBandActivityPart::RefreshFromConfig()
{
    // The controller reloads first, so that the status pill is redrawn from the new configuration
    // and not from the old one.
    if (FBandActivity)
        FBandActivity->RefreshFromConfig();
    if (FBandActivityForm)
        FBandActivityForm->NotifySpotsUpdated();
}

void TMainBandActivityPart::DestroyBandActivity()
{
    // The borrowed pointer is cleared before its owner goes, so ticks, clicks and SettingsStorage
    // already see null. Moving the form into a local does the same for FBandActivityForm while the
    // window's destructor runs.
    FBandActivity = nullptr;
    auto window = std::move(FBandActivityForm);
    window.reset();
}
