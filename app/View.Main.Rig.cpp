// The rig in the main window: the one rig control service of the program, made
// before the rig tab and freed after it (the tab, the menu, the banners, the
// servers and the tool windows all use this one), the rig tab's controller with
// its owner-drawn cards and timer ticks, the snapshot rows of the rig's windows,
// and the tab's events: memories go to the memory store and window, the rest to
// the part's links.
#include "View.Main.RigPart.h"

#include "Model.BandActivity.h"
#include "Service.RigControl.h"
#include "Service.SDRPlay.h"
#include "Service.Rigctld.h"
#include "Service.SolarWeather.h"
#include "Storage.RigMemory.h"
#include "View.Config.h"
#include "View.Main.Lifecycle.h"
#include "View.Main.RoutingTable.h"
#include "View.PaintedFrame.h"
#include "View.RigControl.h"
#include "View.RigMemory.h"
#include "View.RigTelemetry.h"
#include "View.RigctldServer.h"

#include <QTimer>

#include <utility>

TMainRigPart::TMainRigPart(QWidget& AWindow, TToolWindowHost& AToolWindows, TMainRouting& ARouting, TLinks ALinks)
    : FWindow(AWindow), FToolWindows(AToolWindows), FRouting(ARouting), FLinks(std::move(ALinks))
{
}

TMainRigPart::~TMainRigPart() = default;

void TMainRigPart::CreateRigService()
{
    // An empty folder: the data folder's default rigs folder.
    FRigService = std::make_unique<Service::RigControl::TRigControlService>(QString());
}

void TMainRigPart::CreateRigControl(QWidget* ARigPage, Storage::TBandActivityStorage* ASettings,
                                    Storage::TConfigStorage* AConfig, const QStringList& AArguments)
{
    // The rig is not connected at start: connecting is the operator's action.
    // The tab owns the panadapter engine and the solar-weather service.
    View::RigControl::TRigControlOptions options;
    options.Service = FRigService.get();
    options.Arguments = AArguments;
    options.Panadapter = std::make_unique<Service::SDRPlay::TSdrPlayPanadapterService>();
    options.Solar = std::make_unique<Service::SolarWeather::TSolarWeatherService>(ASettings);
    FRigControl = std::make_unique<View::RigControl::TRigControlController>(
        View::RigControl::FindRigControlControls(ARigPage), ASettings, AConfig, std::move(options));
}

void TMainRigPart::WireRigControl(QTimer* ASolarTimer, QTimer* ABandActivityTimer)
{
    FRigControl->BindControlEvents();
    // The rig tab paints its owner-drawn cards.
    using TRig = View::RigControl::TRigControlController;
    using TCardDraw = void (*)(TRig&, QPainter&, const QRectF&);
    const std::pair<QWidget*, TCardDraw> cards[] = {
        {FRigControl->Controls().PnlMetersCard,
         [](TRig& ARig, QPainter& AGraphics, const QRectF& ARect) { ARig.HandleMetersCardDraw(AGraphics, ARect); }},
        {FRigControl->Controls().PnlChartCard,
         [](TRig& ARig, QPainter& AGraphics, const QRectF& ARect) { ARig.HandleChartCardDraw(AGraphics, ARect); }},
        {FRigControl->Controls().PnlPanCanvas,
         [](TRig& ARig, QPainter& AGraphics, const QRectF& ARect) { ARig.HandlePanCanvasDraw(AGraphics, ARect); }},
        {FRigControl->Controls().PnlPanSens,
         [](TRig& ARig, QPainter& AGraphics, const QRectF& ARect) {
             ARig.Panadapter().HandlePanSensDraw(AGraphics, ARect);
         }},
        {FRigControl->Controls().PnlSolarCard,
         [](TRig& ARig, QPainter& AGraphics, const QRectF& ARect) {
             ARig.Solar().HandleSolarCardDraw(AGraphics, ARect);
         }},
    };
    for (const auto& card : cards)
        if (auto* frame = dynamic_cast<TPaintedFrame*>(card.first))
            frame->OnAfterDraw = [this, draw = card.second](QPainter& AGraphics, const QRectF& ARect) {
                if (FRigControl)
                    draw(*FRigControl, AGraphics, ARect);
            };
    QObject::connect(ASolarTimer, &QTimer::timeout, &FWindow, [this] {
        if (FRigControl)
            FRigControl->Solar().HandleSolarTimerTick();
    });
    QObject::connect(ABandActivityTimer, &QTimer::timeout, &FWindow, [this] {
        if (FRigControl)
            FRigControl->Activity().HandleActivityTimerTick();
    });
    ASolarTimer->start();
    // The rig tab paces the snapshots that the main window fans out.
    WireRigRouting();
    if (FLinks.WireSpotRouting)
        FLinks.WireSpotRouting();
}

