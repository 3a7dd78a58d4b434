#pragma once
// The panadapter card's pure rules: level mapping (reference, floor, range,
// waterfall colour index, trace height, automatic reference), resampling of
// spectrum bins to pixel columns, the frequency axis, the card's rectangles,
// the trace point count, passband edges, the second VFO marker, the status,
// warning and hover texts with their boxes, the band-plan colours and the frame
// handler's control texts. Qt Core only; the paint routine draws what these
// return.
#include "Model.PanColors.h"
#include "Model.RigControl.BandPlan.h"
#include "Model.RigControl.Records.h"
#include "Model.Sdr.h"
#include "Model.SdrFrame.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <vector>

namespace Model::PanRender {

using Model::PanColors::TPanColorScheme;
using Model::RigControl::TRigSnapshot;
using Model::Sdr::TSdrSpectrumFrame;

inline constexpr int kWfHistoryRows = 1200;
inline constexpr int kWfLutSize = 2048;
inline constexpr int kWfMaxWidth = 4096;

// ---- level mapping

struct TPanLevelRange
{
    float RefDb = 0;
    float FloorDb = 0;
    float RangeDb = 0;
};

// AReferenceItem is the reference combo's item (−1 none): 1..4 give −20, −35,
// −50, −65 dBFS, anything else the automatic reference held in −78..−10.
TPanLevelRange PanLevelRange(int AReferenceItem, float AAutoRefDb, int ASensitivityPct);
// 0..2047 across the range above the floor (the range never counts below 10 dB).
int WaterfallColorIndex(float ALevelDb, const TPanLevelRange& ARange);
// The trace's y of a level in the spectrum area AS (linear share mixed with the
// sensitivity curve, 16 px of headroom, 2 px above the bottom).
double PanLevelToY(float ALevelDb, const TPanLevelRange& ARange, int ASensitivityPct, const QRectF& AS);
// Where the automatic reference heads for a noise floor, in −78..−10 dBFS.
float AutoRefTarget(float ANoiseFloorDb, int ASensitivityPct);
// One running frame's step: a fifth of the way to the target.
float StepAutoRef(float ACurrentDb, float ANoiseFloorDb, int ASensitivityPct);

// ASrcCount values onto ACount outputs: with more bins than pixels the window
// maximum mixed with the linear value (narrow signals keep their height), else a
// Catmull-Rom curve held within its neighbours; ASharpen (rows of the
// waterfall) lifts peaks and deepens dips by a little. ADst holds ACount values.
void ResampleBinsToPixels(const float* ASrc, int ASrcCount, int ACount, bool ASharpen, float* ADst);

// ---- frequency axis and view

std::int64_t ChoosePanScaleStepHz(std::int64_t ASpanHz, double AWidthPx);
// "%.4f" MHz when the step is not a multiple of 10 kHz, else "%.3f".
QString FormatPanScaleMHz(std::int64_t AFreqHz, std::int64_t AStepHz);

struct TPanView
{
    std::int64_t StartHz = 0;
    std::int64_t EndHz = 0;
    std::int64_t SpanHz = 10000; // at least 10 kHz
    bool Contains(std::int64_t AFreqHz) const { return AFreqHz >= StartHz && AFreqHz <= EndHz; }
};
// The frame's view, else the engine's, else the active VFO ± 175 kHz.
TPanView PanView(std::int64_t AFrameStartHz, std::int64_t AFrameEndHz, std::int64_t AEngineStartHz,
                 std::int64_t AEngineEndHz, std::int64_t AActiveFreqHz);
double PanFreqToX(std::int64_t AFreqHz, const TPanView& AView, const QRectF& APlot);
// The ticks drawn: multiples of the step inside the view, none within 18 px of
// either end of the plot.
std::vector<std::int64_t> PanScaleTicks(const TPanView& AView, std::int64_t AStepHz, const QRectF& APlot);

// ---- layout

struct TPanCardLayout
{
    QRectF Card;     // the rounded card
    QRectF Plot;     // P
    QRectF Spectrum; // S
    QRectF Axis;     // A
    QRectF Waterfall; // W
    bool Drawable = false; // P at least 80 wide and 70 high
};
TPanCardLayout PanCardLayout(const QRectF& ARect, bool AExpanded);
// The canvas's device scale when above 0.1, else 1.
double PanDeviceScale(double ADevicePixelRatio);
// Each edge on a device pixel.
QRectF SnapToDevicePixels(const QRectF& ARect, double AScale);
// One point per device pixel up to a scale of 2.5, at least 512, never more than
// the bins nor 4096.
int PanTracePointCount(double ASpectrumWidth, double AScale, int ABinCount);

// ---- markers and passband

struct TPanPassband
{
    std::int64_t LoHz = 0;
    std::int64_t HiHz = 0;
};
TPanPassband PanPassbandHz(const QString& AMode, std::int64_t AFreqHz, std::int32_t APassbandHz);
// The passband's rectangle in S (from 14 px below its top), at least 3 px wide.
QRectF PanPassbandRect(const TPanPassband& APassband, std::int64_t AFreqHz, const TPanView& AView,
                       const QRectF& APlot, const QRectF& AS);

struct TPanSecondMarker
{
    bool Visible = false;
    bool SplitTx = false;
    QString Label;
    std::int64_t FreqHz = 0;
    double X = 0;
    std::uint32_t Line = 0, Fill = 0, Outline = 0, Text = 0;
    QRectF LabelBox;
};
TPanSecondMarker PanSecondMarker(const TRigSnapshot& ASnap, const TPanView& AView, const QRectF& APlot,
                                 const QRectF& AS, bool AIsLight);

// ---- texts and boxes

// The adapter part of the status text ("  •  IF 9.000M", "  •  +125M", "  •  BIAS-T ON").
QString PanAdapterSuffix(const Model::Sdr::TSdrAdapterConfig& AConfig);
QString PanStatusText(const TSdrSpectrumFrame& AFrame, const QString& AAdapterSuffix, int ASensitivityPct);
QRectF PanStatusBox(const QRectF& AS, double ATextWidth);
QString PanWarningText(const Model::RigControl::TPrivilegeCheckResult& APriv);
double PanWarningBoxWidth(const QRectF& AS, double ATextWidth);
// Where the spot labels' lane begins: right of the privilege warning when shown.
double PanSpotLaneStart(const QRectF& AS, bool AWarningShown, double AWarningWidth);
QString PanHoverFreqLine(std::int64_t AFreqHz, const QString& ASpotCall, bool ASnapped);
QString PanHoverHintLine(bool AVfoBActive, std::int64_t ATuneSnapHz, const QString& AStepLabel);
// The hover box for its widest line: right of the cursor when it fits.
QRectF PanHoverBox(double AHoverX, double AHoverY, double AMaxTextWidth, const QRectF& APlot, const QRectF& AS);

struct TPanSegmentColors
{
    std::uint32_t Fill = 0;
    std::uint32_t Text = 0;
};
TPanSegmentColors PanSegmentColors(Model::RigControl::TBandPlanSegmentKind AKind, bool AIsLight);

// The frame handler's texts of the Start button and the status label.
QString PanStartButtonText(const TSdrSpectrumFrame& AFrame);
QString PanStatusLabelText(const TSdrSpectrumFrame& AFrame);

} // namespace Model::PanRender
