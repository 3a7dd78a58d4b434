#pragma once
// TBandActivityClient: one refresh of the live band activity. POTA activator
// spots, SOTA summit spots, the web DX cluster's all-band and VHF/UHF lists and
// the FreeDV Reporter stations are fetched at once on worker threads (a refresh
// takes the slowest feed's time), joined in that fixed order into one batch,
// saved into the spot table with one SaveSpots call and reported through the
// status, success and error callbacks on the main thread. Exactly one of success
// and error ends every refresh that runs to its end while the client lives.
//
// Threads: RefreshAsync and the destructor run on the main thread (the thread
// that created the client); the callbacks run there too, as queued calls bound to
// the client's context object. A refresh runs on a worker thread of its own,
// which starts one thread per feed and joins them; it shares only the life token
// with the client and takes the store pointer with it. The destructor marks the
// token (which also aborts the transfers in flight), joins every worker and then
// frees the context, so a late callback is dropped and no worker outlives the
// client or uses its store afterwards. No lock of the client is held across a
// call out; the store guards itself.
#include "Model.BandActivity.h"
#include "Model.SpotFeeds.h"
#include "Service.BandActivitySeams.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <thread>

namespace Storage {
class TBandActivityStorage;
class TLiveWorkGate;
} // namespace Storage

namespace Service::BandActivity {

// Settings keys of the feed hosts (the paths are fixed). An empty host leaves
// its feed out: it counts no spots and no failure.
inline constexpr char KPotaUrlSettingKey[] = "spots_pota_base_url";
inline constexpr char KSotaUrlSettingKey[] = "spots_sota_base_url";
inline constexpr char KDxClusterUrlSettingKey[] = "spots_dxcluster_base_url";
inline constexpr char KFreeDvHostSettingKey[] = "spots_freedv_reporter_host";
inline constexpr char KDefaultPotaUrl[] = "https://api.pota.app";
inline constexpr char KDefaultSotaUrl[] = "https://api2.sota.org.uk";
inline constexpr char KDefaultDxClusterUrl[] = "";
using Model::SpotFeeds::KDefaultFreeDvHost;
inline constexpr char KUserAgent[] = "Quillhaven/1.0 (Amateur Radio Band Activity Monitor)";

struct TBandActivityFeedOptions
{
    QString PotaBaseUrl = QString::fromLatin1(KDefaultPotaUrl);
    QString SotaBaseUrl = QString::fromLatin1(KDefaultSotaUrl);
    QString DxClusterBaseUrl = QString::fromLatin1(KDefaultDxClusterUrl);
    QString FreeDvHost = QString::fromLatin1(KDefaultFreeDvHost);
    std::int32_t ConnectTimeoutMs = 8000;
    std::int32_t ResponseTimeoutMs = 12000;
    // Per feed: a longer answer is that feed's failure.
    std::int64_t MaxBodyBytes = 8 * 1024 * 1024;
};

// The feed hosts from the store's settings: an absent key keeps its default, a
// stored blank turns the feed off.
TBandActivityFeedOptions LoadFeedOptions(Storage::TBandActivityStorage* AStorage);

using TBandActivitySuccessProc = std::function<void(std::int32_t AFetched, std::int32_t ASaved, const QString& ASummary)>;
using TBandActivityErrorProc = std::function<void(const QString& AError)>;
using TBandActivityStatusProc = std::function<void(const QString& AStatus)>;

// Shared by the client and its workers; only ever goes from alive to destroyed.
class TBandActivityLifeToken
{
public:
    void MarkDestroyed() noexcept { FDestroyed = true; }
    bool IsAlive() const noexcept { return !FDestroyed; }
    const std::atomic<bool>* AbortFlag() const noexcept { return &FDestroyed; }

private:
    std::atomic<bool> FDestroyed{false};
};

class TBandActivityClient
{
public:
    // AStorage receives the spots (not owned; may be null: nothing is saved).
    // AFreeDv (not owned, may be null) must outlive the client.
    TBandActivityClient(Storage::TBandActivityStorage* AStorage, TBandActivityFeedOptions AOptions,
                        IFreeDVReporterService* AFreeDv = nullptr);
    ~TBandActivityClient();
    TBandActivityClient(const TBandActivityClient&) = delete;
    TBandActivityClient& operator=(const TBandActivityClient&) = delete;

    // Starts one refresh and returns at once. Does not refuse a second refresh
    // while one runs (the caller keeps one at a time).
    void RefreshAsync(TBandActivitySuccessProc AOnSuccess, TBandActivityErrorProc AOnError,
                      TBandActivityStatusProc AOnStatus);

    // Save steps take a ticket of this gate and skip the save while it is closed
    // (a restore); may be null.
    void SetLiveWorkGate(Storage::TLiveWorkGate* AGate) { FLiveWork = AGate; }
    void SetFreeDvReporterService(IFreeDVReporterService* AFreeDv) { FFreeDv = AFreeDv; }
    const TBandActivityFeedOptions& Options() const { return FOptions; }

private:
    struct TWorker
    {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    void JoinFinishedWorkers();

    Storage::TBandActivityStorage* FStorage = nullptr;
    TBandActivityFeedOptions FOptions;
    IFreeDVReporterService* FFreeDv = nullptr;
    Storage::TLiveWorkGate* FLiveWork = nullptr;
    std::shared_ptr<TBandActivityLifeToken> FLifeToken;
    std::unique_ptr<QObject> FContext;
    std::list<TWorker> FWorkers;
};

} // namespace Service::BandActivity
