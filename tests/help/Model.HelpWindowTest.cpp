// The help window's arithmetic and texts: control places for a client width, the
// article height from its text lengths, the comparison columns, and the rich
// text of the article and the spotlight with topic texts escaped.
#include "Model.HelpWindow.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace Model::HelpWindow;

TEST(HelpWindowLayout, PlacesForDesignAndNarrowWidths)
{
    // The first four members are the inputs and the rest are expected results. Reader 200 in the
    // 600 case is raised to 320, so the dismiss button sits at 320 - 104 = 216, just as 742 - 104
    // gives 638 in the first case.
    struct TCase
    {
        int Width, Reader, Controls, Related;
        QRect Pill, Search, Clear, Shortcuts, Track, Dismiss, Close, Status;
        int TitleW, SpotHdrW, ArticleW;
        // Buttons start at 92 and lie 6 apart. With 728 for the controls, 728 - 102 = 626 is
        // shared out; a share above 240 is cut to 240, as in the wide case, where two buttons
        // would otherwise get 696 each.
        std::vector<QRect> Buttons;
        // The columns take 25 percent, 21 percent and the rest of g. In the wide case g = 1472,
        // the first two are capped at 210 and 175, and 1472 - 210 - 175 = 1087 remains. When the
        // lower limits apply, the sum may exceed g: 130 + 115 + 180 = 425 against 340.
        std::array<int, 3> Columns;
    };
    const TCase cases[] = {
        // 1080 wide: pill round(334.8) = 335; search 324; reader 742.
        {1080, 742, 728, 3, QRect(729, 14, 335, 30), QRect(384, 8, 324, 30), QRect(714, 8, 62, 30),
         QRect(782, 8, 96, 30), QRect(888, 11, 182, 24), QRect(638, 6, 74, 24), QRect(968, 7, 96, 32),
         QRect(16, 12, 944, 22), 701, 618, 714,
         // (626 - 12) / 3 = 204
         {QRect(92, 4, 204, 26), QRect(302, 4, 204, 26), QRect(512, 4, 204, 26)},
         // g = 700: 175, 147, 378
         {175, 147, 378}},
        // Below the minimum the window lays out as 820: pill 254; the combo and the
        // search box give 60 so the check box ends inside the window.
        {600, 200, 100, 1, QRect(550, 14, 254, 30), QRect(324, 8, 124, 30), QRect(454, 8, 62, 30),
         QRect(522, 8, 96, 30), QRect(628, 11, 182, 24), QRect(216, 6, 74, 24), QRect(708, 7, 96, 32),
         QRect(16, 12, 684, 22), 522, 196, 280,
         {QRect(92, 4, 240, 26)},
         // g = 340: round(85) = 85 -> 130, round(71.4) = 71 -> 115, rest 95 -> 180
         {130, 115, 180}},
        // Wide: pill capped at 360, columns capped.
        {2000, 1600, 1500, 2, QRect(1624, 14, 360, 30), QRect(384, 8, 1244, 30), QRect(1634, 8, 62, 30),
         QRect(1702, 8, 96, 30), QRect(1808, 11, 182, 24), QRect(1496, 6, 74, 24), QRect(1888, 7, 96, 32),
         QRect(16, 12, 1864, 22), 1596, 1476, 1572,
         {QRect(92, 4, 240, 26), QRect(338, 4, 240, 26)},
         {210, 175, 1087}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Width);
        const THelpWindowLayout L = LayoutHelpWindow({c.Width, c.Reader, c.Controls, c.Related});
        EXPECT_EQ(L.ContextPill, c.Pill);
        EXPECT_EQ(L.TitleWidth, c.TitleW);
        EXPECT_EQ(L.Search, c.Search);
        EXPECT_EQ(L.ClearSearch, c.Clear);
        EXPECT_EQ(L.Shortcuts, c.Shortcuts);
        EXPECT_EQ(L.TrackActive, c.Track);
        EXPECT_EQ(L.DismissSpotlight, c.Dismiss);
        EXPECT_EQ(L.SpotlightHeaderWidth, c.SpotHdrW);
        EXPECT_EQ(L.ArticleTitleWidth, c.ArticleW);
        EXPECT_EQ(L.RelatedButtons, c.Buttons);
        EXPECT_EQ(L.ControlColumns, c.Columns);
        EXPECT_EQ(L.Close, c.Close);
        EXPECT_EQ(L.Status, c.Status);
        // QRect::right() is x + width - 1, so the check box at 888 with width 182 ends at 1069,
        // within 1080 - 10. The maximum repeats the 820 floor of the layout.
        EXPECT_LE(L.TrackActive.right(), std::max(820, c.Width) - 10);
        // The category combo starts at 192 and is followed by a gap of 8, so it is 184 wide
        // normally and 124 in the narrow case. Combo and search box must move together.
        EXPECT_EQ(L.CategoryWidth + 192 + 8, L.Search.x());
    }
    // From 916 on, the full-width row as it stands.
    const THelpWindowLayout at916 = LayoutHelpWindow({916, 600, 600, 1});
    // The search box takes the width less 756, here 160. At 820 that would leave 64, and the 60
    // taken from the combo brings it to 124.
    EXPECT_EQ(at916.Search, QRect(384, 8, 160, 30));
    EXPECT_EQ(at916.TrackActive, QRect(724, 11, 182, 24));
    EXPECT_TRUE(LayoutHelpWindow({1080, 742, 728, 0}).RelatedButtons.empty());
}

