/*
 * Checks the computed geometry of the main window and its rig deck without creating a window. The
 * MainLayout tests feed a client size and options to ComputeMainLayout, the RigDeckLayout tests
 * feed card sizes straight to LayoutRigDeck; both look up controls by name in the resulting plan.
 * Most cases sit on either side of a breakpoint or at a bound, with the expected pixels written
 * out. One sweep over many sizes uses CheckPlan to find controls that overlap or leave their
 * parent.
 */
#include "Model.MainLayout.h"

#include <QHash>
#include <QString>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

using namespace Model::MainLayout;
using Model::RigDeckLayout::LayoutRigDeck;
using Model::RigDeckLayout::TRigDeckInput;

namespace {

// The default ratio of -1 stands for no saved ratio, so the panadapter height follows from the
// usable height.
TMainLayout Layout(int AWidth, int AHeight, double APanRatio = -1, bool AStrip = false)
{
    TMainLayoutInput in;
    in.ClientWidth = AWidth;
    in.ClientHeight = AHeight;
    in.PanHeightRatio = APanRatio;
    in.AdapterStripVisible = AStrip;
    return ComputeMainLayout(in);
}

// A missing control fails the test by name but yields a null rectangle, so the remaining checks
// still run instead of dereferencing null.
QRect Bounds(const TLayoutPlan& APlan, const char* AName)
{
    const TPlacedControl* c = APlan.Find(AName);
    EXPECT_TRUE(c) << AName;
    return c ? c->Bounds : QRect();
}

// The last placing entry of each control (entries that only restyle carry no bounds).
std::map<std::string, const TPlacedControl*> Placed(const TLayoutPlan& APlan)
{
    // The pointers lead into the plan's own entries, so the plan must outlive this map.
    std::map<std::string, const TPlacedControl*> placed;
    for (const TPlacedControl& c : APlan.Controls())
        if (!c.Bounds.isNull())
            placed[c.Name] = &c;
    return placed;
}

// Every placed control lies inside its parent (pages: ASize) and no two
// siblings overlap. AHidden names controls that are not shown (with their children).
std::string CheckPlan(const TLayoutPlan& APlan, const QSize& APage, const std::vector<std::string>& AHidden)
{
    // Works in parent coordinates: each control is compared with its parent's size and then with
    // its siblings. The faults are collected in one text, so a single failure lists them together;
    // an empty text means none.
    auto placed = Placed(APlan);
    for (const TPlacedControl& c : APlan.Controls())
        if (c.Visible && !*c.Visible)
            placed.erase(c.Name);
    for (const std::string& h : AHidden)
        placed.erase(h);
    std::string faults;
    std::map<std::string, std::vector<const TPlacedControl*>> siblings;
    for (const auto& [name, c] : placed) {
        const std::string parent = c->Parent;
        QSize area = APage;
        // The two pages are the roots of the tree, so their size comes from the caller and not
        // from a placed entry.
        if (parent != "tabRigControl" && parent != "tabContactLog") {
            auto it = placed.find(parent);
            if (it == placed.end())
                continue; // inside a hidden or unplaced parent
            area = it->second->Bounds.size();
        }
        // Bounds are relative to the parent, so its area starts at 0, 0. A control flush with the
        // edge still counts as inside.
        if (!QRect(QPoint(0, 0), area).contains(c->Bounds))
            faults += name + " outside " + parent + "; ";
        siblings[parent].push_back(c);
    }
    // Takes each pair once. Neighbours that only touch pass: a control 10 wide at 0 covers pixels
    // 0 to 9, so one starting at 10 does not intersect it.
    for (const auto& [parent, list] : siblings)
        for (std::size_t i = 0; i < list.size(); ++i)
            for (std::size_t j = i + 1; j < list.size(); ++j)
                if (list[i]->Bounds.intersects(list[j]->Bounds))
                    faults += std::string(list[i]->Name) + " overlaps " + list[j]->Name + "; ";
    return faults;
}

} // namespace

