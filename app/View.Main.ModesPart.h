#pragma once
// TMainModesPart: the main window's Modes console. It owns the CW, FreeDV and
// ARQ stores, the CW modem's sound cards and the console (hidden until opened, a child of the main
// window; the sound cards outlive every modem the console makes); it creates,
// wires and frees them, fills their tool-window and snapshot rows and handles the
// console's events: a logged contact goes to the logbook, a QSY to the rig tab,
// and a mode that takes or releases the rig holds the rig's mode and pauses the
// audio bridge. Every way the program lets go of the radio disables all its modes
// first. Its neighbours reach it through TLinks given at construction. Main
// thread only.
#include "Model.FreeDvRigLock.h"
#include "Model.Switches.h"
#include "View.Main.Neighbours.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;
class TMainRouting;
class TToolWindowHost;
namespace Storage {
class TConfigStorage;
class TArqDataStorage;
class TCwConversationStorage;
class TFreeDVStorage;
} // namespace Storage
namespace Service::ConfigSeams {
class IFCCLookupService;
}
namespace Service::CWModem {
class TLazyCwAudioBackend;
}
namespace View::Modes {
class TModesForm;
struct TModesControllerFactories;
} // namespace View::Modes

class TMainModesPart
{
public:
    using TContactRecord = Model::ContactLogSeams::TContactRecord;

    // What the part asks of its neighbours; each may return null.
    struct TLinks
    {
        TMainNeighbours Neighbours;
        // A contact of the console was logged (the lookup window's diagnostics).
        std::function<void()> ContactLogged;
        // A mode took or released the rig (the audio bridge's pause and buttons).
        std::function<void()> RigHoldChanged;
        std::function<void(const QString&)> Trace;
        // The port of this station's own WSJT-X listener, 0 while it does not run.
        std::function<int()> LocalWsjtxPort;
    };

    // AWindow: the console's parent (the main window).
    TMainModesPart(QWidget& AWindow, TToolWindowHost& AToolWindows, TMainRouting& ARouting, TLinks ALinks);
    ~TMainModesPart();
    TMainModesPart(const TMainModesPart&) = delete;
    TMainModesPart& operator=(const TMainModesPart&) = delete;

    // ---- creation and freeing (the main window's tables)
    void CreateCwStorage();
    void CreateFreeDvStorage();
    void CreateArqStorage();
    void CreateModesForm(Storage::TConfigStorage* AConfig, Service::ConfigSeams::IFCCLookupService* ALookup);
    void WireModesForm();
    void DestroyModesForm();
    // Disables all modes (close, destruction, a restore).
    void DisableModesConsole();

    // The console (hidden until opened) and the stores it uses.
    View::Modes::TModesForm* ModesForm() const { return FModesForm.get(); }
    Storage::TCwConversationStorage* CwStorage() const { return FCwStorage.get(); }
    Storage::TFreeDVStorage* FreeDvStorage() const { return FFreeDvStorage.get(); }
    Storage::TArqDataStorage* ArqStorage() const { return FArqStorage.get(); }
    // The console or one of its tabs as the start-up switches ask.
    void OpenModesFromSwitches(Model::Switches::TModesStart AStart);

private:
    // The tab controllers the console creates (those that exist).
    View::Modes::TModesControllerFactories ModesControllerFactories();
    // Its Id (0 or less: not logged, also when there is no logbook).
    std::int64_t HandleModesLogQso(TContactRecord& ARec);
    void HandleModesRequestQsy(double AFreqKHz, const QString& ARigMode);
    void HandleCwDecoderActiveChanged(bool AActive);
    void HandleFreeDvRigLockChanged(bool AActive, Model::FreeDvRigLock::TFreeDvRigLockPolicy APolicy);
    void HandleArqRigLockChanged(bool AActive, Model::FreeDvRigLock::TFreeDvRigLockPolicy APolicy);

    QWidget& FWindow;
    TToolWindowHost& FToolWindows;
    TMainRouting& FRouting;
    TLinks FLinks;
    std::unique_ptr<Storage::TCwConversationStorage> FCwStorage;
    std::unique_ptr<Storage::TFreeDVStorage> FFreeDvStorage;
    std::unique_ptr<Storage::TArqDataStorage> FArqStorage;
    std::shared_ptr<Service::CWModem::TLazyCwAudioBackend> FCwAudioBackend;
    std::unique_ptr<View::Modes::TModesForm> FModesForm;
};
