// The main window's doors to its tool windows: the program state the hamburger
// menu shows, the menu's commands, the keyboard shortcuts, the tool tabs, the
// rig-definition import and opening web pages.
#include "App.Paths.h"
#include "Model.Product.h"
#include "Service.QuillAudioBridge.h"
#include "Service.RigControl.h"
#include "Service.RemoteLog.h"
#include "Service.Rigctld.h"
#include "View.About.h"
#include "View.Chrome.h"
#include "View.Config.h"
#include "View.ElidedLabel.h"
#include "View.Main.h"
#include "View.RigControl.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

// Tool windows are reached by index: the state snapshot asks FToolWindows about each TToolWindow
// value, and a matched shortcut toggles or opens a window by the same values. Menu entries that
// need more than a window are handed to the part that does the work. A key press runs from
// keyPressEvent through KeyDown to MatchShortcut, and KeyDown's result decides whether the base
// class still gets the event. Messages and web addresses leave through the hooks in FOptions when
// those are set, otherwise through Qt's message box and desktop services.
Q_DECLARE_LOGGING_CATEGORY(lcMain)

using namespace Model::MainMenu;

// Collects plain values from the parts as they are at this call, so the caller needs a new
// snapshot after any change. A service that does not exist reads as false, and its port as 0.
TMenuProgramState TMainForm::MenuProgramState() const
{
    TMenuProgramState s;
    for (int i = 0; i < twCount; ++i) {
        s.WindowExists[i] = FToolWindows.Window(TToolWindow(i)) != nullptr;
        s.WindowVisible[i] = FToolWindows.IsVisible(TToolWindow(i));
    }
    s.RigServiceExists = bool(FRig.RigControlService());
    s.RigTabExists = FRig.RigControl() != nullptr;
    s.BandActivityExists = FBands.BandActivity() != nullptr;
    s.RigctldActive = FRig.RigctldServer() && FRig.RigctldServer()->IsActive();
    // Read whenever the server object exists, also while RigctldActive is false, so the two fields
    // belong together.
    s.RigctldPort = FRig.RigctldServer() ? FRig.RigctldServer()->BoundPort() : 0;
    s.RemoteLogActive = FLogbook.RemoteLogServer() && FLogbook.RemoteLogServer()->IsActive();
    const auto* bridge = FAudio.QuillAudioBridge();
    s.BridgeRunning = bridge && bridge->IsRunning();
    s.RecorderRecording = FAudio.Recording();
    s.BridgeTransmitting = bridge && bridge->IsTransmitting();
    const Model::ShellSeams::IUpdateService* update = FServices.UpdateService();
    s.UpdateServiceExists = update != nullptr;
    // A form held by its own part counts as existing even when the loop found no window for it;
    // the OR never clears what the loop set. WindowVisible keeps the loop's value.
    s.WindowExists[twUpdate] = s.WindowExists[twUpdate] || FServices.UpdateForm() != nullptr;
    s.UpdateDownloading = update && update->IsDownloading();
    s.WindowExists[twHelp] = s.WindowExists[twHelp] || FHelp.HelpForm() != nullptr;
    s.VersionDisplay = App::Paths::GetAppVersionDisplay();
    return s;
}

// Only meHelp uses AButton. meExit goes through close(), so the window's close event runs and can
// still refuse.
void TMainForm::RunMenuEntry(TMenuEntry AEntry, QWidget* AButton)
{
    switch (AEntry) {
    case meImportRigIni:
        FServices.btnMenuImportRigIniClick();
        break;
    case meOpenConfig:
        FHelp.OpenConfigScreen(0);
        break;
    case meHelp:
        FHelp.OpenContextHelp(this, AButton);
        break;
    case meCheckUpdates:
        FServices.TriggerSoftwareUpdateCheck(true);
        break;
    case meExit:
        close();
        break;
    case meRefreshSolar:
        if (FRig.RigControl())
            FRig.RigControl()->Solar().HandleSolarRefreshClick();
        break;
    case meRefreshSpots:
        FBands.StartSpotRefresh();
        break;
    default:
        break;
    }
}

