#pragma once
// The data folder of a test that builds the main window: a fresh temporary one
// (TTempDataDir) whose settings point the solar-weather and spot feeds at a
// closed local port, so the start-up fetches fail at once instead of reaching
// the real hosts. The settings are written before any window opens the file.
#include "Service.BandActivityClient.h"
#include "Service.SolarWeather.h"
#include "Storage.BandActivity.h"
#include "Support.TempDataDir.h"

namespace Support {

inline constexpr char KClosedFeedUrl[] = "http://127.0.0.1:9/";

class TAppDataDir : public TTempDataDir
{
public:
    TAppDataDir()
    {
        Storage::TBandActivityStorage settings{QString()};
        settings.SaveSettingsBatch({
            {QString::fromLatin1(Service::SolarWeather::KHamQslUrlSettingKey), QString::fromLatin1(KClosedFeedUrl)},
            {QString::fromLatin1(Service::SolarWeather::KNoaaUrlSettingKey), QString::fromLatin1(KClosedFeedUrl)},
            {QString::fromLatin1(Service::BandActivity::KPotaUrlSettingKey), QString::fromLatin1(KClosedFeedUrl)},
            {QString::fromLatin1(Service::BandActivity::KSotaUrlSettingKey), QString::fromLatin1(KClosedFeedUrl)},
            {QString::fromLatin1(Service::BandActivity::KDxClusterUrlSettingKey),
             QString::fromLatin1(KClosedFeedUrl)},
            {QString::fromLatin1(Service::BandActivity::KFreeDvHostSettingKey), QString::fromLatin1(KClosedFeedUrl)},
        });
    }
};

} // namespace Support
