/*
 * Finds the licence record for a callsign, first in a local cache and then through a chain of web
 * services, and hands the result to the caller's callbacks. LookupAsync checks the input and reads
 * the cache on the calling thread, then RunLookupChain does the network work on a small thread
 * pool and posts its callbacks through FDelivery. The methods that query a single public service
 * share one contract: they clear their outputs on entry, return true for a usable answer, and set
 * ANoAnswer when an exception ended the attempt. LookupInternational merges up to three such
 * answers into one record. Cache and configuration calls first ask the live-work gate for a ticket
 * when a gate was given.
 */
#include "Service.FCCLookup.h"

#include "Model.Json.h"
#include "Model.JsonWriter.h"
#include "Model.Numbers.h"
#include "Model.Text.h"
#include "Storage.CallsignCache.h"
#include "Storage.Config.h"
#include "Storage.LiveWork.h"
#include "Platform.Http.h"
#include "Platform.Pool.h"
#include "Platform.ThreadCheck.h"

#include <QPointer>
#include <QUrl>

#include <cmath>
#include <exception>

namespace Service::FCCLookup {

using Model::Callsign::TCallsignRecord;
using Model::Config::TExternalServiceConfig;
using Service::ExternalServiceClient::THttpClient;
using Service::ExternalServiceClient::TServiceError;

namespace {

using Platform::Http::PercentEncode;

// Lookups beyond this many at once end at once with an error rather than queue
// without bound behind a slow callbook.
constexpr int KMaxLookupsInFlight = 32;

QString Trimmed(const QString& AText)
{
    return Model::Text::TrimLow(AText);
}

QString Upper(const QString& AText)
{
    return Model::Text::UpperAscii(AText);
}

using Model::Json::TJsonValue;

// A member as trimmed text: a string as it is, a number as written (a 17-digit
// id or 1000000 keeps every digit); empty for anything else.
QString JsonText(const TJsonValue& AObject, const char* AKey)
{
    const TJsonValue* v = AObject.Find(QLatin1String(AKey));
    return v && (v->IsString() || v->IsNumber()) ? Trimmed(v->Text()) : QString();
}

// Gives nullptr both for a missing member and for one that is not an object, so callers need a
// single test. Callers keep the parsed document alive while they use the result.
const TJsonValue* JsonObject(const TJsonValue& AObject, const char* AKey)
{
    const TJsonValue* v = AObject.Find(QLatin1String(AKey));
    return v && v->IsObject() ? v : nullptr;
}

// Text that does not parse, and values that are infinite or not a number, become 0. Coordinates
// rely on this, because a latitude and longitude that are both 0 count as no position in
// LookupInternational.
double ToNumber(const QString& AText)
{
    const double d = Model::Numbers::ParseDouble(AText).value_or(0);
    return std::isfinite(d) ? d : 0;
}

// Joins status and text for error messages, for example "503: Service Unavailable".
QString HttpErrorText(const Platform::Http::TResponse& AResponse)
{
    return QStringLiteral("%1: %2").arg(AResponse.Status).arg(AResponse.StatusText);
}

// The body as a JSON object; AValidJson tells a text that is no JSON at all.
std::optional<TJsonValue> ParseObject(const QByteArray& ABody, bool& AValidJson)
{
    // There are three outcomes: broken text gives nullopt with AValidJson false, a body such as
    // [1] gives nullopt with AValidJson true, and an object is returned. LookupCallook uses the
    // flag to word its error.
    std::optional<TJsonValue> doc = Model::Json::Parse(QString::fromUtf8(ABody));
    AValidJson = doc.has_value();
    if (!doc || !doc->IsObject())
        return std::nullopt;
    return doc;
}

} // namespace

bool TStoreCallsignCache::GetRecord(const QString& ACallsign, TCallsignRecord& ARecord, int AMaxAgeHours)
{
    return FStore.GetRecord(ACallsign, ARecord, AMaxAgeHours);
}

void TStoreCallsignCache::SaveRecord(const TCallsignRecord& ARecord)
{
    FStore.SaveRecord(ARecord);
}

// Matches a box of 0.01 degrees each way around one fixed point. The longitude is added because
// the point lies at -95.8370172: for 37.13, -95.84 the differences are about 0.005 and 0.003, so
// it matches. Both coordinates must be close.
bool IsHamDbPlaceholderPosition(double ALatitude, double ALongitude)
{
    return std::fabs(ALatitude - 37.1247941) < 0.01 && std::fabs(ALongitude + 95.8370172) < 0.01;
}

// One lookup's state, shared by the main-thread part and the worker.
struct TFCCLookupService::TLookup
{
    QString TargetCallsign;
    bool IsUS = false;
    // A QPointer turns null when its object is destroyed, which looks the same as no context
    // having been passed. This flag keeps the two apart: without a context the callbacks still
    // run, but with a context that has died they are dropped.
    bool HasContext = false;
    QPointer<QObject> Context;
    TSuccess OnSuccess;
    TMessage OnError;
    TMessage OnStatus;
};

// The cache and the gate may each be null, and both are tested before use. FDelivery is created
// here, so as a QObject it belongs to the constructing thread; it is the target through which
// callbacks are queued.
TFCCLookupService::TFCCLookupService(ICallsignCache* ACache,
                                     Service::ExternalServiceClient::TExternalServiceClient& AClient,
                                     Storage::TLiveWorkGate* AGate)
    : FCache(ACache), FClient(AClient), FGate(AGate), FDelivery(std::make_unique<QObject>())
{
    // Four chains run at a time. With 32 lookups in flight, the other 28 wait in the pool for a
    // free thread.
    FPool.setMaxThreadCount(4);
}

TFCCLookupService::~TFCCLookupService()
{
    // The flag goes up before the wait because clients made by PublicHttp hold a pointer to it and
    // can see it while a request runs. The wait itself must not be dropped: workers use this
    // object's members until their chain returns.
    FAbort = true;
    FPool.waitForDone();
}

// The result is used for the cache read, for the country test and in the service queries, so input
// that differs only in letter case or outer blanks leads to the same lookup.
QString TFCCLookupService::NormalizeCallsign(const QString& ACallsign)
{
    return Upper(Model::Callsign::ExtractBaseCallsign(Trimmed(ACallsign)));
}

// Builds a new client for each request, so workers running in parallel do not share one. The
// client points at FAbort and therefore must not outlive this service.
THttpClient TFCCLookupService::PublicHttp() const
{
    THttpClient http;
    http.UserAgent = QStringLiteral("Quillhaven-FMX/1.0");
    http.ConnectTimeoutMs = FClient.Endpoints().PublicConnectTimeoutMs;
    http.ResponseTimeoutMs = FClient.Endpoints().PublicResponseTimeoutMs;
    http.Abort = &FAbort;
    return http;
}

// Some callbacks run directly inside this call: the errors for unusable input, the cache notice
// and the first progress text. The rest are queued. A caller must therefore be ready for OnError
// or OnStatus before this method returns.
void TFCCLookupService::LookupAsync(const QString& ACallsign, bool AForceRefresh, QObject* AContext,
                                    TSuccess AOnSuccess, TMessage AOnError, TMessage AOnStatus)
{
    auto lookup = std::make_shared<TLookup>();
    lookup->TargetCallsign = NormalizeCallsign(ACallsign);
    lookup->HasContext = AContext != nullptr;
    lookup->Context = AContext;
    lookup->OnSuccess = std::move(AOnSuccess);
    lookup->OnError = std::move(AOnError);
    lookup->OnStatus = std::move(AOnStatus);
    const QString& call = lookup->TargetCallsign;

    if (call.isEmpty()) {
        if (lookup->OnError)
            lookup->OnError(QStringLiteral("Please enter a callsign to search."));
        return;
    }
    // The length is measured after normalizing, and both limits are allowed: 3 and 12 characters
    // pass, 2 and 13 do not. This is only a rough filter that saves pointless requests; the
    // services decide whether the call exists.
    if (call.size() < 3 || call.size() > 12) {
        if (lookup->OnError)
            lookup->OnError(QStringLiteral("\"%1\" does not appear to be a valid callsign format.").arg(call));
        return;
    }

    // The context is tested when the queued call runs, not when it is posted, because the object
    // may be destroyed in between. Capturing the shared lookup keeps the callbacks alive until
    // then.
    auto queue = [this, lookup](std::function<void()> AWork) {
        Platform::QueueCall(FDelivery.get(), [lookup, work = std::move(AWork)] {
            if (lookup->HasContext && !lookup->Context)
                return;
            work();
        });
    };

    // A forced refresh skips only this early read. The chain still saves its answer to the cache,
    // and still falls back on the cached record when every service fails.
    if (!AForceRefresh && FCache) {
        TCallsignRecord cached;
        bool hit = false;
        if (FGate) {
            // The ticket lives for the whole if block and so covers the read. When the gate
            // refuses one, the cache is passed over and the lookup goes on to the network, just as
            // on a miss.
            if (auto ticket = FGate->TryEnter()) {
                try {
                    hit = FCache->GetRecord(call, cached, 0);
                } catch (const std::exception&) {
                    hit = false; // the network answers instead
                }
            }
        } else {
            try {
                hit = FCache->GetRecord(call, cached, 0);
            } catch (const std::exception&) {
                hit = false;
            }
        }
        if (hit) {
            // The status is called directly while the record is queued, so the notice comes first.
            if (lookup->OnStatus)
                lookup->OnStatus(QStringLiteral("Loaded from local SQLite cache."));
            queue([lookup, cached] {
                if (lookup->OnSuccess)
                    lookup->OnSuccess(cached);
            });
            return;
        }
    }

    // Decided once here, because the worker reads it later to choose between the US and the
    // international branch.
    lookup->IsUS = Model::Callsign::IsUsCallsign(call);
    // Cache hits have already returned above, so the limit applies only to lookups that need the
    // network. With 32 in flight the next one gets the error.
    if (FInFlight.load() >= KMaxLookupsInFlight) {
        queue([lookup] {
            if (lookup->OnError)
                lookup->OnError(QStringLiteral("Too many callsign lookups are running; try again shortly."));
        });
        return;
    }
    if (lookup->OnStatus)
        lookup->OnStatus(lookup->IsUS
                             ? QStringLiteral("US callsign detected — querying Callook for %1...").arg(call)
                             : QStringLiteral("Non-US callsign detected — querying international sources for %1...")
                                   .arg(call));
    // Counted before the task is handed over, so that lookups still waiting in the pool count
    // towards the limit as well. The worker takes the count down once its chain has returned.
    ++FInFlight;
    Platform::Pool::Start(FPool, [this, lookup] {
        RunLookupChain(lookup);
        --FInFlight;
    });
}

// Runs on a pool thread and stops at the first service that returns true. A primary QRZ account
// comes first, then the public services for the kind of callsign, then the accounts kept as
// fallbacks. Errors from the account services go into a throwaway string, so the message shown to
// the user comes from the public services.
void TFCCLookupService::RunLookupChain(const std::shared_ptr<TLookup>& ALookup)
{
    auto queue = [this, ALookup](std::function<void()> AWork) {
        Platform::QueueCall(FDelivery.get(), [lookup = ALookup, work = std::move(AWork)] {
            if (lookup->HasContext && !lookup->Context)
                return;
            work();
        });
    };
    // Nothing is posted when the caller gave no status callback. The same function is passed to
    // LookupInternational as its status sink.
    auto status = [&queue, ALookup](const QString& AText) {
        if (ALookup->OnStatus)
            queue([lookup = ALookup, AText] { lookup->OnStatus(AText); });
    };
    // Runs a store call under a live-work ticket; false when the gate is closed.
    auto withStores = [this](const std::function<void()>& ACall) {
        if (!FGate) {
            ACall();
            return true;
        }
        // The ticket is held until the store call has returned. Callers here do not look at the
        // result: with a closed gate the configurations stay at their defaults, the save is
        // skipped and the cached fallback counts as a miss.
        auto ticket = FGate->TryEnter();
        if (!ticket)
            return false;
        ACall();
        return true;
    };

    const QString& call = ALookup->TargetCallsign;
    TExternalServiceConfig qrz;
    TExternalServiceConfig hamQth;
    if (FConfigStorage) {
        try {
            withStores([&] {
                // A failed read resets the configuration, so values that may have been filled in
                // part are not used.
                if (!FConfigStorage->GetService(QStringLiteral("QRZ"), qrz))
                    qrz = TExternalServiceConfig();
                if (!FConfigStorage->GetService(QStringLiteral("HAMQTH"), hamQth))
                    hamQth = TExternalServiceConfig();
            });
        } catch (const std::exception&) {
            // Both are reset together, because the exception may come from the second read after
            // the first has already succeeded.
            qrz = TExternalServiceConfig();
            hamQth = TExternalServiceConfig();
        }
    }

    TCallsignRecord rec;
    QString errMsg;
    QString ignored;
    bool found = false;
    // QRZ goes first unless AutoSync is off or ExtraParam2 says fallback; " Fallback " counts too,
    // as it is trimmed and lowercased. An enabled account that is not primary is asked after the
    // public services instead, so QRZ is queried at most once per lookup.
    const bool qrzPrimary =
        qrz.Enabled && qrz.AutoSync && Model::Text::LowerAscii(Trimmed(qrz.ExtraParam2)) != QLatin1String("fallback");
    if (qrzPrimary)
        found = FClient.TryLookupQRZ(qrz, call, rec, ignored);
    if (!found && ALookup->IsUS) {
        bool callookNoAnswer = false;
        found = LookupCallook(call, rec, errMsg, &callookNoAnswer);
        // The wording of the error steers the chain. LookupCallook's texts for a missing call
        // contain "not found", which settles the matter and skips HamDB; an HTTP 500, broken JSON
        // or a timeout does not, so HamDB is tried. Rewording those messages would change which
        // services are asked.
        if (!found && !Model::Text::LowerAscii(errMsg).contains(QLatin1String("not found"))) {
            status(QStringLiteral("Primary US endpoint busy, querying HamDB fallback..."));
            bool hamDbNoAnswer = false;
            found = LookupHamDb(call, rec, errMsg, &hamDbNoAnswer);
            // Only when both services failed by exception is the text replaced, so that an outage
            // is not shown as a miss. LookupHamDb cleared errMsg on entry, so the reason passed on
            // is HamDB's and not Callook's.
            if (!found && callookNoAnswer && hamDbNoAnswer)
                errMsg = Model::Callsign::UnreachedLookupText(call, errMsg);
        }
    } else if (!found) {
        // For a non-US call a HamQTH account is tried before the public directories, provided
        // AutoSync is on too.
        if (hamQth.Enabled && hamQth.AutoSync)
            found = FClient.TryLookupHamQTH(hamQth, call, rec, ignored);
        if (!found)
            found = LookupInternational(call, rec, errMsg, status);
    }
    if (!found && qrz.Enabled && !qrzPrimary)
        found = FClient.TryLookupQRZ(qrz, call, rec, ignored);
    // For US calls HamQTH is the last resort and needs only Enabled. Non-US calls do not come
    // here, as their chance was in the branch above.
    if (!found && hamQth.Enabled && ALookup->IsUS)
        found = FClient.TryLookupHamQTH(hamQth, call, rec, ignored);

    if (found) {
        if (FCache) {
            try {
                withStores([&] { FCache->SaveRecord(rec); });
            } catch (const std::exception&) {
                // The answer stands even when the cache could not keep it.
            }
        }
        queue([lookup = ALookup, rec] {
            if (lookup->OnSuccess)
                lookup->OnSuccess(rec);
        });
        return;
    }

    // No service produced a record, so an older cached one is better than an error. This read also
    // happens after a forced refresh, which had skipped the cache at the start.
    TCallsignRecord oldRec;
    bool hit = false;
    if (FCache) {
        try {
            withStores([&] { hit = FCache->GetRecord(call, oldRec, 0); });
        } catch (const std::exception& e) {
            // The text is copied now because the exception is gone by the time the queued call
            // runs. The user then sees the store's error instead of errMsg.
            const QString text = QString::fromUtf8(e.what());
            queue([lookup = ALookup, text] {
                if (lookup->OnError)
                    lookup->OnError(text);
            });
            return;
        }
    }
    if (hit) {
        // Notice and record travel in one queued call, so the warning about old data comes right
        // before the data it is about.
        queue([lookup = ALookup, oldRec] {
            if (lookup->OnStatus)
                lookup->OnStatus(QStringLiteral("Network lookup failed. Showing previously cached data."));
            if (lookup->OnSuccess)
                lookup->OnSuccess(oldRec);
        });
        return;
    }
    queue([lookup = ALookup, errMsg] {
        if (lookup->OnError)
            lookup->OnError(errMsg);
    });
}

bool TFCCLookupService::LookupCallook(const QString& ACallsign, TCallsignRecord& ARecord, QString& AError, bool* ANoAnswer)
{
    if (ANoAnswer)
        *ANoAnswer = false;
    ARecord = TCallsignRecord();
    AError.clear();
    try {
        const auto response = PublicHttp().Get(
            FClient.Endpoints().Callook + QLatin1Char('/') + PercentEncode(ACallsign) + QStringLiteral("/json"), false);
        // A 404 is an answer, so ANoAnswer stays false, and the text must keep the words "not
        // found" for RunLookupChain.
        if (response.Status == 404) {
            AError = QStringLiteral("Callsign \"%1\" not found on lookup server (HTTP 404).").arg(ACallsign);
            return false;
        }
        if (response.Status != 200) {
            AError = QStringLiteral("HTTP Error ") + HttpErrorText(response);
            return false;
        }
        bool valid = false;
        const std::optional<TJsonValue> o = ParseObject(response.Body, valid);
        // Valid JSON that is not an object returns false with an empty AError. That text lacks
        // "not found", so the chain moves on to HamDB.
        if (!o) {
            if (!valid)
                AError = QStringLiteral("Invalid JSON received from callsign lookup service.");
            return false;
        }
        const QString state = Upper(JsonText(*o, "status"));
        if (state == QLatin1String("VALID")) {
            // FromJson replaces the whole record, so the source, country and cache fields must be
            // set after it.
            ARecord = TCallsignRecord::FromJson(QString::fromUtf8(response.Body));
            ARecord.DataSource = QStringLiteral("Callook (US)");
            ARecord.Country = QStringLiteral("United States");
            ARecord.Continent = QStringLiteral("NA");
            ARecord.IsInternational = false;
            ARecord.IsFromCache = false;
            ARecord.CachedAt = QDateTime::currentDateTime();
            return true;
        }
        // These three states share a text with "not found" in it, so the chain does not ask HamDB
        // for them. Another state is reported by name and does lead to HamDB.
        if (state == QLatin1String("NOT_FOUND") || state == QLatin1String("INVALID") ||
            state == QLatin1String("UPDATING"))
            AError = QStringLiteral("Callsign \"%1\" was not found in the US amateur radio database.").arg(ACallsign);
        else
            AError = QStringLiteral("US callsign database response status: %1").arg(state);
    } catch (const TServiceError& e) {
        if (ANoAnswer)
            *ANoAnswer = true;
        ARecord = TCallsignRecord();
        AError = e.Text();
    } catch (const std::exception& e) {
        // An exception thrown while the body is being read counts as no answer too, not just a
        // failed connection. The record is cleared because it may already be partly filled.
        if (ANoAnswer)
            *ANoAnswer = true;
        ARecord = TCallsignRecord();
        AError = QString::fromUtf8(e.what());
    }
    return false;
}

bool TFCCLookupService::LookupHamDb(const QString& ACallsign, TCallsignRecord& ARecord, QString& AError, bool* ANoAnswer)
{
    if (ANoAnswer)
        *ANoAnswer = false;
    ARecord = TCallsignRecord();
    AError.clear();
    try {
        const auto response =
            PublicHttp().Get(FClient.Endpoints().HamDb + QStringLiteral("/v1/") + PercentEncode(ACallsign) +
                                 QStringLiteral("/json/Quillhaven"),
                             false);
        if (response.Status != 200) {
            AError = QStringLiteral("HamDB HTTP Error ") + HttpErrorText(response);
            return false;
        }
        bool valid = false;
        const std::optional<TJsonValue> o = ParseObject(response.Body, valid);
        const TJsonValue* hamdb = o ? JsonObject(*o, "hamdb") : nullptr;
        // Without a "hamdb" object the lookup fails with an empty AError, and ANoAnswer stays
        // false because the server did reply.
        if (!hamdb)
            return false;
        const QString notFound = QStringLiteral("Callsign \"%1\" not found in HamDB.").arg(ACallsign);
        if (const TJsonValue* m = JsonObject(*hamdb, "messages")) {
            const QString state = Upper(JsonText(*m, "status"));
            if (state == QLatin1String("NOT_FOUND") || state == QLatin1String("INVALID")) {
                AError = notFound;
                return false;
            }
        }
        const TJsonValue* call = JsonObject(*hamdb, "callsign");
        if (!call)
            return false;
        const TJsonValue& c = *call;
        const QString callText = JsonText(c, "call");
        // A miss can also appear in the record itself, as an empty call or one reading NOT_FOUND,
        // even when the messages block did not report it.
        if (callText.isEmpty() || Upper(callText) == QLatin1String("NOT_FOUND")) {
            AError = notFound;
            return false;
        }
        TCallsignRecord& r = ARecord;
        r.Callsign = Upper(callText);
        // Judged by the callsign in the reply, not the one asked for. It decides the default
        // country, the licence type, the source label and whether the position is checked.
        const bool us = Model::Callsign::IsUsCallsign(r.Callsign);
        r.OperClassCode = JsonText(c, "class");
        if (!r.OperClassCode.isEmpty())
            r.OperClassDescription = Model::Callsign::DescribeUsOperClass(r.OperClassCode);
        // The outer trim removes the joining blank when one half of the name is missing.
        r.Name = Trimmed(JsonText(c, "fname") + QLatin1Char(' ') + JsonText(c, "name"));
        r.AddressLine1 = JsonText(c, "addr1");
        // Separators are added only after existing text: Toronto, ON, M5V and Canada give
        // "Toronto, ON M5V, Canada", and without the city "ON M5V, Canada". The country is left
        // out when it is the United States.
        QString line2 = JsonText(c, "addr2");
        const QString state = JsonText(c, "state");
        const QString zip = JsonText(c, "zip");
        const QString country = JsonText(c, "country");
        if (!state.isEmpty())
            line2 += (line2.isEmpty() ? QString() : QStringLiteral(", ")) + state;
        if (!zip.isEmpty())
            line2 += (line2.isEmpty() ? QString() : QStringLiteral(" ")) + zip;
        const QString lowerCountry = Model::Text::LowerAscii(country);
        if (!country.isEmpty() && lowerCountry != QLatin1String("united states") && lowerCountry != QLatin1String("usa"))
            line2 += (line2.isEmpty() ? QString() : QStringLiteral(", ")) + country;
        r.AddressLine2 = line2;
        // A non-US record without a country stays empty here, which lets LookupInternational fill
        // it from the DXCC data.
        r.Country = (us && country.isEmpty()) ? QStringLiteral("United States") : country;
        r.GridSquare = JsonText(c, "grid");
        r.Latitude = ToNumber(JsonText(c, "lat"));
        r.Longitude = ToNumber(JsonText(c, "lon"));
        // The fixed point lies inside the United States, so it says nothing about a foreign
        // station, while a US record keeps it. Setting both values to 0 marks the position as
        // missing, and LookupInternational can then use the DXCC region's coordinates.
        if (!us && IsHamDbPlaceholderPosition(r.Latitude, r.Longitude)) {
            r.Latitude = 0;
            r.Longitude = 0;
        }
        r.ExpiryDate = JsonText(c, "expires");
        r.Status = QStringLiteral("VALID");
        r.IsInternational = !us;
        r.LicenseType = us ? QStringLiteral("REGULAR") : QStringLiteral("INTERNATIONAL");
        if (us)
            r.DataSource = QStringLiteral("HamDB (US)");
        else if (lowerCountry == QLatin1String("canada") || Model::Callsign::IsCanadianCallsign(r.Callsign))
            r.DataSource = QStringLiteral("HamDB (ISED Canada)");
        else
            r.DataSource = QStringLiteral("HamDB");
        r.RawJson = QString::fromUtf8(response.Body);
        r.CachedAt = QDateTime::currentDateTime();
        r.IsFromCache = false;
        return true;
    } catch (const TServiceError& e) {
        if (ANoAnswer)
            *ANoAnswer = true;
        ARecord = TCallsignRecord();
        AError = e.Text();
    } catch (const std::exception& e) {
        if (ANoAnswer)
            *ANoAnswer = true;
        ARecord = TCallsignRecord();
        AError = QString::fromUtf8(e.what());
    }
    return false;
}

bool TFCCLookupService::LookupRadioId(const QString& ACallsign, TCallsignRecord& ARecord, QString& AError, bool* ANoAnswer)
{
    if (ANoAnswer)
        *ANoAnswer = false;
    ARecord = TCallsignRecord();
    AError.clear();
    try {
        const auto response = PublicHttp().Get(
            FClient.Endpoints().RadioId + QStringLiteral("/api/dmr/user/?callsign=") + PercentEncode(ACallsign), false);
        if (response.Status != 200) {
            AError = QStringLiteral("RadioID HTTP Error ") + HttpErrorText(response);
            return false;
        }
        bool valid = false;
        const std::optional<TJsonValue> o = ParseObject(response.Body, valid);
        if (!o)
            return false;
        const TJsonValue* results = o->Find(QLatin1String("results"));
        // A missing, empty or malformed list is treated as a miss, not an outage, since the server
        // replied. When there are several entries only the first is used.
        if (!results || !results->IsArray() || results->Items().empty() || !results->Items().front().IsObject()) {
            AError = QStringLiteral("Callsign \"%1\" not found in RadioID database.").arg(ACallsign);
            return false;
        }
        const TJsonValue& u = results->Items().front();
        // Tests only that the member exists. One that is present but null still counts, and
        // JsonText then gives an empty string.
        const auto has = [&u](const char* AKey) { return u.Find(QLatin1String(AKey)) != nullptr; };
        TCallsignRecord& r = ARecord;
        r.Callsign = has("callsign") ? Upper(JsonText(u, "callsign")) : Upper(ACallsign);
        const QString fname = JsonText(u, "fname");
        const QString surname = JsonText(u, "surname");
        // The joined name needs both parts. Otherwise the "name" member is preferred, and the
        // first name alone is used when that member is absent.
        if (!fname.isEmpty() && !surname.isEmpty())
            r.Name = fname + QLatin1Char(' ') + surname;
        else
            r.Name = has("name") ? JsonText(u, "name") : fname;
        const QString city = JsonText(u, "city");
        if (!city.isEmpty())
            r.AddressLine1 = city;
        const QString state = JsonText(u, "state");
        r.Country = JsonText(u, "country");
        // With a state this reads like "Bavaria, Germany", and without one just the country, with
        // no leading comma.
        r.AddressLine2 = state + (state.isEmpty() ? QString() : QStringLiteral(", ")) + r.Country;
        r.RadioId = has("radio_id") ? JsonText(u, "radio_id") : JsonText(u, "id");
        r.Status = QStringLiteral("VALID");
        r.LicenseType = QStringLiteral("INTERNATIONAL");
        r.IsInternational = !Model::Callsign::IsUsCallsign(r.Callsign);
        r.DataSource = QStringLiteral("RadioID");
        r.RawJson = QString::fromUtf8(response.Body);
        r.CachedAt = QDateTime::currentDateTime();
        r.IsFromCache = false;
        return true;
    } catch (const TServiceError& e) {
        if (ANoAnswer)
            *ANoAnswer = true;
        ARecord = TCallsignRecord();
        AError = e.Text();
    } catch (const std::exception& e) {
        if (ANoAnswer)
            *ANoAnswer = true;
        ARecord = TCallsignRecord();
        AError = QString::fromUtf8(e.what());
    }
    return false;
}

bool TFCCLookupService::LookupHamQthDxcc(const QString& ACallsign, THamQTHDXCCInfo& AInfo, QString& AError, bool* ANoAnswer)
{
    if (ANoAnswer)
        *ANoAnswer = false;
    AInfo = THamQTHDXCCInfo();
    AError.clear();
    using Service::ExternalServiceClient::ExtractXmlTag;
    try {
        const auto response = PublicHttp().Get(
            FClient.Endpoints().HamQthDxcc + QStringLiteral("/dxcc.php?callsign=") + PercentEncode(ACallsign), false);
        if (response.Status != 200) {
            AError = QStringLiteral("HamQTH DXCC HTTP Error ") + HttpErrorText(response);
            return false;
        }
        const QString xml = QString::fromUtf8(response.Body);
        AInfo.Callsign = Upper(ExtractXmlTag(xml, QStringLiteral("callsign")));
        AInfo.Country = ExtractXmlTag(xml, QStringLiteral("name"));
        AInfo.Details = ExtractXmlTag(xml, QStringLiteral("details"));
        AInfo.Continent = ExtractXmlTag(xml, QStringLiteral("continent"));
        AInfo.UtcOffset = ExtractXmlTag(xml, QStringLiteral("utc"));
        AInfo.CQZone = ExtractXmlTag(xml, QStringLiteral("waz"));
        AInfo.ITUZone = ExtractXmlTag(xml, QStringLiteral("itu"));
        AInfo.DXCCCode = ExtractXmlTag(xml, QStringLiteral("adif"));
        AInfo.Latitude = ToNumber(ExtractXmlTag(xml, QStringLiteral("lat")));
        AInfo.Longitude = ToNumber(ExtractXmlTag(xml, QStringLiteral("lng")));
        // A country name is enough for a match, and so is a code other than "0". An empty name
        // with code 230 is a match; an empty name with code 0 is not.
        if (!AInfo.Country.isEmpty() || (!AInfo.DXCCCode.isEmpty() && AInfo.DXCCCode != QLatin1String("0"))) {
            AInfo.Found = true;
            return true;
        }
        // Coordinates or zones may already have been read, so all fields are cleared and a failed
        // lookup leaves nothing behind.
        AInfo = THamQTHDXCCInfo();
        AError = QStringLiteral("Callsign \"%1\" did not match any known ITU/DXCC prefix.").arg(ACallsign);
    } catch (const TServiceError& e) {
        if (ANoAnswer)
            *ANoAnswer = true;
        AInfo = THamQTHDXCCInfo();
        AError = e.Text();
    } catch (const std::exception& e) {
        if (ANoAnswer)
            *ANoAnswer = true;
        AInfo = THamQTHDXCCInfo();
        AError = QString::fromUtf8(e.what());
    }
    return false;
}

// Combines a directory entry about the operator with HamQTH's data about the country and zones.
// Either one alone is enough for success, and ARecord stays empty unless the merge completes.
bool TFCCLookupService::LookupInternational(const QString& ACallsign, TCallsignRecord& ARecord, QString& AError,
                                            const TStatusSink& AStatus)
{
    ARecord = TCallsignRecord();
    AError.clear();
    auto status = [&AStatus](const QString& AText) {
        if (AStatus)
            AStatus(AText);
    };
    TCallsignRecord d;
    QString ignored;
    bool directory = false;
    QString source;
    // Whether every service asked gave no answer, and the last reason: a lookup
    // that reached nobody is not a miss.
    bool noneAnswered = true;
    QString reason;
    // One service that answers, even with a miss, clears noneAnswered for good. If RadioID times
    // out but HamDB says not found, the user is told that the call was not found and not that the
    // services were unreachable.
    auto note = [&](bool ANoAnswer, const QString& AError) {
        if (!ANoAnswer)
            noneAnswered = false;
        else if (!AError.isEmpty())
            reason = AError;
    };
    // Both directory helpers write to the same record. This works because each lookup clears it on
    // entry, so a failed first try leaves no fields in the second one's result.
    auto hamDb = [&] {
        bool noAnswer = false;
        const bool found = LookupHamDb(ACallsign, d, ignored, &noAnswer);
        note(noAnswer, ignored);
        return found;
    };
    auto radioId = [&] {
        bool noAnswer = false;
        const bool found = LookupRadioId(ACallsign, d, ignored, &noAnswer);
        note(noAnswer, ignored);
        return found;
    };
    // The order follows the better source: HamDB first for Canadian calls, RadioID first for the
    // others, and in each case the other directory only after a failure. The source text may be
    // set after a failed lookup, but it is read only when directory is true.
    if (Model::Callsign::IsCanadianCallsign(ACallsign)) {
        status(QStringLiteral("Non-US (Canada) callsign detected — querying HamDB (ISED) for %1...").arg(ACallsign));
        directory = hamDb();
        if (directory) {
            source = d.DataSource;
        } else {
            status(QStringLiteral("Querying RadioID global directory for %1...").arg(ACallsign));
            directory = radioId();
            source = QStringLiteral("RadioID");
        }
    } else {
        status(QStringLiteral("Non-US callsign detected — querying RadioID global directory for %1...").arg(ACallsign));
        directory = radioId();
        if (directory) {
            source = QStringLiteral("RadioID");
        } else {
            status(QStringLiteral("Checking HamDB international directory for %1...").arg(ACallsign));
            directory = hamDb();
            source = d.DataSource;
        }
    }
    status(QStringLiteral("Resolving DXCC entity & zones via HamQTH for %1...").arg(ACallsign));
    THamQTHDXCCInfo x;
    bool dxccNoAnswer = false;
    // Asked even when a directory has answered, because neither directory lookup fills in the
    // continent, the zones or the DXCC code.
    const bool dxcc = LookupHamQthDxcc(ACallsign, x, ignored, &dxccNoAnswer);
    note(dxccNoAnswer, ignored);
    if (!directory && !dxcc) {
        if (noneAnswered)
            AError = Model::Callsign::UnreachedLookupText(ACallsign, reason);
        else
            AError = QStringLiteral("Callsign \"%1\" was not found in international callsign databases (RadioID, "
                                    "HamDB, HamQTH DXCC).")
                         .arg(ACallsign);
        return false;
    }

    TCallsignRecord r;
    if (directory)
        r = d;
    else
        r.LicenseType = QStringLiteral("INTERNATIONAL");
    // The record carries the call that was asked for, whatever spelling or call the directory sent
    // back.
    r.Callsign = ACallsign;
    r.IsInternational = true;
    r.Status = QStringLiteral("VALID");
    // The directory wins for name, country, address and position, and DXCC data only fills gaps
    // there. Continent, zones and code are always taken from DXCC, and a non-empty details text
    // replaces the licence type.
    if (dxcc) {
        if (r.Country.isEmpty())
            r.Country = x.Country;
        r.Continent = x.Continent;
        r.CQZone = x.CQZone;
        r.ITUZone = x.ITUZone;
        r.DXCCCode = x.DXCCCode;
        if (!x.Details.isEmpty())
            r.LicenseType = x.Details;
        else if (r.LicenseType.isEmpty())
            r.LicenseType = QStringLiteral("International Amateur Station");
        // Uses the merged country and continent, for example "Germany (EU)", and so must come
        // after both are set. A class description from HamDB is kept.
        if (r.OperClassDescription.isEmpty()) {
            if (!r.Country.isEmpty() && !r.Continent.isEmpty())
                r.OperClassDescription = QStringLiteral("%1 (%2)").arg(r.Country, r.Continent);
            else if (!r.Country.isEmpty())
                r.OperClassDescription = r.Country;
            else
                r.OperClassDescription = QStringLiteral("International");
        }
        // With no operator name known, the text says openly that only the prefix matched, for
        // example "Germany Amateur Station (DXCC Prefix Match)".
        if (r.Name.isEmpty())
            r.Name = x.Country.isEmpty() ? QStringLiteral("International Amateur Station")
                                         : x.Country + QStringLiteral(" Amateur Station (DXCC Prefix Match)");
        if (r.AddressLine1.isEmpty())
            r.AddressLine1 = x.Details.isEmpty() ? x.Country : x.Details;
        if (r.AddressLine2.isEmpty())
            r.AddressLine2 = (!x.Country.isEmpty() && !x.Continent.isEmpty())
                                 ? QStringLiteral("%1 (%2)").arg(x.Country, x.Continent)
                                 : x.Country;
        // Only both values at 0 mean no position; a station on the equator with a real longitude
        // keeps its own. The note in Attn tells the user that the point stands for a region and
        // not for the station.
        if (r.Latitude == 0 && r.Longitude == 0 && !(x.Latitude == 0 && x.Longitude == 0)) {
            r.Latitude = x.Latitude;
            r.Longitude = x.Longitude;
            if (r.Attn.isEmpty())
                r.Attn = QStringLiteral("Coordinates and grid square are estimated from the DXCC region (operator "
                                        "street address not published).");
        }
    }
    // Comes after the DXCC merge so that an estimated position gives a grid square too. A grid
    // sent by the directory is not replaced.
    if (r.GridSquare.isEmpty() && !(r.Latitude == 0 && r.Longitude == 0))
        r.GridSquare = Model::Callsign::LatLonToGridSquare(r.Latitude, r.Longitude);
    if (directory && dxcc)
        r.DataSource = source + QStringLiteral(" + HamQTH DXCC");
    else if (directory)
        r.DataSource = source;
    else
        r.DataSource = QStringLiteral("HamQTH DXCC");

    // The merged record has no single reply behind it, so a new JSON text is written for RawJson.
    // This must come after the last field is settled, or the text and the record would differ.
    Model::JsonWriter::TJsonWriter w(2);
    w.Begin();
    w.Text("callsign", r.Callsign);
    w.Text("region", QStringLiteral("International"));
    w.Text("dataSource", r.DataSource);
    w.Text("name", r.Name);
    w.Text("country", r.Country);
    w.Text("continent", r.Continent);
    w.Text("cqZone", r.CQZone);
    w.Text("ituZone", r.ITUZone);
    w.Text("dxccAdif", r.DXCCCode);
    w.Text("details", r.LicenseType);
    w.Text("radioId", r.RadioId);
    w.Text("qth", r.GetFullAddress());
    w.Text("gridSquare", r.GridSquare);
    w.Number("latitude", r.Latitude);
    w.Number("longitude", r.Longitude);
    // The directory's reply was already parsed as a JSON object before RawJson was filled, so it
    // can be nested as it is instead of as a quoted string. The HamQTH reply is XML and is present
    // only through the fields above.
    if (directory)
        (void)w.Raw("operatorDirectoryPayload", d.RawJson.toUtf8());
    w.End();
    r.RawJson = w.Result();
    r.CachedAt = QDateTime::currentDateTime();
    r.IsFromCache = false;
    ARecord = r;
    return true;
}

} // namespace Service::FCCLookup
