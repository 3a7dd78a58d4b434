#pragma once
// The radio's own CW keyer driven over CAT: speed, text pieces and the stop
// sequence per family (Yaesu NewCAT, Kenwood, Elecraft, Icom CI-V). Plain
// functions writing into a command sink; the service queues them to its worker.
// Families outside the keyer families get nothing.
#include "Model.RigControl.Types.h"
#include "Service.RigControl.Writers.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace Service::RigControl::Operations {

using Model::RigControl::TCustomCatFamily;

bool IsCatKeyerFamily(TCustomCatFamily AFamily);

// Trimmed and upper-cased; ";" and characters outside 32..126 become blanks.
QString CleanKeyerText(const QString& AText);
// The speed the keyer operations take: 4..60 WPM.
int ClampKeyerWpm(int AWpm);

// AWpm already within 4..60; each family narrows it further to its own range.
void RunKeyerSpeed(IRigCommandSink* ASink, TCustomCatFamily AFamily, std::uint8_t ACivAddr, int AWpm);
// AText cleaned; cut to the family's longest piece (Yaesu 48, Kenwood and Elecraft 24, CI-V 30).
void RunKeyerText(IRigCommandSink* ASink, TCustomCatFamily AFamily, std::uint8_t ACivAddr, const QString& AText);
void RunKeyerStop(IRigCommandSink* ASink, TCustomCatFamily AFamily, std::uint8_t ACivAddr);
// The stop sequence as one run of bytes, for an urgent send at disconnect.
QByteArray KeyerStopBytes(TCustomCatFamily AFamily, std::uint8_t ACivAddr);

} // namespace Service::RigControl::Operations
