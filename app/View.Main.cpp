#include "View.Main.h"

#include "App.Paths.h"
#include "Model.Config.h"
#include "Model.Numbers.h"
#include "Model.Switches.h"
#include "Service.RigControl.h"
#include "Storage.BandActivity.h"
#include "Storage.Config.h"
#include "Storage.RigMemory.h"
#include "View.RigMemory.h"
#include "View.Splash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>

#include <cmath>
#include <exception>
#include <iterator>

Q_LOGGING_CATEGORY(lcMain, "quillhaven.main")

// Progress and status text reported at the start of each stage.
const TMainForm::TCreationStage TMainForm::KCreationStages[5] = {
    {0.18, "Opening local SQLite station && cache databases..."},
    {0.48, "Initializing Global Band Activity map && spot feeds..."},
    {0.64, "Binding Contact Logbook && Rig Quick-Entry controllers..."},
    {0.80, "Starting Corrix CAT, SDRplay Panadapter && Solar Weather..."},
    {0.93, "Applying console theme && responsive layout..."},
};

// The building order. Each part that arrives adds its row in its place: the
// creation (with its one attach call) and the wiring of its notifications.
// Parts that do not exist yet have no row.
const TMainForm::TCreationStep TMainForm::KCreationSteps[] = {
    {0, "window", &TMainForm::CreateWindowFrame, nullptr},
    {1, "FConfigStorage", &TMainForm::CreateConfigStorage, nullptr},
    {1, "state", &TMainForm::InitState, nullptr},
    {2, "settings store", &TMainForm::CreateSettingsStorage, nullptr},
    {2, "splitter ratios", &TMainForm::LoadSplitterRatios, nullptr},
    {4, "FRigMemoryStorage", &TMainForm::CreateRigMemoryStorage, nullptr},
    {4, "FRigMemoryForm", &TMainForm::CreateRigMemoryForm, &TMainForm::WireRigMemoryForm},
    {4, "FRigControlService", &TMainForm::CreateRigControlService, nullptr},
    {4, "identity", &TMainForm::RefreshStationIdentity, nullptr},
    {4, "FThemeMode", &TMainForm::InitThemeMode, nullptr},
    {5, "window look", &TMainForm::ApplyStartupLook, nullptr},
    {5, "FUiStateRestored", &TMainForm::MarkUiStateRestored, nullptr},
    {5, "shutdown state", &TMainForm::InitShutdownState, nullptr},
};

TMainForm::TMainForm(TMainFormOptions AOptions, QWidget* AParent) : QMainWindow(AParent), FOptions(std::move(AOptions))
{
    setObjectName(QStringLiteral("MainForm"));
    try {
        FormCreate();
    } catch (...) {
        // A half-built program saves no window state and runs no exit
        // maintenance; the rest is freed in order.
        FShellStateSavedOnExit = true;
        FExitMaintenanceCompleted = true;
        FormDestroy();
        throw;
    }
}

void TMainForm::Trace(const QString& AText) const
{
    if (FOptions.OnTrace)
        FOptions.OnTrace(AText);
}

bool TMainForm::HasSwitch(QStringView AName) const
{
    return Model::Switches::HasSwitch(FOptions.Arguments, AName);
}

void TMainForm::FormCreate()
{
    int stage = 0;
    // Reports every stage up to AStage that has not been reported yet.
    const auto reachStage = [&](int AStage) {
        while (stage < AStage) {
            const TCreationStage& s = KCreationStages[stage++];
            const QString status = QString::fromUtf8(s.Status);
            Trace(QStringLiteral("progress %1 %2").arg(QLocale::c().toString(s.Progress, 'f', 2), status));
            if (FOptions.Splash)
                FOptions.Splash->ReportProgress(s.Progress, status);
        }
    };
    for (const TCreationStep& step : KCreationSteps) {
        reachStage(step.Stage);
        Trace(QStringLiteral("create ") + QString::fromLatin1(step.Name));
        (this->*step.Create)();
        if (step.Wire)
            (this->*step.Wire)();
    }
    reachStage(int(std::size(KCreationStages)));
}

