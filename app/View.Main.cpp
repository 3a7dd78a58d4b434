/*
 * Wires the main window's parts together, builds the program and carries out the first show. The
 * constructor gives the theme, layout, banner and menu units callbacks that reach their neighbours
 * through this window at the moment of the call, because members are constructed in declaration
 * order and some neighbours do not exist yet. It then runs FormCreate and, if that raises, frees
 * what was built. Later the first show event leads to FormShow, which settles maximised state,
 * tab, theme and layout in that order and queues the windows asked for by switches.
 */
#include "View.Main.h"
#include "View.Main.PartLinks.h"

#include "App.Paths.h"
#include "Model.Config.h"
#include "Model.Numbers.h"
#include "Model.Switches.h"
#include "View.ControlHints.h"
#include "Service.RigControl.h"
#include "Platform.Audio.h"
#include "Service.AudioRecorder.h"
#include "Service.QuillAudioBridge.h"
#include "Service.Rigctld.h"
#include "Service.Backup.h"
#include "Service.SolarWeather.h"
#include "Storage.BandActivity.h"
#include "Service.ExternalServiceClient.h"
#include "Service.FCCLookup.h"
#include "Storage.CallsignCache.h"
#include "Storage.Config.h"
#include "Storage.CwConversations.h"
#include "Storage.AudioRecording.h"
#include "Storage.RigMemory.h"
#include "View.About.h"
#include "View.BackupRestore.h"
#include "View.BandActivity.h"
#include "View.BandActivityMap.h"
#include "View.CallsignLookup.h"
#include "View.Modes.h"
#include "View.Config.h"
#include "View.RigControl.h"
#include "View.RigMemory.h"
#include "View.SelfSpot.h"
#include "View.RigIniEditor.h"
#include "View.AudioRecorder.h"
#include "View.QuillAudio.h"
#include "View.RigctldServer.h"
#include "View.RigTelemetry.h"
#include "View.Splash.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>

#include <cmath>
#include <exception>
#include <iterator>

Q_LOGGING_CATEGORY(lcMain, "quillhaven.main")

