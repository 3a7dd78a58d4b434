#pragma once
// The port of one rig slot: a serial device (termios) or a TCP endpoint, or a simulated
// link. It keeps the bytes received since the last reply was taken, frames them the way
// the engine asks for the command in flight (by length, by end bytes, or chunk by
// chunk) and reports sent data, complete replies, modem-line changes and errors through
// events. Each open port has one I/O thread that waits on the device or socket.
//
// Threads: the engine thread opens, frames, sends and takes replies; the I/O thread
// appends received bytes and raises the events; the rig service's worker reads the
// state and the lines and writes RTS/DTR. Events run on the thread that detects them
// and no port lock is held while they run, so a handler may take its rig's lock.
//
// Locks: FOpenLock serialises opening and closing and is held across the close's join
// of the I/O thread, which therefore never takes it; the rig's lock may be held when it
// is taken (a reopen on the engine's tick), never when the port is closed. FSettingsLock,
// FIoLock and FBufferLock are leaves, taken inside FOpenLock or alone, never two at once.
// FIoLock is held across a send (a TCP send waits at most KTcpSendTimeoutMs).
//
// Closing drains the output first (bounded by KCloseDrainMs), so a command handed over
// just before (a receive command at disconnect) reaches the wire before the lines are
// lowered and the device is closed. A pseudo-terminal (found once at open) has no line
// to wait for: what it has taken is in its far end's input already, so its sends are
// complete once written and neither the driver queue nor the drain is asked.
//
// A serial device that goes away (an adaptor unplugged, the far end of a pty closed)
// drops the link like a TCP peer that hangs up: the error text is set, the port reads as
// closed and OnError is raised; the engine's next tick opens the path again, and the
// open succeeds once a device is there again.
//
// A TCP open never blocks the caller: the connect (look-up included, bounded by
// KTcpConnectTimeoutMs) runs on the port's I/O thread, and the port reads as closed
// until it has succeeded (IsConnecting() in the meantime). The engine's next tick finds
// it open.
#include "OmniRig.ByteFuns.h"
#include "Platform.GuardedEvent.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Platform::Socket {
class TTcpSocket;
class TWakeEvent;
} // namespace Platform::Socket

namespace OmniRig {

enum TCommTransportKind : std::int32_t
{
    ctkNone,
    ctkSimulated,
    ctkWinSerial,
    ctkTcpSocket,
    ctkAndroidUsb,
    ctkAndroidBt
};
enum TRxBlockMode : std::int32_t
{
    rbChar,
    rbBlockSize,
    rbTerminator
};
enum TFlowControl : std::int32_t
{
    fcLow,
    fcHigh,
    fcHandShake
};
enum TParity : std::int32_t
{
    ptNone,
    ptOdd,
    ptEven,
    ptMark,
    ptSpace
};
enum TStopBits : std::int32_t
{
    sbOne,
    sbOne_5,
    sbTwo
};

class TAlCommPort;
using TNotifyEvent = std::function<void(TAlCommPort* Sender)>;
using TSimulateSendEvent = std::function<void(TAlCommPort* Sender, const TBytes& Data)>;
// Monotonic milliseconds; injectable so tests can pass retry waits without sleeping.
using TTickClock = std::function<std::uint64_t()>;
// The reading a TTickClock stands for when none is set: steady milliseconds since the
// clock's epoch (large, so a reading of 0 can mean "never").
std::uint64_t SteadyTickMs();

// Serial line settings in the form the device is opened with (the termios values
// and line modes): recomputed on every line-setting change, applied at the next open.
struct TSerialLineConfig
{
    int BaudRate = 19200;
    int ByteSize = 8;
    TParity Parity = ptNone;
    TStopBits StopBits = sbOne;
    bool CtsOutFlow = false; // either handshake mode
    bool operator==(const TSerialLineConfig&) const = default;
};

class TAlCommPort
{
public:
    static constexpr std::uint64_t KOpenRetryMs = 3000;      // after a failed open
    static constexpr std::uint64_t KReconnectRetryMs = 2500; // after a dropped link
    static constexpr int KTcpConnectTimeoutMs = 3000;
    static constexpr int KTcpSendTimeoutMs = 1500;
    static constexpr int KCloseDrainMs = 250;

    TAlCommPort();
    ~TAlCommPort(); // closes the port and joins its I/O thread; never from the port's own event
    TAlCommPort(const TAlCommPort&) = delete;
    TAlCommPort& operator=(const TAlCommPort&) = delete;

