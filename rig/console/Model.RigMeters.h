#pragma once
// The meters and chart cards of the rig tab as pure functions: tile and row
// geometry, the colour of every gauge and bar segment, the texts of the three
// gauges and twelve bars, and the chart's layout, traces and footer. The
// painted widgets only walk these results.
#include "Model.RigControl.Records.h"
#include "Model.ThemeKinds.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>

namespace Model::RigMeters {

using Model::RigControl::TRigSnapshot;
using Model::Theme::TAlphaColor;

inline constexpr int KHistoryLength = 120;
inline constexpr int KGaugeSegments = 28;

// The fixed colour sets of the meters card (not the theme palette).
struct TMeterColors
{
    TAlphaColor CardFill, CardBorder, TileFill, TileBorder, Title, Strong, Accent, Muted, Unlit, UnlitRed, BarLabel;
};
const TMeterColors& MeterColors(bool AIsDark);
inline constexpr TAlphaColor KRed = 0xFFEF4444;
inline constexpr TAlphaColor KAmber = 0xFFF59E0B;
inline constexpr TAlphaColor KGreen = 0xFF10B981;
inline constexpr TAlphaColor KPeakTick = 0xFF38BDF8;
inline constexpr TAlphaColor KGaugeSMeter = 0xFF10B981;
inline constexpr TAlphaColor KGaugePower = 0xFF3B82F6;
inline constexpr TAlphaColor KGaugeSwr = 0xFF06B6D4;

enum class TSegmentRole
{
    Lit,      // the gauge colour, green on bars
    Amber,
    Red,
    Unlit,
    UnlitRed, // unlit inside a gauge's red zone
};

// Segment i of 28 on an arc gauge; the amber band is the 0.16 below the red start.
TSegmentRole GaugeSegmentRole(int AIndex, double ANeedle, double ARedStart);
// Segment i of ACount on a bar; bars have no unlit red zone.
TSegmentRole BarSegmentRole(int AIndex, int ACount, double AFraction, double AAmberStart, double ARedStart);
TAlphaColor SegmentColor(TSegmentRole ARole, TAlphaColor AGaugeColor, bool AIsDark);

// Screen angle in degrees (y down) of a scale fraction: -152 at 0, -28 at 1.
double GaugeAngleDeg(double AFraction);
// Indexes of the scale labels drawn: all, or on a compact tile with more than
// five the first, the last and the odd-numbered ones.
QList<int> VisibleScaleLabels(int ACount, bool ACompact);
// A text wider than the limit shrinks by limit / width, never below the floor.
double FitFontSize(double ASize, double AFloor, double ATextWidth, double ALimit);

// Six tiles side by side inside the card (inner margin 8, gap 8).
std::array<QRectF, 6> MetersTileRects(const QRectF& ACard);

struct TArcGaugeGeometry
{
    bool Compact = false; // tile lower than 126
    QRectF TitleRect;
    double TitleFont = 0;
    QPointF Centre;
    double Radius = 0;
    double SegmentWidth = 0;
    double LabelRadius = 0;
    double LabelFont = 0;
    double NeedleWidth = 0;
    double HubRadius = 0;
    QRectF ValueRect, AverageRect, FooterRect;
    double ValueFont = 0, AverageFont = 0, FooterFont = 0;
    double TextLimit = 0; // width a text may take before it shrinks
};
TArcGaugeGeometry ArcGaugeGeometry(const QRectF& ATile);

struct TGaugeSpec
{
    QString Title, Value, Average, Footer;
    double Needle = 0, Peak = 0, RedStart = 1;
    QStringList Labels;
    TAlphaColor Color = 0;
};
// S-meter, RF power and SWR, from the snapshot and the three smoothed needles.
std::array<TGaugeSpec, 3> BuildGaugeSpecs(const TRigSnapshot& ASnap, double ASmoothSMeter, double ASmoothPower,
                                          double ASmoothSwr);

struct TBarSpec
{
    QString Label, Value;
    double Fraction = 0, AmberStart = 1, RedStart = 1;
};
struct TBarTileSpec
{
    QString Title;
    std::array<TBarSpec, 4> Bars;
};
std::array<TBarTileSpec, 3> BuildBarTiles(const TRigSnapshot& ASnap);

struct TBarTileGeometry
{
    bool Compact = false;
    QRectF TitleRect;
    double TitleFont = 0;
    std::array<QRectF, 4> Rows;
};
TBarTileGeometry BarTileGeometry(const QRectF& ATile);

struct TSegmentBarGeometry
{
    bool Compact = false; // row lower than 21
    QRectF LabelRect, ValueRect;
    double LabelFont = 0, ValueFont = 0;
    QRectF Bar;
    int Segments = 0; // 0 when the bar would be 16 wide or less
    double SegmentWidth = 0, SegmentHeight = 0;
};
TSegmentBarGeometry SegmentBarGeometry(const QRectF& ARow);
QRectF SegmentRect(const TSegmentBarGeometry& AGeometry, int AIndex);

// ---- Chart card
enum class TChartSize
{
    Normal,
    Small,  // narrower than 430 or lower than 165
    Narrow, // narrower than 295 (wins over small)
};

struct TChartColors
{
    TAlphaColor Grid, Title, Muted, Signal, SignalFill, Tx, PlotFill;
};
const TChartColors& ChartColors(bool AIsDark);

struct TChartLayout
{
    TChartSize Size = TChartSize::Normal;
    QString Title;
    QRectF TitleRect;
    double TitleFont = 0;
    QString RxLegend, TxLegend;
    QRectF RxLegendRect, TxLegendRect;
    double LegendFont = 0;
    QRectF Plot;
    bool HasPlot = false; // false when the plot is narrower than 40 or lower than 26
    QStringList GridLabels; // top to bottom
    double GridLabelFont = 0;
    QRectF FooterRect;
    double FooterFont = 0;
};
TChartLayout ChartLayout(const QRectF& ACard);
// Grid line k (0..6) and the label box beside it.
double ChartGridY(const QRectF& APlot, int AK);
QRectF ChartGridLabelRect(const QRectF& ACard, const QRectF& APlot, int AK);
QPointF ChartSignalPoint(const QRectF& APlot, int AIndex, double ASignalDb);
QPointF ChartPowerPoint(const QRectF& APlot, int AIndex, double APowerFraction);
// The power segment from sample i-1 to i (i >= 1) is drawn when either is a transmit sample.
bool ChartPowerSegmentDrawn(const std::array<bool, KHistoryLength>& AIsTx, int AIndex);
QString ChartFooterText(const TRigSnapshot& ASnap, TChartSize ASize);

} // namespace Model::RigMeters
