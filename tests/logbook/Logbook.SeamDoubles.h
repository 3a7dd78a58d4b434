#pragma once
// Doubles of what the logbook's contact rules ask of other parts: the band
// activity's recent spot (answered from a list) and the lookup service (every
// lookup held until the test answers it, or refused at once).
#include "Model.ContactLogSeams.h"
#include "Service.ConfigSeams.h"

#include <QList>
#include <QStringList>

#include <vector>

namespace Support {

struct TSpotsDouble : Model::ContactLogSeams::IBandActivityController
{
    QList<Model::BandActivity::TBandSpot> Spots;
    // "CALLSIGN AGE" of every question.
    QStringList Asked;
    bool FindRecentSpot(const QString& ACallsign, std::int32_t AMaxAgeMinutes,
                        Model::BandActivity::TBandSpot& ASpot) override
    {
        Asked << QStringLiteral("%1 %2").arg(ACallsign).arg(AMaxAgeMinutes);
        for (const Model::BandActivity::TBandSpot& s : Spots)
            if (s.Callsign == ACallsign) {
                ASpot = s;
                return true;
            }
        ASpot = Model::BandActivity::TBandSpot();
        return false;
    }
};

struct TLookupsDouble : Service::ConfigSeams::IFCCLookupService
{
    struct TPending
    {
        QString Callsign;
        bool Force = false;
        QObject* Context = nullptr;
        TSuccess OnSuccess;
        TMessage OnError;
        bool HasStatus = false;
    };
    std::vector<TPending> Pending;
    // Answered inside the call, as the service answers a malformed callsign.
    QString RefuseWith;
    void LookupAsync(const QString& ACallsign, bool AForceRefresh, QObject* AContext, TSuccess AOnSuccess,
                     TMessage AOnError, TMessage AOnStatus) override
    {
        if (!RefuseWith.isEmpty()) {
            AOnError(RefuseWith);
            return;
        }
        Pending.push_back({ACallsign, AForceRefresh, AContext, std::move(AOnSuccess), std::move(AOnError),
                           bool(AOnStatus)});
    }
};

} // namespace Support
