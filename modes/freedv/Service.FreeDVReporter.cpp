/*
 * Keeps a live list of FreeDV Reporter stations over HTTP long polling and, where the role allows,
 * reports this station's frequency, mode, receptions and status message. Connect starts one worker
 * thread, which shakes hands, authenticates, then alternates between posting the outbound queue
 * and polling for events, and reconnects after a wait until Disconnect stops it. Calls from other
 * threads store state or queue packets under FLock, then abort the running poll so that the worker
 * sends at once. Received events update the station map under the same lock, and handlers are
 * called after it is released. FetchAnonymousSnapshot reads the list once without the worker.
 */
#include "Service.FreeDVReporter.h"

#include "Model.BandActivity.h"
#include "Model.Json.h"
#include "Model.OrderedJson.h"
#include "Model.SpotFeeds.h"
#include "Platform.Http.h"
#include "Platform.ThreadCheck.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

namespace Service::FreeDV {

namespace {

Q_LOGGING_CATEGORY(lcReporter, "quillhaven.freedv.reporter")

using Model::Json::TJsonKind;
using Model::Json::TJsonValue;
using Model::OrderedJson::TJsonWriter;

// Engine.IO 4 joins several packets in one polling body with this character, so it splits received
// payloads and joins the sent ones.
constexpr QChar KRecordSeparator = QChar(0x1E);
constexpr std::int32_t KConnectTimeoutMs = 6000;
// Also bounds the long poll itself, since the worker's GET uses the same limit as its handshake
// and its posts.
constexpr std::int32_t KResponseTimeoutMs = 14000;
// Kept short because Disconnect joins the worker and so waits for this closing exchange to end.
constexpr std::int32_t KCloseTimeoutMs = 1500;
constexpr std::int32_t KSnapshotTimeoutMs = 6000;
constexpr std::int32_t KSnapshotCloseTimeoutMs = 1200;
constexpr std::uint64_t KReconnectWaitMs = 4000;
// Counted in QChar units, after the text has been trimmed.
constexpr int KStatusMessageMax = 80;
constexpr char KDefaultModeCode[] = "RADEV1";
constexpr char KPollingPath[] = "/socket.io/?EIO=4&transport=polling";
constexpr char KContentType[] = "text/plain;charset=UTF-8";

QString CloseBody()
{
    return QStringLiteral("41") + KRecordSeparator + QStringLiteral("1");
}

// One HTTP exchange of the reporter wire.
Platform::Http::TResponse Exchange(const QString& AUrl, const QByteArray& AMethod, const QString& ABody,
                                   std::int32_t AConnectTimeoutMs, std::int32_t AResponseTimeoutMs,
                                   const std::atomic<bool>* AAbort = nullptr)
{
    // ABody is used for POST alone, so GET callers pass an empty string. AAbort is a bare pointer
    // that the request reads while it runs, so the caller must keep the flag alive until this
    // returns.
    Platform::Http::TRequest r;
    r.Url = AUrl;
    r.Method = AMethod;
    r.UserAgent = QString::fromLatin1(KReporterUserAgent);
    r.ConnectTimeoutMs = AConnectTimeoutMs;
    r.ResponseTimeoutMs = AResponseTimeoutMs;
    r.MaxRedirects = 0;
    r.Abort = AAbort;
    if (AMethod == "POST") {
        r.Body = ABody.toUtf8();
        r.Headers.append({QByteArray("Content-Type"), QByteArray(KContentType)});
    }
    return Platform::Http::Perform(r);
}

// Completed has to be checked as well as the status, because an exchange that broke off has no
// answer to judge.
bool IsSuccess(const Platform::Http::TResponse& AResponse)
{
    return AResponse.Completed && AResponse.Status >= 200 && AResponse.Status <= 299;
}

// The sid of an Engine.IO open packet ("0{...}"); empty when there is none.
QString ReadHandshakeSid(const QByteArray& ABody)
{
    // For example, 0{"sid":"abc"} gives abc. A numeric sid is taken as its text. A body of another
    // packet type, bad JSON or a missing sid gives an empty string, which both callers treat as a
    // failed handshake.
    const QString text = QString::fromUtf8(ABody).trimmed();
    if (!text.startsWith(QLatin1String("0{")))
        return {};
    const std::optional<TJsonValue> doc = Model::Json::Parse(QStringView(text).mid(1));
    if (!doc || !doc->IsObject())
        return {};
    const TJsonValue* sid = doc->Find(QLatin1String("sid"));
    if (!sid || (!sid->IsString() && !sid->IsNumber()))
        return {};
    return sid->Text().trimmed();
}

// Builds a Socket.IO event: "4" is an Engine.IO message and "2" an event, followed by a JSON array
// of the name and one object. With a freq member of 14236000 the result is
// 42["freq_change",{"freq":14236000}]. A null AObject leaves the object out, as in
// 42["hide_self"]. AObject writes the members alone, since the braces are added here.
QString EventPacket(const QString& AName, const std::function<void(TJsonWriter&)>& AObject)
{
    TJsonWriter w;
    w.BeginArray();
    w.String(AName);
    if (AObject) {
        w.BeginObject();
        AObject(w);
        w.EndObject();
    }
    w.EndArray();
    return QStringLiteral("42") + w.Text();
}

QString HidePacket()
{
    return EventPacket(QStringLiteral("hide_self"), nullptr);
}

QString ShowPacket()
{
    return EventPacket(QStringLiteral("show_self"), nullptr);
}

QString ModeCodeOr(const QString& AModeCode, const QString& AFallback)
{
    const QString code = AModeCode.trimmed().toUpper();
    return code.isEmpty() ? AFallback : code;
}

// ---- field readers of received events

const TJsonValue* Member(const TJsonValue& AObject, QLatin1String AKey)
{
    return AObject.Find(AKey);
}

// Missing, null and blank members all come back as an empty string, so callers can't tell them
// apart and treat each as "not given".
QString ReadText(const TJsonValue& AObject, QLatin1String AKey)
{
    const TJsonValue* v = Member(AObject, AKey);
    if (!v || v->IsNull())
        return {};
    return v->Text().trimmed();
}

// Accepts a JSON bool, the words true and false in either case, and 1 or 0 as text or number.
// Anything else, such as "yes", gives ADefault.
bool ReadFlag(const TJsonValue& AObject, QLatin1String AKey, bool ADefault)
{
    const TJsonValue* v = Member(AObject, AKey);
    if (!v)
        return ADefault;
    if (v->Kind() == TJsonKind::Bool)
        return v->AsBool(ADefault);
    if (!v->IsString() && !v->IsNumber())
        return ADefault;
    const QString t = v->Text().trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1"))
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0"))
        return false;
    return ADefault;
}

// A non-negative JSON number or decimal text; a value that does not fit 64 bits
// is unreadable rather than wrapped.
std::optional<std::uint64_t> ReadUnsigned(const TJsonValue& AObject, QLatin1String AKey)
{
    const TJsonValue* v = Member(AObject, AKey);
    if (!v || (!v->IsNumber() && !v->IsString()))
        return std::nullopt;
    const QString t = v->Text().trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool allDigits = true;
    for (const QChar c : t)
        allDigits = allDigits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    // Plain digits go through the integer path, which keeps every digit; a double would lose
    // exactness above 2^53.
    if (allDigits) {
        bool ok = false;
        const qulonglong n = t.toULongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        return static_cast<std::uint64_t>(n);
    }
    // A number written with a fraction or an exponent ("1.4236e7").
    bool ok = false;
    // "1.4236e7" gives 14236000, and a remaining fraction is cut off, so "7100.9" gives 7100.
    // Negative text such as "-5" also arrives here, because the minus sign is not a digit, and is
    // rejected. The upper bound is 2^64, the first double that no longer fits; casting it or
    // anything larger would be undefined.
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d) || d < 0 || d >= 18446744073709551616.0)
        return std::nullopt;
    return static_cast<std::uint64_t>(d);
}

