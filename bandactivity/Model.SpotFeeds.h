#pragma once
// The spot feeds' answers turned into band spots: the POTA activator list, the
// SOTA spot list and the web DX cluster's spot lists (JSON arrays of objects),
// and the texts a refresh reports. Pure functions: a body in, spots out; an
// answer that is not a JSON array, and every element that is not an object,
// gives nothing and raises nothing.
#include "Model.BandActivity.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace Model::SpotFeeds {

using Model::BandActivity::TBandSpot;

// The FreeDV Reporter host the feed and the help book name unless a setting
// gives another.
inline constexpr char KDefaultFreeDvHost[] = "qso.freedv.org";

// ANowUtc becomes every spot's FetchedAtUTC (and the spot time of a spot whose
// time member does not read).
QList<TBandSpot> ParsePotaSpots(const QByteArray& ABody, const QDateTime& ANowUtc);
QList<TBandSpot> ParseSotaSpots(const QByteArray& ABody, const QDateTime& ANowUtc);
// Longitudes of this feed count west as positive: both are stored with their
// sign reversed.
QList<TBandSpot> ParseDxClusterSpots(const QByteArray& ABody, const QDateTime& ANowUtc);

// "Hill (1345m, 8 pts)", "Hill (1345m)" or "Hill"; a value of 0 or below (or none)
// does not qualify. Altitude and points are rounded halves to even.
QString SotaLocationName(const QString& ASummitName, const double* AAltitudeM, const double* APoints);

// The web cluster's longitudes: east and west swapped.
inline double ReverseLongitude(double ALongitude) { return -ALongitude; }

// "POTA: %d | SOTA: %d | DX Cluster: %d | FreeDV: %d".
QString RefreshSummaryText(std::int32_t APota, std::int32_t ASota, std::int32_t ADxCluster, std::int32_t AFreeDv);

// The texts joined by commas, no blanks; a text with a blank, a comma, a double
// quote or a control character is quoted, its quotes doubled.
QString CommaText(const QStringList& ATexts);

} // namespace Model::SpotFeeds
