#pragma once
// TRigctldServerForm: the tool window "Quillhaven - Hamlib rigctld CAT Server".
// It holds the server's settings (listen address, port, client limit, the three
// permission switches, start with the program), starts and stops the server,
// shows its status and the live traffic monitor the server feeds, and loads the
// stored settings at program start, starting the server then when asked to.
//
// The window never owns the server or the settings store; it hides on close and
// lives as long as the main window, which stops and frees the server itself.
// Main thread only; no handler lets an exception out.
#include "Model.RigControl.Records.h"
#include "Model.Rigctld.h"

#include "View.ShapePanel.h"
#include <QFrame>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace Storage {
class TBandActivityStorage;
}
namespace Service::Rigctld {
class TRigctldServer;
}
class TConfigCheckStyle;

namespace View::RigctldServer {

using Model::RigControl::TRigSnapshot;

class TRigctldServerForm : public QWidget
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
    void ApplyTheme(bool AIsDark);
    void UpdateSnapshot(const TRigSnapshot& ASnap);
    void OpenWindow(const TRigSnapshot& ASnap);
    void ToggleWindow(const TRigSnapshot& ASnap);

    // Raised by "?" (sender: the button) and F1 (sender: the window).
    std::function<void(QObject* ASender)> OnRequestHelp;

    bool IsDark() const { return FIsDark; }
    bool ThemeDirty() const { return FThemeDirty; }
    QStringList MonitorLines() const { return FLines; }

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void BuildControls();
    void WireHandlers();
    void DetachServer();
    Model::Rigctld::TRigctldConfig ConfigFromControls() const;
    void ShowConfig(const Model::Rigctld::TRigctldConfig& AConfig);
    void RefreshStatus();
    void AppendLine(const QString& ALine);
    void HandleTraffic(const QString& ALine);

    void btnRctToggleActiveClick();
    void btnRctApplyClick();
    void chkRctOptionChanged();
    void btnRctKickClientsClick();

    Service::Rigctld::TRigctldServer* FServer = nullptr;
    Storage::TBandActivityStorage* FAppStorage = nullptr;
    TRigSnapshot FSnap = TRigSnapshot::CreateDefault();
    bool FIsDark = true;
    bool FThemeDirty = true;
    bool FUpdatingUI = false;
    bool FDestroying = false;
    bool FRunningLook = false; // the toggle button's look as last styled
    QStringList FLines;        // the monitor's lines
    TConfigCheckStyle* FCheckStyle = nullptr;

    View::TShapePanel* recRctBanner = nullptr;
    QLabel* lblRctTitle = nullptr;
    QLabel* lblRctSubtitle = nullptr;
    View::TShapePanel* recRctStatusPill = nullptr;
    QLabel* lblRctStatusPill = nullptr;
    QPushButton* btnRctToggleActive = nullptr;
    QPushButton* btnRctHelp = nullptr;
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
    View::TShapePanel* pnlRctMonitorCard = nullptr;
    View::TShapePanel* recRctMonBar = nullptr;
    QLabel* lblRctMonHdr = nullptr;
    QCheckBox* chkRctPauseLog = nullptr;
    QPushButton* btnRctKickClients = nullptr;
    QPushButton* btnRctClearLog = nullptr;
    QPlainTextEdit* memoRctLog = nullptr;
    View::TShapePanel* recRctFooter = nullptr;
    QLabel* lblRctFooterHint = nullptr;
    QPushButton* btnRctClose = nullptr;
};

} // namespace View::RigctldServer
