// The main window's creation and destroy tables: which part is built in which
// stage and freed in which place. The lifecycle unit runs them.
#include "View.Main.h"

#include "Service.ExternalServiceClient.h"
#include "Service.FCCLookup.h"
#include "Storage.BandActivity.h"
#include "Storage.Config.h"
#include "View.RigControl.h"

#include <QTimer>

#include <utility>

namespace {

// Progress and status text reported at the start of each stage.
constexpr TCreationStage KCreationStages[] = {
    {0.18, "Opening local SQLite station && cache databases..."},
    {0.48, "Initializing Global Band Activity map && spot feeds..."},
    {0.64, "Binding Contact Logbook && Rig Quick-Entry controllers..."},
    {0.80, "Starting Corrix CAT, SDRplay Panadapter && Solar Weather..."},
    {0.93, "Applying console theme && responsive layout..."},
};

} // namespace

// Each row holds a stage number, a name, a creation function and a wiring function, or nullptr
// where there is nothing to connect. Row order carries the dependencies: FConfigStorage comes
// before FLookupService because that row passes on the store's raw pointer, and FRigMemoryStorage
// comes before FRigMemoryForm. A new row belongs below the rows whose objects it reads. The
// lambdas capture nothing and reach the window through F, which lets the table be constexpr.
void TMainForm::FormCreate()
{
    // The building order. Each part that arrives adds its row in its place: the
    // creation (with its one attach call) and the wiring of its notifications.
    // Subsystems that do not exist yet have no row.
    static constexpr TCreationStep<TMainForm> KCreationSteps[] = {
        {0, "window", &TMainForm::CreateWindowFrame, nullptr},
        {1, "FCache", [](TMainForm& F) { F.FLookup.CreateCallsignCache(); }, nullptr},
        // Every store opens the shared database file of the data folder.
        {1, "FConfigStorage", [](TMainForm& F) { F.FConfigStorage = std::make_unique<Storage::TConfigStorage>(QString()); },
         nullptr},
        {1, "FLookupService",
         [](TMainForm& F) { F.FLookup.CreateLookupService(F.FOptions.ServiceBaseUrl, F.FConfigStorage.get()); },
         nullptr},
        {1, "state", [](TMainForm& F) { F.FUiState.Reset(QRect(F.x(), F.y(), F.width(), F.height())); }, nullptr},
        {2, "FBandActivity",
         [](TMainForm& F) {
             // The configuration store from stage 1 is handed over as a raw pointer;
             // FConfigStorage keeps the ownership, so the store has to outlive the band activity.
             // FormDestroy frees them in that order.
             F.FBands.CreateBandActivity(F.tmrBandActivity, F.FConfigStorage.get());
             // A borrowed pointer to the store that the band-activity part holds, so it can be
             // read only after the creation above. Later rows pass it on to the lookup window, the
             // recorder, the rig tab and others, and the splitter row right below dereferences it
             // without a test. Moving such a row above this one would hand it a pointer that is
             // not set yet.
             F.FSettingsStorage = F.FBands.SettingsStorage();
         },
         nullptr},
        {2, "splitter ratios", [](TMainForm& F) { F.FUiState.LoadSplitterRatios(*F.FSettingsStorage); }, nullptr},
        {3, "FContactLog", [](TMainForm& F) { F.FLogbook.CreateContactLog(F.FConfigStorage.get()); }, nullptr},
        {3, "FRigQuickLog", [](TMainForm& F) { F.FLogbook.CreateRigQuickLog(F.FConfigStorage.get()); },
         [](TMainForm& F) { F.FLogbook.WireContactLogs(); }},
        {3, "FCallsignLookupForm", [](TMainForm& F) { F.FLookup.CreateCallsignLookupForm(F.FSettingsStorage); },
         nullptr},
        {4, "FRigTelemetryForm", [](TMainForm& F) { F.FRig.CreateRigTelemetryForm(); },
         [](TMainForm& F) { F.FRig.WireRigTelemetryForm(); }},
        {4, "FRigMemoryStorage", [](TMainForm& F) { F.FRig.CreateRigMemoryStorage(); }, nullptr},
        {4, "FRigMemoryForm",
         [](TMainForm& F) { F.FRig.CreateRigMemoryForm(F.FConfigStorage.get(), F.FLookup.ServiceClient()); },
         [](TMainForm& F) { F.FRig.WireRigMemoryForm(); }},
        {4, "FSelfSpotForm",
         [](TMainForm& F) { F.FBands.CreateSelfSpotForm(F.FSettingsStorage, F.FConfigStorage.get()); },
         [](TMainForm& F) { F.FBands.WireSelfSpotForm(); }},
        {4, "FAudioRecorder",
         [](TMainForm& F) { F.FAudio.CreateRecorder({F.FSettingsStorage, F.FConfigStorage.get(), F.FLookup.LookupService()}); },
         [](TMainForm& F) { F.FAudio.WireRecorder(); }},
        {4, "FQuillAudioBridge", [](TMainForm& F) { F.FAudio.CreateBridge(); },
         [](TMainForm& F) { F.FAudio.WireBridge(F.FSettingsStorage); }},
        {4, "FRigService", [](TMainForm& F) { F.FRig.CreateRigService(); }, nullptr},
        {4, "FRigControl",
         [](TMainForm& F) {
             // The tab's row stands after FRigService and before the rigctld server. Handlers that
             // may run at other times, such as HandleConfigurationChanged, test FRig.RigControl()
             // for null before using it.
             F.FRig.CreateRigControl(F.tabRigControl, F.FSettingsStorage, F.FConfigStorage.get(), F.FOptions.Arguments);
         },
         [](TMainForm& F) {
             // This wiring uses FRig.RigControl() without a null test, so it relies on the
             // creation of the same row having succeeded. The callback set below captures the
             // window by reference, so the rig tab must not outlive the window; FormDestroy frees
             // the tab from the window's destructor, which keeps to that.
             F.FRig.WireRigControl(F.tmrSolarWeather, F.tmrBandActivity);
             // The panadapter card's size is the window layout's: a toggle lays it out again.
             F.FRig.RigControl()->OnPanLayoutChanged = [&F] { F.FResponsiveLayout.ApplyResponsiveLayout(); };
         }},
        {4, "FRigctldServer", [](TMainForm& F) { F.FRig.CreateRigctldServer(F.FSettingsStorage); },
         [](TMainForm& F) { F.FRig.WireRigctldServer(); }},
        {4, "FRemoteLogServer", [](TMainForm& F) { F.FLogbook.CreateRemoteLogServer(); },
         [](TMainForm& F) { F.FLogbook.WireRemoteLogServer(F.FSettingsStorage); }},
        {4, "FRigIniEditorForm", [](TMainForm& F) { F.FServices.CreateRigIniEditor(); },
         [](TMainForm& F) { F.FServices.WireRigIniEditor(); }},
        {4, "FUpdateService", [](TMainForm& F) { F.FServices.CreateUpdate(F.FSwitches.UpdateManifest); },
         [](TMainForm& F) { F.FServices.WireUpdate(); }},
        {4, "FCwStorage", [](TMainForm& F) { F.FModes.CreateCwStorage(); }, nullptr},
        {4, "FFreeDvStorage", [](TMainForm& F) { F.FModes.CreateFreeDvStorage(); }, nullptr},
        {4, "FArqStorage", [](TMainForm& F) { F.FModes.CreateArqStorage(); }, nullptr},
        {4, "FModesForm", [](TMainForm& F) { F.FModes.CreateModesForm(F.FConfigStorage.get(), F.FLookup.LookupService()); },
         [](TMainForm& F) { F.FModes.WireModesForm(); }},
        {4, "FBackupService", [](TMainForm& F) { F.FServices.CreateBackupRestore(F.FSettingsStorage); },
         [](TMainForm& F) { F.FServices.WireBackupRestore(); }},
        {4, "FAboutForm", [](TMainForm& F) { F.FHelp.CreateAboutForm(); },
         [](TMainForm& F) { F.FHelp.WireAboutForm(F.FServices.UpdateService() != nullptr); }},
        {4, "FConfigForm",
         [](TMainForm& F) {
             // The store and the lookup service come from stage 1 and are not owned by the window
             // that receives them. FormDestroy matches this: FHelp's windows go in the "tool
             // windows" step, before FLookupService and FConfigStorage.
             F.FHelp.CreateConfigForm(F.FConfigStorage.get(), F.FLookup.LookupService(), F.FLookup.ServiceClient());
         },
         [](TMainForm& F) { F.FHelp.WireConfigForm(); }},
        {4, "FHelpForm", [](TMainForm& F) { F.FHelp.CreateHelp(F.FSettingsStorage); },
         [](TMainForm& F) { F.FHelp.WireHelp(); }},
        {4, "help requests", [](TMainForm& F) { F.FHelp.WireHelpRequests(); }, nullptr},
        {4, "FHintManager", [](TMainForm& F) { F.FHelp.CreateHintManager(); }, nullptr},
        {4, "hints", [](TMainForm& F) { F.FHelp.EnableHintsFromProfile(); }, nullptr},
        {4, "identity", &TMainForm::RefreshStationIdentity, nullptr},
        {4, "FThemeMode",
         [](TMainForm& F) {
             // Without a settings store the mode is "system", the same value LoadSetting gets as
             // its second argument. The stored mode and the start-up switch are passed side by
             // side, and InitThemeMode settles which one counts. The row has to stay ahead of
             // "window look" in stage 5.
             F.FTheme.InitThemeMode(F.FSettingsStorage ? F.FSettingsStorage->LoadSetting(QStringLiteral("theme_mode"),
                                                                                         QStringLiteral("system"))
                                                       : QStringLiteral("system"),
                                    F.FSwitches.Theme);
         },
         nullptr},
        {5, "window look", &TMainForm::ApplyStartupLook, nullptr},
        {5, "FUiStateRestored", [](TMainForm& F) { F.FUiState.MarkRestored(); }, nullptr},
        {5, "spot refresh", [](TMainForm& F) { F.FBands.StartSpotRefresh(); }, nullptr},
        {5, "shutdown state", [](TMainForm& F) { F.FLifecycle.ResetShutdownState(); }, nullptr},
    };
    // The end of stage 5 depends on its order too: the state is marked restored after the start-up
    // look is applied, the spot refresh starts after the rows that build the parts, and the
    // shutdown state is reset last.
    FLifecycle.RunCreation(*this, KCreationStages, KCreationSteps);
}