TEST(MainLayout, ASmallClientIsLaidOutAtTheDesignMinimum)
{
    const TMainLayout small = Layout(800, 600);
    const TMainLayout min = Layout(996, 724);
    EXPECT_EQ(small.LayoutWidth, 996);
    EXPECT_EQ(small.LayoutHeight, 724);
    // This is not the 600 passed in as client height: the usable height is the raised 724 less
    // 124, just as 824 gives 700 and 1100 gives 976 in the tests below.
    EXPECT_EQ(small.UsableHeight, 600);
    // Equal totals could hide a shifted control, so the plans are compared control by control.
    for (const TPlacedControl& c : min.Plan.Controls())
        EXPECT_EQ(Bounds(small.Plan, c.Name), Bounds(min.Plan, c.Name)) << c.Name;
}

TEST(MainLayout, WidthBreakpointsSwitchTheToolbars)
{
    // Pairs of widths one pixel apart: the panadapter toolbar stops being compact at 1220, the rig
    // toolbar stops being narrow at 1300. Between them only the first has widened.
    struct TCase
    {
        int Width;
        bool Narrow, Compact;
        int Engine, Model, PanDevice, PanStatus;
    } cases[] = {
        {1219, true, true, 64, 120, 108, 176},
        {1220, true, false, 64, 120, 142, 200},
        {1299, true, false, 64, 120, 142, 200},
        {1300, false, false, 84, 166, 142, 200},
    };
    for (const TCase& c : cases) {
        const TMainLayout l = Layout(c.Width, 900);
        EXPECT_EQ(l.NarrowToolbar, c.Narrow) << c.Width;
        EXPECT_EQ(l.CompactPanToolbar, c.Compact) << c.Width;
        EXPECT_EQ(Bounds(l.Plan, "cmbRigEngine").width(), c.Engine) << c.Width;
        EXPECT_EQ(Bounds(l.Plan, "cmbRigModel").width(), c.Model) << c.Width;
        EXPECT_EQ(Bounds(l.Plan, "cmbPanDevice").width(), c.PanDevice) << c.Width;
        EXPECT_EQ(Bounds(l.Plan, "lblPanStatus").width(), c.PanStatus) << c.Width;
        for (const char* label : {"lblRigEngine", "lblRigPoll"}) {
            const TPlacedControl* e = l.Plan.Find(label);
            // Has to be an ASSERT, because the next line dereferences both the entry and its
            // optional Visible.
            ASSERT_TRUE(e && e->Visible);
            EXPECT_EQ(*e->Visible, !c.Narrow) << label << " at " << c.Width;
        }
    }
    // Wide: the labels stand between the combos, 4 lower and 22 high.
    const TMainLayout wide = Layout(1300, 900);
    // The first combo ends at 94, the label runs from 100 to 140 and the next combo starts at 142.
    EXPECT_EQ(Bounds(wide.Plan, "cmbRigEngine"), QRect(10, 10, 84, 30));
    EXPECT_EQ(Bounds(wide.Plan, "lblRigEngine"), QRect(100, 14, 40, 22));
    EXPECT_EQ(Bounds(wide.Plan, "cmbRigModel"), QRect(142, 10, 166, 30));
    EXPECT_EQ(Bounds(wide.Plan, "chkRigExtMeters").y(), 13);
    // Hangs from the right edge: 1300 - 10 - 138 = 1152, which leaves 10 free after the pill.
    EXPECT_EQ(Bounds(wide.Plan, "recRigStatusPill"), QRect(1300 - 10 - 138, 10, 138, 30));
}

