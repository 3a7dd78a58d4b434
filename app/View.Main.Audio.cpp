// The recorder and the audio bridge in the main window: the sound system, the
// recordings store and the recorder (fed by the bridge's tap while the bridge runs
// with its recorder feed on), the bridge's creation and wiring (PTT through the rig
// service, the shared CAT line, the snapshot row, the rig tab's one-click button),
// its tool window, the banner and rig-tab buttons, and the stops before anything
// that must not find the transmitter keyed or a recording open (closing, a
// restore, destruction).
#include "View.Main.AudioPart.h"

#include "Model.MainMenu.h"
#include "Model.Routing.h"
#include "OmniRig.ComPort.h"
#include "Platform.Audio.h"
#include "Service.AudioRecorder.h"
#include "Service.QuillAudioBridge.h"
#include "Service.RigControl.h"
#include "Storage.AudioRecording.h"
#include "Storage.ContactLog.h"
#include "View.AudioRecorder.h"
#include "View.Main.Lifecycle.h"
#include "View.Main.RoutingTable.h"
#include "View.Main.ToolWindows.h"
#include "View.QuillAudio.h"
#include "View.RigControl.h"

#include <QPushButton>

#include <optional>

TMainAudioPart::TMainAudioPart(QWidget& AWindow, TToolWindowHost& AToolWindows, TMainRouting& ARouting, TLinks ALinks)
    : FWindow(AWindow), FToolWindows(AToolWindows), FRouting(ARouting), FLinks(std::move(ALinks))
{
}

TMainAudioPart::~TMainAudioPart() = default;

// Builds from the bottom up: the service is handed raw pointers to the audio system and the
// recordings store, and the form is handed the service. CreateBridge uses the same audio system,
// so this has to run first.
void TMainAudioPart::CreateRecorder(const TRecorderStores& AStores)
{
    // The link lets the owner supply its own sound system; the platform's default is used when the
    // link is empty.
    FAudioSystem = FLinks.MakeAudioSystem ? FLinks.MakeAudioSystem() : Platform::Audio::TAudioSystem::CreateDefault();
    FRecordingStorage = std::make_unique<Storage::TAudioRecordingStorage>();
    FAudioRecorder = std::make_unique<Service::AudioRecorder::TAudioRecorderService>(FRecordingStorage.get(), QString(),
                                                                                      FAudioSystem.get());
    FAudioRecorderForm = std::make_unique<View::AudioRecorder::TAudioRecorderForm>(&FWindow);
    IContactLogController* logbook = FLinks.Neighbours.Log();
    // Contacts is null when there is no logbook or when its storage is of another type, and the
    // form is attached with that null.
    auto* contacts = logbook ? dynamic_cast<Storage::TContactLogStorage*>(logbook->ContactStorage()) : nullptr;
    FAudioRecorderForm->AttachDependencies(FAudioRecorder.get(), FRecordingStorage.get(), AStores.Settings, contacts,
                                           AStores.Config, AStores.Lookup);
    // The callbacks reach the form through this object and mostly without a null test, so
    // DestroyRecorder unregisters the binding before it frees the form.
    TToolWindowBinding b;
    b.Window = FAudioRecorderForm.get();
    b.Open = [this] { OpenAudioRecorderWindow(); };
    b.Toggle = [this] { ToggleAudioRecorderWindow(); };
    b.ApplyTheme = [this](bool AIsDark) { FAudioRecorderForm->ApplyTheme(AIsDark); };
    b.BindRequestHelp = [this](std::function<void(QObject*)> AHandler) {
        FAudioRecorderForm->OnRequestHelp = std::move(AHandler);
    };
    FToolWindows.Register(Model::MainMenu::twAudioRecorder, std::move(b));
}

// Needs CreateRecorder to have run, as the form and the service are used without a test. The
// handlers are in place before the saved settings are loaded, so an event raised by loading would
// find them.
void TMainAudioPart::WireRecorder()
{
    View::AudioRecorder::TAudioRecorderForm* form = FAudioRecorderForm.get();
    form->OnPullLiveQsoDraft = [this] { return HandleRecorderPullLiveQsoDraft(); };
    form->OnLogRecordingAsQso = [this](TContactRecord& AContact) { return HandleRecorderLogRecordingAsQso(AContact); };
    // Every telemetry update, also from the window's timer while it is hidden.
    form->OnBannerTelemetryChanged = [this](const Model::StatusBanners::TAudioLiveTelemetry& ATelemetry) {
        // The copy is what Recording() and RefreshRecorderButton work from, so it is stored before
        // the button is updated.
        FRecorderTelemetry = ATelemetry;
        HandleRecorderBannerTelemetry(ATelemetry);
    };
    FRouting.BindRigSnapshotConsumer(TMainRouting::rscRecorder, [this](const Model::RigControl::TRigSnapshot& ASnap, bool) {
        if (FAudioRecorderForm)
            FAudioRecorderForm->UpdateRigSnapshot(ASnap);
    });
    form->LoadPersistedSettings();
    if (FLinks.EnableRecorderButton)
        FLinks.EnableRecorderButton();
    // Gives the button its first state straight from the service, without waiting for a telemetry
    // update.
    HandleRecorderBannerTelemetry(FAudioRecorder->GetTelemetry());
}

