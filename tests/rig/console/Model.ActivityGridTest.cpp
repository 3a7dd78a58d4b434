// The rig tab's band-activity grid rules: custom comparisons and the refill sort.
#include "Model.ActivityGrid.h"

#include <gtest/gtest.h>

namespace {

using namespace Model::ActivityGrid;

TEST(ActivityGridCompare, CustomColumnsAsTables)
{
    // Result is the sign of A against B, so -1 puts A first. Some rows fail under a plain text
    // comparison: "7.074" would follow "14.074" because 7 is greater than 1. An empty band comes
    // after "40m" but before "Other". " 20M " against "20m" gives -1, not 0, so blanks are not
    // ignored altogether there, whereas callsigns differing in case are equal.
    const struct
    {
        const char* Key;
        const char* A;
        const char* B;
        int Result;
    } cases[] = {
        {"band", "160m", "80m", -1},     {"band", "23cm", "13cm+", -1}, {"band", "10m", "GEN", -1},
        {"band", " 20M ", "20m", -1},    {"band", "Other", "", 1},      {"band", "", "40m", 1},
        {"band_group", "hf", "VHF", -1}, {"band_group", "UHF", "SHF", -1},
        {"age", "59m 59s", "1h 5m", -1}, {"age", "--", "1s", -1},       {"age", "", "5h 0m", 1},
        {"age", "2m 0s", "120s", 0},
        {"snr", "-12 dB", "+05 dB", -1}, {"snr", "+05 dB", "22 WPM", -1}, {"snr", "22 WPM", "none", -1},
        {"snr", "abc", "ABD", -1},       {"snr", "-", "x", -1},
        {"freq_mhz", "7.074", "14.074", -1}, {"callsign", "dl1abc", "DL1ABC", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareActivityValues(QString::fromLatin1(c.Key), QString::fromLatin1(c.A), QString::fromLatin1(c.B)),
                  c.Result)
            << c.Key << ": " << c.A << " vs " << c.B;
    EXPECT_EQ(AgeTextToSeconds(QStringLiteral("1h 5m")), 3900);
    // An empty age becomes the largest 32-bit int, which is why it sorts after "5h 0m" in the
    // table above.
    EXPECT_EQ(AgeTextToSeconds(QString()), 2147483647);
    double v = 0;
    // Text before the number is skipped and the sign kept; a sign with no digits after it is not a
    // number.
    EXPECT_TRUE(TryParseLeadingNumber(QStringLiteral("SNR -7.5dB"), v));
    EXPECT_DOUBLE_EQ(v, -7.5);
    EXPECT_FALSE(TryParseLeadingNumber(QStringLiteral("dB -"), v));
}

TEST(ActivityGridSort, RefillKeepsTheGridsSortElseStoredElseNewestFirst)
{
    const int callsign = FindActivityColumn(QStringLiteral("callsign"));
    const int time = FindActivityColumn(QStringLiteral("time_utc"));
    // The flag in a sort key is true for descending, so this is band ascending, then callsign
    // descending.
    const QList<TSortKey> own = {{FindActivityColumn(QStringLiteral("band")), false}, {callsign, true}};
    EXPECT_EQ(ResolveRefillSort(own, 3, QStringLiteral("mode"), QStringLiteral("asc"), true), own);
    EXPECT_TRUE(ResolveRefillSort(own, 0, QString(), QString(), true).isEmpty()) << "no spots, no sort";
    // The stored column name is matched without regard to case or surrounding blanks, and so is
    // the case of the direction.
    EXPECT_EQ(ResolveRefillSort({}, 3, QStringLiteral(" Callsign "), QStringLiteral("ASC"), true),
              (QList<TSortKey>{{callsign, false}}));
    // A direction other than "asc" sorts descending.
    EXPECT_EQ(ResolveRefillSort({}, 3, QStringLiteral("callsign"), QStringLiteral("up"), true),
              (QList<TSortKey>{{callsign, true}}));
    // An unknown stored column falls back to time, newest first. The next call gets the same
    // result from a valid column because its last argument is false.
    EXPECT_EQ(ResolveRefillSort({}, 3, QStringLiteral("nosuch"), QStringLiteral("asc"), true),
              (QList<TSortKey>{{time, true}}));
    EXPECT_EQ(ResolveRefillSort({}, 3, QStringLiteral("callsign"), QStringLiteral("asc"), false),
              (QList<TSortKey>{{time, true}}));
}

TEST(ActivityGridRows, ColumnsCountTextAndPrivileges)
{
    EXPECT_EQ(KActivityColumnCount, 17);
    EXPECT_EQ(FindActivityColumn(QStringLiteral("LATITUDE")), 15);
    EXPECT_FALSE(KActivityColumns[15].Shown);
    EXPECT_EQ(FindActivityColumn(QStringLiteral("nosuch")), -1);
    EXPECT_TRUE(IsChipColumn(QStringLiteral("activity_type")));
    EXPECT_FALSE(IsChipColumn(QStringLiteral("callsign")));
    EXPECT_EQ(ActivityCountText(0), QStringLiteral("0 spots \u2022 Dbl-click QSY"));

    TBandSpot spot;
    spot.FrequencyKHz = 0;
    spot.Mode = QStringLiteral("CW");
    EXPECT_FALSE(IsSpotOutOfPrivileges(spot, QStringLiteral("Technician"))) << "frequency 0 is never red";
    // Frequency and mode stay the same for both licence classes, so the differing answers come
    // from the class alone.
    spot.FrequencyKHz = 14250;
    spot.Mode = QStringLiteral("SSB");
    EXPECT_FALSE(IsSpotOutOfPrivileges(spot, QStringLiteral("Extra")));
    EXPECT_TRUE(IsSpotOutOfPrivileges(spot, QStringLiteral("Technician")));
}

TEST(ActivityGridColumns, SavedPreferencesApplyInOrderWithClampsAndSkips)
{
    const QList<TColumnLayout> defaults = DefaultColumnLayout();
    ASSERT_EQ(defaults.size(), 17);
    EXPECT_EQ(defaults[0], (TColumnLayout{QStringLiteral("time_utc"), 104, true}));
    EXPECT_EQ(defaults[16], (TColumnLayout{QStringLiteral("longitude"), 82, false}));

    using Model::BandActivity::TGridColumnPref;
    const QList<TGridColumnPref> prefs = {
        {QStringLiteral("CALLSIGN"), 0, true, 150}, // any case; to the front, wider
        {QStringLiteral("nosuch"), 1, false, 200},  // no such column: skipped
        {QStringLiteral("band"), 40, true, 12},     // past the end: last; width below 30 ignored
        {QStringLiteral("latitude"), -3, true, 30}, // before the start: first; 30 taken
        {QStringLiteral("comments"), 5, false, 300},
    };
    // Preferences are applied one after another, each moving its column in the list as it then
    // stands. Callsign goes to 0 first, then latitude, clamped from -3 to 0, pushes it to 1. Band,
    // clamped from 40, ends at 16 and keeps its default width of 84.
    const QList<TColumnLayout> l = ApplyColumnPrefs(defaults, prefs);
    ASSERT_EQ(l.size(), 17);
    EXPECT_EQ(l[0], (TColumnLayout{QStringLiteral("latitude"), 30, true}));
    EXPECT_EQ(l[1], (TColumnLayout{QStringLiteral("callsign"), 150, true}));
    EXPECT_EQ(l[16], (TColumnLayout{QStringLiteral("band"), 84, true}));
    EXPECT_EQ(l[5], (TColumnLayout{QStringLiteral("comments"), 300, false}));

    // Written back and read again, the arrangement is the same.
    EXPECT_EQ(ApplyColumnPrefs(defaults, ColumnPrefsOf(l)), l);
    // The order written out is the position in the list: callsign asked for 0 but is saved as 1.
    EXPECT_EQ(ColumnPrefsOf(l)[1].DisplayOrder, 1);
}

TEST(ActivityGridColumns, ChooserKeepsOneColumnAndMovesInsideTheList)
{
    QList<TColumnLayout> l = DefaultColumnLayout();
    EXPECT_TRUE(CanHideColumn(l, 2));
    for (TColumnLayout& c : l)
        c.Visible = false;
    // With row 3 the one visible column, hiding it would leave an empty grid.
    l[3].Visible = true;
    EXPECT_FALSE(CanHideColumn(l, 3)) << "the last visible column stays";
    EXPECT_TRUE(CanHideColumn(l, 4)) << "a hidden one may be unchecked again";
    // Rows run from 0 to 16, so 17 is one past the end and is refused.
    EXPECT_FALSE(CanHideColumn(l, 17));

    struct TCase
    {
        int Index, Delta, Expected;
    };
    // A target of -1 means no move. The case of index -1 with delta 1 would land on row 0, a valid
    // row, so the starting index has to be checked as well as the sum.
    for (const TCase c : {TCase{0, -1, -1}, TCase{16, 1, -1}, TCase{-1, 1, -1}, TCase{-1, -1, -1}, TCase{0, 1, 1},
                          TCase{16, -1, 15}})
        EXPECT_EQ(ChooserMoveTarget(c.Index, c.Delta, 17), c.Expected) << c.Index << " " << c.Delta;
}

} // namespace
