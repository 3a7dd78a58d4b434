// The panadapter card's pure rules; the paint routine of View.RigControl.PanPaint
// draws what they return.
#include "Model.PanRender.h"

#include "Model.Numbers.h"
#include "Model.RigControl.Format.h"

#include <algorithm>
#include <cmath>

namespace Model::PanRender {

using Model::Numbers::ClampLo;
using Model::Numbers::FormatFixed;
using Model::Numbers::FormatInt;
using Model::Numbers::RoundHalfEven;
using Model::PanColors::PanDynamicRangeDb;
using Model::PanColors::PanSensitivityCurve;

namespace {

const QString KSep = QStringLiteral("  \u2022  ");

} // namespace

// The floor is derived from the other two, so FloorDb is RefDb - RangeDb in each result, and the
// colour and trace mappings measure levels up from it. Item 0 takes the automatic branch just as
// -1 does.
TPanLevelRange PanLevelRange(int AReferenceItem, float AAutoRefDb, int ASensitivityPct)
{
    TPanLevelRange r;
    switch (AReferenceItem) {
    case 1:
        r.RefDb = -20;
        break;
    case 2:
        r.RefDb = -35;
        break;
    case 3:
        r.RefDb = -50;
        break;
    case 4:
        r.RefDb = -65;
        break;
    default:
        r.RefDb = ClampLo(AAutoRefDb, -78.0f, -10.0f);
        break;
    }
    r.RangeDb = PanDynamicRangeDb(ASensitivityPct);
    r.FloorDb = r.RefDb - r.RangeDb;
    return r;
}

int WaterfallColorIndex(float ALevelDb, const TPanLevelRange& ARange)
{
    // With a floor of -100 and a range of 80, a level of -60 gives 40 * 2047 / 80 = 1023.5, which
    // rounds to the even 1024. Levels outside the range are held at the first or last index, and
    // the clamp runs in 64 bits before the value is narrowed to int.
    const double v = (double(ALevelDb) - ARange.FloorDb) * (kWfLutSize - 1) / std::max(10.0f, ARange.RangeDb);
    return int(ClampLo<std::int64_t>(RoundHalfEven(v), 0, kWfLutSize - 1));
}

double PanLevelToY(float ALevelDb, const TPanLevelRange& ARange, int ASensitivityPct, const QRectF& AS)
{
    const double f = ClampLo((double(ALevelDb) - ARange.FloorDb) / std::max(10.0f, ARange.RangeDb), 0.0, 1.0);
    // The linear part keeps some slope whatever the sensitivity curve does. In an area from y 0 to
    // 200, e = 0 draws at 198, e = 0.5 at 106 and e = 1 at 14.
    const double e = ClampLo(0.45 * f + 0.55 * PanSensitivityCurve(f, ASensitivityPct), 0.0, 1.0);
    return AS.bottom() - e * (AS.height() - 16) - 2;
}

float AutoRefTarget(float ANoiseFloorDb, int ASensitivityPct)
{
    const double s = ASensitivityPct;
    // Places the noise floor a little above the bottom of the range: 10% up at sensitivity 0, 22%
    // up at 100. For a range of 80 at sensitivity 50, a noise floor of -120 gives -120 + 80 * 0.84
    // = -52.8. The clamp below can override this placement.
    const double t = ANoiseFloorDb + PanDynamicRangeDb(ASensitivityPct) * (0.9 - 0.12 * s / 100.0);
    return float(ClampLo(t, -78.0, -10.0));
}

float StepAutoRef(float ACurrentDb, float ANoiseFloorDb, int ASensitivityPct)
{
    // Keeps no state, so the caller passes the previous result back in. From -40 towards -50 the
    // steps are -42, -43.6 and so on, which smooths jumps in the noise floor.
    return ACurrentDb + 0.2f * (AutoRefTarget(ANoiseFloorDb, ASensitivityPct) - ACurrentDb);
}

// Picks one of three ways by the ratio of bins to outputs, then optionally sharpens the result in
// place. ADst must not overlap ASrc, because the enlarging branch would overwrite bins it has yet
// to read. On bad input it returns with ADst untouched.
void ResampleBinsToPixels(const float* ASrc, int ASrcCount, int ACount, bool ASharpen, float* ADst)
{
    const int n = ASrcCount;
    if (ACount <= 0 || n <= 0 || !ASrc || !ADst)
        return;
    if (ACount == n) {
        std::copy(ASrc, ASrc + n, ADst);
    } else {
        // Maps the first output to the first bin and the last to the last. A single output reads
        // from bin 0, and the max avoids dividing by zero.
        const double r = double(n - 1) / std::max(ACount - 1, 1);
        // Slightly more bins than outputs, up to 5%, still go to the curve.
        if (r > 1.05) {
            for (int j = 0; j < ACount; ++j) {
                const double e = j * r;
                // The window reaches half a step to each side, rounded outwards, so neighbouring
                // windows meet and no bin is skipped. With r = 4, output 3 covers bins 10 to 14. A
                // lone -60 at bin 11 over -100 comes out as 0.82 * -60 + 0.18 * -100 = -67.2,
                // where linear reading alone would miss it.
                const int lo = ClampLo(int(std::floor(e - r / 2)), 0, n - 1);
                const int hi = ClampLo(int(std::ceil(e + r / 2)), lo, n - 1);
                const float m = *std::max_element(ASrc + lo, ASrc + hi + 1);
                const int g = ClampLo(int(std::floor(e)), 0, n - 1);
                const double lin = ASrc[g] + (double(ASrc[std::min(g + 1, n - 1)]) - ASrc[g]) * (e - g);
                ADst[j] = float(0.82 * m + 0.18 * lin);
            }
        } else {
            for (int j = 0; j < ACount; ++j) {
                const double x = j * r;
                const int g = ClampLo(int(std::floor(x)), 0, n - 1);
                const double t = ClampLo(x - g, 0.0, 1.0);
                // At the ends the edge bin stands in for the neighbours that do not exist, which
                // keeps the reads inside the array.
                const double p0 = ASrc[std::max(g - 1, 0)], p1 = ASrc[g], p2 = ASrc[std::min(g + 1, n - 1)],
                             p3 = ASrc[std::min(g + 2, n - 1)];
                const double v = 0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                                        (3 * p1 - p0 - 3 * p2 + p3) * t * t * t);
                // The curve can swing past its points next to a steep edge. Points -60, -100,
                // -100, -100 give -102.5 halfway, which is held at -100.4, so a strong signal does
                // not dig a false dip beside itself.
                ADst[j] = float(ClampLo(v, std::min(p1, p2) - 0.4, std::max({p0, p1, p2, p3})));
            }
        }
    }
    // Runs after each of the three ways, the plain copy included. The first and last values stay
    // as they are, having only one neighbour.
    if (!ASharpen || ACount < 16)
        return;
    // From the values before this pass: each step reads its left neighbour as it was.
    float prev = ADst[0];
    for (int j = 1; j < ACount - 1; ++j) {
        const float cur = ADst[j];
        const double d = double(cur) - (double(prev) + ADst[j + 1]) / 2;
        // Differences up to 1.2 are left alone so that small ripple is not amplified. A -80
        // between two -90s has d = 10, and its lift of 2.8 is capped at 2.4, giving -77.6; a dip
        // is deepened by at most 1.8.
        if (std::fabs(d) > 1.2)
            ADst[j] = float(cur + ClampLo(0.28 * d, -1.8, 2.4));
        prev = cur;
    }
}

