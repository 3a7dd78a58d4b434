#pragma once
// TSelfSpotService: announces the operator's own station on a DX cluster node
// (telnet-style dialogue over the platform socket layer), on the POTA spot API
// (one post per park) and on the SOTA spot API (one post with a bearer token),
// with a guard against repeating the last successful spot too soon. One outcome
// per spot: the destinations that took it, a banner for the rig display, the
// per-destination texts and the own spot for the band-activity list.
//
// Threads: ExecuteSpotSync blocks for the network and may run on any thread;
// ExecuteSpotAsync runs it on the shared pool and reports on the main thread.
// Locks: FLock guards the last-spot memory, the spots in flight and the API
// hosts; it is never held across network work or a call out.
#include "Model.BandActivity.h"
#include "Model.SelfSpot.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Service::SelfSpot {

struct TSelfSpotOutcome
{
    bool Success = false;
    TSelfSpotTargets SucceededTargets;
    TSelfSpotTargets FailedTargets;
    QString SummaryBanner;
    QString DetailMessage;
    Model::BandActivity::TBandSpot LocalSpot;
};

struct TClusterEndpoint
{
    bool Valid = false;
    QString Host;
    std::uint16_t Port = 7373;
};
// "telnet://host:8000 (label)" -> host, 8000; no port -> 7373.
TClusterEndpoint ParseClusterEndpoint(const QString& AText);
// "DX 14074.0 Q9ZZZ FT8": kHz with one decimal, the call, the comment cut to 30.
QString ClusterSpotLine(const TSelfSpotRequest& AReq);
// The call that logs in: the spotter (or the activator) without a "/" suffix.
QString ClusterLoginCall(const TSelfSpotRequest& AReq);
// The POTA and SOTA post bodies, compact, members in their fixed order.
QByteArray PotaPostBody(const TSelfSpotRequest& AReq, const QString& APark);
QByteArray SotaPostBody(const TSelfSpotRequest& AReq);
// "SPOTTED 14.2850 MHz SSB [DXC + POTA US-0123]".
QString SummaryBanner(const TSelfSpotRequest& AReq, TSelfSpotTargets ASucceeded);
Model::BandActivity::TBandSpot BuildLocalSpot(const TSelfSpotRequest& AReq, TSelfSpotTargets ASucceeded,
                                             const QDateTime& ANowUtc);

// The dialogue's waits, in milliseconds (tests shorten them).
struct TClusterTimings
{
    int LoginWaitMs = 1800;
    int PromptWaitMs = 1400;
    int AnswerWaitMs = 900;
    int SendTimeoutMs = 4000;
    int ConnectTimeoutMs = 8000;
};

struct TSelfSpotOptions
{
    // The APIs' hosts (the spot feeds' settings); the paths "/spot" and
    // "/api/spots" are added. A request's override URL wins.
    QString PotaBaseUrl = QStringLiteral("https://api.pota.app");
    QString SotaBaseUrl = QStringLiteral("https://api2.sota.org.uk");
    TClusterTimings Cluster;
    // Monotonic milliseconds; empty: the steady clock.
    std::function<std::uint64_t()> MonotonicMs;
};

using TSelfSpotCompletion = std::function<void(const TSelfSpotOutcome& AOutcome)>;

class TSelfSpotService : public std::enable_shared_from_this<TSelfSpotService>
{
public:
    explicit TSelfSpotService(TSelfSpotOptions AOptions = {});

    static bool ValidateParkRef(const QString& ARef) { return Model::SelfSpot::ValidateParkRef(ARef); }
    static bool ValidateSummitRef(const QString& ARef) { return Model::SelfSpot::ValidateSummitRef(ARef); }

    // Seconds the request still has to wait (0: it may go). A spot like it that is
    // still being sent counts as just sent.
    int CheckCooldownRemainingSec(const TSelfSpotRequest& AReq) const;
    void ResetCooldown();
    // The POTA and SOTA API hosts from now on (the operator's settings); a spot
    // already under way keeps the ones it started with. Any thread.
    void SetApiBaseUrls(const QString& APotaBaseUrl, const QString& ASotaBaseUrl);

    TSelfSpotOutcome ExecuteSpotSync(const TSelfSpotRequest& AReq);
    // Runs the spot on the shared pool; the task holds the service alive. The
    // completion runs on the main thread, and not at all once AContext (an object
    // of the main thread) is gone.
    void ExecuteSpotAsync(const TSelfSpotRequest& AReq, QObject* AContext, TSelfSpotCompletion AOnComplete);

private:
    struct TMemory
    {
        QString Callsign;
        std::int64_t FreqHz = 0;
        QString Mode;
        TSelfSpotTargets Targets;
        std::uint64_t SentTick = 0;
    };
    int RemainingLocked(const TSelfSpotRequest& AReq, std::uint64_t ANow) const;
    std::uint64_t NowMs() const;
    struct TResult
    {
        bool Ok = false;
        QString Text;
    };
    TResult SendDxClusterSpot(const TSelfSpotRequest& AReq) const;
    TResult PostPotaSpot(const TSelfSpotRequest& AReq) const;
    TResult PostSotaSpot(const TSelfSpotRequest& AReq) const;
    QString BaseUrl(bool APota) const;

    TSelfSpotOptions FOptions;
    mutable std::mutex FLock;
    TMemory FLast;
    std::vector<TMemory> FInFlight;
};

} // namespace Service::SelfSpot
