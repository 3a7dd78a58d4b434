#ifndef SDDC_STREAM_H
#define SDDC_STREAM_H

// Streaming internals that close needs.

#include <chrono>

struct sddc_device;

namespace sddc {

// How long close keeps handling events for transfers that a stop left with
// libusb, before it gives the record up.
inline constexpr auto kCloseDrain = std::chrono::milliseconds(10000);

// Waits for a lingering stream's event thread and handles events until libusb
// has returned every transfer, then frees them; true when nothing is left (also
// when nothing lingered). Gives up at the deadline.
bool drain_stream(sddc_device* dev, std::chrono::steady_clock::time_point deadline);

// After a drain that gave up: the event thread is left to finish on its own.
void abandon_stream(sddc_device* dev);

}  // namespace sddc

#endif