// Unlike ReadUnsigned this lets negative values through, as a signal below the noise is a normal
// reading. Text that parses to infinity or NaN is refused, so neither reaches a station record.
std::optional<double> ReadSnr(const TJsonValue& AObject, QLatin1String AKey)
{
    const TJsonValue* v = Member(AObject, AKey);
    if (!v || (!v->IsNumber() && !v->IsString()))
        return std::nullopt;
    bool ok = false;
    const double d = v->Text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// "last_update" when present (unreadable text gives now), else now for a record
// that has no update time yet.
void StampLastUpdate(TFreeDvReporterStation& AStation, const TJsonValue& AObject, const QDateTime& ANow)
{
    const TJsonValue* v = Member(AObject, QLatin1String("last_update"));
    if (v && !v->IsNull())
        AStation.LastUpdateUTC = Model::BandActivity::ParseIsoUtcTimestamp(v->Text());
    else if (!AStation.LastUpdateUTC.isValid())
        AStation.LastUpdateUTC = ANow;
}

// Collects what events yield besides station changes. Qsy points to the caller's list and may be
// null, in which case QSY requests are dropped.
struct TApplyOut
{
    bool ConnectionSuccessful = false;
    std::vector<TFreeDvQsyRequest>* Qsy = nullptr;
};

bool ApplyReporterEvent(const QString& AName, const TJsonValue* AObject, TFreeDvStationMap& AStations,
                        TApplyOut& AOut, const QDateTime& ANow, int ADepth);

// Applies one event to the station with its sid and returns whether the map was touched. For a
// recognised update that is true even when the values are the same as before; for a removal it is
// true only if the station was there. An event without a sid can't be assigned to a record and is
// ignored.
bool ApplyStationEvent(const QString& AName, const TJsonValue& AObject, TFreeDvStationMap& AStations,
                       const QDateTime& ANow)
{
    const QString sid = ReadText(AObject, QLatin1String("sid"));
    if (sid.isEmpty())
        return false;
    const bool isRemove = AName.compare(QLatin1String("remove_connection"), Qt::CaseInsensitive) == 0;
    if (isRemove)
        return AStations.erase(sid) > 0;

    // The name is resolved before the map is searched, so an unknown event returns without leaving
    // an empty station behind.
    enum { evNew, evFreq, evTx, evRx, evMessage } kind;
    if (AName.compare(QLatin1String("new_connection"), Qt::CaseInsensitive) == 0)
        kind = evNew;
    else if (AName.compare(QLatin1String("freq_change"), Qt::CaseInsensitive) == 0)
        kind = evFreq;
    else if (AName.compare(QLatin1String("tx_report"), Qt::CaseInsensitive) == 0)
        kind = evTx;
    else if (AName.compare(QLatin1String("rx_report"), Qt::CaseInsensitive) == 0)
        kind = evRx;
    else if (AName.compare(QLatin1String("message_update"), Qt::CaseInsensitive) == 0)
        kind = evMessage;
    else
        return false;

    auto it = AStations.find(sid);
    // An update may come for a sid that has not been announced. The record is then created here
    // and filled by whatever the event carries.
    if (it == AStations.end()) {
        TFreeDvReporterStation fresh;
        fresh.Sid = sid;
        it = AStations.emplace(sid, std::move(fresh)).first;
    }
    TFreeDvReporterStation& s = it->second;
    // Partial updates must not erase what is known: a missing, null or blank member leaves the
    // field as it was. Values are stored in upper case.
    auto setIfGiven = [&AObject](QString& AField, const char* AKey) {
        const QString v = ReadText(AObject, QLatin1String(AKey)).toUpper();
        if (!v.isEmpty())
            AField = v;
    };

    QString heardCall;
    switch (kind) {
    case evNew:
        // A new connection describes the station afresh, so these fields are overwritten even when
        // the event lacks them. Frequency, mode and message are left alone.
        s.Callsign = ReadText(AObject, QLatin1String("callsign")).toUpper();
        s.GridSquare = ReadText(AObject, QLatin1String("grid_square")).toUpper();
        s.Version = ReadText(AObject, QLatin1String("version"));
        s.RxOnly = ReadFlag(AObject, QLatin1String("rx_only"), false);
        break;
    case evFreq:
        setIfGiven(s.Callsign, "callsign");
        setIfGiven(s.GridSquare, "grid_square");
        // Hertz is turned into kilohertz for the band lookup, so 14236000 becomes 14236.0. A
        // frequency of 0 is stored but clears the band, while an unreadable one changes neither
        // field.
        if (const auto freq = ReadUnsigned(AObject, QLatin1String("freq"))) {
            s.FreqHz = *freq;
            s.Band = *freq != 0 ? Model::BandActivity::BandFromFrequencyKHz(double(*freq) / 1000.0) : QString();
        }
        break;
    case evTx: {
        setIfGiven(s.Callsign, "callsign");
        setIfGiven(s.GridSquare, "grid_square");
        setIfGiven(s.Mode, "mode");
        s.Transmitting = ReadFlag(AObject, QLatin1String("transmitting"), false);
        const TJsonValue* lastTx = Member(AObject, QLatin1String("last_tx"));
        // A time sent by the server wins. Without one, the start of a transmission counts as now,
        // and a report that transmitting has ended keeps the earlier time.
        if (lastTx && !lastTx->IsNull())
            s.LastTxUTC = Model::BandActivity::ParseIsoUtcTimestamp(lastTx->Text());
        else if (s.Transmitting)
            s.LastTxUTC = ANow;
        break;
    }
    case evRx:
        // In a reception report the sid and the receiver_ members belong to the station that heard
        // the signal, while "callsign" names the station that was heard. Mixing them up would
        // rename the receiver.
        setIfGiven(s.Callsign, "receiver_callsign");
        setIfGiven(s.GridSquare, "receiver_grid_square");
        heardCall = ReadText(AObject, QLatin1String("callsign")).toUpper();
        if (!heardCall.isEmpty())
            s.LastRxCallsign = heardCall;
        setIfGiven(s.Mode, "mode");
        if (const auto snr = ReadSnr(AObject, QLatin1String("snr"))) {
            s.LastRxSnrDb = static_cast<float>(*snr);
            s.HasLastRxSnr = true;
        }
        break;
    case evMessage:
        s.StatusMessage = ReadText(AObject, QLatin1String("message"));
        break;
    }
    StampLastUpdate(s, AObject, ANow);

    // Mirrors the reception onto the heard station. If R reports hearing T at 7 dB, every other
    // record whose callsign is T gets R as LastHeardByCall and 7 as LastHeardSnrDb. The match is
    // by callsign because the report has no sid for T, and one callsign may have several
    // connections.
    if (kind == evRx && !heardCall.isEmpty() && s.HasLastRxSnr) {
        const QString byCall = s.Callsign;
        const float snr = s.LastRxSnrDb;
        for (auto& [otherSid, other] : AStations) {
            if (otherSid == sid || other.Callsign.compare(heardCall, Qt::CaseInsensitive) != 0)
                continue;
            other.LastHeardByCall = byCall;
            other.LastHeardSnrDb = snr;
            other.HasLastHeardSnr = true;
        }
    }
    return true;
}

bool ApplyReporterEvent(const QString& AName, const TJsonValue* AObject, TFreeDvStationMap& AStations,
                        TApplyOut& AOut, const QDateTime& ANow, int ADepth)
{
    if (AName.compare(QLatin1String("connection_successful"), Qt::CaseInsensitive) == 0) {
        // Returns false because no station changed; the success travels back in AOut instead. This
        // test comes before the object check since the event may arrive without an object.
        AOut.ConnectionSuccessful = true;
        return false;
    }
    if (AName.compare(QLatin1String("bulk_update"), Qt::CaseInsensitive) == 0) {
        // A bulk update inside a bulk update is not the server's form: one level only.
        if (ADepth > 0 || !AObject || !AObject->IsArray())
            return false;
        bool changed = false;
        for (const TJsonValue& item : AObject->Items()) {
            // Each entry is itself an array of name and object, like a single event. An entry of
            // another form is skipped and the rest are still applied.
            if (!item.IsArray() || item.Items().size() < 2)
                continue;
            const QString name = item.Items()[0].Text().trimmed();
            // The call stands on the left of || so that it runs for each entry. The other way
            // round, the first change would stop the later entries from being applied.
            changed = ApplyReporterEvent(name, &item.Items()[1], AStations, AOut, ANow, ADepth + 1) || changed;
        }
        return changed;
    }
    if (!AObject || !AObject->IsObject())
        return false;
    if (AName.compare(QLatin1String("qsy_request"), Qt::CaseInsensitive) == 0) {
        const QString from = ReadText(*AObject, QLatin1String("callsign")).toUpper();
        const auto freq = ReadUnsigned(*AObject, QLatin1String("frequency"));
        // Both a sender and a readable frequency are needed to pass a request on. It returns false
        // in either case, as the station list is unaffected.
        if (!from.isEmpty() && freq && AOut.Qsy) {
            TFreeDvQsyRequest q;
            q.FromCallsign = from;
            q.FrequencyHz = *freq;
            q.MessageText = ReadText(*AObject, QLatin1String("message"));
            q.ReceivedAtUTC = ANow;
            AOut.Qsy->push_back(std::move(q));
        }
        return false;
    }
    return ApplyStationEvent(AName, *AObject, AStations, ANow);
}

// Only the members the events read are built; the rest of a large answer is
// checked and skipped.
const Model::Json::TParseOptions& EventParseOptions()
{
    // Built once, on first use. A reader that looks up a further member in an event needs its key
    // in this list, or Find won't see it even when the server sends it.
    static const Model::Json::TParseOptions options = [] {
        Model::Json::TParseOptions o;
        for (const char* key : {"sid", "callsign", "grid_square", "version", "rx_only", "last_update", "freq", "mode",
                                "transmitting", "last_tx", "receiver_callsign", "receiver_grid_square", "snr",
                                "message", "frequency"})
            o.Members.push_back(QLatin1String(key));
        return o;
    }();
    return options;
}

} // namespace

