// Context help, control hints, the About window and the configuration window in
// the main window: the help window, created once and hidden, bound to the shell's
// help seam; it reads and stores its track flag in the settings store, follows the
// application's active window (the main window when there is none) and takes
// every theme change. A help request finds the control under the pointer when a
// window asks, else the window's focus.
#include "View.Main.HelpPart.h"

#include "Model.MainMenu.h"
#include "Storage.Config.h"
#include "View.About.h"
#include "View.Config.h"
#include "View.ControlHints.h"
#include "View.Help.h"
#include "View.Main.Lifecycle.h"
#include "View.Main.ToolWindows.h"

#include <QApplication>
#include <QCursor>
#include <QPushButton>

namespace {

class THelpFormSeam final : public Model::ShellSeams::IHelpForm
{
public:
    explicit THelpFormSeam(View::Help::THelpForm& AForm) : FForm(AForm) {}
    QWidget* Window() override { return &FForm; }
    void OpenForContext(QWidget* AForm, QWidget* ATargetControl, bool AForceModal) override
    {
        FForm.OpenForContext(AForm, ATargetControl, AForceModal);
    }
    void CheckTrackedContextNow() override { FForm.CheckTrackedContextNow(); }

private:
    View::Help::THelpForm& FForm;
};

QString NameOf(const QObject* AObject)
{
    return AObject ? AObject->objectName() : QStringLiteral("-");
}

} // namespace

TMainHelpPart::TMainHelpPart(QWidget& AWindow, TToolWindowHost& AToolWindows, TLinks ALinks)
    : FWindow(AWindow), FToolWindows(AToolWindows), FLinks(std::move(ALinks))
{
}

TMainHelpPart::~TMainHelpPart() = default;

void TMainHelpPart::Trace(const QString& AText) const
{
    if (FLinks.Trace)
        FLinks.Trace(AText);
}

void TMainHelpPart::CreateAboutForm()
{
    FAboutForm = new TAboutForm(&FWindow);
    TToolWindowBinding b;
    b.Window = FAboutForm;
    b.Open = [this] { FAboutForm->OpenWindow(); };
    b.ApplyTheme = [this](bool AIsDark) { FAboutForm->ApplyTheme(AIsDark); };
    b.BindRequestHelp = [this](std::function<void(QObject*)> AHandler) {
        FAboutForm->OnRequestHelp = std::move(AHandler);
    };
    FToolWindows.Register(Model::MainMenu::twAbout, std::move(b));
}

void TMainHelpPart::WireAboutForm(bool AUpdateServiceExists)
{
    FAboutForm->OnOpenUrl = [this](const QString& AUrl) {
        if (FLinks.OpenUrl)
            FLinks.OpenUrl(AUrl);
    };
    FAboutForm->OnCheckUpdates = [this](QObject*) {
        if (FLinks.CheckUpdates)
            FLinks.CheckUpdates();
    };
    // Without the update service the button would only close the window.
    if (auto* check = FAboutForm->findChild<QPushButton*>(QStringLiteral("btnAboutCheckUpdates")))
        check->setEnabled(AUpdateServiceExists);
}

void TMainHelpPart::CreateConfigForm(Storage::TConfigStorage* AConfig, Service::ConfigSeams::IFCCLookupService* ALookup,
                                     Service::ConfigSeams::IExternalServiceClient* AServiceClient)
{
    FConfigForm = new TConfigForm(&FWindow);
    FConfigForm->setObjectName(QStringLiteral("ConfigForm"));
    FConfigForm->AttachDependencies(AConfig, ALookup, AServiceClient);
    TToolWindowBinding b;
    b.Window = FConfigForm;
    b.Open = [this] { OpenConfigScreen(0); };
    b.ApplyTheme = [this](bool AIsDark) { FConfigForm->ApplyTheme(AIsDark); };
    b.BindRequestHelp = [this](std::function<void(QObject*)> AHandler) {
        FConfigForm->SetOnRequestHelp(std::move(AHandler));
    };
    FToolWindows.Register(Model::MainMenu::twConfig, std::move(b));
}

void TMainHelpPart::WireConfigForm()
{
    FConfigForm->SetOnLiveHintSettingChanged([this](bool AEnabled) {
        if (FHintManager)
            FHintManager->SetEnabled(AEnabled);
    });
    FConfigForm->SetOnConfigurationChanged([this] {
        TMainLifecycle::Contained("configuration change", [this] {
            if (FLinks.ConfigurationChanged)
                FLinks.ConfigurationChanged();
        });
    });
}

