#pragma once
// The rig tab's connection toolbar: slot, model, port (a typed device path or
// endpoint, and the custom TCP endpoint dialog), baud, lines, poll rate and
// extended CAT, connect and disconnect, "Sync Log", and the import and reload of
// rig definitions. Main thread only; part of TRigControlController, whose state
// and slot configuration it reaches.
#include <QString>

#include <functional>

namespace Model::RigControl {
struct TCorrixSlotConfig;
}

namespace View::RigControl {

class TRigControlController;

class TRigTabToolbar
{
public:
    explicit TRigTabToolbar(TRigControlController& ATab) : T(ATab) {}
    TRigTabToolbar(const TRigTabToolbar&) = delete;
    TRigTabToolbar& operator=(const TRigTabToolbar&) = delete;

    void HandleSlotChanged();
    void HandleModelChanged();
    void HandleSerialParamChanged();
    void HandleScanPortsClick();
    void HandlePollRateChanged();
    void HandleExtMetersChanged();
    void HandleConnectClick();
    void HandleSyncToLogClick();
    // Copies a rig-definition file into the rigs folder and reloads; ADone gets
    // the outcome and the message to show (on the main thread).
    void ImportRigIniFile(const QString& ASourcePath, const QString& AOriginalFileName,
                          std::function<void(bool AOk, const QString& AStatusMsg)> ADone);
    void ReloadRigDefinitions(const QString& ASelectRigName);
    // One raw CAT command, handed to the service exactly as typed (the service
    // trims it); a blank one is dropped. Returns why the service refused it,
    // empty when queued or dropped, for the console that typed it.
    QString SendRawCatCommand(const QString& ACmd);

    // The port combo takes a typed device path or endpoint (once, at construction).
    void SetupPortEntry();
    // The last port text chosen that is not the custom TCP entry.
    QString& LastValidPortText() { return FLastValidPortText; }

private:
    // A connected rig reconnects with the configuration; otherwise the standby
    // model shows in the tab's copy.
    void ApplyConfiguration(const Model::RigControl::TCorrixSlotConfig& AConfig, const QString& AStandbyModel);
    void ApplySerialParamsFromControls();
    void HandlePortTyped();
    void RescanComPorts();

    TRigControlController& T;
    QString FLastValidPortText;
    // A message box takes the focus, which ends the port's editing once more.
    bool FPortTyping = false;
};

} // namespace View::RigControl
