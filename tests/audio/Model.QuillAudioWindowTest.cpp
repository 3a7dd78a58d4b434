// The audio bridge window's rules: the layout formulas, the scope's rectangles,
// axes, tags and handles, the faders' gain edits, the meter rows and the pill.
#include "Model.QuillAudioWindow.h"

#include <gtest/gtest.h>

using namespace Model::QuillAudioWindow;

// Checks the window's geometry and text rules as plain functions, with no window opened. A window
// size goes in and a set of rectangles comes out; pointer positions and gains are turned into
// frequencies, handles, levels or labels. Exact numbers are tested at the sizes and positions
// where a rule switches, and general conditions such as containment and order at a few ordinary
// sizes. Rectangles inside a card are relative to that card, while the cards themselves are placed
// in window coordinates.
TEST(QuillAudioWindowLayout, FormulasAtTheSizesThatMatter)
{
    // The columns hang together. At 1060x680, R is 1060 - 20 = 1040, and the EQ width is 1040 -
    // 292 - 8 = 740. Scope and lower height share H - 208, here 472 = 174 + 298; once the scope
    // reaches 260, further height goes to the lower part. A window below 920x610 is laid out as if
    // it had that size.
    struct TCase
    {
        int W, H;
        int R, Tx, Eq, Scope, Lower, Dnr, RxGain;
    } cases[] = {
        {920, 610, 900, 282, 610, 152, 250, 96, 66},    // the minimum: compact DNR and gain combos
        {1060, 680, 1040, 292, 740, 174, 298, 114, 82}, // the design size
        {979, 700, 959, 282, 669, 181, 311, 114, 82},   // TX card narrow below 980
        {980, 916, 960, 292, 660, 259, 449, 114, 82},
        {980, 917, 960, 292, 660, 260, 449, 114, 82},   // the scope's maximum
        {1400, 1200, 1380, 292, 1080, 260, 732, 114, 82},
        {700, 500, 900, 282, 610, 152, 250, 96, 66},    // below the minimum: the formulas' floors
    };
    for (const TCase& c : cases)
    {
        const TQuillAudioLayout L = LayoutQuillAudioWindow(QSize(c.W, c.H));
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H);
        EXPECT_EQ(L.R, c.R);
        EXPECT_EQ(L.TxWidth, c.Tx);
        EXPECT_EQ(L.EqWidth, c.Eq);
        EXPECT_EQ(L.ScopeHeight, c.Scope);
        EXPECT_EQ(L.LowerHeight, c.Lower);
        EXPECT_EQ(L.Dnr.width(), c.Dnr);
        EXPECT_EQ(L.RxGain.width(), c.RxGain);
        EXPECT_EQ(L.TxCard.width(), c.Tx);
        EXPECT_EQ(L.ScopeCard.height(), c.Scope);
    }
}