void TMainForm::CreateWindowFrame()
{
    setWindowTitle(QStringLiteral("Quillhaven v%1 - Amateur Radio Suite").arg(App::Paths::GetAppVersion()));
    BuildFormControls();
    setMinimumSize(KMinWidth, KMinHeight);
    resize(KDesignClientWidth, KDesignClientHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(KDesignClientWidth / 2, KDesignClientHeight / 2));
    }
}

void TMainForm::CreateConfigStorage()
{
    // Every store opens the shared database file of the data folder.
    FConfigStorage = std::make_unique<Storage::TConfigStorage>(QString());
}

void TMainForm::InitState()
{
    FStationConfigWarnDismissed = false;
    FStationWarnConfigPageIdx = 0;
    FUpdatingThemeUI = false;
    FInResponsiveLayout = false;
    FRigTopLeftRatio = 0.33f;
    FRigTopRightRatio = 0.305f;
    FRigPanHeightRatio = -1.0f;
    FUiStateRestored = false;
    FRestoreMaximizedPending = false;
    FNormalWinBounds = QRect(x(), y(), width(), height());
}

void TMainForm::CreateSettingsStorage()
{
    FSettingsStorage = std::make_unique<Storage::TBandActivityStorage>(QString());
}

void TMainForm::LoadSplitterRatios()
{
    struct TRatioSetting
    {
        const char* Key;
        const char* StoredDefault;
        double NumericDefault;
        double Lo;
        double Hi;
        float TMainForm::*Field;
    };
    static const TRatioSetting KRatios[] = {
        {"rig_split_tl", "0.330", 0.33, 0.18, 0.58, &TMainForm::FRigTopLeftRatio},
        {"rig_split_tr", "0.305", 0.305, 0.2, 0.58, &TMainForm::FRigTopRightRatio},
        {"rig_pan_h_ratio", "-1", -1.0, -1.0, 0.54, &TMainForm::FRigPanHeightRatio},
    };
    for (const TRatioSetting& r : KRatios) {
        const QString text =
            FSettingsStorage->LoadSetting(QString::fromLatin1(r.Key), QString::fromLatin1(r.StoredDefault));
        double value = Model::Numbers::ParseDouble(text).value_or(r.NumericDefault);
        if (!std::isfinite(value)) // "nan" and "inf" are no ratios
            value = r.NumericDefault;
        this->*r.Field = float(Model::Numbers::ClampLo(value, r.Lo, r.Hi));
    }
}

void TMainForm::CreateRigMemoryStorage()
{
    FRigMemoryStorage = std::make_unique<Storage::TRigMemoryStorage>(QString());
}

void TMainForm::CreateRigMemoryForm()
{
    // Hidden until opened; it lives as long as the main window.
    FRigMemoryForm = std::make_unique<View::RigMemory::TRigMemoryForm>(this);
    FRigMemoryForm->AttachDependencies(FRigMemoryStorage.get(), nullptr, FConfigStorage.get());
    FToolWindows.push_back(FRigMemoryForm.get());
    FRememberedWindows.push_back({Model::WindowState::rwMemory, FRigMemoryForm.get()});
}

void TMainForm::WireRigMemoryForm()
{
    // Until the rig tab's memory recall (with its mode locks) exists, a recalled
    // preset goes straight to the rig service, which also applies it offline.
    FRigMemoryForm->OnRecallPreset = [this](const Model::RigControl::TRigMemoryPreset& APreset) {
        if (FRigControlService)
            FRigControlService->ApplyMemoryPreset(APreset);
    };
    // The window's Ctrl+Shift+M hides it; the main window's opens or hides it.
    auto* toggle = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+M")), this);
    toggle->setContext(Qt::WindowShortcut);
    connect(toggle, &QShortcut::activated, this, [this] { ToggleRigMemoryWindow(); });
}

