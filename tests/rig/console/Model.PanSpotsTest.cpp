// The panadapter card's spot and pointer rules: overlays from the filtered feed
// and the store, the pointer's frequency with its grid, snap radius and the
// precedence of spots over peaks, the label lanes beside the status box, the
// label colours and the wheel's span order.
#include "Model.PanSpots.h"

#include "Model.Theme.h"

#include <gtest/gtest.h>

using namespace Model::PanSpots;

namespace {

TBandSpot Spot(const QString& ACall, double AKHz, const QString& ABand = QString())
{
    TBandSpot s;
    s.Callsign = ACall;
    s.FrequencyKHz = AKHz;
    s.Band = ABand;
    s.Mode = QStringLiteral(" CW ");
    s.Source = QStringLiteral(" POTA");
    return s;
}

TSdrBandSpotOverlay Overlay(const char* ACall, std::int64_t AHz)
{
    TSdrBandSpotOverlay o;
    o.Callsign = QString::fromLatin1(ACall);
    o.FreqHz = AHz;
    o.Band = QStringLiteral("20m");
    return o;
}

TPanView View(std::int64_t AStart, std::int64_t AEnd)
{
    return Model::PanRender::PanView(AStart, AEnd, 0, 0, 0);
}

// A 1000 px plot at x 100: one pixel is a thousandth of the span.
const QRectF KPlot(100, 10, 1000, 300);

double XOf(std::int64_t AHz, const TPanView& AView)
{
    return Model::PanRender::PanFreqToX(AHz, AView, KPlot);
}

} // namespace

