#pragma once
// The solar and propagation report as the rig tab shows it and the solar-weather
// service delivers it: one record, copied by value.
#include <QDateTime>
#include <QString>

#include <array>

namespace Model::SolarReport {

struct TSolarBandCondition
{
    QString BandRange;
    QString DayCond;
    QString NightCond;
};

struct TSolarWeatherReport
{
    bool IsValid = false; // a fetched or cached report
    QString SolarFlux, SunspotNumber, AIndex, KIndex, XRay, GeomagField, SignalNoise, SolarWind, MagneticBz, Muf,
        AuroraStatus, Es6mStatus, Es2mStatus, UpdatedText, SourceName;
    QDateTime FetchedAtUTC; // invalid = no fetch time
    std::array<TSolarBandCondition, 4> HfBands;
};

} // namespace Model::SolarReport
