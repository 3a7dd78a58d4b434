/*
 * Checks the window-state functions as plain calls: displays are literal rectangles and stored
 * settings come from a hash behind a reader function, so no window is shown. The tests follow
 * remembered bounds both ways. Going in, text settings become a rectangle that must pass its
 * window's threshold and is then fitted onto a display; going out, the state at exit becomes an
 * ordered list of key and value pairs. Reading and placing are separate steps, because bounds good
 * enough to be read may still have to be moved or enlarged.
 */
#include "Model.WindowState.h"

#include <QHash>
#include <gtest/gtest.h>

#include <limits>

using namespace Model::WindowState;

namespace {

// One 1920 x 1080 display with a 40-pixel panel at the bottom.
const QList<TScreenArea> KOneScreen = {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)}};
// Two displays side by side; the right one is a small portrait panel.
const QList<TScreenArea> KTwoScreens = {
    {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)},
    {QRect(1920, 0, 1280, 1024), QRect(1920, 24, 1280, 1000)},
};

// The lambda captures the hash by value, so the reader stays usable after the temporary hash built
// in the call is gone. A key that is not in the hash gives the caller's default, which is how the
// tests stand in for a setting that was not stored.
TSettingReader Reader(const QHash<QString, QString>& AValues)
{
    return [AValues](const QString& AKey, const QString& ADefault) { return AValues.value(AKey, ADefault); };
}

} // namespace