TEST(MainLayout, TheShortVariantBelowSevenHundredUsablePixels)
{
    // Usable height is the client height less 124, so 823 gives 699 and is short while 824 gives
    // 700 and is not. With the banner, 864 - 124 - 41 = 699 is short again.
    struct TCase
    {
        int Height;
        bool BannerVisible;
        bool Short;
        int Toolbar, DeckTop, DeckHeight;
    } cases[] = {
        {823, false, true, 42, 46, 196},
        {824, false, false, 50, 56, 220},
        {864, false, false, 50, 56, 220},
        {864, true, true, 42, 46, 196}, // a 41-pixel banner takes its height from the usable height
    };
    for (const TCase& c : cases) {
        TMainLayoutInput in;
        in.ClientWidth = 1280;
        in.ClientHeight = c.Height;
        in.WarnBannerVisible = c.BannerVisible;
        // Set in every case, shown or not: the third case proves that a hidden banner takes no
        // height.
        in.WarnBannerHeight = 41;
        const TMainLayout l = ComputeMainLayout(in);
        EXPECT_EQ(l.Short, c.Short) << c.Height;
        EXPECT_EQ(Bounds(l.Plan, "recRigToolbar").height(), c.Toolbar) << c.Height;
        EXPECT_EQ(Bounds(l.Plan, "lytRigTopDeck").y(), c.DeckTop) << c.Height;
        EXPECT_EQ(Bounds(l.Plan, "lytRigTopDeck").height(), c.DeckHeight) << c.Height;
    }
}

TEST(MainLayout, PanadapterAndMetersHeightsFollowTheUsableHeightOrTheSavedRatio)
{
    // Without a ratio the share depends on the variant: 127.2 of 600 is 21.2 %, 185.5 of 700 is
    // 26.5 %. With one it is taken of the usable height: 600 x 0.54 = 324 and 976 x 0.54 = 527.04,
    // so 527.
    struct TCase
    {
        int Height;
        double Ratio;
        bool Strip;
        int Pan, Meters;
        double Saved;
    } cases[] = {
        {724, -1, false, 127, 101, 127},    // U 600, short: round(127.2), round(100.8)
        {724, -1, true, 163, 101, 127},     // the settings strip adds 36
        {1100, -1, false, 232, 164, 232},   // tall, both at their upper bounds
        {824, -1, false, 186, 140, 186},    // U 700: 185.5 rounds to 186; 136.5 to 136, raised to 140
        {724, 0.54, false, 324, 101, 324},  // upper max(140, 350)
        {724, 0.10, false, 127, 101, 127},  // below 0.14: no saved ratio
        {724, 0.14, false, 120, 101, 120},  // round(84) raised to 120
        {1100, 0.54, false, 527, 164, 527}, // U 976: below its upper bound 666
    };
    for (const TCase& c : cases) {
        const TMainLayout l = Layout(1280, c.Height, c.Ratio, c.Strip);
        EXPECT_EQ(Bounds(l.Plan, "pnlRigPanadapterCard").height(), c.Pan) << c.Height << " " << c.Ratio;
        EXPECT_EQ(Bounds(l.Plan, "pnlRigMetersCard").height(), c.Meters) << c.Height;
        // Checked before the value is read below. The saved height leaves out the strip's 36: the
        // card is 163 high but 127 is saved, so showing the strip does not change the operator's
        // setting.
        ASSERT_TRUE(l.SavedPanHeight);
        EXPECT_DOUBLE_EQ(*l.SavedPanHeight, c.Saved) << c.Height << " " << c.Ratio;
    }

    // Expanded: the controller sizes the card; the rows keep their heights.
    TMainLayoutInput in;
    in.ClientWidth = 1280;
    in.ClientHeight = 724;
    in.PanExpanded = true;
    // Odd values that the normal calculation would not give at this size, so finding 400 and 150
    // again shows they were passed through.
    in.CurrentRows = {400, 150, 6, 8};
    const TMainLayout expanded = ComputeMainLayout(in);
    EXPECT_EQ(Bounds(expanded.Plan, "pnlRigPanadapterCard").height(), 400);
    EXPECT_EQ(Bounds(expanded.Plan, "pnlRigMetersCard").height(), 150);
    EXPECT_EQ(expanded.Rows.BottomDeckMargin, 8);
    // No height is offered for saving, so the expanded size cannot replace the one saved for the
    // normal view.
    EXPECT_FALSE(expanded.SavedPanHeight);
}