std::int64_t ChoosePanScaleStepHz(std::int64_t ASpanHz, double AWidthPx)
{
    static constexpr std::int64_t KSteps[] = {2000,   5000,   10000,  20000,   25000,   50000,
                                              100000, 200000, 250000, 500000, 1000000, 2000000};
    // Allows about one tick per 92 pixels, but at least 3. The steps rise, so the first that fits
    // is the finest: 200 kHz over 920 pixels has a target of 10 and gets 20 kHz. The table must
    // stay sorted.
    const std::int64_t target = std::max<std::int64_t>(std::int64_t(std::trunc(AWidthPx / 92)), 3);
    for (const std::int64_t step : KSteps)
        if (ASpanHz / step <= target)
            return step;
    return 2000000;
}

QString FormatPanScaleMHz(std::int64_t AFreqHz, std::int64_t AStepHz)
{
    return FormatFixed(double(AFreqHz) / 1000000.0, AStepHz % 10000 != 0 ? 4 : 3);
}

TPanView PanView(std::int64_t AFrameStartHz, std::int64_t AFrameEndHz, std::int64_t AEngineStartHz,
                 std::int64_t AEngineEndHz, std::int64_t AActiveFreqHz)
{
    TPanView v;
    // An empty or reversed range counts as not given and falls through to the next source.
    if (AFrameStartHz < AFrameEndHz) {
        v.StartHz = AFrameStartHz;
        v.EndHz = AFrameEndHz;
    } else if (AEngineStartHz < AEngineEndHz) {
        v.StartHz = AEngineStartHz;
        v.EndHz = AEngineEndHz;
    } else {
        v.StartHz = AActiveFreqHz - 175000;
        v.EndHz = AActiveFreqHz + 175000;
    }
    // Only the scale is widened, not the edges. A 4 kHz view keeps its EndHz, which then lands 40%
    // of the way across the plot.
    v.SpanHz = std::max<std::int64_t>(v.EndHz - v.StartHz, 10000);
    return v;
}

