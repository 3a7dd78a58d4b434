#pragma once
// The contact a mode tab hands to the logbook through the Modes console: the 26
// fields of a logged contact in their order. A tab fills what it knows and
// leaves the rest empty or 0 for the logbook's intake to complete. The logbook's
// own contact record takes this place once it is in the tree.
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

namespace Model::ModesContact {

struct TContactRecord
{
    std::int64_t Id = 0;
    QString Callsign;
    QDateTime ContactTimeUTC;
    double FrequencyKHz = 0;
    QString Band;
    QString Mode;
    QString Submode;
    QString RstSent;
    QString RstRcvd;
    QString PowerWatts;
    QString OperatorName;
    QString Location;
    QString Country;
    QString GridSquare;
    QString ActivityRef;
    QString SpotSource;
    QString Notes;
    QString StationCallsign;
    QString OperatorCallsign;
    QString MyGridSquare;
    QString MyLocationName;
    QString MySig;
    QString MySigInfo;
    QString MyRig;
    QDateTime CreatedAtUTC;
    QDateTime UpdatedAtUTC;
};

// The quick-log event of the tabs and the console: the stored contact's Id,
// below 1 when nothing was logged.
using TCwLogQsoFunc = std::function<std::int64_t(TContactRecord& AContact)>;

} // namespace Model::ModesContact