TEST(PanSpotOverlays, FilteredFeedDropsNearDuplicatesAndStopsAt320)
{
    struct
    {
        const char* Name;
        QList<TBandSpot> Spots;
        int Want;
    } const cases[] = {
        {"same call 500 Hz apart", {Spot("Q9ZZZ", 14074.0), Spot("Q9ZZZ", 14074.5)}, 1},
        {"same call 600 Hz apart", {Spot("Q9ZZZ", 14074.0), Spot("q9zzz", 14074.6)}, 1},
        {"same call 1000 Hz apart", {Spot("Q9ZZZ", 14074.0), Spot("Q9ZZZ", 14075.0)}, 2},
        {"other calls at one frequency", {Spot("Q9ZZZ", 14074.0), Spot("Q9AAA", 14074.0)}, 2},
        {"no call, no frequency", {Spot("  ", 14074.0), Spot("Q9ZZZ", 0), Spot("Q9ZZZ", -3)}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(int(FilteredSpotOverlays(c.Spots).size()), c.Want) << c.Name;

    const auto o = FilteredSpotOverlays({Spot(" q9zzz ", 14074.0004), Spot("Q9YYY", 7074.0, QStringLiteral(" 40m "))});
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o[0].Callsign, QStringLiteral("Q9ZZZ"));
    EXPECT_EQ(o[0].FreqHz, 14074000);
    EXPECT_EQ(o[0].Band, QStringLiteral("20m")) << "the band of the frequency when the spot has none";
    EXPECT_EQ(o[0].Mode, QStringLiteral("CW"));
    EXPECT_EQ(o[0].Source, QStringLiteral("POTA"));
    EXPECT_EQ(o[1].Band, QStringLiteral("40m"));

    QList<TBandSpot> many, stored;
    for (int i = 0; i < 500; ++i)
        many.append(Spot(QStringLiteral("Q%1").arg(i), 14000 + i));
    EXPECT_EQ(FilteredSpotOverlays(many).size(), 320u);
    // The store's spots: at most 64 and no duplicate rule.
    for (int i = 0; i < 100; ++i)
        stored.append(Spot(QStringLiteral("Q9ZZZ"), 14074));
    EXPECT_EQ(StoredSpotOverlays(stored).size(), 64u);
}

TEST(PanPointer, GridRadiusAndSnapping)
{
    struct
    {
        std::int64_t Span;
        std::int64_t Grid, Radius;
    } const spans[] = {
        {10000, 10, 250},     {100000, 10, 850},   {120000, 10, 1020}, {120001, 50, 1020},
        {450000, 50, 3500}, {450001, 100, 3500}, {2000000, 100, 3500},
    };
    for (const auto& s : spans) {
        EXPECT_EQ(PanGridHz(s.Span), s.Grid) << s.Span;
        EXPECT_EQ(PanSnapRadiusHz(s.Span), s.Radius) << s.Span;
    }

    const std::vector<TSdrBandSpotOverlay> spots = {Overlay("Q9ZZZ", 14050300)};
    const std::vector<TSdrSignalPeak> peaks = {{14060333, -40}};
    struct TCase
    {
        const char* Name;
        std::int64_t Start, End;
        std::int64_t PointerHz; // where the pointer is
        bool SnapAllowed;
        std::int64_t Step;
        std::int64_t Want;
        const char* Call; // "" no spot
        bool Snapped;
    };
    const TCase cases[] = {
        {"spot 300 Hz away on a 100 kHz view", 14000000, 14100000, 14050000, true, 0, 14050300, "Q9ZZZ", true},
        {"Shift: the pointer on the 10 Hz grid", 14000000, 14100000, 14050000, false, 0, 14050000, "", false},
        {"a 500 Hz step rounds the spot", 14000000, 14100000, 14050000, true, 500, 14050500, "Q9ZZZ", true},
        {"a 500 Hz step rounds the pointer", 14000000, 14100000, 14050200, false, 500, 14050000, "", false},
        {"beyond the 850 Hz radius", 14000000, 14100000, 14049400, true, 0, 14049400, "", false},
        {"a peak, cut down to the grid", 14000000, 14100000, 14060000, true, 0, 14060330, "", true},
        {"2 MHz view: 3500 Hz radius reaches", 13000000, 15000000, 14046800, true, 0, 14050300, "Q9ZZZ", true},
        {"2 MHz view: 3600 Hz does not", 13000000, 15000000, 14046700, true, 0, 14046700, "", false},
        {"10 kHz view: 250 Hz reaches", 14045000, 14055000, 14050050, true, 0, 14050300, "Q9ZZZ", true},
        {"10 kHz view: 260 Hz does not", 14045000, 14055000, 14050040, true, 0, 14050040, "", false},
        {"a spot outside the view is not snapped to", 14050310, 14150310, 14050310, true, 0, 14050310, "", false},
    };
    for (const TCase& c : cases) {
        TPanMapInput in;
        in.View = View(c.Start, c.End);
        in.Plot = KPlot;
        in.Spots = &spots;
        in.Peaks = &peaks;
        in.SnapAllowed = c.SnapAllowed;
        in.TuneStepHz = c.Step;
        const TPanMapResult r = MapPanXToFrequency(XOf(c.PointerHz, in.View), in);
        EXPECT_EQ(r.FreqHz, c.Want) << c.Name;
        EXPECT_EQ(r.SpotCall, QString::fromLatin1(c.Call)) << c.Name;
        EXPECT_EQ(r.Snapped, c.Snapped) << c.Name;
    }
}

TEST(PanPointer, SpotsComeBeforePeaksAndTheLaterOfEqualOnesWins)
{
    const TPanView v = View(14000000, 14100000);
    // Equally near on either side: the later in the list.
    const std::vector<TSdrBandSpotOverlay> spots = {Overlay("Q9AAA", 14049800), Overlay("Q9BBB", 14050200),
                                                    Overlay("Q9CCC", 14049800)};
    const std::vector<TSdrSignalPeak> peaks = {{14050010, -30}};
    TPanMapInput in;
    in.View = v;
    in.Plot = KPlot;
    in.Spots = &spots;
    in.Peaks = &peaks;
    const TPanMapResult r = MapPanXToFrequency(XOf(14050000, v), in);
    EXPECT_EQ(r.SpotCall, QStringLiteral("Q9CCC"));
    EXPECT_EQ(r.FreqHz, 14049800);
    // Without spots the peak; at the pointer's own frequency a peak snaps nothing.
    in.Spots = nullptr;
    EXPECT_EQ(MapPanXToFrequency(XOf(14050000, v), in).FreqHz, 14050010);
    const std::vector<TSdrSignalPeak> here = {{14050000, -30}};
    in.Peaks = &here;
    EXPECT_FALSE(MapPanXToFrequency(XOf(14050000, v), in).Snapped);
    // Outside the plot the pointer maps to its edges.
    EXPECT_EQ(MapPanXToFrequency(KPlot.left() - 50, in).FreqHz, 14000000);
    EXPECT_EQ(MapPanXToFrequency(KPlot.right() + 50, in).FreqHz, 14100000);
}

TEST(PanSpotLabels, LanesLimitsAndCaps)
{
    // S as a compact card's spectrum on the plot: lanes at 15, 31.5 and 48 px.
    const QRectF S(KPlot.left(), KPlot.top(), KPlot.width(), 156);
    const TPanView v = View(14000000, 14100000);
    TPanLabelInput in;
    in.View = v;
    in.Plot = KPlot;
    in.Spectrum = S;
    in.LaneStart = S.left() + 3;
    in.TextWidth = [](const QString& AText) { return 7.0 * AText.size(); }; // "Q9ZZZ" → 45 px label

    // 25 spots 3.5 kHz (35 px) apart, all of which would fit: 24, the highest left out.
    std::vector<TSdrBandSpotOverlay> spots;
    for (int i = 0; i < 25; ++i)
        spots.push_back(Overlay("Q9ZZZ", 14003000 + 3500 * i));
    const auto labels = LayoutSpotLabels(spots, in);
    ASSERT_EQ(labels.size(), 24u);
    EXPECT_EQ(labels.back().Spot, 23);
    for (std::size_t a = 0; a < labels.size(); ++a) {
        EXPECT_GE(labels[a].Lane, 0);
        EXPECT_LT(labels[a].Lane, 3);
        EXPECT_GE(labels[a].Box.bottom(), labels[a].Box.top());
        for (std::size_t b = a + 1; b < labels.size(); ++b)
            EXPECT_FALSE(labels[a].Box.intersects(labels[b].Box)) << a << " and " << b;
        // Lane 0 stays left of the share kept for the status box.
        if (labels[a].Lane == 0) {
            EXPECT_LT(labels[a].Box.right(), S.right() - 330 - 6);
        }
    }

    // Four spots at one place fill the three lanes and are left out; one that
    // fits further right is still drawn.
    const std::vector<TSdrBandSpotOverlay> crowd = {Overlay("Q9A", 14010000), Overlay("Q9B", 14010100),
                                                    Overlay("Q9C", 14010200), Overlay("Q9D", 14010300),
                                                    Overlay("Q9E", 14040000)};
    const auto placed = LayoutSpotLabels(crowd, in);
    ASSERT_EQ(placed.size(), 4u);
    EXPECT_EQ(placed[2].Lane, 2);
    EXPECT_EQ(placed[3].Spot, 4) << "the later spot that fits";

    // Expanded: four lanes and up to 36 labels; a status box wider than its
    // share pushes lane 0's limit left.
    in.Expanded = true;
    std::vector<TSdrBandSpotOverlay> dense;
    for (int i = 0; i < 60; ++i)
        dense.push_back(Overlay("Q9Z", 14000500 + 1000 * i));
    const auto expanded = LayoutSpotLabels(dense, in);
    EXPECT_EQ(expanded.size(), 36u);
    EXPECT_TRUE(std::any_of(expanded.begin(), expanded.end(), [](const TPanSpotLabel& L) { return L.Lane == 3; }));
    in.StatusBoxLeft = S.left() + 200;
    for (const auto& l : LayoutSpotLabels(dense, in))
        if (l.Lane == 0) {
            EXPECT_LT(l.Box.right(), S.left() + 200 - 4);
        }

    // A 200-character call or one with control characters: a label of at most
    // 120 px, the text without the controls.
    in.Expanded = false;
    in.StatusBoxLeft = 1e300;
    const std::vector<TSdrBandSpotOverlay> odd = {
        {QString(200, QLatin1Char('W')), 14030000, QStringLiteral("20m"), {}, {}},
        {QStringLiteral("Q9\n\x1b[2JX"), 14060000, QStringLiteral("20m"), {}, {}}};
    const auto oddLabels = LayoutSpotLabels(odd, in);
    ASSERT_EQ(oddLabels.size(), 2u);
    EXPECT_DOUBLE_EQ(oddLabels[0].Box.width(), kMaxSpotLabelWidth);
    EXPECT_EQ(SpotLabelText(odd[1].Callsign), QStringLiteral("Q9[2JX"));

    // No room for a lane above the spectrum's bottom margin: nothing.
    in.Spectrum = QRectF(S.left(), S.top(), S.width(), 30);
    EXPECT_TRUE(LayoutSpotLabels(spots, in).empty());
}

TEST(PanSpotLabels, ColoursFromTheBandChip)
{
    const auto darkChip = Model::Theme::GetBandChipColors(true, QStringLiteral("20m"));
    const auto lightChip = Model::Theme::GetBandChipColors(false, QStringLiteral("20m"));
    const auto light = SpotLabelColors(QStringLiteral("20m"), 14074000, true);
    EXPECT_EQ(light.Text, lightChip.Text);
    EXPECT_EQ(light.Fill, 0xF2FFFFFFu);
    EXPECT_EQ(light.Outline, (lightChip.Border & 0xFFFFFFu) | 0xDC000000u);
    EXPECT_EQ(light.Leader, (lightChip.Text & 0xFFFFFFu) | 0x66000000u);
    const auto dark = SpotLabelColors(QString(), 14074000, false); // band from the frequency
    EXPECT_EQ(dark.Fill, 0xE60B1120u);
    EXPECT_EQ(dark.Outline, (darkChip.Border & 0xFFFFFFu) | 0xBC000000u);
    EXPECT_EQ(dark.Leader, (darkChip.Border & 0xFFFFFFu) | 0x78000000u);
    const auto channel = [](std::uint32_t A, int AShift) { return int((A >> AShift) & 0xFF); };
    for (int shift : {16, 8, 0})
        EXPECT_NEAR(channel(dark.Text, shift), 0.55 * channel(darkChip.Border, shift) + 0.45 * channel(darkChip.Text, shift),
                    0.5);
    EXPECT_EQ(dark.Text >> 24, 0xFFu);
    EXPECT_NE(SpotLabelColors(QStringLiteral("40m"), 0, false).Outline, dark.Outline);
}

TEST(PanWheel, SpanOrder)
{
    struct
    {
        int From;
        bool Narrower;
        int Want;
    } const cases[] = {
        {0, true, 6},  // whole band → 2.0 MHz
        {1, true, 1},  // 50 kHz stays
        {1, false, 2}, // 50 kHz → 100 kHz
        {0, false, 0}, // whole band stays
        {5, true, 4},  // 1.0 MHz → 500 kHz
        {9, true, 6},  // outside the order: from whole band
    };
    for (const auto& c : cases)
        EXPECT_EQ(StepSpanPreset(c.From, c.Narrower), c.Want) << c.From << (c.Narrower ? " up" : " down");
}
