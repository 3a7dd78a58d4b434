/*
 * Checks the plain functions behind the configuration window, which turn client sizes, stored
 * values and lookup records into what the window shows, and list selections back into stored
 * values. Several tests walk a table of inputs and expected results and stream the input into the
 * failure message, so that a broken row can be told from its neighbours. Where a value is both
 * loaded into a list and saved from it, the two directions are also chained to show what survives
 * the trip. No window is created and the tests share no state, so they can run in any order.
 */
#include "Support.QtPrinters.h"
#include "Model.ConfigWindow.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace Model::ConfigWindow;
using Model::Config::TModeWarningPolicy;

TEST(ModelConfigWindow, WidthRules)
{
    // Each width is the client width minus a fixed amount: 318 for the subtitle, 426 for the idle
    // status and 460 for the busy one, so 840 gives 522, 414 and 380. A floor of 180 for the
    // subtitle and 160 for the status takes over when the difference is not above it, which also
    // covers zero and negative client widths.
    const struct
    {
        int Client;
        int Subtitle;
        int StatusIdle;
        int StatusBusy;
    } cases[] = {
        {1080, 762, 654, 620},                       // design size
        {840, 522, 414, 380},                        // minimum size
        {499, 181, 160, 160},                        // status would be 73
        {498, 180, 160, 160},                        // 498 - 318 = 180 does not exceed 180
        {400, 180, 160, 160},  {587, 269, 161, 160}, // 587 - 426 = 161 just exceeds; busy is 127
        {586, 268, 160, 160},                        // exactly 160 is not above the floor: the floor
        {0, 180, 160, 160},    {-50, 180, 160, 160},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SubtitleWidth(c.Client), c.Subtitle) << c.Client;
        EXPECT_EQ(StatusTextWidth(c.Client, false), c.StatusIdle) << c.Client;
        EXPECT_EQ(StatusTextWidth(c.Client, true), c.StatusBusy) << c.Client;
    }
}

TEST(ModelConfigWindow, PageTabWidthFitsTheStrip)
{
    // 5 tabs need 5 * w + 15 + 28.
    EXPECT_EQ(PageTabWidth(1080, 5), 168); // design: 883 of 1080
    EXPECT_EQ(PageTabWidth(883, 5), 168);  // exactly fits
    // One unit too few for the full width: (882 - 43) / 5 is 167.8, and the fraction is dropped.
    EXPECT_EQ(PageTabWidth(882, 5), 167);
    EXPECT_EQ(PageTabWidth(840, 5), 159); // minimum window width
    EXPECT_EQ(PageTabWidth(100, 5), 60);  // a floor keeps the labels legible
    // No tabs means nothing to divide by; the result is then the full design width.
    EXPECT_EQ(PageTabWidth(840, 0), 168);
}

TEST(ModelConfigWindow, SpotAgeMapping)
{
    const int saved[] = {5, 10, 15, 30, 60};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(SpotAgeMinutesFromItem(i), saved[i]) << i;
    // Qt lists report -1 when nothing is selected. That and the first index past the end both fall
    // back to 10 minutes.
    EXPECT_EQ(SpotAgeMinutesFromItem(-1), 10);
    EXPECT_EQ(SpotAgeMinutesFromItem(5), 10);

    // A stored age goes to the first item that is at least as long: 6 goes to 10 minutes (item 1)
    // and 31 to 60 (item 4). Ages above 60 stop at the last item, and zero or a negative age goes
    // there too, not to the shortest.
    const struct
    {
        int Minutes;
        int Item;
    } loads[] = {{1, 0},  {5, 0},  {6, 1},  {10, 1}, {11, 2},  {15, 2}, {16, 3},
                 {30, 3}, {31, 4}, {45, 4}, {60, 4}, {999, 4}, {0, 4},  {-5, 4}};
    for (const auto& c : loads)
        EXPECT_EQ(SpotAgeItemFromMinutes(c.Minutes), c.Item) << c.Minutes;

    // A stored 45 shows "60 minutes" and is written back as 60.
    EXPECT_EQ(SpotAgeList().Items.at(SpotAgeItemFromMinutes(45)), "60 minutes");
    EXPECT_EQ(SpotAgeMinutesFromItem(SpotAgeItemFromMinutes(45)), 60);
    // Every listed age survives a load/save round trip.
    for (int m : saved)
        EXPECT_EQ(SpotAgeMinutesFromItem(SpotAgeItemFromMinutes(m)), m) << m;
}

