// The panadapter card's pure helpers and the preset names: pixel mapping with its
// edges and step rounding, peak snapping with its ties and its tolerance + 1 Hz.
#include "Model.SdrPanadapter.h"

#include <gtest/gtest.h>

using namespace Model::Sdr;

TEST(SdrPresetNames, OrdinalsAndOutOfRange)
{
    EXPECT_EQ(SdrSpanPresetName(0), QStringLiteral("Whole Band"));
    EXPECT_EQ(SdrSpanPresetName(5), QStringLiteral("1.0 MHz"));
    EXPECT_EQ(SdrSpanPresetName(6), QStringLiteral("2.0 MHz"));
    EXPECT_EQ(SdrSpanPresetName(7), QStringLiteral("Whole Band"));
    EXPECT_EQ(SdrSpanPresetName(-1), QStringLiteral("Whole Band"));
    EXPECT_EQ(SdrGainPresetName(2), QStringLiteral("Balanced"));
    EXPECT_EQ(SdrGainPresetName(4), QStringLiteral("Local Atten"));
    EXPECT_EQ(SdrGainPresetName(5), QStringLiteral("Auto IF AGC"));
    EXPECT_EQ(SdrAntennaChoiceName(2), QStringLiteral("Ant C / Hi-Z"));
    EXPECT_EQ(SdrAntennaChoiceName(3), QStringLiteral("Ant A"));
    EXPECT_EQ(SdrSpanPresetFromOrdinal(9), sspWholeBand);
    EXPECT_EQ(SdrSpanPresetHz(ssp200k), 200000);
}

TEST(SdrPixelMapping, EdgesWidthAndStep)
{
    struct TRow
    {
        float X, Left, Width;
        std::int64_t Start, End, Step, Want;
    };
    const TRow rows[] = {
        {50, 0, 1, 14000000, 14100000, 0, 14000000},     // width 1: the view start
        {50, 0, 100, 14100000, 14000000, 0, 14100000},   // empty view: its start
        {-20, 10, 100, 14000000, 14100000, 0, 14000000}, // left of the area
        {500, 10, 100, 14000000, 14100000, 0, 14100000}, // right of it
        {60, 10, 100, 14000000, 14100000, 0, 14050000},  // the middle
        {35, 10, 100, 14000000, 14100001, 0, 14025000},  // 25000.25 rounds down
        {60, 10, 100, 14024499, 14124499, 1000, 14074000}, // 14 074 499 to 1 kHz
        {60, 10, 100, 14024499, 14124499, 1, 14074499},  // a step of 1 is none
    };
    for (const TRow& r : rows)
        EXPECT_EQ(MapPixelToFrequencyHz(r.X, r.Left, r.Width, r.Start, r.End, r.Step), r.Want)
            << r.X << " " << r.Start << ".." << r.End << " step " << r.Step;
}

TEST(SdrPeakSnap, NearestWithinToleranceLaterWinsTies)
{
    const std::vector<TSdrSignalPeak> peaks{{14074000, -60}, {14075000, -70}};
    struct TRow
    {
        std::int64_t Raw, Tolerance, Want;
    };
    const TRow rows[] = {
        {14074400, 500, 14074000},
        {14074500, 500, 14075000}, // equally near: the later peak
        {14073499, 500, 14074000}, // 501 Hz: tolerance + 1 is still taken
        {14073400, 500, 14073400}, // 600 Hz: stays
        {14074400, 0, 14074400},   // no tolerance
    };
    for (const TRow& r : rows)
        EXPECT_EQ(SnapToNearestPeakHz(r.Raw, r.Tolerance, peaks), r.Want) << r.Raw;
    EXPECT_EQ(SnapToNearestPeakHz(14074400, 500, {}), 14074400);
}
