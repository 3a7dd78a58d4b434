#pragma once
// The program's sound system: PortAudio behind IAudioBackend.
#include "Base.Audio.h"

#include <memory>

namespace Base::Audio {

std::unique_ptr<IAudioBackend> CreatePortAudioBackend();

// Where one callback's buffer puts the device's side, in seconds of the steady clock:
// playback, when the buffer's last frame will be heard; capture, when its newest frame
// came in. ADelaySeconds is what the host's times say (playback: from now to the
// buffer's first frame's output; capture: from the newest frame's input to now).
// A capture delay is bounded by AMaxCaptureDelaySeconds, what the device's buffer can
// hold: the ALSA pulse plugin reports several hundred milliseconds for the first second
// or so of a capture stream while it delivers on time.
double DeviceEdgeSeconds(TAudioDirection ADirection, double ASteadyNowSeconds, double ADelaySeconds,
                         double ABufferSeconds, double AMaxCaptureDelaySeconds);

} // namespace Base::Audio