// ---- construction

TFreeDVReporterService::TFreeDVReporterService()
    : FHostname(QString::fromLatin1(Model::SpotFeeds::KDefaultFreeDvHost)),
      FLastModeCode(QString::fromLatin1(KDefaultModeCode)), FLifeToken(std::make_unique<QObject>())
{
}

// The handlers are cleared before the worker is joined, so the state changes it emits while
// stopping find no handler and nothing calls into an owner that is being torn down. Disconnect
// must come after the block, because it takes FLock itself.
TFreeDVReporterService::~TFreeDVReporterService()
{
    {
        std::lock_guard lock(FLock);
        FOnStateChanged = nullptr;
        FOnStationsUpdated = nullptr;
        FOnQsyRequest = nullptr;
    }
    Disconnect();
}

void TFreeDVReporterService::SetOnStateChanged(TFreeDvReporterStateEvent AHandler)
{
    std::lock_guard lock(FLock);
    FOnStateChanged = std::move(AHandler);
}

void TFreeDVReporterService::SetOnStationsUpdated(TFreeDvReporterStationsEvent AHandler)
{
    std::lock_guard lock(FLock);
    FOnStationsUpdated = std::move(AHandler);
}

void TFreeDVReporterService::SetOnQsyRequest(TFreeDvReporterQsyEvent AHandler)
{
    std::lock_guard lock(FLock);
    FOnQsyRequest = std::move(AHandler);
}

void TFreeDVReporterService::SetSynchronousCallbacks(bool AValue)
{
    std::lock_guard lock(FLock);
    FSynchronousCallbacks = AValue;
}

void TFreeDVReporterService::SetClock(Base::Clock::TMsClock AClock)
{
    std::lock_guard lock(FLock);
    FClock = std::move(AClock);
}

