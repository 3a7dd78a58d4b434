// The recorder and the audio bridge in the main window: the sound system, the
// recordings store and the recorder (fed by the bridge's tap while the bridge runs
// with its recorder feed on), the bridge's creation and wiring (PTT through the rig
// service, the shared CAT line, the snapshot row, the rig tab's one-click button),
// its tool window, the banner and rig-tab buttons, and the stops before anything
// that must not find the transmitter keyed or a recording open (closing, a
// restore, destruction).
#include "App.Paths.h"
#include "OmniRig.ComPort.h"
#include "Platform.Audio.h"
#include "Service.AudioRecorder.h"
#include "Service.QuillAudioBridge.h"
#include "Storage.AudioRecording.h"
#include "Service.FCCLookup.h"
#include "Service.RigControl.h"
#include "Storage.ContactLog.h"
#include "View.AudioRecorder.h"
#include "View.Main.h"
#include "View.QuillAudio.h"
#include "View.RigControl.h"

#include <QPushButton>

void TMainForm::CreateAudioRecorder()
{
    FAudioSystem = FOptions.MakeAudioSystem ? FOptions.MakeAudioSystem() : Platform::Audio::TAudioSystem::CreateDefault();
    FRecordingStorage = std::make_unique<Storage::TAudioRecordingStorage>();
    FAudioRecorder = std::make_unique<Service::AudioRecorder::TAudioRecorderService>(FRecordingStorage.get(), QString(),
                                                                                      FAudioSystem.get());
    FAudioRecorderForm = std::make_unique<View::AudioRecorder::TAudioRecorderForm>(this);
    auto* contacts = FContactLog ? dynamic_cast<Storage::TContactLogStorage*>(FContactLog->ContactStorage()) : nullptr;
    FAudioRecorderForm->AttachDependencies(FAudioRecorder.get(), FRecordingStorage.get(), FSettingsStorage, contacts,
                                           FConfigStorage.get(), FLookupService.get());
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

void TMainForm::WireAudioRecorder()
{
    View::AudioRecorder::TAudioRecorderForm* form = FAudioRecorderForm.get();
    form->OnPullLiveQsoDraft = [this] { return HandleRecorderPullLiveQsoDraft(); };
    form->OnLogRecordingAsQso = [this](Model::ContactLogSeams::TContactRecord& AContact) {
        return HandleRecorderLogRecordingAsQso(AContact);
    };
    // Every telemetry update, also from the window's timer while it is hidden.
    form->OnBannerTelemetryChanged = [this](const Model::StatusBanners::TAudioLiveTelemetry& ATelemetry) {
        FRecorderTelemetry = ATelemetry;
        HandleRecorderBannerTelemetry(ATelemetry);
    };
    FRouting.BindRigSnapshotConsumer(TMainRouting::rscRecorder, [this](const Model::RigControl::TRigSnapshot& ASnap, bool) {
        if (FAudioRecorderForm)
            FAudioRecorderForm->UpdateRigSnapshot(ASnap);
    });
    form->LoadPersistedSettings();
    if (btnBannerAudioRec)
        btnBannerAudioRec->setEnabled(true);
    HandleRecorderBannerTelemetry(FAudioRecorder->GetTelemetry());
}

void TMainForm::OpenAudioRecorderWindow()
{
    if (FAudioRecorderForm)
        FAudioRecorderForm->OpenWindow(CurrentRigSnapshot());
}

void TMainForm::ToggleAudioRecorderWindow()
{
    if (FAudioRecorderForm)
        FAudioRecorderForm->ToggleWindow(CurrentRigSnapshot());
}

void TMainForm::ForwardLogContactToRecorder(const Model::ContactLogSeams::TContactRecord& AContact)
{
    if (FAudioRecorderForm)
        FAudioRecorderForm->NotifyLoggedContactSaved(AContact);
}

void TMainForm::ForwardQuickLogContactToRecorder(const Model::ContactLogSeams::TContactRecord& AContact)
{
    if (FAudioRecorderForm)
        FAudioRecorderForm->NotifyLoggedContactSaved(AContact);
}

void TMainForm::StopAudioRecorder()
{
    if (!FAudioRecorder)
        return;
    Service::AudioRecorder::TAudioRecordingRecord saved;
    FAudioRecorder->StopRecording(saved);
    FAudioRecorder->StopPlayback();
}

void TMainForm::DestroyAudioRecorder()
{
    FRouting.BindRigSnapshotConsumer(TMainRouting::rscRecorder, {});
    FToolWindows.Unregister(Model::MainMenu::twAudioRecorder);
    if (FAudioRecorder)
    {
        Contained("stopping the recorder", [this] { StopAudioRecorder(); });
        FAudioRecorder->SetOnTelemetry({});
    }
    // The window unbinds the service's events as it goes.
    FAudioRecorderForm.reset();
    FAudioRecorder.reset();
    FRecordingStorage.reset();
    FAudioSystem.reset();
}

void TMainForm::HandleBridgeRecorderTap(const std::vector<std::int16_t>& APostEqRx,
                                        const std::vector<std::int16_t>& APcMicTx, int AFrameCount, int ASampleRate,
                                        bool AIsTransmitting)
{
    // The recorder is freed only after the bridge has stopped and joined this thread.
    if (FAudioRecorder)
        FAudioRecorder->IngestExternalBridgeFrames(APostEqRx, APcMicTx, AFrameCount, ASampleRate, AIsTransmitting);
}

void TMainForm::CreateAudioBridge()
{
    FQuillAudioBridge = std::make_unique<Service::QuillAudioBridge::TQuillAudioBridgeService>(FAudioSystem.get());
    FQuillAudioForm = std::make_unique<View::QuillAudio::TQuillAudioForm>(this);
    TToolWindowBinding b;
    b.Window = FQuillAudioForm.get();
    b.Open = [this] { FQuillAudioForm->OpenWindow(); };
    b.Toggle = [this] { FQuillAudioForm->ToggleWindow(); };
    b.Close = [this] {
        if (FQuillAudioForm->isVisible())
            FQuillAudioForm->close();
    };
    b.ApplyTheme = [this](bool AIsDark) { FQuillAudioForm->ApplyTheme(AIsDark); };
    b.BindRequestHelp = [this](std::function<void(QObject*)> AHandler) {
        FQuillAudioForm->OnRequestHelp = std::move(AHandler);
    };
    FToolWindows.Register(Model::MainMenu::twAudioBridge, std::move(b));
}

void TMainForm::WireAudioBridge()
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
    FQuillAudioForm->OnBridgeStateChanged = [this] { RefreshAudioBannerButtons(); };
    FQuillAudioForm->AttachDependencies(FQuillAudioBridge.get(), FSettingsStorage);
    FRouting.BindRigSnapshotConsumer(TMainRouting::rscAudioBridge, [this](const Model::RigControl::TRigSnapshot& ASnap, bool AConnected) {
        if (FQuillAudioBridge)
            FQuillAudioBridge->NotifyExternalRigState(AConnected, ASnap.IsTransmitting);
        RefreshAudioBannerButtons();
    });
    if (auto* quick = findChild<QPushButton*>(QStringLiteral("btnRigAudioBridge")))
        connect(quick, &QPushButton::clicked, this, [this] { Contained("audio bridge button", [this] { ToggleBridgeQuick(); }); });
    NotifyBridgeOfModems();
    RefreshAudioBannerButtons();
}