double PanFreqToX(std::int64_t AFreqHz, const TPanView& AView, const QRectF& APlot)
{
    // Not clamped: a frequency outside the view gives an x outside the plot, so code that draws
    // with it must clip or test Contains first.
    return APlot.left() + double(AFreqHz - AView.StartHz) / double(std::max<std::int64_t>(1, AView.SpanHz)) *
                              APlot.width();
}

std::vector<std::int64_t> PanScaleTicks(const TPanView& AView, std::int64_t AStepHz, const QRectF& APlot)
{
    std::vector<std::int64_t> ticks;
    if (AStepHz <= 0)
        return ticks;
    // The first multiple at or above the start, in integers (negative starts too).
    std::int64_t first = AView.StartHz / AStepHz * AStepHz;
    // Division truncates towards zero, so a positive start is rounded down and needs one more
    // step: 14012000 with a step of 25000 gives 14000000, then 14025000. A start of -30000 gives
    // -25000, already inside.
    if (first < AView.StartHz)
        first += AStepHz;
    for (std::int64_t t = first; t <= AView.EndHz; t += AStepHz) {
        const double x = PanFreqToX(t, AView, APlot);
        if (x - APlot.left() < 18 || APlot.right() - x < 18)
            continue;
        ticks.push_back(t);
    }
    return ticks;
}

// Stacks spectrum, axis and waterfall without gaps; the waterfall takes what is left. A 410-pixel
// card has a plot of 400, split into 208, 19 and 173, or 176, 19 and 205 when expanded. The
// rectangles are filled in even when Drawable is false, so the flag has to be checked.
TPanCardLayout PanCardLayout(const QRectF& ARect, bool AExpanded)
{
    TPanCardLayout l;
    l.Card = ARect.adjusted(0.5, 0.5, -0.5, -0.5);
    l.Plot = QRectF(QPointF(ARect.left() + 46, ARect.top() + 5), QPointF(ARect.right() - 8, ARect.bottom() - 5));
    l.Drawable = l.Plot.width() >= 80 && l.Plot.height() >= 70;
    const double share = AExpanded ? 0.44 : 0.52;
    l.Spectrum = QRectF(l.Plot.left(), l.Plot.top(), l.Plot.width(), double(RoundHalfEven(l.Plot.height() * share)));
    l.Axis = QRectF(l.Plot.left(), l.Spectrum.bottom(), l.Plot.width(), 19);
    l.Waterfall = QRectF(QPointF(l.Plot.left(), l.Axis.bottom()), QPointF(l.Plot.right(), l.Plot.bottom()));
    return l;
}

double PanDeviceScale(double ADevicePixelRatio)
{
    // Zero, negative and NaN ratios fail the test and become 1, so the result can be used as a
    // divisor.
    return ADevicePixelRatio > 0.1 ? ADevicePixelRatio : 1.0;
}

QRectF SnapToDevicePixels(const QRectF& ARect, double AScale)
{
    // Edges are rounded rather than widths, so rectangles that share an edge still share it
    // afterwards. At a scale of 1.5, an edge at 10.5 becomes 16 / 1.5, about 10.67. AScale must
    // not be zero.
    const auto snap = [AScale](double AEdge) { return double(RoundHalfEven(AEdge * AScale)) / AScale; };
    return QRectF(QPointF(snap(ARect.left()), snap(ARect.top())), QPointF(snap(ARect.right()), snap(ARect.bottom())));
}