// ---- session control

void TFreeDVReporterService::Connect(const QString& AHostname, const QString& ACallsign, const QString& AGridSquare,
                                     const QString& ASoftwareVersion, TFreeDvReporterRole ARole, bool ARxOnly)
{
    // Ends and joins the former worker first, so two workers never share the session fields. The
    // last frequency, mode, message and hidden flag are not reset: they survive a new Connect and
    // are replayed once the session is up.
    Disconnect();
    {
        std::lock_guard lock(FLock);
        FStopRequested = false;
        FConnected = false;
        FFullyConnected = false;
        // A refusal holds across automatic reconnects and is forgotten here, so an explicit
        // Connect tries to report again.
        FReportingRefused = false;
        const QString host = AHostname.trimmed();
        FHostname = host.isEmpty() ? QString::fromLatin1(Model::SpotFeeds::KDefaultFreeDvHost) : host;
        FCallsign = ACallsign.trimmed().toUpper();
        FGridSquare = AGridSquare.trimmed();
        FSoftwareVersion = ASoftwareVersion.trimmed();
        FRole = ARole;
        FRxOnly = ARxOnly;
        FOutboundQueue.clear();
        FStationsBySid.clear();
        // Disconnect has just set this flag. Left set, it would make the first reconnect wait
        // return at once.
        FWakeSet = false;
    }
    FWorkerThread = std::make_unique<std::thread>([this] { RunWorker(); });
}

void TFreeDVReporterService::Disconnect()
{
    std::unique_ptr<std::thread> worker;
    std::shared_ptr<std::atomic<bool>> poll;
    {
        std::lock_guard lock(FLock);
        FStopRequested = true;
        // Moving the thread and the poll flag out under the lock gives them to this call alone; a
        // second Disconnect finds nothing to join.
        worker = std::move(FWorkerThread);
        poll = std::move(FActivePollReq);
        FWakeSet = true;
    }
    FWakeCv.notify_all();
    // Breaks off a running long poll. Without it the join below could last until the poll's
    // response limit of 14 seconds.
    if (poll)
        poll->store(true);
    // Joined with FLock released, because the worker takes that lock on its way out and would
    // otherwise never finish.
    if (worker && worker->joinable()) {
        try {
            worker->join();
        } catch (...) {
        }
    }
    // Reset after the join, when the worker can no longer change these fields. The station map is
    // kept, so GetStationsSnapshot still gives the last list until the next Connect or handshake
    // clears it.
    std::lock_guard lock(FLock);
    FConnected = false;
    FFullyConnected = false;
    FReportingActive = false;
    FEngineSid.clear();
    FOutboundQueue.clear();
}

// Tells whether a worker has been started and not told to stop. It stays true between sessions
// while the worker waits to reconnect; IsConnected tells whether a session is open.
bool TFreeDVReporterService::IsRunning() const
{
    std::lock_guard lock(FLock);
    return FWorkerThread && !FStopRequested;
}

bool TFreeDVReporterService::IsConnected() const
{
    std::lock_guard lock(FLock);
    return FConnected;
}

bool TFreeDVReporterService::IsReporting() const
{
    std::lock_guard lock(FLock);
    return FConnected && FReportingActive;
}

// Copies under the lock and sorts after releasing it, so a long list does not hold up the worker.
std::vector<TFreeDvReporterStation> TFreeDVReporterService::GetStationsSnapshot() const
{
    std::vector<TFreeDvReporterStation> items;
    {
        std::lock_guard lock(FLock);
        items.reserve(FStationsBySid.size());
        for (const auto& entry : FStationsBySid)
            items.push_back(entry.second);
    }
    return SortStationArray(std::move(items));
}

// ---- reports (main thread)

bool TFreeDVReporterService::ReportsNow() const
{
    return FFullyConnected && FReportingActive && !FHiddenInAnalog;
}

void TFreeDVReporterService::ReportFrequencyHz(std::uint64_t AFreqHz)
{
    std::lock_guard lock(FLock);
    // An unchanged frequency is not sent again. The value is stored before the check for an active
    // session, so one set while offline goes out when the session is confirmed.
    if (AFreqHz == FLastFreqHz)
        return;
    FLastFreqHz = AFreqHz;
    if (ReportsNow())
        EnqueuePacket(EventPacket(QStringLiteral("freq_change"), [AFreqHz](TJsonWriter& w) {
            w.Key(QStringLiteral("freq"));
            w.UInt(AFreqHz);
        }));
}

void TFreeDVReporterService::ReportTransmit(const QString& AModeCode, bool ATransmitting)
{
    // An empty mode falls back to the default code, so FLastModeCode never becomes blank here and
    // ReportReceive can rely on it.
    const QString mode = ModeCodeOr(AModeCode, QString::fromLatin1(KDefaultModeCode));
    std::lock_guard lock(FLock);
    FLastModeCode = mode;
    FLastTransmitting = ATransmitting;
    if (ReportsNow())
        EnqueuePacket(EventPacket(QStringLiteral("tx_report"), [&](TJsonWriter& w) {
            w.Key(QStringLiteral("mode"));
            w.String(mode);
            w.Key(QStringLiteral("transmitting"));
            w.Bool(ATransmitting);
        }));
}

void TFreeDVReporterService::ReportReceive(const QString& ARemoteCallsign, const QString& AModeCode,
                                           std::int32_t ASnrDb)
{
    const QString call = Model::FreeDV::NormalizeTxCallsign(ARemoteCallsign);
    if (call.isEmpty())
        return;
    // Clamped to -30 through 50: a reading of 57 is sent as 50 and one of -42 as -30.
    const std::int32_t snr = ASnrDb < -30 ? -30 : (ASnrDb > 50 ? 50 : ASnrDb);
    std::lock_guard lock(FLock);
    // Read under the lock, as another thread may be changing FLastModeCode. The reception itself
    // is not stored, so one that arrives while reports are off is dropped rather than replayed.
    const QString mode = ModeCodeOr(AModeCode, FLastModeCode);
    if (ReportsNow())
        EnqueuePacket(EventPacket(QStringLiteral("rx_report"), [&](TJsonWriter& w) {
            w.Key(QStringLiteral("callsign"));
            w.String(call);
            w.Key(QStringLiteral("mode"));
            w.String(mode);
            w.Key(QStringLiteral("snr"));
            w.Int(snr);
        }));
}