void TMainAudioPart::OpenAudioRecorderWindow()
{
    if (FAudioRecorderForm)
        FAudioRecorderForm->OpenWindow(FLinks.Neighbours.Snapshot());
}

void TMainAudioPart::ToggleAudioRecorderWindow()
{
    if (FAudioRecorderForm)
        FAudioRecorderForm->ToggleWindow(FLinks.Neighbours.Snapshot());
}

// Answers from the last telemetry the form passed on, so it can lag behind the service.
// RecorderBusy asks the service itself and suits decisions that must not rest on an old state. A
// paused recording counts in both.
bool TMainAudioPart::Recording() const
{
    return FAudioRecorder && (FRecorderTelemetry.State == Model::AudioRecording::arsRecording ||
                              FRecorderTelemetry.State == Model::AudioRecording::arsPaused);
}

bool TMainAudioPart::RecorderBusy() const
{
    const auto st = FAudioRecorder ? FAudioRecorder->GetTelemetry().State : Model::AudioRecording::arsIdle;
    return st == Model::AudioRecording::arsRecording || st == Model::AudioRecording::arsPaused;
}

void TMainAudioPart::ForwardLogContactToRecorder(const TContactRecord& AContact)
{
    if (FAudioRecorderForm)
        FAudioRecorderForm->NotifyLoggedContactSaved(AContact);
}

void TMainAudioPart::HandleRecorderBannerTelemetry(const Model::StatusBanners::TAudioLiveTelemetry& ATelemetry)
{
    if (FLinks.ShowRecorderButton)
        FLinks.ShowRecorderButton(Model::StatusBanners::RecorderBannerButton(ATelemetry));
}

// Shows the stored telemetry again without asking the service, for when the button has to be
// redrawn though nothing about the recorder has changed.
void TMainAudioPart::RefreshRecorderButton()
{
    HandleRecorderBannerTelemetry(FRecorderTelemetry);
}

// Collects the candidates and leaves the choice to ChooseRecorderDraft. A missing log controller
// contributes an empty contact, and an empty LogTabSelected link counts as "not selected".
TMainAudioPart::TContactRecord TMainAudioPart::HandleRecorderPullLiveQsoDraft() const
{
    IContactLogController* quickLog = FLinks.Neighbours.Quick();
    IContactLogController* logbook = FLinks.Neighbours.Log();
    const TContactRecord quick = quickLog ? quickLog->BuildCurrentDraftContact() : TContactRecord();
    const TContactRecord logged = logbook ? logbook->BuildCurrentDraftContact() : TContactRecord();
    const bool logTabSelected = FLinks.LogTabSelected && FLinks.LogTabSelected();
    std::optional<Model::Routing::TLogTelemetry> telemetry;
    std::optional<Model::RigControl::TRigSnapshot> snapshot;
    // At most one of the two values is filled: telemetry when the rig tab reports a connected rig,
    // else its current snapshot. Without a rig tab both stay empty.
    if (View::RigControl::TRigControlController* rig = FLinks.Neighbours.Tab()) {
        // Filled through a local, so values left by a failed call never reach the draft.
        Model::Routing::TLogTelemetry t;
        if (rig->TryGetConnectedLogTelemetry(t.FreqKHz, t.Band, t.Mode, t.PowerWatts))
            telemetry = t;
        else
            snapshot = rig->GetCurrentSnapshot();
    }
    return Model::Routing::ChooseRecorderDraft(quick, logged, logTabSelected, telemetry, snapshot);
}

std::int64_t TMainAudioPart::HandleRecorderLogRecordingAsQso(TContactRecord& ARec)
{
    // ARec is passed on as a reference that can be changed, so whatever LogContact alters in it is
    // seen by the form that asked.
    return FLinks.Neighbours.LogContact(ARec, QStringLiteral("Audio Recorder"));
}

// Ends a recording first and then any playback. The saved record is received only because
// StopRecording needs a place for it; the caller gets nothing back.
void TMainAudioPart::StopRecorder()
{
    if (!FAudioRecorder)
        return;
    Service::AudioRecorder::TAudioRecordingRecord saved;
    FAudioRecorder->StopRecording(saved);
    FAudioRecorder->StopPlayback();
}

