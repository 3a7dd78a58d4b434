#pragma once
// TMainRigPart: the main window's rig. It owns the rig control service (made
// before the rig tab, which only borrows it, and freed after the tab), the rig
// tab's controller, the memory store and the memory presets window, the
// telemetry window, and the rigctld server with its window; it creates, wires
// and frees them, fills their tool-window and snapshot rows, paints the rig tab's
// owner-drawn cards, ticks the tab from the solar and band-activity timers and
// handles the tab's events: the VFO saved as a memory, a memory recalled or
// saved in its window, a rig profile saved. The tab's events that concern the
// logbook, the self-spot window and the band activity go to TLinks given at
// construction. Main thread only, except a rigctld client's PTT release, which
// goes straight to the service from the client's thread.
#include "Model.RigControl.Records.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTimer;
class QWidget;
class TConfigForm;
class TMainRouting;
class TToolWindowHost;
namespace Model::BandActivity {
struct TBandSpot;
}
namespace Storage {
class TBandActivityStorage;
class TConfigStorage;
class TRigMemoryStorage;
} // namespace Storage
namespace Service::RigConsole {
class IExternalServiceClient;
}
namespace Service::RigControl {
class TRigControlService;
}
namespace Service::Rigctld {
class TRigctldServer;
}
namespace View::RigControl {
class TRigControlController;
}
namespace View::RigMemory {
class TRigMemoryForm;
}
namespace View::RigTelemetry {
class TRigTelemetryForm;
}
namespace View::RigctldServer {
class TRigctldServerForm;
}

class TMainRigPart
{
public:
    using TRigSnapshot = Model::RigControl::TRigSnapshot;
    using TRigMemoryPreset = Model::RigControl::TRigMemoryPreset;
    // The rig tab's VFO for the contact logs: frequency, band, mode, power.
    using TRigLogEvent =
        std::function<void(double AFreqKHz, const QString& ABand, const QString& AMode, const QString& APowerWatts)>;

    // What the part asks of its neighbours; each may be empty.
    struct TLinks
    {
        // The rig tab's "send to log" and its live VFO (the contact logs).
        TRigLogEvent SendToLog;
        TRigLogEvent TelemetryChanged;
        // A spot double-clicked in the rig tab's activity grid.
        std::function<void(const Model::BandActivity::TBandSpot&)> SpotLookup;
        // A visible self-spot window takes the current snapshot again.
        std::function<void()> RefreshVisibleSelfSpotForm;
        // The configuration window; null before it exists.
        std::function<TConfigForm*()> ConfigForm;
        // The band activity's spots and refresh button to the rig tab, once the
        // tab is wired.
        std::function<void()> WireSpotRouting;
    };

    // AWindow: the parent of the tool windows (the main window).
    TMainRigPart(QWidget& AWindow, TToolWindowHost& AToolWindows, TMainRouting& ARouting, TLinks ALinks);
    ~TMainRigPart();
    TMainRigPart(const TMainRigPart&) = delete;
    TMainRigPart& operator=(const TMainRigPart&) = delete;

    // ---- creation and freeing (the main window's tables)
    void CreateRigTelemetryForm();
    void WireRigTelemetryForm();
    void CreateRigMemoryStorage();
    // AServiceClient: the repeater directory import's (not owned).
    void CreateRigMemoryForm(Storage::TConfigStorage* AConfig,
                             Service::RigConsole::IExternalServiceClient* AServiceClient);
    void WireRigMemoryForm();
    void CreateRigService();
    // ARigPage: the tab page that holds the rig tab's controls.
    void CreateRigControl(QWidget* ARigPage, Storage::TBandActivityStorage* ASettings, Storage::TConfigStorage* AConfig,
                          const QStringList& AArguments);
    // Starts ASolarTimer; both timers also tick the rig tab.
    void WireRigControl(QTimer* ASolarTimer, QTimer* ABandActivityTimer);
    void CreateRigctldServer(Storage::TBandActivityStorage* ASettings);
    void WireRigctldServer();
    void DestroyRigctldServer();
    void DestroyRigControl();
    void DestroyRigMemoryForm();
    void DestroyRigMemoryStorage();
    void DestroyRigTelemetryForm();

    // The rig tab's controller, and the rig control service it uses.
    View::RigControl::TRigControlController* RigControl() const { return FRigControl.get(); }
    Service::RigControl::TRigControlService* RigControlService() const { return FRigService.get(); }
    Storage::TRigMemoryStorage* RigMemoryStorage() const { return FRigMemoryStorage.get(); }
    View::RigMemory::TRigMemoryForm* RigMemoryForm() const { return FRigMemoryForm.get(); }
    Service::Rigctld::TRigctldServer* RigctldServer() const { return FRigctldServer.get(); }
    // The rig state the tool windows are opened with (the default without a rig tab).
    TRigSnapshot CurrentRigSnapshot() const;
    // The rig tab after a restore: the restored rigs folder's definitions and the
    // configuration. Only with a rig tab.
    void ReloadRigTab();

private:
    // The snapshot rows of the part's windows and the rig tab's events.
    void WireRigRouting();
    // The VFO as a memory preset (the display's "+ Save Mem").
    void SaveVfoAsMemoryPreset();
    // The memory window's recall and save.
    void HandleMemoryRecall(const TRigMemoryPreset& APreset);
    void HandleMemoryPresetSaved(const TRigMemoryPreset& APreset);
    void HandleRigProfileSaved();
    void OpenRigMemoryWindow();
    void ToggleRigMemoryWindow();

    QWidget& FWindow;
    TToolWindowHost& FToolWindows;
    TMainRouting& FRouting;
    TLinks FLinks;
    std::unique_ptr<Storage::TRigMemoryStorage> FRigMemoryStorage;
    std::unique_ptr<View::RigMemory::TRigMemoryForm> FRigMemoryForm;
    std::unique_ptr<View::RigTelemetry::TRigTelemetryForm> FRigTelemetryForm;
    // Declared before the tab that uses it, so that it is freed after it.
    std::unique_ptr<Service::RigControl::TRigControlService> FRigService;
    std::unique_ptr<View::RigControl::TRigControlController> FRigControl;
    // The rigctld server and its window; the window never owns the server.
    std::unique_ptr<Service::Rigctld::TRigctldServer> FRigctldServer;
    std::unique_ptr<View::RigctldServer::TRigctldServerForm> FRigctldForm;
};