TEST(QuillAudioWindowLayout, ControlsStayInsideTheirCardsAndDoNotOverlap)
{
    for (QSize size : {QSize(920, 610), QSize(1060, 680), QSize(1600, 1000)})
    {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const TQuillAudioLayout L = LayoutQuillAudioWindow(size);
        // Moved to the origin because the control rectangles count from the card's own corner, not
        // from the window's.
        const QRect routing(QPoint(0, 0), L.RoutingCard.size());
        const QRect rows[] = {L.StartStop, L.Mode, L.RxIn, L.SpkOut, L.Rescan};
        for (std::size_t i = 0; i < std::size(rows); ++i)
        {
            EXPECT_TRUE(routing.contains(rows[i])) << i;
            // The first control has no left neighbour, so the comparison starts with the second.
            if (i > 0)
            {
                EXPECT_LE(rows[i - 1].right(), rows[i].left()) << i;
            }
        }
        const QRect second[] = {L.MicIn, L.TxOut, L.PttMethod, L.ComPort, L.FeedRec};
        for (std::size_t i = 0; i < std::size(second); ++i)
        {
            EXPECT_TRUE(routing.contains(second[i])) << i;
            if (i > 0)
            {
                EXPECT_LE(second[i - 1].right(), second[i].left()) << i;
            }
        }
        const QRect tx(QPoint(0, 0), L.TxCard.size());
        for (const QRect& r : {L.MicGain, L.TxDrive, L.Gate, L.TxPresence, L.MuteOnTx, L.Meters, L.Ptt, L.AbortTx})
            EXPECT_TRUE(tx.contains(r));
        // From top to bottom the order is mute switch, meters, push-to-talk; the meters must keep
        // at least 80 pixels between the two.
        EXPECT_LE(L.Meters.bottom(), L.Ptt.top());
        EXPECT_LE(L.MuteOnTx.bottom(), L.Meters.top());
        EXPECT_GE(L.Meters.height(), 80);
        const QRect toolbar(QPoint(0, 0), L.EqToolbar.size());
        for (const QRect& r : {L.Preset, L.Flat, L.SavePreset, L.Bypass, L.Dnr, L.Anf, L.QrnLim, L.RxGain})
            EXPECT_TRUE(toolbar.contains(r));
        EXPECT_LE(L.Ptt.right(), L.AbortTx.left());
        // Eight faders with 6-pixel gaps inside the strip; the strip inside the EQ card.
        EXPECT_EQ(L.Band[1].left() - L.Band[0].right(), 7);
        EXPECT_LE(L.Band[7].right(), L.Bands.width());
        EXPECT_LE(L.Bands.bottom(), L.LowerHeight);
        EXPECT_LE(L.EqCard.right(), L.TxCard.left());
        // The cards leave at least 10 pixels free at the window's right edge.
        EXPECT_LE(L.TxCard.right(), size.width() - 10);
        EXPECT_LE(L.ScopeCard.bottom(), L.EqCard.top());
        EXPECT_LE(L.EqCard.bottom(), L.Footer.top());
    }
}

