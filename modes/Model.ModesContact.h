#pragma once
// The contact a mode tab hands to the logbook through the Modes console (the
// program's one contact record), and the quick-log event of the tabs and the
// console.
#include "Model.ContactLog.h"

#include <cstdint>
#include <functional>

namespace Model::ModesContact {

using TContactRecord = Model::ContactLog::TContactRecord;

// The stored contact's Id, below 1 when nothing was logged.
using TCwLogQsoFunc = std::function<std::int64_t(TContactRecord& AContact)>;

} // namespace Model::ModesContact
