/*
 * Checks the helpers that turn rig numbers into display text and bar positions, and the parser
 * that turns a typed frequency back into hertz. Rows are chosen at exact halves, range ends and
 * switch-over points, since those are where a change of rounding or clamping would show. The
 * locale test alters process-wide state and has to put it back before the next test runs.
 */
#include "Model.RigControl.Format.h"
#include "Support.TestValues.h"

#include <gtest/gtest.h>
#include "Support.TestValues.h"

#include <QLocale>
#include "Support.TestValues.h"

#include <clocale>
#include "Support.TestValues.h"
#include <cstdint>
#include "Support.TestValues.h"
#include <limits>
#include "Support.TestValues.h"

using namespace Model::RigControl;

namespace {

using Support::S;

TEST(RigFormat, FrequencyAndOffsetTexts)
{
    // The dotted form keeps every hertz and leaves the MHz part ungrouped, so 1296000001 reads
    // 1296.000.001. It also pads below 1 MHz: 137500 becomes 0.137.500. The MHz form has five
    // decimals and drops the last digit.
    const struct
    {
        std::int64_t Hz;
        const char* Dotted;
        const char* MHz;
    } cases[] = {
        {14074000, "14.074.000", "14.07400"},
        {137500, "0.137.500", "0.13750"},
        {-7074000, "-7.074.000", "-7.07400"},
        {0, "0.000.000", "0.00000"},
        {1296000001, "1296.000.001", "1296.00000"},
        // Five decimals round at 10 Hz, halves to even.
        {14074005, "14.074.005", "14.07400"},
        {14074015, "14.074.015", "14.07402"},
        {14074016, "14.074.016", "14.07402"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Hz);
        EXPECT_EQ(S(FormatFreqDottedHz(c.Hz)), c.Dotted);
        EXPECT_EQ(S(FormatFreqMHz(c.Hz)), c.MHz);
    }
    // The smallest 64-bit value has no positive counterpart in the same type, so a formatter that
    // simply negates its argument would overflow here.
    EXPECT_EQ(S(FormatFreqDottedHz(std::numeric_limits<std::int64_t>::min())), "-9223372036854.775.808");

    EXPECT_EQ(S(FormatSignedOffsetHz(0)), "+0");
    EXPECT_EQ(S(FormatSignedOffsetHz(50)), "+50");
    EXPECT_EQ(S(FormatSignedOffsetHz(-120)), "-120");

    EXPECT_EQ(S(FormatSignedKHz(1.5)), "+1.5 kHz");
    EXPECT_EQ(S(FormatSignedKHz(0)), "+0.0 kHz");
    EXPECT_EQ(S(FormatSignedKHz(-0.3)), "-0.3 kHz");
    EXPECT_EQ(S(FormatSignedKHz(-12.25)), "-12.2 kHz"); // exact half goes to even
    EXPECT_EQ(S(FormatSignedKHz(-0.04)), "-0.0 kHz");   // negative, though it rounds to zero
}

// German formatting uses a decimal comma. Both the Qt default locale and the C numeric locale are
// switched, because text formatting can depend on either of them.
TEST(RigFormat, TextsIgnoreTheProcessLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied into a string because the pointer from setlocale may refer to storage that the
    // following setlocale calls overwrite.
    const std::string saved = previous ? previous : "C";
    QLocale::setDefault(QLocale(QLocale::German));
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(S(FormatFreqMHz(7185000)), "7.18500");
    EXPECT_EQ(S(FormatSignedKHz(2.5)), "+2.5 kHz");
    EXPECT_EQ(ParseFrequencyTextHz(QStringLiteral("7.185")), 7185000);
    // The restore is reached even when a check above fails, because EXPECT macros continue. An
    // ASSERT there would return early and leave the German locale to later tests.
    std::setlocale(LC_ALL, saved.c_str());
    QLocale::setDefault(QLocale::c());
}

TEST(RigFormat, SMeterTextsAndScale)
{
    // Input is in dB relative to S9, with 6 dB per S unit: -30 gives (-30 + 54) / 6 = 4. Above S9
    // the excess is rounded first, so 1.4 still reads plain S9 and 1.6 reads +2 dB. Anything under
    // -54 stays at S0.
    const struct
    {
        double Db;
        const char* Text;
    } texts[] = {
        {-54, "S0"},
        {-51, "S0"},
        {-48, "S1"},
        {-30, "S4"},
        {-1, "S9"},
        {0, "S9"},
        {1.4, "S9"},
        {1.6, "S9 +2 dB"},
        {20, "S9 +20 dB"},
        {-200, "S0"},
        // Halves to even: (-45 + 54) / 6 = 1.5 gives S2, (-39 + 54) / 6 = 2.5 gives S2.
        {-45, "S2"},
        {-39, "S2"},
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.Db);
        EXPECT_EQ(S(SignalDbToSUnitsText(c.Db)), c.Text);
    }

    // S9 corresponds to -73 dBm, so the conversion subtracts 73 and rounds.
    EXPECT_EQ(SignalDbToDbm(0), -73);
    EXPECT_EQ(SignalDbToDbm(-54), -127);
    EXPECT_EQ(SignalDbToDbm(0.5), -72); // -72.5 goes to even

    // S9 sits at mid-scale. The 54 dB below it fill the lower half and the 60 dB above it the
    // upper half, so -27 gives 0.25 and 30 gives 0.75.
    const struct
    {
        double Db;
        double Fraction;
    } bars[] = {{-54, 0}, {-80, 0}, {-27, 0.25}, {0, 0.5}, {30, 0.75}, {60, 1}, {80, 1}};
    for (const auto& c : bars) {
        SCOPED_TRACE(c.Db);
        EXPECT_DOUBLE_EQ(SMeterFraction(c.Db), c.Fraction);
    }
}

