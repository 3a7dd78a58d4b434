#pragma once
// TFCCLookupService: who holds a callsign. Answers from the callsign cache when it
// holds the call, else runs the callbook chain on a pool task: the QRZ and HamQTH
// XML callbooks when configured, Callook, HamDB, RadioID and the HamQTH DXCC
// prefix service; a found record goes to the cache, and when every source fails
// an older cache row is offered.
//
// Contract of LookupAsync (main thread): validation errors, the cache-hit status
// and the first network status run before it returns; everything else runs later
// on the main thread. A lookup that passes validation ends with exactly one
// success or one error, also when the cache fails in the worker or a restore
// has closed the live-work gate. Results for a destroyed context are dropped.
//
// Threads: lookups run on the service's own pool. The worker calls the cache and
// the configuration store (each has its own lock) while holding a live-work
// ticket, never across a request. The destructor raises the HTTP abort flag and
// waits for every task, so the service may be freed while a callbook still
// holds an answer back.
#include "Model.Callsign.h"
#include "Service.ConfigSeams.h"
#include "Service.ExternalServiceClient.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace Storage {
class TCallsignCache;
class TConfigStorage;
class TLiveWorkGate;
} // namespace Storage

namespace Service::FCCLookup {

// What the lookups need of the callsign cache. Either call may throw a database
// error; the service turns it into the lookup's error.
class ICallsignCache
{
public:
    virtual ~ICallsignCache() = default;
    // AMaxAgeHours 0: a row of any age answers.
    virtual bool GetRecord(const QString& ACallsign, Model::Callsign::TCallsignRecord& ARecord, int AMaxAgeHours) = 0;
    virtual void SaveRecord(const Model::Callsign::TCallsignRecord& ARecord) = 0;
};

// The program's callsign cache store as the lookups use it.
class TStoreCallsignCache : public ICallsignCache
{
public:
    explicit TStoreCallsignCache(Storage::TCallsignCache& AStore) : FStore(AStore) {}
    bool GetRecord(const QString& ACallsign, Model::Callsign::TCallsignRecord& ARecord, int AMaxAgeHours) override;
    void SaveRecord(const Model::Callsign::TCallsignRecord& ARecord) override;

private:
    Storage::TCallsignCache& FStore;
};

// The answer of the DXCC prefix service.
struct THamQTHDXCCInfo
{
    bool Found = false;
    QString Callsign;
    QString Country;
    QString Details;
    QString Continent;
    QString UtcOffset;
    QString CQZone;
    QString ITUZone;
    QString DXCCCode;
    double Latitude = 0;
    double Longitude = 0;
};

bool IsHamDbPlaceholderPosition(double ALatitude, double ALongitude);

class TFCCLookupService : public Service::ConfigSeams::IFCCLookupService
{
public:
    // ACache may be null (no cache step); AGate may be null (no restore to respect).
    TFCCLookupService(ICallsignCache* ACache, Service::ExternalServiceClient::TExternalServiceClient& AClient,
                      Storage::TLiveWorkGate* AGate = nullptr);
    ~TFCCLookupService() override;
    TFCCLookupService(const TFCCLookupService&) = delete;
    TFCCLookupService& operator=(const TFCCLookupService&) = delete;

    ICallsignCache* Cache() const { return FCache; }
    Storage::TConfigStorage* ConfigStorage() const { return FConfigStorage; }
    void SetConfigStorage(Storage::TConfigStorage* AStorage) { FConfigStorage = AStorage; }

    void LookupAsync(const QString& ACallsign, bool AForceRefresh, QObject* AContext, TSuccess AOnSuccess,
                     TMessage AOnError, TMessage AOnStatus) override;

    // The base call of ACallsign, upper-cased.
    static QString NormalizeCallsign(const QString& ACallsign);

    // The five public lookups, blocking; each clears its outputs first and never throws.
    // ANoAnswer: set when the service gave no answer at all (no network, refused,
    // timed out), as opposed to an answer that did not hold the callsign.
    bool LookupCallook(const QString& ACallsign, Model::Callsign::TCallsignRecord& ARecord, QString& AError,
                       bool* ANoAnswer = nullptr);
    bool LookupHamDb(const QString& ACallsign, Model::Callsign::TCallsignRecord& ARecord, QString& AError,
                     bool* ANoAnswer = nullptr);
    bool LookupRadioId(const QString& ACallsign, Model::Callsign::TCallsignRecord& ARecord, QString& AError,
                       bool* ANoAnswer = nullptr);
    bool LookupHamQthDxcc(const QString& ACallsign, THamQTHDXCCInfo& AInfo, QString& AError, bool* ANoAnswer = nullptr);
    using TStatusSink = std::function<void(const QString&)>;
    bool LookupInternational(const QString& ACallsign, Model::Callsign::TCallsignRecord& ARecord, QString& AError,
                             const TStatusSink& AStatus);

private:
    struct TLookup;
    void RunLookupChain(const std::shared_ptr<TLookup>& ALookup);
    Service::ExternalServiceClient::THttpClient PublicHttp() const;

    ICallsignCache* FCache = nullptr;
    Service::ExternalServiceClient::TExternalServiceClient& FClient;
    Storage::TLiveWorkGate* FGate = nullptr;
    Storage::TConfigStorage* FConfigStorage = nullptr;
    std::atomic<bool> FAbort{false};
    std::atomic<int> FInFlight{0};
    std::unique_ptr<QObject> FDelivery;
    QThreadPool FPool;
};

} // namespace Service::FCCLookup