TEST(MainLayout, DeckWidthsFromTheRatiosWithTheKeypadFloorWinningAtTheMinimum)
{
    // The three widths add up to the client width less 40, and the log card takes what the others
    // leave. For 1280 the inner width is 1240: 0.33 gives 409, 0.305 gives 378 and 453 remain. At
    // 1024 the inner width is 984, so the display is capped at 984 - 640 = 344.
    struct TCase
    {
        int Width;
        double Tl, Tr;
        int Glass, Keypad, Log;
    } cases[] = {
        // T 972, inner 956: keypad round(291.6) below 338 and the upper bound 331: the floor wins.
        {996, 0.33, 0.305, 315, 338, 303},
        {1024, 0.58, 0.305, 344, 338, 302}, // VFO display capped at inner - 640
        {1280, 0.33, 0.305, 409, 378, 453},
        {1920, 0.18, 0.58, 338, 1090, 452},
    };
    for (const TCase& c : cases) {
        TMainLayoutInput in;
        in.ClientWidth = c.Width;
        in.ClientHeight = 900;
        in.TopLeftRatio = c.Tl;
        in.TopRightRatio = c.Tr;
        const TMainLayout l = ComputeMainLayout(in);
        EXPECT_EQ(Bounds(l.Plan, "pnlRigGlassDisplay").width(), c.Glass) << c.Width;
        EXPECT_EQ(Bounds(l.Plan, "pnlRigKeypad").width(), c.Keypad) << c.Width;
        EXPECT_EQ(Bounds(l.Plan, "pnlRigLogCard").width(), c.Log) << c.Width;
        // The deck figures must agree with the placed bounds, so both are compared with the same
        // expected numbers.
        EXPECT_DOUBLE_EQ(l.Deck.LogCardWidth, c.Log) << c.Width;
        EXPECT_DOUBLE_EQ(l.Deck.KeypadWidth, c.Keypad) << c.Width;
    }
    // Bottom deck: B = T - 12, activity 60 %, chart half the rest, solar the remainder.
    const TMainLayout l = Layout(1280, 900);
    // T is 1280 - 24 = 1256, so B is 1244. 60 % is 746.4, placed as 746; the remaining 498 split
    // into 249 and 249.
    EXPECT_EQ(Bounds(l.Plan, "pnlRigActivityCard").width(), 746);
    EXPECT_EQ(Bounds(l.Plan, "pnlRigChartCard").width(), 249);
    EXPECT_EQ(Bounds(l.Plan, "pnlRigSolarCard").width(), 249);
    EXPECT_DOUBLE_EQ(l.Deck.SolarCardWidth, 249);
}

TEST(MainLayout, TheContactLogEntryCardShrinksItsColumnsBelowTheDesignWidth)
{
    // E is the client width less 48, and the scale is (E - 24) / 1068. At 1140 that is 1068 /
    // 1068, the narrowest client with the full design widths.
    const TMainLayout wide = Layout(1140, 900); // E 1092: s = 1
    EXPECT_EQ(Bounds(wide.Plan, "edtLogPower"), QRect(1004, 52, 78, 32));
    EXPECT_EQ(Bounds(wide.Plan, "aniLogLoading"), QRect(244, 56, 22, 22));
    EXPECT_DOUBLE_EQ(wide.Plan.Find("btnLogPullRig")->FontSize, 12);
    const TMainLayout narrow = Layout(1024, 900); // E 976: s = 952 / 1068
    const double s = 952.0 / 1068;
    // Only x and width are scaled: 974 becomes 868 and 108 becomes 96, while the top of 172 and
    // the height of 34 stay.
    EXPECT_EQ(Bounds(narrow.Plan, "btnLogDelete"),
              QRect(int(std::nearbyint(974 * s)), 172, int(std::nearbyint(108 * s)), 34));
    EXPECT_EQ(Bounds(narrow.Plan, "aniLogLoading").size(), QSize(22, 22)); // not scaled
    EXPECT_DOUBLE_EQ(narrow.Plan.Find("btnLogPullRig")->FontSize, 11);
    // At 1900 the formula would exceed 1, so the same rectangle as at 1140 shows that the scale is
    // capped.
    EXPECT_EQ(Bounds(Layout(1900, 900).Plan, "edtLogPower"), QRect(1004, 52, 78, 32)); // never wider
}

