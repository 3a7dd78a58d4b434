/*
 * Gives the CW modem the modems' shared sound backend under its own name.
 */
#include "Service.CwAudio.h"

namespace Service::CWModem {

std::unique_ptr<ICwAudioBackend> CreateCwAudioBackend(Platform::Audio::TAudioSystem& ASystem)
{
    return Service::ModemAudio::CreateModemAudioBackend(ASystem);
}

} // namespace Service::CWModem