int PanTracePointCount(double ASpectrumWidth, double AScale, int ABinCount)
{
    const int perPixel = int(RoundHalfEven(ASpectrumWidth * std::min(2.5, AScale)));
    // The cap is applied last and wins over the minimum of 512: with 256 bins the result is 256. A
    // width of 800 at scale 3 counts as 800 * 2.5 = 2000 points.
    return std::min(std::max(perPixel, 512), std::min(ABinCount, kWfMaxWidth));
}

// Lower sideband modes lie below the frequency, CW, AM and FM around it, and any other text above
// it, an empty mode included. The minimum widths keep a zero passband visible. CW with 500 Hz at
// 7030000 gives 7029750 to 7030250.
TPanPassband PanPassbandHz(const QString& AMode, std::int64_t AFreqHz, std::int32_t APassbandHz)
{
    const QString m = AMode.trimmed().toUpper();
    const std::int64_t p = APassbandHz;
    if (m == QLatin1String("LSB") || m == QLatin1String("PKTLSB"))
        return {AFreqHz - std::max<std::int64_t>(p, 300), AFreqHz};
    if (m == QLatin1String("CW") || m == QLatin1String("CWR") || m == QLatin1String("AM") || m == QLatin1String("FM")) {
        const std::int64_t half = std::max<std::int64_t>(p, 250) / 2;
        return {AFreqHz - half, AFreqHz + half};
    }
    return {AFreqHz, AFreqHz + std::max<std::int64_t>(p, 300)};
}

QRectF PanPassbandRect(const TPanPassband& APassband, std::int64_t AFreqHz, const TPanView& AView,
                       const QRectF& APlot, const QRectF& AS)
{
    double x0 = ClampLo(PanFreqToX(APassband.LoHz, AView, APlot), AS.left(), AS.right());
    double x1 = ClampLo(PanFreqToX(APassband.HiHz, AView, APlot), AS.left(), AS.right());
    // In a wide view the passband can shrink to under 3 pixels; it is then drawn as a 3-pixel bar
    // around the tuned frequency, so at x = 200 it runs from 198.5 to 201.5.
    if (x1 - x0 < 3) {
        x0 = std::max(AS.left(), PanFreqToX(AFreqHz, AView, APlot) - 1.5);
        x1 = std::min(AS.right(), x0 + 3);
    }
    return QRectF(QPointF(x0, AS.top() + 14), QPointF(x1, AS.bottom()));
}

// Describes the VFO that is not active. X, colours and label box are filled in even when Visible
// is false, so the caller must test the flag.
TPanSecondMarker PanSecondMarker(const TRigSnapshot& ASnap, const TPanView& AView, const QRectF& APlot,
                                 const QRectF& AS, bool AIsLight)
{
    TPanSecondMarker m;
    const bool split = ASnap.SplitEnabled;
    const bool vfoB = ASnap.IsVfoBActive();
    // True only when split transmits on the VFO that is not active, which is the one this marker
    // shows.
    m.SplitTx = split && ASnap.IsTxOnVfoB() != vfoB;
    if (m.SplitTx)
        m.Label = QStringLiteral("SPLIT TX");
    else if (vfoB)
        m.Label = !ASnap.IsRxOnVfoB() && !split ? QStringLiteral("MAIN RX") : QStringLiteral("VFO A");
    else
        m.Label = QStringLiteral("VFO B");
    m.FreqHz = ASnap.GetInactiveFreqHz();
    const std::int64_t active = ASnap.GetActiveFreqHz();
    // Without split, a marker within 200 Hz of the active VFO is hidden, as the two would lie on
    // top of each other.
    m.Visible = AView.Contains(m.FreqHz) && (split || std::llabs(m.FreqHz - active) > 200);
    m.X = PanFreqToX(m.FreqHz, AView, APlot);
    if (m.SplitTx) {
        m.Line = AIsLight ? 0xFFD97706 : 0xCCF59E0B;
        m.Fill = 0xDD78350F;
        m.Outline = 0xFFFBBF24;
        m.Text = 0xFFFEF3C7;
    } else {
        m.Line = AIsLight ? 0xFF0284C7 : 0xCC38BDF8;
        m.Fill = 0xDD0F172A;
        m.Outline = 0xFF38BDF8;
        m.Text = 0xFFE0F2FE;
    }
    // The label sits just right of the marker line and is pushed back inside near the edges. With
    // AS.right at 600 and X = 590 it spans 542 to 598, over the line instead of beside it.
    const double left = ClampLo(m.X + 3, AS.left() + 2, AS.right() - 58);
    const double right = ClampLo(m.X + 57, AS.left() + 56, AS.right() - 2);
    m.LabelBox = QRectF(QPointF(left, AS.bottom() - 17), QPointF(right, AS.bottom() - 3));
    return m;
}

