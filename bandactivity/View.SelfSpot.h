#pragma once
// TSelfSpotForm: the tool window "Quillhaven - Manual Self-Spot". The operator
// picks where to be spotted (a DX cluster node, POTA, SOTA, any of them), checks
// the callsign, frequency, mode and comment that the window fills from the rig
// and the station configuration, and sends; the window validates, keeps its
// fields in the settings store and hands the request to its own self-spot
// service, which posts on a pool task. A successful outcome is raised through
// OnSpotPosted; the window hides when every destination took the spot.
//
// The window never owns the stores. It co-owns its service with the task of a
// spot in flight, so freeing the window then is safe and the late outcome is
// dropped. Main thread only; no handler lets an exception out.
#include "Model.RigControl.Records.h"
#include "Model.SelfSpotWindow.h"
#include "Service.SelfSpot.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TConfigCheckStyle;
class TConfigBusyIndicator;

namespace Storage {
class TBandActivityStorage;
class TConfigStorage;
} // namespace Storage
namespace View {
class TShapePanel;
class TElidedLabel;
} // namespace View

namespace View::SelfSpot {

using Model::RigControl::TRigSnapshot;
using Service::SelfSpot::TSelfSpotOutcome;

class TSelfSpotForm : public QWidget
{
    Q_OBJECT

public:
    // AOptions: the service's timings and clock (tests shorten them).
    explicit TSelfSpotForm(QWidget* AParent = nullptr, Service::SelfSpot::TSelfSpotOptions AOptions = {});
    ~TSelfSpotForm() override;

    // Keeps both (not owned; either may be null) and loads the stored fields.
    void AttachDependencies(Storage::TBandActivityStorage* AAppStorage, Storage::TConfigStorage* AConfigStorage);
    // Takes the snapshot, reloads the stored fields, pre-fills from the station
    // and the reference hint, and shows the window in front.
    void OpenForConnectedRig(const TRigSnapshot& ASnap, const QString& ALogRefHint);
    // Takes the snapshot; a visible window refreshes its pills and controls.
    void UpdateSnapshot(const TRigSnapshot& ASnap);
    void ApplyTheme(bool AIsDark);

    // After a spot that at least one destination took.
    std::function<void(const TSelfSpotOutcome& AOutcome)> OnSpotPosted;
    // "?" (sender: the button) and F1 (sender: the window).
    std::function<void(QObject* ASender)> OnRequestHelp;

    const std::shared_ptr<Service::SelfSpot::TSelfSpotService>& SpotService() const { return FSpotService; }
    bool IsSending() const { return FSending; }
    bool IsDark() const { return FIsDark; }
    QString OperatorClassText() const { return FOperatorClassText; }
    // The status line's text and kind as last set.
    QString StatusText() const;
    Model::Theme::TStatusKind StatusKind() const { return FStatusKind; }

protected:
    void showEvent(QShowEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void BuildControls();
    void WireHandlers();
    void PopulateChoiceLists();
    void LoadPersistedFields();
    void SavePersistedFields();
    Model::SelfSpotWindow::TStationInfo StationInfo() const;
    void PrefillFromStation(const QString& ARef);
    void RefreshRigAndPrivilegePills();
    void RefreshControlStates();
    void SetStatusMessage(const QString& AText, bool AError, bool ASuccess);
    Service::SelfSpot::TSelfSpotTargets GetSelectedTargets() const;
    QString SelectedMode() const;
    void FitCheckCaptions();
    void ApplyPill(View::TShapePanel* APill, QLabel* ALabel, const Model::SelfSpotWindow::TPill& AValue);
    // The keys of the window; true when consumed.
    bool FormKeyDown(int AKey);

    void btnSpotPullRigClick();
    void btnCommentChipClick(QPushButton* AChip);
    void btnSpotSendClick();
    void HandleSpotComplete(const TSelfSpotOutcome& AOutcome);

    Storage::TBandActivityStorage* FAppStorage = nullptr;
    Storage::TConfigStorage* FConfigStorage = nullptr;
    std::shared_ptr<Service::SelfSpot::TSelfSpotService> FSpotService;
    TRigSnapshot FSnap = TRigSnapshot::CreateDefault();
    bool FIsDark = true;
    bool FSending = false;
    bool FUpdatingFields = false;
    bool FDestroying = false;
    QString FOperatorClassText = QStringLiteral("Extra");
    Model::Theme::TStatusKind FStatusKind = Model::Theme::skReady;
    Model::SelfSpotWindow::TPill FRigPill;
    Model::SelfSpotWindow::TPill FPrivPill;
    TConfigCheckStyle* FCheckStyle = nullptr;

    View::TShapePanel* recSpotBanner = nullptr;
    QLabel* lblSpotTitle = nullptr;
    View::TElidedLabel* lblSpotSubtitle = nullptr;
    QPushButton* btnSpotHelp = nullptr;
    View::TShapePanel* recSpotRigPill = nullptr;
    QLabel* lblSpotRigStatus = nullptr;
    View::TShapePanel* recSpotDestCard = nullptr;
    QLabel* lblSpotDestHdr = nullptr;
    QCheckBox* chkSpotDxCluster = nullptr;
    QCheckBox* chkSpotPota = nullptr;
    QCheckBox* chkSpotSota = nullptr;
    QLabel* lblSpotCluster = nullptr;
    QComboBox* cmbSpotCluster = nullptr;
    QLabel* lblSpotPotaRef = nullptr;
    QLineEdit* edtSpotPotaRef = nullptr;
    QLabel* lblSpotSotaRef = nullptr;
    QLineEdit* edtSpotSotaRef = nullptr;
    View::TShapePanel* recSpotPayloadCard = nullptr;
    QLabel* lblSpotPayloadHdr = nullptr;
    View::TShapePanel* recSpotPrivPill = nullptr;
    View::TElidedLabel* lblSpotPrivText = nullptr;
    QLabel* lblSpotCallsign = nullptr;
    QLineEdit* edtSpotCallsign = nullptr;
    QLabel* lblSpotFreq = nullptr;
    QLineEdit* edtSpotFreq = nullptr;
    QLabel* lblSpotMode = nullptr;
    QComboBox* cmbSpotMode = nullptr;
    QPushButton* btnSpotPullRig = nullptr;
    QLabel* lblSpotComment = nullptr;
    QLineEdit* edtSpotComment = nullptr;
    QList<QPushButton*> FChips;
    View::TShapePanel* recSpotFooter = nullptr;
    TConfigBusyIndicator* aniSpotSending = nullptr;
    QLabel* lblSpotStatusMsg = nullptr;
    QPushButton* btnSpotSend = nullptr;
    QPushButton* btnSpotClose = nullptr;
};

} // namespace View::SelfSpot
