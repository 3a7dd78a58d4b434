#pragma once
// The band-activity map's rules as pure functions: where each spot's marker is
// plotted (spots at one place spread on a golden-angle spiral), how the view is
// fitted, how the map and the grid share the workspace, the caption markup of a
// spot and the escaping of texts placed in the page's script strings.
#include "Model.BandActivity.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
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

// ---- the drawn map: Web Mercator on 256-pixel tiles, so the zoom levels mean
// what they mean on a tile map (zoom z: the world is 256 x 2^z pixels wide).
inline constexpr int KMinZoom = 1;
inline constexpr int KMaxZoom = 18;
// World pixel of a position at a zoom (latitude limited to +-85.0511).
QPointF ProjectToWorld(double ALatitude, double ALongitude, int AZoom);
TPlotted UnprojectFromWorld(const QPointF& AWorld, int AZoom);
// The largest zoom at which every point fits the view with 40 px to spare on
// each side (KMinZoom when none fits, KMaxZoom for points at one place).
int ZoomToFit(const std::vector<TPlotted>& APoints, const QSizeF& AViewSize);

// One caption that could be placed: its spot and its pixel in the view.
struct TCaptionCandidate
{
    int Index = -1;
    QPointF Pos;
    bool Selected = false;
};
// The captions shown for the current view, in the order they are placed: none
// below zoom 5; the selected one first, then list order; a caption more than 90
// px left or right of the view or 50 px above or below it is skipped; below zoom
// 9 an unselected caption is dropped when one already placed lies less than 116
// px away horizontally and less than 24 px vertically.
QList<int> PlaceCaptions(const QList<TCaptionCandidate>& ACandidates, int AZoom, const QSizeF& AViewSize);

} // namespace Model::BandActivityMap
