#pragma once
// The band-activity map's rules as pure functions: where each spot's marker is
// plotted (spots at one place spread on a golden-angle spiral), how the view is
// fitted, how the map and the grid share the workspace, the caption markup of a
// spot and the escaping of texts placed in the page's script strings.
#include "Model.BandActivity.h"

#include <QList>
#include <QString>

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

} // namespace Model::BandActivityMap
