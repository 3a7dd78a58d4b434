// The logbook's two contact-log controllers: the Contact Log tab's and the rig
// tab's quick entry, created one after the other on the controls of this window
// and attached to its routing.
#include "Service.FCCLookup.h"
#include "Storage.Config.h"
#include "View.BandActivity.h"
#include "View.ContactLog.h"
#include "View.Main.h"

namespace {

View::ContactLog::TContactLogOptions LogOptions(std::function<void(const QString&, bool)> AShowMessage)
{
    View::ContactLog::TContactLogOptions options;
    options.ShowMessage = std::move(AShowMessage);
    return options;
}

} // namespace

void TMainForm::CreateContactLog()
{
    // Each controller opens its own contact store on the shared database file.
    FContactLogController = std::make_unique<View::ContactLog::TContactLogController>(
        BuildContactLogControls(), FLookupService.get(), FBandActivity, FConfigStorage.get(),
        LogOptions([this](const QString& AText, bool AIsError) { ShowMessage(AText, AIsError); }));
}

void TMainForm::CreateRigQuickLog()
{
    FRigQuickLogController = std::make_unique<View::ContactLog::TContactLogController>(
        BuildRigQuickLogControls(), FLookupService.get(), FBandActivity, FConfigStorage.get(),
        LogOptions([this](const QString& AText, bool AIsError) { ShowMessage(AText, AIsError); }));
}

void TMainForm::WireContactLogs()
{
    AttachContactLogControllers(FContactLogController.get(), FRigQuickLogController.get());
}

void TMainForm::DestroyRigQuickLog()
{
    if (FRigQuickLog && FRigQuickLog == FRigQuickLogController.get())
        AttachContactLogControllers(FContactLog, nullptr);
    FRigQuickLogController.reset();
}

void TMainForm::DestroyContactLog()
{
    if (FContactLog && FContactLog == FContactLogController.get())
        AttachContactLogControllers(nullptr, FRigQuickLog);
    FContactLogController.reset();
}
