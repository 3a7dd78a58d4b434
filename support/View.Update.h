#pragma once
// TUpdateForm: the small fixed dialog of the software update. It offers a newer
// release with its notes (download, skip that version, remind later), shows the
// download's progress with a cancel button, and after a check the operator asked
// for says that the program is up to date or that the feed was not reachable.
// A verified package is handed on (OnReadyToInstall) and kept as the pending
// package; the program closes and opens its folder. Closing only hides the
// window. Main thread only; results of the update service arrive as queued calls
// guarded by the window's life.
#include "Model.UpdateWindow.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class TUpdateCanvas;

namespace Service::Update {
class TUpdateService;
}

namespace View::Update {

using Model::UpdateWindow::TUpdateDialogMode;

class TUpdateForm : public QDialog
{
    Q_OBJECT

public:
    explicit TUpdateForm(const QString& AUpdateHost, QWidget* AOwner = nullptr);
    ~TUpdateForm() override;

    // Not owned; the downloads go through it.
    void AttachService(Service::Update::TUpdateService* AService);
    // Restyles at once while visible, else before the next showing.
    void ApplyTheme(bool AIsDark);
    void ShowUpdateAvailable(const Model::Update::TQuillUpdateManifest& AManifest, const QString& AStationBusyWarning);
    void ShowUpToDate(const QString& ALatestVersion);
    void ShowCheckError(const QString& AErrorMsg);

    std::function<void(const QString& AVersion)> OnSkipVersion;
    std::function<void(const QString& AInstallerPath)> OnReadyToInstall;
    std::function<void(QObject* ASender)> OnRetryManualCheck;

    TUpdateDialogMode Mode() const { return FMode; }
    int ProgressPercent() const { return FProgressPct; }
    const QString& ProgressText() const { return FProgressText; }
    bool IsDark() const { return FIsDark; }
    bool IsThemeDirty() const { return FThemeDirty; }

    // Progress and completion of the running download (also reached by tests).
    void HandleDownloadProgress(const Model::Update::TQuillDownloadProgress& AProgress);
    void HandleDownloadComplete(bool ASuccess, bool ACancelled, const QString& AInstallerPath, const QString& AError);

    // Title-bar close: hides; while downloading it also asks for the cancel.
    void reject() override;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void ShowInMode();
    void RefreshContent();
    void ApplyPaletteNow();
    void btnUpdateInstallClick();
    void btnUpdateSkipClick();
    void btnUpdateCloseClick();

    QString FUpdateHost;
    bool FIsDark = true;
    bool FThemeDirty = true;
    TUpdateDialogMode FMode = Model::UpdateWindow::udmAvailable;
    Model::Update::TQuillUpdateManifest FManifest;
    Service::Update::TUpdateService* FUpdateService = nullptr;
    QString FBusyWarningText;
    QString FErrorText;
    int FProgressPct = 0;
    QString FProgressText;

    TUpdateCanvas* pnlUpdateCanvas = nullptr;
    QLabel* lblUpdateTitle = nullptr;
    QLabel* lblUpdateMeta = nullptr;
    QLabel* lblUpdateNotice = nullptr;
    QScrollArea* scrlUpdateNotes = nullptr;
    QLabel* lblUpdateNotes = nullptr;
    QLabel* lblDownloadStatus = nullptr;
    QPushButton* btnUpdateSkip = nullptr;
    QPushButton* btnUpdateClose = nullptr;
    QPushButton* btnUpdateInstall = nullptr;
};

} // namespace View::Update
