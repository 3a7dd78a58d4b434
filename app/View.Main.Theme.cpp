// The main window's look: picking a theme mode (a queued, coalesced switch), the
// application of a mode to every window, following the desktop in "Follow OS"
// mode, and the restyling of the window's own chrome from the palette.
#include "View.ControlHints.h"
#include "Storage.BandActivity.h"
#include "View.Chrome.h"
#include "View.Main.h"
#include "View.RigControl.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTabWidget>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcMain)

using namespace Theme::Manager;

namespace {

QString Css(TAlphaColor AColor)
{
    return ColorToHtmlHex(AColor);
}

} // namespace

void TMainForm::cmbThemeItemSelected(int AIndex)
{
    if (FUpdatingThemeUI)
        return;
    FPendingThemeMode = AIndex == 1 ? tmLight : AIndex == 2 ? tmDark : tmSystem;
    if (FThemeSwitchQueued || !FThemeSwitchToken)
        return;
    // Never inside the combo's own event: the switch restyles the combo too. A
    // second pick before it runs only changes the pending mode.
    FThemeSwitchQueued = true;
    QMetaObject::invokeMethod(
        FThemeSwitchToken.get(), [this] { Contained("theme switch", [this] { ApplyQueuedThemeSwitch(); }); },
        Qt::QueuedConnection);
}

void TMainForm::ApplyQueuedThemeSwitch()
{
    FThemeSwitchQueued = false;
    if (FLifecycle.Destroying())
        return;
    ApplyThemeMode(FPendingThemeMode, true);
    FStoredThemeMode = FPendingThemeMode;
    if (FSettingsStorage)
        FSettingsStorage->SaveSetting(QStringLiteral("theme_mode"), ThemeModeToText(FPendingThemeMode));
}

bool TMainForm::ResolveIsDark(TThemeMode AMode) const
{
    return FOptions.Desktop ? ResolveThemeIsDark(AMode, *FOptions.Desktop) : ResolveThemeIsDark(AMode);
}

void TMainForm::ApplyThemeMode(TThemeMode AMode, bool AForce)
{
    if (FApplyingTheme)
        return;
    FThemeMode = AMode;
    const bool dark = ResolveIsDark(AMode);
    if (!AForce && dark == FIsDark)
        return;
    TFlagGuard guard(FApplyingTheme);
    // The rig tab holds its refreshes while everything restyles, and takes the
    // snapshot again at the end, however the application ends.
    struct TRigTransition
    {
        View::RigControl::TRigControlController* Rig;
        explicit TRigTransition(View::RigControl::TRigControlController* ARig) : Rig(ARig)
        {
            if (Rig)
                Rig->SetThemeTransitioning(true);
        }
        ~TRigTransition()
        {
            if (Rig)
                Rig->SetThemeTransitioning(false);
        }
        TRigTransition(const TRigTransition&) = delete;
        TRigTransition& operator=(const TRigTransition&) = delete;
    } transition(FRigControl.get());
    FIsDark = dark;
    Trace(QStringLiteral("theme %1").arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
    ApplyDarkTitleBar(this, FIsDark);
    ApplyMainWindowTheme();
    FToolWindows.ApplyTheme(FIsDark);
    if (FHintManager) {
        Trace(QStringLiteral("theme hints"));
        FHintManager->ApplyTheme(FIsDark);
    }
    // Only the visible tab is restyled now; the other when it is next shown.
    FLogTabThemeDirty = true;
    FRigTabThemeDirty = true;
    if (isVisible()) {
        ApplyPendingTabTheme();
    } else {
        for (auto* log : {FContactLog, FRigQuickLog})
            if (log)
                log->ApplyTheme(FIsDark);
        FLogTabThemeDirty = FRigTabThemeDirty = false;
    }
}

void TMainForm::ApplyPendingTabTheme()
{
    const int index = tabMainTools ? tabMainTools->currentIndex() : 0;
    // The rig tab's controller restyles with the window (ApplyMainWindowTheme).
    if (index == 0 && FRigTabThemeDirty) {
        FRigTabThemeDirty = false;
        if (FRigQuickLog)
            FRigQuickLog->ApplyTheme(FIsDark);
    } else if (index == 1 && FLogTabThemeDirty) {
        FLogTabThemeDirty = false;
        if (FContactLog)
            FContactLog->ApplyTheme(FIsDark);
    }
}

void TMainForm::tmrThemeWatcherTimer()
{
    if (FThemeMode == tmSystem)
        ApplyThemeMode(tmSystem, false);
    StartupUpdateCheckTick();
}

void TMainForm::StyleToolBarButton(QPushButton* AButton, const TThemePalette& APalette,
                                   Model::MainMenu::TButtonKind AKind, double AFontSize)
{
    View::Chrome::StyleToolBarButton(AButton, APalette, AKind, AFontSize);
}

void TMainForm::StylePanel(QFrame* APanel, TAlphaColor AFill, TAlphaColor AStroke, bool AWithStroke)
{
    if (!APanel)
        return;
    const QString name = APanel->objectName();
    APanel->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border: %3; }")
            .arg(name, Css(AFill), AWithStroke ? QStringLiteral("1px solid ") + Css(AStroke) : QStringLiteral("none")));
    APanel->update();
}