    // ---- class operations ----
    // Serial devices of the system: /dev/serial/by-id links and the ttys of
    // /sys/class/tty that have a device behind them, as /dev paths, sorted ignoring
    // case. ARoot replaces "/" (tests). Nothing happens when APorts is null.
    static void EnumComPorts(QStringList* APorts);
    static void EnumComPorts(QStringList* APorts, const QString& ARoot);
    static bool IsNetworkEndpoint(const QString& AEndpoint);
    static bool IsUsbEndpoint(const QString& AEndpoint);
    static bool IsBluetoothEndpoint(const QString& AEndpoint);
    // "tcp://host:port", "net://host:port", "tcp:host:port" or "host:port", each
    // optionally followed by "/path"; port 1..65535. AHost and APort may hold the parsed
    // parts even when the result is false.
    static bool ParseNetworkEndpoint(const QString& AEndpoint, QString& AHost, int& APort);
    // The device a serial open uses: the trimmed custom name unchanged; a bare port
    // number is never turned into a path. Empty: nothing to open.
    static QString SerialDevicePath(int APort, const QString& ACustomPortName);

    // ---- line settings (take effect at the next serial open) ----
    int BaudRate() const;
    void SetBaudRate(int AValue); // at least 110
    int DataBits() const;
    void SetDataBits(int AValue); // clamped to 5..8
    TParity Parity() const;
    void SetParity(TParity AValue);
    TStopBits StopBits() const;
    void SetStopBits(TStopBits AValue);
    TFlowControl DtrMode() const;
    void SetDtrMode(TFlowControl AValue);
    TFlowControl RtsMode() const;
    void SetRtsMode(TFlowControl AValue);
    TSerialLineConfig LineConfig() const;

    int Port() const;
    void SetPort(int AValue);
    QString CustomPortName() const;
    void SetCustomPortName(const QString& AValue);

    // ---- framing of the reply in flight ----
    TRxBlockMode RxBlockMode() const;
    void SetRxBlockMode(TRxBlockMode AValue);
    int RxBlockSize() const;
    void SetRxBlockSize(int AValue);
    TBytes RxBlockTerminator() const;
    void SetRxBlockTerminator(const TBytes& AValue);
    // The most received bytes kept (at least 1): what a chunk brings beyond it is
    // dropped and counted, so a link that never sends the end bytes cannot fill memory.
    // The rig sets it from the longest reply its definition can produce. Each append
    // scans only the new bytes for the end bytes.
    static constexpr int KDefaultRxBufferLimit = 16384;
    int RxBufferLimit() const;
    void SetRxBufferLimit(int AValue);
    // Bytes dropped since the buffer was last emptied (taken, purged, cleared).
    std::uint64_t RxDroppedBytes() const;
    // rbBlockSize: the reply is also complete once it holds this many copies of the
    // terminator (0: by length only). A text command made of several ";"-ended
    // commands gets one answer per command, and a refused one ("?;") is shorter.
    int RxBlockEndCount() const;
    void SetRxBlockEndCount(int AValue);

    // ---- open, close, state ----
    bool IsOpen() const { return ActiveTransport() != ctkNone; }
    void SetOpen(bool AValue);
    bool IsConnecting() const { return FConnecting.load(); }
    TCommTransportKind ActiveTransport() const { return TCommTransportKind(FActiveTransport.load()); }
    QString LastErrorText() const;
    bool Simulated() const { return FSimulated.load(); }
    void SetSimulated(bool AValue) { FSimulated.store(AValue); }
    void SetClock(TTickClock AClock);

    // ---- data ----
    void SendBytes(const TBytes& AData);
    void Send(const QString& AMsgAscii);
    void SimulateReceive(const TBytes& AData);
    TBytes RxBuffer() const;
    // ADropped, when given, receives RxDroppedBytes of the buffer taken.
    TBytes TakeRxBuffer(std::uint64_t* ADropped = nullptr);
    void PurgeRx();
    void PurgeTx();
    int TxQueue() const;
    // Waits until the bytes handed to SendBytes have left the port: serial, until the
    // driver has sent its last byte (at most ATimeoutMs on the port's clock); TCP and
    // simulated, at once (SendBytes returns once they are written to the socket). False
    // when the port is closed or the bound passed first.
    bool DrainTx(int ATimeoutMs);

    // ---- control lines ----
    bool DtrBit() const { return FLastDtrBit.load(); }
    void SetDtrBit(bool AValue);
    bool RtsBit() const { return FLastRtsBit.load(); }
    void SetRtsBit(bool AValue);
    bool CtsBit() const;
    bool DsrBit() const;
    bool RlsdBit() const;

    // ---- events (each raised only when assigned; may be changed at any time) ----
    void SetOnReceived(TNotifyEvent AHandler);
    void SetOnSent(TNotifyEvent AHandler);
    void SetOnError(TNotifyEvent AHandler);
    void SetOnCtsDsr(TNotifyEvent AHandler);
    void SetOnSimulateSend(TSimulateSendEvent AHandler);

private:
    class TPortThread;
    friend class TPortThread;

