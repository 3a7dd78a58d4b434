#pragma once
// The ground floor's guarded event (Base.GuardedEvent.h), under the program's name.
#include "Base.GuardedEvent.h"

namespace Platform {

using Base::GuardedEvent::TGuardedEvent;

} // namespace Platform