void TFreeDVReporterService::UpdateStatusMessage(const QString& AMessage)
{
    const QString message = AMessage.trimmed().left(KStatusMessageMax);
    std::lock_guard lock(FLock);
    // An empty message is stored and sent too, which is how a caller clears its status.
    FLastStatusMessage = message;
    if (ReportsNow())
        EnqueuePacket(EventPacket(QStringLiteral("message_update"), [&](TJsonWriter& w) {
            w.Key(QStringLiteral("message"));
            w.String(message);
        }));
}

void TFreeDVReporterService::SetAnalogHidden(bool AHidden)
{
    bool wake = false;
    {
        std::lock_guard lock(FLock);
        if (AHidden == FHiddenInAnalog)
            return;
        FHiddenInAnalog = AHidden;
        // Tested without ReportsNow, which already counts the new hidden flag and would hold back
        // the hide packet.
        if (FFullyConnected && FReportingActive) {
            if (AHidden) {
                EnqueuePacket(HidePacket());
            } else {
                EnqueuePacket(ShowPacket());
                // Reports made while hidden were only stored, so the current values follow
                // show_self. The flag has to be false by now, or SendCurrentState would queue
                // another hide packet.
                SendCurrentState();
                FWakeSet = true;
                wake = true;
            }
        }
    }
    if (wake)
        FWakeCv.notify_all();
}

void TFreeDVReporterService::RequestQsy(const QString& ADestSid, std::uint64_t AFreqHz, const QString& AMessage)
{
    const QString dest = ADestSid.trimmed();
    if (dest.isEmpty() || AFreqHz == 0)
        return;
    const QString message = AMessage.trimmed().left(KStatusMessageMax);
    std::lock_guard lock(FLock);
    // Being hidden does not block a QSY request, unlike the reports above, which go through
    // ReportsNow.
    if (FFullyConnected && FReportingActive)
        EnqueuePacket(EventPacket(QStringLiteral("qsy_request"), [&](TJsonWriter& w) {
            w.Key(QStringLiteral("dest_sid"));
            w.String(dest);
            w.Key(QStringLiteral("frequency"));
            w.UInt(AFreqHz);
            w.Key(QStringLiteral("message"));
            w.String(message);
        }));
}

// ---- packets (FLock held)

QString TFreeDVReporterService::BuildAuthPacket()
{
    // Reporting needs the role, a callsign, a grid square and no earlier refusal. If one is
    // lacking, the session is opened as a viewer with 40{"role":"view","protocol_version":2}.
    const bool report = FRole == Model::FreeDV::fdvRepAutoReport && !FReportingRefused &&
                        !FCallsign.trimmed().isEmpty() && !FGridSquare.trimmed().isEmpty();
    // A side effect callers depend on: this decides for the whole session whether reports are
    // queued, so the packet must be built before FReportingActive is read.
    FReportingActive = report;
    TJsonWriter w;
    w.BeginObject();
    w.Key(QStringLiteral("role"));
    w.String(report ? QStringLiteral("report") : QStringLiteral("view"));
    if (report) {
        w.Key(QStringLiteral("callsign"));
        w.String(FCallsign.trimmed().toUpper());
        w.Key(QStringLiteral("grid_square"));
        w.String(FGridSquare.trimmed());
        w.Key(QStringLiteral("version"));
        const QString version = FSoftwareVersion.trimmed();
        w.String(version.isEmpty() ? QStringLiteral("Quillhaven") : version);
        w.Key(QStringLiteral("rx_only"));
        w.Bool(FRxOnly);
        w.Key(QStringLiteral("os"));
        w.String(QString::fromLatin1(KReporterOsName));
    }
    w.Key(QStringLiteral("protocol_version"));
    w.Int(2);
    w.EndObject();
    return QStringLiteral("40") + w.Text();
}

// Call with FLock held. When the queue is full the new packet is dropped and the older ones stay,
// so their order is kept.
void TFreeDVReporterService::EnqueuePacket(const QString& APacket)
{
    if (APacket.isEmpty())
        return;
    if (FOutboundQueue.size() < size_t(KReporterMaxQueued))
        FOutboundQueue.push_back(APacket);
    FWakeSet = true;
    FWakeCv.notify_all();
    // The long poll returns at once, so the worker sends without waiting for it.
    if (FActivePollReq)
        FActivePollReq->store(true);
}

// Queues the stored state for a session that has just been confirmed or shown again. Call with
// FLock held. It pushes directly, past the queue limit, and wakes nobody, so the caller must see
// to it that the worker flushes.
void TFreeDVReporterService::SendCurrentState()
{
    if (FHiddenInAnalog) {
        FOutboundQueue.push_back(HidePacket());
        return;
    }
    // Zero means that no frequency has been reported yet, so nothing is sent for it.
    if (FLastFreqHz != 0) {
        const std::uint64_t freq = FLastFreqHz;
        FOutboundQueue.push_back(EventPacket(QStringLiteral("freq_change"), [freq](TJsonWriter& w) {
            w.Key(QStringLiteral("freq"));
            w.UInt(freq);
        }));
    }
    const QString mode = FLastModeCode.trimmed();
    if (!mode.isEmpty()) {
        const bool tx = FLastTransmitting;
        FOutboundQueue.push_back(EventPacket(QStringLiteral("tx_report"), [&](TJsonWriter& w) {
            w.Key(QStringLiteral("mode"));
            w.String(mode);
            w.Key(QStringLiteral("transmitting"));
            w.Bool(tx);
        }));
    }
    const QString message = FLastStatusMessage;
    FOutboundQueue.push_back(EventPacket(QStringLiteral("message_update"), [&](TJsonWriter& w) {
        w.Key(QStringLiteral("message"));
        w.String(message);
    }));
}

// Sends all waiting packets in one POST. The queue is swapped out under the lock and sent without
// it, so reports can be queued during the exchange. Packets of a failed POST are not put back:
// false ends the session, and the next one replays the current state.
bool TFreeDVReporterService::FlushOutboundQueue(const QString& ASessionUrl)
{
    std::vector<QString> packets;
    {
        std::lock_guard lock(FLock);
        packets.swap(FOutboundQueue);
    }
    if (packets.empty())
        return true;
    QString body;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (i > 0)
            body += KRecordSeparator;
        body += packets[i];
    }
    return IsSuccess(Exchange(ASessionUrl, "POST", body, KConnectTimeoutMs, KResponseTimeoutMs));
}

// ---- class functions

