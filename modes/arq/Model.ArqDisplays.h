#pragma once
// The ARQ tab's painted views as numbers and texts: the waterfall's colour map
// and rows, the passband canvas's geometry, title and trace, the constellation
// card's circle and dots, the status card's pill, summary and meter bars, and
// the fonts and colours of the station directory's cells. The painters of
// View.ArqDisplays draw exactly what these functions return, so tests check the
// numbers here instead of comparing images.
//
// Plain values and pure functions (Qt Core only), any thread. Colours are ARGB
// with alpha in the top byte (QRgb's layout). Rectangles are panel rectangles
// with right = left + width, as QRectF has them.
#include "Model.ArqData.h"
#include "Model.Theme.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace Model::ArqDisplays {

using Model::ArqData::TArqBandwidth;
using Model::ArqData::TArqEngineKind;
using Model::ArqData::TArqIqPoint;
using Model::ArqData::TArqStationRole;
using Model::ArqData::TArqTelemetry;
using Model::Theme::TAlphaColor;
using Model::Theme::TStatusKind;
using Model::Theme::TThemePalette;

// ---- colour map and waterfall

inline constexpr int KWaterfallColumns = 196; // one per spectrum bin
inline constexpr int KWaterfallRows = 72;
using TColorLut = std::array<TAlphaColor, 256>;

// Deep navy through blue and cyan to yellow and near white, all opaque. Worked
// in exact integer fractions, so a channel that lands on a half (entry 204's
// blue, 113.5) goes to the even neighbour instead of wherever a binary fraction
// happens to fall.
TColorLut BuildColorLut();

// The colour-map entry of a level in dB: -95 and below 0, -23 and above 255,
// rounded halves to even in between. A level that is not a number is entry 0.
int WaterfallLevelIndex(float ADb);

// The waterfall image as ARGB rows, row 0 the newest. Empty until
// ResetWaterfall: an image that does not exist yet takes no rows.
struct TWaterfall
{
    std::vector<TAlphaColor> Pixels;

    bool Exists() const noexcept { return Pixels.size() == std::size_t(KWaterfallColumns * KWaterfallRows); }
    TAlphaColor At(int ARow, int AColumn) const { return Pixels[std::size_t(ARow * KWaterfallColumns + AColumn)]; }
};

// A new 196 x 72 image in the map's first colour (the old one dropped).
void ResetWaterfall(TWaterfall& AImage, const TColorLut& ALut);
// Every row moves down one (the oldest falls off) and row 0 takes the bins'
// colours. Nothing without an image or with fewer than 196 bins; bins past the
// 196th are not shown.
void PushWaterfallRow(TWaterfall& AImage, std::span<const float> ABins, const TColorLut& ALut);

// ---- passband canvas (spectrum over waterfall)

inline constexpr TAlphaColor KCanvasFill = 0xFF08101Eu;
inline constexpr TAlphaColor KCanvasBorderDark = 0xFF1E293Bu;
inline constexpr TAlphaColor KCanvasBorderLight = 0xFF64748Bu;
inline constexpr TAlphaColor KPassbandFill = 0x2E0EA5E9u;
inline constexpr TAlphaColor KPassbandBusyFill = 0x38F59E0Bu;
inline constexpr TAlphaColor KPassbandEdge = 0xAA38BDF8u;
inline constexpr TAlphaColor KCentreLine = 0x8834D399u;
inline constexpr TAlphaColor KScaleText = 0xFF94A3B8u;
inline constexpr TAlphaColor KScaleLine = 0x2894A3B8u;
inline constexpr TAlphaColor KTraceReceive = 0xFF38BDF8u;
inline constexpr TAlphaColor KTraceTransmit = 0xFFFBBF24u;
inline constexpr TAlphaColor KCanvasTitleText = 0xFFE2E8F0u;
inline constexpr double KTraceWidth = 1.5;
inline constexpr std::array<int, 6> KScaleHz = {500, 1000, 1500, 2000, 2500, 3000};
inline constexpr double KCanvasLowHz = 100;
inline constexpr double KCanvasHighHz = 3200;
inline constexpr double KCentreHz = 1500;

struct TPassband
{
    double LoHz = 0;
    double HiHz = 0;
    bool operator==(const TPassband&) const = default;
};
// 1500 Hz plus and minus half the bandwidth, inside 100..3200 Hz.
TPassband Passband(TArqBandwidth ABandwidth);

