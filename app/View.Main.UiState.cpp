/*
 * Carries the main window's bounds, its maximised state and the splitter ratios from one run to
 * the next through the settings storage. LoadSplitterRatios and Restore read them back, and Save
 * writes them in one batch with the tool windows' bounds. The normal bounds are kept apart from
 * the current geometry, so a window maximised at exit still saves the size it returns to. Tool
 * windows must be in the host's remembered list before Restore, and still exist at Save, to take
 * part.
 */
#include "View.Main.UiState.h"

#include "Model.Numbers.h"
#include "Storage.BandActivity.h"
#include "View.Main.ToolWindows.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <utility>

using namespace Model::WindowState;

namespace {

QList<TScreenArea> ScreenAreas(int& APrimary)
{
    QList<TScreenArea> areas;
    APrimary = -1;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* s : QGuiApplication::screens()) {
        // The size before the append is this screen's index; without a primary screen APrimary
        // stays -1.
        if (s == primary)
            APrimary = int(areas.size());
        areas.append({s->geometry(), s->availableGeometry()});
    }
    return areas;
}

void PlaceWindowOnScreen(QWidget& AForm, const QRect& ASaved, const QSize& AMin)
{
    int primary = -1;
    const QList<TScreenArea> screens = ScreenAreas(primary);
    // setGeometry and geometry both leave out the window frame, so bounds saved and put back do
    // not creep from run to run.
    AForm.setGeometry(PlaceWindowRect(ASaved.x(), ASaved.y(), ASaved.width(), ASaved.height(), AMin.width(),
                                      AMin.height(), screens, primary));
}

} // namespace

void TMainUiState::SetTopRatios(float ATopLeft, float ATopRight)
{
    FRigTopLeftRatio = ATopLeft;
    FRigTopRightRatio = ATopRight;
}

void TMainUiState::SetPanHeightRatio(float ARatio)
{
    FRigPanHeightRatio = ARatio;
}

// The three ratios also stand in the header and in LoadSplitterRatios; they have to be changed
// together.
void TMainUiState::Reset(const QRect& AWindowBounds)
{
    FRigTopLeftRatio = 0.33f;
    FRigTopRightRatio = 0.305f;
    FRigPanHeightRatio = -1.0f;
    FUiStateRestored = false;
    FRestoreMaximizedPending = false;
    FNormalWinBounds = AWindowBounds;
}

void TMainUiState::LoadSplitterRatios(Storage::TBandActivityStorage& ASettings)
{
    struct TRatioSetting
    {
        const char* Key;
        const char* StoredDefault;
        double NumericDefault;
        double Lo;
        double Hi;
        float TMainUiState::*Field;
    };
    static constexpr TRatioSetting KRatios[] = {
        {"rig_split_tl", "0.330", 0.33, 0.18, 0.58, &TMainUiState::FRigTopLeftRatio},
        {"rig_split_tr", "0.305", 0.305, 0.2, 0.58, &TMainUiState::FRigTopRightRatio},
        {"rig_pan_h_ratio", "-1", -1.0, -1.0, 0.54, &TMainUiState::FRigPanHeightRatio},
    };
    // For "rig_split_tl", a stored "0.9" is clamped to 0.58 and "abc" gives 0.33. The panadapter's
    // lower limit is -1, so its "none saved" value survives the clamp.
    for (const TRatioSetting& r : KRatios) {
        const QString text = ASettings.LoadSetting(QString::fromLatin1(r.Key), QString::fromLatin1(r.StoredDefault));
        double value = Model::Numbers::ParseDouble(text).value_or(r.NumericDefault);
        if (!std::isfinite(value)) // "nan" and "inf" are no ratios
            value = r.NumericDefault;
        this->*r.Field = float(Model::Numbers::ClampLo(value, r.Lo, r.Hi));
    }
}

void TMainUiState::RememberNormalBounds(const QWidget& AWindow)
{
    const bool normal =
        !(AWindow.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    // When the test fails, the bounds kept earlier stay as they are.
    if (IsNormalBoundsWorthKeeping(normal, AWindow.size(), AWindow.minimumSize()))
        FNormalWinBounds = AWindow.geometry();
}

void TMainUiState::Restore(QWidget& AWindow, Storage::TBandActivityStorage& ASettings, const TToolWindowHost& ATools)
{
    const TSettingReader read = [&ASettings](const QString& AKey, const QString& ADefault) {
        return ASettings.LoadSetting(AKey, ADefault);
    };
    if (const std::optional<QRect> saved = ReadSavedBounds(read, rwMain, AWindow.geometry().topLeft())) {
        PlaceWindowOnScreen(AWindow, *saved, Spec(rwMain).PlacementMin);
        // Read back from the window, since the placement may have changed the saved rectangle to
        // fit a screen.
        FNormalWinBounds = AWindow.geometry();
    }
    FRestoreMaximizedPending = read(QStringLiteral("ui_win_maximized"), QStringLiteral("0")) == QLatin1String("1");

    for (const auto& [kind, window] : ATools.Remembered()) {
        if (!window)
            continue;
        if (const std::optional<QRect> saved = ReadSavedBounds(read, kind, window->geometry().topLeft()))
            PlaceWindowOnScreen(*window, *saved, Spec(kind).PlacementMin);
        window->hide();
    }
}

bool TMainUiState::TakeRestoreMaximized()
{
    // The normal bounds stay the restored ones.
    return std::exchange(FRestoreMaximizedPending, false);
}

void TMainUiState::Save(const QWidget& AWindow, Storage::TBandActivityStorage& ASettings,
                        const TToolWindowHost& ATools, TUiStateToSave AState)
{
    // Comes before NormalBounds is copied below, so a last move or resize is included.
    RememberNormalBounds(AWindow);
    AState.TopLeftRatio = FRigTopLeftRatio;
    AState.TopRightRatio = FRigTopRightRatio;
    AState.PanHeightRatio = FRigPanHeightRatio;
    AState.NormalBounds = FNormalWinBounds;
    AState.Maximized = AWindow.isMaximized();
    for (const auto& [kind, window] : ATools.Remembered())
        if (window)
            AState.ToolWindows.append({kind, window->geometry()});
    ASettings.SaveSettingsBatch(BuildUiStateBatch(AState));
}
