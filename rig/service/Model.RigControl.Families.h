#pragma once
// What the program derives from a rig-definition name alone: the extended-CAT
// family, a suggested baud rate, the rated power, the default CI-V address and
// the model classes that pick meter scales, filter tables and band codes; plus
// the mode translations between rig modes, engine mode parameters and Yaesu
// mode characters. Model tests work on the trimmed, upper-cased name.
#include "Model.RigControl.Types.h"

#include <QChar>
#include <QString>

#include <cstdint>
#include <string_view>

namespace Model::RigControl {

TCustomCatFamily DetectCatFamily(const QString& AModel);
QString CatFamilyDisplayName(TCustomCatFamily AFamily);
std::int32_t DefaultBaudRateForModel(const QString& AModel);
double MaxPowerWattsForModel(const QString& AModel, double AConfiguredMaxWatts);
std::uint8_t IcomDefaultCivAddress(const QString& AModel);

bool IsKenwoodTs890Class(const QString& AModel);
bool HasYaesuAttenuatorSteps(const QString& AModel);
bool IsYaesuNewFilterModel(const QString& AModel);

// First mode parameter present in the mask (USB, LSB, CW, CWR, PKTUSB, PKTLSB,
// AM, FM in that order); "USB" when none is.
QString ModeParamsToRigMode(std::uint32_t AParamMask);
// The engine mode parameter (its ordinal, OmniRig::pmCW_U ... OmniRig::pmFM) that selects
// the rig mode; a supported mask of 0 counts as every mode supported.
int RigModeToModeParam(const QString& AMode, std::uint32_t ASupportedMask);
// Empty text for a code not in the table; ANarrow tells the narrow variants.
QString YaesuModeCodeToRigMode(QChar ACode, bool& ANarrow);
QChar RigModeToYaesuModeCode(const QString& AMode, bool ANarrow);

QString AgcModeToText(TRigAgcMode AMode);

namespace Detail {
// Name tests over '|'-separated pattern lists, e.g. "FTDX|FT-DX|FTX".
// An empty list matches nothing.
bool EqualsAny(const QString& AText, std::string_view APatterns);
bool BeginsWithAny(const QString& AText, std::string_view APatterns);
bool ContainsAny(const QString& AText, std::string_view APatterns);
// Trimmed and upper-cased, the form every model and mode rule tests.
QString NormalizeName(const QString& AText);
} // namespace Detail

} // namespace Model::RigControl
