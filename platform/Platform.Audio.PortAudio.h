#pragma once
// The program's sound system: PortAudio behind IAudioBackend.
#include "Platform.Audio.h"

#include <memory>

namespace Platform::Audio {

std::unique_ptr<IAudioBackend> CreatePortAudioBackend();

} // namespace Platform::Audio