QString TFreeDVReporterService::BuildPollingUrl(const QString& AHost)
{
    QString host = AHost.trimmed();
    if (host.isEmpty())
        host = QString::fromLatin1(Model::SpotFeeds::KDefaultFreeDvHost);
    // An address with its own scheme is kept as given, apart from one trailing slash that would
    // double the one at the start of the path.
    if (host.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        host.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        if (host.endsWith(QLatin1Char('/')) || host.endsWith(QLatin1Char('\\')))
            host.chop(1);
        return host + QLatin1String(KPollingPath);
    }
    // A bare host gets https unless it contains ":80". That is a text match, so port 8080 also
    // selects http.
    const QString scheme = host.contains(QLatin1String(":80")) ? QStringLiteral("http://") : QStringLiteral("https://");
    return scheme + host + QLatin1String(KPollingPath);
}

// Orders transmitting stations first, then those with a frequency, then the latest update, then
// the callsign. A transmitting station without a frequency therefore comes before an idle one that
// has one.
std::vector<TFreeDvReporterStation> TFreeDVReporterService::SortStationArray(std::vector<TFreeDvReporterStation> AItems)
{
    // Small keys are sorted instead of the full records. The case-folded callsign is computed once
    // per station, and Index leads back to the record.
    struct TKey
    {
        bool Transmitting;
        bool HasFreq;
        qint64 Updated;
        QString Call;
        size_t Index;
    };
    std::vector<TKey> keys;
    keys.reserve(AItems.size());
    for (size_t i = 0; i < AItems.size(); ++i) {
        const TFreeDvReporterStation& s = AItems[i];
        keys.push_back({s.Transmitting, s.FreqHz != 0,
                        s.LastUpdateUTC.isValid() ? s.LastUpdateUTC.toMSecsSinceEpoch()
                                                  : std::numeric_limits<qint64>::min(),
                        s.Callsign.toCaseFolded(), i});
    }
    std::sort(keys.begin(), keys.end(), [](const TKey& a, const TKey& b) {
        if (a.Transmitting != b.Transmitting)
            return a.Transmitting;
        if (a.HasFreq != b.HasFreq)
            return a.HasFreq;
        if (a.Updated != b.Updated)
            return a.Updated > b.Updated;
        return a.Call < b.Call;
    });
    std::vector<TFreeDvReporterStation> sorted;
    sorted.reserve(AItems.size());
    // Each index occurs once in the keys, so each record is moved out exactly once.
    for (const TKey& k : keys)
        sorted.push_back(std::move(AItems[k.Index]));
    return sorted;
}

bool TFreeDVReporterService::ApplyEngineIoPayload(const QString& APayload, TFreeDvStationMap& AStations,
                                                  bool& APingReceived, bool& AConnectionSuccessful,
                                                  bool& AServerClosed, QString& AConnectError,
                                                  std::vector<TFreeDvQsyRequest>& AQsyRequests)
{
    // The outputs are reset first, so they describe this payload alone. AStations is not reset,
    // because events build on what earlier payloads left.
    APingReceived = false;
    AConnectionSuccessful = false;
    AServerClosed = false;
    AConnectError.clear();
    AQsyRequests.clear();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    TApplyOut out;
    out.Qsy = &AQsyRequests;
    bool changed = false;
    const QStringView payload(APayload);
    qsizetype from = 0;
    // The bound includes the end of the payload, and from ends up one past it. For "2", a
    // separator and "1", of size 3, the pieces start at 0 and 2, then from becomes 4 and the loop
    // ends. An empty payload gives one empty piece, which is skipped.
    while (from <= payload.size()) {
        qsizetype to = payload.indexOf(KRecordSeparator, from);
        if (to < 0)
            to = payload.size();
        const QStringView piece = payload.mid(from, to - from);
        from = to + 1;
        if (piece.isEmpty())
            continue;
        // "2" alone is an Engine.IO ping. Comparing the whole piece keeps it apart from longer
        // packets; the caller has to answer it.
        if (piece == QLatin1String("2")) {
            APingReceived = true;
        } else if (piece == QLatin1String("1")) {
            AServerClosed = true;
        } else if (piece.startsWith(QLatin1String("41"))) {
            AServerClosed = true;
        } else if (piece.startsWith(QLatin1String("44"))) {
            // "44" is a Socket.IO connect error. The raw text is the fallback, replaced by the
            // "message" member when the rest is a JSON object that has one.
            const QString text = piece.mid(2).trimmed().toString();
            AConnectError = text;
            const std::optional<TJsonValue> doc = Model::Json::Parse(text);
            if (doc && doc->IsObject()) {
                const QString message = ReadText(*doc, QLatin1String("message"));
                if (!message.isEmpty())
                    AConnectError = message;
            }
        } else if (piece.startsWith(QLatin1String("42"))) {
            const std::optional<TJsonValue> doc = Model::Json::Parse(piece.mid(2).trimmed(), nullptr, EventParseOptions());
            if (!doc || !doc->IsArray() || doc->Items().empty())
                continue;
            const std::vector<TJsonValue>& items = doc->Items();
            const QString name = items[0].Text().trimmed();
            // An event may consist of a name alone, so the object can be null. The pointer leads
            // into doc, which lives until the end of this branch.
            const TJsonValue* object = items.size() > 1 ? &items[1] : nullptr;
            // The call comes before || so that an earlier change does not keep later events from
            // being applied.
            changed = ApplyReporterEvent(name, object, AStations, out, now, 0) || changed;
        }
    }
    AConnectionSuccessful = out.ConnectionSuccessful;
    return changed;
}