TEST(HelpWindowLayout, ArticleHeightFromTextLengths)
{
    // Width 700: W = 672, c = 93.33; overview 300 -> 4 + 5 lines; steps 100 and
    // 200 -> 3 + 4; tip 50 -> 2: 18 lines.
    TArticleInput in{700, 500, 300, {100, 200}, {50}, false};
    // The article fills the scroll box less 12, so 500 gives 488 and the shorter text does not
    // decide.
    EXPECT_EQ(LayoutArticleHeight(in), 488) << "max(488, 18 x 21.5 + 32 = 419)";
    // Now 300 - 12 = 288 is below the text height, and the text decides.
    in.ScrollBoxHeight = 300;
    EXPECT_EQ(LayoutArticleHeight(in), 419);
    // With a comparison table below, the allowance added to the lines drops from 32 to 24.
    in.HasComparison = true;
    EXPECT_EQ(LayoutArticleHeight(in), 411) << "18 x 21.5 + 24";
    // Narrow: W = 280, c = 38.9; one line floor of 34 characters never applies here.
    TArticleInput small{100, 50, 0, {}, {}, true};
    // An empty overview still counts its five fixed lines.
    EXPECT_EQ(LayoutArticleHeight(small), 132) << "5 lines -> 107.5 + 24 = 131.5, half to even";
    // The label is 28 narrower than its reader, but at least 280.
    EXPECT_EQ(ArticleLabelWidth(100), 280);
    EXPECT_EQ(ArticleLabelWidth(1000), 972);
}

TEST(HelpWindowLayout, ComparisonColumnsAreWeightedAndNeverNarrowerThan1356)
{
    const std::vector<int> base = {180, 128, 136, 130, 148, 148, 236, 250};
    // 700 - 36 = 664 is less than the sum of the base widths, so they are used unscaled.
    EXPECT_EQ(ComparisonColumnWidths(700, 8), base);
    EXPECT_EQ(std::accumulate(base.begin(), base.end(), 0), 1356);
    const std::vector<int> wide = ComparisonColumnWidths(2748, 8); // avail 2712: factor 2
    EXPECT_EQ(wide, (std::vector<int>{360, 256, 272, 260, 296, 296, 472, 500}));
    // Only the eight-column table is shown with weights; here the columns are equal, (1000 - 36) /
    // 4 = 241.
    EXPECT_EQ(ComparisonColumnWidths(1000, 4), (std::vector<int>(4, 241)));
    // 640 / 3 is rounded down, so the three columns total 639; the 1356 minimum belongs to the
    // eight-column table.
    EXPECT_EQ(ComparisonColumnWidths(300, 3), (std::vector<int>(3, 213))) << "avail at least 640";
    // An equal share would be 764 / 6 = 127, which is raised to 150 per column.
    EXPECT_EQ(ComparisonColumnWidths(800, 6), (std::vector<int>(6, 150)));
    EXPECT_TRUE(ComparisonColumnWidths(800, 0).empty());
}