TEST(ModelConfigWindow, UnitAndPolicyMappings)
{
    EXPECT_EQ(DistanceUnitFromItem(0), "Imperial");
    EXPECT_EQ(DistanceUnitFromItem(1), "Metric");
    EXPECT_EQ(DistanceUnitFromItem(-1), "Imperial");
    EXPECT_EQ(DistanceUnitItemFromText("Metric"), 1);
    EXPECT_EQ(DistanceUnitItemFromText("METRIC"), 1);
    EXPECT_EQ(DistanceUnitItemFromText("metric"), 1);
    // The whole text has to be the stored word, in any ASCII letter case. A longer label that
    // merely begins with it counts as unknown, and unknown text gives item 0.
    EXPECT_EQ(DistanceUnitItemFromText("Metric (km / meters)"), 0);
    EXPECT_EQ(DistanceUnitItemFromText("Imperial"), 0);
    EXPECT_EQ(DistanceUnitItemFromText(""), 0);

    EXPECT_EQ(ModeWarningPolicyFromItem(0), TModeWarningPolicy::mwpAllWarnings);
    EXPECT_EQ(ModeWarningPolicyFromItem(1), TModeWarningPolicy::mwpBandAndClassOnly);
    EXPECT_EQ(ModeWarningPolicyFromItem(2), TModeWarningPolicy::mwpDisabled);
    // An index outside the list falls back to item 0, so a missing selection leaves all warnings
    // on.
    EXPECT_EQ(ModeWarningPolicyFromItem(-1), TModeWarningPolicy::mwpAllWarnings);
    EXPECT_EQ(ModeWarningPolicyFromItem(3), TModeWarningPolicy::mwpAllWarnings);
    // The round trip holds for items 0 to 2; -1 and 3 would come back as 0.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ModeWarningItemFromPolicy(ModeWarningPolicyFromItem(i)), i);
}

TEST(ModelConfigWindow, MatchPickItemByText)
{
    // The expected numbers below are positions in this list, so inserting or reordering a class
    // means updating them.
    const QStringList classes = LicenseClassList().Items;
    const struct
    {
        const char* Text;
        int Item;
    } cases[] = {
        {"General", 2}, {"Gen", 2}, {"  gEnErAl  ", 2}, {"extra", 0}, {"Amateur Extra", -1}, {"Technician Plus", -1},
        {"Tech", 3},    {"", -1},   {"   ", -1},        {"Other", 9}, {"HAREC", 8},          {"Foundationx", -1},
    };
    // Surrounding blanks and letter case are ignored, and a shortened text finds its item: "Gen"
    // gives 2 just like "General". Text that says more than the item fails, so "Amateur Extra"
    // gives -1 although "extra" gives 0. Blank text gives -1 rather than the first item.
    for (const auto& c : cases)
        EXPECT_EQ(MatchPickItem(classes, QString::fromLatin1(c.Text)), c.Item) << c.Text;

    // The first item in list order wins: "Portable (/P)" before anything later.
    EXPECT_EQ(MatchPickItem(CallsignRoleList().Items, "P"), 0);
    // The second letter rules out item 0, and the search goes on to item 1.
    EXPECT_EQ(MatchPickItem(CallsignRoleList().Items, "Po"), 1);
    // Letter case is ASCII only: a dotted capital I is no "i".
    EXPECT_EQ(MatchPickItem(LocationTypeList().Items, QString::fromUtf8("\u0130OTA")), -1);
}

TEST(ModelConfigWindow, GridRowsShowTheStoredEntries)
{
    Model::Config::TStationCallsign cs;
    cs.Callsign = "Q9XYZ/P";
    cs.RoleLabel = "Portable (/P)";
    cs.OperatorCallsign = "Q9OPR";
    cs.LicenseClass = "Extra";
    cs.DefaultPowerWatts = "10";
    cs.Notes = "POTA";
    // The extra parentheses around the list keep the preprocessor from taking its commas as
    // separators of macro arguments.
    EXPECT_EQ(CallsignGridCells(cs),
              (QStringList{"Standby", "Q9XYZ/P", "Portable (/P)", "Q9OPR", "Extra", "10", "POTA"}));
    cs.IsActive = true;
    EXPECT_EQ(CallsignGridCells(cs).first(), "ACTIVE TX");
    // The column counts have to equal the number of cells per row: seven here, eight for
    // locations.
    EXPECT_EQ(CallsignGridColumns().size(), 7);
    EXPECT_EQ(CallsignGridColumns().at(6).Width, 270);
    EXPECT_EQ(LocationGridColumns().size(), 8);
    EXPECT_EQ(LocationGridColumns().at(4).Title, "City / State / Country");

    Model::Config::TTransmitLocation l;
    l.Name = "Park";
    l.LocationType = "POTA";
    l.GridSquare = "FN31pr";
    l.Latitude = 41.7147;
    l.Longitude = -72.7272;
    l.City = "Quill, North";
    l.Country = "Testland";
    l.ActivitySig = "POTA";
    l.ActivityRef = "US-0123";
    l.RigOverride = " IC-705 ";
    l.AntennaOverride = "EFHW";
    // A city that holds a comma is put in quotes and gets a second space after that comma, while
    // the unset StateProvince adds no empty part. The overrides are trimmed before they are
    // joined.
    EXPECT_EQ(LocationGridCells(l), (QStringList{"Standby", "Park", "POTA", "FN31pr", "\"Quill,  North\", Testland",
                                                 "41.7147, -72.7272", "POTA US-0123", "IC-705 / EFHW"}));
    // Half-filled pairs must leave no stray separator: without the sig the reference stands alone,
    // and a blank rig override counts as empty, so no " / " remains.
    l.ActivitySig.clear();
    l.RigOverride = " ";
    // Two zero coordinates count as not set and give an empty cell.
    l.Latitude = l.Longitude = 0;
    const QStringList cells = LocationGridCells(l);
    EXPECT_EQ(cells.at(5), "");
    EXPECT_EQ(cells.at(6), "US-0123");
    EXPECT_EQ(cells.at(7), "EFHW");

    EXPECT_EQ(CallsignCountText(3), "Configured Station Callsigns (3)  -  Double-click any row to make it Active");
    EXPECT_EQ(LocationCountText(0),
              "Configured Transmit Locations (0)  -  Double-click any row to set Active TX Location");
}

