// Context help in the main window: the help window, created once and hidden,
// bound to the shell's help seam; it reads and stores its track flag in the
// settings store, follows the application's active window (the main window when
// there is none) and takes every theme change.
#include "View.Main.h"

#include "View.Help.h"

#include <QApplication>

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

} // namespace

struct TMainForm::THelpParts
{
    std::unique_ptr<View::Help::THelpForm> Form;
    std::unique_ptr<THelpFormSeam> Seam;
};

void TMainForm::THelpPartsDeleter::operator()(THelpParts* AParts) const
{
    delete AParts;
}

void TMainForm::CreateHelp()
{
    FHelpParts.reset(new THelpParts);
    FHelpParts->Form = std::make_unique<View::Help::THelpForm>(this);
    FHelpParts->Form->AttachStorage(FSettingsStorage);
    FHelpParts->Seam = std::make_unique<THelpFormSeam>(*FHelpParts->Form);
    FHelpForm = FHelpParts->Seam.get();
    TToolWindowBinding b;
    b.Window = FHelpParts->Form.get();
    b.Open = [this] { OpenContextHelp(this, nullptr); };
    b.ApplyTheme = [this](bool AIsDark) { FHelpParts->Form->ApplyTheme(AIsDark); };
    // The help window raises no help request of its own.
    FToolWindows.Register(Model::MainMenu::twHelp, std::move(b));
}

void TMainForm::WireHelp()
{
    FHelpParts->Form->OnQueryActiveForm = [this] { return QueryActiveForm(); };
}

QWidget* TMainForm::QueryActiveForm()
{
    QWidget* active = QApplication::activeWindow();
    return active ? active : this;
}

void TMainForm::DestroyHelp()
{
    FHelpForm = nullptr;
    FToolWindows.Unregister(Model::MainMenu::twHelp);
    if (!FHelpParts)
        return;
    auto parts = std::move(FHelpParts);
    parts->Form->OnQueryActiveForm = nullptr;
    parts->Seam.reset();
    parts->Form.reset();
}