void TMainForm::HandleBridgeRigPtt(bool ATransmit, bool AUseDataAudioTx1)
{
    Service::RigControl::TRigControlService* rig = RigControlService();
    if (!rig)
        return;
    if (AUseDataAudioTx1)
        rig->SetDataAudioPtt(ATransmit);
    else
        rig->SetPtt(ATransmit);
}

bool TMainForm::HandleBridgeSharedSerialLine(bool AUseRts, bool ALevelHigh)
{
    // The bridge names the line by RTS, the rig service by DTR.
    Service::RigControl::TRigControlService* rig = RigControlService();
    return rig && rig->SetSharedSerialLine(!AUseRts, ALevelHigh);
}

void TMainForm::ToggleBridgeQuick()
{
    if (!FQuillAudioForm)
        return;
    QString error;
    if (!FQuillAudioForm->ToggleBridgeQuick(error))
        FQuillAudioForm->OpenWindow();
    RefreshAudioBannerButtons();
}

void TMainForm::NotifyBridgeOfModems()
{
    if (FQuillAudioBridge)
        FQuillAudioBridge->NotifyDigitalModemActive(FRouting.AnyDigitalModemActive());
}

void TMainForm::StopAudioBridge()
{
    if (FQuillAudioBridge)
        FQuillAudioBridge->StopBridge();
}

void TMainForm::DestroyAudioBridge()
{
    // Unkeys and joins the audio threads before anything they call is freed.
    StopAudioBridge();
    FToolWindows.Unregister(Model::MainMenu::twAudioBridge);
    FRouting.BindRigSnapshotConsumer(TMainRouting::rscAudioBridge, {});
    if (auto form = std::move(FQuillAudioForm))
    {
        form->SavePersistedSettings();
        form.reset();
    }
    FQuillAudioBridge.reset();
}