TEST(MainLayout, NoControlOverlapsAnotherOrLeavesItsCardAtAnySize)
{
    // Widths across both breakpoints and heights across the short variant, with
    // and without the adapter strip and a saved panadapter ratio.
    int checked = 0;
    // 173 widths, 7 heights and 2 strip states make 2422 layouts. The step of 7 lands exactly on
    // 1220 and passes 1300 between 1297 and 1304.
    for (int w = 996; w <= 2200; w += 7)
        for (int h : {724, 768, 823, 824, 900, 1000, 1200})
            for (bool strip : {false, true}) {
                const TMainLayout l = Layout(w, h, strip ? 0.3 : -1, strip);
                // The loading indicators are treated as hidden, so lying over another control is
                // no fault for them.
                std::vector<std::string> hidden = {"aniRigLogLoading", "aniSolarLoading", "aniLogLoading"};
                if (!strip)
                    hidden.push_back("recPanAdapterCfg");
                const std::string faults = CheckPlan(l.Plan, QSize(l.LayoutWidth, l.UsableHeight), hidden);
                // Stops at the first bad size, since one broken rule would otherwise repeat its
                // message for hundreds of sizes.
                ASSERT_EQ(faults, "") << w << " x " << h << (strip ? " with strip" : "");
                ++checked;
            }
    // Guards the sweep itself: if the loops were cut down by mistake, the test would otherwise
    // pass with little checked.
    EXPECT_GT(checked, 1000);
}

