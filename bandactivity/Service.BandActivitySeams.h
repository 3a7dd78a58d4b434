#pragma once
// What the spot client needs of the FreeDV Reporter client, which lives with the
// digital-voice mode above this folder: one short anonymous snapshot of the
// stations on the air. The main window hands one in; without one the feed counts
// no spots and no failure.
#include "Model.BandActivity.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

namespace Service::BandActivity {

// One station of the FreeDV Reporter list: what the spot client reads, and the
// provider's own conversion of the whole record into a band spot at a given UTC
// time.
struct TFreeDvReporterStation
{
    QString Callsign;
    std::uint64_t FreqHz = 0;
    std::function<Model::BandActivity::TBandSpot(const QDateTime& ANowUtc)> ToBandSpot;
};

class IFreeDVReporterService
{
public:
    virtual ~IFreeDVReporterService() = default;
    // Blocking; called on the spot client's worker thread, possibly while the
    // main thread runs. True with the stations, or false with an error text.
    // Raises nothing.
    virtual bool FetchAnonymousSnapshot(QList<TFreeDvReporterStation>& AStations, QString& AError,
                                        const QString& AHost) = 0;
};

} // namespace Service::BandActivity