// Takes the recorder down from the outside in: first the routes by which snapshots and menu
// commands reach the form, then the running work, then the objects. DestroyBridge has to come
// before this, because the bridge feeds the recorder from its own thread and was given the same
// audio system.
void TMainAudioPart::DestroyRecorder()
{
    FRouting.BindRigSnapshotConsumer(TMainRouting::rscRecorder, {});
    FToolWindows.Unregister(Model::MainMenu::twAudioRecorder);
    if (FAudioRecorder)
    {
        TMainLifecycle::Contained("stopping the recorder", [this] { StopRecorder(); });
        // Unhooked only after the stop, so a state change raised by stopping can still be
        // reported.
        FAudioRecorder->SetOnTelemetry({});
    }
    // The window unbinds the service's events as it goes.
    FAudioRecorderForm.reset();
    // Freed in the reverse order of creation, as the service was given pointers to both the store
    // and the audio system.
    FAudioRecorder.reset();
    FRecordingStorage.reset();
    FAudioSystem.reset();
}

void TMainAudioPart::HandleBridgeRecorderTap(const std::vector<std::int16_t>& APostEqRx,
                                             const std::vector<std::int16_t>& APcMicTx, int AFrameCount,
                                             int ASampleRate, bool AIsTransmitting)
{
    // The recorder is freed only after the bridge has stopped and joined this thread.
    if (FAudioRecorder)
        FAudioRecorder->IngestExternalBridgeFrames(APostEqRx, APcMicTx, AFrameCount, ASampleRate, AIsTransmitting);
}

// Relies on CreateRecorder having set the audio system, whose raw pointer the service receives
// here. Only the objects and the window binding are made; the bridge can't reach the rig until
// WireBridge has run.
void TMainAudioPart::CreateBridge()
{
    FQuillAudioBridge = std::make_unique<Service::QuillAudioBridge::TQuillAudioBridgeService>(FAudioSystem.get());
    FQuillAudioForm = std::make_unique<View::QuillAudio::TQuillAudioForm>(&FWindow);
    TToolWindowBinding b;
    b.Window = FQuillAudioForm.get();
    b.Open = [this] { FQuillAudioForm->OpenWindow(); };
    b.Toggle = [this] { FQuillAudioForm->ToggleWindow(); };
    b.Close = [this] {
        // A hidden form is left alone, so no close event is sent to a window that is not on
        // screen.
        if (FQuillAudioForm->isVisible())
            FQuillAudioForm->close();
    };
    b.ApplyTheme = [this](bool AIsDark) { FQuillAudioForm->ApplyTheme(AIsDark); };
    b.BindRequestHelp = [this](std::function<void(QObject*)> AHandler) {
        FQuillAudioForm->OnRequestHelp = std::move(AHandler);
    };
    FToolWindows.Register(Model::MainMenu::twAudioBridge, std::move(b));
}

// Connects the bridge in both directions: its requests go out to the rig and the recorder, and rig
// and modem states come in. The form's callbacks are set before AttachDependencies, so they are
// already there if attaching uses them.
void TMainAudioPart::WireBridge(Storage::TBandActivityStorage* ASettings)
{
    // Both run on the caller's thread (a microphone thread for VOX and the time-out).
    FQuillAudioBridge->SetOnSetRigPtt([this](bool ATransmit, bool AUseDataAudioTx1) {
        HandleBridgeRigPtt(ATransmit, AUseDataAudioTx1);
    });
    FQuillAudioBridge->SetOnSetSharedSerialLine(
        [this](bool AUseRts, bool ALevelHigh) { return HandleBridgeSharedSerialLine(AUseRts, ALevelHigh); });
    // On the bridge's receive thread.
    FQuillAudioBridge->SetOnRecorderTap([this](const std::vector<std::int16_t>& APostEqRx,
                                               const std::vector<std::int16_t>& APcMicTx, int AFrameCount,
                                               int ASampleRate, bool AIsTransmitting) {
        HandleBridgeRecorderTap(APostEqRx, APcMicTx, AFrameCount, ASampleRate, AIsTransmitting);
    });
    FQuillAudioForm->ListSerialPorts = [] {
        QStringList ports;
        OmniRig::TAlCommPort::EnumComPorts(&ports);
        return ports;
    };
    FQuillAudioForm->OnBridgeStateChanged = [this] { RefreshBridgeButtons(); };
    FQuillAudioForm->AttachDependencies(FQuillAudioBridge.get(), ASettings);
    FRouting.BindRigSnapshotConsumer(TMainRouting::rscAudioBridge, [this](const Model::RigControl::TRigSnapshot& ASnap, bool AConnected) {
        // Passes on the connection as well as the transmit state, so the bridge can tell an idle
        // rig from one that is not connected.
        if (FQuillAudioBridge)
            FQuillAudioBridge->NotifyExternalRigState(AConnected, ASnap.IsTransmitting);
        RefreshBridgeButtons();
    });
    // Found by its object name; if the window has no such button, just this shortcut is missing.
    // The connection outlives DestroyBridge, after which ToggleBridgeQuick finds no form and
    // returns.
    if (auto* quick = FWindow.findChild<QPushButton*>(QStringLiteral("btnRigAudioBridge")))
        QObject::connect(quick, &QPushButton::clicked, &FWindow, [this] {
            TMainLifecycle::Contained("audio bridge button", [this] { ToggleBridgeQuick(); });
        });
    // A modem may have become active before the bridge was wired, so the present state is
    // delivered once here.
    NotifyBridgeOfModems();
    if (FLinks.EnableBridgeButton)
        FLinks.EnableBridgeButton();
    RefreshBridgeButtons();
}

