// The events that concern every part at once: a configuration change, and the
// stores around a restore, each visiting the parts in one fixed, traced order.
// Every step does nothing for a part that does not exist (yet).
#include "Model.Routing.h"
#include "Storage.ArqData.h"
#include "Storage.CwConversations.h"
#include "Storage.FreeDV.h"
#include "View.ControlHints.h"
#include "Service.FCCLookup.h"
#include "Service.Rigctld.h"
#include "Storage.BandActivity.h"
#include "Storage.CallsignCache.h"
#include "Storage.Config.h"
#include "Storage.RigMemory.h"
#include "View.BandActivity.h"
#include "View.BandActivityMap.h"
#include "View.CallsignLookup.h"
#include "View.Config.h"
#include "View.ContactLog.h"
#include "App.Paths.h"
#include "Storage.AudioRecording.h"
#include "View.AudioRecorder.h"
#include "View.Main.h"
#include "View.Modes.h"
#include "View.RigControl.h"
#include "View.RigMemory.h"
#include "View.SelfSpot.h"
#include "View.RigTelemetry.h"
#include "View.RigctldServer.h"

#include <QPushButton>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTabWidget>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcMain)

using Model::ContactLogSeams::IContactLogController;
using Model::ContactLogSeams::TContactRecord;
using Model::RigControl::TRigSnapshot;

namespace {

// How long a restore waits for work in flight that uses a store.
constexpr std::chrono::milliseconds KLiveWorkWait{15000};

} // namespace

// ---- configuration

void TMainForm::HandleConfigurationChanged()
{
    RefreshStationIdentity();
    FHelp.EnableHintsFromProfile();
    FBands.RefreshFromConfig();
    FLogbook.RefreshFromConfig();
    if (FRig.RigControl())
        FRig.RigControl()->RefreshFromConfig();
    if (View::Modes::TModesForm* modes = FModes.ModesForm())
        modes->RefreshFromConfig();
    FBands.RefreshVisibleSelfSpotForm();
    FLookup.RefreshDiagnostics();
}

// ---- the stores around a restore

void TMainForm::SuspendLiveStorage()
{
    if (!FRouting.BeginSuspend())
        return;
    const auto step = [this](const char* AName, const std::function<void()>& AFn) {
        Trace(QStringLiteral("suspend ") + QString::fromLatin1(AName));
        Contained(AName, AFn);
    };
    const auto suspendStore = [&](const char* AName, Storage::TStore* AStore) {
        if (AStore)
            step(AName, [AStore] { AStore->SuspendConnection(); });
    };
    // Nothing that ticks a part runs while the file is away, and work off the main
    // thread that is using a store finishes before the stores close.
    // Every timer of the window that ticks a part; the theme watcher touches no
    // store and keeps following the desktop.
    step("timers", [this] { FRouting.StopTimersForRestore({tmrBandActivity, tmrSolarWeather}); });
    step("work in flight", [this] {
        if (!FRouting.LiveWork().Suspend(KLiveWorkWait))
            qCWarning(lcMain) << "work using a store still runs after" << KLiveWorkWait.count() << "ms";
    });
    // 1. The recorder (a running recording is finalised and saved, playback
    //    stops); 2. the audio bridge.
    step("recorder", [this] { FAudio.StopRecorder(); });
    step("audio bridge", [this] { FAudio.StopBridge(); });
    // 3. The stores, the callsign cache first and the recordings store last where
    //    they exist.
    suspendStore("callsign cache", FLookup.CallsignCache());
    suspendStore("settings store", FSettingsStorage);
    suspendStore("logbook store", FLogbook.LogbookStore());
    suspendStore("quick-entry store", FLogbook.QuickLogStore());
    suspendStore("configuration store", FConfigStorage.get());
    suspendStore("memory store", FRig.RigMemoryStorage());
    suspendStore("recordings store", FAudio.RecordingStorage());
    // 4. The Modes console disables all modes; 5. the ARQ, FreeDV and CW stores.
    if (View::Modes::TModesForm* modes = FModes.ModesForm())
        step("modes", [modes] { modes->DisableAllModes(); });
    suspendStore("ARQ store", FModes.ArqStorage());
    suspendStore("FreeDV store", FModes.FreeDvStorage());
    suspendStore("CW store", FModes.CwStorage());
}