TEST(QuillAudioScope, RectanglesAxesTagsAndHandles)
{
    // A card narrower than the minimum keeps the minimum sizes.
    const QRectF rta = ScopeRtaRect(QSizeF(100, 40));
    EXPECT_EQ(rta, QRectF(QPointF(36, 25), QPointF(162, 69)));
    const QRectF curve = ScopeCurveRect(QSizeF(1000, 200));
    EXPECT_EQ(curve, QRectF(QPointF(576, 25), QPointF(964, 179)));

    // Extreme levels land exactly on the plot's edge, so a trace does not leave its rectangle.
    EXPECT_DOUBLE_EQ(DbfsToRtaY(rta, -5), rta.top());
    EXPECT_DOUBLE_EQ(DbfsToRtaY(rta, -120), rta.bottom());
    EXPECT_DOUBLE_EQ(DbToCurveY(curve, 30), curve.top());
    EXPECT_DOUBLE_EQ(DbToCurveY(curve, -40), curve.bottom());
    EXPECT_DOUBLE_EQ(BinToX(curve, 199), curve.right());

    // Tags stay inside the plot near its edges.
    EXPECT_DOUBLE_EQ(HpfTagRect(curve, curve.right() - 3).left(), curve.right() - 48);
    EXPECT_DOUBLE_EQ(LpfTagRect(curve, curve.left() + 5).left(), curve.left() + 2);

    const QSizeF card(1000, 200);
    const double xh = FreqToX(curve, 160);
    const double xl = FreqToX(curve, 2800);
    // A handle is caught up to 14 pixels away, limit included, so 14.5 misses. A pointer at y 10
    // is above the plot, whose top is 25, and counts as outside even directly over the handle.
    struct TCase
    {
        double X, Y;
        int Hpf, Lpf;
        TScopeDragTarget Want;
        bool Outside;
    } cases[] = {{xh + 14, 100, 160, 2800, sdtHpf, false},
                 {xh + 14.5, 100, 160, 2800, sdtNone, false},
                 {xl - 14, 100, 160, 2800, sdtLpf, false},
                 {FreqToX(curve, 300), 100, 250, 350, sdtHpf, false}, // both near: HPF wins
                 {xh, 10, 160, 2800, sdtNone, true},
                 {curve.right(), 100, 160, 4000, sdtNone, true}}; // right edge exclusive
    for (const TCase& c : cases)
    {
        // Set anew for each row, as the hit test reports it through a reference beside its return
        // value.
        bool outside = false;
        EXPECT_EQ(ScopeHitTest(card, c.X, c.Y, c.Hpf, c.Lpf, outside), c.Want) << c.X;
        EXPECT_EQ(outside, c.Outside) << c.X;
    }
    std::int32_t hpf = 160, lpf = 1000;
    // The high-pass stops at its own upper limit of 600, well before it comes within 200 Hz of the
    // low-pass at 1000.
    ApplyScopeDrag(sdtHpf, 3000, hpf, lpf);
    EXPECT_EQ(hpf, 600);
    hpf = 300;
    lpf = 1000;
    ApplyScopeDrag(sdtHpf, ScopeDragFrequency(card, curve.right() + 50), hpf, lpf);
    EXPECT_EQ(hpf, 600);
    // The high-pass is still 600 from the drag before, so the low-pass cannot go below 600 + 200 =
    // 800. The handle being dragged gives way, not the other one.
    ApplyScopeDrag(sdtLpf, 100, hpf, lpf);
    EXPECT_EQ(lpf, 800);
    // A drag may leave the plot; beyond the left edge the frequency stays at 0 and does not go
    // negative.
    EXPECT_EQ(ScopeDragFrequency(card, curve.left() - 9), 0);

    EXPECT_EQ(NotchText(false, 700), QStringLiteral("ANF Off"));
    EXPECT_EQ(NotchText(true, 50), QStringLiteral("ANF On"));
    // Halves go down to the even number here: 1012.5 shows as 1012, and 4.25 dB in the line below
    // as 4.2. The reduction is passed as a positive amount and shown with a minus.
    EXPECT_EQ(NotchText(true, 1012.5f), QStringLiteral("ANF 1012Hz"));
    EXPECT_EQ(ScopeInfoLine(160, 2800, 4.25f, QStringLiteral("ANF On")),
              QStringLiteral("HPF 160 | LPF 2800 | DNR -4.2dB | ANF On"));
    EXPECT_EQ(FreqGridLabel(0), QStringLiteral("0"));
    EXPECT_EQ(FreqGridLabel(3), QStringLiteral("1.5k"));
}

TEST(QuillAudioFaders, GainEditsFollowTheirGridsAndLimits)
{
    const QSizeF panel(69, 160);
    const TFaderGeometry g = FaderGeometry(panel);
    EXPECT_DOUBLE_EQ(g.Y1, 113);
    // The travel runs from y 45 at +12 dB down to y 113 at -12 dB; a larger y means less gain.
    EXPECT_DOUBLE_EQ(FaderGainFromY(panel, 45), 12);
    EXPECT_DOUBLE_EQ(FaderGainFromY(panel, g.Y1), -12);
    // The snap to zero is a rule of its own: on the 0.5 dB grid alone, 0.3 would become 0.5.
    EXPECT_DOUBLE_EQ(FaderGainFromY(panel, g.GainToY(0.3)), 0); // snaps to 0 dB
    EXPECT_DOUBLE_EQ(FaderGainFromY(panel, g.GainToY(5.2)), 5);   // the 0.5 dB grid
    EXPECT_DOUBLE_EQ(FaderGainFromY(panel, g.GainToY(-7.3)), -7.5);
    EXPECT_DOUBLE_EQ(FaderNudge(11.5, 2.0), 12);
    // A nudge adds the step and then rounds to the grid: 0.3 + 0.5 = 0.8 becomes 1.0. The wheel
    // only adds and limits, so the same input stays 0.8.
    EXPECT_DOUBLE_EQ(FaderNudge(0.3, 0.5), 1.0);
    EXPECT_DOUBLE_EQ(FaderWheel(0.3, 0.5), 0.8);
    EXPECT_DOUBLE_EQ(FaderWheel(-11.8, -2.0), -12);
    EXPECT_EQ(FaderPressKind(panel, 19), fpNudgeUp);
    EXPECT_EQ(FaderPressKind(panel, 39), fpNudgeUp);
    EXPECT_EQ(FaderPressKind(panel, 40), fpDrag);
    // The lower zone is measured from the panel's bottom, so it moves with the height: at 160
    // high, y 119 nudges down but y 140 already drags.
    EXPECT_EQ(FaderPressKind(panel, 160 - 41), fpNudgeDown);
    EXPECT_EQ(FaderPressKind(panel, 160 - 20), fpDrag);
    QStringList scale;
    for (int t : {12, 6, 0, -6, -12})
        scale << FaderScaleLabel(t);
    EXPECT_EQ(scale.join(u' '), QStringLiteral("+12 +6 0 -6 -12"));
    EXPECT_EQ(FaderLevelColor(3, true, true), 0xFF64748Bu);
    EXPECT_EQ(FaderLevelColor(0.05, false, false), 0xFF475569u);
}

