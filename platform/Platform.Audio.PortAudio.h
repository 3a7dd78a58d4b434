#pragma once
// The program's sound system: the ground floor's PortAudio backend (Base.Audio.PortAudio.h)
// with the program's QString face.
#include "Base.Audio.PortAudio.h"
#include "Platform.Audio.h"

#include <memory>

namespace Platform::Audio {

std::unique_ptr<IAudioBackend> CreatePortAudioBackend();

using Base::Audio::DeviceEdgeSeconds;

} // namespace Platform::Audio