TEST(HelpWindowText, ArticlePiecesInOrderWithTopicTextsEscaped)
{
    Model::Help::THelpTopic t;
    t.Overview = QStringLiteral("Use <b>bold</b> & more");
    t.WorkflowSteps = {QStringLiteral("First"), QStringLiteral("Second <x>")};
    t.TipsAndNotes = {QStringLiteral("Tip & trick")};
    // In order: headings, overview and step text, tip text, and the star before a tip.
    const TArticleColors colors{QStringLiteral("#111111"), QStringLiteral("#222222"), QStringLiteral("#333333"),
                                QStringLiteral("#38BDF8")};
    const QString html = BuildArticleHtml(t, colors);
    EXPECT_TRUE(html.startsWith(QStringLiteral("<font color=\"#111111\"><b>OVERVIEW</b></font><br>"
                                               "<font color=\"#222222\">Use &lt;b&gt;bold&lt;/b&gt; &amp; more</font><br><br>")))
        << html.toStdString();
    const qsizetype how = html.indexOf(QStringLiteral("HOW TO USE (STEP BY STEP)"));
    const qsizetype one = html.indexOf(QStringLiteral("<b>1.</b>"));
    const qsizetype two = html.indexOf(QStringLiteral("<font color=\"#222222\">Second &lt;x&gt;</font>"));
    const qsizetype tips = html.indexOf(QStringLiteral("OPERATING TIPS &amp; NOTES"));
    const qsizetype tip = html.indexOf(QStringLiteral("<font color=\"#333333\">Tip &amp; trick</font>"));
    // indexOf returns -1 for a missing piece, so starting the chain at how > 0 also proves that
    // every piece was found.
    EXPECT_TRUE(how > 0 && how < one && one < two && two < tips && tips < tip) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<font color=\"#38BDF8\"><b>*</b></font>")));

    Model::Help::THelpTopic bare;
    bare.Overview = QStringLiteral("x");
    // A topic without steps or tips must leave out those headings too, not show them over nothing.
    EXPECT_FALSE(BuildArticleHtml(bare, colors).contains(QStringLiteral("HOW TO USE")));
    EXPECT_FALSE(BuildArticleHtml(bare, colors).contains(QStringLiteral("TIPS")));

    EXPECT_EQ(SpotlightBodyHtml("#1", "A<b>", "#2", "does & that"),
              "<font color=\"#1\"><b>A&lt;b&gt;:</b></font>&nbsp; <font color=\"#2\">does &amp; that</font>");
    // Without a control name the colon and the space after it go as well.
    EXPECT_EQ(SpotlightBodyHtml("#1", "", "#2", "Decoded CW."), "<font color=\"#2\">Decoded CW.</font>");
    EXPECT_EQ(SpotlightHeaderText("Split"), "SELECTED CONTROL SPOTLIGHT  |  Split");
    EXPECT_EQ(SpotlightHeaderText(""), "SELECTED CONTROL SPOTLIGHT");
    EXPECT_EQ(ContextStatusText("RIG > VFO", true, "Split"), "Context resolved: RIG > VFO -> Control \"Split\"");
    EXPECT_EQ(ContextStatusText("RIG > VFO", true, ""),
              "Context resolved: RIG > VFO -> the control under the pointer");
    EXPECT_EQ(ContextStatusText("RIG > VFO", false, ""),
              "Context resolved: RIG > VFO  (Press F1 over any control for control-level spotlight)");
    // A caption of blanks counts as none and gives the default with the row count; a real caption
    // is trimmed and shown without the count.
    EXPECT_EQ(ComparisonHeaderText("  ", 11), "COMPARISON TABLE (11)");
    EXPECT_EQ(ComparisonHeaderText(" T ", 11), "T");
    EXPECT_TRUE(TrackSettingIsOn("1"));
    EXPECT_TRUE(TrackSettingIsOn("yes"));
    EXPECT_FALSE(TrackSettingIsOn("0"));
}

} // namespace
