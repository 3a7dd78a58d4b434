#pragma once
// TRemoteLogServerForm: the tool window "Quillhaven - Remote QSO Log Server".
// It holds the remote log server's settings (bind address, the two listeners
// and their ports, the two intake switches, start with the program), starts and
// stops the server, shows its state and counters and the traffic monitor the
// server and the logbook feed, and loads the stored settings at program start,
// starting the server then when asked to.
//
// The window never owns the server or the settings store; it hides on close and
// lives as long as the main window, which stops and frees the server itself.
// Main thread only; no handler lets an exception out.
#include "Model.RemoteLog.h"

#include "View.ShapePanel.h"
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
namespace Service::RemoteLog {
class TRemoteLogServer;
}
class TConfigCheckStyle;

namespace View::RemoteLogServer {

class TRemoteLogServerForm : public QWidget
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
    void ApplyTheme(bool AIsDark);
    // The logbook's result for a contact from the server, with the time of day.
    void NotifySqliteSaved(const QString& ASummaryLine);
    void OpenWindow();
    void ToggleWindow();

    // Raised by "?" (sender: the button) and F1 (sender: the window).
    std::function<void(QObject* ASender)> OnRequestHelp;
    // The Yes/No question before every interface is chosen (No is the default);
    // a message box unless replaced (tests answer it).
    std::function<bool(const QString& AQuestion)> OnConfirm;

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
    Model::RemoteLog::TRemoteLogConfig ReadConfigFromControls() const;
    void ApplyConfigToControls(const Model::RemoteLog::TRemoteLogConfig& AConfig);
    // The normalised ports back into the edits.
    void ShowPorts(const Model::RemoteLog::TRemoteLogConfig& AConfig);
    void RefreshStatus();
    void AppendMonitorLine(const QString& ALine);
    void HandleTraffic(const QString& ALine);
    void SayWhenListeningEverywhere();

    void btnRlgToggleActiveClick();
    void btnRlgApplyClick();
    void chkRlgOptionChanged();
    void cmbRlgBindAddrChanged();

    Service::RemoteLog::TRemoteLogServer* FServer = nullptr;
    Storage::TBandActivityStorage* FAppStorage = nullptr;
    bool FIsDark = true;
    bool FThemeDirty = true;
    bool FUpdatingUI = false;
    // The stored web origins the HTTP port serves; no control of the window edits them.
    QString FAllowedOrigins;
    bool FDestroying = false;
    bool FRunningLook = false; // the toggle button's look as last styled
    QStringList FLines;        // the monitor's lines
    TConfigCheckStyle* FCheckStyle = nullptr;

    View::TShapePanel* recRlgBanner = nullptr;
    QLabel* lblRlgTitle = nullptr;
    QLabel* lblRlgSubtitle = nullptr;
    View::TShapePanel* recRlgStatusPill = nullptr;
    QLabel* lblRlgStatusPill = nullptr;
    QPushButton* btnRlgToggleActive = nullptr;
    QPushButton* btnRlgHelp = nullptr;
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
    View::TShapePanel* pnlRlgMonitorCard = nullptr;
    View::TShapePanel* recRlgMonBar = nullptr;
    QLabel* lblRlgMonHdr = nullptr;
    QCheckBox* chkRlgPauseLog = nullptr;
    QPushButton* btnRlgClearLog = nullptr;
    QPlainTextEdit* memoRlgLog = nullptr;
    View::TShapePanel* recRlgFooter = nullptr;
    QLabel* lblRlgFooterHint = nullptr;
    QPushButton* btnRlgClose = nullptr;
};

} // namespace View::RemoteLogServer
