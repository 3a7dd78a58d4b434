#pragma once
// TMainUiState: what the main window remembers between runs: its normal (not
// maximised) bounds, whether to show maximised at first show, the rig tab's
// splitter proportions (read at start, changed by a drag) and whether the
// remembered state was put back yet; read back at start and written in one batch
// at exit together with the tool windows' bounds (the rules are
// Model.WindowState's). Main thread only.
#include "Model.WindowState.h"

#include <QRect>

class QWidget;
class TToolWindowHost;
namespace Storage {
class TBandActivityStorage;
}

class TMainUiState
{
public:
    // The rig tab's proportions: the top deck's left and right cards, the
    // panadapter's share of the window height (below 0: none saved).
    float RigTopLeftRatio() const { return FRigTopLeftRatio; }
    float RigTopRightRatio() const { return FRigTopRightRatio; }
    float RigPanHeightRatio() const { return FRigPanHeightRatio; }
    void SetTopRatios(float ATopLeft, float ATopRight);
    void SetPanHeightRatio(float ARatio);

    // The defaults, with the window's bounds as its normal ones.
    void Reset(const QRect& AWindowBounds);
    // The proportions saved by a drag; a value that does not parse keeps its
    // default, one out of range is clamped.
    void LoadSplitterRatios(Storage::TBandActivityStorage& ASettings);

    // From here on resizes and tab changes remember the bounds.
    void MarkRestored() { FUiStateRestored = true; }
    bool Restored() const { return FUiStateRestored; }

    // Keeps the window's bounds when it is normal and of a size worth keeping.
    void RememberNormalBounds(const QWidget& AWindow);
    // Puts the window and every tool window that remembers its bounds where they
    // were (on a screen that exists); the tool windows stay hidden.
    void Restore(QWidget& AWindow, Storage::TBandActivityStorage& ASettings, const TToolWindowHost& ATools);
    // True once after a restore of a maximised window (the first show).
    bool TakeRestoreMaximized();
    // Writes AState with the bounds, proportions and tool-window bounds filled in.
    void Save(const QWidget& AWindow, Storage::TBandActivityStorage& ASettings, const TToolWindowHost& ATools,
              Model::WindowState::TUiStateToSave AState);

private:
    float FRigTopLeftRatio = 0.33f;
    float FRigTopRightRatio = 0.305f;
    float FRigPanHeightRatio = -1.0f;
    bool FUiStateRestored = false;
    bool FRestoreMaximizedPending = false;
    QRect FNormalWinBounds;
};
