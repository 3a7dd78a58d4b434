#pragma once
// TRemoteLogServerForm: the tool window "Quillhaven - Remote QSO Log Server".
// It holds the remote log server's settings (bind address, the two listeners
// and their ports, the two intake switches, start with the program), starts and
// stops the server, shows its state and counters and the traffic monitor the
// server and the logbook feed, and loads the stored settings at program start,
// starting the server then when asked to.
//
// It stands in the tool-window frame (banner, "?", footer, theme, keys, guards);
// its body is the listener card (its own controls) and the traffic monitor part.
// The window never owns the server or the settings store; it hides on close and
// lives as long as the main window, which stops and frees the server itself.
// Main thread only; no handler lets an exception out.
#include "Model.RemoteLog.h"

#include "View.ToolWindow.h"
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace Storage {
class TBandActivityStorage;
}
namespace Service::RemoteLog {
class TRemoteLogServer;
}
namespace View::TrafficMonitor {
class TTrafficMonitorPart;
}
class TConfigCheckStyle;

namespace View::RemoteLogServer {

class TRemoteLogServerForm : public View::ToolWindow::TToolWindow
{
    Q_OBJECT

public:
    explicit TRemoteLogServerForm(QWidget* AParent = nullptr);
    ~TRemoteLogServerForm() override;

    // Keeps both (not owned) and takes the server's traffic and state events.
    void AttachServerAndStorage(Service::RemoteLog::TRemoteLogServer* AServer, Storage::TBandActivityStorage* AStorage);
    // Once at start-up: the stored settings into the controls and the server,
    // which starts when asked to; the window stays hidden.
    void LoadPersistedSettingsAndMaybeAutoStart();
    void SavePersistedSettings();
    // The logbook's result for a contact from the server, with the time of day.
    void NotifySqliteSaved(const QString& ASummaryLine);
    void OpenWindow();
    void ToggleWindow();

    // The Yes/No question before every interface is chosen (No is the default);
    // a message box unless replaced (tests answer it).
    std::function<bool(const QString& AQuestion)> OnConfirm;

    QStringList MonitorLines() const;

protected:
    void ApplyBodyTheme(const Model::Theme::TThemePalette& APalette) override;
    void SaveOnClose() override;
    bool EscapeCloses(QWidget* AFocus) const override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void BuildListenerCard(QVBoxLayout* ABody);
    void WireHandlers();
    void DetachServer();
    Model::RemoteLog::TRemoteLogConfig ReadConfigFromControls() const;
    void ApplyConfigToControls(const Model::RemoteLog::TRemoteLogConfig& AConfig);
    // The normalised ports back into the edits.
    void ShowPorts(const Model::RemoteLog::TRemoteLogConfig& AConfig);
    void RefreshStatus();
    void StyleToggle(bool AIsActive);
    void HandleTraffic(const QString& ALine);
    void SayWhenListeningEverywhere();

    void btnRlgToggleActiveClick();
    void btnRlgApplyClick();
    void chkRlgOptionChanged();
    void cmbRlgBindAddrChanged();

    Service::RemoteLog::TRemoteLogServer* FServer = nullptr;
    Storage::TBandActivityStorage* FAppStorage = nullptr;
    // The stored web origins the HTTP port serves; no control of the window edits them.
    QString FAllowedOrigins;
    bool FRunningLook = false; // the toggle button's look as last styled
    TConfigCheckStyle* FCheckStyle = nullptr;
    std::unique_ptr<View::TrafficMonitor::TTrafficMonitorPart> FMonitor;

    QPushButton* btnRlgToggleActive = nullptr;
    View::TShapePanel* recRlgConfigCard = nullptr;
    QLabel* lblRlgCfgHdr = nullptr;
    QList<QLabel*> FFieldLabels;
    QComboBox* cmbRlgBindAddr = nullptr;
    QCheckBox* chkRlgWsjtxUdp = nullptr;
    QLineEdit* edtRlgWsjtxPort = nullptr;
    QCheckBox* chkRlgAdifPort = nullptr;
    QLineEdit* edtRlgAdifPort = nullptr;
    QPushButton* btnRlgApply = nullptr;
    QCheckBox* chkRlgAutoEnrich = nullptr;
    QCheckBox* chkRlgStampStation = nullptr;
    QCheckBox* chkRlgAutoStart = nullptr;
    QLabel* lblRlgSetupGuide = nullptr;
};

} // namespace View::RemoteLogServer
