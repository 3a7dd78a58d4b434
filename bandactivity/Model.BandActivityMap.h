#pragma once
// The band-activity map's rules as pure functions: where each spot's marker is
// plotted (spots at one place spread on a golden-angle spiral), how the view is
// fitted, how the map and the grid share the workspace, the caption markup of a
// spot and the escaping of texts placed in the page's script strings, the scripts
// that place the captions and close the popups in the map page, and which
// requests the page may make.
#include "Model.BandActivity.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <vector>

namespace Model::BandActivityMap {

using Model::BandActivity::TBandSpot;

struct TPlotted
{
    double Latitude = 0;
    double Longitude = 0;
};

// One position per spot (its own for spots without coordinates, which get no
// marker): spot i is moved by the count j of earlier spots with coordinates
// within 0.0008 degrees in both axes, j x 2.399963229728653 rad round a circle
// of 0.016 x sqrt(j) degrees; latitude clamped to -85..85, longitude widened by
// 1 / max(0.2, cos latitude) and clamped to -179.99..179.99.
std::vector<TPlotted> SpreadPositions(const QList<TBandSpot>& ASpots);

// What "Fit All Markers" does with the true coordinates of the spots.
struct TFitView
{
    bool ZoomToBounds = false; // two or more: the bounds of Points
    double CenterLat = 39.5;
    double CenterLon = -98.35;
    int Zoom = 3;
    std::vector<TPlotted> Points;
};
TFitView FitView(const QList<TBandSpot>& ASpots);

// The map's share of the workspace (its width side by side, else its height).
int MapPanelSize(bool ASideBySide, int AWorkspaceMeasure, double ASplitRatio);
// The ratio a splitter drag leaves (clamped to 0.18..0.82); ACurrent when the
// workspace is too small to tell (320 px wide side by side, 240 px high stacked).
double SplitRatioAfterDrag(bool ASideBySide, int AMapPanelSize, int AWorkspaceMeasure, double ACurrent);
// "Rotate: Top / Bottom" side by side, "Rotate: Left / Right" stacked.
QString LayoutButtonCaption(bool ASideBySide);

// The caption of a spot: a box in the theme's colours with the callsign chip and
// the mode and source pills ("DX Cluster" as "DX"); every spot text escaped.
QString BuildCaptionHtml(const TBandSpot& ASpot, bool AIsDark);
// A text safe inside a single- or double-quoted script string: line feed as
// "\n", carriage return dropped, quotes and backslash escaped, "<" and ">" as
// "\x3c" and "\x3e" (so no text can end the script element).
QString EscapeScriptString(const QString& AText);

// The stored map engine index: one engine (Leaflet) only.
int ClampMapProvider(int AIndex);

// ---- the map page
// Our page in the program's resources, and the agent its tile requests carry.
inline constexpr const char* KMapPageUrl = "qrc:/spotmap/spotmap.html";
inline constexpr const char* KMapUserAgent = "Quillhaven/1.0 (band activity map)";
// The tile address when the setting holds none: OpenStreetMap's tiles.
QString DefaultTileAddress();
// Whether the map page may fetch AUrl: our resources (qrc), and the tiles of the
// tile-address template ("{s}" a subdomain, "{z}", "{x}", "{y}" numbers, "{r}"
// empty or "@2x"); nothing at all when the template is empty.
bool IsAllowedMapRequest(const QUrl& AUrl, const QString& ATileTemplate);

// One caption to place: the marker's id, its plotted position, whether its spot
// is the selected one, and its markup (BuildCaptionHtml).
struct TCaptionItem
{
    QString Id;
    double Latitude = 0;
    double Longitude = 0;
    bool Selected = false;
    QString Html;
};
// The script that styles the captions and popups for the theme, hands the page
// the caption items and places them for the view on every move and zoom: none
// below zoom 5; the selected one first, then list order; one more than 90 px
// left or right of the view or 50 px above or below it is skipped; below zoom 9
// an unselected caption is dropped when one already placed lies less than 116 px
// away horizontally and less than 24 px vertically. A click on a caption is a
// click on its marker. Every error inside it is swallowed.
QString BuildCaptionScript(const QList<TCaptionItem>& AItems, bool AIsDark);
// The script that closes every popup of the page, ignoring every error.
QString ClosePopupsScript();

} // namespace Model::BandActivityMap
