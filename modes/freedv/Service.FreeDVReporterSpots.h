#pragma once
// The band-activity spot client's view of the FreeDV Reporter: one anonymous
// snapshot per refresh through TFreeDVReporterService, each station handed on
// with its own conversion into a band spot. Stateless, so safe from the spot
// client's worker threads.
#include "Service.BandActivitySeams.h"

namespace Service::FreeDV {

class TFreeDVReporterSpotSource final : public Service::BandActivity::IFreeDVReporterService
{
public:
    bool FetchAnonymousSnapshot(QList<Service::BandActivity::TFreeDvReporterStation>& AStations, QString& AError,
                                const QString& AHost) override;
};

} // namespace Service::FreeDV