Model::RigControl::TRigSnapshot TMainForm::CurrentRigSnapshot() const
{
    return FRigControlService ? FRigControlService->GetLatestSnapshot()
                              : Model::RigControl::TRigSnapshot::CreateDefault();
}

void TMainForm::OpenRigMemoryWindow()
{
    if (FRigMemoryForm)
        FRigMemoryForm->OpenWindow(CurrentRigSnapshot());
}

void TMainForm::ToggleRigMemoryWindow()
{
    if (FRigMemoryForm)
        FRigMemoryForm->ToggleWindow(CurrentRigSnapshot());
}

void TMainForm::CreateRigControlService()
{
    // The rig is not connected at start: connecting is the operator's action.
    FRigControlService = std::make_unique<Service::RigControl::TRigControlService>(QString());
}

void TMainForm::RefreshStationIdentity()
{
    const QString version = App::Paths::GetAppVersion();
    QString summary;
    QString callsign;
    if (FConfigStorage) {
        summary = FConfigStorage->GetActiveStationSummary();
        if (summary.compare(QStringLiteral("Station Profile Not Configured"), Qt::CaseInsensitive) == 0)
            summary.clear();
        callsign = FConfigStorage->LoadProfile().PrimaryCallsign.trimmed().toUpper();
    }
    if (!callsign.isEmpty())
        setWindowTitle(QStringLiteral("Quillhaven v%1 - Amateur Radio Suite  [%2]").arg(version, callsign));
    else
        setWindowTitle(QStringLiteral("Quillhaven v%1 - Amateur Radio Suite").arg(version));
    if (lblAppSubtitle) {
        // "&&" in these texts shows one "&"; the label draws its text as it stands.
        if (!summary.isEmpty())
            lblAppSubtitle->setText(QStringLiteral("v%1  |  Amateur Radio Suite  |  %2").arg(version, summary));
        else
            lblAppSubtitle->setText(QStringLiteral("v%1  |  Amateur Radio Suite  |  Corrix CAT, SDRplay Panadapter, "
                                                   "Contact Log & Operating Modes")
                                        .arg(version));
    }
}

void TMainForm::InitThemeMode()
{
    // The combo's selection event must not take this for the operator's pick.
    FUpdatingThemeUI = true;
    const QString stored = FSettingsStorage
                               ? FSettingsStorage->LoadSetting(QStringLiteral("theme_mode"), QStringLiteral("system"))
                               : QStringLiteral("system");
    if (HasSwitch(u"dark"))
        FThemeMode = Theme::Manager::tmDark;
    else if (HasSwitch(u"light"))
        FThemeMode = Theme::Manager::tmLight;
    else
        FThemeMode = Theme::Manager::TextToThemeMode(stored);
    FPendingThemeMode = FThemeMode;
    FUpdatingThemeUI = false;
}

void TMainForm::ApplyStartupLook()
{
    RestoreUiState();
    ApplyThemeMode(FThemeMode, true);
    ApplyResponsiveLayout();
}

void TMainForm::MarkUiStateRestored()
{
    FUiStateRestored = true;
}

void TMainForm::InitShutdownState()
{
    FExitMaintenanceCompleted = false;
    FShutdownInProgress = false;
    FShutdownCompleted = false;
    FShellStateSavedOnExit = false;
}

void TMainForm::showEvent(QShowEvent* AEvent)
{
    QMainWindow::showEvent(AEvent);
    if (AEvent->spontaneous() || FShownOnce)
        return;
    FShownOnce = true;
    Contained("first show", [this] { FormShow(); });
}

void TMainForm::FormShow()
{
    if (FRestoreMaximizedPending) {
        // The normal bounds stay the restored ones.
        FRestoreMaximizedPending = false;
        showMaximized();
    } else {
        RememberNormalBounds();
    }
    ApplyResponsiveLayout();
    // The start-up splash goes to 1.0 and dismisses itself.
    if (FOptions.Splash)
        FOptions.Splash->NotifyMainFormLoaded(this);
}
