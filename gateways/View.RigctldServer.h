#pragma once
// TRigctldServerForm: the tool window "Quillhaven - Hamlib rigctld CAT Server".
// It holds the server's settings (listen address, port, client limit, the three
// permission switches, start with the program), starts and stops the server,
// shows its status and the live traffic monitor the server feeds, and loads the
// stored settings at program start, starting the server then when asked to.
//
// It stands in the tool-window frame (banner, "?", footer, theme, keys, guards);
// its body is the endpoint card (its own controls) and the traffic monitor part.
// The window never owns the server or the settings store; it hides on close and
// lives as long as the main window, which stops and frees the server itself.
// Main thread only; no handler lets an exception out.
#include "Model.RigControl.Records.h"
#include "Model.Rigctld.h"

#include "View.ToolWindow.h"
#include <QList>
#include <QString>
#include <QStringList>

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
namespace Service::Rigctld {
class TRigctldServer;
}
namespace View::TrafficMonitor {
class TTrafficMonitorPart;
}
class TConfigCheckStyle;

namespace View::RigctldServer {

using Model::RigControl::TRigSnapshot;

class TRigctldServerForm : public View::ToolWindow::TToolWindow
{
    Q_OBJECT

public:
    explicit TRigctldServerForm(QWidget* AParent = nullptr);
    ~TRigctldServerForm() override;

    // Keeps both (not owned) and takes the server's traffic and state events.
    void AttachServerAndStorage(Service::Rigctld::TRigctldServer* AServer, Storage::TBandActivityStorage* AStorage);
    // Once at start-up: the stored settings into the controls and the server,
    // which starts when asked to; the window stays hidden.
    void LoadPersistedSettingsAndMaybeAutoStart();
    void SavePersistedSettings();
    void UpdateSnapshot(const TRigSnapshot& ASnap);
    void OpenWindow(const TRigSnapshot& ASnap);
    void ToggleWindow(const TRigSnapshot& ASnap);

    QStringList MonitorLines() const;

protected:
    void ApplyBodyTheme(const Model::Theme::TThemePalette& APalette) override;
    void SaveOnClose() override;
    bool EscapeCloses(QWidget* AFocus) const override;

private:
    void BuildEndpointCard(QVBoxLayout* ABody);
    void WireHandlers();
    void DetachServer();
    Model::Rigctld::TRigctldConfig ConfigFromControls() const;
    void ShowConfig(const Model::Rigctld::TRigctldConfig& AConfig);
    void RefreshStatus();
    void StyleToggle(bool AIsActive);
    void HandleTraffic(const QString& ALine);

    void btnRctToggleActiveClick();
    void btnRctApplyClick();
    void chkRctOptionChanged();
    void btnRctKickClientsClick();

    Service::Rigctld::TRigctldServer* FServer = nullptr;
    Storage::TBandActivityStorage* FAppStorage = nullptr;
    TRigSnapshot FSnap = TRigSnapshot::CreateDefault();
    bool FRunningLook = false; // the toggle button's look as last styled
    TConfigCheckStyle* FCheckStyle = nullptr;
    std::unique_ptr<View::TrafficMonitor::TTrafficMonitorPart> FMonitor;

    QPushButton* btnRctToggleActive = nullptr;
    View::TShapePanel* recRctConfigCard = nullptr;
    QLabel* lblRctCfgHdr = nullptr;
    QList<QLabel*> FFieldLabels;
    QComboBox* cmbRctBindAddr = nullptr;
    QLineEdit* edtRctPort = nullptr;
    QComboBox* cmbRctMaxClients = nullptr;
    QPushButton* btnRctApply = nullptr;
    QCheckBox* chkRctAllowTuning = nullptr;
    QCheckBox* chkRctAllowPtt = nullptr;
    QCheckBox* chkRctAllowOfflineVfo = nullptr;
    QCheckBox* chkRctAutoStart = nullptr;
    QPushButton* btnRctKickClients = nullptr; // on the monitor's bar
};

} // namespace View::RigctldServer
