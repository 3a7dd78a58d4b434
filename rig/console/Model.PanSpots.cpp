/*
 * Band spots become overlays here, and those overlays then serve both the pointer and the label
 * layout. SpotToOverlay is the single gate for both list builders, so later steps can count on a
 * positive frequency and a non-empty upper-case call. MapPanXToFrequency and LayoutSpotLabels take
 * such a list read-only. Placed labels refer back to it by index, so the list must not be
 * reordered or rebuilt while its labels are in use. The functions keep no state between calls;
 * whatever they need comes in through their arguments.
 */
#include "Model.PanSpots.h"

#include "Model.Numbers.h"
#include "Model.RigControl.Format.h"
#include "Model.SdrPanadapter.h"
#include "Model.Theme.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <numeric>

namespace Model::PanSpots {

using Model::Numbers::ClampLo;
using Model::Numbers::RoundHalfEven;

bool SpotToOverlay(const TBandSpot& ASpot, TSdrBandSpotOverlay& AOverlay)
{
    // Rounding comes before the range test, so 0.0004 kHz (0.4 Hz) becomes 0 and is refused, while
    // 14025.5 kHz becomes 14025500 Hz.
    const std::int64_t f = RoundHalfEven(ASpot.FrequencyKHz * 1000.0);
    const QString call = ASpot.Callsign.trimmed().toUpper();
    // Both tests run before the first write, so a refused spot leaves AOverlay as the caller
    // passed it.
    if (f <= 0 || call.isEmpty())
        return false;
    AOverlay.Callsign = call;
    AOverlay.FreqHz = f;
    AOverlay.Band = ASpot.Band.trimmed();
    if (AOverlay.Band.isEmpty())
        AOverlay.Band = Model::BandActivity::BandFromFrequencyKHz(ASpot.FrequencyKHz);
    AOverlay.Mode = ASpot.Mode.trimmed();
    AOverlay.Source = ASpot.Source.trimmed();
    return true;
}

std::vector<TSdrBandSpotOverlay> FilteredSpotOverlays(const QList<TBandSpot>& ASpots)
{
    std::vector<TSdrBandSpotOverlay> out;
    out.reserve(std::size_t(std::min<qsizetype>(ASpots.size(), kMaxFilteredOverlays)));
    for (const TBandSpot& s : ASpots) {
        // The cap counts overlays kept, not spots read: refused spots and duplicates use up no
        // room.
        if (int(out.size()) >= kMaxFilteredOverlays)
            break;
        TSdrBandSpotOverlay o;
        if (!SpotToOverlay(s, o))
            continue;
        // Only overlays already kept are compared, so the earliest spot wins and chains do not
        // merge. With one call at +0, +500 and +1000 Hz, the second is dropped, but the third
        // stays because it is 1000 Hz from the first. A distance of exactly 600 Hz still counts as
        // a duplicate.
        const bool duplicate = std::any_of(out.begin(), out.end(), [&](const TSdrBandSpotOverlay& ATaken) {
            return std::llabs(ATaken.FreqHz - o.FreqHz) <= kDuplicateSpotHz &&
                   ATaken.Callsign.compare(o.Callsign, Qt::CaseInsensitive) == 0;
        });
        if (!duplicate)
            out.push_back(std::move(o));
    }
    return out;
}

std::vector<TSdrBandSpotOverlay> StoredSpotOverlays(const QList<TBandSpot>& ASpots)
{
    std::vector<TSdrBandSpotOverlay> out;
    out.reserve(std::size_t(std::min<qsizetype>(ASpots.size(), kMaxStoredOverlays)));
    for (const TBandSpot& s : ASpots) {
        if (int(out.size()) >= kMaxStoredOverlays)
            break;
        TSdrBandSpotOverlay o;
        if (SpotToOverlay(s, o))
            out.push_back(std::move(o));
    }
    return out;
}

// ---- the frequency under the pointer

std::int64_t PanGridHz(std::int64_t ASpanHz)
{
    if (ASpanHz <= 120000)
        return 10;
    if (ASpanHz > 450000)
        return 100;
    return 50;
}

// The radius grows with the span so that snapping covers a similar share of the width: 200 kHz
// gives 1700 Hz. The limits take over at the extremes: 20 kHz would give 170 and is raised to 250,
// 500 kHz would give 4250 and is cut to 3500.
std::int64_t PanSnapRadiusHz(std::int64_t ASpanHz)
{
    return ClampLo<std::int64_t>(RoundHalfEven(0.0085 * double(ASpanHz)), 250, 3500);
}

TPanMapResult MapPanXToFrequency(double AX, const TPanMapInput& AIn)
{
    TPanMapResult r;
    const TPanView& v = AIn.View;
    const std::int64_t grid = PanGridHz(v.SpanHz);
    const std::int64_t f = Model::Sdr::MapPixelToFrequencyHz(float(AX), float(AIn.Plot.left()),
                                                             float(AIn.Plot.width()), v.StartHz, v.EndHz, grid);
    r.FreqHz = f;
    if (AIn.SnapAllowed) {
        const std::int64_t radius = PanSnapRadiusHz(v.SpanHz);
        std::int64_t best = radius + 1;
        if (AIn.Spots)
            for (const TSdrBandSpotOverlay& s : *AIn.Spots) {
                // A spot just outside the view may still be near the pointer at an edge; it is
                // skipped so that the pointer cannot jump to something not displayed.
                if (!v.Contains(s.FreqHz))
                    continue;
                const std::int64_t d = std::llabs(s.FreqHz - f);
                if (d <= best) {
                    best = d;
                    r.SpotCall = s.Callsign;
                    r.Snapped = true;
                    // The spot's own frequency is taken as it is, not put on the grid.
                    r.FreqHz = s.FreqHz;
                }
            }
        // Peaks are a fallback: once a spot has snapped they are not consulted, even if one lies
        // closer to the pointer.
        if (!r.Snapped && AIn.Peaks) {
            const std::int64_t p = Model::Sdr::SnapToNearestPeakHz(f, radius, *AIn.Peaks);
            // An unchanged frequency means no snap. Otherwise the division drops the remainder:
            // with a 50 Hz grid, a peak at 14025080 gives 14025050.
            if (p != f) {
                r.Snapped = true;
                r.FreqHz = grid * (p / grid);
            }
        }
    }
    // This runs last and also applies to snapped results, so FreqHz can differ from the spot's
    // frequency while Snapped and SpotCall stay set. Steps of 0 and 1 leave the result alone.
    if (AIn.TuneStepHz >= 2)
        r.FreqHz = Model::RigControl::SnapFreqToStep(r.FreqHz, AIn.TuneStepHz);
    return r;
}

// ---- spot labels

std::vector<TPanSpotLabel> LayoutSpotLabels(const std::vector<TSdrBandSpotOverlay>& ASpots, const TPanLabelInput& AIn)
{
    std::vector<TPanSpotLabel> placed;
    std::vector<int> order;
    order.reserve(ASpots.size());
    for (int i = 0; i < int(ASpots.size()); ++i)
        if (AIn.View.Contains(ASpots[std::size_t(i)].FreqHz))
            order.push_back(i);
    // Equal frequencies keep their list order.
    std::stable_sort(order.begin(), order.end(),
                     [&](int A, int B) { return ASpots[std::size_t(A)].FreqHz < ASpots[std::size_t(B)].FreqHz; });

    const QRectF& S = AIn.Spectrum;
    const int lanes = AIn.Expanded ? 4 : 3;
    const int maxLabels = AIn.Expanded ? 36 : 24;
    // Four entries cover the expanded layout; the normal one uses the first three. laneEnd holds
    // the right edge of the last label in each lane, which is enough to detect overlap only
    // because the spots are visited in ascending frequency.
    std::array<double, 4> laneEnd{};
    std::array<double, 4> laneLimit{};
    for (int k = 0; k < lanes; ++k) {
        laneEnd[std::size_t(k)] = k == 0 ? AIn.LaneStart : S.left() + 3;
        laneLimit[std::size_t(k)] = S.right() - 4;
    }
    // Lane 0 gives up 46 % of the width on the right, at most 330, plus 6. A spectrum 1000 wide
    // reserves 336, one 600 wide 282. The smaller of this limit and the one from the status box
    // applies.
    laneLimit[0] = std::min(S.right() - std::min(0.46 * S.width(), 330.0) - 6, AIn.StatusBoxLeft - 4);
    const auto laneTop = [&](int AK) { return S.top() + 15 + 16.5 * AK; };
    placed.reserve(std::size_t(maxLabels));

    for (const int i : order) {
        if (int(placed.size()) >= maxLabels)
            break;
        const TSdrBandSpotOverlay& s = ASpots[std::size_t(i)];
        const double x = Model::PanRender::PanFreqToX(s.FreqHz, AIn.View, AIn.Plot);
        // Measuring text is the costly part: only a label that could fit at its
        // narrowest is measured.
        bool couldFit = false;
        // The 19 is half the minimum label width of 38, so this test must change together with
        // that minimum; otherwise labels that fit could be skipped unmeasured.
        for (int k = 0; k < lanes && !couldFit; ++k)
            couldFit = laneTop(k) + 14 <= S.bottom() - 8 && x - 19 > laneEnd[std::size_t(k)] + 4 &&
                       x + 19 < laneLimit[std::size_t(k)];
        if (!couldFit)
            continue;
        // The cleaned text is measured, as SpotLabelText may drop characters from the call.
        // Without a TextWidth function the width falls back to 38; a text 50 wide gives 60, one
        // 150 wide is held at 120.
        const double tw = AIn.TextWidth ? AIn.TextWidth(SpotLabelText(s.Callsign)) : 0;
        const double w = std::min(std::max(38.0, tw + 10), kMaxSpotLabelWidth);
        for (int k = 0; k < lanes; ++k) {
            const double y = laneTop(k);
            // Lanes run downwards, so once one is too low the rest are too. Lane 0 needs a
            // spectrum at least 37 high, and each further lane 16.5 more.
            if (y + 14 > S.bottom() - 8)
                break;
            if (x - w / 2 > laneEnd[std::size_t(k)] + 4 && x + w / 2 < laneLimit[std::size_t(k)]) {
                TPanSpotLabel l;
                l.Spot = i;
                l.Lane = k;
                l.X = x;
                l.Box = QRectF(QPointF(x - w / 2, y), QPointF(x + w / 2, y + 13.8));
                placed.push_back(l);
                // Without moving the lane's end here, the next spot could be placed over this
                // label. The next one must begin more than 4 beyond it.
                laneEnd[std::size_t(k)] = x + w / 2;
                break;
            }
        }
    }
    return placed;
}

namespace {

// Colours are ARGB with alpha in the top byte; the old alpha is discarded. AAlpha is expected
// within 0..0xFF: 0xFF3366CC with 0x78 gives 0x783366CC.
std::uint32_t WithAlpha(std::uint32_t AArgb, std::uint32_t AAlpha)
{
    return (AArgb & 0x00FFFFFFu) | (AAlpha << 24);
}

// Weights 55 % border and 45 % text per channel, always opaque: 200 and 100 give 155. The input
// alphas are ignored.
std::uint32_t Mix(std::uint32_t ABorder, std::uint32_t AText)
{
    std::uint32_t out = 0xFF000000u;
    for (int shift : {16, 8, 0}) {
        const double b = double((ABorder >> shift) & 0xFF), t = double((AText >> shift) & 0xFF);
        const auto c = std::uint32_t(ClampLo<std::int64_t>(RoundHalfEven(0.55 * b + 0.45 * t), 0, 255));
        out |= c << shift;
    }
    return out;
}

} // namespace

TPanSpotLabelColors SpotLabelColors(const QString& ABand, std::int64_t AFreqHz, bool AIsLight)
{
    // A caller without a band name still gets band colours, derived from the frequency in kHz.
    const QString band = ABand.isEmpty() ? Model::BandActivity::BandFromFrequencyKHz(double(AFreqHz) / 1000.0) : ABand;
    const Model::Theme::TChipColors chip = Model::Theme::GetBandChipColors(!AIsLight, band);
    TPanSpotLabelColors c;
    if (AIsLight) {
        c.Text = chip.Text;
        c.Fill = 0xF2FFFFFF;
        c.Outline = WithAlpha(chip.Border, 0xDC);
        c.Leader = WithAlpha(chip.Text, 0x66);
    } else {
        c.Text = Mix(chip.Border, chip.Text);
        c.Fill = 0xE60B1120;
        c.Outline = WithAlpha(chip.Border, 0xBC);
        c.Leader = WithAlpha(chip.Border, 0x78);
    }
    return c;
}

// Format characters, such as zero-width and text-direction marks, go as well as control
// characters, since they could disturb how the label reads. A call without either is returned
// unchanged, avoiding a rebuild.
QString SpotLabelText(const QString& ACallsign)
{
    const auto isControl = [](QChar ACh) {
        return ACh.category() == QChar::Other_Control || ACh.category() == QChar::Other_Format;
    };
    if (std::none_of(ACallsign.begin(), ACallsign.end(), isControl))
        return ACallsign;
    QString out;
    out.reserve(ACallsign.size());
    for (const QChar ch : ACallsign)
        if (!isControl(ch))
            out.append(ch);
    return out;
}

// ---- the wheel

int StepSpanPreset(int ACurrentPreset, bool ANarrower)
{
    // The preset numbers are not in order of width, so stepping moves through positions in this
    // table, widest first. From 0, narrower gives 6 and then 5; from 1, narrower stays at 1. An
    // unknown preset is treated as position 0, so narrower gives 6 and wider gives 0.
    static constexpr std::array<int, 7> kOrder = {0, 6, 5, 4, 3, 2, 1};
    const auto at = std::find(kOrder.begin(), kOrder.end(), ACurrentPreset);
    const int pos = at == kOrder.end() ? 0 : int(at - kOrder.begin());
    const int next = ClampLo(pos + (ANarrower ? 1 : -1), 0, int(kOrder.size()) - 1);
    return kOrder[std::size_t(next)];
}

} // namespace Model::PanSpots
