// The audio bridge in the main window: its creation and wiring (PTT through the rig
// service, the shared CAT line, the snapshot row, the rig tab's one-click button),
// its tool window, the banner and rig-tab buttons, and its stop before anything
// that must not find the transmitter keyed (closing, a restore, destruction).
#include "OmniRig.ComPort.h"
#include "Platform.Audio.h"
#include "Service.QuillAudioBridge.h"
#include "Service.RigControl.h"
#include "View.Main.h"
#include "View.QuillAudio.h"
#include "View.RigControl.h"

#include <QPushButton>

void TMainForm::CreateAudioBridge()
{
    FAudioSystem = FOptions.MakeAudioSystem ? FOptions.MakeAudioSystem() : Platform::Audio::TAudioSystem::CreateDefault();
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
    RegisterToolWindow(Model::MainMenu::twAudioBridge, std::move(b));
}

void TMainForm::WireAudioBridge()
{
    // Both run on the caller's thread (a microphone thread for VOX and the time-out).
    FQuillAudioBridge->SetOnSetRigPtt([this](bool ATransmit, bool AUseDataAudioTx1) {
        HandleBridgeRigPtt(ATransmit, AUseDataAudioTx1);
    });
    FQuillAudioBridge->SetOnSetSharedSerialLine(
        [this](bool AUseRts, bool ALevelHigh) { return HandleBridgeSharedSerialLine(AUseRts, ALevelHigh); });
    FQuillAudioForm->ListSerialPorts = [] {
        QStringList ports;
        OmniRig::TAlCommPort::EnumComPorts(&ports);
        return ports;
    };
    FQuillAudioForm->OnBridgeStateChanged = [this] { RefreshAudioBannerButtons(); };
    FQuillAudioForm->AttachDependencies(FQuillAudioBridge.get(), FSettingsStorage);
    BindRigSnapshotConsumer(rscAudioBridge, [this](const Model::RigControl::TRigSnapshot& ASnap, bool AConnected) {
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
        FQuillAudioBridge->NotifyDigitalModemActive(AnyDigitalModemActive());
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
    FToolWindows[Model::MainMenu::twAudioBridge] = {};
    FSnapshotSinks[rscAudioBridge] = {};
    if (auto form = std::move(FQuillAudioForm))
    {
        form->SavePersistedSettings();
        form.reset();
    }
    FQuillAudioBridge.reset();
    FAudioSystem.reset();
}
