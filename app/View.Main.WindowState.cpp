// The main window's remembered state as this window puts it back and writes it:
// the bounds, proportions and tool windows are the UI-state unit's; the theme
// choice, the main tab and the lookup window's own pairs are added here.
#include "Storage.BandActivity.h"
#include "View.CallsignLookup.h"
#include "View.Main.h"

#include <QTabWidget>

void TMainForm::RestoreUiState()
{
    if (!FSettingsStorage)
        return;
    FUiState.Restore(*this, *FSettingsStorage, FToolWindows);
    if (FCallsignLookupForm)
        FCallsignLookupForm->LoadPersistedUiState();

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
    state.ThemeModeText = Theme::Manager::ThemeModeToText(FStoredThemeMode);
    if (tabMainTools)
        state.MainTab = tabMainTools->currentIndex();
    if (FCallsignLookupForm)
        FCallsignLookupForm->AppendPersistedUiSettings(state.LookupPairs);
    FUiState.Save(*this, *FSettingsStorage, FToolWindows, std::move(state));
}
