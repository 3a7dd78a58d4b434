// The editor's layout rules, at the sizes the design names.
#include "Model.RigIniEditorLayout.h"

#include <gtest/gtest.h>

using namespace Model::RigIniEditorLayout;

TEST(RigIniEditorLayout, CardsShareTheBodyWidth)
{
    struct TCase
    {
        int Width, Catalog, Guide, Editor;
    };
    // The two gaps of 10 belong to the sum: 336 + 480 + 764 + 20 = 1600. The 700 row expects the
    // same cards as the 980 row, so a narrower body is laid out as if it were 980 wide.
    for (const TCase& c : {TCase{1600, 336, 480, 764}, TCase{980, 252, 380, 328}, TCase{700, 252, 380, 328},
                           TCase{1236, 303, 451, 462}}) {
        const TBodyLayout l = LayoutBody(c.Width, 586);
        EXPECT_EQ(l.CatalogCard, QRect(0, 0, c.Catalog, 586)) << c.Width;
        EXPECT_EQ(l.GuideCard, QRect(c.Catalog + 10, 0, c.Guide, 586)) << c.Width;
        EXPECT_EQ(l.EditorCard, QRect(c.Catalog + c.Guide + 20, 0, c.Editor, 586)) << c.Width;
    }
}

TEST(RigIniEditorLayout, GuideAndEditorAtTheDesignHeight)
{
    const TBodyLayout l = LayoutBody(1600, 586);
    EXPECT_EQ(l.Explanation, QRect(12, 52, 456, 160)); // its block ends at 246
    EXPECT_EQ(l.UseAsciiEx, QRect(12, 218, 224, 26));
    EXPECT_EQ(l.UseBinaryEx, QRect(244, 218, 224, 26));
    EXPECT_EQ(l.Diagnostics.height(), 164);
    // The editor column from top to bottom: the source covers 30 to 388 (586 - 34 - 164 - 30 = 358
    // high), and the diagnostics start at 358 + 56 = 414 and end at 578, which leaves 8 below
    // them.
    EXPECT_EQ(l.Source, QRect(12, 30, 740, 586 - 34 - 164 - 30));
    EXPECT_EQ(l.Diagnostics.top(), l.Source.height() + 56);
    EXPECT_EQ(l.ReadFromIni, QRect(12, 550, 126, 28));
    EXPECT_EQ(l.ApplySection, QRect(146, 550, 322, 28));
    // The flags memo ends where the buttons begin, less the gap.
    EXPECT_LT(l.Flags.bottom(), l.ReadFromIni.top());
    EXPECT_EQ(l.ComposeValue.left(), 420);
    EXPECT_EQ(l.ValParam, QRect(270, l.ComposeValue.top(), 146, 26));
    // Short bodies count as 480 high.
    EXPECT_EQ(LayoutBody(1600, 300).CatalogCard.height(), 480);
}

TEST(RigIniEditorLayout, ToolbarAtTheMinimumWindow)
{
    const TToolbarLayout t = LayoutToolbar(1016);
    EXPECT_EQ(t.NewRig.left(), 918);
    // The template list takes what the button leaves: 576 + 334 = 910, then a gap of 8 before New
    // Rig at 918.
    EXPECT_EQ(t.Template, QRect(576, 10, 334, 30));
    EXPECT_EQ(t.SaveRig.left(), 886);
    EXPECT_EQ(t.CheckSyntax.left(), 764);
    EXPECT_EQ(t.OpenBackupsDir.left(), 646);
    EXPECT_EQ(t.RestoreBackup.left(), 526);
    EXPECT_EQ(t.Backups, QRect(326, 48, 192, 30));
    // Widths below 980 count as 980, so the button, 98 wide, keeps its place at the right edge of
    // that minimum.
    EXPECT_EQ(LayoutToolbar(500).NewRig.left(), 980 - 98);
    EXPECT_EQ(BannerTextWidth(400), 240);
    EXPECT_EQ(FooterStatus(1040), QRect(16, 12, 908, 22));
}
