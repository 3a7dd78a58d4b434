#pragma once
// TExternalServiceClient: the QRZ and HamQTH XML callbook clients (session login,
// one re-login on an expired session, lookup), the connection test of every
// outside service of the catalogue and the repeater directory import. Lookups and
// logins block: call them from a worker. TestServiceAsync and
// FetchRepeaterBookPresetsAsync run on the client's own pool and deliver their
// result on the main thread.
//
// Secrets: a password, key or token goes only over https or to a loopback address
// (else no request and a message naming the host); no message this unit returns
// holds a secret, whatever the HTTP layer said.
//
// Threads: any number of lookups and tests at once. The session keys live in
// TCallbookSessions (its own lock, never held across a request). The destructor
// raises the abort flag and waits for the client's tests.
#include "Model.Callsign.h"
#include "Model.Config.h"
#include "Platform.Http.h"
#include "Model.RigControl.Records.h"
#include "Service.ConfigSeams.h"
#include "Service.RigConsoleSeams.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace Service::ExternalServiceClient {

// The addresses of every outside service that the lookups and the tests ask.
// Tests point them at a loopback server.
struct TServiceEndpoints
{
    QString Callook;            // + "/" + call + "/json"
    QString HamDb;              // + "/v1/" + call + "/json/Quillhaven"
    QString RadioId;            // + "/api/dmr/user/?callsign=" + call
    QString HamQthDxcc;         // + "/dxcc.php?callsign=" + call
    QString QrzXml;             // the QRZ XML service when the settings name none
    QString HamQthXml;          // the HamQTH XML service when the settings name none
    QString RepeaterBookExport; // the repeater directory's North American export address
    QString RepeaterBookExportRow; // its rest-of-world export address
    QString WrlStartPage;
    QString PotaApi;            // + "/spot/activator"
    QString SotaApi;            // + "/api/spots/10/all"
    QString AprsApi;            // + "/api/get?..."
    // Time-outs of the public lookups and of the callbooks and tests; tests shorten them.
    std::int32_t PublicConnectTimeoutMs = 7000;
    std::int32_t PublicResponseTimeoutMs = 9000;
    std::int32_t ServiceConnectTimeoutMs = 8000;
    std::int32_t ServiceResponseTimeoutMs = 10000;

    static TServiceEndpoints Defaults();
    // Every service under one base address (paths as the defaults have them).
    static TServiceEndpoints At(const QString& ABaseUrl);
};

// The kept QRZ session key and HamQTH session id: shared by all lookups and
// tests, empty at start, never stored. Each read sees the old or the new key.
class TCallbookSessions
{
public:
    QString QrzKey() const;
    void SetQrzKey(const QString& AKey);
    QString HamQthId() const;
    void SetHamQthId(const QString& AId);

private:
    mutable std::mutex FLock;
    QString FQrzKey;
    QString FHamQthId;
};

// An error of the HTTP layer or a refused request, with a text free of secrets.
class TServiceError : public std::runtime_error
{
public:
    explicit TServiceError(const QString& AText) : std::runtime_error(AText.toStdString()), FText(AText) {}
    const QString& Text() const { return FText; }

private:
    QString FText;
};

// One HTTP client of a lookup or a test: its time-outs and user agent, and the
// owner's abort flag. Get and Head throw TServiceError when no answer came.
struct THttpClient
{
    QString UserAgent;
    std::int32_t ConnectTimeoutMs = 8000;
    std::int32_t ResponseTimeoutMs = 10000;
    const std::atomic<bool>* Abort = nullptr;

    // ACarriesSecret: the URL or a header holds a credential, so the request is
    // refused unless it goes over https or stays on this computer.
    Platform::Http::TResponse Get(const QString& AUrl, bool ACarriesSecret,
                                  const QList<QPair<QByteArray, QByteArray>>& AHeaders = {}) const;
    Platform::Http::TResponse Head(const QString& AUrl) const;
};

// The client of the callbooks and tests (the endpoints' service time-outs).
THttpClient CreateServiceHttpClient(const TServiceEndpoints& AEndpoints, const QString& AUserAgent,
                                    const std::atomic<bool>* AAbort);
// True for https, and for http to 127.0.0.0/8, ::1 or localhost.
bool IsSafeForSecrets(const QString& AUrl);
// AText with every secret of ACfg (as typed and percent-encoded) masked.
QString WithoutSecrets(const QString& AText, const Model::Config::TExternalServiceConfig& ACfg);
// The trimmed text between the first "<name>" and the first "</name>" after it,
// without control characters and with the five predefined entities replaced once
// each; empty when missing.
QString ExtractXmlTag(const QString& AXml, const QString& AName);

// One directory entry while the answer is sorted: its distance from the station
// (99999 when either position is unknown), its output frequency and the index of
// the entry it came from (only the presets handed back are built).
struct TRepeaterCandidate
{
    double DistMiles = 99999;
    std::int64_t FreqAHz = 0;
    std::size_t Source = 0;
};

// The directory's exchange sort: nearest first, distances within 0.01 mile count as
// equal and are then ordered by output frequency. The tie rule is not transitive, so
// no library sort gives the same order. Iteration i of the outer loop changes only
// positions i and later: AOuterLimit > 0 runs it over the first AOuterLimit
// positions only, which leaves those exactly as the full loop would (the rest
// unsorted); 0 or less runs the full loop.
void SortRepeaterCandidates(std::vector<TRepeaterCandidate>& ACandidates, int AOuterLimit);