QString PanAdapterSuffix(const Model::Sdr::TSdrAdapterConfig& AConfig)
{
    // Each part brings its own leading separator, so the result can be appended straight to the
    // device name and is empty when nothing applies. A fixed IF takes precedence over a converter
    // offset.
    QString s;
    if (AConfig.FreqMode == Model::Sdr::sftFixedRigIfTap) {
        s = KSep + QStringLiteral("IF ") + FormatFixed(double(AConfig.FixedIfFreqHz) / 1000000.0, 3) +
            QStringLiteral("M");
    } else if (const std::int64_t off = AConfig.EffectiveConverterOffsetHz(); off != 0) {
        const std::int64_t mhz = RoundHalfEven(double(off) / 1000000.0);
        s = KSep + (off > 0 ? QStringLiteral("+") : QString()) + FormatInt(mhz) + QStringLiteral("M");
    }
    if (AConfig.BiasTeeEnabled)
        s += KSep + QStringLiteral("BIAS-T ON");
    return s;
}

QString PanStatusText(const TSdrSpectrumFrame& AFrame, const QString& AAdapterSuffix, int ASensitivityPct)
{
    // The order is a priority: an overload hides a muted front end, and both are reported even for
    // a frame that is not running. PanStatusLabelText tests IsRunning first instead.
    if (AFrame.OverloadWarning)
        return QStringLiteral("ADC OVERLOAD - REDUCE GAIN");
    if (AFrame.RigTxMuted)
        return QStringLiteral("TX FRONT-END ATTEN ACTIVE");
    if (!AFrame.IsRunning)
        return QStringLiteral("SDR Disconnected \u2022 Click Start SDR");
    const QString name = AFrame.IsSimulated ? QStringLiteral("RF Band Sim") : AFrame.DeviceName;
    // The resolution shown is the effective sample rate over 8192 bins, at least 1 Hz: 2048000
    // gives "RBW 250 Hz".
    return name + AAdapterSuffix + KSep + FormatFixed(double(AFrame.ViewStartHz) / 1000000.0, 3) +
           QStringLiteral("-") + FormatFixed(double(AFrame.ViewEndHz) / 1000000.0, 3) + QStringLiteral(" MHz") + KSep +
           QStringLiteral("RBW ") + FormatFixed(std::max(1.0, AFrame.EffectiveSampleRateHz / 8192.0), 0) +
           QStringLiteral(" Hz") + KSep + QStringLiteral("Sens ") + FormatInt(ASensitivityPct) + QStringLiteral("%");
}

QRectF PanStatusBox(const QRectF& AS, double ATextWidth)
{
    // The box hangs from the right edge and grows leftwards with 8 pixels of padding per side. At
    // its widest it still starts 14 pixels inside the left edge.
    const double w = std::min(AS.width() - 20, ATextWidth + 16);
    return QRectF(QPointF(AS.right() - 6 - w, AS.top() + 15), QPointF(AS.right() - 6, AS.top() + 29));
}

QString PanWarningText(const Model::RigControl::TPrivilegeCheckResult& APriv)
{
    return QStringLiteral("! ") + APriv.WarningShort + KSep + APriv.WarningDetail;
}

double PanWarningBoxWidth(const QRectF& AS, double ATextWidth)
{
    return std::min(AS.width() * 0.52, ATextWidth + 16);
}

double PanSpotLaneStart(const QRectF& AS, bool AWarningShown, double AWarningWidth)
{
    // The warning box is taken to start 6 pixels in, and another 6 separate it from the spots.
    // AWarningWidth should be the width from PanWarningBoxWidth, or the lane will not match the
    // box.
    return AWarningShown ? AS.left() + 6 + AWarningWidth + 6 : AS.left() + 3;
}

