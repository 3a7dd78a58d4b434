#pragma once
// FM repeater vocabulary: duplex and tone mode texts, standard offsets, the
// CTCSS, Kenwood tone-number and DCS tables with nearest-value lookup, console
// badges, and the byte forms Icom CI-V and the Yaesu legacy five-byte protocol
// take. A DCS code is held as its three octal digits read as a decimal number
// (code 023 is 23); a DCS polarity is "NN", "NR", "RN" or "RR" (transmit then
// receive, N normal, R reversed).
#include "Model.RigControl.Types.h"

#include <QString>

#include <array>
#include <cstdint>

namespace Model::RigControl {

using TCivBytes = std::array<std::uint8_t, 3>;
using TYaesuLegacyFrame = std::array<std::uint8_t, 5>;

QString DuplexModeToText(TRigDuplexMode AMode);
TRigDuplexMode ParseDuplexMode(const QString& AText);
QString ToneModeToText(TRigToneMode AMode);
QString NormalizeDcsPolarity(const QString& AText);

std::int64_t DefaultRepeaterOffsetHz(std::int64_t AFreqHz);
bool IsStandardRepeaterOffset(std::int64_t AFreqHz, std::int64_t AOffsetHz);
std::int64_t RepeaterTxFreqHz(std::int64_t ARxFreqHz, std::int64_t AOffsetHz, TRigDuplexMode ADuplex,
                              std::int64_t ASplitTxFreqHz);

// "DUP- 600k", "DUP+ 1.6M", "DUP- 5M", "DUP+"; empty unless minus or plus.
QString FormatDuplexBadge(std::int64_t AOffsetHz, TRigDuplexMode ADuplex);
// "D023N", "D754I", "D131NR" for the nearest standard code.
QString FormatDcsCodeText(std::int32_t ACode, const QString& APolarity);
QString FormatRepeaterSummary(TRigDuplexMode ADuplex, std::int64_t AOffsetHz, TRigToneMode AToneMode, double ATxToneHz,
                              double ARxToneHz, std::int32_t ADcsCode, const QString& ADcsPolarity, bool ACompact);

inline constexpr int kCtcssToneCount = 50;
inline constexpr int kKenwoodToneCount = 42;
inline constexpr int kDcsCodeCount = 104;

// Nearest entries; ties go to the lower index.
int CtcssToneIndex(double AToneHz);
double CtcssToneAt(int AIndex);
int KenwoodToneNumber(double AToneHz);
double KenwoodToneAt(int ANumber);
int DcsCodeIndex(std::int32_t ACode);
std::int32_t DcsCodeAt(int AIndex);

TCivBytes EncodeCivOffsetBcd(std::int64_t AOffsetHz);
std::int64_t DecodeCivOffsetBcd(std::uint8_t AB0, std::uint8_t AB1, std::uint8_t AB2);
TCivBytes EncodeCivToneBcd(double AToneHz);
double DecodeCivToneBcd(std::uint8_t AB0, std::uint8_t AB1, std::uint8_t AB2);
TCivBytes EncodeCivDcsBcd(std::int32_t ACode, const QString& APolarity);
std::int32_t DecodeCivDcsBcd(std::uint8_t AB0, std::uint8_t AB1, std::uint8_t AB2, std::int32_t& ACode,
                             QString& APolarity);

TYaesuLegacyFrame BuildYaesuLegacyCtcssFrame(double ATxToneHz, double ARxToneHz);
TYaesuLegacyFrame BuildYaesuLegacyOffsetFrame(std::int64_t AOffsetHz);
TYaesuLegacyFrame BuildYaesuLegacyDcsFrame(std::int32_t ACode);

} // namespace Model::RigControl