// Runs a whole viewer session on the calling thread and blocks it for the length of each exchange.
// It uses a map of its own, so it neither needs nor disturbs the worker. True means the exchanges
// worked, and the list may still be empty.
bool TFreeDVReporterService::FetchAnonymousSnapshot(std::vector<TFreeDvReporterStation>& AStations, QString& AError,
                                                    const QString& AHostname)
{
    AStations.clear();
    AError.clear();
    try {
        TFreeDvStationMap stations;
        const QString url = BuildPollingUrl(AHostname);
        const auto handshake = Exchange(url, "GET", {}, KSnapshotTimeoutMs, KSnapshotTimeoutMs);
        if (!handshake.Completed) {
            AError = handshake.Error;
            return false;
        }
        if (handshake.Status != 200) {
            AError = QStringLiteral("FreeDV Reporter HTTP %1").arg(handshake.Status);
            return false;
        }
        const QString sid = ReadHandshakeSid(handshake.Body);
        if (sid.isEmpty()) {
            AError = QStringLiteral("Missing Engine.IO sid from FreeDV Reporter.");
            return false;
        }
        // The server chose the sid, so it is percent-encoded; a character such as & or + in it
        // would otherwise change the query.
        const QString sessionUrl = url + QStringLiteral("&sid=") + QString::fromLatin1(QUrl::toPercentEncoding(sid));
        const auto auth = Exchange(sessionUrl, "POST", QStringLiteral("40{\"role\":\"view\",\"protocol_version\":2}"),
                                   KSnapshotTimeoutMs, KSnapshotTimeoutMs);
        if (!auth.Completed) {
            AError = auth.Error;
            return false;
        }
        if (auth.Status < 200 || auth.Status > 299) {
            AError = QStringLiteral("FreeDV Reporter auth HTTP %1").arg(auth.Status);
            return false;
        }
        // The first answer may hold no station data, so up to three polls are made. The loop ends
        // early on a success event, a close or the first station.
        for (int i = 0; i < 3; ++i) {
            const auto poll = Exchange(sessionUrl, "GET", {}, KSnapshotTimeoutMs, KSnapshotTimeoutMs);
            if (!poll.Completed) {
                AError = poll.Error;
                return false;
            }
            // A poll with another status ends the polling without failing the call; what has been
            // gathered so far is returned.
            if (poll.Status != 200)
                break;
            bool ping = false, success = false, closed = false;
            QString connectError;
            std::vector<TFreeDvQsyRequest> qsy;
            ApplyEngineIoPayload(QString::fromUtf8(poll.Body), stations, ping, success, closed, connectError, qsy);
            if (success || closed || !stations.empty())
                break;
        }
        (void)Exchange(sessionUrl, "POST", CloseBody(), KSnapshotTimeoutMs, KSnapshotCloseTimeoutMs);
        std::vector<TFreeDvReporterStation> items;
        items.reserve(stations.size());
        for (auto& entry : stations)
            items.push_back(std::move(entry.second));
        AStations = SortStationArray(std::move(items));
        return true;
    } catch (const std::exception& e) {
        AStations.clear();
        AError = QString::fromUtf8(e.what());
    } catch (...) {
        AStations.clear();
        AError = QStringLiteral("FreeDV Reporter snapshot failed");
    }
    return false;
}

// ---- the worker

void TFreeDVReporterService::RunWorker() noexcept
{
    // Nothing may escape from here: an exception that leaves a thread's function ends the process.
    // The handlers still see a final "Disconnected" state.
    try {
        RunWorkerLoop();
    } catch (const std::exception& e) {
        qCWarning(lcReporter) << "reporter worker ended:" << e.what();
        EmitStateChanged(false, false, QStringLiteral("Disconnected"));
    } catch (...) {
        EmitStateChanged(false, false, QStringLiteral("Disconnected"));
    }
}

void TFreeDVReporterService::WaitForWake(std::uint64_t ATimeoutMs)
{
    // Waits for a wake, a stop or the timeout. Testing FWakeSet rather than relying on the
    // notification means that a wake sent before the wait began is not lost.
    std::unique_lock lock(FLock);
    const Base::Clock::TMsClock clock = FClock;
    const std::uint64_t start = Base::Clock::Read(clock);
    // Short real waits so that a stepped test clock is seen at once.
    while (!FWakeSet && !FStopRequested) {
        lock.unlock();
        const std::uint64_t elapsed = Base::Clock::Read(clock) - start;
        lock.lock();
        if (elapsed >= ATimeoutMs)
            break;
        // Each real wait lasts at most 20 ms, and less near the end: with a timeout of 4000 and
        // 3990 elapsed it is 10 ms.
        FWakeCv.wait_for(lock, std::chrono::milliseconds(std::min<std::uint64_t>(20, ATimeoutMs - elapsed)));
    }
    // Uses up the wake, so the next call waits again.
    FWakeSet = false;
}