TEST(RigDeckLayout, TextsAndFontsSwitchWithTheCardWidths)
{
    // Display texts switch between 384 and 385, the spaced keypad texts between 454 and 455. The
    // keypad font has steps of its own: at 454 it is already 9.8 while the texts are still the
    // short ones.
    struct TCase
    {
        double Glass, Keypad;
        const char *Mem, *Spot;
        double GlassFont;
        const char *Rit, *Select, *Eq, *Split;
        double KeyFont;
    } cases[] = {
        {384, 364, "+ Mem", "Spot", 8.5, "RIT", "A/B", "A=B", "SPL", 7.8},
        {385, 454, "+ Save Mem", "Spot Me", 9.2, "RIT0", "A/B", "A=B", "SPL", 9.8},
        {500, 455, "+ Save Mem", "Spot Me", 9.2, "RIT 0", "A / B", "A = B", "SPLIT", 9.8},
        {500, 424, "+ Save Mem", "Spot Me", 9.2, "RIT0", "A/B", "A=B", "SPL", 8.6},
    };
    for (const TCase& c : cases) {
        // The order of the values is log card width, deck height, keypad, solar card, activity
        // card and VFO display width. The tests below rely on it too.
        const TLayoutPlan p = LayoutRigDeck({400, 220, c.Keypad, 250, 600, c.Glass});
        EXPECT_STREQ(p.Find("btnVfoSaveMem")->Text, c.Mem);
        EXPECT_STREQ(p.Find("btnVfoSelfSpot")->Text, c.Spot);
        EXPECT_DOUBLE_EQ(p.Find("btnVfoSaveMem")->FontSize, c.GlassFont);
        EXPECT_STREQ(p.Find("btnRigRitZero")->Text, c.Rit) << c.Keypad;
        EXPECT_STREQ(p.Find("btnRigSelectVfo")->Text, c.Select) << c.Keypad;
        EXPECT_STREQ(p.Find("btnRigEqAB")->Text, c.Eq) << c.Keypad;
        EXPECT_STREQ(p.Find("btnRigSplit")->Text, c.Split) << c.Keypad;
        EXPECT_STREQ(p.Find("btnRigSwapAB")->Text, "A<>B");
        EXPECT_DOUBLE_EQ(p.Find("btnRigQsy")->FontSize, c.KeyFont) << c.Keypad;
    }
    // The VFO display's buttons hang from its right edge.
    const TLayoutPlan p = LayoutRigDeck({400, 220, 400, 250, 600, 384});
    // The save button spans 317 to 375, leaving 9 to the edge; the spot button spans 263 to 313,
    // leaving 4 between them.
    EXPECT_EQ(p.Find("btnVfoSaveMem")->Bounds, QRect(384 - 58 - 9, 32, 58, 20));
    EXPECT_EQ(p.Find("btnVfoSelfSpot")->Bounds, QRect(384 - 58 - 50 - 13, 32, 50, 20));

    // The longer header needs a card of at least 365, so 364 and 365 mark the switch.
    EXPECT_STREQ(LayoutRigDeck({400, 220, 400, 250, 364, 400}).Find("lblRigActivityHdr")->Text, "BAND ACTIVITY (15M)");
    EXPECT_STREQ(LayoutRigDeck({400, 220, 400, 250, 365, 400}).Find("lblRigActivityHdr")->Text,
                 "BAND ACTIVITY (LAST 15M)");
    // The button grows from 48 to 56 at a card width of 290, and its right margin stays 6: 235 +
    // 48 = 283 of 289, 228 + 56 = 284 of 290.
    EXPECT_EQ(LayoutRigDeck({400, 220, 400, 289, 600, 400}).Find("btnSolarRefresh")->Bounds,
              QRect(289 - 54, 4, 48, 21));
    EXPECT_EQ(LayoutRigDeck({400, 220, 400, 290, 600, 400}).Find("btnSolarRefresh")->Bounds,
              QRect(290 - 62, 4, 56, 21));
}

TEST(RigDeckLayout, AShortDeckUsesSmallerRowsAndTheKeypadKeepsItsRowPitch)
{
    // The two decks differ only in height, 220 against 209, so a difference in row height comes
    // from the short variant alone.
    const TLayoutPlan tall = LayoutRigDeck({420, 220, 420, 250, 600, 400});
    const TLayoutPlan low = LayoutRigDeck({420, 209, 420, 250, 600, 400});
    EXPECT_EQ(tall.Find("edtRigLogCallsign")->Bounds.height(), 26);
    EXPECT_EQ(low.Find("edtRigLogCallsign")->Bounds.height(), 24);
    EXPECT_EQ(tall.Find("edtRigFreqInput")->Bounds.height(), 28);
    EXPECT_EQ(low.Find("edtRigFreqInput")->Bounds.height(), 26);
    // Row pitch of the log card: (D - 24) / 4; captions 13 above their controls.
    EXPECT_EQ(tall.Find("lblRigLogName")->Bounds, QRect(8, 120, tall.Find("edtRigLogName")->Bounds.width(), 13));
    EXPECT_EQ(tall.Find("edtRigLogName")->Bounds.y(), 133);
    // Keypad rows: 28, then + r + 6, + r + 5, + r + 6; PTT spans both band lines.
    EXPECT_EQ(tall.Find("btnStepM100k")->Bounds.y(), 62);
    // With r = 28 the rows follow as 28 + 28 + 6 = 62, 62 + 28 + 5 = 95 and 95 + 28 + 6 = 129.
    EXPECT_EQ(tall.Find("cmbRigMode")->Bounds.y(), 95);
    EXPECT_EQ(tall.Find("btnBand160m")->Bounds.y(), 129);
    EXPECT_EQ(tall.Find("btnBand15m")->Bounds.y(), 160);
    // Ends 7 before the card's edge and reaches down to 186, past the start of the second band
    // line at 160.
    EXPECT_EQ(tall.Find("btnRigPtt")->Bounds, QRect(420 - 7 - 77, 129, 77, 57));
}

