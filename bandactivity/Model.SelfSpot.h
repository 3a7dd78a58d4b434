#pragma once
// The values of a self-spot that the window and the service share: the set of
// destinations, the request, and the reference rules a send is checked against.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>

namespace Model::SelfSpot {

enum TSelfSpotTarget : std::uint8_t
{
    sstDxCluster,
    sstPota,
    sstSota,
};

// A set of destinations.
struct TSelfSpotTargets
{
    std::uint8_t Bits = 0;
    static TSelfSpotTargets Of(std::initializer_list<TSelfSpotTarget> ATargets)
    {
        TSelfSpotTargets t;
        for (TSelfSpotTarget x : ATargets)
            t.Add(x);
        return t;
    }
    bool Has(TSelfSpotTarget AT) const { return (Bits >> AT) & 1u; }
    void Add(TSelfSpotTarget AT) { Bits = std::uint8_t(Bits | (1u << AT)); }
    bool IsEmpty() const { return Bits == 0; }
    bool Overlaps(TSelfSpotTargets AOther) const { return (Bits & AOther.Bits) != 0; }
    bool operator==(const TSelfSpotTargets&) const = default;
};

struct TSelfSpotRequest
{
    QString ActivatorCallsign;
    QString SpotterCallsign; // empty: the activator
    std::int64_t FreqHz = 0;
    std::int64_t TxFreqHz = 0;
    bool SplitEnabled = false;
    QString Mode;
    QString Comments;
    QString GridSquare;
    TSelfSpotTargets Targets;
    QString ClusterEndpoint; // "host:port", optionally followed by "(label)"
    QString PotaParkRef;
    QString SotaSummitRef;
    QString SotaBearerToken; // never stored, logged or shown
    QString PotaEndpointOverride;
    QString SotaEndpointOverride;

    // The trimmed comment, with "QSX <tx kHz>" added when working split 100 Hz
    // or more away (unless the comment already names a QSX).
    QString EffectiveCommentWithSplit() const;
};

// "DXC", "POTA", "SOTA" joined with " + "; "None" for the empty set.
QString TargetsToText(TSelfSpotTargets ATargets);

// The park references of a text: trimmed, upper-cased, split at ",", ";" and blanks.
QStringList ParkList(const QString& AText);

// One or more parks, each a prefix of 1 to 4 letters or digits, a dash and 4 to 6 digits.
bool ValidateParkRef(const QString& ARef);
// "W7A/MN-001": an association, a slash, a region of two or more, a dash and a number.
bool ValidateSummitRef(const QString& ARef);

} // namespace Model::SelfSpot

// The service speaks of the same values under its own name.
namespace Service::SelfSpot {
using Model::SelfSpot::ParkList;
using Model::SelfSpot::sstDxCluster;
using Model::SelfSpot::sstPota;
using Model::SelfSpot::sstSota;
using Model::SelfSpot::TargetsToText;
using Model::SelfSpot::TSelfSpotRequest;
using Model::SelfSpot::TSelfSpotTarget;
using Model::SelfSpot::TSelfSpotTargets;
} // namespace Service::SelfSpot
