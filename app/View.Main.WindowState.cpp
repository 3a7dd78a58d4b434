// The main window's remembered state: its own bounds, maximized flag and main
// tab, the bounds of the tool windows that remember theirs, and the rig tab's
// proportions, read back at start and written in one batch at exit (the rules
// are Model.WindowState's).
#include "Model.WindowState.h"
#include "Storage.BandActivity.h"
#include "View.CallsignLookup.h"
#include "View.Main.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>

using namespace Model::WindowState;

namespace {

QList<TScreenArea> ScreenAreas(int& APrimary)
{
    QList<TScreenArea> areas;
    APrimary = -1;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* s : QGuiApplication::screens()) {
        if (s == primary)
            APrimary = int(areas.size());
        areas.append({s->geometry(), s->availableGeometry()});
    }
    return areas;
}

} // namespace

void TMainForm::PlaceWindowOnScreen(QWidget* AForm, int ALeft, int ATop, int AWidth, int AHeight, int AMinWidth,
                                    int AMinHeight)
{
    if (!AForm)
        return;
    int primary = -1;
    const QList<TScreenArea> screens = ScreenAreas(primary);
    AForm->setGeometry(PlaceWindowRect(ALeft, ATop, AWidth, AHeight, AMinWidth, AMinHeight, screens, primary));
}

void TMainForm::RememberNormalBounds()
{
    const bool normal = !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    if (IsNormalBoundsWorthKeeping(normal, size(), minimumSize()))
        FNormalWinBounds = geometry();
}

void TMainForm::RestoreUiState()
{
    if (!FSettingsStorage)
        return;
    const TSettingReader read = [this](const QString& AKey, const QString& ADefault) {
        return FSettingsStorage->LoadSetting(AKey, ADefault);
    };

    if (const std::optional<QRect> saved = ReadSavedBounds(read, rwMain, geometry().topLeft())) {
        const QSize min = Spec(rwMain).PlacementMin;
        PlaceWindowOnScreen(this, saved->x(), saved->y(), saved->width(), saved->height(), min.width(), min.height());
        FNormalWinBounds = geometry();
    }
    FRestoreMaximizedPending = read(QStringLiteral("ui_win_maximized"), QStringLiteral("0")) == QLatin1String("1");

    for (const auto& [kind, window] : FToolWindows.Remembered()) {
        if (!window)
            continue;
        if (const std::optional<QRect> saved = ReadSavedBounds(read, kind, window->geometry().topLeft())) {
            const QSize min = Spec(kind).PlacementMin;
            PlaceWindowOnScreen(window, saved->x(), saved->y(), saved->width(), saved->height(), min.width(),
                                min.height());
        }
        window->hide();
    }
    if (FCallsignLookupForm)
        FCallsignLookupForm->LoadPersistedUiState();

    if (tabMainTools && tabMainTools->count() > 0)
        tabMainTools->setCurrentIndex(
            RestoredMainTab(read(QStringLiteral("ui_main_tab_v2"), QStringLiteral("0")), tabMainTools->count()));
}

void TMainForm::SaveUiState()
{
    if (!FSettingsStorage)
        return;
    RememberNormalBounds();

    TUiStateToSave state;
    state.ThemeModeText = Theme::Manager::ThemeModeToText(FStoredThemeMode);
    if (tabMainTools)
        state.MainTab = tabMainTools->currentIndex();
    if (FCallsignLookupForm)
        FCallsignLookupForm->AppendPersistedUiSettings(state.LookupPairs);
    state.TopLeftRatio = FRigTopLeftRatio;
    state.TopRightRatio = FRigTopRightRatio;
    state.PanHeightRatio = FRigPanHeightRatio;
    state.NormalBounds = FNormalWinBounds;
    state.Maximized = isMaximized();
    for (const auto& [kind, window] : FToolWindows.Remembered())
        if (window)
            state.ToolWindows.append({kind, window->geometry()});
    FSettingsStorage->SaveSettingsBatch(BuildUiStateBatch(state));
}