// Keys and unkeys through the same choice of path, so the bridge must pass the same
// AUseDataAudioTx1 for both. Without a rig service the request is dropped, and nothing is reported
// back.
void TMainAudioPart::HandleBridgeRigPtt(bool ATransmit, bool AUseDataAudioTx1)
{
    Service::RigControl::TRigControlService* rig = FLinks.Neighbours.Rig();
    if (!rig)
        return;
    if (AUseDataAudioTx1)
        rig->SetDataAudioPtt(ATransmit);
    else
        rig->SetPtt(ATransmit);
}

bool TMainAudioPart::HandleBridgeSharedSerialLine(bool AUseRts, bool ALevelHigh)
{
    // The bridge names the line by RTS, the rig service by DTR.
    Service::RigControl::TRigControlService* rig = FLinks.Neighbours.Rig();
    // A request for RTS high arrives as (true, true) and goes on as (false, true). Without a rig
    // service the result is false, which tells the bridge that the line was not set.
    return rig && rig->SetSharedSerialLine(!AUseRts, ALevelHigh);
}

void TMainAudioPart::ToggleBridgeQuick()
{
    if (!FQuillAudioForm)
        return;
    QString error;
    // The error text is not shown here; a failed toggle opens the bridge window instead. The
    // buttons are refreshed after either outcome.
    if (!FQuillAudioForm->ToggleBridgeQuick(error))
        FQuillAudioForm->OpenWindow();
    RefreshBridgeButtons();
}

void TMainAudioPart::RefreshBridgeButtons() const
{
    if (FLinks.RefreshBridgeButtons)
        FLinks.RefreshBridgeButtons();
}

void TMainAudioPart::NotifyBridgeOfModems()
{
    if (FQuillAudioBridge)
        FQuillAudioBridge->NotifyDigitalModemActive(FRouting.AnyDigitalModemActive());
}

// The feed needs a running bridge and its recorder setting switched on; otherwise the recorder is
// told that the tap is inactive. The result is pushed once per call, so a later start, stop or
// change of the setting needs another call.
void TMainAudioPart::SyncRecorderFeed()
{
    const auto* bridge = FQuillAudioBridge.get();
    if (FAudioRecorder)
        FAudioRecorder->SetExternalBridgeTapActive(bridge && bridge->IsRunning() && bridge->GetSettings().FeedAudioRecorder);
}

// Without a bridge all three states read as false, so the buttons can be worked out before
// creation and after destruction.
Model::StatusBanners::TBridgeButtons TMainAudioPart::BridgeButtons() const
{
    const auto* bridge = FQuillAudioBridge.get();
    return Model::StatusBanners::BridgeButtons(bridge && bridge->IsTransmitting(), bridge && bridge->IsRunning(),
                                               bridge && bridge->IsPausedForDigitalModem());
}

// Does nothing without a bridge. The service object is kept; DestroyBridge is what frees it.
void TMainAudioPart::StopBridge()
{
    if (FQuillAudioBridge)
        FQuillAudioBridge->StopBridge();
}

void TMainAudioPart::DestroyBridge()
{
    // Unkeys and joins the audio threads before anything they call is freed.
    StopBridge();
    // The binding's callbacks use the form without a null test, so it must be gone before the form
    // is moved away.
    FToolWindows.Unregister(Model::MainMenu::twAudioBridge);
    FRouting.BindRigSnapshotConsumer(TMainRouting::rscAudioBridge, {});
    // Moving the form out makes the member null before the settings are saved, so anything that
    // calls back into this part meanwhile finds no form.
    if (auto form = std::move(FQuillAudioForm))
    {
        form->SavePersistedSettings();
        form.reset();
    }
    // Freed after the form, which was handed a raw pointer to it and may still use it while saving
    // or closing down.
    FQuillAudioBridge.reset();
}