QString PanHoverFreqLine(std::int64_t AFreqHz, const QString& ASpotCall, bool ASnapped)
{
    QString s = Model::RigControl::FormatFreqDottedHz(AFreqHz) + QStringLiteral(" Hz");
    if (!ASpotCall.isEmpty())
        s += QStringLiteral(" [") + ASpotCall + QStringLiteral("]");
    else if (ASnapped)
        s += QStringLiteral(" [PEAK]");
    return s;
}

QString PanHoverHintLine(bool AVfoBActive, std::int64_t ATuneSnapHz, const QString& AStepLabel)
{
    const QString hint = AVfoBActive ? QStringLiteral("L-Click: VFO B") + KSep + QStringLiteral("R-Click: VFO A")
                                     : QStringLiteral("L-Click: VFO A") + KSep + QStringLiteral("R-Click: VFO B");
    // Below 2 Hz there is no step worth naming, so AStepLabel is ignored and the sensitivity hint
    // takes its place.
    if (ATuneSnapHz < 2)
        return hint + KSep + QStringLiteral("Alt+Wheel: Sens");
    return QStringLiteral("Step ") + AStepLabel + KSep + hint;
}

QRectF PanHoverBox(double AHoverX, double AHoverY, double AMaxTextWidth, const QRectF& APlot, const QRectF& AS)
{
    const double wb = AMaxTextWidth + 16;
    const double left =
        AHoverX + 12 + wb <= APlot.right() - 4 ? AHoverX + 12 : std::max(APlot.left() + 4, AHoverX - wb - 12);
    // The limit of 36 is the box height of 32 plus a 4-pixel margin at the bottom.
    const double top = ClampLo(AHoverY - 18, AS.top() + 16, APlot.bottom() - 36);
    return QRectF(left, top, wb, 32);
}

TPanSegmentColors PanSegmentColors(Model::RigControl::TBandPlanSegmentKind AKind, bool AIsLight)
{
    using namespace Model::RigControl;
    switch (AKind) {
    case bpsRestricted:
        return AIsLight ? TPanSegmentColors{0x44DC2626, 0xFF991B1B} : TPanSegmentColors{0x58991B1B, 0xFFFCA5A5};
    case bpsCwOnly:
        return AIsLight ? TPanSegmentColors{0x380891B2, 0xFF0E7490} : TPanSegmentColors{0x4C06B6D4, 0xFF67E8F9};
    case bpsCwData:
        return AIsLight ? TPanSegmentColors{0x387C3AED, 0xFF5B21B6} : TPanSegmentColors{0x4C8B5CF6, 0xFFC4B5FD};
    case bpsChannelized:
        return AIsLight ? TPanSegmentColors{0x380D9488, 0xFF0F766E} : TPanSegmentColors{0x4C14B8A6, 0xFF99F6E4};
    // Kinds without a case of their own share this pair.
    default:
        return AIsLight ? TPanSegmentColors{0x34059669, 0xFF065F46} : TPanSegmentColors{0x4410B981, 0xFF6EE7B7};
    }
}

QString PanStartButtonText(const TSdrSpectrumFrame& AFrame)
{
    return AFrame.IsRunning ? QStringLiteral("Stop SDR") : QStringLiteral("Start SDR");
}

QString PanStatusLabelText(const TSdrSpectrumFrame& AFrame)
{
    // Tested first, so a stopped receiver reads as disconnected even if its last frame carried an
    // overload.
    if (!AFrame.IsRunning)
        return QStringLiteral("Disconnected");
    if (AFrame.OverloadWarning)
        return QStringLiteral("ADC OVERLOAD");
    // A rate of zero is shown as 1 fps.
    const QString fps = FormatInt(std::max(AFrame.Fps, 1)) + QStringLiteral(" fps");
    if (AFrame.IsSimulated)
        return QStringLiteral("Sim \u2022 ") + fps;
    return QStringLiteral("LIVE ") + FormatFixed(AFrame.HardwareSampleRateHz / 1000000.0, 1) + QStringLiteral("M \u2022 ") +
           fps;
}

} // namespace Model::PanRender
