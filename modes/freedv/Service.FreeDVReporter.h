#pragma once
// TFreeDVReporterService: the station's client of a FreeDV Reporter server, over
// Engine.IO 4 long polling with Socket.IO packets (no websocket). One worker
// thread per Connect handshakes, authenticates (reporting or view-only), polls,
// answers pings, sends queued reports and reconnects after failures; it keeps the
// table of every station the server announces and raises sorted copies of it,
// state texts and QSY requests.
//
// Threads: the public operations run on the main thread (the class functions on
// any thread). FLock guards every field, the outbound queue and the table; the
// worker never holds it during an HTTP request and raises events with it
// released. EnqueuePacket, always under FLock, cancels the poll in flight through
// its abort flag (a plain atomic store). Events raised off the main thread are
// queued to it with copies of their arguments and dropped once the service is
// freed; with SynchronousCallbacks, or on the main thread, they are called at
// once. Disconnect blocks until the worker has ended: at most the request in
// flight plus the close request (1500 ms).
#include "Base.Clock.h"
#include "Model.FreeDV.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Service::FreeDV {

using Model::FreeDV::TFreeDvQsyRequest;
using Model::FreeDV::TFreeDvReporterRole;
using Model::FreeDV::TFreeDvReporterStation;

using TFreeDvReporterStateEvent = std::function<void(bool AConnected, bool AReporting, const QString& AStatusText)>;
using TFreeDvReporterStationsEvent = std::function<void(const std::vector<TFreeDvReporterStation>& AStations)>;
using TFreeDvReporterQsyEvent = std::function<void(const TFreeDvQsyRequest& ARequest)>;

// Session id (exact text) to station.
using TFreeDvStationMap = std::map<QString, TFreeDvReporterStation>;

// What the server sees as the station's system in the auth object.
inline constexpr char KReporterOsName[] = "Linux";
inline constexpr char KReporterUserAgent[] = "Quillhaven FreeDVReporter/2.0";
inline constexpr int KReporterMaxQueued = 128;

class TFreeDVReporterService
{
public:
    TFreeDVReporterService();
    ~TFreeDVReporterService();
    TFreeDVReporterService(const TFreeDVReporterService&) = delete;
    TFreeDVReporterService& operator=(const TFreeDVReporterService&) = delete;

    void Connect(const QString& AHostname, const QString& ACallsign, const QString& AGridSquare,
                 const QString& ASoftwareVersion, TFreeDvReporterRole ARole, bool ARxOnly);
    void Disconnect();
    bool IsRunning() const;
    bool IsConnected() const;
    bool IsReporting() const;
    std::vector<TFreeDvReporterStation> GetStationsSnapshot() const;

    void ReportFrequencyHz(std::uint64_t AFreqHz);
    void ReportTransmit(const QString& AModeCode, bool ATransmitting);
    void ReportReceive(const QString& ARemoteCallsign, const QString& AModeCode, std::int32_t ASnrDb);
    void UpdateStatusMessage(const QString& AMessage);
    void SetAnalogHidden(bool AHidden);
    void RequestQsy(const QString& ADestSid, std::uint64_t AFreqHz, const QString& AMessage);

    void SetOnStateChanged(TFreeDvReporterStateEvent AHandler);
    void SetOnStationsUpdated(TFreeDvReporterStationsEvent AHandler);
    void SetOnQsyRequest(TFreeDvReporterQsyEvent AHandler);
    void SetSynchronousCallbacks(bool AValue);
    // The clock of the reconnect wait; set before Connect (tests step it).
    void SetClock(Base::Clock::TMsClock AClock);

    // One short anonymous view-only session: the stations on the air, sorted.
    // Blocking; raises nothing.
    static bool FetchAnonymousSnapshot(std::vector<TFreeDvReporterStation>& AStations, QString& AError,
                                       const QString& AHostname);
    static std::vector<TFreeDvReporterStation> SortStationArray(std::vector<TFreeDvReporterStation> AItems);
    // Applies one polling response to AStations; true when the map changed.
    static bool ApplyEngineIoPayload(const QString& APayload, TFreeDvStationMap& AStations, bool& APingReceived,
                                     bool& AConnectionSuccessful, bool& AServerClosed, QString& AConnectError,
                                     std::vector<TFreeDvQsyRequest>& AQsyRequests);
    static QString BuildPollingUrl(const QString& AHost);

private:
    QString BuildAuthPacket();
    void EnqueuePacket(const QString& APacket);
    bool FlushOutboundQueue(const QString& ASessionUrl);
    void SendCurrentState();
    bool ReportsNow() const;
    void RunWorkerLoop();
    void RunWorker() noexcept;
    void WaitForWake(std::uint64_t ATimeoutMs);
    void Deliver(std::function<void()> ACall);
    void EmitStateChanged(bool AConnected, bool AReporting, const QString& AText);
    void EmitStationsSnapshot();
    void EmitQsyRequest(const TFreeDvQsyRequest& ARequest);

    mutable std::mutex FLock;
    // The auto-reset wake event: FWakeSet under FLock, signalled through FWakeCv.
    std::condition_variable FWakeCv;
    bool FWakeSet = false;
    std::unique_ptr<std::thread> FWorkerThread;
    // The abort flag of the long poll in flight.
    std::shared_ptr<std::atomic<bool>> FActivePollReq;
    bool FSynchronousCallbacks = false;
    bool FStopRequested = false;
    bool FConnected = false;
    bool FFullyConnected = false;
    bool FReportingActive = false;
    bool FReportingRefused = false;
    QString FHostname;
    QString FCallsign;
    QString FGridSquare;
    QString FSoftwareVersion;
    TFreeDvReporterRole FRole = Model::FreeDV::fdvRepAutoReport;
    bool FRxOnly = false;
    std::uint64_t FLastFreqHz = 0;
    QString FLastModeCode;
    bool FLastTransmitting = false;
    QString FLastStatusMessage;
    bool FHiddenInAnalog = false;
    QString FEngineSid;
    std::vector<QString> FOutboundQueue;
    TFreeDvStationMap FStationsBySid;
    TFreeDvReporterStateEvent FOnStateChanged;
    TFreeDvReporterStationsEvent FOnStationsUpdated;
    TFreeDvReporterQsyEvent FOnQsyRequest;

    Base::Clock::TMsClock FClock;
    // Queued deliveries are bound to it; freeing it drops the late ones.
    std::unique_ptr<QObject> FLifeToken;
};

} // namespace Service::FreeDV