    std::uint64_t Now() const;
    void OpenLocked();
    void OpenSerial();
    void OpenTcp(const QString& AEndpoint);
    void CloseLocked();
    // Serial: writes what the driver did not take yet and waits for the driver to empty,
    // until the port's clock reaches ADeadline.
    bool DrainSerial(std::uint64_t ADeadline);
    // Under FIoLock, serial open: the driver has nothing left to put on the line (a
    // pty never has: its output is the far end's input at once).
    bool DriverEmptyLocked() const;
    // The I/O thread's end of a serial link whose device has gone (errno AErrno).
    void DropSerial(TPortThread& AThread, int AErrno);
    // Joins an I/O thread that has ended by itself and frees what its link left behind;
    // false while such a thread is still finishing (try again later).
    bool ReleaseEndedThread();
    void AppendRxBytes(const TBytes& AData);
    void SetLastError(const QString& AText);
    void ClearRxBuffer();
    void SetLine(bool AIsDtr, bool AValue);
    bool ModemBit(int ALine) const;

    void RaiseReceived();
    void RaiseSent();
    void RaiseError();
    void RaiseCtsDsr();

    // I/O thread bodies.
    void SerialLoop(TPortThread& AThread);
    void TcpThread(TPortThread& AThread, const QString& AHost, int APort);
    void TcpLoop(TPortThread& AThread, Platform::Socket::TTcpSocket& ASocket);

    // Opening and closing (engine thread, destructor).
    mutable std::mutex FOpenLock;
    // Received bytes, framing, last error text.
    mutable std::mutex FBufferLock;
    // The device descriptor and the socket: sends, line changes, closing.
    mutable std::mutex FIoLock;
    mutable std::mutex FSettingsLock;

    int FFd = -1;
    bool FFdIsPty = false; // under FIoLock: FFd is a pseudo-terminal (no line to wait for)
    std::unique_ptr<Platform::Socket::TTcpSocket> FSocket;
    std::atomic<std::int32_t> FActiveTransport{ctkNone};
    std::unique_ptr<TPortThread> FThread;
    std::unique_ptr<Platform::Socket::TWakeEvent> FWake;
    std::atomic<bool> FConnecting{false};

    TBytes FTxBuffer;
    TBytes FTxRemainder; // serial: bytes the driver did not take yet (I/O thread writes them)
    bool FTxDraining = false;
    TBytes FRxBuffer;             // under FBufferLock, as the four below
    qsizetype FRxScannedUpTo = 0; // FRxBuffer searched for the terminator up to here
    std::uint64_t FRxDropped = 0;
    int FRxBufferLimit = KDefaultRxBufferLimit;

    int FBaudRate = 19200;
    int FDataBits = 8;
    TStopBits FStopBits = sbOne;
    TParity FParity = ptNone;
    TFlowControl FRtsMode = fcLow;
    TFlowControl FDtrMode = fcLow;
    TSerialLineConfig FLineConfig;
    int FPort = 1;
    QString FCustomPortName;

    TRxBlockMode FRxBlockMode = rbChar;
    int FRxBlockSize = 0;
    TBytes FRxBlockTerminator;
    int FRxBlockEndCount = 0;

    Platform::TGuardedEvent<TNotifyEvent> FOnReceived;
    Platform::TGuardedEvent<TNotifyEvent> FOnError;
    Platform::TGuardedEvent<TNotifyEvent> FOnSent;
    Platform::TGuardedEvent<TNotifyEvent> FOnCtsDsr;
    Platform::TGuardedEvent<TSimulateSendEvent> FOnSimulateSend;

    std::atomic<bool> FSimulated{false};
    std::atomic<bool> FLastDtrBit{false};
    std::atomic<bool> FLastRtsBit{false};
    QString FLastErrorText;
    QString FLastConfigKey;
    std::atomic<std::uint64_t> FNextOpenRetryTick{0};
    TTickClock FClock;
};

// The rig service's view of a slot's RS-232 lines.
class TPortBits
{
public:
    explicit TPortBits(TAlCommPort* APort = nullptr) : FPort(APort) {}
    bool Rts() const { return FPort && FPort->RtsBit(); }
    void SetRts(bool AValue)
    {
        if (FPort)
            FPort->SetRtsBit(AValue);
    }
    bool Dtr() const { return FPort && FPort->DtrBit(); }
    void SetDtr(bool AValue)
    {
        if (FPort)
            FPort->SetDtrBit(AValue);
    }
    bool Cts() const { return FPort && FPort->CtsBit(); }
    bool Dsr() const { return FPort && FPort->DsrBit(); }
    bool Rlsd() const { return FPort && FPort->RlsdBit(); }

private:
    TAlCommPort* FPort;
};

} // namespace OmniRig
