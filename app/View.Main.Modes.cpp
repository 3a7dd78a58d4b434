// The Modes console in the main window: the CW, FreeDV and ARQ stores and the console
// are created once (the console hidden, as a child of this window); the console gets the rig
// tab's service and the program's lookup service, its events go to the logbook,
// the rig tab and the audio bridge, every snapshot and rig-telemetry change
// reaches it, and it opens from the menu, Ctrl+Alt+M and the start-up switches.
// Every way the program lets go of the radio (close, destruction, a restore)
// disables all its modes first.
#include "View.Main.ModesPart.h"

#include "Model.MainMenu.h"
#include "Model.Routing.h"
#include "Platform.Audio.h"
#include "Service.CwAudio.h"
#include "Storage.ArqData.h"
#include "Storage.CwConversations.h"
#include "Storage.FreeDV.h"
#include "View.Main.Lifecycle.h"
#include "View.Main.RoutingTable.h"
#include "View.Main.ToolWindows.h"
#include "View.Modes.h"
#include "View.ModesArqData.h"
#include "View.ModesCW.h"
#include "View.ModesFreeDV.h"
#include "Service.ArqModem.h"
#include "Service.FreeDVModem.h"
#include "Service.RemoteLog.h"
#include "View.RigControl.h"

// The steps here build on each other: the three stores come before CreateModesForm, which passes
// on their raw pointers as they are at that moment, and WireModesForm needs the finished console.
// All modems share one sound backend, made when the controller factories are first asked for.
// Events of the console run through handlers that set a modem flag in the routing and a mode lock
// on the rig tab, then tell the neighbours; a contact goes to the logbook and its Id comes back.
// DestroyModesForm cuts the incoming callbacks first, then frees the console, the backend and the
// stores.
TMainModesPart::TMainModesPart(QWidget& AWindow, TToolWindowHost& AToolWindows, TMainRouting& ARouting, TLinks ALinks)
    : FWindow(AWindow), FToolWindows(AToolWindows), FRouting(ARouting), FLinks(std::move(ALinks))
{
}

// Defined here because the header only forward-declares the held types, and unique_ptr needs the
// complete type to delete. Members go in reverse order of declaration, so a console still present
// is freed before the backend and the stores.
TMainModesPart::~TMainModesPart() = default;

void TMainModesPart::CreateCwStorage()
{
    FCwStorage = std::make_unique<Storage::TCwConversationStorage>(QString());
}

void TMainModesPart::CreateFreeDvStorage()
{
    FFreeDvStorage = std::make_unique<Storage::TFreeDVStorage>(QString());
}

void TMainModesPart::CreateArqStorage()
{
    FArqStorage = std::make_unique<Storage::TArqDataStorage>(QString());
}

// The console is a Qt child of FWindow but is owned by FModesForm. It has to be freed through
// FModesForm while FWindow still lives; otherwise Qt would delete it as a child and the unique_ptr
// would delete it again.
void TMainModesPart::CreateModesForm(Storage::TConfigStorage* AConfig, Service::ConfigSeams::IFCCLookupService* ALookup)
{
    FModesForm = std::make_unique<View::Modes::TModesForm>(&FWindow, ModesControllerFactories());
    // The console gets raw pointers, so the stores have to outlive it. The rig service is asked
    // for once, here, and may be null.
    FModesForm->AttachDependencies(FCwStorage.get(), AConfig, ALookup, FLinks.Neighbours.Rig(),
                                   FFreeDvStorage.get(), FArqStorage.get());
    // These callbacks use FModesForm without a null test, so they are valid only between Register
    // below and Unregister in DestroyModesForm.
    TToolWindowBinding b;
    b.Window = FModesForm.get();
    // The rig's present state goes in before the window shows, so it does not open on older
    // values.
    b.Open = [this] {
        if (auto* rig = FLinks.Neighbours.Tab())
            FModesForm->UpdateRigSnapshot(rig->GetCurrentSnapshot());
        FModesForm->OpenWindow();
    };
    // Closing acts on the console directly, while opening goes through the host by index, the same
    // way as KeyDown and the msConsole switch.
    b.Toggle = [this] {
        if (FModesForm->isVisible()) {
            FModesForm->CloseWindow();
            return;
        }
        FToolWindows.Open(Model::MainMenu::twModes);
    };
    b.Close = [this] { FModesForm->CloseWindow(); };
    b.ApplyTheme = [this](bool AIsDark) { FModesForm->ApplyTheme(AIsDark); };
    b.BindRequestHelp = [this](std::function<void(QObject*)> AHandler) {
        FModesForm->OnRequestHelp = std::move(AHandler);
    };
    FToolWindows.Register(Model::MainMenu::twModes, std::move(b));
    FToolWindows.Remember(Model::WindowState::rwModes, FModesForm.get());
}