void TMainRigPart::WireRigRouting()
{
    // The windows refresh their displays only while visible; the snapshot
    // reaches them either way.
    FRouting.BindRigSnapshotConsumer(TMainRouting::rscTelemetry, [this](const TRigSnapshot& ASnap, bool) {
        if (FRigTelemetryForm)
            FRigTelemetryForm->UpdateSnapshot(ASnap, false);
    });
    FRouting.BindRigSnapshotConsumer(TMainRouting::rscMemory, [this](const TRigSnapshot& ASnap, bool) {
        if (FRigMemoryForm)
            FRigMemoryForm->UpdateSnapshot(ASnap);
    });
    FRouting.BindRigSnapshotConsumer(TMainRouting::rscRigctldServer, [this](const TRigSnapshot& ASnap, bool) {
        if (FRigctldServer)
            FRigctldServer->UpdateRigSnapshot(ASnap);
    });
    FRouting.BindRigSnapshotConsumer(TMainRouting::rscRigctldWindow, [this](const TRigSnapshot& ASnap, bool) {
        if (FRigctldForm)
            FRigctldForm->UpdateSnapshot(ASnap);
    });
    FRigControl->OnSnapshotChanged = [this](const TRigSnapshot& ASnap) {
        TMainLifecycle::Contained("rig snapshot", [&] { FRouting.HandleRigSnapshot(ASnap); });
    };
    FRigControl->OnSyncToLog = [this](double AKHz, const QString& ABand, const QString& AMode, const QString& APower) {
        TMainLifecycle::Contained("send to log", [&] {
            if (FLinks.SendToLog)
                FLinks.SendToLog(AKHz, ABand, AMode, APower);
        });
    };
    FRigControl->OnLiveVfoTelemetry = [this](double AKHz, const QString& ABand, const QString& AMode,
                                             const QString& APower) {
        TMainLifecycle::Contained("live telemetry", [&] {
            if (FLinks.TelemetryChanged)
                FLinks.TelemetryChanged(AKHz, ABand, AMode, APower);
        });
    };
    FRigControl->OnSaveVfoMemory = [this] { TMainLifecycle::Contained("save memory", [this] { SaveVfoAsMemoryPreset(); }); };
    FRigControl->OnActivitySpotDblClick = [this](const Model::BandActivity::TBandSpot& ASpot) {
        TMainLifecycle::Contained("spot lookup", [&] {
            if (FLinks.SpotLookup)
                FLinks.SpotLookup(ASpot);
        });
    };
    FRigControl->OnModeWarningPolicyChanged = [this](Model::Config::TModeWarningPolicy) {
        TMainLifecycle::Contained("rig profile saved", [this] { HandleRigProfileSaved(); });
    };
}

Model::RigControl::TRigSnapshot TMainRigPart::CurrentRigSnapshot() const
{
    return FRigControl ? FRigControl->GetCurrentSnapshot() : Model::RigControl::TRigSnapshot::CreateDefault();
}

void TMainRigPart::ReloadRigTab()
{
    FRigControl->ReloadRigDefinitions(FRigControl->GetCurrentSnapshot().RigModel);
    FRigControl->RefreshFromConfig();
}

// ---- memories, the rig profile

void TMainRigPart::SaveVfoAsMemoryPreset()
{
    if (!FRigControl || !FRigMemoryStorage)
        return;
    // The store gives the empty name its default.
    TRigMemoryPreset preset =
        TRigMemoryPreset::CaptureFromSnapshot(FRigControl->GetCurrentSnapshot(), QString(), QString());
    FRigMemoryStorage->SavePreset(preset);
    FRigControl->NotifyMemorySavedOnVfo(preset.Name);
    if (FRigMemoryForm)
        FRigMemoryForm->NotifyExternalPresetSaved(preset);
}

void TMainRigPart::HandleMemoryRecall(const TRigMemoryPreset& APreset)
{
    if (FRigControl)
        FRigControl->RecallMemoryPreset(APreset);
}

void TMainRigPart::HandleMemoryPresetSaved(const TRigMemoryPreset& APreset)
{
    if (FRigControl)
        FRigControl->NotifyMemorySavedOnVfo(APreset.Name);
}

void TMainRigPart::HandleRigProfileSaved()
{
    if (FLinks.RefreshVisibleSelfSpotForm)
        FLinks.RefreshVisibleSelfSpotForm();
    if (TConfigForm* config = FLinks.ConfigForm ? FLinks.ConfigForm() : nullptr; config && config->isVisible())
        config->ReloadAllFromStorage();
}

void TMainRigPart::DestroyRigControl()
{
    // Saves the tab's settings and lets go of the service; then the service
    // unkeys, disconnects and joins its worker and the engine's threads.
    auto controller = std::move(FRigControl);
    controller.reset();
    auto service = std::move(FRigService);
    service.reset();
}
