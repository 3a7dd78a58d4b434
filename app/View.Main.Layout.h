#pragma once
// TMainResponsiveLayout: the controls of the Rig Control tab and of the Contact
// Log tab's entry card, made here with their object names (the tab controllers
// fill them with content and behaviour) and found by those names; the pass that
// places them for the window's client size from Model.MainLayout's plan; their
// look; and the drags of the rig tab's three splitters, which resize the cards
// beside them and store the proportions on release. Main thread only.
#include "Model.MainLayout.h"
#include "Model.ThemeKinds.h"

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QEvent;
class TConfigCheckStyle;
class TMainUiState;
namespace Storage {
class TBandActivityStorage;
}

class TMainResponsiveLayout : public QObject
{
public:
    // What the layout reads from and tells its neighbours.
    struct TDeps
    {
        // The main window: its client size and what is shown in it.
        QWidget* Window = nullptr;
        // The splitter proportions (read by every pass, written by a drag).
        TMainUiState* UiState = nullptr;
        std::function<bool()> Destroying;
        std::function<bool()> IsDark;
        // The rig tab's controller, where there is one: the panadapter card's
        // stored height, its own look over a restyle, its expanded panadapter.
        std::function<void(double AHeight)> SetSavedPanHeight;
        std::function<void()> RestyleRigTab;
        std::function<bool()> PanExpanded;
        // The panadapter card's title for the compact flag (the plain badge when empty).
        std::function<QString(bool ACompact)> PanTitleBadge;
        // Where a drag stores the proportions (null before the store exists).
        std::function<Storage::TBandActivityStorage*()> Settings;
    };

    explicit TMainResponsiveLayout(TDeps ADeps);

    // A control of the window's own that the plan places or reads (the banners,
    // the subtitle), by its name.
    void Add(const QString& AName, QWidget* AControl);
    // Makes the two tabs' controls under their pages.
    void BuildControls(QWidget* ARigPage, QWidget* ALogPage);

    // A control of the two built-in tabs by its object name, or null.
    QWidget* FindLayoutControl(const char* AName) const;
    template <typename T> T* LayoutControl(const char* AName) const
    {
        return qobject_cast<T*>(FindLayoutControl(AName));
    }
    // The last layout pass's result (tests and the screenshot program).
    const Model::MainLayout::TMainLayout& LastLayout() const { return FLayout; }

    // Places every control for the window's current size.
    void ApplyResponsiveLayout();
    // The window was resized: remembers its normal bounds, then lays out.
    void FormResize();
    void ApplyLayoutControlsTheme(const Model::Theme::TThemePalette& APalette);
    // A mouse event on one of the rig tab's splitters; true when it was a drag's.
    bool HandleSplitterMouse(QWidget* ASplitter, QEvent* AEvent);

protected:
    // The rig page's and the log card's own resizes.
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void pnlRigDeckCardResize(QWidget* ASender);
    void ApplyLayoutPlan(const Model::RigDeckLayout::TLayoutPlan& APlan);
    void StyleLayoutControl(QWidget* AControl, const Model::Theme::TThemePalette& APalette);
    void splitterRigTopMoved();
    void HandlePanSplitterMoved();
    bool IsDark() const { return FDeps.IsDark && FDeps.IsDark(); }

    TDeps FDeps;
    QPointer<QWidget> FRigPage;
    // The controls the layout places, by object name.
    QHash<QString, QPointer<QWidget>> FLayoutControls;
    Model::MainLayout::TMainLayout FLayout;
    bool FInResponsiveLayout = false;
    TConfigCheckStyle* FCheckStyle = nullptr;
    // A splitter drag under way: where it started and the sizes it started from.
    struct TSplitterDrag
    {
        QPointer<QWidget> Splitter;
        QPoint StartPos;
        // The card before the splitter, the splitter, then what follows it.
        std::vector<std::pair<QPointer<QWidget>, QRect>> Widgets;
    };
    TSplitterDrag FSplitterDrag;
};
