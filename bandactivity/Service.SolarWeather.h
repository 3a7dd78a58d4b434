#pragma once
// The solar and propagation report the rig tab shows: fetched from the HamQSL
// solar XML feed (the NOAA SWPC summaries when that fails) on a worker thread,
// refreshed every 600 one-second ticks, cached in the settings store and
// reported through one callback on the main thread.
//
// Threads: every public call and the callback run on the main thread. A fetch
// runs on the service's worker thread and shares only its life token with the
// service; its result comes back as a queued call bound to the service's
// context object, so a result that arrives after the service is gone is
// dropped. The destructor cancels the token and joins the worker, whose HTTP
// request gives up at the next progress check.
#include "Model.SolarWeather.h"
#include "Service.RigConsoleSeams.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace Storage {
class TBandActivityStorage;
}

namespace Service::SolarWeather {

using Model::SolarWeather::TSolarWeatherReport;

inline constexpr char KCacheSettingKey[] = "solar_weather_cache_v1";
// The feeds' hosts are settings; the paths are fixed.
inline constexpr char KHamQslUrlSettingKey[] = "solar_hamqsl_base_url";
inline constexpr char KNoaaUrlSettingKey[] = "solar_noaa_base_url";
inline constexpr char KDefaultHamQslUrl[] = "https://www.hamqsl.com";
inline constexpr char KDefaultNoaaUrl[] = "https://services.swpc.noaa.gov";
inline constexpr char KUserAgent[] = "Quillhaven/1.0 (Amateur Radio Solar & Band Conditions Monitor)";
inline constexpr std::int32_t KRefreshSeconds = 600;

struct TSolarFetchOptions
{
    QString HamQslBaseUrl = QString::fromLatin1(KDefaultHamQslUrl);
    QString NoaaBaseUrl = QString::fromLatin1(KDefaultNoaaUrl);
    std::int32_t ConnectTimeoutMs = 8000;
    std::int32_t ResponseTimeoutMs = 12000;
};

// Shared by the service and its running fetch; only ever goes from live to cancelled.
class TSolarLifeToken
{
public:
    void Cancel() noexcept { FCancelled = true; }
    bool IsCancelled() const noexcept { return FCancelled; }
    const std::atomic<bool>* Flag() const noexcept { return &FCancelled; }

private:
    std::atomic<bool> FCancelled{false};
};

struct TSolarFetchResult
{
    bool Ok = false;
    QString Error; // first error seen; empty when the sources failed without one
    TSolarWeatherReport Report;
};

// One fetch, blocking: HamQSL, then the NOAA summaries when needed.
TSolarFetchResult RunSolarFetch(const TSolarFetchOptions& AOptions, const TSolarLifeToken& AToken);

// The feed hosts from the store's settings (defaults when absent or blank).
TSolarFetchOptions LoadFetchOptions(Storage::TBandActivityStorage* AStorage);

// The rig tab owns it through ISolarWeatherService.
class TSolarWeatherService final : public Service::RigConsole::ISolarWeatherService
{
public:
    using TUpdatedHandler = std::function<void(const TSolarWeatherReport&)>;

    // AStorage (not owned, may be null) gives the cache and the feed hosts.
    explicit TSolarWeatherService(Storage::TBandActivityStorage* AStorage);
    TSolarWeatherService(Storage::TBandActivityStorage* AStorage, const TSolarFetchOptions& AOptions);
    ~TSolarWeatherService() override;
    TSolarWeatherService(const TSolarWeatherService&) = delete;
    TSolarWeatherService& operator=(const TSolarWeatherService&) = delete;

    void RefreshAsync() override;
    void TickOneSecond() override;
    TSolarWeatherReport GetLatestReport() const override { return FReport; }
    bool IsBusy() const override { return FIsBusy; }
    int SecondsUntilRefresh() const override { return FSecondsUntilRefresh; }
    QString LastError() const override { return FLastError; }
    void SetOnUpdated(TUpdatedHandler AHandler) override { FOnUpdated = std::move(AHandler); }

private:
    void Complete(const TSolarFetchResult& AResult);
    void EmitUpdated();

    Storage::TBandActivityStorage* FStorage = nullptr;
    TSolarFetchOptions FOptions;
    std::shared_ptr<TSolarLifeToken> FLifeToken;
    TSolarWeatherReport FReport;
    bool FIsBusy = false;
    bool FIsDestroyed = false;
    std::int32_t FSecondsUntilRefresh = KRefreshSeconds;
    QString FLastError;
    TUpdatedHandler FOnUpdated;
    std::unique_ptr<QObject> FContext;
    std::thread FWorker;
};

} // namespace Service::SolarWeather