void TMainHelpPart::OpenConfigScreen(int APageIndex)
{
    if (!FConfigForm)
        return;
    Trace(QStringLiteral("config page %1").arg(APageIndex));
    FConfigForm->OpenScreen(APageIndex);
}

void TMainHelpPart::CreateHelp(Storage::TBandActivityStorage* ASettings)
{
    FHelpWindow = std::make_unique<View::Help::THelpForm>(&FWindow);
    FHelpWindow->AttachStorage(ASettings);
    FHelpSeam = std::make_unique<THelpFormSeam>(*FHelpWindow);
    FHelpForm = FHelpSeam.get();
    TToolWindowBinding b;
    b.Window = FHelpWindow.get();
    b.Open = [this] { OpenContextHelp(&FWindow, nullptr); };
    b.ApplyTheme = [this](bool AIsDark) { FHelpWindow->ApplyTheme(AIsDark); };
    // The help window raises no help request of its own.
    FToolWindows.Register(Model::MainMenu::twHelp, std::move(b));
}

void TMainHelpPart::WireHelp()
{
    FHelpWindow->OnQueryActiveForm = [this] { return QueryActiveForm(); };
}

QWidget* TMainHelpPart::QueryActiveForm()
{
    QWidget* active = QApplication::activeWindow();
    return active ? active : &FWindow;
}

void TMainHelpPart::DestroyHelp()
{
    FHelpForm = nullptr;
    FToolWindows.Unregister(Model::MainMenu::twHelp);
    if (!FHelpWindow)
        return;
    FHelpWindow->OnQueryActiveForm = nullptr;
    FHelpSeam.reset();
    auto form = std::move(FHelpWindow);
    form.reset();
}

void TMainHelpPart::WireHelpRequests()
{
    FToolWindows.BindRequestHelp([this](QObject* ASender) {
        TMainLifecycle::Contained("help request", [&] { HandleRequestHelp(ASender); });
    });
}

void TMainHelpPart::CreateHintManager()
{
    FHintManager = std::make_unique<View::ControlHints::TControlHintManager>();
    FHintManager->RegisterForm(&FWindow);
    for (QWidget* w : FToolWindows.PresentWindows())
        FHintManager->RegisterForm(w);
}

void TMainHelpPart::EnableHintsFromProfile()
{
    Storage::TConfigStorage* config = FLinks.ConfigStorage ? FLinks.ConfigStorage() : nullptr;
    if (FHintManager && config)
        FHintManager->SetEnabled(config->LoadProfile().ShowControlHints);
}

void TMainHelpPart::DestroyHintManager()
{
    auto hints = std::move(FHintManager);
    hints.reset();
}

void TMainHelpPart::DestroyWindows()
{
    if (TAboutForm* about = std::exchange(FAboutForm, nullptr))
        delete about;
    if (TConfigForm* config = std::exchange(FConfigForm, nullptr))
        delete config;
}

void TMainHelpPart::HandleRequestHelp(QObject* ASender)
{
    QWidget* form = &FWindow;
    QWidget* target = nullptr;
    auto* widget = qobject_cast<QWidget*>(ASender);
    if (widget && widget->isWindow()) {
        form = widget;
        if (FHintManager) {
            const QPoint screen = FLinks.CursorPos ? FLinks.CursorPos() : QCursor::pos();
            const QPoint client = form->mapFromGlobal(screen);
            if (client.x() >= 0 && client.y() >= 0 && client.x() < form->width() && client.y() < form->height()) {
                QString hint;
                target = FHintManager->ResolveHintControlAtClientPoint(form, QPointF(client), hint);
            }
        }
        if (!target)
            target = form->focusWidget();
    } else if (widget) {
        target = widget;
        form = widget->window();
    }
    OpenContextHelp(form, target);
}

void TMainHelpPart::OpenContextHelp(QWidget* AForm, QWidget* ATarget)
{
    QWidget* form = AForm ? AForm : &FWindow;
    Trace(QStringLiteral("help %1 %2").arg(NameOf(form), NameOf(ATarget)));
    if (FHelpForm)
        FHelpForm->OpenForContext(form, ATarget, false);
}
