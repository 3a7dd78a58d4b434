#pragma once
// TMainLookupPart: the main window's owner lookups. It owns the callsign cache
// store (created first of all stores, freed last), the callbook session keys,
// the cache adapter on that store, the client of the outside services and the
// one lookup service of the program (created after the stores they read, freed
// before them), and the callsign lookup window on top of them (hidden until
// opened, a child of the main window). It creates and frees them, fills the
// window's tool-window row, opens the window on a callsign (also for a spot's
// lookup request) and refreshes what the window shows when a contact is logged,
// the configuration changes or the stores come back after a restore. Its
// neighbours reach it through TLinks given at construction. Main thread only.
#include <QString>

#include <functional>
#include <memory>

class QWidget;
class TMainRouting;
class TToolWindowHost;
namespace Storage {
class TBandActivityStorage;
class TCallsignCache;
class TConfigStorage;
class TContactLogStorage;
} // namespace Storage
namespace View::CallsignLookup {
class TCallsignLookupForm;
}
namespace Service::ExternalServiceClient {
class TCallbookSessions;
class TExternalServiceClient;
} // namespace Service::ExternalServiceClient
namespace Service::FCCLookup {
class TFCCLookupService;
class TStoreCallsignCache;
} // namespace Service::FCCLookup

class TMainLookupPart
{
public:
    // What the part asks of its neighbours; the getter may return null.
    struct TLinks
    {
        // The Contact Log tab's contact store (the window's logged-contact count).
        std::function<Storage::TContactLogStorage*()> LogbookStore;
        // Opens a checked web address (the window's links).
        std::function<void(const QString& AUrl)> OpenUrl;
        std::function<void(const QString& AText, bool AIsError)> ShowMessage;
        // The main window's shortcuts from inside the window: true when one
        // consumed the key.
        std::function<bool(int AKey, const QString& AText, Qt::KeyboardModifiers AModifiers)> KeyDown;
    };

    // AWindow: the lookup window's parent (the main window); ARouting: the
    // live-storage gate the lookup service's store work goes through.
    TMainLookupPart(QWidget& AWindow, TToolWindowHost& AToolWindows, TMainRouting& ARouting, TLinks ALinks);
    ~TMainLookupPart();
    TMainLookupPart(const TMainLookupPart&) = delete;
    TMainLookupPart& operator=(const TMainLookupPart&) = delete;

    // ---- creation and freeing (the main window's tables)
    void CreateCallsignCache();
    void DestroyCallsignCache();
    // AServiceBaseUrl: every outside service under this address instead of the
    // real hosts (empty: the real hosts).
    void CreateLookupService(const QString& AServiceBaseUrl, Storage::TConfigStorage* AConfig);
    void DestroyLookupService();
    void CreateCallsignLookupForm(Storage::TBandActivityStorage* ASettings);
    void DestroyCallsignLookupForm();

    // Each is null before its creation and after its freeing.
    Storage::TCallsignCache* CallsignCache() const { return FCache.get(); }
    Service::FCCLookup::TFCCLookupService* LookupService() const { return FLookupService.get(); }
    Service::ExternalServiceClient::TExternalServiceClient* ServiceClient() const { return FServiceClient.get(); }
    // The callsign lookup window (hidden until opened).
    View::CallsignLookup::TCallsignLookupForm* CallsignLookupForm() const { return FCallsignLookupForm.get(); }

    // Opens the lookup window on a callsign (automatic lookup on or off);
    // nothing while there is no window.
    void OpenCallsignLookupWindow(const QString& ACallsign, bool AAutoLookup);
    // The band-activity controller's OnLookupCallsign: the window on the spot's
    // base call, looked up at once.
    void HandleSpotLookupRequest(const QString& ACallsign);
    // The window's diagnostics again, when it exists (a contact logged, the
    // configuration changed).
    void RefreshDiagnostics();
    // After a restore: the window's display, history and diagnostics from the
    // reopened stores.
    void ReloadLookupWindow();

private:
    QWidget& FWindow;
    TToolWindowHost& FToolWindows;
    TMainRouting& FRouting;
    TLinks FLinks;
    std::unique_ptr<Storage::TCallsignCache> FCache;
    // Freed before the stores they use.
    std::unique_ptr<Service::FCCLookup::TStoreCallsignCache> FLookupCache;
    std::unique_ptr<Service::ExternalServiceClient::TCallbookSessions> FCallbookSessions;
    std::unique_ptr<Service::ExternalServiceClient::TExternalServiceClient> FServiceClient;
    std::unique_ptr<Service::FCCLookup::TFCCLookupService> FLookupService;
    // On the cache, the lookup service, the settings store and the Contact Log
    // tab's contact store (none owned by it).
    std::unique_ptr<View::CallsignLookup::TCallsignLookupForm> FCallsignLookupForm;
};