// Call only after CreateModesForm: FModesForm is dereferenced at once. The handlers run inside
// Contained, so each value they return needs a default set beforehand.
void TMainModesPart::WireModesForm()
{
    View::Modes::TModesForm& form = *FModesForm;
    form.OnLogQso = [this](TContactRecord& AContact) {
        // Stays 0, which the console reads as not logged, when the handler does not complete.
        std::int64_t id = 0;
        TMainLifecycle::Contained("logging a contact of the operating modes", [&] { id = HandleModesLogQso(AContact); });
        return id;
    };
    form.OnDecoderActiveChanged = [this](bool AActive) {
        TMainLifecycle::Contained("CW decoder state", [&] { HandleCwDecoderActiveChanged(AActive); });
    };
    form.OnFreeDvRigLockChanged = [this](bool AActive, Model::FreeDvRigLock::TFreeDvRigLockPolicy APolicy) {
        TMainLifecycle::Contained("FreeDV rig lock", [&] { HandleFreeDvRigLockChanged(AActive, APolicy); });
    };
    form.OnArqRigLockChanged = [this](bool AActive, Model::FreeDvRigLock::TFreeDvRigLockPolicy APolicy) {
        TMainLifecycle::Contained("ARQ rig lock", [&] { HandleArqRigLockChanged(AActive, APolicy); });
    };
    form.OnRequestQsy = [this](double AFreqKHz, const QString& ARigMode) {
        TMainLifecycle::Contained("QSY request", [&] { HandleModesRequestQsy(AFreqKHz, ARigMode); });
    };
    // The routing holds this callback, not the console, so it tests FModesForm and drops a
    // snapshot that arrives without one. DestroyModesForm replaces it with an empty function.
    FRouting.BindRigSnapshotConsumer(TMainRouting::rscModes, [this](const Model::RigControl::TRigSnapshot& ASnap, bool) {
        if (FModesForm)
            FModesForm->UpdateRigSnapshot(ASnap);
    });
    // Hands over the state the rig tab already has, so the console need not wait for the next
    // snapshot.
    if (auto* rig = FLinks.Neighbours.Tab())
        form.UpdateRigSnapshot(rig->GetCurrentSnapshot());
}

void TMainModesPart::OpenModesFromSwitches(Model::Switches::TModesStart AStart)
{
    if (!FModesForm)
        return;
    switch (AStart) {
    case Model::Switches::msNone:
        return;
    case Model::Switches::msArqData:
    case Model::Switches::msFreeDv:
        // Choosing a tab bypasses FToolWindows.Open, so the trace line is written here and the
        // snapshot is passed on as in the Open binding.
        if (FLinks.Trace)
            FLinks.Trace(QStringLiteral("open ") +
                         QString::fromLatin1(Model::MainMenu::ToolWindowName(Model::MainMenu::twModes)));
        if (auto* rig = FLinks.Neighbours.Tab())
            FModesForm->UpdateRigSnapshot(rig->GetCurrentSnapshot());
        if (AStart == Model::Switches::msArqData)
            FModesForm->OpenArqDataTab();
        else
            FModesForm->OpenFreeDvTab();
        return;
    case Model::Switches::msConsole:
        FToolWindows.Open(Model::MainMenu::twModes);
        return;
    }
}

// Does nothing without a console, so callers need no test of their own. The console, its window
// row and the stores stay, unlike in DestroyModesForm.
void TMainModesPart::DisableModesConsole()
{
    if (FModesForm)
        TMainLifecycle::Contained("disabling the operating modes", [this] { FModesForm->DisableAllModes(); });
}

void TMainModesPart::DestroyModesForm()
{
    // The console's destruction disables its modes again and frees its
    // controllers; then the stores it used.
    FRouting.BindRigSnapshotConsumer(TMainRouting::rscModes, {});
    FToolWindows.Unregister(Model::MainMenu::twModes);
    // Moving the pointer out leaves FModesForm null while the console is destroyed, so anything
    // called back meanwhile finds no console. Only OnLogQso is cleared, so no contact is logged
    // during teardown; the other handlers stay set, and a mode that ends now can still release its
    // rig lock.
    if (auto form = std::move(FModesForm)) {
        form->OnLogQso = {};
        form.reset();
    }
    // Released after the console, because its modems work on the backend's raw pointer.
    FCwAudioBackend.reset();
    // Each store is moved out before it is freed, so its accessor already returns null while the
    // store's destructor runs.
    auto arqStore = std::move(FArqStorage);
    arqStore.reset();
    auto store = std::move(FCwStorage);
    store.reset();
    auto freeDvStore = std::move(FFreeDvStorage);
    freeDvStore.reset();
}