// The size is settled first, then each axis is pulled in by itself. Far right: 1920 - 1100 = 820,
// while the top stays at 100. Past the bottom of the second display: its work area ends at 24 +
// 1000 = 1024, so the top becomes 1024 - 800 = 224. Where the minimum and the work area conflict
// the minimum wins: 2000 x 1100 is placed at 0, 0 although the area is only 1920 x 1040.
TEST(WindowState, PlacingARectangleClampsItOntoTheWorkAreaUnderItsCentre)
{
    struct TCase
    {
        const char* Name;
        QRect Wanted;
        QSize Min;
        QList<TScreenArea> Screens;
        // Index into Screens, or -1 when the list is empty. It decides the result in the case
        // where the display under the rectangle is too small to use.
        int Primary;
        QRect Want;
    } cases[] = {
        {"inside stays", {100, 50, 1100, 800}, {1024, 768}, KOneScreen, 0, {100, 50, 1100, 800}},
        {"far right comes back", {5000, 100, 1100, 800}, {1024, 768}, KOneScreen, 0, {820, 100, 1100, 800}},
        {"above and left", {-3000, -900, 1100, 800}, {1024, 768}, KOneScreen, 0, {0, 0, 1100, 800}},
        {"wider than the work area", {0, 0, 2500, 1200}, {1024, 768}, KOneScreen, 0, {0, 0, 1920, 1040}},
        {"never below the minimum", {0, 0, 600, 400}, {1024, 768}, KOneScreen, 0, {0, 0, 1024, 768}},
        {"minimum larger than the work area", {50, 50, 1100, 800}, {2000, 1100}, KOneScreen, 0, {0, 0, 2000, 1100}},
        {"on the second display", {2000, 100, 1100, 800}, {1024, 768}, KTwoScreens, 0, {2000, 100, 1100, 800}},
        {"second display, past its bottom",
         {2100, 900, 1100, 800},
         {1024, 768},
         KTwoScreens,
         0,
         {2100, 224, 1100, 800}},
        {"nearest display when on none", {3500, 200, 1100, 800}, {1024, 768}, KTwoScreens, 0, {2100, 200, 1100, 800}},
        {"a tiny work area gives the primary's",
         {100, 100, 1100, 800},
         {1024, 768},
         {{QRect(0, 0, 300, 200), QRect(0, 0, 300, 200)}, {QRect(5000, 0, 1920, 1080), QRect(5000, 0, 1920, 1040)}},
         1,
         {5000, 100, 1100, 800}},
        {"no display: as given", {5000, 100, 900, 700}, {1024, 768}, {}, -1, {5000, 100, 1024, 768}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(PlaceWindowRect(c.Wanted.x(), c.Wanted.y(), c.Wanted.width(), c.Wanted.height(), c.Min.width(),
                                  c.Min.height(), c.Screens, c.Primary),
                  c.Want)
            << c.Name;
}

// Stored bounds near the ends of int (a damaged or hand-edited settings file) come
// back on the screen, and no edge of the rectangle overflows on the way.
TEST(WindowState, BoundsNearTheEndsOfIntComeBackOnTheScreen)
{
    // QRect holds its right edge as left + width - 1, so a left at the maximum with a width of
    // 1100 has no representable right edge unless the position is brought in first.
    constexpr int KMax = std::numeric_limits<int>::max();
    constexpr int KMin = std::numeric_limits<int>::min();
    const QString max = QString::number(KMax);
    const QString min = QString::number(KMin);
    const struct
    {
        QString Left, Top, Width, Height;
    } stored[] = {
        {max, max, QStringLiteral("1100"), QStringLiteral("800")},
        {min, min, QStringLiteral("1100"), QStringLiteral("800")},
        {QStringLiteral("100"), QStringLiteral("100"), max, max},
        {max, min, max, max},
    };
    for (const auto& c : stored) {
        const auto saved = ReadSavedBounds(Reader({{"ui_win_left", c.Left},
                                                   {"ui_win_top", c.Top},
                                                   {"ui_win_width", c.Width},
                                                   {"ui_win_height", c.Height}}),
                                           rwMain, {0, 0});
        ASSERT_TRUE(saved.has_value()) << c.Left.toStdString() << " " << c.Width.toStdString();
        // An edge that wrapped past the end of int would land before its opposite edge, so these
        // comparisons catch an overflow inside the reader, before placing could hide it.
        EXPECT_GE(saved->right(), saved->left());
        EXPECT_GE(saved->bottom(), saved->top());
        const QRect placed =
            PlaceWindowRect(saved->x(), saved->y(), saved->width(), saved->height(), 1024, 768, KOneScreen, 0);
        EXPECT_TRUE(QRect(0, 0, 1920, 1040).contains(placed)) << c.Left.toStdString() << " " << c.Width.toStdString();
    }
    // Called directly, without the reader's help: placing has to cope with such values itself,
    // cutting the size to the work area and the corner to 0, 0.
    EXPECT_EQ(PlaceWindowRect(KMax, KMax, KMax, KMax, 1024, 768, KOneScreen, 0), QRect(0, 0, 1920, 1040));
    // With no display there is no work area to pull the rectangle into, yet the width still grows
    // from 900 to 1024 at the largest possible left, so the right edge has to be kept in range
    // here too.
    const QRect unplaced = PlaceWindowRect(KMax, KMin, 900, 700, 1024, 768, {}, -1);
    EXPECT_GE(unplaced.right(), unplaced.left());
}

TEST(WindowState, OnlyNormalBoundsOfAUsableSizeAreRemembered)
{
    const QSize min(1024, 768);
    // The minimum is inclusive: 1024 x 768 passes, while one pixel less on either side fails
    // below, even when the other side is large enough.
    EXPECT_TRUE(IsNormalBoundsWorthKeeping(true, {1024, 768}, min));
    EXPECT_FALSE(IsNormalBoundsWorthKeeping(false, {1600, 1000}, min)); // maximized or minimized
    EXPECT_FALSE(IsNormalBoundsWorthKeeping(true, {1023, 900}, min));
    EXPECT_FALSE(IsNormalBoundsWorthKeeping(true, {1200, 767}, min));
    // A window without a real minimum still needs 640 x 480.
    EXPECT_FALSE(IsNormalBoundsWorthKeeping(true, {639, 600}, {0, 0}));
    EXPECT_TRUE(IsNormalBoundsWorthKeeping(true, {640, 480}, {0, 0}));
}

TEST(WindowState, SavedBoundsAreReadOnlyWhenTheyMeetTheWindowsThreshold)
{
    // Stands in for a left or top that is missing or unreadable; width and height have no such
    // fallback and make the whole result empty.
    const QPoint current(30, 40);
    EXPECT_EQ(ReadSavedBounds(Reader({}), rwMain, current), std::nullopt); // first run
    EXPECT_EQ(ReadSavedBounds(Reader({{"ui_win_width", "800"}, {"ui_win_height", "600"}}), rwMain, current),
              std::nullopt);
    EXPECT_EQ(ReadSavedBounds(Reader({{"ui_win_width", "1100"}, {"ui_win_height", "800"}}), rwMain, current),
              QRect(30, 40, 1100, 800));
    // Each field is parsed by itself: a negative left is valid, the top "x" falls back to the
    // current 40, and the blanks around 1100 are ignored.
    EXPECT_EQ(
        ReadSavedBounds(
            Reader({{"ui_win_left", "-20"}, {"ui_win_top", "x"}, {"ui_win_width", " 1100 "}, {"ui_win_height", "800"}}),
            rwMain, current),
        QRect(-20, 40, 1100, 800));
    // The width has more digits than an int can hold. It counts as unusable rather than being cut
    // to some other number, so nothing is restored.
    EXPECT_EQ(ReadSavedBounds(Reader({{"ui_win_width", "99999999999"}, {"ui_win_height", "800"}}), rwMain, current),
              std::nullopt);

    // Each tool window under its own prefix and threshold.
    EXPECT_EQ(ReadSavedBounds(Reader({{"ui_mem_width", "650"}, {"ui_mem_height", "430"}}), rwMemory, current),
              QRect(30, 40, 650, 430));
    // Only the width differs in kind from the accepted case above: 430 is high enough there, so
    // 610 is what falls below the threshold.
    EXPECT_EQ(ReadSavedBounds(Reader({{"ui_mem_width", "610"}, {"ui_mem_height", "430"}}), rwMemory, current),
              std::nullopt);
    EXPECT_EQ(
        ReadSavedBounds(Reader({{"ui_lookup_win_width", "920"}, {"ui_lookup_win_height", "580"}}), rwLookup, current),
        QRect(30, 40, 920, 580));
    EXPECT_EQ(
        ReadSavedBounds(Reader({{"ui_bamap_win_width", "1023"}, {"ui_bamap_win_height", "700"}}), rwBandMap, current),
        std::nullopt);
    // A remembered memory window between its threshold and its placement size
    // comes back enlarged.
    const QSize place = Spec(rwMemory).PlacementMin;
    EXPECT_EQ(PlaceWindowRect(100, 100, 650, 430, place.width(), place.height(), KOneScreen, 0),
              QRect(100, 100, 680, 460));
    EXPECT_EQ(Spec(rwTelemetry).PlacementMin, QSize(580, 400));
    EXPECT_EQ(Spec(rwModes).Threshold, QSize(980, 660));
}

TEST(WindowState, TheSavedMainTabIsClampedToTheTabs)
{
    // With two tabs the valid indexes are 0 and 1, so 7 becomes 1 and -3 becomes 0. Text that is
    // not a number selects the first tab.
    EXPECT_EQ(RestoredMainTab("7", 2), 1);
    EXPECT_EQ(RestoredMainTab("-3", 2), 0);
    EXPECT_EQ(RestoredMainTab("1", 2), 1);
    EXPECT_EQ(RestoredMainTab("abc", 2), 0);
    EXPECT_EQ(RestoredMainTab("", 2), 0);
}

TEST(WindowState, TheExitBatchHasItsFixedOrderAndLeavesOutWhatIsNotWorthKeeping)
{
    TUiStateToSave s;
    s.ThemeModeText = "dark";
    s.MainTab = 1;
    s.LookupPairs = {{"ui_details_tab", "2"}, {"ui_lookup_left_w", "310"}};
    s.TopLeftRatio = 0.2f;
    s.TopRightRatio = 0.58f;
    s.PanHeightRatio = 0.3f;
    s.NormalBounds = QRect(10, 20, 1100, 800);
    s.Maximized = true;
    // The list order is the order of the groups in the batch. The memory window is 600 wide, below
    // its threshold, so all four of its entries are left out, not just the width.
    s.ToolWindows = {
        {rwLookup, QRect(1, 2, 920, 580)}, {rwMemory, QRect(3, 4, 600, 500)}, {rwModes, QRect(5, 6, 990, 700)}};
    const QList<TSettingPair> want = {
        {"theme_mode", "dark"},          {"ui_main_tab_v2", "1"},    {"ui_details_tab", "2"},
        {"ui_lookup_left_w", "310"},     {"rig_split_tl", "0.2000"}, {"rig_split_tr", "0.5800"},
        {"rig_pan_h_ratio", "0.3000"},   {"ui_win_left", "10"},      {"ui_win_top", "20"},
        {"ui_win_width", "1100"},        {"ui_win_height", "800"},   {"ui_win_maximized", "1"},
        {"ui_lookup_win_left", "1"},     {"ui_lookup_win_top", "2"}, {"ui_lookup_win_width", "920"},
        {"ui_lookup_win_height", "580"}, // the memory window is below its threshold
        {"ui_modes_left", "5"},          {"ui_modes_top", "6"},      {"ui_modes_width", "990"},
        {"ui_modes_height", "700"},
    };
    // List equality compares positions as well as contents, so moving a group fails here even if
    // every pair is still present. Ratios are written with four decimals, 0.2 as "0.2000".
    EXPECT_EQ(BuildUiStateBatch(s), want);

    // No tab control, a negative tab, a panadapter ratio below 0.14 (loaded, but
    // not written back) and bounds below the minimum size.
    TUiStateToSave t;
    t.ThemeModeText = "system";
    t.TopLeftRatio = 0.33f;
    t.TopRightRatio = 0.305f;
    t.PanHeightRatio = 0.10f;
    t.NormalBounds = QRect(0, 0, 800, 600);
    const QList<TSettingPair> wantShort = {
        {"theme_mode", "system"}, {"rig_split_tl", "0.3300"}, {"rig_split_tr", "0.3050"}, {"ui_win_maximized", "0"}};
    EXPECT_EQ(BuildUiStateBatch(t), wantShort);
    // A tab that is set but negative is written as 0, whereas the unset tab above wrote no entry.
    // The entry takes index 1, right behind the theme.
    t.MainTab = -2;
    EXPECT_EQ(BuildUiStateBatch(t).at(1), TSettingPair("ui_main_tab_v2", "0"));
}