TEST(ModelConfigWindow, ServicePageTexts)
{
    Model::Config::TExternalServiceConfig s;
    s.DisplayName = "Q&A <b>Club</b>";
    s.Enabled = true;
    // The display name is escaped, so its own <b> shows as text while the tags added around it
    // still format the row.
    EXPECT_EQ(ServiceListItemHtml(s, true), "<font color=\"#4ADE80\"><b>[ON]</b></font>&nbsp;&nbsp;<font "
                                            "color=\"#F8FAFC\"><b>Q&amp;A &lt;b&gt;Club&lt;/b&gt;</b></font>");
    s.Enabled = false;
    EXPECT_TRUE(ServiceListItemHtml(s, false).startsWith("<font color=\"#64748B\">[OFF]</font>"));
    EXPECT_TRUE(ServiceListItemHtml(s, false).contains("color=\"#0F172A\""));

    EXPECT_EQ(ServiceTestStatusText(""), "Last Status: Not tested yet");
    EXPECT_EQ(ServiceTestStatusText("  "), "Last Status: Not tested yet");
    EXPECT_EQ(ServiceTestStatusText("Saved"), "Last Status: Saved");
    // Qt reads a single & in a caption as a shortcut marker; doubling it makes the character
    // itself appear.
    EXPECT_EQ(CheckBoxCaption("Lookups & Logbook sync"), "Lookups && Logbook sync");
    EXPECT_EQ(ServiceTitleText(Model::Config::FindServiceDescriptor("hamqth")), "HamQTH  -  Global Callbook");

    // The text "(None)" means no activity in any letter case and at any position, as index 3
    // shows. std::tuple deduces const char* for the literals, which gives the entries the one
    // common type a braced list needs.
    for (const auto& [index, text, sig] : {std::tuple{0, "(None)", ""}, std::tuple{-1, "", ""},
                                           std::tuple{2, " SOTA ", "SOTA"}, std::tuple{3, "(none)", ""}})
        EXPECT_EQ(ActivitySigFromItem(index, text), sig) << index;
}

TEST(ModelConfigWindow, AutoFillRules)
{
    EXPECT_EQ(HandleFromName("  Ada Quill Lovelace "), "Ada");
    EXPECT_EQ(HandleFromName("Ada"), "Ada");
    EXPECT_EQ(HandleFromName(""), "");

    Model::Callsign::TCallsignRecord r;
    // A home location needs an empty location list plus a grid square or a second address line;
    // either of the two is enough.
    EXPECT_FALSE(ShouldCreateHomeLocation(0, r)) << "neither grid nor address";
    r.AddressLine2 = "NEWINGTON, CT 06111";
    EXPECT_TRUE(ShouldCreateHomeLocation(0, r));
    EXPECT_FALSE(ShouldCreateHomeLocation(1, r)) << "a location exists";
    r.AddressLine2.clear();
    r.GridSquare = "FN31pr";
    EXPECT_TRUE(ShouldCreateHomeLocation(0, r));

    r.Latitude = 41.7147;
    r.Longitude = -72.7272;
    r.AddressLine2 = "NEWINGTON, CT 06111";
    r.Country = "United States";
    r.DXCCCode = "291";
    r.CQZone = "5";
    r.ITUZone = "8";
    r.Name = "ignored";
    const Model::Config::TTransmitLocation l = HomeLocationFromLookup(r, "Q9XYZ/P");
    EXPECT_EQ(l.Id, 0);
    EXPECT_EQ(l.Name, "Home QTH (Q9XYZ/P)");
    EXPECT_EQ(l.LocationType, "Home QTH");
    EXPECT_EQ(l.GridSquare, "FN31pr");
    EXPECT_EQ(l.Latitude, 41.7147);
    EXPECT_EQ(l.Longitude, -72.7272);
    // The whole second address line goes into City. It is not split, which is why StateProvince is
    // expected to be empty below.
    EXPECT_EQ(l.City, "NEWINGTON, CT 06111");
    EXPECT_EQ(l.Country, "United States");
    EXPECT_EQ(l.DXCCCode, "291");
    EXPECT_EQ(l.CQZone, "5");
    EXPECT_EQ(l.ITUZone, "8");
    EXPECT_TRUE(l.IsActive);
    EXPECT_EQ(l.Notes, "Auto-created from Primary Callsign lookup");
    EXPECT_TRUE(l.StateProvince.isEmpty() && l.County.isEmpty() && l.ActivitySig.isEmpty() && l.RigOverride.isEmpty());
}
