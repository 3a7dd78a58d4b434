#pragma once
// TBandActivityForm: the band-activity tool window. It holds the controls (the
// filter and command bar, the map beside or above the spot grid, the status bar,
// the grid's tool bar and column chooser), builds the control set for the
// controller it owns and forwards the controls' events to it; it adds opening,
// hiding and toggling, the status pill, the keys, the responsive filter bar and
// the window's theme. Closing only hides it; the map is hidden whenever the
// window is.
//
// Main thread only.
#include "View.BandActivity.h"

#include <QWidget>

#include <functional>
#include <memory>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace View {
class TShapePanel;
}
class TConfigCheckStyle;

namespace View::BandActivity {

class TSpotMapView;
}
namespace View::ActivityGrid {
class TActivityGroupBar;
}
namespace View::BandActivity {

class TBandActivityForm : public QWidget
{
    // The help service tells the window by its class name.
    Q_OBJECT

public:
    explicit TBandActivityForm(QWidget* AParent = nullptr);
    ~TBandActivityForm() override;

    // Frees any controller it has (which writes its settings), then creates one
    // over the window's controls with the one-second timer and the configuration
    // store; the options are the composition root's (or a test's) choices.
    void AttachDependencies(QTimer* ATimerTick, Storage::TConfigStorage* AConfigStorage,
                            TBandActivityOptions AOptions = {});
    TBandActivityController* Controller() const { return FController.get(); }

    void OpenWindow();
    void CloseWindow();
    void ToggleWindow();
    void NotifySpotsUpdated();
    void ApplyTheme(bool AIsDark);

    // Raised by the help button and F1.
    std::function<void(QObject* ASender)> OnRequestHelp;
    // Ctrl with Shift or Alt pressed in this window; true when it was consumed.
    std::function<bool(QKeyEvent* AEvent)> OnForwardGlobalKey;

    // The text of the status pill as shown.
    QString StatusPillText() const;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    void hideEvent(QHideEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void BuildControls();
    void BuildBanner();
    QWidget* BuildFilterBar();
    QWidget* BuildWorkspace();
    QWidget* BuildStatusBar(QWidget* AParent);
    QWidget* BuildGridArea(QWidget* AParent);
    QWidget* BuildColumnChooser(QWidget* AParent);
    void BuildFooter();
    void BindControlEvents();
    void LayoutFilterBar();
    void UpdateStatusPill();
    bool HandleKey(QKeyEvent* AEvent);
    void HandleEscapeKey();
    template <typename F> void Forward(const char* AWhat, F&& AStep);

    std::unique_ptr<TBandActivityController> FController;
    TBandActivityControls FCtrl;
    bool FIsDark = true;
    TConfigCheckStyle* FCheckStyle = nullptr;
    View::TShapePanel* recBaWinBanner = nullptr;
    QLabel* lblBaWinTitle = nullptr;
    QLabel* lblBaWinSubtitle = nullptr;
    QPushButton* btnBaWinHelp = nullptr;
    View::TShapePanel* recBaWinStatusPill = nullptr;
    QLabel* lblBaWinStatusPill = nullptr;
    View::TShapePanel* recBaWinFooter = nullptr;
    QLabel* lblBaWinFooterHint = nullptr;
    QPushButton* btnBaWinClose = nullptr;
    QWidget* lytBaBody = nullptr;
    TSpotMapView* mapBandActivity = nullptr;
    View::ActivityGrid::TActivityGroupBar* FGroupBar = nullptr;
};

} // namespace View::BandActivity
