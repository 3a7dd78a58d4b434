/*
 * Fetches the live spot feeds side by side, merges them into one batch, saves it and reports the
 * outcome. RefreshAsync copies what a refresh needs into a TRefreshJob and hands it to a worker,
 * so later changes to the client do not reach a refresh under way. The worker gives each feed
 * thread its own result slot and reads the slots only after joining, which is why they need no
 * lock. The life token is asked before the save and around each callback, and it also carries the
 * abort flag of the HTTP transfers. The destructor relies on this order: mark the token, join the
 * workers, then free the context.
 */
#include "Service.BandActivityClient.h"

#include "Model.SpotFeeds.h"
#include "Model.Text.h"
#include "Platform.Http.h"
#include "Platform.ThreadCheck.h"
#include "Storage.BandActivity.h"
#include "Storage.LiveWork.h"

#include <QLoggingCategory>

#include <array>
#include <exception>

namespace Service::BandActivity {

namespace {

Q_LOGGING_CATEGORY(lcSpots, "quillhaven.bandactivity.spots")

using Model::BandActivity::TBandSpot;

// What one feed brought. Both members stay empty for a feed that is turned off and for an HTTP
// answer with a status other than 200.
struct TFeedResult
{
    QList<TBandSpot> Spots;
    QString Failure; // empty: no failure
};

// Trailing slashes are cut because each path brings its own: "host//" and "/spot" give
// "host/spot".
QString JoinUrl(QString ABase, const char* APathAndQuery)
{
    while (ABase.endsWith(QLatin1Char('/')))
        ABase.chop(1);
    return ABase + QLatin1String(APathAndQuery);
}

// One JSON feed: a transport failure (refused, timed out, too long) is the
// feed's failure; any other status than 200 gives nothing.
TFeedResult FetchJsonFeed(const TBandActivityFeedOptions& AOptions, const TBandActivityLifeToken& AToken,
                          const QString& ABase, const char* APathAndQuery, const char* APrefix,
                          QList<TBandSpot> (*AParse)(const QByteArray&, const QDateTime&))
{
    TFeedResult result;
    // A feed without a host ends before any request, with neither spots nor a failure.
    if (Model::Text::TrimLow(ABase).isEmpty())
        return result;
    // Taken before the request, so all spots of one answer share a fetch time that does not depend
    // on how long the transfer took.
    const QDateTime now = Model::BandActivity::NowUtc();
    Platform::Http::TRequest request;
    request.Url = JoinUrl(Model::Text::TrimLow(ABase), APathAndQuery);
    request.UserAgent = QString::fromLatin1(KUserAgent);
    request.Headers = {{"Accept", "application/json"}};
    request.ConnectTimeoutMs = AOptions.ConnectTimeoutMs;
    request.ResponseTimeoutMs = AOptions.ResponseTimeoutMs;
    request.MaxBodyBytes = AOptions.MaxBodyBytes;
    // The flag lies inside the token, which the job co-owns, so it stays valid for the whole
    // transfer.
    request.Abort = AToken.AbortFlag();
    const Platform::Http::TResponse response = Platform::Http::Perform(request);
    if (!response.Completed) {
        result.Failure = QLatin1String(APrefix) + response.Error;
        return result;
    }
    if (response.Status == 200)
        result.Spots = AParse(response.Body, now);
    return result;
}

TFeedResult FetchFreeDvReporter(IFreeDVReporterService* AService, const QString& AHost)
{
    TFeedResult result;
    // No service or a blank host turns this feed off, as an empty base address does for the JSON
    // feeds.
    if (!AService || Model::Text::TrimLow(AHost).isEmpty())
        return result;
    const QDateTime now = Model::BandActivity::NowUtc();
    QList<TFreeDvReporterStation> stations;
    QString error;
    if (!AService->FetchAnonymousSnapshot(stations, error, Model::Text::TrimLow(AHost))) {
        result.Failure = QStringLiteral("FreeDV Reporter: ") + error;
        return result;
    }
    for (const TFreeDvReporterStation& st : stations) {
        // Stations below 100 kHz are dropped, which includes the initial 0 of a record without a
        // frequency. Calling an empty ToBandSpot would throw and cost the whole feed its spots.
        if (st.Callsign.trimmed().isEmpty() || st.FreqHz < 100000 || !st.ToBandSpot)
            continue;
        TBandSpot spot = st.ToBandSpot(now);
        // The conversion is the provider's own, so its result is checked for a callsign again.
        if (!spot.Callsign.isEmpty())
            result.Spots.append(std::move(spot));
    }
    return result;
}

// Runs one feed, turning anything it raises into its failure text.
template <class F> TFeedResult Contained(const char* APrefix, F AFetch) noexcept
{
    // An exception that left a thread function would end the program, so both handlers turn it
    // into a result; the prefix tells which feed it came from.
    try {
        return AFetch();
    } catch (const std::exception& e) {
        TFeedResult r;
        r.Failure = QLatin1String(APrefix) + QString::fromUtf8(e.what());
        return r;
    } catch (...) {
        TFeedResult r;
        r.Failure = QLatin1String(APrefix) + QStringLiteral("unexpected error");
        return r;
    }
}

// The values index the results, the threads, the counts and KFeedStatus, so a new feed needs its
// status entry at the same place. Their order is also the order of waiting and of the merged
// batch. fdCount must stay last.
enum TFeed
{
    fdPota,
    fdSota,
    fdDxAll,
    fdDxVhf,
    fdFreeDv,
    fdCount
};

// The status shown while a feed is the first one still outstanding; the VHF/UHF
// list has none of its own.
constexpr const char* KFeedStatus[fdCount] = {
    "Fetching POTA live spots...",
    "Fetching SOTA live summit spots...",
    "Fetching DX Cluster (HF/VHF/UHF) spots...",
    nullptr,
    "Fetching FreeDV Reporter live stations...",
};

// Everything one refresh uses, copied from the client at its start. The token is co-owned; the
// other pointers are not, so their objects must outlive the worker.
struct TRefreshJob
{
    QObject* Context = nullptr;
    std::shared_ptr<TBandActivityLifeToken> Token;
    Storage::TBandActivityStorage* Storage = nullptr;
    Storage::TLiveWorkGate* LiveWork = nullptr;
    IFreeDVReporterService* FreeDv = nullptr;
    TBandActivityFeedOptions Options;
    TBandActivitySuccessProc OnSuccess;
    TBandActivityErrorProc OnError;
    TBandActivityStatusProc OnStatus;
};

// The main thread runs AFn only while the client lives (the context dies with
// it, and the token says so before that).
template <class F> void QueueIfAlive(const TRefreshJob& AJob, F AFn)
{
    // This first test only spares a useless call. The one inside the queued function decides,
    // because it runs on the main thread, where the destructor runs too, so the client cannot go
    // away between the test and the callback.
    if (!AJob.Token->IsAlive())
        return;
    Platform::QueueCall(AJob.Context, [token = AJob.Token, fn = std::move(AFn)]() mutable {
        if (token->IsAlive())
            fn();
    });
}

void QueueStatus(const TRefreshJob& AJob, const QString& AText)
{
    // The callback is copied into the queued call, since the job may be gone by the time the main
    // thread gets to it.
    if (AJob.OnStatus)
        QueueIfAlive(AJob, [cb = AJob.OnStatus, AText] { cb(AText); });
}

void RunRefreshWorker(const TRefreshJob& AJob) noexcept
{
    const TBandActivityLifeToken& token = *AJob.Token;
    const TBandActivityFeedOptions& o = AJob.Options;
    // The feed threads write into this array by reference, so each one that started must be joined
    // before this function returns.
    std::array<TFeedResult, fdCount> results;
    std::array<std::thread, fdCount> threads;
    const auto start = [&](TFeed AFeed, auto AFetch) {
        threads[AFeed] = std::thread([&results, AFeed, AFetch] { results[AFeed] = AFetch(); });
    };
    // A start that throws also skips the starts after it; the threads already running are still
    // joined below.
    try {
        start(fdPota, [&o, &token] {
            return Contained("POTA: ", [&] {
                return FetchJsonFeed(o, token, o.PotaBaseUrl, "/spot/activator", "POTA: ",
                                     &Model::SpotFeeds::ParsePotaSpots);
            });
        });
        start(fdSota, [&o, &token] {
            return Contained("SOTA: ", [&] {
                return FetchJsonFeed(o, token, o.SotaBaseUrl, "/api/spots/50/all/all", "SOTA: ",
                                     &Model::SpotFeeds::ParseSotaSpots);
            });
        });
        start(fdDxAll, [&o, &token] {
            return Contained("DX Cluster: ", [&] {
                return FetchJsonFeed(o, token, o.DxClusterBaseUrl, "/api/v1/spots?limit=80", "DX Cluster: ",
                                     &Model::SpotFeeds::ParseDxClusterSpots);
            });
        });
        // Same host and parser as the list before, narrowed to three bands. It has its own failure
        // prefix, but its count is added to the DX cluster's in the summary.
        start(fdDxVhf, [&o, &token] {
            return Contained("DX VHF/UHF: ", [&] {
                return FetchJsonFeed(o, token, o.DxClusterBaseUrl, "/api/v1/spots?include=50MHz,144MHz,432MHz&limit=40",
                                     "DX VHF/UHF: ", &Model::SpotFeeds::ParseDxClusterSpots);
            });
        });
        start(fdFreeDv, [&o, freeDv = AJob.FreeDv] {
            return Contained("FreeDV Reporter: ", [&] { return FetchFreeDvReporter(freeDv, o.FreeDvHost); });
        });
    } catch (...) {
        // A thread that could not start leaves its feed empty.
        qCWarning(lcSpots) << "a feed thread could not start";
    }
    // Waits in the order of TFeed and not in the order of finishing. While the VHF/UHF list is
    // awaited, the status before it stays on show. A thread that never started is not joinable and
    // is passed over.
    for (int f = 0; f < fdCount; ++f) {
        if (KFeedStatus[f])
            QueueStatus(AJob, QString::fromLatin1(KFeedStatus[f]));
        if (threads[f].joinable())
            threads[f].join();
    }
    // The client is going away: nothing is saved and nothing is reported.
    if (!token.IsAlive())
        return;

    std::array<std::int32_t, fdCount> counts{};
    qsizetype all = 0;
    for (int f = 0; f < fdCount; ++f) {
        // Counted here because the merge below clears the lists.
        counts[f] = std::int32_t(results[f].Spots.size());
        all += results[f].Spots.size();
    }
    QList<TBandSpot> spots;
    spots.reserve(all);
    QStringList failures;
    for (TFeedResult& r : results) {
        for (TBandSpot& s : r.Spots)
            spots.append(std::move(s));
        r.Spots.clear();
        if (!r.Failure.isEmpty())
            failures.append(r.Failure);
    }
    const auto fetched = std::int32_t(spots.size());
    std::int32_t saved = 0;
    QString saveError;
    // An empty batch is not saved, and without a store the refresh still succeeds with 0 saved.
    if (fetched > 0 && AJob.Storage) {
        QueueStatus(AJob, QStringLiteral("Saving %1 spots to SQLite database...").arg(fetched));
        try {
            // The ticket is declared outside the condition so that it is held until SaveSpots has
            // returned or thrown.
            Storage::TLiveWorkGate::TTicket ticket;
            const bool mayWrite = !AJob.LiveWork || bool(ticket = AJob.LiveWork->TryEnter());
            // The client may have been marked since the last test. If the save is skipped here,
            // saved stays 0 and no error is set, so a closed gate still ends in success.
            if (mayWrite && token.IsAlive())
                saved = AJob.Storage->SaveSpots(spots);
        } catch (const std::exception& e) {
            saveError = QString::fromUtf8(e.what());
        } catch (...) {
            saveError = QStringLiteral("Saving spots failed");
        }
    }
    const QString summary = Model::SpotFeeds::RefreshSummaryText(counts[fdPota], counts[fdSota],
                                                                 counts[fdDxAll] + counts[fdDxVhf], counts[fdFreeDv]);

    QString error;
    // A save error comes first. Failed feeds make an error only when no spot arrived at all: with
    // POTA refused and 30 SOTA spots the refresh succeeds, and with no spots and no failures it
    // succeeds with 0.
    if (!saveError.isEmpty())
        error = saveError;
    else if (fetched == 0 && !failures.isEmpty())
        error = QStringLiteral("All live feeds failed: ") + Model::SpotFeeds::CommaText(failures);
    if (!error.isEmpty()) {
        if (AJob.OnError)
            QueueIfAlive(AJob, [cb = AJob.OnError, error] { cb(error); });
    } else if (AJob.OnSuccess) {
        QueueIfAlive(AJob, [cb = AJob.OnSuccess, fetched, saved, summary] { cb(fetched, saved, summary); });
    }
}

} // namespace

TBandActivityFeedOptions LoadFeedOptions(Storage::TBandActivityStorage* AStorage)
{
    TBandActivityFeedOptions options;
    // Without a store the defaults apply. Only the hosts are read from settings; the timeouts and
    // the size limit keep their defaults in either case.
    if (!AStorage)
        return options;
    // A marker no stored value can equal tells an absent key from a stored blank.
    static constexpr char KAbsent[] = "\x01";
    const auto read = [&](const char* AKey, QString& AField) {
        const QString v = AStorage->LoadSetting(QString::fromLatin1(AKey), QString::fromLatin1(KAbsent));
        if (v != QLatin1String(KAbsent))
            AField = Model::Text::TrimLow(v);
    };
    read(KPotaUrlSettingKey, options.PotaBaseUrl);
    read(KSotaUrlSettingKey, options.SotaBaseUrl);
    read(KDxClusterUrlSettingKey, options.DxClusterBaseUrl);
    read(KFreeDvHostSettingKey, options.FreeDvHost);
    return options;
}

// The context object belongs to the thread that runs this constructor, which is what brings the
// queued callbacks to that thread.
TBandActivityClient::TBandActivityClient(Storage::TBandActivityStorage* AStorage, TBandActivityFeedOptions AOptions,
                                         IFreeDVReporterService* AFreeDv)
    : FStorage(AStorage), FOptions(std::move(AOptions)), FFreeDv(AFreeDv),
      FLifeToken(std::make_shared<TBandActivityLifeToken>()), FContext(std::make_unique<QObject>())
{
}

TBandActivityClient::~TBandActivityClient()
{
    // The mark aborts every transfer at its next progress check; a save under way
    // ends before its worker does, and the store outlives this client.
    FLifeToken->MarkDestroyed();
    // Joined before the context is freed, because a worker may still be queueing calls on it. This
    // blocks until the last worker is done.
    for (TWorker& w : FWorkers)
        if (w.Thread.joinable())
            w.Thread.join();
    // Drops the callbacks already queued.
    FContext.reset();
}

// Frees the threads of past refreshes without waiting for running ones: Done is set as a worker's
// last step, so the join lasts only until that thread has wound up.
void TBandActivityClient::JoinFinishedWorkers()
{
    for (auto it = FWorkers.begin(); it != FWorkers.end();) {
        if (it->Done->load()) {
            if (it->Thread.joinable())
                it->Thread.join();
            it = FWorkers.erase(it);
        } else {
            ++it;
        }
    }
}

void TBandActivityClient::RefreshAsync(TBandActivitySuccessProc AOnSuccess, TBandActivityErrorProc AOnError,
                                       TBandActivityStatusProc AOnStatus)
{
    // Done at each start, so finished workers do not pile up in the list.
    JoinFinishedWorkers();
    TRefreshJob job;
    job.Context = FContext.get();
    job.Token = FLifeToken;
    job.Storage = FStorage;
    job.LiveWork = FLiveWork;
    job.FreeDv = FFreeDv;
    job.Options = FOptions;
    job.OnSuccess = std::move(AOnSuccess);
    job.OnError = std::move(AOnError);
    job.OnStatus = std::move(AOnStatus);
    // Shared by the list entry and the thread, so the thread does not need the address of the
    // entry, which is moved into the list after it has started.
    auto done = std::make_shared<std::atomic<bool>>(false);
    TWorker worker;
    worker.Done = done;
    worker.Thread = std::thread([job = std::move(job), done] {
        RunRefreshWorker(job);
        // Reached after every run, since RunRefreshWorker lets no exception out; without it the
        // worker would stay in the list until the destructor.
        done->store(true);
    });
    FWorkers.push_back(std::move(worker));
}

} // namespace Service::BandActivity
