#pragma once
// Serial devices on Linux: opening a tty the way a CAT port needs it (no controlling
// terminal, exclusive, modem lines low at once, no hang-up on close), raw line settings
// at any speed, the modem lines and the driver queues.
//
// Pseudo-terminals answer ENOTTY to the modem-line requests; those calls treat that as
// "no lines" instead of failing, so a pty can stand in for a serial port.
#include <QString>

namespace Platform::Serial {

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
};

enum class TOpenResult
{
    orOk,
    orOpenFailed,     // the device could not be opened; AErrno holds the reason
    orConfigureFailed // opened, but the line settings could not be applied (device closed again)
};

// O_RDWR | O_NOCTTY | O_NONBLOCK, then TIOCEXCL, DTR and RTS cleared, raw settings
// with HUPCL cleared and the receiver on. The descriptor stays non-blocking.
TOpenResult OpenDevice(const QString& APath, const TLineSettings& ASettings, int& AFd, int& AErrno);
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

} // namespace Platform::Serial