void TFreeDVReporterService::RunWorkerLoop()
{
    for (;;) {
        QString pollingUrl;
        {
            std::lock_guard lock(FLock);
            if (FStopRequested)
                break;
            pollingUrl = BuildPollingUrl(FHostname);
        }
        EmitStateChanged(false, false, QStringLiteral("Connecting to FreeDV Reporter..."));

        QString error;
        bool sessionExists = false;
        bool stopNow = false;
        QString sessionUrl;
        // Runs once; the loop form lets a failed step leave with break. A step that sets error
        // leads to the reconnecting message, while leaving without it goes to the wait in silence.
        do {
            const auto handshake = Exchange(pollingUrl, "GET", {}, KConnectTimeoutMs, KResponseTimeoutMs);
            if (!handshake.Completed) {
                error = handshake.Error;
                break;
            }
            const QString sid = handshake.Status == 200 ? ReadHandshakeSid(handshake.Body) : QString();
            if (sid.isEmpty()) {
                error = QStringLiteral("Handshake did not return Engine.IO session ID");
                break;
            }
            sessionUrl = pollingUrl + QStringLiteral("&sid=") + QString::fromLatin1(QUrl::toPercentEncoding(sid));
            QString authPacket;
            bool reporting = false;
            QString callsign;
            {
                std::lock_guard lock(FLock);
                FEngineSid = sid;
                // The server lists its stations anew for each session, so records of the former
                // one must not linger under old sids.
                FStationsBySid.clear();
                authPacket = BuildAuthPacket();
                reporting = FReportingActive;
                callsign = FCallsign;
            }
            sessionExists = true;
            const auto auth = Exchange(sessionUrl, "POST", authPacket, KConnectTimeoutMs, KResponseTimeoutMs);
            if (!auth.Completed) {
                error = auth.Error;
                break;
            }
            if (auth.Status < 200 || auth.Status > 299) {
                error = QStringLiteral("Auth HTTP %1").arg(auth.Status);
                break;
            }
            {
                std::lock_guard lock(FLock);
                FConnected = true;
            }
            if (reporting)
                EmitStateChanged(true, true, QStringLiteral("Connected (") + callsign + QStringLiteral(" Reporting)"));
            else
                EmitStateChanged(true, false, QStringLiteral("Connected (View Only)"));

            for (;;) {
                {
                    std::lock_guard lock(FLock);
                    if (FStopRequested)
                        break;
                }
                // Flushing before each poll sends replies and reports first, as the poll may then
                // stay open for seconds.
                if (!FlushOutboundQueue(sessionUrl))
                    break;
                // Each poll needs a fresh flag, since one that has been set is never cleared. The
                // local pointer keeps the flag alive during the exchange even if Disconnect has
                // taken the shared one.
                auto abort = std::make_shared<std::atomic<bool>>(false);
                {
                    std::lock_guard lock(FLock);
                    if (FStopRequested)
                        break;
                    // Something was queued since the flush: send it first.
                    if (!FOutboundQueue.empty())
                        continue;
                    // Published under the same lock as the queue check. A packet queued earlier is
                    // seen by that check, and one queued later finds this flag and aborts the
                    // poll, so none waits for a whole poll.
                    FActivePollReq = abort;
                }
                const auto poll = Exchange(sessionUrl, "GET", {}, KConnectTimeoutMs, KResponseTimeoutMs, abort.get());
                if (!poll.Completed) {
                    bool stop = false;
                    bool queued = false;
                    {
                        std::lock_guard lock(FLock);
                        FActivePollReq.reset();
                        // An unfinished poll has three causes, tested in this order: a stop, an
                        // abort to send queued packets, or a real transport error. The first two
                        // must not be reported as errors.
                        stop = FStopRequested;
                        queued = !FOutboundQueue.empty();
                    }
                    if (stop)
                        break;
                    if (queued)
                        continue;
                    error = poll.Error;
                    break;
                }
                {
                    std::lock_guard lock(FLock);
                    FActivePollReq.reset();
                }
                if (poll.Status != 200)
                    break;
                if (poll.Body.isEmpty())
                    continue;
                bool ping = false, success = false, closed = false, refused = false;
                QString connectError;
                std::vector<TFreeDvQsyRequest> qsy;
                bool changed = false;
                const QString payload = QString::fromUtf8(poll.Body);
                {
                    // The map is changed under the lock, but the events go out after this block,
                    // because the Emit methods take FLock themselves.
                    std::lock_guard lock(FLock);
                    changed = ApplyEngineIoPayload(payload, FStationsBySid, ping, success, closed, connectError, qsy);
                    // The pong goes to the front, so the next flush sends it ahead of any waiting
                    // reports.
                    if (ping)
                        FOutboundQueue.insert(FOutboundQueue.begin(), QStringLiteral("3"));
                    // Replays the stored state once per session. Until this point ReportsNow is
                    // false, so reports have been stored and not queued.
                    if (success && !FFullyConnected) {
                        FFullyConnected = true;
                        if (FReportingActive)
                            SendCurrentState();
                    }
                    if (!connectError.isEmpty() && FReportingActive) {
                        // Makes the next BuildAuthPacket choose the viewer role. The loop below
                        // ends with no error text, the worker waits up to 4 seconds and then
                        // connects as a viewer.
                        FReportingRefused = true;
                        FReportingActive = false;
                        refused = true;
                    }
                }
                if (changed)
                    EmitStationsSnapshot();
                for (const TFreeDvQsyRequest& q : qsy)
                    EmitQsyRequest(q);
                if (refused)
                    EmitStateChanged(false, false,
                                     QStringLiteral("Reporting refused (") + connectError +
                                         QStringLiteral(") - switching to View Only"));
                if (closed || refused)
                    break;
            }
            if (!error.isEmpty())
                break;
            bool stop = false;
            {
                std::lock_guard lock(FLock);
                FActivePollReq.reset();
                stop = FStopRequested;
            }
            // The session is closed in an orderly way only when a stop was requested. The result
            // is ignored, as the worker ends either way.
            if (stop && sessionExists) {
                (void)Exchange(sessionUrl, "POST", CloseBody(), KConnectTimeoutMs, KCloseTimeoutMs);
                stopNow = true;
            }
        } while (false);

        if (stopNow)
            break;
        if (!error.isEmpty()) {
            bool stop = false;
            {
                std::lock_guard lock(FLock);
                FActivePollReq.reset();
                FConnected = false;
                FFullyConnected = false;
                stop = FStopRequested;
            }
            // A stop during a failed step skips the reconnecting message and goes straight to the
            // final "Disconnected".
            if (stop)
                break;
            EmitStateChanged(false, false, QStringLiteral("Reporter reconnecting (") + error + QStringLiteral(")"));
        }
        {
            std::lock_guard lock(FLock);
            FConnected = false;
            FFullyConnected = false;
            if (FStopRequested)
                break;
        }
        // Separates the attempts after a lost, closed or refused session. Disconnect sets the wake
        // flag, so a stop does not have to sit out the wait.
        WaitForWake(KReconnectWaitMs);
        {
            std::lock_guard lock(FLock);
            if (FStopRequested)
                break;
        }
    }
    EmitStateChanged(false, false, QStringLiteral("Disconnected"));
}

// ---- events

void TFreeDVReporterService::Deliver(std::function<void()> ACall)
{
    bool synchronous = false;
    {
        std::lock_guard lock(FLock);
        synchronous = FSynchronousCallbacks;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (synchronous || !app || QThread::currentThread() == app->thread()) {
        try {
            ACall();
        } catch (...) {
        }
        return;
    }
    Platform::QueueCall(FLifeToken.get(), [call = std::move(ACall)] {
        try {
            call();
        } catch (...) {
        }
    });
}

void TFreeDVReporterService::EmitStateChanged(bool AConnected, bool AReporting, const QString& AText)
{
    {
        std::lock_guard lock(FLock);
        // Checked early so that nothing is queued when nobody listens.
        if (!FOnStateChanged)
            return;
    }
    Deliver([this, AConnected, AReporting, AText] {
        TFreeDvReporterStateEvent handler;
        {
            std::lock_guard lock(FLock);
            // Fetched again at delivery, since the handler may have been replaced or cleared while
            // the call was queued. The copy is called without the lock, so a handler may use the
            // service's own methods.
            handler = FOnStateChanged;
        }
        if (handler)
            handler(AConnected, AReporting, AText);
    });
}

void TFreeDVReporterService::EmitStationsSnapshot()
{
    std::vector<TFreeDvReporterStation> items;
    {
        std::lock_guard lock(FLock);
        if (!FOnStationsUpdated)
            return;
        items.reserve(FStationsBySid.size());
        for (const auto& entry : FStationsBySid)
            items.push_back(entry.second);
    }
    // The sorted list is shared and constant, so copying the closure on its way to the other
    // thread does not copy the stations. It shows the map as it was now, not at delivery.
    auto sorted = std::make_shared<const std::vector<TFreeDvReporterStation>>(SortStationArray(std::move(items)));
    Deliver([this, sorted] {
        TFreeDvReporterStationsEvent handler;
        {
            std::lock_guard lock(FLock);
            handler = FOnStationsUpdated;
        }
        if (handler)
            handler(*sorted);
    });
}

void TFreeDVReporterService::EmitQsyRequest(const TFreeDvQsyRequest& ARequest)
{
    {
        std::lock_guard lock(FLock);
        if (!FOnQsyRequest)
            return;
    }
    // The request is captured by value, because the caller's list is gone by the time a queued
    // call runs.
    Deliver([this, ARequest] {
        TFreeDvReporterQsyEvent handler;
        {
            std::lock_guard lock(FLock);
            handler = FOnQsyRequest;
        }
        if (handler)
            handler(ARequest);
    });
}

} // namespace Service::FreeDV
