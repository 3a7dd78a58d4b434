#ifndef FAKE_USB_H
#define FAKE_USB_H

#include <cstddef>
#include <cstdint>

// The scripting entry of the stand-in libusb-1.0.so.0 (FakeUsb.cpp). One function
// takes a command line and returns a text that stays valid until the calling
// thread's next call:
//   "reset"                         empty bus, log, counters; "ok"
//   "add k=v;k=v;..."               a device at the end of the bus; its number
//       vid, pid (hex; 04B4 / 00F1) product, serial (absent: no string)
//       speed (libusb speed code; 3)  port (1.2.3, or "none": unreadable; its number)
//       model (info reply byte 0; 4)  info=short|fail  open=fail  claim=fail
//       desc=fail  gpio=fail  fwfail=<n-th firmware write fails>
//       comeback=<ms after the jump; -1 never; 0>  after_product, after_serial,
//       after_model: the running receiver that comes back after the jump
//       bulk=<o,o,...>  outcomes of the device's next bulk completions, in order:
//         ok (full length), a byte count, timeout, stall, error, overflow, hold
//         (stays in flight until cancelled)
//       stream=<outcome of every later completion; ok>  (fail = error)
//       cancel_late=<ms: the next cancellation completes this late>  submit=fail
//   "bulk"                          submitted=N data=N failed=N cancelled=N
//       inflight=N badfree=N ep=XX len=N t=N (badfree: transfers freed while
//       in flight; ep, len, t: of the last submission)
//   "initfail 1|0"                  libusb_init fails from now on / works again
//   "log"                           the event log, one line each:
//       init | exit | enum | open P | open P refused | close P | detach P 1 |
//       claim P 0 | claim P 0 refused | release P 0 | leave P | arrive P |
//       ctl P TT RR VVVV IIII <data hex | inN> t=<ms> [-> <result>]
//   "clear"                         empties the log
//   "contexts" / "handles"          how many are open now
// Bulk transfers complete, all at once, in the next event-handling call of the
// context that submitted them; a cancelled one completes there as cancelled.
// Their data is the device's signal, 16-bit little-endian: a running counter, or
// the samples given to fakeusb_signal, served cyclically; randomised as the ADC
// does (bits 1-15 inverted where bit 0 is set) while the device's last GPIO word
// has bit 0x80.
extern "C" const char* fakeusb_script(const char* command);
// The signal of the device numbered as "add" answered; 0, or -1 for no such device.
extern "C" int fakeusb_signal(int device, const std::int16_t* samples, std::size_t count);

#endif