void TMainForm::ResumeLiveStorage()
{
    if (!FRouting.BeginResume())
        return;
    const auto step = [this](const char* AName, const std::function<void()>& AFn) {
        Trace(QStringLiteral("resume ") + QString::fromLatin1(AName));
        Contained(AName, AFn);
    };
    const auto resumeStore = [&](const char* AName, Storage::TStore* AStore) {
        if (AStore)
            step(AName, [AStore] { AStore->ResumeConnection(); });
    };
    // 1. The stores in suspend order (the callsign cache first; the recordings
    //    store, which then moves its recordings' paths into the local recordings
    //    folder, and the ARQ, FreeDV and CW stores last).
    resumeStore("callsign cache", FLookup.CallsignCache());
    resumeStore("settings store", FSettingsStorage);
    resumeStore("logbook store", FLogbook.LogbookStore());
    resumeStore("quick-entry store", FLogbook.QuickLogStore());
    resumeStore("configuration store", FConfigStorage.get());
    resumeStore("memory store", FRig.RigMemoryStorage());
    if (Storage::TAudioRecordingStorage* recordings = FAudio.RecordingStorage())
        step("recordings store", [recordings] {
            recordings->ResumeConnection();
            recordings->NormalizeRecordingPathsToRoot(App::Paths::GetRecordingsDir());
        });
    resumeStore("ARQ store", FModes.ArqStorage());
    resumeStore("FreeDV store", FModes.FreeDvStorage());
    resumeStore("CW store", FModes.CwStorage());
    // 2. The Modes console's configuration and conversations.
    if (View::Modes::TModesForm* modes = FModes.ModesForm())
        step("modes", [modes] {
            modes->RefreshFromConfig();
            modes->ReloadConversations();
        });
    step("identity", [this] { RefreshStationIdentity(); });
    // 4. The lookup window's display, history and diagnostics.
    if (FLookup.CallsignLookupForm())
        step("lookup window", [this] { FLookup.ReloadLookupWindow(); });
    step("hints", [this] { FHelp.EnableHintsFromProfile(); });
    // 6. The band-activity controller and its window's status pill.
    if (FBands.BandActivity())
        step("band activity", [this] { FBands.RefreshFromConfig(); });
    for (IContactLogController* c : {FLogbook.AttachedLogbook(), FLogbook.AttachedQuickLog()})
        if (c)
            step(c == FLogbook.AttachedLogbook() ? "logbook" : "quick-entry log", [c] {
                c->RefreshFromConfig();
                c->ReloadFromDatabase();
            });
    if (FRig.RigControl())
        step("rig tab", [this] { FRig.ReloadRigTab(); });
    if (TConfigForm* config = FHelp.ConfigForm(); config && config->isVisible())
        step("configuration window", [config] { config->ReloadAllFromStorage(); });
    if (View::RigMemory::TRigMemoryForm* memory = FRig.RigMemoryForm(); memory && memory->isVisible())
        step("memory window", [memory] { memory->ReloadForSearch(); });
    // 11-13. The recorder window, the rig-definition editor on the restored rigs
    //        folder, and the self-spot window.
    if (View::AudioRecorder::TAudioRecorderForm* recorder = FAudio.AudioRecorderForm())
        step("recorder window", [recorder] {
            recorder->LoadPersistedSettings();
            recorder->ReloadRecordingsGrid(0);
        });
    if (FServices.RigIniEditorForm())
        step("rig-definition editor",
             [this] { FServices.AttachRigIniEditorFolder(FRig.CurrentRigSnapshot().RigModel); });
    if (View::SelfSpot::TSelfSpotForm* selfSpot = FBands.SelfSpotForm();
        selfSpot && selfSpot->isVisible() && FRig.RigControl())
        step("self-spot window", [this] { FBands.RefreshVisibleSelfSpotForm(); });
    step("work in flight", [this] { FRouting.LiveWork().Resume(); });
    step("timers", [this] { FRouting.RestartTimersAfterRestore(); });
}
