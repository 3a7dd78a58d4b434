#pragma once
// TModesForm: the tool window "Quillhaven - Operating Modes Console" with the
// three tabs CW, FreeDV and ARQ Data. It creates and owns the tab controllers
// (through the factories it is given; without one a tab stays empty), passes
// them the rig state, theme, layout and keys, lets only one mode work the radio
// at a time, shows the active mode in its status pill and raises its events to
// the main window.
//
// Every way of hiding the window (Close, the close box, Esc, Ctrl+Alt+M, hide())
// disables all modes first; destruction disables them, then frees the ARQ,
// FreeDV and CW controllers in that order. Main thread only; no handler lets an
// exception out.
#include "View.ModesSeams.h"
#include "View.ShapePanel.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTabWidget;

namespace Model::RigControl {
struct TRigSnapshot;
}

namespace View::Modes {

class TModesForm : public QWidget
{
    // The help service tells the window by its class name.
    Q_OBJECT

public:
    // The CW tab's toolbar and quick-log rows need about 1070 pixels whole and its
    // console card at least 520: the minimum keeps all of them uncut.
    static constexpr int KDesignWidth = 1120;
    static constexpr int KDesignHeight = 800;
    static constexpr int KMinWidth = 1100;
    static constexpr int KMinHeight = 700;

    explicit TModesForm(QWidget* AParent = nullptr, TModesControllerFactories AFactories = {});
    ~TModesForm() override;

    // The factories used from the next EnsureControllerCreated on (tests, and the
    // main window as each tab's controller arrives).
    void SetControllerFactories(TModesControllerFactories AFactories);

    void AttachDependencies(Storage::TCwConversationStorage* ACwStorage, Storage::TConfigStorage* AConfigStorage,
                            IFCCLookupService* ALookupService, Service::RigControl::TRigControlService* ARigService,
                            Storage::TFreeDVStorage* AFreeDvStorage, Storage::TArqDataStorage* AArqStorage);
    void OpenWindow();
    void OpenFreeDvTab();
    void OpenArqDataTab();
    void CloseWindow();
    void ToggleWindow();
    void DisableAllModes();
    void RefreshFromConfig();
    void ReloadConversations();
    void UpdateRigTelemetry(bool ARigConnected, double AFreqKHz, const QString& ABand, const QString& AMode,
                            const QString& APowerWatts);
    void UpdateRigSnapshot(const Model::RigControl::TRigSnapshot& ASnap);
    void ApplyTheme(bool AIsDark);
    void ApplyResponsiveLayout();

    IModesCwController* ModesCW() const { return FModesCW.get(); }
    IModesFreeDvController* ModesFreeDV() const { return FModesFreeDV.get(); }
    IModesArqDataController* ModesArqData() const { return FModesArqData.get(); }
    const TModesDependencies& Dependencies() const { return FDeps; }
    const TRigTelemetryState& RigState() const { return FRig; }
    bool IsDark() const { return FIsDark; }
    const Model::ModesConsole::TStatusPill& StatusPill() const { return FPill; }
    QTabWidget* Tabs() const { return tabModesSub; }
    TModesTabHost CwTab() const { return {tabModeCW, splitterCwRight}; }
    TModesTabHost FreeDvTab() const { return {tabModeFreeDV, splitterFdvRight}; }
    TModesTabHost ArqTab() const { return {tabModeArqData, splitterArqRight}; }

    // Events (each skipped when unassigned).
    TCwLogQsoFunc OnLogQso;
    std::function<void(bool AActive)> OnDecoderActiveChanged;
    std::function<void(bool AActive, TFreeDvRigLockPolicy APolicy)> OnFreeDvRigLockChanged;
    std::function<void(bool AActive, TFreeDvRigLockPolicy APolicy)> OnArqRigLockChanged;
    std::function<void(double AFreqKHz, const QString& ARigMode)> OnRequestQsy;
    std::function<void(QObject* ASender)> OnRequestHelp;

    void setVisible(bool AVisible) override;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void BuildControls();
    void EnsureControllerCreated();
    void FreeControllers();
    void LayoutBanner();
    void LayoutWindow();
    void RefreshStatusPill();
    void RestyleWindow();
    void HandleTabChanged();
    void HandleCwDecoderActiveChanged(bool AActive);
    void HandleFreeDvStopOtherModes();
    void HandleArqStopOtherModes();
    void HandleFreeDvRigLockChanged(bool AActive, TFreeDvRigLockPolicy APolicy);
    void HandleArqRigLockChanged(bool AActive, TFreeDvRigLockPolicy APolicy);
    void StopCwDecoderForOtherMode();
    std::int64_t ForwardLogQso(TContactRecord& AContact);
    bool AnyTextInputFocused() const;
    template <class F> void Guarded(const char* AWhat, F&& AWork) noexcept;

    TModesControllerFactories FFactories;
    TModesDependencies FDeps;
    std::unique_ptr<IModesCwController> FModesCW;
    std::unique_ptr<IModesFreeDvController> FModesFreeDV;
    std::unique_ptr<IModesArqDataController> FModesArqData;
    bool FIsDark = true;
    TRigTelemetryState FRig;
    Model::ModesConsole::TStatusPill FPill;
    bool FDisabling = false;
    bool FRigKnown = false; // a rig state has been given


    View::TShapePanel* recModesBanner = nullptr;
    QLabel* lblModesTitle = nullptr;
    QLabel* lblModesSubtitle = nullptr;
    QPushButton* btnModesHelp = nullptr;
    View::TShapePanel* recModesStatusPill = nullptr;
    QLabel* lblModesStatusPill = nullptr;
    View::TShapePanel* recModesFooter = nullptr;
    QLabel* lblModesFooterHint = nullptr;
    QPushButton* btnModesClose = nullptr;
    QTabWidget* tabModesSub = nullptr;
    QWidget* tabModeCW = nullptr;
    QWidget* tabModeFreeDV = nullptr;
    QWidget* tabModeArqData = nullptr;
    QWidget* splitterCwRight = nullptr;
    QWidget* splitterFdvRight = nullptr;
    QWidget* splitterArqRight = nullptr;
};

} // namespace View::Modes
