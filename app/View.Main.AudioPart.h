#pragma once
// TMainAudioPart: the main window's recorder and audio bridge. It owns the sound
// system, the recordings store, the recorder and its window (before the bridge,
// whose tap feeds the recorder while the bridge runs with its recorder feed on),
// the bridge and its window; it creates, wires, stops and frees them, fills their
// tool-window rows and snapshot rows, and handles their events: the bridge's PTT
// and shared CAT line go to the rig service, the recorder asks the logbook for
// the contact about to be logged and logs a recording as a contact. Its
// neighbours reach it through TLinks given at construction. Main thread only,
// except the bridge's callbacks (their own threads, as noted).
#include "Model.StatusBanners.h"
#include "View.Main.Neighbours.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWidget;
class TMainRouting;
class TToolWindowHost;
namespace Storage {
class TAudioRecordingStorage;
class TBandActivityStorage;
class TConfigStorage;
class TContactLogStorage;
} // namespace Storage
namespace Service::ConfigSeams {
class IFCCLookupService;
}
namespace Platform::Audio {
class TAudioSystem;
}
namespace Service::QuillAudioBridge {
class TQuillAudioBridgeService;
}
namespace Service::AudioRecorder {
class TAudioRecorderService;
}
namespace View::QuillAudio {
class TQuillAudioForm;
}
namespace View::AudioRecorder {
class TAudioRecorderForm;
}

class TMainAudioPart
{
public:
    using TContactRecord = Model::ContactLogSeams::TContactRecord;
    using IContactLogController = Model::ContactLogSeams::IContactLogController;

    // What the part asks of its neighbours; each may return null (the neighbour
    // does not exist yet, or no more).
    struct TLinks
    {
        // The sound system (default: the real one).
        std::function<std::unique_ptr<Platform::Audio::TAudioSystem>()> MakeAudioSystem;
        TMainNeighbours Neighbours;
        // The Contact Log tab is the one shown.
        std::function<bool()> LogTabSelected;
        // The banner's "Audio Rec" button: enabled once the recorder exists, and
        // its text and kind.
        std::function<void()> EnableRecorderButton;
        // The banner's "Audio EQ" button: enabled once the bridge window exists.
        std::function<void()> EnableBridgeButton;
        std::function<void(const Model::StatusBanners::TBannerButton&)> ShowRecorderButton;
        // The banner's and the rig tab's bridge buttons, after a bridge change.
        std::function<void()> RefreshBridgeButtons;
    };
    // The stores and services the recorder window uses (not owned).
    struct TRecorderStores
    {
        Storage::TBandActivityStorage* Settings = nullptr;
        Storage::TConfigStorage* Config = nullptr;
        Service::ConfigSeams::IFCCLookupService* Lookup = nullptr;
    };

    // AWindow: the parent of both windows (the main window).
    TMainAudioPart(QWidget& AWindow, TToolWindowHost& AToolWindows, TMainRouting& ARouting, TLinks ALinks);
    ~TMainAudioPart();
    TMainAudioPart(const TMainAudioPart&) = delete;
    TMainAudioPart& operator=(const TMainAudioPart&) = delete;

    // ---- creation, wiring, stops and freeing (the main window's tables)
    void CreateRecorder(const TRecorderStores& AStores);
    void WireRecorder();
    // Stops a recording (it is saved) and any playback.
    void StopRecorder();
    void DestroyRecorder();
    void CreateBridge();
    void WireBridge(Storage::TBandActivityStorage* ASettings);
    // Unkeys and joins the audio threads.
    void StopBridge();
    void DestroyBridge();

    // ---- what the window's other parts ask
    Service::QuillAudioBridge::TQuillAudioBridgeService* QuillAudioBridge() const { return FQuillAudioBridge.get(); }
    View::QuillAudio::TQuillAudioForm* QuillAudioForm() const { return FQuillAudioForm.get(); }
    Storage::TAudioRecordingStorage* RecordingStorage() const { return FRecordingStorage.get(); }
    Service::AudioRecorder::TAudioRecorderService* AudioRecorder() const { return FAudioRecorder.get(); }
    View::AudioRecorder::TAudioRecorderForm* AudioRecorderForm() const { return FAudioRecorderForm.get(); }
    // A recording or a paused one, by the recorder's last telemetry (the menu).
    bool Recording() const;
    // The same as the recorder reports it now (the update offer's warning).
    bool RecorderBusy() const;
    // The bridge's pause follows the modes that hold the rig.
    void NotifyBridgeOfModems();
    // The recorder hears the bridge's tap exactly while the bridge runs with its
    // recorder feed on.
    void SyncRecorderFeed();
    // The bridge buttons' texts and kind for the bridge's state.
    Model::StatusBanners::TBridgeButtons BridgeButtons() const;
    // The "Audio Rec" button again for the last telemetry (a theme change).
    void RefreshRecorderButton();
    // Each contact logged in the log tab or the rig quick log, for the recording
    // in progress.
    void ForwardLogContactToRecorder(const TContactRecord& AContact);
    // The bridge's shared-line request (true: RTS) as the rig service's (true:
    // DTR); false without a rig.
    bool HandleBridgeSharedSerialLine(bool AUseRts, bool ALevelHigh);

private:
    // The recorder window with the current rig snapshot.
    void OpenAudioRecorderWindow();
    void ToggleAudioRecorderWindow();
    void HandleRecorderBannerTelemetry(const Model::StatusBanners::TAudioLiveTelemetry& ATelemetry);
    // The contact the operator is about to log (the recorder's metadata).
    TContactRecord HandleRecorderPullLiveQsoDraft() const;
    // Its Id (0 or less: not logged, also when there is no logbook).
    std::int64_t HandleRecorderLogRecordingAsQso(TContactRecord& ARec);
    // The bridge's PTT request: the rig service's data-audio PTT or its PTT;
    // nothing without a rig console. Any thread.
    void HandleBridgeRigPtt(bool ATransmit, bool AUseDataAudioTx1);
    // The bridge's recorder tap, on the bridge's receive thread.
    void HandleBridgeRecorderTap(const std::vector<std::int16_t>& APostEqRx, const std::vector<std::int16_t>& APcMicTx,
                                 int AFrameCount, int ASampleRate, bool AIsTransmitting);
    // The rig tab's "Audio EQ" button: starts or stops the bridge, or opens its
    // window when that fails.
    void ToggleBridgeQuick();
    void RefreshBridgeButtons() const;

    QWidget& FWindow;
    TToolWindowHost& FToolWindows;
    TMainRouting& FRouting;
    TLinks FLinks;
    std::unique_ptr<Platform::Audio::TAudioSystem> FAudioSystem;
    std::unique_ptr<Storage::TAudioRecordingStorage> FRecordingStorage;
    std::unique_ptr<Service::AudioRecorder::TAudioRecorderService> FAudioRecorder;
    std::unique_ptr<View::AudioRecorder::TAudioRecorderForm> FAudioRecorderForm;
    // The recorder's last telemetry (the menu's recording state).
    Model::StatusBanners::TAudioLiveTelemetry FRecorderTelemetry;
    std::unique_ptr<Service::QuillAudioBridge::TQuillAudioBridgeService> FQuillAudioBridge;
    std::unique_ptr<View::QuillAudio::TQuillAudioForm> FQuillAudioForm;
};
