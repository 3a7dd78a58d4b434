// The band-activity controller's rules: filters, stored settings, texts, the
// licence class and the recent spot of a callsign.
#include "Model.BandActivityFilters.h"

#include <gtest/gtest.h>

#include <QMap>

namespace {

using namespace Model::BandActivityFilters;

// Band and BandGroup are not set here, so the group and band cases rely on FinalizeDerivedFields,
// which must run after the raw fields are filled in. The default source matters too: Q9HF and
// Q9GEN carry POTA because of it.
TBandSpot Spot(const char* ACall, double AKHz, const char* AMode, const char* ASource = "POTA")
{
    TBandSpot s;
    s.Callsign = QString::fromLatin1(ACall);
    s.FrequencyKHz = AKHz;
    s.Mode = QString::fromLatin1(AMode);
    s.Source = QString::fromLatin1(ASource);
    s.SpotTimeUTC = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
    s.FinalizeDerivedFields();
    return s;
}

// Reduces the spots to their callsigns in list order, so one comparison checks both which spots
// were kept and that their order held.
QStringList Calls(const QList<TBandSpot>& ASpots)
{
    QStringList out;
    for (const auto& s : ASpots)
        out.append(s.Callsign);
    return out;
}

TEST(BandActivityFilters, EachFilterInTurn)
{
    TBandSpot hf = Spot("Q9HF", 14074, "FT8");
    TBandSpot vhf = Spot("Q9VHF", 144300, "SSB", "SOTA");
    TBandSpot uhf = Spot("Q9UHF", 432100, "CW", "DX Cluster");
    TBandSpot other = Spot("Q9GEN", 5000, "AM");
    // Emptied by hand after Spot has derived the fields, so this spot belongs to no group whatever
    // 5000 kHz would have given.
    other.BandGroup = QString();
    // The only text holding "q9x"; no callsign here contains it, so a match can come only from the
    // comment.
    hf.Comments = QStringLiteral("tnx Q9XYZ");
    // The list holds copies of the spots, so changes to hf and other must come before this line.
    const QList<TBandSpot> all = {hf, vhf, uhf, other};

    struct TCase
    {
        const char* What;
        TSpotFilter Filter;
        QStringList Kept;
    };
    TSpotFilter noVhf;
    // HF and UHF stay checked, yet Q9GEN disappears along with Q9VHF. With all groups checked the
    // same spot is kept.
    noVhf.Vhf = false;
    TSpotFilter bands;
    // 14074 kHz lies in 20m and 432100 kHz in 70cm. The stored "70CM" has to be matched without
    // regard to case to keep Q9UHF.
    bands.Bands = SelectionFromSetting(QStringLiteral("20m|70CM"), BandFilterItems());
    TSpotFilter acts;
    // The braces set All to false and then the chosen items; lower-case "cw" must still match the
    // spot's "CW".
    acts.Activities = {false, {QStringLiteral("cw")}};
    TSpotFilter sources;
    sources.Sources = {false, {QStringLiteral("SOTA"), QStringLiteral("POTA")}};
    TSpotFilter searchComment;
    // The blanks matter: unless they are trimmed, " q9x " is not in "tnx Q9XYZ", where a Y follows
    // the X.
    searchComment.Search = QStringLiteral(" q9x ");
    TSpotFilter searchMode;
    searchMode.Search = QStringLiteral("ft8");
    const TCase cases[] = {
        {"no restriction", TSpotFilter{}, {"Q9HF", "Q9VHF", "Q9UHF", "Q9GEN"}},
        {"an unchecked group also hides spots of no group", noVhf, {"Q9HF", "Q9UHF"}},
        {"bands", bands, {"Q9HF", "Q9UHF"}},
        {"activity, any case", acts, {"Q9UHF"}},
        {"sources", sources, {"Q9HF", "Q9VHF", "Q9GEN"}},
        {"search in the comment", searchComment, {"Q9HF"}},
        {"search in the mode", searchMode, {"Q9HF"}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Calls(FilterSpots(all, c.Filter)), c.Kept) << c.What;
}

TEST(BandActivityFilters, StoredSelections)
{
    const QStringList bands = BandFilterItems();
    // The setting names 20m first, but the result follows BandFilterItems, where 40m comes
    // earlier. Comparing whole selections therefore pins the order as well as the All flag.
    EXPECT_EQ(SelectionFromSetting(QStringLiteral("20m|40m"), bands),
              (TMultiSelection{false, {QStringLiteral("40m"), QStringLiteral("20m")}}))
        << "item order, the items' spelling";
    EXPECT_TRUE(SelectionFromSetting(QStringLiteral("11m|99m"), bands).All) << "naming no item selects all";
    EXPECT_TRUE(SelectionFromSetting(QStringLiteral(" all "), bands).All);
    EXPECT_TRUE(SelectionFromSetting(QString(), bands).All);
    // A round trip normalises the text: blanks around each name go, 70CM takes the item's
    // spelling, and 2m moves ahead because the items list it first.
    EXPECT_EQ(SelectionToSetting(SelectionFromSetting(QStringLiteral(" 70CM | 2m "), bands)),
              QStringLiteral("2m|70cm"));
    EXPECT_EQ(SelectionToSetting(TMultiSelection{}), QStringLiteral("ALL"));
}

TEST(BandActivityFilters, StoredSettingsReadWithFallbacksAndClamps)
{
    QMap<QString, QString> stored;
    // Captures the map by reference, so assigning new contents to stored changes what the next
    // ReadUiState sees. A missing key returns the default that ReadUiState itself passed in.
    const TLoadSetting load = [&stored](const QString& AKey, const QString& ADefault) {
        return stored.value(AKey, ADefault);
    };
    // The 6 and the 1 act as counts of choices: further down, refresh index 9 comes back as 5 and
    // map provider 1 as 0, each the last valid index.
    EXPECT_EQ(ReadUiState(load, 6, 1), TBandActivityUiState{}) << "nothing stored: the defaults";

    stored = {{"ba_split_ratio", "0.9"}, {"ba_chk_hf", "0"}, {"ba_chk_vhf", "0"}, {"ba_chk_uhf", "0"},
              {"ba_auto_refresh", "0"}, {"ba_refresh_rate", "9"}, {"ba_map_provider", "1"},
              {"band_activity_layout", "SIDE_BY_SIDE"}};
    TBandActivityUiState s = ReadUiState(load, 6, 1);
    // A number out of range is clamped to the nearest limit, 0.9 to 0.82, whereas text that is no
    // number falls back to the default 0.48, as the next block shows.
    EXPECT_DOUBLE_EQ(s.SplitRatio, 0.82);
    EXPECT_TRUE(s.ChkHf && s.ChkVhf && s.ChkUhf) << "all three unchecked come back checked";
    EXPECT_FALSE(s.AutoRefresh);
    EXPECT_EQ(s.RefreshRate, 5);
    EXPECT_EQ(s.MapProvider, 0) << "one map engine only";
    EXPECT_TRUE(s.SideBySide);

    // Replaces the whole map, so ba_chk_hf is missing and takes its default. With one group still
    // checked, the unchecked UHF is respected instead of being reset.
    stored = {{"ba_split_ratio", "abc"}, {"ba_chk_vhf", "false"}, {"ba_chk_uhf", "0"}, {"ba_refresh_rate", "x"}};
    s = ReadUiState(load, 6, 1);
    EXPECT_DOUBLE_EQ(s.SplitRatio, 0.48);
    EXPECT_TRUE(s.ChkVhf) << "only exactly \"0\" unchecks";
    EXPECT_FALSE(s.ChkUhf);
    EXPECT_EQ(s.RefreshRate, 2);

    s.SplitRatio = 0.3;
    const auto batch = UiStateBatch(s);
    // Stops the test if the size differs, because the lines below index into the batch. The
    // position of each pair is part of what is checked.
    ASSERT_EQ(batch.size(), 11);
    EXPECT_EQ(batch[0], std::make_pair(QStringLiteral("band_activity_layout"), QStringLiteral("stacked")));
    // The ratio is written with four decimals, so 0.3 is stored as 0.3000.
    EXPECT_EQ(batch[1], std::make_pair(QStringLiteral("ba_split_ratio"), QStringLiteral("0.3000")));
    EXPECT_EQ(batch[4], std::make_pair(QStringLiteral("ba_chk_uhf"), QStringLiteral("0")));
}

TEST(BandActivityFilters, Texts)
{
    EXPECT_EQ(CountdownText(true, false, 65), QStringLiteral("Next refresh: 01:05"));
    EXPECT_EQ(CountdownText(true, false, 29), QStringLiteral("Next refresh: 00:29"));
    // A running refresh hides the remaining time, and auto-refresh being off hides both, as the
    // next line shows with the same busy flag.
    EXPECT_EQ(CountdownText(true, true, 29), QStringLiteral("Refreshing..."));
    EXPECT_EQ(CountdownText(false, true, 29), QStringLiteral("Auto-refresh: OFF"));
    EXPECT_EQ(GridTitleText(3, 7), QStringLiteral("Last 15 Minutes Band Activity (3 shown / 7 in 15m)"));
    EXPECT_EQ(NoMatchStatusText(12), QStringLiteral("No matching spots in last 15 min (Saved in DB: 12 total). "
                                                    "Click \"Refresh Now\" or adjust filters."));
    EXPECT_EQ(ActiveStatusText(3, 2, 12, QStringLiteral("POTA: 3 | SOTA: 0 | DX Cluster: 0 | FreeDV: 0")),
              QStringLiteral("Showing 3 spots (2 plotted on map) | Saved in DB: 12 total | POTA: 3 | SOTA: 0 | "
                             "DX Cluster: 0 | FreeDV: 0"));
    EXPECT_EQ(SelectedRefreshSeconds(0), 30);
    EXPECT_EQ(SelectedRefreshSeconds(5), 900);
    // Indexes run from 0 to 5; one step outside on either side gives 120 seconds, not the nearest
    // entry.
    EXPECT_EQ(SelectedRefreshSeconds(-1), 120);
    EXPECT_EQ(SelectedRefreshSeconds(6), 120);
}

TEST(BandActivityFilters, LicenceClassFromTheCommandLine)
{
    struct TCase
    {
        QStringList Args;
        const char* Configured;
        const char* Expected;
    };
    // An argument beats the configured class, as "-testclass General" or "/TESTCLASS:Technician",
    // with either prefix and in any case. An empty value, or a following argument that is itself a
    // switch, leaves the configured class standing. That one is trimmed, and if blank becomes
    // Extra.
    const TCase cases[] = {
        {{"-testclass", "General"}, "Extra", "General"},
        {{"/TESTCLASS:Technician"}, "Extra", "Technician"},
        {{"-testclass:"}, "Advanced", "Advanced"},
        {{"-testclass", "-nosplash"}, "Advanced", "Advanced"},
        {{}, "  ", "Extra"},
        {{}, " General ", "General"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ResolveOperatorClass(QString::fromLatin1(c.Configured), c.Args), QString::fromLatin1(c.Expected))
            << c.Args.join(' ').toStdString();
}

TEST(BandActivityFilters, RecentSpotOfACallsign)
{
    // Passing the current time in keeps the ages exact, so the limit can be tested to the second.
    const QDateTime now(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
    // Stores the age as the comment too, which lets the table tell which spot was found. A
    // negative age puts the spot in the future.
    const auto at = [&](const char* ACall, int ASecondsAgo) {
        TBandSpot s;
        s.Callsign = QString::fromLatin1(ACall);
        s.SpotTimeUTC = now.addSecs(-ASecondsAgo);
        s.Comments = QString::number(ASecondsAgo);
        return s;
    };
    struct TCase
    {
        const char* What;
        QList<TBandSpot> Spots;
        const char* Call;
        TRecentSpotLookup Result;
        const char* Comment; // of the spot found
    };
    TBandSpot untimed = at("Q9ZZZ", 0);
    // An invalid time, not an old one. The spot keeps the comment "0", so wrongly returning it
    // would also fail the comment check.
    untimed.SpotTimeUTC = QDateTime();
    // The limit is 10 minutes and the age must stay below it: 599 seconds is found, 600 is not.
    // Calls are compared by their base, so q9zzz/p and Q9ZZZ/M both meet Q9ZZZ. A lone slash
    // leaves no base and has its own result, even though a recent spot is in the list.
    const TCase cases[] = {
        {"base call of a portable call", {at("Q9ZZZ", 180)}, "q9zzz/p", TRecentSpotLookup::rslFound, "180"},
        {"the newer of two", {at("Q9ZZZ", 300), at("Q9ZZZ/M", 60)}, "Q9ZZZ", TRecentSpotLookup::rslFound, "60"},
        {"equal times: the first", {at("Q9ZZZ/1", 60), at("Q9ZZZ/2", 60)}, "Q9ZZZ", TRecentSpotLookup::rslFound,
         "60"},
        {"10 min 0 s is too old", {at("Q9ZZZ", 600)}, "Q9ZZZ", TRecentSpotLookup::rslAskStore, ""},
        {"9 min 59 s is not", {at("Q9ZZZ", 599)}, "Q9ZZZ", TRecentSpotLookup::rslFound, "599"},
        {"a future time is never too old", {at("Q9ZZZ", -3600)}, "Q9ZZZ", TRecentSpotLookup::rslFound, "-3600"},
        {"no time", {untimed}, "Q9ZZZ", TRecentSpotLookup::rslAskStore, ""},
        {"another station", {at("Q9ZZY", 10)}, "Q9ZZZ", TRecentSpotLookup::rslAskStore, ""},
        {"a slash only", {at("Q9ZZZ", 10)}, "/", TRecentSpotLookup::rslEmptyBase, ""},
    };
    for (const TCase& c : cases) {
        TBandSpot found;
        // Left over on purpose, to prove that a search finding nothing empties the output spot and
        // doesn't return earlier contents.
        found.Callsign = QStringLiteral("stale");
        EXPECT_EQ(FindRecentSpotIn(c.Spots, QString::fromLatin1(c.Call), 10, now, found), c.Result) << c.What;
        EXPECT_EQ(found.Comments, QString::fromLatin1(c.Comment)) << c.What;
        if (c.Result != TRecentSpotLookup::rslFound) {
            EXPECT_TRUE(found.Callsign.isEmpty()) << c.What << ": cleared first";
        }
    }
    // Equal times: the first found stays.
    TBandSpot found;
    // Both spots in the table's equal-times row carry the comment "60", so only the callsign can
    // show which one won.
    FindRecentSpotIn({at("Q9ZZZ/1", 60), at("Q9ZZZ/2", 60)}, QStringLiteral("Q9ZZZ"), 10, now, found);
    EXPECT_EQ(found.Callsign, QStringLiteral("Q9ZZZ/1"));
}

} // namespace