void TMainForm::StyleHtmlLabel(QLabel* ALabel, TAlphaColor AColor, double ASize, bool ABold)
{
    if (!ALabel)
        return;
    QFont f = UiFont(ASize > 0 ? ASize : 12, ABold);
    ALabel->setFont(f);
    QPalette pal = ALabel->palette();
    pal.setColor(QPalette::WindowText, ToQColor(AColor));
    ALabel->setPalette(pal);
    ALabel->setAutoFillBackground(false);
}

void TMainForm::ApplyMainWindowTheme()
{
    const TThemePalette p = GetThemePalette(FIsDark);
    setPalette(ToQPalette(p));
    setAutoFillBackground(true);

    StylePanel(recAppBanner, p.HeaderBackground, p.HeaderBorder, true);
    // The recorder's last state, restyled (idle before the recorder reports).
    FAudio.RefreshRecorderButton();
    RefreshAudioBannerButtons();
    StyleToolBarButton(btnBannerHelp, p, Model::MainMenu::bkSecondary);
    if (btnBannerHelp)
        btnBannerHelp->setFont(UiFont(12, true));
    if (lblAppTitle) {
        lblAppTitle->setText(QStringLiteral("<font color=\"%1\"><b>Quillhaven</b></font>").arg(Css(p.TitleText)));
        StyleHtmlLabel(lblAppTitle, p.TitleText, 19, true);
    }
    StyleHtmlLabel(lblAppSubtitle, p.SubtitleText, 12, false);
    StyleHtmlLabel(lblTheme, p.MutedText, 12, true);
    if (recAppBanner)
        recAppBanner->update();
    ApplyStationWarnBannerTheme(p);

    StylePanel(recAppFooter, p.HeaderBackground, p.HeaderBorder, true);
    ApplyMenuTheme(p);
    ApplyModernComboStyle(cmbTheme, FIsDark);
    ApplyModernTabStyle(tabMainTools, FIsDark, 174, 38, 16);
    StyleHtmlLabel(lblFooterCredit, p.MutedText, 11, false);
    if (lblFooterDataFolder) {
        lblFooterDataFolder->setText(QStringLiteral("<font color=\"%1\">Data folder: </font>"
                                                    "<font color=\"%2\"><b>%3</b></font>")
                                         .arg(Css(p.MutedText), Css(p.PrimaryText), FDataFolderText.toHtmlEscaped()));
        StyleHtmlLabel(lblFooterDataFolder, p.PrimaryText, 11, false);
    }
    ApplyLayoutControlsTheme(p);
    LayoutBannerControls();
    // The rig tab's own look goes over the layout's.
    if (FRigControl)
        FRigControl->ApplyTheme(FIsDark);
}
