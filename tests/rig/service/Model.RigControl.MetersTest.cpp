/*
 * Checks the curves that turn raw meter readings into dB, watts, percent, volts and amps for each
 * CAT family, and the filter tables in both directions between a width in hertz and the radio's
 * position or command. Rows sit on calibration points, between them and beyond both ends, so that
 * interpolation and clamping are each exercised. Model text is passed in mixed case or with blanks
 * in places, because the functions have to normalise it themselves.
 */
#include "Model.RigControl.Meters.h"
#include "Support.QtPrinters.h"

#include <QString>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <ostream>

using namespace Model::RigControl;

namespace {

struct TMeterCase
{
    const char* Name;
    // Wraps every meter function as "raw reading in, value out". Functions that also need a model
    // name or rated power are stored as lambdas that fix those arguments, so one loop can run them
    // all.
    std::function<double(int)> Meter;
    int Raw;
    double Expected;
};

// Values past either end must hold at the end of the curve: the Yaesu S-meter gives 60 at both 255
// and 300, and the Icom drain current gives 25 even for INT_MAX.
TEST(RigMeters, CalibrationsOfEachFamily)
{
    // Rated power scales the Icom curve: raw 213 is full rating and 255 is 120 % of it, so a 10 W
    // rig shows 12 W. A rating of 3 W is treated as 5 W. Kenwood speech compression on a TS-590 is
    // already in dB and just limited to 0 to 25, while a TS-890 reading goes through a curve,
    // where 35 gives 15.
    const TMeterCase cases[] = {
        {"Yaesu S9", YaesuSMeterToDb, 130, 0},
        {"Yaesu S between points", YaesuSMeterToDb, 121, -3},
        {"Yaesu S top", YaesuSMeterToDb, 255, 60},
        {"Yaesu S beyond", YaesuSMeterToDb, 300, 60},
        {"Yaesu S below", YaesuSMeterToDb, -20, -54},
        {"Yaesu SWR new", [](int r) { return YaesuSwrFromMeter(r, "FTDX10"); }, 89, 2.0},
        {"Yaesu SWR 101", [](int r) { return YaesuSwrFromMeter(r, " ftdx101mp "); }, 26, 1.2},
        {"Yaesu SWR other", [](int r) { return YaesuSwrFromMeter(r, "FT-991A"); }, 77, 1.75},
        {"Yaesu SWR top", [](int r) { return YaesuSwrFromMeter(r, "FT-991A"); }, 999, 10.0},
        {"Yaesu ALC", YaesuAlcPctFromMeter, 96, 65},
        {"Yaesu ALC clamp", YaesuAlcPctFromMeter, 400, 100},
        {"Yaesu comp", YaesuCompDbFromMeter, 50, 3.75},
        {"Yaesu comp top", YaesuCompDbFromMeter, 255, 25},
        {"Kenwood S TS-590", [](int r) { return KenwoodSMeterToDb(r, "TS-590SG"); }, 15, 0},
        {"Kenwood S TS-890", [](int r) { return KenwoodSMeterToDb(r, "TS-890S"); }, 35, 0},
        {"Kenwood S beyond", [](int r) { return KenwoodSMeterToDb(r, "TS-590SG"); }, 70, 60},
        {"Kenwood power 590", [](int r) { return KenwoodPowerWattsFromMeter(r, "TS-590SG", 100); }, 26, 100},
        {"Kenwood power 990 rated 200", [](int r) { return KenwoodPowerWattsFromMeter(r, "TS-990S", 200); }, 59, 200},
        {"Kenwood power 890 rated 125", [](int r) { return KenwoodPowerWattsFromMeter(r, "TS-890S", 125); }, 70, 150},
        {"Kenwood SWR", [](int r) { return KenwoodSwrFromMeter(r, "TS-590SG"); }, 9, 1.75},
        {"Kenwood SWR 890", [](int r) { return KenwoodSwrFromMeter(r, "TS-890S"); }, 70, 10.0},
        {"Kenwood ALC", [](int r) { return KenwoodAlcPctFromMeter(r, "TS-590SG"); }, 24, 100},
        {"Kenwood ALC 890", [](int r) { return KenwoodAlcPctFromMeter(r, "TS-890S"); }, 35, 75},
        {"Kenwood comp raw dB", [](int r) { return KenwoodCompDbFromMeter(r, "TS-590SG"); }, 12, 12},
        {"Kenwood comp raw clamp", [](int r) { return KenwoodCompDbFromMeter(r, "TS-590SG"); }, 40, 25},
        {"Kenwood comp raw negative", [](int r) { return KenwoodCompDbFromMeter(r, "TS-590SG"); }, -3, 0},
        {"Kenwood comp 890", [](int r) { return KenwoodCompDbFromMeter(r, "TS-890S"); }, 35, 15},
        {"Elecraft S9", ElecraftSMeterToDb, 9, 0},
        {"Elecraft top", ElecraftSMeterToDb, 21, 60},
        {"Icom S9", IcomSMeterToDb, 120, 0},
        {"Icom S top", IcomSMeterToDb, 255, 60},
        {"Icom power rated 100", [](int r) { return IcomPowerWattsFromMeter(r, 100); }, 213, 100},
        {"Icom power rated 3", [](int r) { return IcomPowerWattsFromMeter(r, 3); }, 213, 5},
        {"Icom power rated 10", [](int r) { return IcomPowerWattsFromMeter(r, 10); }, 255, 12},
        {"Icom power negative raw", [](int r) { return IcomPowerWattsFromMeter(r, 100); }, -5, 0},
        {"Icom SWR", IcomSwrFromMeter, 80, 2.0},
        {"Icom SWR top", IcomSwrFromMeter, 255, 6.0},
        {"Icom ALC", IcomAlcPctFromMeter, 150, 87.5},
        {"Icom comp", IcomCompDbFromMeter, 255, 30},
        {"Icom Vd", IcomVdVoltsFromMeter, 13, 10},
        {"Icom Vd top", IcomVdVoltsFromMeter, 255, 16},
        {"Icom Id", IcomIdAmpsFromMeter, 146, 15},
        {"Icom Id top", IcomIdAmpsFromMeter, INT_MAX, 25},
    };
    // The row name is streamed into the message, since the raw and expected numbers alone would
    // not say which meter failed.
    for (const TMeterCase& c : cases)
        EXPECT_NEAR(c.Meter(c.Raw), c.Expected, 1e-9) << c.Name;
}

TEST(RigMeters, YaesuPowerScalesByRatedMaximum)
{
    EXPECT_NEAR(YaesuPowerWattsFromMeter(205, "FTDX10", 100), 100.0, 1e-9);
    // Raw 205 lies 3 counts into a segment 53 counts wide that rises by 30 W from 100 W, which
    // gives about 101.7 W. FTDX10 uses a different curve, on which the same reading is exactly 100
    // W.
    EXPECT_NEAR(YaesuPowerWattsFromMeter(205, "FT-891", 100), 100.0 + 3.0 / 53.0 * 30.0, 1e-9);
    EXPECT_NEAR(YaesuPowerWattsFromMeter(205, "FT-891", 100), 101.7, 0.01);
    // A configured 10 W keeps this model's rating at 10 W, so the reading is scaled down to match.
    EXPECT_NEAR(YaesuPowerWattsFromMeter(128, "FTX-1", 10), 4.104, 0.001);
    // FTDX101MP is rated 200 W.
    EXPECT_NEAR(YaesuPowerWattsFromMeter(205, "FTDX101MP", 100), 200.0, 1e-9);
    // Within a watt of 100 W no scaling applies (rated = configured above 125 only).
    EXPECT_NEAR(YaesuPowerWattsFromMeter(205, "FT-710", 100), 100.0, 1e-9);
    // Compared exactly, not with a tolerance: no reading, or a negative one, must give a true 0
    // and not a small remainder of the curve.
    EXPECT_EQ(YaesuPowerWattsFromMeter(0, "FTDX10", 100), 0.0);
    EXPECT_EQ(YaesuPowerWattsFromMeter(-7, "FTDX10", 100), 0.0);
    // With no model name and no configured power the rating falls back to 100 W, and a reading
    // past the scale holds at the curve's end of 125 W.
    EXPECT_NEAR(YaesuPowerWattsFromMeter(400, "", 0), 125.0, 1e-9);
}

// Index 0 or below means no position is known, and the width then comes from the roofing filter if
// one is given, otherwise from the mode's default. A positive index is looked up in the table of
// the mode and model.
TEST(RigMeters, YaesuFilterWidths)
{
    struct TCase
    {
        int Index;
        // Picks the smaller default when no index applies, such as 1800 and not 2400 for USB. AM
        // and FM have just a narrow and a wide width, so this flag decides there even when an
        // index is given.
        bool Narrow;
        // 0 means no roofing width is known. It is ignored once a table position exists: index 1
        // in DIGU gives 50 Hz although 100 is passed here.
        std::int32_t Roofing;
        const char* Mode;
        const char* Model;
        std::int32_t Expected;
    };
    // Too large an index takes the last table entry, so 99 gives 3000 for PKTUSB on FT-991 and
    // 4000 for LSB on FTDX10.
    const TCase cases[] = {
        {0, true, 250, "CW", "FTDX10", 250},        {0, true, 0, "CW", "FTDX10", 300},
        {0, true, 0, "rtty", "FTDX10", 350},        {0, true, 0, "PKTLSB", "FT-991", 350},
        {0, true, 0, "PKTUSB", "FT-991", 500},      {0, true, 0, "USB", "FT-991", 1800},
        {0, false, 0, "USB", "FT-991", 2400},       {0, false, 2000, "USB", "FT-991", 2000},
        {0, false, 3000, "PKTUSB", "FT-991", 3000}, {-4, false, 0, "CW", "FT-991", 500},
        {0, true, 0, "AM", "FTDX10", 6000},         {5, false, 0, " am ", "FTDX10", 9000},
        {0, true, 0, "FM", "FTDX10", 9000},         {0, false, 0, "FM", "FTDX10", 15000},
        {13, false, 0, "USB", "FT-991", 2400},      {13, false, 0, "USB", "FTDX10", 2400},
        {10, false, 0, "CW", "FTDX10", 500},        {21, false, 0, "PKTUSB", "FTDX10", 4000},
        {99, false, 0, "PKTUSB", "FT-991", 3000},   {99, false, 0, "LSB", "FTDX10", 4000},
        {1, false, 0, "LSB", "FT-991", 200},        {1, true, 100, "DIGU", "FT-991", 50},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(YaesuFilterWidthHz(c.Index, c.Narrow, c.Roofing, c.Mode, c.Model), c.Expected)
            << c.Index << " " << c.Narrow << " " << c.Roofing << " " << c.Mode << " " << c.Model;
}

// The requested width is matched to the nearest position, and widths outside the table take its
// first or last position. AM and FM have no positions; they switch between wide and narrow
// instead.
TEST(RigMeters, YaesuFilterCommands)
{
    struct TCase
    {
        std::int32_t Hz;
        const char* Mode;
        const char* Model;
        const char* Expected;
    };
    // Position 13 stands for 2400 Hz on both FT-991 and FTDX10, but the command has an extra 0 on
    // the latter: SH013; against SH0013;. For AM and FM the newer models switch by mode code,
    // using the same letters as RigModeToYaesuModeCode ('5' and 'D', '4' and 'B'), and the others
    // send NA00; or NA01;. In AM, 6500 Hz still counts as narrow and 7000 Hz as wide.
    const TCase cases[] = {
        {2400, "USB", "FT-991", "SH013;"},
        {2400, "USB", "FTDX10", "SH0013;"},
        {500, "CW", "FTDX10", "SH0010;"},
        {2400, "USB", "FT-2000", "SH0013;"},
        {3000, "LSB", "FT-950", "SH020;"},
        {99999, "USB", "FT-950", "SH021;"},
        {0, "USB", "FT-950", "SH001;"},
        {300, "USB", "FT-950", "SH001;"},        // 200 and 400 tie: the lower
                                                 // position
        {4000, "PKTUSB", "FTDX10", "SH0018;"},   // first 18 positions only
        {4000, "PKTUSB", "FTDX101D", "SH0021;"}, // the 101 series uses all 21
        {2400, "RTTY", "FT-991", "SH016;"},
        {7000, "AM", "FTDX10", "MD05;"},
        {6500, "AM", "FTDX10", "MD0D;"},
        {7000, "AM", "FT-991", "NA00;"},
        {6000, "AM", "FT-991", "NA01;"},
        {12000, "FM", "FT-710", "MD04;"},
        {10000, "FM", "FT-710", "MD0B;"},
        {12000, "FM", "FT-991", "NA00;"},
        {9000, "FM", "FT-991", "NA01;"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(BuildYaesuFilterCommand(c.Hz, c.Mode, c.Model), QString::fromUtf8(c.Expected))
            << c.Hz << " " << c.Mode << " " << c.Model;
}

TEST(RigMeters, IcomFilterWidthsAndCodes)
{
    // The code is binary-coded decimal: position 28 is sent as 0x28. IcomFilterWidthHz takes the
    // decoded position, so 28 and not 0x28 belongs in its argument.
    EXPECT_EQ(IcomFilterWidthCode(2400, "USB"), 0x28);
    EXPECT_EQ(IcomFilterWidthHz(28, "USB"), 2400);

    struct TWidth
    {
        int Index;
        const char* Mode;
        std::int32_t Hz;
    };
    // Positions 0 to 9 run from 50 to 500 Hz in steps of 50, then continue from 600 Hz in steps of
    // 100, so 28 is 600 + 18 * 100 = 2400. AM uses 200 Hz steps throughout, and FM reports a fixed
    // 12000.
    const TWidth widths[] = {
        {0, "USB", 50},  {9, "CW", 500}, {10, "CW", 600},   {40, "USB", 3600}, {99, "USB", 3600},
        {-3, "USB", 50}, {0, "AM", 200}, {49, "AM", 10000}, {77, "am", 10000}, {5, "FM", 12000},
    };
    for (const TWidth& w : widths)
        EXPECT_EQ(IcomFilterWidthHz(w.Index, w.Mode), w.Hz) << w.Index << " " << w.Mode;

    struct TCode
    {
        std::int32_t Hz;
        const char* Mode;
        int Code;
    };
    // Halves go to the even multiple of the step: 275 / 50 = 5.5 becomes 6, which is 300 Hz and
    // position 5, and 325 / 50 = 6.5 becomes 6 as well. Anything above 500 Hz belongs to the 100
    // Hz range, so even 501 takes position 10.
    const TCode codes[] = {
        {500, "CW", 0x09},   {250, "CW", 0x04},   {275, "CW", 0x05},   {325, "CW", 0x05},
        {0, "CW", 0x00},     {-100, "CW", 0x00},  {501, "USB", 0x10},  {650, "USB", 0x10},
        {3600, "USB", 0x40}, {9000, "USB", 0x40}, {6000, "AM", 0x29},  {300, "AM", 0x01},
        {100, "AM", 0x00},   {99999, "AM", 0x49}, {2450, "USB", 0x28}, {2550, "USB", 0x30},
    };
    for (const TCode& c : codes)
        EXPECT_EQ(int(IcomFilterWidthCode(c.Hz, c.Mode)), c.Code) << c.Hz << " " << c.Mode;

    // Every USB width code decodes back to the width it was built from.
    for (int index = 0; index <= 40; ++index) {
        const std::int32_t hz = IcomFilterWidthHz(index, "USB");
        const int code = IcomFilterWidthCode(hz, "USB");
        // Undoes the decimal packing: 0x28 gives 2 * 10 + 8 = 28. Reading the code as a plain
        // number would give 40.
        EXPECT_EQ((code >> 4) * 10 + (code & 0x0F), index) << hz;
    }
}

TEST(RigMeters, KenwoodFilters)
{
    struct TWidth
    {
        // SH and SL are separate settings whose combination determines the width, and a negative
        // value means the setting is unknown. With both unknown the mode's default is used, 2400
        // for USB and 500 for CW.
        int Sh;
        int Sl;
        const char* Mode;
        std::int32_t Hz;
    };
    // Values past the last position are limited, which is why SH 13 and 99 give the same 4800 Hz.
    // The pair 0 and 11 still reports 200 Hz, not an empty or negative width.
    const TWidth widths[] = {
        {-1, -1, "USB", 2400}, {-1, -1, "CW", 500}, {7, 3, "USB", 2200},   {-1, 0, "USB", 2600},
        {13, -1, "USB", 4800}, {0, 11, "USB", 200}, {99, -7, "USB", 4800}, {20, 20, "USB", 4000},
    };
    for (const TWidth& w : widths)
        EXPECT_EQ(KenwoodFilterWidthHz(w.Sh, w.Sl, w.Mode), w.Hz) << w.Sh << " " << w.Sl << " " << w.Mode;

    // In the sideband and packet modes SL stays fixed, at 03 or 02, while SH follows the requested
    // width. The other modes in the table return false and produce no command.
    struct TCommand
    {
        std::int32_t Hz;
        const char* Mode;
        bool Result;
        const char* Sh;
        const char* Sl;
    };
    const TCommand commands[] = {
        {2400, "USB", true, "SH08;", "SL03;"},
        {2400, "PKTUSB", true, "SH07;", "SL02;"},
        {100, "LSB", true, "SH00;", "SL03;"},
        {9000, "USB", true, "SH13;", "SL03;"},
        {3000, " pktlsb ", true, "SH10;", "SL02;"},
        {2400, "CW", false, "", ""},
        {2400, "cwr", false, "", ""},
        {2400, "RTTY", false, "", ""},
        {6000, "AM", false, "", ""},
        {12000, "FM", false, "", ""},
    };
    for (const TCommand& c : commands) {
        // Both outputs start with text so that the false rows prove they are cleared. A caller
        // that sends them without looking at the result then has nothing left over from an earlier
        // call.
        QString sh = "stale", sl = "stale";
        EXPECT_EQ(BuildKenwoodFilterCommands(c.Hz, c.Mode, sh, sl), c.Result) << c.Hz << " " << c.Mode;
        EXPECT_EQ(sh, QString::fromUtf8(c.Sh)) << c.Hz << " " << c.Mode;
        EXPECT_EQ(sl, QString::fromUtf8(c.Sl)) << c.Hz << " " << c.Mode;
    }
}

} // namespace
