#pragma once
// Serial devices for the program: the ground floor's serial layer (Base.Serial.h says
// the open rules and what each call does) with the device path as a QString.
#include "Base.Serial.h"

#include <QString>

namespace Platform::Serial {

using Base::Serial::TLineSettings;
using Base::Serial::TModemLine;
using Base::Serial::TOpenResult;
using Base::Serial::TParityKind;
using Base::Serial::TStopKind;
using Base::Serial::mlCd;
using Base::Serial::mlCts;
using Base::Serial::mlDsr;
using Base::Serial::mlDtr;
using Base::Serial::mlRts;

using Base::Serial::CloseDevice;
using Base::Serial::Configure;
using Base::Serial::DrainOutput;
using Base::Serial::Flush;
using Base::Serial::GetModemLines;
using Base::Serial::IsPseudoTerminal;
using Base::Serial::OutputQueue;
using Base::Serial::SetModemLine;

// The path in the locale's encoding, as the kernel takes file names.
inline TOpenResult OpenDevice(const QString& APath, const TLineSettings& ASettings, int& AFd, int& AErrno)
{
    return Base::Serial::OpenDevice(APath.toLocal8Bit().toStdString(), ASettings, AFd, AErrno);
}

} // namespace Platform::Serial