// Called from the destructor, so it follows the graceful, the immediate and the installer close
// alike. Work that needs living parts comes first: modes off, window state, exit maintenance.
// After that users go before what they use, for example FRigMemoryForm before FRigMemoryStorage,
// with the configuration store and the callsign cache at the end. Following a graceful close some
// steps run a second time, so a step added here must tolerate that.
void TMainForm::FormDestroy()
{
    // The freeing order: roughly the reverse of creation. Each step clears its field
    // before freeing the object and is skipped when the object does not exist.
    static constexpr TDestroyStep<TMainForm> KDestroySteps[] = {
        {"modes off", [](TMainForm& F) { F.FModes.DisableModesConsole(); }},
        {"window state", &TMainForm::DestroySaveUiState},
        {"exit maintenance", &TMainForm::RunExitMaintenance},
        {"timers",
         [](TMainForm& F) {
             // Stopped before the first part is freed, so that no tick reaches a part that is
             // gone. After a graceful close they are already stopped, and stopping a QTimer again
             // does nothing.
             for (QTimer* t : {F.FTheme.Watcher(), F.tmrBandActivity, F.tmrSolarWeather})
                 if (t)
                     t->stop();
         }},
        {"FHintManager", [](TMainForm& F) { F.FHelp.DestroyHintManager(); }},
        {"queued theme switch", [](TMainForm& F) { F.FTheme.DropQueuedSwitch(); }},
        {"FRemoteLogServer", [](TMainForm& F) { F.FLogbook.DestroyRemoteLogServer(); }},
        {"FModesForm", [](TMainForm& F) { F.FModes.DestroyModesForm(); }},
        {"FQuillAudioBridge", [](TMainForm& F) { F.FAudio.DestroyBridge(); }},
        {"FAudioRecorder", [](TMainForm& F) { F.FAudio.DestroyRecorder(); }},
        {"FRigctldServer", [](TMainForm& F) { F.FRig.DestroyRigctldServer(); }},
        {"FRigControl", [](TMainForm& F) { F.FRig.DestroyRigControl(); }},
        {"FSelfSpotForm", [](TMainForm& F) { F.FBands.DestroySelfSpotForm(); }},
        {"FRigMemoryForm", [](TMainForm& F) { F.FRig.DestroyRigMemoryForm(); }},
        {"FRigMemoryStorage", [](TMainForm& F) { F.FRig.DestroyRigMemoryStorage(); }},
        {"FRigTelemetryForm", [](TMainForm& F) { F.FRig.DestroyRigTelemetryForm(); }},
        {"FUpdateService", [](TMainForm& F) { F.FServices.DestroyUpdate(); }},
        {"FHelpForm", [](TMainForm& F) { F.FHelp.DestroyHelp(); }},
        {"FBackupService", [](TMainForm& F) { F.FServices.DestroyBackupRestore(); }},
        {"tool windows",
         [](TMainForm& F) {
             // Registrations go before the windows, because their callbacks can hold raw window
             // pointers, as the theme callback in CreateSelfSpotForm does. The self-spot window
             // has already unregistered itself in its own step.
             F.FToolWindows.UnregisterAll();
             F.FHelp.DestroyWindows();
         }},
        {"FCallsignLookupForm", [](TMainForm& F) { F.FLookup.DestroyCallsignLookupForm(); }},
        {"FRigQuickLog", [](TMainForm& F) { F.FLogbook.DestroyRigQuickLog(); }},
        {"FContactLog", [](TMainForm& F) { F.FLogbook.DestroyContactLog(); }},
        {"FLookupService", [](TMainForm& F) { F.FLookup.DestroyLookupService(); }},
        {"FBandActivity",
         [](TMainForm& F) {
             // Cleared first because the store goes away with the band activity, and the pointer
             // would dangle. Steps that need the settings store, such as saving the window state,
             // must therefore stay above this one.
             F.FSettingsStorage = nullptr;
             F.FBands.DestroyBandActivity();
         }},
        {"FConfigStorage", [](TMainForm& F) { std::exchange(F.FConfigStorage, nullptr).reset(); }},
        {"FCache", [](TMainForm& F) { F.FLookup.DestroyCallsignCache(); }},
    };
    // In the FConfigStorage step above, std::exchange empties the field before reset() frees the
    // store, so code reached during the freeing sees null and not a half-destroyed object.
    FLifecycle.RunDestruction(*this, KDestroySteps);
}
