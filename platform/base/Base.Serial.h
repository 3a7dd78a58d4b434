#pragma once
// Serial devices on Linux: opening a tty the way a CAT or keying port needs it (no
// controlling terminal, exclusive, modem lines low at once), raw line settings at any
// speed, the modem lines, the driver queues, and poll-based reads and writes with a
// bounded wait.
//
// Pseudo-terminals answer ENOTTY to the modem-line requests; those calls treat that as
// "no lines" instead of failing, so a pty can stand in for a serial port.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace Base::Serial {

enum class TParityKind
{
    pkNone,
    pkOdd,
    pkEven,
    pkMark,
    pkSpace
};

enum class TStopKind
{
    skOne,
    skOneHalf, // termios has no 1.5 stop bits: two are used (what UARTs do at 5 data bits)
    skTwo
};

// Modem lines, as the kernel numbers them (TIOCM_*).
enum TModemLine : int
{
    mlDtr = 0x002,
    mlRts = 0x004,
    mlCts = 0x020,
    mlCd = 0x040, // carrier detect (RLSD)
    mlDsr = 0x100
};

struct TLineSettings
{
    int BaudRate = 19200;
    int DataBits = 8; // 5..8
    TParityKind Parity = TParityKind::pkNone;
    TStopKind StopBits = TStopKind::skOne;
    bool HardwareFlow = false; // CTS/RTS output flow control
    // A port that only keys a transmitter (no CAT on it) keeps HUPCL, so the kernel
    // drops DTR and RTS when the port closes for any reason, a crash included. A CAT
    // port clears it: on some interfaces the lines power the level converter, and a
    // hang-up on every close would reset the radio's interface.
    bool HangUpOnClose = false;
};

enum class TOpenResult
{
    orOk,
    orOpenFailed,     // the device could not be opened; AErrno holds the reason
    orConfigureFailed // opened, but the line settings could not be applied (device closed again)
};

// O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, then TIOCEXCL, DTR and RTS cleared, raw
// settings (HUPCL as ASettings says) and the receiver on, the input queue flushed. The
// descriptor stays non-blocking. Anything but a tty is refused (orConfigureFailed, ENOTTY).
TOpenResult OpenDevice(const std::string& APath, const TLineSettings& ASettings, int& AFd, int& AErrno);
// Applies ASettings to an open tty.
bool Configure(int AFd, const TLineSettings& ASettings);
// Releases the exclusive claim and closes.
void CloseDevice(int AFd) noexcept;

// Raises or clears modem output lines (mlDtr, mlRts, or both). False only on a real failure.
bool SetModemLine(int AFd, int ALine, bool AOn) noexcept;
// The modem status bits (mlCts, mlDsr, mlCd, ...); false when the device
// has none (a pty) or the request failed.
bool GetModemLines(int AFd, int& ABits) noexcept;
// Whether AFd is a pseudo-terminal (either end). A pty has no line to drain: what is
// written is in the far end's input at once, its output queue reads 0 right after a
// write and an output flush drops nothing, so the waits for the line are skipped.
bool IsPseudoTerminal(int AFd) noexcept;
// Bytes still waiting in the driver's output queue; 0 when unknown.
int OutputQueue(int AFd) noexcept;
// Discards the driver's input and/or output queue.
void Flush(int AFd, bool AInput, bool AOutput) noexcept;
// Waits until the driver has put its last byte on the line (tcdrain). Only for a driver
// queue already found empty (OutputQueue 0): then only the UART's own FIFO is left, and
// the wait is a few character times; on a full queue it could wait without bound.
bool DrainOutput(int AFd) noexcept;

// Reads what is there, waiting up to ATimeoutMs (0: no wait) for the first byte.
// Returns the bytes read (0 on a time-out), or -1 on an error or a hang-up (AErrno set;
// EPIPE for a hang-up), so a vanished USB adapter ends the caller's loop.
long ReadSome(int AFd, std::span<std::uint8_t> ADest, int ATimeoutMs, int& AErrno) noexcept;
// Writes all of ASrc, waiting for room up to ATimeoutMs in all. Returns the bytes
// written; fewer than ASrc.size() on a time-out (AErrno ETIMEDOUT) or an error.
std::size_t WriteAll(int AFd, std::span<const std::uint8_t> ASrc, int ATimeoutMs, int& AErrno) noexcept;

} // namespace Base::Serial