View::Modes::TModesControllerFactories TMainModesPart::ModesControllerFactories()
{
    // The CW, FreeDV and ARQ modems reach the sound cards through one backend
    // that starts the sound system only when a tab first needs it.
    if (!FCwAudioBackend)
        FCwAudioBackend = std::make_shared<Service::CWModem::TLazyCwAudioBackend>(
            [] { return Platform::Audio::TAudioSystem::CreateDefault(); });
    // The lambdas below capture this shared pointer and not the part, so the backend lives as long
    // as any factory that holds them, even after FCwAudioBackend is reset.
    std::shared_ptr<Service::CWModem::TLazyCwAudioBackend> audio = FCwAudioBackend;
    View::Modes::TModesControllerFactories f;
    f.Cw = View::Modes::CwControllerFactory(
        [audio] { return std::make_unique<Service::CWModem::TCwModemService>(audio.get()); },
        [audio] { audio->Activate(); });
    View::Modes::TFreeDvControllerOptions fdv;
    fdv.Audio = audio.get();
    // A fresh environment is built on each call, because it is moved into the modem.
    fdv.MakeModem = [audio] {
        Service::FreeDVModem::TFreeDvModemEnvironment env;
        env.Audio = audio.get();
        return std::make_unique<Service::FreeDVModem::TFreeDVModemService>(QString(), std::move(env));
    };
    fdv.NeedAudio = [audio] { audio->Activate(); };
    fdv.BroadcastQso = &Service::RemoteLog::TRemoteLogServer::BroadcastFreeDvQsoPackets;
    f.FreeDv = View::Modes::FreeDvControllerFactory(std::move(fdv));
    View::Modes::TArqControllerOptions arq;
    arq.Audio = audio.get();
    arq.MakeModem = [audio] {
        Service::ArqModem::TArqModemEnvironment env;
        env.Audio = audio.get();
        return std::make_unique<Service::ArqModem::TArqModemService>(std::move(env));
    };
    arq.NeedAudio = [audio] { audio->Activate(); };
    arq.Broadcast = &Service::RemoteLog::TRemoteLogServer::BroadcastQsoLoggedPackets;
    f.Arq = View::Modes::ArqControllerFactory(std::move(arq));
    return f;
}

std::int64_t TMainModesPart::HandleModesLogQso(TContactRecord& ARec)
{
    // The FreeDV and ARQ tabs copy the contact over UDP after this returns; they
    // must not send the copy back to our own listener, which would log it twice.
    if (auto* fdv = FModesForm ? dynamic_cast<View::Modes::TModesFreeDvController*>(FModesForm->ModesFreeDV()) : nullptr)
        fdv->LocalBoundUdpPort = FLinks.LocalWsjtxPort ? FLinks.LocalWsjtxPort() : 0;
    // Both tabs get the current port at each contact, whichever of them logged it. The cast gives
    // null for a missing or different controller, which is then passed over.
    if (auto* arq = FModesForm ? dynamic_cast<View::Modes::TModesArqDataController*>(FModesForm->ModesArqData()) : nullptr)
        arq->SetLocalBoundUdpPort(FLinks.LocalWsjtxPort ? FLinks.LocalWsjtxPort() : 0);
    // LogContact tests for a logbook too, but returning here also skips ContactLogged.
    if (!FLinks.Neighbours.Log())
        return 0;
    // ARec goes by reference from the console down to the logbook, so changes made to it on the
    // way are visible to the caller.
    const std::int64_t id = FLinks.Neighbours.LogContact(ARec, Model::Routing::ModesSourceApp(ARec));
    // Called whatever the Id, so also after a contact that was not stored.
    if (FLinks.ContactLogged)
        FLinks.ContactLogged();
    return id;
}

void TMainModesPart::HandleModesRequestQsy(double AFreqKHz, const QString& ARigMode)
{
    if (auto* rig = FLinks.Neighbours.Tab())
        rig->QsyToSpot(AFreqKHz, ARigMode);
}

// The audio bridge's pause (NotifyDigitalModemActive with AnyDigitalModemActive)
// follows these flags once the bridge exists.
void TMainModesPart::HandleCwDecoderActiveChanged(bool AActive)
{
    // The flag is set before RigHoldChanged is called, because the bridge is told about the modems
    // from there; the other order would leave it with the previous state.
    FRouting.SetModemActive(TMainRouting::rhmCw, AActive);
    if (auto* rig = FLinks.Neighbours.Tab())
        rig->ModeLocks().SetMaintainCwMode(AActive);
    if (FLinks.RigHoldChanged)
        FLinks.RigHoldChanged();
}

void TMainModesPart::HandleFreeDvRigLockChanged(bool AActive, Model::FreeDvRigLock::TFreeDvRigLockPolicy APolicy)
{
    // The routing learns only whether the mode is active, while the rig tab also gets the policy,
    // on release as well.
    FRouting.SetModemActive(TMainRouting::rhmFreeDv, AActive);
    if (auto* rig = FLinks.Neighbours.Tab())
        rig->ModeLocks().SetMaintainFreeDvMode(AActive, APolicy);
    if (FLinks.RigHoldChanged)
        FLinks.RigHoldChanged();
}

void TMainModesPart::HandleArqRigLockChanged(bool AActive, Model::FreeDvRigLock::TFreeDvRigLockPolicy APolicy)
{
    // ARQ shares FreeDV's policy type but has a flag and a lock of its own, so each mode reports
    // its hold separately.
    FRouting.SetModemActive(TMainRouting::rhmArq, AActive);
    if (auto* rig = FLinks.Neighbours.Tab())
        rig->ModeLocks().SetMaintainArqMode(AActive, APolicy);
    if (FLinks.RigHoldChanged)
        FLinks.RigHoldChanged();
}
