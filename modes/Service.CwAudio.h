#pragma once
// The CW modem's sound cards: the modems' shared backend (Service.ModemAudio)
// under the CW names. The modem's device numbers are positions in its lists; -1
// is the system default of the direction.
#include "Service.CWModem.h"
#include "Service.ModemAudio.h"

#include <memory>

namespace Platform::Audio {
class TAudioSystem;
}

namespace Service::CWModem {

// ASystem is not owned and must outlive the backend.
std::unique_ptr<ICwAudioBackend> CreateCwAudioBackend(Platform::Audio::TAudioSystem& ASystem);

// The shared lazy backend; a class of its own so that it can be declared ahead.
class TLazyCwAudioBackend : public Service::ModemAudio::TLazyModemAudioBackend
{
public:
    using TLazyModemAudioBackend::TLazyModemAudioBackend;
};

} // namespace Service::CWModem