TEST(RigFormat, SwrScaleReflectedPowerAndReturnLoss)
{
    // The bar is stretched at low SWR: going from 1 to 1.5 takes a quarter of it, going from 4 to
    // 5 only an eighth.
    const struct
    {
        double Swr;
        double Fraction;
    } swr[] = {{0.5, 0}, {1, 0}, {1.25, 0.125}, {1.5, 0.25}, {2.5, 0.625}, {4, 0.875}, {5, 1}, {9, 1}};
    for (const auto& c : swr) {
        SCOPED_TRACE(c.Swr);
        EXPECT_DOUBLE_EQ(SwrMeterFraction(c.Swr), c.Fraction);
    }

    // The reflection factor at SWR 3 is (3 - 1) / (3 + 1) = 0.5, and its square times 100 W is 25
    // W. Very small power or an SWR almost at 1 reports exactly 0.
    EXPECT_DOUBLE_EQ(ReflectedPowerWatts(100, 3), 25);
    EXPECT_DOUBLE_EQ(ReflectedPowerWatts(0.05, 3), 0);
    EXPECT_DOUBLE_EQ(ReflectedPowerWatts(100, 1.001), 0);

    EXPECT_NEAR(SwrToReturnLossDb(3), 6.0206, 0.0001);
    // A perfect match would mean infinite loss, so SWR up to 1.005 returns a fixed 46.
    EXPECT_DOUBLE_EQ(SwrToReturnLossDb(1.0), 46);
    EXPECT_DOUBLE_EQ(SwrToReturnLossDb(1.005), 46);
    EXPECT_DOUBLE_EQ(SwrToReturnLossDb(1.0051), 50); // about 52 dB, clamped to 50
    EXPECT_GE(SwrToReturnLossDb(1e9), 0);
}

TEST(RigFormat, InterpolateMeterScale)
{
    // Two points share X = 100, a vertical step. Exactly at 100 the first one wins and gives 20,
    // while 150 is halfway from 40 to 60. Inputs outside the points take the nearest end value.
    constexpr TMeterScalePoint points[] = {{0, 10}, {100, 20}, {100, 40}, {200, 60}};
    const struct
    {
        double X;
        double Value;
    } cases[] = {
        {-5, 10},  {0, 10},   {50, 15},
        {100, 20}, {150, 50}, // past the vertical step: interpolates from its upper point
        {200, 60}, {250, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.X);
        EXPECT_DOUBLE_EQ(InterpolateMeterScale(c.X, points), c.Value);
    }
    // A negative last index or an empty span leaves no point to read, and the result is 0.
    EXPECT_DOUBLE_EQ(InterpolateMeterScale(5, points, -1), 0);
    EXPECT_DOUBLE_EQ(InterpolateMeterScale(5, std::span<const TMeterScalePoint>()), 0);
    // Only the points up to the given last index count.
    EXPECT_DOUBLE_EQ(InterpolateMeterScale(500, points, 1), 20);
}

TEST(RigFormat, SnapFreqToStep)
{
    // A half step goes up, so 14074050 becomes 14074100. Steps of 1 or less and frequencies that
    // are not positive come back unchanged, as does the largest 64-bit value, whose next multiple
    // of 1000 would not fit.
    const struct
    {
        std::int64_t Hz, Step, Result;
    } cases[] = {
        {14074040, 100, 14074000},
        {14074050, 100, 14074100},
        {14074049, 100, 14074000},
        {14074040, 1, 14074040},
        {14074040, 0, 14074040},
        {14074040, -100, 14074040},
        {0, 100, 0},
        {-150, 100, -150},
        {7001, 2, 7002},
        {std::numeric_limits<std::int64_t>::max(), 1000, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Hz);
        EXPECT_EQ(SnapFreqToStep(c.Hz, c.Step), c.Result);
    }
}

TEST(RigFormat, ParseFrequencyText)
{
    // Without a unit the size decides: below 1000 means MHz, 1000 up to 999999 means kHz, and
    // 1000000 or more means Hz. Two or more separators mean grouped hertz. A single comma acts as
    // the decimal point, and 0 is the answer for text that is rejected.
    const struct
    {
        const char* Text;
        std::int64_t Hz;
    } cases[] = {
        {"14.074", 14074000},
        {"14074", 14074000},
        {"14074000", 14074000},
        {"7,185 MHz", 7185000},
        {"146.52 mhz", 146520000},
        {"600 Hz", 600},
        {"1000", 1000000},
        {"999.999", 999999000},
        {"999999", 999999000},
        {"1000000", 1000000},
        {"7074 kHz", 7074000},
        {"7074.5khz", 7074500},
        {"  14.074.000  ", 14074000},
        {"14,074,000", 14074000},
        {"14.074.000 MHz", 14074000}, // grouped digits are hertz whatever the unit
        {"1 4 . 0 7 4", 14074000},
        {"0.0005", 500},
        {"abc", 0},
        {"", 0},
        {"   ", 0},
        {"MHz", 0},
        {"0", 0},
        {"-14.074", 0},
        {"14.07x", 0},
        {"inf", 0},
        {"nan", 0},
        {"..", 0},
        // above the bound of frequencies from outside (1 THz), and at the 64-bit limit
        {"1000000000000", 1000000000000},
        {"1000000000001", 0},
        {"1e30", 0},
        {"1e300 MHz", 0},
        {"9223372036854775807", 0},
        {"9.223.372.036.854.775.807", 0},
        {"99.999.999.999.999.999.999", 0},
        {"1000000 MHz", 1000000000000},
        {"1000001 MHz", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(ParseFrequencyTextHz(QString::fromUtf8(c.Text)), c.Hz);
    }
}

} // namespace
