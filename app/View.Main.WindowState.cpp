// The main window's remembered state as this window puts it back and writes it:
// the bounds, proportions and tool windows are the UI-state unit's; the theme
// choice, the main tab and the lookup window's own pairs are added here, with the
// window's resizes and tab changes.
#include "Storage.BandActivity.h"
#include "View.CallsignLookup.h"
#include "View.Main.h"

#include <QResizeEvent>
#include <QTabWidget>

void TMainForm::RestoreUiState()
{
    if (!FSettingsStorage)
        return;
    FUiState.Restore(*this, *FSettingsStorage, FToolWindows);
    if (View::CallsignLookup::TCallsignLookupForm* lookup = FLookup.CallsignLookupForm())
        lookup->LoadPersistedUiState();

    if (tabMainTools && tabMainTools->count() > 0)
        tabMainTools->setCurrentIndex(Model::WindowState::RestoredMainTab(
            FSettingsStorage->LoadSetting(QStringLiteral("ui_main_tab_v2"), QStringLiteral("0")),
            tabMainTools->count()));
}

void TMainForm::SaveUiState()
{
    if (!FSettingsStorage)
        return;
    Model::WindowState::TUiStateToSave state;
    state.ThemeModeText = Theme::Manager::ThemeModeToText(FTheme.StoredThemeMode());
    if (tabMainTools)
        state.MainTab = tabMainTools->currentIndex();
    if (View::CallsignLookup::TCallsignLookupForm* lookup = FLookup.CallsignLookupForm())
        lookup->AppendPersistedUiSettings(state.LookupPairs);
    FUiState.Save(*this, *FSettingsStorage, FToolWindows, std::move(state));
}

void TMainForm::tabMainToolsChange(int AIndex)
{
    Contained("tab theme", [this] {
        // A tab left dirty by a theme switch takes the theme when it is shown.
        FTheme.ApplyPendingTabTheme();
        Model::ShellSeams::IHelpForm* help = FHelp.HelpForm();
        if (help && help->Window() && help->Window()->isVisible())
            help->CheckTrackedContextNow();
    });
    if (!FUiState.Restored())
        return;
    Contained("tab change", [&] {
        FUiState.RememberNormalBounds(*this);
        if (FSettingsStorage)
            FSettingsStorage->SaveSetting(QStringLiteral("ui_main_tab_v2"), QString::number(std::max(0, AIndex)));
        FResponsiveLayout.ApplyResponsiveLayout();
    });
}

void TMainForm::resizeEvent(QResizeEvent* AEvent)
{
    QMainWindow::resizeEvent(AEvent);
    Contained("resize", [this] { FResponsiveLayout.FormResize(); });
}
