// Requests that concern the whole program: the audio buttons' states and the
// windows the start-up switches open after the first show.
#include "Model.Config.h"
#include "View.ControlHints.h"
#include "Service.AudioRecorder.h"
#include "Service.QuillAudioBridge.h"
#include "Service.RigControl.h"
#include "Storage.Config.h"
#include "View.Chrome.h"
#include "View.Config.h"
#include "View.Main.h"

#include <QCursor>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcMain)

using namespace Model::MainMenu;
using Model::ShellSeams::TQuillUpdateManifest;

void TMainForm::RefreshAudioBannerButtons()
{
    FAudio.SyncRecorderFeed();
    FChrome.ShowBridgeButtons(FAudio.BridgeButtons());
}

void TMainForm::RunSwitchOpenedWindows()
{
    if (FLifecycle.Destroying() || FLifecycle.Ending())
        return;
    // Modal: the windows of the switches below open once it is closed.
    if (FSwitches.OpenConfig && FHelp.ConfigForm())
        FHelp.OpenConfigScreen(0);
    if (FSwitches.OpenLookup)
        FToolWindows.Open(twCallsignLookup);
    if (FSwitches.OpenBandActivity)
        FToolWindows.Open(twBandActivity);
    FModes.OpenModesFromSwitches(FSwitches.Modes);
    if (FSwitches.OpenAudioBridge)
        FToolWindows.Open(twAudioBridge);
    if (FSwitches.CheckUpdateNow)
        FServices.CheckForUpdateFromSwitch();
}
