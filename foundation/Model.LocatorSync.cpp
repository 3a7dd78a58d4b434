/*
 * Converts between a location's grid text and its latitude and longitude, for display, for the
 * sync action and for saving. The texts are parsed and formatted through Model::Numbers, while the
 * conversions themselves come from Model::Callsign and Model::Config. A latitude and longitude
 * that are both exactly 0 stand for "no position" in the formatting functions and in
 * CompleteOnSave.
 */
#include "Model.LocatorSync.h"

#include "Model.Callsign.h"
#include "Model.Config.h"
#include "Model.Numbers.h"
#include "Model.Text.h"

#include <cmath>

using Model::Numbers::FormatFixed;

namespace Model::LocatorSync {

std::optional<double> ParseNumberText(const QString& AText)
{
    const std::optional<double> v = Model::Numbers::ParseDouble(Model::Text::TrimLow(AText));
    // ParseDouble accepts "inf" and "nan" as numbers, so they have to be turned away here.
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return v;
}

double NumberOrZero(const QString& AText)
{
    return ParseNumberText(AText).value_or(0.0);
}

bool IsOnTheGlobe(double ALatitude, double ALongitude)
{
    // The limits themselves count as inside. NaN fails the comparisons and gives false.
    return ALatitude >= -90 && ALatitude <= 90 && ALongitude >= -180 && ALongitude <= 180;
}

TCoordinateTexts CoordinateEditTexts(double ALatitude, double ALongitude)
{
    // Only the pair means "no position": a point on the equator at longitude 10 still gives
    // "0.00000" and "10.00000".
    if (ALatitude == 0 && ALongitude == 0)
        return {};
    return {FormatFixed(ALatitude, 5), FormatFixed(ALongitude, 5)};
}

QString ElevationEditText(double AMeters)
{
    if (AMeters == 0)
        return QString();
    QString t = FormatFixed(AMeters, 1);
    // 50 becomes "50.0" and then "50". A small height such as 0.04 gives "0", not an empty text,
    // because only an exact 0 is blank.
    if (t.endsWith(QLatin1String(".0")))
        t.chop(2);
    return t;
}

QString CoordinatesCellText(double ALatitude, double ALongitude)
{
    if (ALatitude == 0 && ALongitude == 0)
        return QString();
    return FormatFixed(ALatitude, 4) + QStringLiteral(", ") + FormatFixed(ALongitude, 4);
}

TSyncResult SyncGridAndCoords(const QString& AGridText, const QString& ALatText, const QString& ALonText)
{
    TSyncResult r;
    r.Grid = AGridText;
    r.Latitude = ALatText;
    r.Longitude = ALonText;
    const QString grid = Model::Text::TrimLow(AGridText);
    const std::optional<double> lat = ParseNumberText(ALatText);
    const std::optional<double> lon = ParseNumberText(ALonText);
    // Coordinates off the globe have no locator: they count as not entered rather
    // than being reported as a computed, empty grid.
    const bool haveCoords = lat && lon && IsOnTheGlobe(*lat, *lon);

    // An empty grid with real coordinates is settled first. 0, 0 is held back here because it may
    // only mean untouched fields, but it still reaches the last conversion below.
    if (haveCoords && (*lat != 0 || *lon != 0) && grid.isEmpty()) {
        r.Grid = Model::Callsign::LatLonToGridSquare(*lat, *lon);
        r.Badge = QStringLiteral("GRID COMPUTED");
        r.Text = QStringLiteral("Computed Maidenhead Grid %1 from %2, %3.")
                     .arg(r.Grid, FormatFixed(*lat, 4), FormatFixed(*lon, 4));
        return r;
    }
    double centreLat = 0, centreLon = 0;
    // From here a valid grid wins, even over coordinates that were typed in, which it overwrites
    // with its centre.
    if (Model::Config::GridSquareCenterLatLon(grid, centreLat, centreLon)) {
        r.Latitude = FormatFixed(centreLat, 5);
        r.Longitude = FormatFixed(centreLon, 5);
        r.Badge = QStringLiteral("COORDS COMPUTED");
        r.Text =
            QStringLiteral("Computed center coordinates (%1, %2) from grid %3.").arg(r.Latitude, r.Longitude, grid);
        return r;
    }
    // Reached when the grid gave no centre, so a mistyped grid is replaced from usable
    // coordinates.
    if (haveCoords) {
        r.Grid = Model::Callsign::LatLonToGridSquare(*lat, *lon);
        r.Badge = QStringLiteral("GRID COMPUTED");
        r.Text = QStringLiteral("Updated Maidenhead Grid %1 from coordinates.").arg(r.Grid);
        return r;
    }
    // Neither side was usable. The three texts stay as typed, so the user can correct them.
    r.Kind = Model::Theme::skWarning;
    r.Badge = QStringLiteral("ENTER GRID OR LAT/LON");
    r.Text = QStringLiteral(
        "Enter either a valid 4/6/8-character Grid Square (e.g. FN31pr) or decimal Latitude & Longitude.");
    return r;
}

void CompleteOnSave(QString& AGrid, double& ALatitude, double& ALongitude)
{
    // With both sides filled, or both missing, neither branch runs and the values stay as they
    // are.
    const bool noCoords = ALatitude == 0 && ALongitude == 0;
    if (AGrid.isEmpty() && !noCoords) {
        AGrid = Model::Callsign::LatLonToGridSquare(ALatitude, ALongitude);
    } else if (!AGrid.isEmpty() && noCoords) {
        double lat = 0, lon = 0;
        Model::Config::GridSquareCenterLatLon(AGrid, lat, lon);
        ALatitude = lat;
        ALongitude = lon;
    }
}

} // namespace Model::LocatorSync