// What the import of one query sends and gets.
struct TRepeaterBookOutcome
{
    bool Ok = false;
    QString Message;
    QList<Model::RigControl::TRigMemoryPreset> Presets;
};

class TExternalServiceClient : public Service::ConfigSeams::IExternalServiceClient,
                               public Service::RigConsole::IExternalServiceClient
{
public:
    TExternalServiceClient(const TServiceEndpoints& AEndpoints, TCallbookSessions& ASessions);
    ~TExternalServiceClient() override;
    TExternalServiceClient(const TExternalServiceClient&) = delete;
    TExternalServiceClient& operator=(const TExternalServiceClient&) = delete;

    const TServiceEndpoints& Endpoints() const { return FEndpoints; }
    // Raised by the destructor; lookups that pass it to their requests end soon after.
    const std::atomic<bool>* AbortFlag() const { return &FAbort; }

    // Blocking lookups: false with an empty text when the account is not set up,
    // false with a message on any failure; they never throw.
    bool TryLookupQRZ(const Model::Config::TExternalServiceConfig& ACfg, const QString& ACallsign,
                      Model::Callsign::TCallsignRecord& ARecord, QString& AErrorMsg);
    bool TryLookupHamQTH(const Model::Config::TExternalServiceConfig& ACfg, const QString& ACallsign,
                         Model::Callsign::TCallsignRecord& ARecord, QString& AErrorMsg);
    // Blocking logins: true when a key came (and is kept). They throw TServiceError
    // for errors of the HTTP layer.
    bool LoginQrzSession(const Model::Config::TExternalServiceConfig& ACfg, const THttpClient& AHttp, QString& AKey,
                         QString& AMessage);
    bool LoginHamQthSession(const Model::Config::TExternalServiceConfig& ACfg, const THttpClient& AHttp,
                            QString& AKey, QString& AMessage);

    struct TTestResult
    {
        bool Ok = false;
        QString Msg;
    };
    // The connection test of one service, blocking; never throws.
    TTestResult RunServiceTest(const Model::Config::TExternalServiceConfig& ACfg);
    void TestServiceAsync(const Model::Config::TExternalServiceConfig& ACfg, const QString& AActiveGrid,
                          QObject* AContext, TResult AOnResult) override;

    // The repeater directory: a state or province, "State, City", "City, Country"
    // or a repeater callsign, queried for the nearest on-air analog FM repeaters.
    // The blocking import; never throws. The token goes only over https or to this
    // computer and never into the message.
    TRepeaterBookOutcome RunRepeaterBookImport(const Model::Config::TExternalServiceConfig& ACfg,
                                               const QString& AOperatorEmail,
                                               const Model::Config::TTransmitLocation& AActiveLoc,
                                               const QString& AQueryText, double AMaxRadiusMiles);
    void FetchRepeaterBookPresetsAsync(const Model::Config::TExternalServiceConfig& ACfg,
                                       const QString& AOperatorEmail,
                                       const Model::Config::TTransmitLocation& AActiveLoc, const QString& AQueryText,
                                       double AMaxRadiusMiles, QObject* AContext,
                                       TRepeaterBookResult AOnResult) override;

    // The directory's state identifier ("26", "CA08") of a state or province given
    // by abbreviation, upper-case name or identifier (trimmed, any case); empty and
    // false when none matches. Pure.
    static QString ResolveRepeaterBookStateId(const QString& AStateText, bool& AIsCanada);
    // The presets of a directory answer (a JSON array, or one under "results"):
    // on-air analog FM entries within AMaxRadiusMiles of the reference point (0: no
    // limit), nearest first, at most AMaxCount (0 or less: all). Bad JSON gives
    // none. Pure; ANowUtc is the import time of the presets' time stamps.
    static QList<Model::RigControl::TRigMemoryPreset> ParseRepeaterBookJsonToPresets(const QString& AJsonText,
                                                                                     double ARefLat, double ARefLon,
                                                                                     double AMaxRadiusMiles,
                                                                                     int AMaxCount);
    static QList<Model::RigControl::TRigMemoryPreset>
    ParseRepeaterBookJsonToPresets(const QString& AJsonText, double ARefLat, double ARefLon, double AMaxRadiusMiles,
                                   int AMaxCount, const QDateTime& ANowUtc);

private:
    TTestResult RunTest(const Model::Config::TExternalServiceConfig& ACfg);
    // Runs ACall on the main thread, unless AContext was given and is gone by then.
    // AContext is taken on the calling (main) thread.
    void PostToMainThread(const QPointer<QObject>& AContext, bool AHasContext, std::function<void()> ACall) const;
    TRepeaterBookOutcome RunRepeaterBook(const Model::Config::TExternalServiceConfig& ACfg,
                                         const QString& AOperatorEmail,
                                         const Model::Config::TTransmitLocation& AActiveLoc, const QString& AQueryText,
                                         double AMaxRadiusMiles);

    TServiceEndpoints FEndpoints;
    TCallbookSessions& FSessions;
    std::atomic<bool> FAbort{false};
    // Delivers results on the main thread; dropped with the client.
    std::unique_ptr<QObject> FDelivery;
    QThreadPool FPool;
    // Tests and directory imports on the pool. Beyond this many at once they are
    // refused, so a stuck service cannot pile up work without bound.
    static constexpr int KMaxTasksInFlight = 16;
    std::atomic<int> FTasksInFlight{0};
};

} // namespace Service::ExternalServiceClient
