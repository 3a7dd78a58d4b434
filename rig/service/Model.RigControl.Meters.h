#pragma once
// Calibrations from the radio families' raw meter readings to physical units,
// and the families' filter-width codes in both directions. Pure functions;
// readings beyond a scale give its end values, unknown modes the voice tables.
#include "Model.RigControl.Types.h"

#include <QString>

#include <cstdint>

namespace Model::RigControl {

struct TRigSnapshot;

// Yaesu NewCAT meters, raw 0..255.
double YaesuSMeterToDb(int ARaw);
double YaesuSwrFromMeter(int ARaw, const QString& AModel);
// Scaled to the model's rated maximum (MaxPowerWattsForModel of the configured watts).
double YaesuPowerWattsFromMeter(int ARaw, const QString& AModel, double AConfiguredWatts);
double YaesuAlcPctFromMeter(int ARaw);
double YaesuCompDbFromMeter(int ARaw);

// Kenwood meters, raw 0..30 (0..70 on the TS-890 class).
double KenwoodSMeterToDb(int ARaw, const QString& AModel);
double KenwoodPowerWattsFromMeter(int ARaw, const QString& AModel, double ARatedWatts);
double KenwoodSwrFromMeter(int ARaw, const QString& AModel);
double KenwoodAlcPctFromMeter(int ARaw, const QString& AModel);
double KenwoodCompDbFromMeter(int ARaw, const QString& AModel);

// Elecraft S-meter, raw 0..21.
double ElecraftSMeterToDb(int ARaw);

// Icom CI-V meters, raw 0..255 with S9 at 120.
double IcomSMeterToDb(int ARaw);
double IcomPowerWattsFromMeter(int ARaw, double ARatedWatts);
double IcomSwrFromMeter(int ARaw);
double IcomAlcPctFromMeter(int ARaw);
double IcomCompDbFromMeter(int ARaw);
double IcomVdVoltsFromMeter(int ARaw);
double IcomIdAmpsFromMeter(int ARaw);

// Passband of a Yaesu width index (1-based position; 0 or below = the mode default).
std::int32_t YaesuFilterWidthHz(int AIndex, bool ANarrow, std::int32_t ARoofingHz, const QString& AMode,
                                const QString& AModel);
// "SH0nn;" / "SH00nn;" for the table width nearest to APassbandHz; "MD.."/"NA.." for AM and FM.
QString BuildYaesuFilterCommand(std::int32_t APassbandHz, const QString& AMode, const QString& AModel);

// The mode a read filter-width code is judged by: the receiving VFO's.
QString FilterReferenceMode(const TRigSnapshot& ASnap);

std::int32_t IcomFilterWidthHz(int AIndex, const QString& AMode);
// The filter-width index as one BCD byte (tens digit in the high nibble).
std::uint8_t IcomFilterWidthCode(std::int32_t APassbandHz, const QString& AMode);

// High cut (SH) minus low cut (SL); both indexes negative = not read.
std::int32_t KenwoodFilterWidthHz(int AShIndex, int ASlIndex, const QString& AMode);
// "SHnn;" and "SLnn;" for a passband; false (both empty) for CW, CWR, RTTY, AM and FM.
bool BuildKenwoodFilterCommands(std::int32_t APassbandHz, const QString& AMode, QString& AShText, QString& ASlText);

} // namespace Model::RigControl