TMainForm::TMainForm(TMainFormOptions AOptions, QWidget* AParent)
    : QMainWindow(AParent), FOptions(std::move(AOptions)),
      FSwitches(Model::Switches::ReadStartupSwitches(FOptions.Arguments)),
      FLifecycle(FOptions.OnTrace, FOptions.Splash, FOptions.ExtraExitSteps),
      FToolWindows([this](const QString& AText) { Trace(AText); }),
      FLookup(*this, FToolWindows, FRouting, TMainPartLinks::Lookup(*this)),
      FBands(*this, FToolWindows, FRouting, TMainPartLinks::Bands(*this)),
      FRig(*this, FToolWindows, FRouting, TMainPartLinks::Rig(*this)),
      FModes(*this, FToolWindows, FRouting, TMainPartLinks::Modes(*this)),
      FAudio(*this, FToolWindows, FRouting, TMainPartLinks::Audio(*this)),
      FServices(*this, FToolWindows, FLifecycle, TMainPartLinks::Services(*this)), FHelp(*this, FToolWindows, TMainPartLinks::Help(*this)),
      FLogbook(*this, FToolWindows, FRouting, FLifecycle, TMainPartLinks::Logbook(*this)),
      FTheme({
          .Window = this,
          .Trace = [this](const QString& AText) { Trace(AText); },
          .Desktop = FOptions.Desktop,
          .Destroying = [this] { return FLifecycle.Destroying(); },
          .SetRigTransitioning =
              [this](bool ATransitioning) {
                  // The rig tab's controller is asked for on each call and may be absent. The flag
                  // is then dropped, not kept for a controller that appears later.
                  if (FRig.RigControl())
                      FRig.RigControl()->Theme().SetThemeTransitioning(ATransitioning);
              },
          .RestyleWindow =
              [this] {
                  // IsDark() reads FTheme itself, so the theme unit must have settled its new mode
                  // before it calls this; otherwise the tool windows and hints would be styled for
                  // the old one.
                  ApplyMainWindowTheme();
                  FToolWindows.ApplyTheme(IsDark());
                  // The hint manager is made after the tool windows' rows are filled, so a theme
                  // change during creation can find none; the trace line is then left out too.
                  if (View::ControlHints::TControlHintManager* hints = FHelp.HintManager()) {
                      Trace(QStringLiteral("theme hints"));
                      hints->ApplyTheme(IsDark());
                  }
              },
          .CurrentTab = [this] { return tabMainTools ? tabMainTools->currentIndex() : 0; },
          .ApplyQuickLogTheme = [this](bool AIsDark) { FLogbook.ApplyQuickLogTheme(AIsDark); },
          .ApplyContactLogTheme = [this](bool AIsDark) { FLogbook.ApplyContactLogTheme(AIsDark); },
          .SaveMode =
              [this](const QString& AModeText) {
                  // FSettingsStorage starts as null and belongs to the band-activity controller.
                  // Without it a picked mode still applies but is not remembered.
                  if (FSettingsStorage)
                      FSettingsStorage->SaveSetting(QStringLiteral("theme_mode"), AModeText);
              },
          .ShowModeIndex =
              [this](int AIndex) {
                  if (QComboBox* combo = FChrome.ThemeCombo())
                      combo->setCurrentIndex(AIndex);
              },
          .AfterWatcherTick = [this] { FServices.StartupUpdateCheckTick(FSwitches.NoUpdateCheck); },
      }),
      FResponsiveLayout({
          .Window = this,
          .UiState = &FUiState,
          .Destroying = [this] { return FLifecycle.Destroying(); },
          .IsDark = [this] { return IsDark(); },
          .SetSavedPanHeight =
              [this](double AHeight) {
                  if (FRig.RigControl())
                      FRig.RigControl()->Panadapter().SetSavedPanHeight(AHeight);
              },
          .RestyleRigTab =
              [this] {
                  if (FRig.RigControl())
                      FRig.RigControl()->Theme().ApplyTheme(IsDark());
              },
          .PanExpanded = [this] { return FRig.RigControl() && FRig.RigControl()->Panadapter().IsPanExpanded(); },
          .PanTitleBadge =
              [this](bool ACompact) {
                  // The layout gets a usable badge text even while there is no rig controller to
                  // name the active panadapter.
                  return FRig.RigControl() ? FRig.RigControl()->Panadapter().GetActivePanTitleBadge(ACompact)
                                           : QStringLiteral("SDR");
              },
          .Settings = [this] { return FSettingsStorage; },
      }),
      FChrome({
          .Window = this,
          .ToolWindows = &FToolWindows,
          .Layout = &FResponsiveLayout,
          .IsDark = [this] { return IsDark(); },
          .ValidateStation =
              [this]() -> std::optional<Model::Config::TStationConfigValidationResult> {
                  // An empty optional means there is no store to ask, which the banner can tell
                  // apart from a validation that ran and found problems.
                  if (!FConfigStorage)
                      return std::nullopt;
                  return FConfigStorage->ValidateStationConfiguration();
              },
          .OpenConfigScreen = [this](int APageIndex) { FHelp.OpenConfigScreen(APageIndex); },
          .OpenHelp = [this](QWidget* ATarget) { FHelp.OpenContextHelp(this, ATarget); },
          .ThemePicked = [this](int AIndex) { FTheme.cmbThemeItemSelected(AIndex); },
          .OpenWebsite =
              [this] {
                  // FMenu is declared after FChrome, so this callback must not be run from
                  // FChrome's constructor.
                  FMenu.CloseHamburgerMenu();
                  OpenExternalUrl(TAboutForm::WebsiteUrl());
              },
          .RestyleAudioButtons =
              [this] {
                  // The recorder's last state (idle before the recorder reports).
                  FAudio.RefreshRecorderButton();
                  RefreshAudioBannerButtons();
              },
      }),
      FMenu({
          .Window = this,
          .ToolWindows = &FToolWindows,
          .ProgramState = [this] { return MenuProgramState(); },
          .RunEntry = [this](Model::MainMenu::TMenuEntry AEntry, QWidget* AButton) { RunMenuEntry(AEntry, AButton); },
          .OpenWebsite =
              [this] {
                  FMenu.CloseHamburgerMenu();
                  OpenExternalUrl(TAboutForm::WebsiteUrl());
              },
      })
{
    setObjectName(QStringLiteral("MainForm"));
    // When a constructor throws, C++ destroys the members but does not run ~TMainForm, so the
    // ordered freeing has to be started from here.
    try {
        FormCreate();
    } catch (...) {
        // A half-built program saves no window state and runs no exit
        // maintenance; the rest is freed in order.
        FLifecycle.MarkCreationFailed();
        // Must follow MarkCreationFailed, which is what keeps this call from saving state and
        // running exit maintenance. An exception escaping from here would replace the creation
        // error that the program entry is meant to report.
        FormDestroy();
        throw;
    }
}

void TMainForm::CreateWindowFrame()
{
    setWindowTitle(QStringLiteral("Quillhaven v%1 - Amateur Radio Suite").arg(App::Paths::GetAppVersion()));
    // The controls come first because the forwarders attach to them.
    BuildFormControls();
    InstallTabForwarders();
    setMinimumSize(KMinWidth, KMinHeight);
    resize(KDesignClientWidth, KDesignClientHeight);
    // primaryScreen() is null when no screen is attached; the window then keeps the position the
    // platform gives it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centres the design size on the area left free by task bars. With a free area of 1920 x
        // 1040 at the origin, the centre is (959, 519) and the window goes to (319, 59).
        move(area.center() - QPoint(KDesignClientWidth / 2, KDesignClientHeight / 2));
    }
    // Follows the desktop's theme and makes the one start-up update check.
    FTheme.Watcher()->start();
}

