/*
 * Turns a solar report, a view of the service's state and a card rectangle into a finished layout
 * of texts, rectangles and font sizes, without drawing anything. SolarCardLayout is the main path:
 * it picks size classes from the width and height, then calls CountdownText, BuildSolarTiles and
 * SolarFooterText with the matching flags. The tiles carry a TValueColor instead of a real colour,
 * which ValueColor resolves for the dark or light palette, and SolarConditionColors does the same
 * for condition words. The functions share only constant tables, so equal input gives equal
 * output.
 */
#include "Model.SolarCard.h"

#include "Model.Numbers.h"
#include "Model.Text.h"

#include <algorithm>

namespace Model::SolarCard {

using Model::Numbers::ClampLo;
using Model::Text::TrimLow;
using Model::Text::UpperAscii;

namespace {

// The values are positional: they must follow the field order of TSolarColors, from CardFill to
// Red, and KLight must keep the same order.
constexpr TSolarColors KDark{0xFF131C2E, 0xFF334155, 0xFF0B1324, 0xFF283852, 0xFF93C5FD, 0xFF94A3B8,
                             0xFFFFFFFF, 0xFF34D399, 0xFF38BDF8, 0xFFF59E0B, 0xFFEF4444};
constexpr TSolarColors KLight{0xFFFFFFFF, 0xFF94A3B8, 0xFFF8FAFC, 0xFFCBD5E1, 0xFF1E3A8A, 0xFF475569,
                              0xFF0F172A, 0xFF059669, 0xFF0284C7, 0xFFF59E0B, 0xFFEF4444};

struct TConditionRow
{
    // Compared with upper-cased text, so it must be in capitals itself.
    const char* Word;
    TPillColors Dark, Light;
};
// Row order is match priority: a text such as "Fair to good" takes the GOOD colours, because that
// row is tried first.
constexpr TConditionRow KConditions[] = {
    {"GOOD", {0xFF064E3B, 0xFF34D399, 0xFFECFDF5}, {0xFFDCFCE7, 0xFF16A34A, 0xFF14532D}},
    {"FAIR", {0xFF78350F, 0xFFFBBF24, 0xFFFEF3C7}, {0xFFFEF3C7, 0xFFD97706, 0xFF78350F}},
    {"POOR", {0xFF7F1D1D, 0xFFF87171, 0xFFFEE2E2}, {0xFFFEE2E2, 0xFFDC2626, 0xFF7F1D1D}},
};
constexpr TPillColors KNeutralDark{0xFF1E293B, 0xFF475569, 0xFFCBD5E1};
constexpr TPillColors KNeutralLight{0xFFE2E8F0, 0xFF94A3B8, 0xFF334155};

QString OrDash(const QString& AText)
{
    return AText.isEmpty() ? QStringLiteral("--") : AText;
}

// Whole numbers only: "150.2" is not one and counts as 0.
std::int64_t IntOrZero(const QString& AText)
{
    return Model::Numbers::ParseInt64(TrimLow(AText)).value_or(0);
}

} // namespace

// The reference points to a constant with static lifetime, so it may be kept.
const TSolarColors& SolarColors(bool AIsDark)
{
    return AIsDark ? KDark : KLight;
}

TPillColors SolarConditionColors(const QString& ACondition, bool AIsDark)
{
    const QString u = UpperAscii(TrimLow(ACondition));
    for (const auto& row : KConditions)
        if (u.contains(QLatin1String(row.Word)))
            return AIsDark ? row.Dark : row.Light;
    return AIsDark ? KNeutralDark : KNeutralLight;
}

TAlphaColor ValueColor(TValueColor AColor, bool AIsDark)
{
    const TSolarColors& c = SolarColors(AIsDark);
    switch (AColor) {
    case TValueColor::Green:
        return c.Green;
    case TValueColor::Blue:
        return c.Blue;
    case TValueColor::Amber:
        return c.Amber;
    case TValueColor::Red:
        return c.Red;
    case TValueColor::Strong:
        // Strong leaves the switch for the final return, which also covers a value outside the
        // enumeration.
        break;
    }
    return c.Strong;
}

QString CountdownText(const TSolarServiceView& AService, bool ANarrow)
{
    if (AService.HasService && AService.IsBusy)
        return ANarrow ? QStringLiteral("...") : QStringLiteral("Updating...");
    // Without a service the text is a fixed "10:00". Otherwise 125 seconds gives "02:05"; two
    // digits are a minimum width, so 6000 gives "100:00".
    const int seconds = AService.HasService ? std::max(0, AService.SecondsUntilRefresh) : 600;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The tile order must match TileRects, since SolarCardLayout pairs the two by index. Colours come
// from parsed or trimmed copies, while the tiles show the report's own text, or "--" when it is
// empty.
std::array<TSolarTile, 6> BuildSolarTiles(const TSolarWeatherReport& r, bool ANarrow)
{
    using C = TValueColor;
    const std::int64_t sfi = IntOrZero(r.SolarFlux);
    const std::int64_t a = IntOrZero(r.AIndex);
    // K is read as a decimal, unlike the whole-number SFI and A, so "4.67" stays below 5 and turns
    // Amber.
    const double k = Model::Numbers::ParseDouble(TrimLow(r.KIndex)).value_or(0);
    const QString x = UpperAscii(TrimLow(r.XRay));
    const QString m = UpperAscii(TrimLow(r.GeomagField));
    const QString aText = OrDash(r.AIndex);
    // A missing A index falls through to Green, not to a warning colour.
    const bool aKnown = aText != QLatin1String("--");

    std::array<TSolarTile, 6> t;
    t[0] = {QStringLiteral("SFI"), OrDash(r.SolarFlux), sfi >= 120 ? C::Green : sfi >= 90 ? C::Blue : C::Strong};
    t[1] = {QStringLiteral("SN"), OrDash(r.SunspotNumber), C::Blue};
    t[2] = {ANarrow ? QStringLiteral("A") : QStringLiteral("A-IDX"), aText,
            (aKnown && a >= 30)   ? C::Red
            : (aKnown && a >= 16) ? C::Amber
                                  : C::Green};
    t[3] = {ANarrow ? QStringLiteral("K") : QStringLiteral("K-IDX"), OrDash(r.KIndex),
            k >= 5 ? C::Red : k >= 4 ? C::Amber : C::Green};
    // Only the leading class letter counts: "M1.2" is Red, "C3.4" Amber, and anything else, a
    // missing value included, Green.
    t[4] = {ANarrow ? QStringLiteral("XR") : QStringLiteral("X-RAY"), OrDash(r.XRay),
            (x.startsWith(u'X') || x.startsWith(u'M')) ? C::Red
            : x.startsWith(u'C')                       ? C::Amber
                                                       : C::Green};
    TSolarTile mag{QStringLiteral("MAG"), QString(), C::Strong};
    // The worst condition is tested first, so a mixed text such as "quiet to unsettled" shows UNST
    // in Amber and not QUIET.
    if (m.contains(QLatin1String("STORM"))) {
        mag.Value = QStringLiteral("STORM");
        mag.Color = C::Red;
    } else if (m.contains(QLatin1String("ACT")) || m.contains(QLatin1String("UNSET"))) {
        mag.Value = m.contains(QLatin1String("ACT")) ? QStringLiteral("ACTV") : QStringLiteral("UNST");
        mag.Color = C::Amber;
    } else if (m.contains(QLatin1String("QUIET"))) {
        mag.Value = QStringLiteral("QUIET");
        mag.Color = C::Green;
    } else {
        // An unrecognised text is shown by its first five characters in the Strong colour.
        mag.Value = r.GeomagField.isEmpty() ? QStringLiteral("--") : r.GeomagField.left(5);
    }
    if (ANarrow)
        mag.Value = mag.Value.left(3);
    t[5] = mag;
    return t;
}

QString SolarFooterText(const TSolarWeatherReport& r, const TSolarServiceView& AService, bool ANarrow, bool ASmall)
{
    // A valid report wins over LastError, so a failed refresh does not hide data already held.
    if (r.IsValid) {
        if (ANarrow)
            return QStringLiteral("6m:%1 \u2022 N:%2").arg(r.Es6mStatus, r.SignalNoise);
        if (ASmall)
            return QStringLiteral("6m:%1  \u2022  Noise:%2  \u2022  %3").arg(r.Es6mStatus, r.SignalNoise, r.SourceName);
        // All texts go in through one arg call, so a "%1" inside a feed text is not taken for a
        // placeholder.
        return QStringLiteral("6m Es: %1  \u2022  Aurora: %2  \u2022  Noise: %3  \u2022  %4")
            .arg(r.Es6mStatus, r.AuroraStatus, r.SignalNoise, r.UpdatedText.isEmpty() ? r.SourceName : r.UpdatedText);
    }
    if (AService.HasService && !AService.LastError.isEmpty())
        return ANarrow ? QStringLiteral("Solar offline")
                       : QStringLiteral("Solar feed offline (") + AService.LastError + QStringLiteral(") - Click Refresh");
    return ANarrow ? QStringLiteral("Loading solar WX...")
                   : QStringLiteral("Fetching solar-terrestrial & HF band conditions (10m cycle)...");
}

// Callers must check HasBody before using tiles or footer, and HasBandRows before using Bands; the
// skipped members keep their defaults.
TSolarCardLayout SolarCardLayout(const QRectF& ACard, const TSolarWeatherReport& AReport,
                                 const TSolarServiceView& AService)
{
    TSolarCardLayout c;
    const double w = ACard.width(), h = ACard.height();
    const double l = ACard.left(), t = ACard.top(), r = ACard.right(), b = ACard.bottom();
    c.Narrow = w < 295;
    c.Small = w < 370;
    c.Short = h < 165;
    const bool n = c.Narrow, s = c.Small, sh = c.Short;
    // Narrow is tested before small because every narrow card is also small: a width of 280 sets
    // both.
    auto pick = [n, s](double ANarrow, double ASmall, double ANormal) { return n ? ANarrow : s ? ASmall : ANormal; };
    const double p = n ? 6 : 8;
    const double g = n ? 3 : 4;

    c.Title = n   ? QStringLiteral("BAND CONDITIONS")
              : s ? QStringLiteral("BAND COND & SOLAR WX")
                  : QStringLiteral("BAND CONDITIONS & SOLAR WEATHER");
    c.TitleFont = pick(8.8, 9.6, 10.8);
    c.TitleRect = QRectF(QPointF(l + 7, t + 4), QPointF(r - (n ? 96 : 134), t + 25));
    c.Countdown = CountdownText(AService, n);
    c.CountdownFont = n ? 7.8 : 8.6;
    c.CountdownRect = QRectF(QPointF(r - (n ? 100 : 138), t + 4), QPointF(r - (n ? 56 : 68), t + 25));
    c.HasBody = h >= 95;
    if (!c.HasBody)
        return c;

    const double th = ClampLo((h - 48) * 0.26, 26.0, 42.0);
    // Six tiles and five gaps fill the width inside the padding: at width 400, (400 - 16 - 20) / 6
    // is about 60.7 each.
    const double tw = (w - 2 * p - 5 * g) / 6;
    for (int i = 0; i < 6; ++i)
        c.TileRects[i] = QRectF(l + p + i * (tw + g), t + 28, tw, th);
    c.Tiles = BuildSolarTiles(AReport, n);
    c.TileLabelFont = n ? 6.8 : sh ? 7.2 : 7.8;
    c.TileValueFont = n ? 8 : (sh || s) ? 8.8 : 10.2;

    const double f = sh ? 15 : 19;
    const double start = t + 28 + th + 4;
    // The rows end 2 above the footer's top edge. At height 200 the tiles are 39.52 high, the span
    // is 106.48 and the pitch 26.62.
    const double span = (b - f - 3) - start;
    c.HasBandRows = span > 36;
    if (c.HasBandRows) {
        const double pitch = span / 4;
        const double rowH = std::max(12.0, pitch - 2.5);
        const double bandCol = pick(46, 64, 78);
        // The 6 covers 2 after the band column and 3 between the pills; the night pill gets the
        // last 1. At width 400 the day pill is 150 wide, the night pill 151.
        const double pillW = (w - 2 * p - bandCol - 6) / 2;
        // Reached only on narrow cards, below a width of 216, where (216 - 64) / 2 is exactly 76.
        const bool tight = pillW < 76;
        for (int i = 0; i < 4; ++i) {
            const auto& band = AReport.HfBands[static_cast<std::size_t>(i)];
            TSolarBandRow& row = c.Bands[static_cast<std::size_t>(i)];
            const double top = start + i * pitch;
            row.Band = band.BandRange;
            if (n) {
                // Drops each "m" and puts one back at the end, so "80m-40m" becomes "80-40m".
                row.Band.remove(u'm');
                row.Band += u'm';
            }
            row.BandRect = QRectF(l + p, top, bandCol, rowH);
            row.BandFont = n ? 7.5 : sh ? 8.2 : 9.2;
            const double dayLeft = l + p + bandCol + 2;
            row.DayPill = QRectF(QPointF(dayLeft, top + 0.5), QPointF(dayLeft + pillW, top + rowH - 0.5));
            row.NightPill = QRectF(QPointF(dayLeft + pillW + 3, top + 0.5), QPointF(r - p, top + rowH - 0.5));
            row.PillFont = tight ? 7.2 : sh ? 7.6 : 8.5;
            row.DayText = (tight ? QStringLiteral("D:") : QStringLiteral("DAY: ")) + UpperAscii(band.DayCond);
            row.NightText = (tight ? QStringLiteral("N:") : QStringLiteral("NIGHT: ")) + UpperAscii(band.NightCond);
        }
    }
    c.Footer = SolarFooterText(AReport, AService, n, s);
    c.FooterFont = n ? 7.2 : sh ? 7.6 : 8.4;
    c.FooterRect = QRectF(QPointF(l + p, b - f - 1), QPointF(r - p, b - 2));
    return c;
}

} // namespace Model::SolarCard
