/*
 * Takes one anonymous snapshot through TFreeDVReporterService and repacks each station for the
 * spot client, with the band-spot conversion bound to it as a closure. A failed fetch returns
 * false, leaves the list empty and passes on AError.
 */
#include "Service.FreeDVReporterSpots.h"

#include "Service.FreeDVReporter.h"

namespace Service::FreeDV {

bool TFreeDVReporterSpotSource::FetchAnonymousSnapshot(QList<Service::BandActivity::TFreeDvReporterStation>& AStations,
                                                       QString& AError, const QString& AHost)
{
    AStations.clear();
    std::vector<TFreeDvReporterStation> stations;
    if (!TFreeDVReporterService::FetchAnonymousSnapshot(stations, AError, AHost))
        return false;
    AStations.reserve(qsizetype(stations.size()));
    for (TFreeDvReporterStation& s : stations) {
        Service::BandActivity::TFreeDvReporterStation item;
        item.Callsign = s.Callsign;
        item.FreqHz = s.FreqHz;
        // Callsign and frequency are copied first because this move empties the station; the
        // closure owns it and outlives the local vector.
        item.ToBandSpot = [station = std::move(s)](const QDateTime& ANowUtc) { return station.ToBandSpot(ANowUtc); };
        AStations.append(std::move(item));
    }
    return true;
}

} // namespace Service::FreeDV