// Rewrites title, warning banner and subtitle from the active station profile, and can be repeated
// after each configuration change. Callsign and summary are judged separately, so one can show
// without the other; with no configuration store both stay empty and the plain texts are used.
void TMainForm::RefreshStationIdentity()
{
    const QString version = App::Paths::GetAppVersion();
    QString summary;
    QString callsign;
    if (FConfigStorage) {
        summary = FConfigStorage->GetActiveStationSummary();
        // The store answers with this sentence, not an empty text, when no profile is set up. It
        // has to match the store's wording, apart from case, or the sentence itself would appear
        // in the subtitle.
        if (summary.compare(QStringLiteral("Station Profile Not Configured"), Qt::CaseInsensitive) == 0)
            summary.clear();
        // A profile entry of " n0call " becomes "N0CALL"; one of blanks only becomes empty and
        // counts as no callsign.
        callsign = FConfigStorage->LoadProfile().PrimaryCallsign.trimmed().toUpper();
    }
    // Passing both values to one arg() call fills the places in a single pass, so a "%1" inside
    // stored text is not taken for a placeholder. Chained calls would lose that.
    if (!callsign.isEmpty())
        setWindowTitle(QStringLiteral("Quillhaven v%1 - Amateur Radio Suite  [%2]").arg(version, callsign));
    else
        setWindowTitle(QStringLiteral("Quillhaven v%1 - Amateur Radio Suite").arg(version));
    FChrome.RefreshStationConfigWarningBanner();
    // "&&" in these texts shows one "&"; the label draws its text as it stands.
    if (!summary.isEmpty())
        FChrome.SetSubtitle(QStringLiteral("v%1  |  Amateur Radio Suite  |  %2").arg(version, summary));
    else
        FChrome.SetSubtitle(QStringLiteral("v%1  |  Amateur Radio Suite  |  Corrix CAT, SDRplay Panadapter, "
                                           "Contact Log & Operating Modes")
                                .arg(version));
}

void TMainForm::ApplyStartupLook()
{
    // Restoring comes before the layout, which works from the restored tab and splitter
    // proportions. Without a settings store this returns at once, and theme and layout still apply
    // with their defaults.
    RestoreUiState();
    FTheme.ApplyThemeMode(FTheme.ThemeMode(), true);
    FResponsiveLayout.ApplyResponsiveLayout();
}

void TMainForm::showEvent(QShowEvent* AEvent)
{
    QMainWindow::showEvent(AEvent);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // brought back; the flag covers the program hiding and showing the window again.
    if (AEvent->spontaneous() || FShownOnce)
        return;
    // Set before FormShow runs, so neither a show event raised from within it nor a failure
    // contained below makes the first-show work run twice.
    FShownOnce = true;
    Contained("first show", [this] { FormShow(); });
}

void TMainForm::FormShow()
{
    Theme::Manager::ApplyDarkTitleBar(this, IsDark());
    // Bounds are noted only when the window stays at normal size. In the maximised case the
    // restored normal bounds are left alone, so they remain the size to return to.
    if (FUiState.TakeRestoreMaximized())
        showMaximized();
    else
        FUiState.RememberNormalBounds(*this);
    // A negative StartTab means the switch was not given and the restored tab stays. Otherwise the
    // switch wins: with 2 given and tab 0 restored, tab 2 is shown. QTabWidget ignores an index
    // beyond its last tab.
    if (FSwitches.StartTab >= 0 && tabMainTools)
        tabMainTools->setCurrentIndex(FSwitches.StartTab);
    // Showing polished every control under the style sheets, and Qt put back the
    // palettes they had before their first styling (the default or the light one):
    // the window's own look goes on again over that.
    ApplyMainWindowTheme();
    // Has to come after the start tab is chosen, since the tab now in front may be one still
    // waiting for its theme.
    FTheme.ApplyPendingTabTheme();
    // Runs again although creation already laid the window out, because maximising or a different
    // start tab changes what has to fit.
    FResponsiveLayout.ApplyResponsiveLayout();
    // The start-up splash goes to 1.0 and dismisses itself.
    if (FOptions.Splash)
        FOptions.Splash->NotifyMainFormLoaded(this);
    // The windows the switches ask for open once the show has completed, so the
    // splash is already leaving; the modal configuration window holds back the
    // ones after it until it is closed.
    QTimer::singleShot(0, this, [this] { Contained("start-up windows", [this] { RunSwitchOpenedWindows(); }); });
}
