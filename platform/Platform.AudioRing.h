#pragma once
// The ground floor's sample ring (Base.AudioRing.h), under the program's name.
#include "Base.AudioRing.h"

namespace Platform::Audio {

using Base::Audio::TSampleRing;

} // namespace Platform::Audio