struct TSpectrumGeometry
{
    bool Drawn = false; // false below 60 pixels in either direction: nothing is painted
    double Y0 = 0;      // top of the spectrum
    double SH = 0;      // spectrum height
    double WY = 0;      // waterfall top
    double WH = 0;      // waterfall height
};
TSpectrumGeometry SpectrumGeometry(const QRectF& APanel);
// x of a frequency: 100 Hz at the left edge, 3200 Hz at the right.
double SpectrumX(const QRectF& APanel, double AHz);
QRectF PassbandRect(const QRectF& APanel, const TSpectrumGeometry& AG, const TPassband& ABand);
// Where the waterfall image is stretched to: one pixel in from either side.
QRectF WaterfallRect(const QRectF& APanel, const TSpectrumGeometry& AG);
// Point AIndex of ACount bins (ACount >= 2); a level that is not a number lies
// on the spectrum's floor.
QPointF TracePoint(const QRectF& APanel, const TSpectrumGeometry& AG, int AIndex, int ACount, float ADb);
// "ARQ PASSBAND  |  OFDM  |  1500 Hz +/- 250 Hz", with "  [BUSY]" while busy.
QString SpectrumTitle(TArqEngineKind AEngine, TArqBandwidth ABandwidth, bool AChannelBusy);

// ---- constellation card

inline constexpr TAlphaColor KConstellationFill = 0xFF08101Eu;
inline constexpr TAlphaColor KConstellationTitleText = 0xFFE2E8F0u;
inline constexpr TAlphaColor KConstellationAxes = 0x3394A3B8u;
inline constexpr TAlphaColor KReferenceRing = 0x4438BDF8u;
inline constexpr TAlphaColor KConstellationDot = 0xFF34D399u;
inline constexpr double KReferenceRingRadius = 3.5;
inline constexpr double KDotRadius = 2.2;
// The four reference points, in the unit square.
inline constexpr std::array<std::array<double, 2>, 4> KReferencePoints = {
    {{0.6, 0.6}, {-0.6, 0.6}, {-0.6, -0.6}, {0.6, -0.6}}};

struct TConstellationGeometry
{
    double PT = 0; // top of the plot, under the title
    double Cx = 0;
    double Cy = 0;
    double Radius = 0;
};
TConstellationGeometry ConstellationGeometry(const QRectF& ACard);
// A point of the unit plane on the card: y grows upwards.
QPointF ConstellationPlace(const TConstellationGeometry& AG, double APx, double APy);
// Where a received point is dotted: scaled by 0.72 and held to the circle's square.
QPointF ConstellationDot(const TConstellationGeometry& AG, const TArqIqPoint& APoint);
// How many points are dotted: the valid ones, at most 96.
int ConstellationDotCount(const TArqTelemetry& ATelemetry);

// ---- status card

enum class TPillColors
{
    Idle,  // the palette's idle pill fill, border and text
    Status // the status colours of Kind
};
struct TStatsPill
{
    TPillColors Colors = TPillColors::Idle;
    TStatusKind Kind = Model::Theme::skInfo;
    QString Text;
    bool operator==(const TStatsPill&) const = default;
};
TStatsPill StatsPill(const TArqTelemetry& ATelemetry);
// "%s  |  %d bps  |  %s": the gear (the engine's short name without one), the
// bit rate but at least 56, the TNC server summary or "TNC OFF".
QString StatsSummary(const TArqTelemetry& ATelemetry, TArqEngineKind AEngine);

struct TMeterBar
{
    QString Label;
    double Fraction = 0; // 0..1
    TAlphaColor Color = 0;
    QString Value;
};
// SNR, BUF, RX and TX, in that order.
std::array<TMeterBar, 4> StatsMeters(const TArqTelemetry& ATelemetry);

inline constexpr TAlphaColor KMeterTrackDark = 0xFF0F172Au;
inline constexpr TAlphaColor KMeterTrackLight = 0xFFE2E8F0u;
inline constexpr double KPillRadius = 6;
inline constexpr double KTrackRadius = 4;
inline constexpr double KFillRadius = 3;

struct TStatsGeometry
{
    double X0 = 0;
    QRectF Pill;
    QPointF PillText;
    QPointF Summary;
    double BX = 0; // track left
    double BW = 0; // track width
    std::array<double, 4> RowY{};
};
TStatsGeometry StatsGeometry(const QRectF& ACard);
QPointF MeterLabelAt(const TStatsGeometry& AG, int ARow);
QRectF MeterTrack(const TStatsGeometry& AG, int ARow);
// Empty when the fraction is 0.01 or less: no fill is drawn.
QRectF MeterFill(const TStatsGeometry& AG, int ARow, double AFraction);
QPointF MeterValueAt(const TStatsGeometry& AG, int ARow);

// ---- station directory cells

inline constexpr double KDirectoryFontSize = 9.8;
inline constexpr int KDirectoryRoleColumn = 3;
struct TDirectoryCellStyle
{
    bool Bold = false;
    TAlphaColor Color = 0;
    bool operator==(const TDirectoryCellStyle&) const = default;
};
// AHeader: the header row (ARole then means nothing). Column 0 and the header
// are bold in the accent colour; the role column of a data row is bold in its
// role's colour; every other cell regular in the primary text colour.
TDirectoryCellStyle HandleDirectoryCellLayout(const TThemePalette& APalette, bool AHeader, int AColumn,
                                              TArqStationRole ARole);

} // namespace Model::ArqDisplays