TEST(QuillAudioMeters, RowsTextsAndPill)
{
    EXPECT_EQ(MeterValueText(-90), QStringLiteral("-inf"));
    // The choice of "-inf" looks at the level itself, not at the rounded text: -89.6 also rounds
    // to -90 but is still shown as a number.
    EXPECT_EQ(MeterValueText(-89.6f), QStringLiteral("-90dB"));
    EXPECT_EQ(MeterValueText(-3.4f), QStringLiteral("-3dB"));
    const QSizeF panel(262, 110);
    // These two levels lie close on either side of the point where the bar begins to show.
    EXPECT_LE(MeterRowGeometry(panel, 0, -71.3f).Fill, 0.01);
    EXPECT_GT(MeterRowGeometry(panel, 0, -71.0f).Fill, 0.01);
    const TMeterRow r3 = MeterRowGeometry(panel, 3, 0);
    EXPECT_DOUBLE_EQ(r3.Bar.right(), r3.Track.right());
    // Rows start 6 pixels down and are 24.5 apart, so row 3 begins at 79.5.
    EXPECT_DOUBLE_EQ(r3.Label.top(), 6 + 3 * 24.5);

    // The flags are ranked. The first wins over all others, then the second; the fourth matters
    // only when both are off, which gives the paused text. The last row shows that the fifth flag
    // alone leaves the bridge off.
    EXPECT_EQ(StatePill(true, true, true, false, true).Text, QStringLiteral("ON AIR TX (PC MIC)"));
    EXPECT_EQ(StatePill(false, true, true, false, true).Text, QStringLiteral("RX LIVE (EQ BYPASS)"));
    EXPECT_EQ(StatePill(false, true, false, true, false).Text, QStringLiteral("RX EQ LIVE"));
    const TPillLook paused = StatePill(false, false, false, true, false);
    EXPECT_EQ(paused.Text, QStringLiteral("PAUSED (DIGITAL)"));
    EXPECT_EQ(paused.Fill, 0xFFFEF3C7u);
    EXPECT_EQ(StatePill(false, false, false, false, true).Text, QStringLiteral("AUDIO BRIDGE OFF"));

    const int steps[] = {60, 80, 100};
    // At 70 both 60 and 80 are 10 away and the earlier entry is kept; at 71 the distances are 11
    // and 9, so 80 wins.
    EXPECT_EQ(NearestIndex(steps, 3, 70), 0); // a tie: the lower index
    EXPECT_EQ(NearestIndex(steps, 3, 71), 1);
    // Qt widgets read a single ampersand in a label as a shortcut mark and hide it, so it has to
    // be doubled to be seen.
    EXPECT_EQ(EscapeAmpersands(QStringLiteral("Mic & Line")), QStringLiteral("Mic && Line"));
}