TEST(RigDeckLayout, LogCardFieldsKeepTheirMinimumsAndNarrowRowsFitTheCard)
{
    // 300: inner width 284, rows end at 8 + 284; the report row's minimums need
    // 320 and are narrowed to fit.
    const TLayoutPlan p300 = LayoutRigDeck({300, 220, 400, 250, 600, 400});
    // right() is the last pixel inside, hence the + 1 to get the end. The two bounds allow one
    // pixel lost to rounding: the rows may end at 291 or 292.
    for (const char* last : {"edtRigLogGrid", "edtRigLogRef"}) {
        EXPECT_LE(p300.Find(last)->Bounds.right() + 1, 8 + 284) << last;
        EXPECT_GE(p300.Find(last)->Bounds.right() + 1, 8 + 283) << last;
    }
    EXPECT_EQ(p300.Find("btnRigLogDelete")->Bounds.right() + 1, 8 + 284);
    EXPECT_LT(p300.Find("cmbRigLogBand")->Bounds.width(), 60);
    // Below 260 the inner width stays 244: the fields overflow the card rather
    // than shrink further.
    const TLayoutPlan p250 = LayoutRigDeck({250, 220, 400, 250, 600, 400});
    // The rows end at about 252 although the card is only 250 wide, which is the overflow
    // described above.
    EXPECT_GE(p250.Find("edtRigLogFreq")->Bounds.right() + 1, 8 + 243);
    EXPECT_LE(p250.Find("btnRigLogDelete")->Bounds.right() + 1, 8 + 244);
    EXPECT_GE(p250.Find("btnRigLogDelete")->Bounds.right() + 1, 8 + 243);
    // Wide enough: the designed widths as they are.
    const TLayoutPlan p500 = LayoutRigDeck({500, 220, 400, 250, 600, 400});
    EXPECT_EQ(p500.Find("cmbRigLogBand")->Bounds.width(), 85); // round(484 x 0.175)
    EXPECT_EQ(p500.Find("edtRigLogUtc")->Bounds.width(), 140);
    EXPECT_EQ(p500.Find("btnRigLogSave")->Bounds.width(), 72);
    // The font has steps at smaller card widths too: 11 at 500, 10 at 419 and 9.2 at 364.
    EXPECT_DOUBLE_EQ(p500.Find("btnRigLogSave")->FontSize, 11);
    EXPECT_DOUBLE_EQ(LayoutRigDeck({364, 220, 400, 250, 600, 400}).Find("btnRigLogSave")->FontSize, 9.2);
    EXPECT_DOUBLE_EQ(LayoutRigDeck({419, 220, 400, 250, 600, 400}).Find("btnRigLogSave")->FontSize, 10);
}

TEST(RigDeckLayout, ControlsNeverGetBelowSixteenByTwelve)
{
    Model::RigDeckLayout::TLayoutPlan plan;
    // The position is rounded, 2.5 to 2 and 3.5 to 4, and the size of 3 by 1 is raised to the
    // minimum.
    EXPECT_EQ(plan.Place("x", "p", 2.5, 3.5, 3, 1).Bounds, QRect(2, 4, 16, 12)); // halves to even
    // Zero sizes drive the width formulas to zero or below, so the minimum has to hold for
    // whatever they return.
    const TLayoutPlan tiny = LayoutRigDeck({0, 0, 0, 0, 0, 0});
    for (const TPlacedControl& c : tiny.Controls())
        if (!c.Bounds.isNull()) {
            EXPECT_GE(c.Bounds.width(), 16) << c.Name;
            EXPECT_GE(c.Bounds.height(), 12) << c.Name;
        }
}
