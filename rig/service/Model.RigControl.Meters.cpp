/*
 * Turns raw meter readings and filter-width codes of Yaesu, Kenwood, Elecraft and Icom radios into
 * physical units, and passbands back into codes the radios accept. A meter function picks a
 * calibration table, by model where the family has two, passes the reading through Scale for
 * linear interpolation and bounds the result. The filter functions normalise the mode text first,
 * because the mode selects the table or the step size. No function keeps state, so calls may come
 * in any order.
 */
#include "Model.RigControl.Meters.h"

#include "Model.Numbers.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigControl.Families.h"
#include "Model.RigControl.Format.h"
#include "Model.RigControl.Records.h"

#include <cmath>
#include <initializer_list>
#include <span>

namespace Model::RigControl {

namespace {

using Model::Numbers::ClampLo;
using P = TMeterScalePoint;

// --- calibrations (raw, value), ascending raw -------------------------------

constexpr P kYaesuSMeter[] = {{0, -54},  {12, -48}, {27, -42}, {40, -36}, {55, -30}, {65, -24}, {80, -18}, {95, -12},
                              {112, -6}, {130, 0},  {150, 10}, {172, 20}, {190, 30}, {220, 40}, {240, 50}, {255, 60}};
// Both SWR tables agree at raw 89 (2.0) and part above it: raw 126 is 3.0 here, but about 2.7 in
// kYaesuSwrOther, which runs straight from 89 to 242.
constexpr P kYaesuSwrNew[] = {{0, 1.0},   {26, 1.2},  {52, 1.5},  {89, 2.0},
                              {126, 3.0}, {173, 4.0}, {236, 5.0}, {255, 10.0}};
constexpr P kYaesuSwrOther[] = {{0, 1.0}, {12, 1.0}, {39, 1.35}, {65, 1.5}, {89, 2.0}, {242, 5.0}, {255, 10.0}};
constexpr P kYaesuPower991[] = {{0, 0}, {18, 5}, {54, 15}, {84, 25}, {132, 50}, {168, 75}, {202, 100}, {255, 130}};
constexpr P kYaesuPowerOther[] = {{0, 0}, {30, 5}, {62, 15}, {94, 25}, {147, 50}, {176, 75}, {205, 100}, {255, 125}};
// The flat last segment keeps readings from 192 upwards at 100 %.
constexpr P kYaesuAlc[] = {{0, 0}, {64, 50}, {128, 80}, {192, 100}, {255, 100}};
constexpr P kYaesuComp[] = {{0, 0},      {40, 2.5}, {60, 5},     {85, 7.5}, {135, 10},
                            {150, 12.5}, {175, 15}, {195, 17.5}, {220, 20}, {255, 25}};

// S9 (0 dB) sits at raw 35 here and at raw 15 in the other Kenwood table, so using the wrong one
// shifts the whole scale.
constexpr P kKenwoodSMeter890[] = {{0, -54}, {3, -48}, {11, -36}, {19, -24}, {27, -12},
                                   {35, 0},  {48, 20}, {59, 40},  {70, 60}};
constexpr P kKenwoodSMeterOther[] = {{0, -54}, {3, -48}, {6, -36}, {9, -24}, {12, -12},
                                     {15, 0},  {20, 20}, {25, 40}, {30, 60}};
constexpr P kKenwoodPower890[] = {{0, 0}, {5, 5}, {10, 10}, {19, 25}, {35, 50}, {59, 100}, {70, 150}};
constexpr P kKenwoodPowerOther[] = {{0, 0}, {3, 5}, {8, 15}, {12, 25}, {18, 50}, {26, 100}, {30, 120}};
constexpr P kKenwoodSwr890[] = {{0, 1.0}, {11, 1.5}, {23, 2.0}, {35, 3.0}, {70, 10.0}};
constexpr P kKenwoodSwrOther[] = {{0, 1.0}, {6, 1.5}, {12, 2.0}, {18, 3.0}, {30, 10.0}};
constexpr P kKenwoodAlc890[] = {{0, 0}, {35, 75}, {55, 100}, {70, 100}};
constexpr P kKenwoodAlcOther[] = {{0, 0}, {15, 75}, {24, 100}, {30, 100}};
constexpr P kKenwoodComp890[] = {{0, 0}, {20, 10}, {50, 20}, {70, 25}};

// Up to S9, three raw steps make 18 dB, which is three S units; above S9 the same three steps are
// worth 10 and later 20 dB.
constexpr P kElecraftSMeter[] = {{0, -54}, {3, -36}, {6, -18}, {9, 0}, {12, 10}, {15, 20}, {18, 40}, {21, 60}};

constexpr P kIcomSMeter[] = {{0, -54}, {10, -48}, {30, -36}, {60, -24}, {90, -12}, {120, 0}, {241, 60}};
// Percent of the rated power.
constexpr P kIcomPowerPct[] = {{0, 0},    {21, 5},   {43, 10},  {65, 15},  {83, 20},   {95, 25},  {105, 30},
                               {114, 35}, {124, 40}, {143, 50}, {183, 75}, {213, 100}, {255, 120}};
// The last point is 6.0, so higher readings stay at 6.0 and the upper bound of 10 in
// IcomSwrFromMeter is not reached.
constexpr P kIcomSwr[] = {{0, 1.0}, {48, 1.5}, {80, 2.0}, {120, 3.0}, {240, 6.0}};
constexpr P kIcomAlc[] = {{0, 0}, {120, 75}, {180, 100}, {255, 100}};
constexpr P kIcomComp[] = {{0, 0}, {130, 15}, {241, 30}};
constexpr P kIcomVd[] = {{0, 0}, {13, 10}, {241, 16}};
constexpr P kIcomId[] = {{0, 0}, {97, 10}, {146, 15}, {241, 25}};

// --- filter tables -----------------------------------------------------------

constexpr std::int32_t kYaesuDataNew[] = {50,  100,  150,  200,  250,  300,  350,  400,  450,  500, 600,
                                          800, 1200, 1400, 1700, 2000, 2400, 3000, 3200, 3500, 4000};
constexpr std::int32_t kYaesuDataOther[] = {50,  100, 150,  200,  250,  300,  350,  400, 450,
                                            500, 800, 1200, 1400, 1700, 2000, 2400, 3000};
constexpr std::int32_t kYaesuVoiceNew[] = {300,  400,  600,  850,  1100, 1200, 1500, 1650, 1800, 1950, 2100, 2250,
                                           2400, 2450, 2500, 2600, 2700, 2800, 2900, 3000, 3200, 3500, 4000};
constexpr std::int32_t kYaesuVoiceOther[] = {200,  400,  600,  850,  1100, 1350, 1500, 1650, 1800, 1950, 2100,
                                             2250, 2400, 2450, 2500, 2600, 2700, 2800, 2900, 3000, 3200};
// Data tables of new models use only their first 18 positions, except on the 101 series.
constexpr int kYaesuDataNewShortLength = 18;

// The index into this table is the number sent in the SH command, and the index into
// kKenwoodLowCut is the number in SL. Inserting or reordering entries changes what the radio is
// told.
constexpr std::int32_t kKenwoodHighCut[] = {1000, 1200, 1400, 1600, 1800, 2000, 2200,
                                            2400, 2600, 2800, 3000, 3400, 4000, 5000};
constexpr std::int32_t kKenwoodLowCut[] = {0, 50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000};

double Scale(int ARaw, std::span<const P> APoints)
{
    return InterpolateMeterScale(double(ARaw), APoints);
}

// The model fragments searched for in this file are upper case and the search is case-sensitive,
// so the name has to pass through here first.
QString ModelKey(const QString& AModel)
{
    return AModel.trimmed().toUpper();
}

QString ModeOf(const QString& AMode)
{
    return AMode.trimmed().toUpper();
}

bool ContainsAnyOf(const QString& AText, std::initializer_list<const char*> AParts)
{
    for (const char* part : AParts) {
        if (AText.contains(QLatin1String(part)))
            return true;
    }
    return false;
}

// Expects text already normalised by ModeOf. Modes not matched here, including an empty one, use
// the voice tables.
bool IsYaesuDataMode(const QString& AMode)
{
    return AMode == u"CW" || AMode == u"CWR" || AMode == u"RTTY" || AMode.contains(u"PKT") || AMode.contains(u"DIG");
}

// The spans point at constants with static lifetime, so they stay valid after the return.
std::span<const std::int32_t> YaesuTable(bool AData, bool ANewModel)
{
    if (AData)
        return ANewModel ? std::span<const std::int32_t>(kYaesuDataNew)
                         : std::span<const std::int32_t>(kYaesuDataOther);
    return ANewModel ? std::span<const std::int32_t>(kYaesuVoiceNew) : std::span<const std::int32_t>(kYaesuVoiceOther);
}

// Index of the value nearest to ATarget; a tie goes to the lower index.
std::size_t NearestIndex(std::span<const std::int32_t> ATable, std::int64_t ATarget)
{
    std::size_t best = 0;
    // A negative difference marks that nothing has been compared yet. An empty table would return
    // 0, which is no valid index, so callers must pass a table with entries.
    std::int64_t bestDiff = -1;
    for (std::size_t i = 0; i < ATable.size(); ++i) {
        const std::int64_t diff = std::llabs(std::int64_t(ATable[i]) - ATarget);
        if (bestDiff < 0 || diff < bestDiff) {
            best = i;
            bestDiff = diff;
        }
    }
    return best;
}

// Pads with a zero, so 7 becomes "07". Larger numbers would widen the command text; the positions
// passed here stay at 23 or below.
QString TwoDigits(std::int64_t AValue)
{
    return QStringLiteral("%1").arg(AValue, 2, 10, QLatin1Char('0'));
}

} // namespace

// --- Yaesu -------------------------------------------------------------------

double YaesuSMeterToDb(int ARaw)
{
    return ClampLo(Scale(ARaw, kYaesuSMeter), -54.0, 60.0);
}

// The model is matched by fragments, so a name containing "710" or "101" anywhere selects the
// newer scale.
double YaesuSwrFromMeter(int ARaw, const QString& AModel)
{
    const bool newScale = ContainsAnyOf(ModelKey(AModel), {"FTDX10", "FT-DX10", "710", "101"});
    return ClampLo(Scale(ARaw, newScale ? std::span<const P>(kYaesuSwrNew) : std::span<const P>(kYaesuSwrOther)), 1.0,
                   10.0);
}

double YaesuPowerWattsFromMeter(int ARaw, const QString& AModel, double AConfiguredWatts)
{
    if (ARaw <= 0)
        return 0;
    const bool scale991 = ContainsAnyOf(ModelKey(AModel), {"FT-991", "FT991", "FT-891", "FT891"});
    double watts = Scale(ARaw, scale991 ? std::span<const P>(kYaesuPower991) : std::span<const P>(kYaesuPowerOther));
    // The tables are for 100 W radios; others scale by their rated maximum.
    const double rated = MaxPowerWattsForModel(AModel, AConfiguredWatts);
    // Ratings within 1 W of 100 keep the table value. On a 200 W radio, raw 205 reads 100 W in
    // kYaesuPowerOther and becomes 200 W.
    if (std::fabs(rated - 100.0) > 1.0)
        watts = watts * rated / 100.0;
    return watts < 0 ? 0 : watts;
}

double YaesuAlcPctFromMeter(int ARaw)
{
    return ClampLo(Scale(ARaw, kYaesuAlc), 0.0, 100.0);
}

double YaesuCompDbFromMeter(int ARaw)
{
    return ClampLo(Scale(ARaw, kYaesuComp), 0.0, 25.0);
}

// --- Kenwood -----------------------------------------------------------------

double KenwoodSMeterToDb(int ARaw, const QString& AModel)
{
    const auto points =
        IsKenwoodTs890Class(AModel) ? std::span<const P>(kKenwoodSMeter890) : std::span<const P>(kKenwoodSMeterOther);
    return ClampLo(Scale(ARaw, points), -54.0, 60.0);
}

double KenwoodPowerWattsFromMeter(int ARaw, const QString& AModel, double ARatedWatts)
{
    const auto points =
        IsKenwoodTs890Class(AModel) ? std::span<const P>(kKenwoodPower890) : std::span<const P>(kKenwoodPowerOther);
    double watts = Scale(ARaw, points);
    // Ratings up to 125 W use the table as it stands. At 200 W, raw 59 on a TS-890 class radio
    // gives 100 W from the table and 200 W as the result.
    if (ARatedWatts > 125)
        watts = watts * ARatedWatts / 100.0;
    return watts < 0 ? 0 : watts;
}

double KenwoodSwrFromMeter(int ARaw, const QString& AModel)
{
    const auto points =
        IsKenwoodTs890Class(AModel) ? std::span<const P>(kKenwoodSwr890) : std::span<const P>(kKenwoodSwrOther);
    return ClampLo(Scale(ARaw, points), 1.0, 10.0);
}

double KenwoodAlcPctFromMeter(int ARaw, const QString& AModel)
{
    const auto points =
        IsKenwoodTs890Class(AModel) ? std::span<const P>(kKenwoodAlc890) : std::span<const P>(kKenwoodAlcOther);
    return ClampLo(Scale(ARaw, points), 0.0, 100.0);
}

double KenwoodCompDbFromMeter(int ARaw, const QString& AModel)
{
    // Radios outside the TS-890 class report the compression in dB directly.
    const double value = IsKenwoodTs890Class(AModel) ? Scale(ARaw, kKenwoodComp890) : double(ARaw);
    return ClampLo(value, 0.0, 25.0);
}

// --- Elecraft and Icom -------------------------------------------------------

double ElecraftSMeterToDb(int ARaw)
{
    return ClampLo(Scale(ARaw, kElecraftSMeter), -54.0, 60.0);
}

double IcomSMeterToDb(int ARaw)
{
    return ClampLo(Scale(ARaw, kIcomSMeter), -54.0, 60.0);
}

double IcomPowerWattsFromMeter(int ARaw, double ARatedWatts)
{
    // The rating is raised to at least 5 W, so a zero or negative one still gives a usable scale.
    // For a 100 W radio, raw 143 is 50 % and therefore 50 W.
    const double rated = ARatedWatts > 5 ? ARatedWatts : 5.0;
    const double watts = Scale(ARaw, kIcomPowerPct) * rated / 100.0;
    return watts < 0 ? 0 : watts;
}

double IcomSwrFromMeter(int ARaw)
{
    return ClampLo(Scale(ARaw, kIcomSwr), 1.0, 10.0);
}

double IcomAlcPctFromMeter(int ARaw)
{
    return ClampLo(Scale(ARaw, kIcomAlc), 0.0, 100.0);
}

double IcomCompDbFromMeter(int ARaw)
{
    return ClampLo(Scale(ARaw, kIcomComp), 0.0, 30.0);
}

double IcomVdVoltsFromMeter(int ARaw)
{
    return ClampLo(Scale(ARaw, kIcomVd), 0.0, 16.5);
}

double IcomIdAmpsFromMeter(int ARaw)
{
    return ClampLo(Scale(ARaw, kIcomId), 0.0, 30.0);
}

// --- filter widths -----------------------------------------------------------

std::int32_t YaesuFilterWidthHz(int AIndex, bool ANarrow, std::int32_t ARoofingHz, const QString& AMode,
                                const QString& AModel)
{
    const QString m = ModeOf(AMode);
    // AM and FM have two widths here, chosen by the narrow flag alone; the width index and the
    // roofing filter play no part.
    if (m == u"AM")
        return ANarrow ? 6000 : 9000;
    if (m == u"FM")
        return ANarrow ? 9000 : 15000;

    // Positions count from 1, hence the subtraction, and the clamp keeps a position past the end
    // on the last entry. In a data mode, position 11 means 600 Hz on new models and 800 Hz on
    // others.
    if (AIndex >= 1) {
        const auto table = YaesuTable(IsYaesuDataMode(m), IsYaesuNewFilterModel(AModel));
        return table[std::size_t(ClampLo(AIndex, 1, int(table.size())) - 1)];
    }

    // Without an index the width comes from the mode. PKTLSB must be tested before the general PKT
    // case, or it would get 500 Hz instead of 350. The roofing limit below can then lower the
    // result: narrow voice at 1800 Hz with a 500 Hz roofing filter gives 500, while a roofing
    // value of 0 changes nothing.
    std::int32_t width;
    if (!ANarrow)
        width = DefaultPassbandHz(m, rfpNormal);
    else if (m == u"CW" || m == u"CWR")
        width = 300;
    else if (m == u"RTTY" || m == u"PKTLSB")
        width = 350;
    else if (m.contains(u"PKT"))
        width = 500;
    else
        width = 1800;
    // A narrower roofing filter limits the passband.
    if (ARoofingHz > 0 && ARoofingHz < width)
        width = ARoofingHz;
    return width;
}

QString BuildYaesuFilterCommand(std::int32_t APassbandHz, const QString& AMode, const QString& AModel)
{
    const QString m = ModeOf(AMode);
    const QString model = ModelKey(AModel);
    const bool newModel = IsYaesuNewFilterModel(AModel);
    // The 6500 Hz limit lies between the 6000 and 9000 Hz that YaesuFilterWidthHz reports for AM.
    // The FM limit of 10000 separates 9000 and 15000 in the same way.
    if (m == u"AM") {
        if (newModel)
            return APassbandHz > 6500 ? QStringLiteral("MD05;") : QStringLiteral("MD0D;");
        return APassbandHz > 6500 ? QStringLiteral("NA00;") : QStringLiteral("NA01;");
    }
    if (m == u"FM") {
        if (newModel)
            return APassbandHz > 10000 ? QStringLiteral("MD04;") : QStringLiteral("MD0B;");
        return APassbandHz > 10000 ? QStringLiteral("NA00;") : QStringLiteral("NA01;");
    }

    const bool data = IsYaesuDataMode(m);
    auto table = YaesuTable(data, newModel);
    // The table has to be shortened before the search, so that a position beyond 18 is not sent to
    // these radios. A 4000 Hz data passband then gives position 18 (3000 Hz), but position 21 on
    // the 101 series.
    if (data && newModel && !model.contains(u"101"))
        table = table.first(kYaesuDataNewShortLength);
    const std::int64_t position = std::int64_t(NearestIndex(table, APassbandHz)) + 1;
    // The prefix depends on the model, the two-digit position does not. A 2400 Hz voice passband
    // is position 13, sent as "SH0013;" to new models and the three listed series, and as "SH013;"
    // to the rest.
    const bool fourDigits = newModel || ContainsAnyOf(model, {"2000", "5000", "9000"});
    return (fourDigits ? QStringLiteral("SH00") : QStringLiteral("SH0")) + TwoDigits(position) + u';';
}

std::int32_t IcomFilterWidthHz(int AIndex, const QString& AMode)
{
    const QString m = ModeOf(AMode);
    if (m == u"FM")
        return DefaultPassbandHz(QStringLiteral("FM"), rfpNormal);
    // AM runs in 200 Hz steps, from 200 Hz at index 0 to 10000 Hz at index 49.
    if (m == u"AM")
        return ClampLo(AIndex, 0, 49) * 200 + 200;
    // The step changes after index 9: indexes 0 to 9 cover 50 to 500 Hz by 50, and 10 to 40 cover
    // 600 to 3600 Hz by 100.
    const int i = ClampLo(AIndex, 0, 40);
    return i <= 9 ? i * 50 + 50 : i * 100 - 400;
}

std::uint8_t IcomFilterWidthCode(std::int32_t APassbandHz, const QString& AMode)
{
    using Model::Numbers::RoundHalfEven;
    // Inverts the formulas of IcomFilterWidthHz, and the bounds keep an index inside its own step
    // range. 510 Hz rounds to 5, plus 4 is 9, which is raised to 10 and so means 600 Hz.
    std::int64_t index;
    if (ModeOf(AMode) == u"AM")
        index = ClampLo<std::int64_t>(RoundHalfEven(APassbandHz / 200.0) - 1, 0, 49);
    else if (APassbandHz > 500)
        index = ClampLo<std::int64_t>(RoundHalfEven(APassbandHz / 100.0) + 4, 10, 40);
    else
        index = ClampLo<std::int64_t>(RoundHalfEven(APassbandHz / 50.0) - 1, 0, 9);
    // Each decimal digit takes one nibble: 2400 Hz gives index 28 and the byte 0x28, not 0x1C.
    return std::uint8_t(((index / 10) << 4) | (index % 10));
}

std::int32_t KenwoodFilterWidthHz(int AShIndex, int ASlIndex, const QString& AMode)
{
    if (AShIndex < 0 && ASlIndex < 0)
        return DefaultPassbandHz(AMode, rfpNormal);
    // One index not read: take the usual 2600 Hz high cut or 200 Hz low cut.
    const int sh = ClampLo(AShIndex < 0 ? 8 : AShIndex, 0, 13);
    const int sl = ClampLo(ASlIndex < 0 ? 3 : ASlIndex, 0, 11);
    // Indexes 8 and 3 give 2600 - 200 = 2400 Hz. The cuts can meet or cross, for instance 1000 and
    // 1000, so the width is held at 200 Hz or more.
    const std::int32_t width = kKenwoodHighCut[sh] - kKenwoodLowCut[sl];
    return width < 200 ? 200 : width;
}

bool BuildKenwoodFilterCommands(std::int32_t APassbandHz, const QString& AMode, QString& AShText, QString& ASlText)
{
    // Cleared before the mode check, so that a false return leaves no old command in the caller's
    // strings.
    AShText.clear();
    ASlText.clear();
    const QString m = ModeOf(AMode);
    if (m == u"CW" || m == u"CWR" || m == u"RTTY" || m == u"AM" || m == u"FM")
        return false;
    const bool pkt = m.contains(u"PKT");
    // The low cut is fixed at 100 Hz for packet modes and 200 Hz otherwise, matching SL02 and SL03
    // below, so the high cut must be the passband plus that amount. 2400 Hz voice needs 2600 Hz,
    // which is "SH08;" and "SL03;". The smallest high cut is 1000 Hz, so very narrow requests end
    // at SH00.
    std::int64_t target = std::int64_t(APassbandHz) + (pkt ? 100 : 200);
    if (target < 1000)
        target = 1000;
    const std::size_t sh = NearestIndex(kKenwoodHighCut, target);
    AShText = QStringLiteral("SH") + TwoDigits(std::int64_t(sh)) + u';';
    ASlText = QStringLiteral("SL") + TwoDigits(pkt ? 2 : 3) + u';';
    return true;
}

QString FilterReferenceMode(const TRigSnapshot& ASnap)
{
    return ASnap.IsRxOnVfoB() ? ASnap.GetActiveMode() : ASnap.ModeA;
}

} // namespace Model::RigControl
