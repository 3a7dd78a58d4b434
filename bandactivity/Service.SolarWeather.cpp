/*
 * Keeps the latest solar report and renews it from the network without blocking the main thread. A
 * report starts as the default or the cached copy; RefreshAsync then runs RunSolarFetch on the
 * worker, and Complete, queued back to the main thread, stores and caches a good result and calls
 * the handler. TickOneSecond drives this by counting down to the next refresh. The busy flag
 * admits one fetch at a time, and the shared life token lets the destructor stop one midway.
 */
#include "Service.SolarWeather.h"

#include "Model.BandActivity.h"
#include "Model.Text.h"
#include "Platform.Http.h"
#include "Platform.ThreadCheck.h"
#include "Storage.BandActivity.h"

#include <QLoggingCategory>

namespace Service::SolarWeather {

namespace {

Q_LOGGING_CATEGORY(lcSolar, "quillhaven.bandactivity.solar")

Platform::Http::TResponse Get(const TSolarFetchOptions& AOptions, const TSolarLifeToken& AToken, const QString& ABase,
                              const char* APath)
{
    Platform::Http::TRequest request;
    QString base = ABase;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    request.Url = base + QLatin1String(APath);
    request.UserAgent = QString::fromLatin1(KUserAgent);
    request.ConnectTimeoutMs = AOptions.ConnectTimeoutMs;
    request.ResponseTimeoutMs = AOptions.ResponseTimeoutMs;
    // The request holds a bare pointer into the token, so the token must outlive this blocking
    // call; the worker's shared copy ensures that.
    request.Abort = AToken.Flag();
    return Platform::Http::Perform(request);
}

// An empty array stands for any failure, which lets the report be built without that source.
QByteArray BodyOf200(const Platform::Http::TResponse& AResponse)
{
    return AResponse.Completed && AResponse.Status == 200 ? AResponse.Body : QByteArray();
}

} // namespace

TSolarFetchResult RunSolarFetch(const TSolarFetchOptions& AOptions, const TSolarLifeToken& AToken)
{
    TSolarFetchResult result;
    result.Report = Model::SolarWeather::CreateDefaultReport();
    if (AToken.IsCancelled())
        return result;
    const QDateTime now = Model::BandActivity::NowUtc();

    // A transport failure leaves an error text; a status other than 200 or a rejected body leaves
    // none, and both lead to the fallback.
    const auto hamqsl = Get(AOptions, AToken, AOptions.HamQslBaseUrl, "/solarxml.php");
    if (!hamqsl.Completed)
        result.Error = hamqsl.Error;
    else if (hamqsl.Status == 200)
        result.Ok = Model::SolarWeather::ParseHamQslXml(QString::fromUtf8(hamqsl.Body), now, result.Report);

    if (!result.Ok && !AToken.IsCancelled()) {
        const auto flux = Get(AOptions, AToken, AOptions.NoaaBaseUrl, "/products/summary/10cm-flux.json");
        if (!flux.Completed) {
            // The HamQSL error, being first, wins over this one. It can also remain set when NOAA
            // then succeeds, so callers must test Ok, not Error.
            if (result.Error.isEmpty())
                result.Error = flux.Error;
            result.Report = Model::SolarWeather::CreateDefaultReport();
        } else if (flux.Status != 200) {
            result.Report = Model::SolarWeather::CreateDefaultReport();
        } else {
            // Only the flux summary is required; these two are requested once it has answered 200,
            // and either may fail without ending the attempt.
            const auto kp = Get(AOptions, AToken, AOptions.NoaaBaseUrl, "/products/summary/noaa-planetary-k-index.json");
            const auto wind = Get(AOptions, AToken, AOptions.NoaaBaseUrl, "/products/summary/solar-wind-speed.json");
            result.Ok = Model::SolarWeather::BuildNoaaReport(flux.Body, BodyOf200(kp), BodyOf200(wind), now,
                                                             result.Report);
        }
    }
    return result;
}

TSolarFetchOptions LoadFetchOptions(Storage::TBandActivityStorage* AStorage)
{
    TSolarFetchOptions options;
    if (!AStorage)
        return options;
    const QString hamqsl = Model::Text::TrimLow(AStorage->LoadSetting(QString::fromLatin1(KHamQslUrlSettingKey)));
    const QString noaa = Model::Text::TrimLow(AStorage->LoadSetting(QString::fromLatin1(KNoaaUrlSettingKey)));
    if (!hamqsl.isEmpty())
        options.HamQslBaseUrl = hamqsl;
    if (!noaa.isEmpty())
        options.NoaaBaseUrl = noaa;
    return options;
}

TSolarWeatherService::TSolarWeatherService(Storage::TBandActivityStorage* AStorage)
    : TSolarWeatherService(AStorage, LoadFetchOptions(AStorage))
{
}

TSolarWeatherService::TSolarWeatherService(Storage::TBandActivityStorage* AStorage,
                                           const TSolarFetchOptions& AOptions)
    : FStorage(AStorage), FOptions(AOptions), FLifeToken(std::make_shared<TSolarLifeToken>()),
      FReport(Model::SolarWeather::CreateDefaultReport()), FContext(std::make_unique<QObject>())
{
    if (!FStorage)
        return;
    try {
        // Parsed into a local so that a rejected cache entry cannot leave the default report half
        // overwritten.
        TSolarWeatherReport cached;
        if (Model::SolarWeather::FromCacheJson(FStorage->LoadSetting(QString::fromLatin1(KCacheSettingKey)), cached))
            FReport = cached;
    } catch (const std::exception& e) {
        qCWarning(lcSolar) << "solar cache unreadable:" << e.what();
    }
}

TSolarWeatherService::~TSolarWeatherService()
{
    FIsDestroyed = true;
    FOnUpdated = nullptr;
    FLifeToken->Cancel();
    // The cancelled request ends at its next progress check; the worker must be
    // gone before the context it posts to is freed.
    if (FWorker.joinable())
        FWorker.join();
    // Drops a completion already queued to the main thread.
    FContext.reset();
}

void TSolarWeatherService::RefreshAsync()
{
    if (FIsBusy || FIsDestroyed || !FLifeToken)
        return;
    // Set before the handler runs, so a handler that calls RefreshAsync again returns at once
    // instead of starting a second fetch.
    FIsBusy = true;
    FSecondsUntilRefresh = KRefreshSeconds;
    EmitUpdated();
    // The previous fetch has already queued its completion: this join is immediate.
    if (FWorker.joinable())
        FWorker.join();
    QObject* context = FContext.get();
    // Options are copied and the token shared, so the fetch itself reads no service members; only
    // the queued call uses them.
    FWorker = std::thread([this, options = FOptions, token = FLifeToken, context] {
        TSolarFetchResult result = RunSolarFetch(options, *token);
        if (token->IsCancelled())
            return;
        // The context dies with the service, so the service is alive when this runs.
        Platform::QueueCall(context, [this, token, result = std::move(result)] {
            if (!token->IsCancelled())
                Complete(result);
        });
    });
}

void TSolarWeatherService::TickOneSecond()
{
    if (FIsBusy || FIsDestroyed)
        return;
    // The tick that would reach 0 starts the fetch instead: from 600, 599 ticks count down to 1
    // and the 600th refreshes.
    if (FSecondsUntilRefresh < 2) {
        RefreshAsync();
        return;
    }
    --FSecondsUntilRefresh;
    // Notifies at 590, 580 and so on, so a shown countdown moves without an update every second.
    if (FSecondsUntilRefresh % 10 == 0)
        EmitUpdated();
}

void TSolarWeatherService::Complete(const TSolarFetchResult& AResult)
{
    if (FIsDestroyed)
        return;
    FIsBusy = false;
    FSecondsUntilRefresh = KRefreshSeconds;
    // A failed fetch changes only the error text; the last good report stays available.
    if (AResult.Ok) {
        FReport = AResult.Report;
        FLastError.clear();
        if (FStorage) {
            try {
                FStorage->SaveSetting(QString::fromLatin1(KCacheSettingKey), Model::SolarWeather::ToCacheJson(FReport));
            } catch (const std::exception& e) {
                qCWarning(lcSolar) << "solar cache not written:" << e.what();
            }
        }
    } else {
        FLastError = AResult.Error.isEmpty() ? QStringLiteral("Unable to reach solar weather feed") : AResult.Error;
    }
    EmitUpdated();
}

void TSolarWeatherService::EmitUpdated()
{
    if (FOnUpdated && !FIsDestroyed) {
        // An exception escaping here from RefreshAsync would leave the busy flag set with no
        // worker started, blocking all later refreshes.
        try {
            FOnUpdated(FReport);
        } catch (...) {
            qCWarning(lcSolar) << "solar update handler failed";
        }
    }
}

} // namespace Service::SolarWeather