// True means that the key matched a shortcut, not that the action had an effect. The band-activity
// and lookup parts call this too, through their links.
bool TMainForm::KeyDown(int AKey, const QString& AText, Qt::KeyboardModifiers AModifiers)
{
    // Stays false without a rig service, so MatchShortcut treats a missing service like a rig that
    // is not connected.
    bool rigConnected = false;
    if (FRig.RigControlService())
        rigConnected = FRig.RigControlService()->GetLatestSnapshot().State == Model::RigControl::rcsConnected;
    const TShortcutAction action = MatchShortcut(AKey, AText, AModifiers, rigConnected);
    switch (action) {
    case saNone:
        return false;
    case saToggleCallsignLookup:
        FToolWindows.Toggle(twCallsignLookup);
        break;
    case saToggleBandActivity:
        FToolWindows.Toggle(twBandActivity);
        break;
    case saToggleModes:
        FToolWindows.Toggle(twModes);
        break;
    case saToggleRemoteLogServer:
        FToolWindows.Toggle(twRemoteLogServer);
        break;
    case saToggleAudioRecorder:
        FToolWindows.Toggle(twAudioRecorder);
        break;
    case saToggleAudioBridge:
        FToolWindows.Toggle(twAudioBridge);
        break;
    case saToggleRigMemory:
        FToolWindows.Toggle(twMemoryPresets);
        break;
    case saOpenSelfSpot:
        // Opens instead of toggling, so a second press does not ask for the window to close.
        FToolWindows.Open(twSelfSpot);
        break;
    case saToggleRigctldServer:
        FToolWindows.Toggle(twRigctldServer);
        break;
    case saToggleRigIniEditor:
        FToolWindows.Toggle(twRigIniEditor);
        break;
    case saToggleBackupRestore:
        FToolWindows.Toggle(twBackupRestore);
        break;
    case saHelp:
        FHelp.HandleRequestHelp(this);
        break;
    }
    return true;
}

void TMainForm::keyPressEvent(QKeyEvent* AEvent)
{
    // Starts false, so if KeyDown does not finish, the key still goes on to QMainWindow.
    bool consumed = false;
    Contained("shortcut", [&] { consumed = KeyDown(AEvent->key(), AEvent->text(), AEvent->modifiers()); });
    if (consumed)
        AEvent->accept();
    else
        QMainWindow::keyPressEvent(AEvent);
}

// Pages are appended, so the order of calls fixes their indexes; the links ShowRigTab and
// ShowLogTab select 0 and 1 by number. Without AContent the returned page is empty and has no
// layout.
QWidget* TMainForm::RegisterToolTab(const QString& ATitle, QWidget* AContent)
{
    auto* tab = new QWidget();
    tabMainTools->addTab(tab, ATitle);
    if (AContent) {
        auto* fill = new QVBoxLayout(tab);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(AContent);
    }
    Theme::Manager::ApplyModernTabStyle(tabMainTools, IsDark(), 174, 38, 16);
    return tab;
}

void TMainForm::ShowMessage(const QString& AText, bool AIsError)
{
    // Traced first because the message boxes below are modal: they return only when the user
    // closes them.
    Trace((AIsError ? QStringLiteral("error ") : QStringLiteral("message ")) + AText);
    if (FOptions.ShowMessage) {
        FOptions.ShowMessage(AText, AIsError);
        return;
    }
    if (AIsError)
        QMessageBox::critical(this, QStringLiteral("Quillhaven"), AText);
    else
        QMessageBox::information(this, QStringLiteral("Quillhaven"), AText);
}

void TMainForm::OpenExternalUrl(const QString& AUrl)
{
    // Only web pages open, and only through the desktop's browser: addresses can
    // come from outside data, so no other scheme and never a shell.
    const QString text = AUrl.trimmed();
    if (text.isEmpty())
        return;
    QUrl url(text.contains(QStringLiteral("://")) ? text : QStringLiteral("https://") + text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
        // The refused text itself is kept out of the log.
        qCWarning(lcMain) << "not opening a web address that is not http or https";
        return;
    }
    // User name, password and query can carry private data, so only the traced copy loses them;
    // the browser gets the whole address.
    Trace(QStringLiteral("url ") + url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
    if (FOptions.OpenUrl)
        FOptions.OpenUrl(url);
    else
        QDesktopServices::openUrl(url);
}
