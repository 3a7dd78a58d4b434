#pragma once
// The panadapter card's spot and pointer rules: band-activity spots as overlays
// (from the filtered feed with its duplicate rule, or from the store), the
// frequency under the pointer with its grid and its snapping to spots and
// signal peaks, the lanes of the spot labels and their colours, and the wheel's
// span order. Qt Core only; the card's handlers and paint routine apply them.
#include "Model.BandActivity.h"
#include "Model.PanRender.h"
#include "Model.SdrFrame.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace Model::PanSpots {

using Model::BandActivity::TBandSpot;
using Model::PanRender::TPanView;
using Model::Sdr::TSdrBandSpotOverlay;
using Model::Sdr::TSdrSignalPeak;

inline constexpr int kMaxFilteredOverlays = 320;
inline constexpr int kMaxStoredOverlays = 64;
// Two spots of one call closer than this are one overlay.
inline constexpr std::int64_t kDuplicateSpotHz = 600;
inline constexpr std::uint64_t kStoreRefreshMs = 4000;
inline constexpr int kStoreRecentMinutes = 20;
// A label never grows beyond this, so an outsized call cannot take a lane's width.
inline constexpr double kMaxSpotLabelWidth = 120;

// One spot as an overlay: frequency rounded to a hertz, the call trimmed and in
// upper case, the band (else the band of the frequency), mode and source trimmed.
// False for a spot without a call or with a frequency of 0 or less.
bool SpotToOverlay(const TBandSpot& ASpot, TSdrBandSpotOverlay& AOverlay);
// The filtered feed in order, at most 320; a spot whose call (any case) was
// already taken within 600 Hz is left out.
std::vector<TSdrBandSpotOverlay> FilteredSpotOverlays(const QList<TBandSpot>& ASpots);
// The store's recent spots in order, at most 64, no duplicate rule.
std::vector<TSdrBandSpotOverlay> StoredSpotOverlays(const QList<TBandSpot>& ASpots);

// ---- the frequency under the pointer

// 10 Hz up to 120 kHz of span, 100 Hz above 450 kHz, else 50 Hz.
std::int64_t PanGridHz(std::int64_t ASpanHz);
// clamp(Round(0.0085 × span), 250, 3500) Hz.
std::int64_t PanSnapRadiusHz(std::int64_t ASpanHz);

struct TPanMapInput
{
    TPanView View;
    QRectF Plot;
    const std::vector<TSdrBandSpotOverlay>* Spots = nullptr;
    const std::vector<TSdrSignalPeak>* Peaks = nullptr;
    // Off with Shift held or the peaks box unchecked.
    bool SnapAllowed = true;
    // The tab's tuning step (0 automatic); a step of 2 Hz or more rounds the result.
    std::int64_t TuneStepHz = 0;
};

struct TPanMapResult
{
    std::int64_t FreqHz = 0;
    bool Snapped = false;
    QString SpotCall;
};

// The pointer's frequency on the grid; within the snap radius the nearest spot
// in the view (of equally near ones the later), else the nearest peak cut down
// to the grid; then on the tuning step.
TPanMapResult MapPanXToFrequency(double AX, const TPanMapInput& AIn);

// ---- spot labels

struct TPanSpotLabel
{
    // Index into the overlays given.
    int Spot = -1;
    int Lane = 0;
    double X = 0;
    QRectF Box;
};

struct TPanLabelInput
{
    TPanView View;
    QRectF Plot;
    QRectF Spectrum;
    bool Expanded = false;
    // Where lane 0 begins (after the privilege warning when shown).
    double LaneStart = 0;
    // The status box's left edge: lane 0 stays clear of it even when the box is
    // wider than the share kept for it.
    double StatusBoxLeft = 1e300;
    // The painted width of a call (its label is at least 38 and at most
    // kMaxSpotLabelWidth wide).
    std::function<double(const QString&)> TextWidth;
};

// The labels placed, lowest frequency first: lane 0, 1, ... in turn, at most 24
// (36 expanded) in 3 lanes (4 expanded); a spot that fits no lane is left out.
std::vector<TPanSpotLabel> LayoutSpotLabels(const std::vector<TSdrBandSpotOverlay>& ASpots,
                                            const TPanLabelInput& AIn);

struct TPanSpotLabelColors
{
    std::uint32_t Text = 0;
    std::uint32_t Fill = 0;
    std::uint32_t Outline = 0;
    std::uint32_t Leader = 0;
};
// From the band's chip colours: the light scheme's white label, else a dark
// label with text between border and chip text.
TPanSpotLabelColors SpotLabelColors(const QString& ABand, std::int64_t AFreqHz, bool AIsLight);
// The call as a label shows it: control characters dropped.
QString SpotLabelText(const QString& ACallsign);

// ---- the wheel

// One step along whole band, 2.0 MHz, 1.0 MHz, 500 kHz, 200 kHz, 100 kHz, 50 kHz
// (towards 50 kHz when ANarrower), clamped at the ends; a preset outside the
// order starts at whole band.
int StepSpanPreset(int ACurrentPreset, bool ANarrower);

} // namespace Model::PanSpots
