// The rig tab's tuning rules as tables: snapping with its floor, the raising of
// steps below the tuning step, the stepping floor, the wheel step by mode and the
// band names that take part in band memory.
#include "Model.RigTuning.h"

#include "Model.FrequencyBounds.h"

#include <gtest/gtest.h>

using namespace Model::RigTuning;

TEST(RigTuningModel, SnappingRoundsToTheStepAndNeverGoesBelowTenKilohertz)
{
    struct TCase
    {
        std::int64_t Freq, Step, Expected;
    };
    const TCase cases[] = {
        {14074321, 0, 14074321},  // automatic: unchanged
        {14074321, 1, 14074321},  // a 1 Hz step does not snap
        {14074321, 2500, 14075000},
        {14073749, 2500, 14072500},
        {14073750, 2500, 14075000}, // half a step goes up
        {14074321, 10, 14074320},
        {5000, 1000, 10000},        // the floor after snapping
        {5000, 0, 10000},           // and without snapping
        {9999, 25000, 10000},
        {7012345, 25000, 7000000},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(SnapTuneFreqHz(c.Freq, c.Step), c.Expected) << c.Freq << " step " << c.Step;
}

TEST(RigTuningModel, AStepBelowTheTuningStepBecomesOneStepAndSteppingStopsAtThirtyKilohertz)
{
    struct TCase
    {
        std::int64_t Delta, Step, Expected;
    };
    const TCase cases[] = {
        {100, 1000, 1000}, {-100, 1000, -1000}, {100, 10, 100},        {100, 2500, 2500},
        {10000, 2500, 10000}, // larger deltas are not put on the step grid
        {1500, 1000, 1500},   {100, 0, 100},     {-100000, 25000, -100000}, {0, 1000, 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(PromoteStepDelta(c.Delta, c.Step), c.Expected) << c.Delta << " step " << c.Step;

    EXPECT_EQ(SteppedFreqHz(40000, -100000), 30000);
    EXPECT_EQ(SteppedFreqHz(30500, -1000), 30000);
    EXPECT_EQ(SteppedFreqHz(14074000, 100), 14074100);
    // Never past the bound of frequencies, nor wrapped at the 64-bit limit.
    EXPECT_EQ(SteppedFreqHz(Model::Numbers::kMaxFrequencyHz, 1000), Model::Numbers::kMaxFrequencyHz);
    EXPECT_EQ(SteppedFreqHz(INT64_MAX, INT64_MAX), Model::Numbers::kMaxFrequencyHz);
    EXPECT_EQ(SteppedFreqHz(14074000, INT64_MIN), 30000);
    EXPECT_EQ(PromoteStepDelta(INT64_MIN, 1000), INT64_MIN);
    EXPECT_EQ(WheelStepHz(QStringLiteral("USB"), INT64_MAX, true), Model::Numbers::kMaxFrequencyHz * 10);
}

TEST(RigTuningModel, TheWheelStepFollowsTheModeInAutomaticAndTheTuningStepOtherwise)
{
    struct TCase
    {
        const char* Mode;
        std::int64_t Step;
        bool Shift;
        std::int64_t Expected;
    };
    const TCase cases[] = {
        {"CW", 0, false, 100},     {" cwr ", 0, false, 100}, {"PKTUSB", 0, false, 100}, {"RTTY", 0, false, 100},
        {"FM", 0, false, 5000},    {"am", 0, false, 1000},   {"USB", 0, false, 500},    {"LSB", 0, true, 5000},
        {"CW-R", 0, false, 500}, // only the listed CW texts take the fine step
        {"FM", 2500, false, 2500}, {"CW", 10, true, 100},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(WheelStepHz(c.Mode, c.Step, c.Shift), c.Expected) << c.Mode;
}

TEST(RigTuningModel, GeneralCoverageHasNoBandMemoryAndIsNoBandChange)
{
    EXPECT_EQ(BandOfFreqHz(14074000), QStringLiteral("20m"));
    EXPECT_EQ(BandOfFreqHz(10000000), QStringLiteral("Other"));
    for (const char* band : {"", " ", "GEN", "gen", "Other", "OTHER"})
        EXPECT_TRUE(IsNoBand(band)) << band;
    EXPECT_FALSE(IsNoBand("40m"));
    EXPECT_TRUE(BandChanges("20m", "40m"));
    EXPECT_FALSE(BandChanges("20m", "20M"));
    EXPECT_FALSE(BandChanges("20m", "Other"));
    EXPECT_TRUE(BandChanges("Other", "20m"));
    EXPECT_EQ(TuneStepHzForItem(6), 2500);
    EXPECT_EQ(TuneStepHzForItem(-3), 0);
    EXPECT_EQ(TuneStepHzForItem(42), 25000);
}
