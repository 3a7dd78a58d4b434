#include "Foundation.TestPrinters.h"
#include "Model.ConfigWindow.h"

#include <gtest/gtest.h>

using namespace Model::ConfigWindow;
using Model::Config::TModeWarningPolicy;

TEST(ModelConfigWindow, WidthRules)
{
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
    EXPECT_EQ(PageTabWidth(882, 5), 167);
    EXPECT_EQ(PageTabWidth(840, 5), 159); // minimum window width
    EXPECT_EQ(PageTabWidth(100, 5), 60);  // a floor keeps the labels legible
    EXPECT_EQ(PageTabWidth(840, 0), 168);
}

TEST(ModelConfigWindow, SpotAgeMapping)
{
    const int saved[] = {5, 10, 15, 30, 60};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(SpotAgeMinutesFromItem(i), saved[i]) << i;
    EXPECT_EQ(SpotAgeMinutesFromItem(-1), 10);
    EXPECT_EQ(SpotAgeMinutesFromItem(5), 10);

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
    EXPECT_EQ(DistanceUnitItemFromText("Metric (km / meters)"), 0);
    EXPECT_EQ(DistanceUnitItemFromText("Imperial"), 0);
    EXPECT_EQ(DistanceUnitItemFromText(""), 0);

    EXPECT_EQ(ModeWarningPolicyFromItem(0), TModeWarningPolicy::mwpAllWarnings);
    EXPECT_EQ(ModeWarningPolicyFromItem(1), TModeWarningPolicy::mwpBandAndClassOnly);
    EXPECT_EQ(ModeWarningPolicyFromItem(2), TModeWarningPolicy::mwpDisabled);
    EXPECT_EQ(ModeWarningPolicyFromItem(-1), TModeWarningPolicy::mwpAllWarnings);
    EXPECT_EQ(ModeWarningPolicyFromItem(3), TModeWarningPolicy::mwpAllWarnings);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ModeWarningItemFromPolicy(ModeWarningPolicyFromItem(i)), i);
}

TEST(ModelConfigWindow, MatchPickItemByText)
{
    const QStringList classes = LicenseClassList().Items;
    const struct
    {
        const char* Text;
        int Item;
    } cases[] = {
        {"General", 2}, {"Gen", 2}, {"  gEnErAl  ", 2}, {"extra", 0}, {"Amateur Extra", -1}, {"Technician Plus", -1},
        {"Tech", 3},    {"", -1},   {"   ", -1},        {"Other", 9}, {"HAREC", 8},          {"Foundationx", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchPickItem(classes, QString::fromLatin1(c.Text)), c.Item) << c.Text;

    // The first item in list order wins: "Portable (/P)" before anything later.
    EXPECT_EQ(MatchPickItem(CallsignRoleList().Items, "P"), 0);
    EXPECT_EQ(MatchPickItem(CallsignRoleList().Items, "Po"), 1);
    // Letter case is ASCII only: a dotted capital I is no "i".
    EXPECT_EQ(MatchPickItem(LocationTypeList().Items, QString::fromUtf8("\u0130OTA")), -1);
}
