#pragma once
// Keeping a location's Maidenhead locator and its coordinates in step: the
// "Sync Grid / Coords" action of the location editor (either side computed from
// the other, with the status it reports) and the narrower completion a location
// save applies. Numbers are read and written with a decimal point whatever the
// locale. Pure functions; nothing is stored here.
#include "Model.ThemeKinds.h"

#include <QString>

#include <optional>

namespace Model::LocatorSync {

// The whole trimmed text as a finite decimal number with a point; nullopt for
// anything else (blank, letters, a comma, "inf", "nan").
std::optional<double> ParseNumberText(const QString& AText);
// A location save's reading of a number field: what does not parse is 0.
double NumberOrZero(const QString& AText);

// Latitude within -90..90 and longitude within -180..180.
bool IsOnTheGlobe(double ALatitude, double ALongitude);

// Editor texts of stored coordinates: "0.00000" each, both empty when both are
// exactly 0 (no position).
struct TCoordinateTexts
{
    QString Latitude;
    QString Longitude;
};
TCoordinateTexts CoordinateEditTexts(double ALatitude, double ALongitude);
// Elevation for the editor: at most one decimal ("50", "12.5"); empty for 0.
QString ElevationEditText(double AMeters);
// The grid's "Coordinates" cell: "41.7147, -72.7272"; empty when both are 0.
QString CoordinatesCellText(double ALatitude, double ALongitude);

// What "Sync Grid / Coords" puts into the three edits and the status line.
struct TSyncResult
{
    QString Grid;      // the grid edit's new text
    QString Latitude;  // the latitude edit's new text
    QString Longitude; // the longitude edit's new text
    Model::Theme::TStatusKind Kind = Model::Theme::skInfo;
    QString Badge;
    QString Text;
};
// From the three edit texts as typed. Coordinates count only when both parse and
// lie on the globe; a valid locator (4, 6 or 8 characters) wins over them unless
// the grid is empty and they are not both 0. Edits that the action does not
// compute keep their text.
TSyncResult SyncGridAndCoords(const QString& AGridText, const QString& ALatText, const QString& ALonText);

// A location save completes one side from the other: an empty grid from
// coordinates that are not both 0 (six characters), or coordinates that are both
// 0 from a valid grid's centre. Anything else stays as entered.
void CompleteOnSave(QString& AGrid, double& ALatitude, double& ALongitude);

} // namespace Model::LocatorSync
