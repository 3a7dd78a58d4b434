// The owner lookups of the main window: the callbook session keys, the client of
// the outside services and the one lookup service, created after the stores they
// read and freed before them.
#include "View.Main.h"

#include "Service.ExternalServiceClient.h"
#include "Service.FCCLookup.h"

void TMainForm::CreateLookupService()
{
    using namespace Service::ExternalServiceClient;
    const TServiceEndpoints endpoints = FOptions.ServiceBaseUrl.isEmpty()
                                            ? TServiceEndpoints::Defaults()
                                            : TServiceEndpoints::At(FOptions.ServiceBaseUrl);
    FCallbookSessions = std::make_unique<TCallbookSessions>();
    FServiceClient = std::make_unique<TExternalServiceClient>(endpoints, *FCallbookSessions);
    if (FCache)
        FLookupCache = std::make_unique<Service::FCCLookup::TStoreCallsignCache>(*FCache);
    FLookupService =
        std::make_unique<Service::FCCLookup::TFCCLookupService>(FLookupCache.get(), *FServiceClient, &FLiveWork);
    FLookupService->SetConfigStorage(FConfigStorage.get());
}

void TMainForm::DestroyLookupService()
{
    // Each waits for its own tasks, which use the stores freed after this step.
    FLookupService.reset();
    FServiceClient.reset();
    FCallbookSessions.reset();
    FLookupCache.reset();
}
