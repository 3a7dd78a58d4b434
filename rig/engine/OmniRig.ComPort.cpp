/*
 * Runs one CAT link over a serial device, a TCP socket or a simulated port. SetOpen picks the
 * transport from the settings and, except for the simulated one, starts an I/O thread that feeds
 * AppendRxBytes, which frames the bytes and raises the received event. SendBytes writes on the
 * caller's thread; what a serial driver does not take at once is left to the I/O thread. FOpenLock
 * serialises open and close, FIoLock guards descriptor, socket and unsent bytes, FBufferLock the
 * receive buffer, FSettingsLock the settings. Events are raised with the last three released.
 */
#include "OmniRig.ComPort.h"

#include "Platform.Serial.h"
#include "Platform.Socket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <thread>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcComPort, "quillhaven.rig.comport")

namespace OmniRig {

using Platform::Socket::TMs;
using Platform::Socket::TTcpSocket;
using Platform::Socket::TWaitResult;
using Platform::Socket::TWakeEvent;
namespace Serial = Platform::Serial;

namespace {

const QString KAndroidEndpointText =
    QStringLiteral("Android endpoint selected on Linux; choose a serial device or tcp://host:port");
const QString KInvalidTcpText = QStringLiteral("Invalid TCP CAT address (expected tcp://host:port)");
const QString KConfigureFailedText = QStringLiteral("Failed to configure serial port");
// The most one serial read pass collects before the bytes go to the framing.
constexpr qsizetype KMaxReadChunk = 16384;

// Looks at the prefix alone, so an address such as tcp:7000, which ParseNetworkEndpoint rejects,
// still goes to OpenTcp for its error text instead of being opened as a device path.
bool HasTcpScheme(const QString& AText)
{
    return AText.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive) ||
           AText.startsWith(QLatin1String("net://"), Qt::CaseInsensitive) ||
           AText.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive);
}

} // namespace

std::uint64_t SteadyTickMs()
{
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The I/O thread of one open port. It ends when asked to stop or when its link drops;
// the port joins it (never from the thread itself).
class TAlCommPort::TPortThread
{
public:
    template <typename TBody> explicit TPortThread(TBody ABody)
    {
        FThread = std::thread([this, ABody]() mutable {
            // Nothing leaves the thread: a fault ends this link's loop, the port
            // stays closable and the thread joinable.
            try {
                ABody(*this);
            } catch (...) {
            }
            // Set after a normal end and after a fault alike, so Quiet() turns true even without
            // MarkQuiet.
            FDone.store(true);
        });
    }
    ~TPortThread()
    {
        // A thread cannot join itself, and destroying a joinable std::thread ends the program, so
        // on its own thread the handle is detached.
        if (FThread.joinable()) {
            if (IsCurrent())
                FThread.detach();
            else
                FThread.join();
        }
    }
    void RequestStop() { FStop.store(true); }
    // The body raises no more events and only returns: joining cannot wait on a handler.
    void MarkQuiet() { FQuiet.store(true); }
    bool Quiet() const { return FQuiet.load() || FDone.load(); }
    bool StopRequested() const { return FStop.load(); }
    bool Done() const { return FDone.load(); }
    bool IsCurrent() const { return std::this_thread::get_id() == FThread.get_id(); }
    void Join()
    {
        if (FThread.joinable() && !IsCurrent())
            FThread.join();
    }

private:
    std::atomic<bool> FStop{false};
    std::atomic<bool> FDone{false};
    std::atomic<bool> FQuiet{false};
    std::thread FThread;
};

// ---------------------------------------------------------------- class operations

void TAlCommPort::EnumComPorts(QStringList* APorts)
{
    EnumComPorts(APorts, QStringLiteral("/"));
}

// Merges the by-id links and the hardware ttys found below ARoot. The names come back as device
// paths without ARoot in front; a null APorts ends the call.
void TAlCommPort::EnumComPorts(QStringList* APorts, const QString& ARoot)
{
    if (!APorts)
        return;
    APorts->clear();
    // The default root / becomes an empty prefix, so the paths built below have no doubled slash.
    const QString root = ARoot.endsWith(QLatin1Char('/')) ? ARoot.chopped(1) : ARoot;
    QStringList names;

    const QDir byId(root + QStringLiteral("/dev/serial/by-id"));
    // QDir::System is needed because the links lead to character devices, which QDir::Files alone
    // leaves out.
    for (const QString& n : byId.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString t = n.trimmed();
        if (!t.isEmpty())
            names << QStringLiteral("/dev/serial/by-id/") + t;
    }

    const QString ttyRoot = root + QStringLiteral("/sys/class/tty");
    const QDir tty(ttyRoot);
    for (const QString& n : tty.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot)) {
        const QString t = n.trimmed();
        if (t.isEmpty())
            continue;
        // Only ttys with hardware behind them; virtual consoles and ptys have no device.
        const QString dir = ttyRoot + QLatin1Char('/') + t;
        if (!QFileInfo::exists(dir + QStringLiteral("/device")))
            continue;
        // A serial-core slot without a UART reports port type 0.
        QFile type(dir + QStringLiteral("/type"));
        if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "0")
            continue;
        names << QStringLiteral("/dev/") + t;
    }

    names.removeDuplicates();
    std::sort(names.begin(), names.end(),
              [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    *APorts = names;
}

bool TAlCommPort::IsNetworkEndpoint(const QString& AEndpoint)
{
    QString host;
    int port = 0;
    return ParseNetworkEndpoint(AEndpoint, host, port);
}

bool TAlCommPort::IsUsbEndpoint(const QString& AEndpoint)
{
    return AEndpoint.trimmed().startsWith(QLatin1String("USB:"), Qt::CaseInsensitive);
}

bool TAlCommPort::IsBluetoothEndpoint(const QString& AEndpoint)
{
    return AEndpoint.trimmed().startsWith(QLatin1String("BT:"), Qt::CaseInsensitive);
}

bool TAlCommPort::ParseNetworkEndpoint(const QString& AEndpoint, QString& AHost, int& APort)
{
    AHost.clear();
    APort = 0;
    QString t = AEndpoint.trimmed();
    if (t.isEmpty())
        return false;
    if (t.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive) ||
        t.startsWith(QLatin1String("net://"), Qt::CaseInsensitive)) {
        t = t.mid(6);
    } else if (t.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive)) {
        t = t.mid(4);
    } else if (t.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) || t.startsWith(QLatin1String("\\\\.\\")) ||
               t.startsWith(QLatin1String("USB:"), Qt::CaseInsensitive) ||
               t.startsWith(QLatin1String("BT:"), Qt::CaseInsensitive) || t.contains(QLatin1Char('\\')) ||
               t.startsWith(QLatin1Char('/'))) {
        return false;
    }
    const qsizetype slash = t.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        t = t.left(slash);
    // The last colon splits host and port, so a host with colons stays whole: [::1]:4532 gives
    // [::1] and 4532.
    const qsizetype colon = t.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == t.size() - 1)
        return false;
    AHost = t.left(colon).trimmed();
    bool ok = false;
    const int port = t.mid(colon + 1).trimmed().toInt(&ok, 10);
    if (ok)
        APort = port;
    return ok && !AHost.isEmpty() && port >= 1 && port <= 65535;
}

// The path is the custom name alone. A blank name gives an empty path, which OpenSerial treats as
// nothing to open.
QString TAlCommPort::SerialDevicePath(int APort, const QString& ACustomPortName)
{
    Q_UNUSED(APort);
    return ACustomPortName.trimmed();
}

// ---------------------------------------------------------------- construction

TAlCommPort::TAlCommPort() : FWake(std::make_unique<TWakeEvent>())
{
    FLineConfig = TSerialLineConfig{};
}

// Closes as SetOpen(false) does, so pending output is drained and the lines are dropped first.
// Exceptions are swallowed because one that leaves a destructor ends the program.
TAlCommPort::~TAlCommPort()
{
    try {
        std::lock_guard<std::mutex> g(FOpenLock);
        CloseLocked();
        ReleaseEndedThread();
        FThread.reset();
    } catch (...) {
    }
}

// ---------------------------------------------------------------- settings

namespace {

// Derives the device configuration from the settings, with the baud rate held at 110 or above and
// the data bits within 5 to 8: 9 becomes 8. It takes no lock; callers hold FSettingsLock.
TSerialLineConfig ComputeLineConfig(int ABaud, int ABits, TParity AParity, TStopBits AStop, TFlowControl ADtr,
                                    TFlowControl ARts)
{
    TSerialLineConfig c;
    c.BaudRate = std::max(ABaud, 110);
    c.ByteSize = ABits < 5 ? 5 : ABits > 8 ? 8 : ABits;
    c.Parity = AParity;
    c.StopBits = AStop;
    // Either handshake mode turns on CTS output flow control.
    c.CtsOutFlow = ADtr == fcHandShake || ARts == fcHandShake;
    return c;
}

} // namespace

#define QH_SETTING(Type, Name, Field)                                                                                  \
    Type TAlCommPort::Name() const                                                                                     \
    {                                                                                                                  \
        std::lock_guard<std::mutex> g(FSettingsLock);                                                                  \
        return Field;                                                                                                  \
    }

QH_SETTING(int, BaudRate, FBaudRate)
QH_SETTING(int, DataBits, FDataBits)
QH_SETTING(TParity, Parity, FParity)
QH_SETTING(TStopBits, StopBits, FStopBits)
QH_SETTING(TFlowControl, DtrMode, FDtrMode)
QH_SETTING(TFlowControl, RtsMode, FRtsMode)
QH_SETTING(TSerialLineConfig, LineConfig, FLineConfig)
QH_SETTING(int, Port, FPort)
QH_SETTING(QString, CustomPortName, FCustomPortName)
#undef QH_SETTING

#define QH_LINE_SETTER(Type, Name, Field, Expr)                                                                        \
    void TAlCommPort::Name(Type AValue)                                                                                \
    {                                                                                                                  \
        std::lock_guard<std::mutex> g(FSettingsLock);                                                                  \
        Field = (Expr);                                                                                                \
        FLineConfig = ComputeLineConfig(FBaudRate, FDataBits, FParity, FStopBits, FDtrMode, FRtsMode);                 \
    }

QH_LINE_SETTER(int, SetBaudRate, FBaudRate, std::max(AValue, 110))
QH_LINE_SETTER(int, SetDataBits, FDataBits, AValue<5 ? 5 : AValue> 8 ? 8 : AValue)
QH_LINE_SETTER(TParity, SetParity, FParity, AValue)
QH_LINE_SETTER(TStopBits, SetStopBits, FStopBits, AValue)
QH_LINE_SETTER(TFlowControl, SetDtrMode, FDtrMode, AValue)
QH_LINE_SETTER(TFlowControl, SetRtsMode, FRtsMode, AValue)
#undef QH_LINE_SETTER

void TAlCommPort::SetPort(int AValue)
{
    std::lock_guard<std::mutex> g(FSettingsLock);
    FPort = AValue;
}

void TAlCommPort::SetCustomPortName(const QString& AValue)
{
    std::lock_guard<std::mutex> g(FSettingsLock);
    FCustomPortName = AValue;
}

TRxBlockMode TAlCommPort::RxBlockMode() const
{
    std::lock_guard<std::mutex> g(FBufferLock);
    return FRxBlockMode;
}

void TAlCommPort::SetRxBlockMode(TRxBlockMode AValue)
{
    std::lock_guard<std::mutex> g(FBufferLock);
    FRxBlockMode = AValue;
    // The offset belongs to the old framing; from 0, bytes already buffered are searched too when
    // more arrive.
    FRxScannedUpTo = 0;
}

int TAlCommPort::RxBlockSize() const
{
    std::lock_guard<std::mutex> g(FBufferLock);
    return FRxBlockSize;
}

void TAlCommPort::SetRxBlockSize(int AValue)
{
    std::lock_guard<std::mutex> g(FBufferLock);
    FRxBlockSize = AValue;
}

TBytes TAlCommPort::RxBlockTerminator() const
{
    std::lock_guard<std::mutex> g(FBufferLock);
    return FRxBlockTerminator;
}

void TAlCommPort::SetRxBlockTerminator(const TBytes& AValue)
{
    std::lock_guard<std::mutex> g(FBufferLock);
    FRxBlockTerminator = AValue;
    FRxScannedUpTo = 0;
}

int TAlCommPort::RxBufferLimit() const
{
    std::lock_guard<std::mutex> g(FBufferLock);
    return FRxBufferLimit;
}

void TAlCommPort::SetRxBufferLimit(int AValue)
{
    std::lock_guard<std::mutex> g(FBufferLock);
    FRxBufferLimit = std::max(AValue, 1);
}

std::uint64_t TAlCommPort::RxDroppedBytes() const
{
    std::lock_guard<std::mutex> g(FBufferLock);
    return FRxDropped;
}

int TAlCommPort::RxBlockEndCount() const
{
    std::lock_guard<std::mutex> g(FBufferLock);
    return FRxBlockEndCount;
}

void TAlCommPort::SetRxBlockEndCount(int AValue)
{
    std::lock_guard<std::mutex> g(FBufferLock);
    // Used in rbBlockSize mode with a one-byte terminator; 0 or less turns the count off.
    FRxBlockEndCount = AValue;
}

void TAlCommPort::SetClock(TTickClock AClock)
{
    std::lock_guard<std::mutex> g(FSettingsLock);
    FClock = std::move(AClock);
}

// Time source for retry waits and drain deadlines. The clock is copied under the lock and called
// after its release, so a clock that reads this port's settings does not deadlock.
std::uint64_t TAlCommPort::Now() const
{
    TTickClock clock;
    {
        std::lock_guard<std::mutex> g(FSettingsLock);
        clock = FClock;
    }
    return clock ? clock() : SteadyTickMs();
}

QString TAlCommPort::LastErrorText() const
{
    std::lock_guard<std::mutex> g(FBufferLock);
    return FLastErrorText;
}

void TAlCommPort::SetLastError(const QString& AText)
{
    std::lock_guard<std::mutex> g(FBufferLock);
    FLastErrorText = AText;
}

void TAlCommPort::ClearRxBuffer()
{
    std::lock_guard<std::mutex> g(FBufferLock);
    FRxBuffer.clear();
    FRxScannedUpTo = 0;
    FRxDropped = 0;
}

// ---------------------------------------------------------------- events

void TAlCommPort::SetOnReceived(TNotifyEvent AHandler)
{
    FOnReceived.Set(std::move(AHandler));
}

void TAlCommPort::SetOnSent(TNotifyEvent AHandler)
{
    FOnSent.Set(std::move(AHandler));
}

void TAlCommPort::SetOnError(TNotifyEvent AHandler)
{
    FOnError.Set(std::move(AHandler));
}

void TAlCommPort::SetOnCtsDsr(TNotifyEvent AHandler)
{
    FOnCtsDsr.Set(std::move(AHandler));
}

void TAlCommPort::SetOnSimulateSend(TSimulateSendEvent AHandler)
{
    FOnSimulateSend.Set(std::move(AHandler));
}

// A handler may be cleared while another thread raises it; an exception from a
// handler never leaves the port.
void TAlCommPort::RaiseReceived()
{
    FOnReceived.Raise(this);
}

void TAlCommPort::RaiseSent()
{
    FOnSent.Raise(this);
}

void TAlCommPort::RaiseError()
{
    FOnError.Raise(this);
}

void TAlCommPort::RaiseCtsDsr()
{
    FOnCtsDsr.Raise(this);
}

// ---------------------------------------------------------------- open and close

void TAlCommPort::SetOpen(bool AValue)
{
    std::lock_guard<std::mutex> g(FOpenLock);
    if (AValue) {
        if (!IsOpen())
            OpenLocked();
    } else {
        // An explicit close cancels the retry wait, so the next open tries at once.
        FNextOpenRetryTick.store(0);
        CloseLocked();
    }
}

// Clears away the thread of a dropped link and tells whether a new one may start. While the old
// thread may still be inside a handler it returns false instead of waiting, since that handler may
// want a lock the caller holds.
bool TAlCommPort::ReleaseEndedThread()
{
    if (!FThread)
        return true;
    if (!FThread->Quiet())
        return false;
    FThread->Join();
    FThread.reset();
    // TcpLoop uses this socket without the lock, so it is freed only after the join.
    std::lock_guard<std::mutex> g(FIoLock);
    FSocket.reset();
    return true;
}

void TAlCommPort::OpenLocked()
{
    // A connect in flight, or a dropped link's thread still delivering its error.
    if (FConnecting.load() || !ReleaseEndedThread())
        return;

    int port;
    QString custom;
    int baud;
    TFlowControl dtrMode, rtsMode;
    {
        std::lock_guard<std::mutex> g(FSettingsLock);
        port = FPort;
        custom = FCustomPortName.trimmed();
        baud = FBaudRate;
        dtrMode = FDtrMode;
        rtsMode = FRtsMode;
    }

    if (Simulated()) {
        FLastDtrBit.store(dtrMode == fcHigh);
        FLastRtsBit.store(rtsMode == fcHigh);
        SetLastError(QString());
        ClearRxBuffer();
        FActiveTransport.store(ctkSimulated);
        return;
    }

    // A changed configuration is tried at once, whatever the retry wait.
    const QString key = QStringLiteral("%1|%2|%3").arg(QString::number(port), custom, QString::number(baud));
    // Port 3, /dev/ttyUSB0 and 9600 baud give 3|/dev/ttyUSB0|9600. Parity, bits and line modes are
    // not in the key, so changing only those leaves a running wait in force.
    if (key != FLastConfigKey) {
        FLastConfigKey = key;
        FNextOpenRetryTick.store(0);
    }
    // 0 means no wait is set. During a wait the call returns silently and the last error text
    // stays.
    const std::uint64_t retry = FNextOpenRetryTick.load();
    if (retry != 0 && Now() < retry)
        return;

    if (IsNetworkEndpoint(custom) || HasTcpScheme(custom)) {
        OpenTcp(custom);
    } else if (IsUsbEndpoint(custom) || IsBluetoothEndpoint(custom)) {
        SetLastError(KAndroidEndpointText);
        FNextOpenRetryTick.store(Now() + KOpenRetryMs);
    } else {
        OpenSerial();
    }
}

// Opens and configures the device on the caller's thread, then starts SerialLoop. A failure leaves
// its text in LastErrorText but raises no error event and sets no retry wait, so the next
// SetOpen(true) tries again.
void TAlCommPort::OpenSerial()
{
    QString path;
    TSerialLineConfig cfg;
    TFlowControl dtrMode, rtsMode;
    {
        std::lock_guard<std::mutex> g(FSettingsLock);
        path = SerialDevicePath(FPort, FCustomPortName);
        FLineConfig = ComputeLineConfig(FBaudRate, FDataBits, FParity, FStopBits, FDtrMode, FRtsMode);
        cfg = FLineConfig;
        dtrMode = FDtrMode;
        rtsMode = FRtsMode;
    }
    if (path.isEmpty())
        return; // nothing to open; no error text

    Serial::TLineSettings ls;
    ls.BaudRate = cfg.BaudRate;
    ls.DataBits = cfg.ByteSize;
    // The casts carry the number over, so these enumerations must keep their values in step with
    // Serial's.
    ls.Parity = Serial::TParityKind(int(cfg.Parity));
    ls.StopBits = Serial::TStopKind(int(cfg.StopBits));
    ls.HardwareFlow = cfg.CtsOutFlow;
    if (cfg.StopBits == sbOne_5)
        qCWarning(lcComPort) << "1.5 stop bits are not available on this system; using 2 on" << path;

    int fd = -1;
    int err = 0;
    const Serial::TOpenResult r = Serial::OpenDevice(path, ls, fd, err);
    if (r == Serial::TOpenResult::orOpenFailed) {
        SetLastError(Platform::Socket::ErrorMessage(err));
        return;
    }
    if (r == Serial::TOpenResult::orConfigureFailed) {
        SetLastError(KConfigureFailedText);
        return;
    }
    // The lines were cleared on open; raise those the modes ask for.
    if (dtrMode != fcLow)
        Serial::SetModemLine(fd, Serial::mlDtr, true);
    if (rtsMode != fcLow)
        Serial::SetModemLine(fd, Serial::mlRts, true);
    const bool pty = Serial::IsPseudoTerminal(fd);
    {
        // Descriptor and transmit state are in place before the transport is announced below, so a
        // sender that sees ctkWinSerial finds them ready.
        std::lock_guard<std::mutex> g(FIoLock);
        FFd = fd;
        FFdIsPty = pty;
        FTxRemainder.clear();
        FTxDraining = false;
    }
    FLastDtrBit.store(dtrMode == fcHigh);
    FLastRtsBit.store(rtsMode == fcHigh);
    SetLastError(QString());
    ClearRxBuffer();
    // Stored before the thread starts: if the link is lost at once, the thread stores ctkNone,
    // which must not be overwritten.
    FActiveTransport.store(ctkWinSerial);
    // A close may leave the event signalled; the new thread must not start on an old wake-up.
    FWake->Reset();
    FThread = std::make_unique<TPortThread>([this](TPortThread& T) { SerialLoop(T); });
}

void TAlCommPort::OpenTcp(const QString& AEndpoint)
{
    QString host;
    int port = 0;
    if (!ParseNetworkEndpoint(AEndpoint, host, port)) {
        SetLastError(KInvalidTcpText);
        FNextOpenRetryTick.store(Now() + KOpenRetryMs);
        return;
    }
    // The connect runs on the I/O thread, bounded and cancellable, so the caller (which
    // may hold its rig's lock) never waits for an unreachable host.
    FConnecting.store(true);
    // Connect is given this event, so a signal left from an earlier close must be cleared first.
    FWake->Reset();
    FThread = std::make_unique<TPortThread>([this, host, port](TPortThread& T) { TcpThread(T, host, port); });
}

// Runs with FOpenLock held, in a fixed order: stop the thread, send out the remaining bytes, drop
// the lines, close the descriptor. Called from a handler on the I/O thread it cannot join, so
// FThread stays, with its stop flag set, for ReleaseEndedThread to remove.
void TAlCommPort::CloseLocked()
{
    const auto kind = TCommTransportKind(FActiveTransport.exchange(ctkNone));
    if (FThread) {
        // The signal must follow the stop request: it ends the wait, and the thread then looks at
        // the flag.
        FThread->RequestStop();
        FWake->Signal();
        if (!FThread->IsCurrent()) {
            FThread->Join();
            FThread.reset();
        }
    }
    // A connect that completed while the thread was being stopped may have published.
    FActiveTransport.store(ctkNone);
    FConnecting.store(false);
    // What was handed over last (a receive command) reaches the wire before the lines
    // drop; a stalled line holds the close no longer than the bound.
    const bool drained = DrainSerial(Now() + std::uint64_t(KCloseDrainMs));
    {
        std::lock_guard<std::mutex> g(FIoLock);
        if (FFd >= 0) {
            // Only what the bound left is discarded (a pty's output flush would drop
            // what its far end has not read yet), and DTR and RTS go low: without
            // HUPCL they would stay up, keying a PTT line.
            Serial::Flush(FFd, true, !drained);
            Serial::SetModemLine(FFd, Serial::mlDtr | Serial::mlRts, false);
            Serial::CloseDevice(FFd);
            FFd = -1;
            FFdIsPty = false;
        }
        FTxRemainder.clear();
        FTxDraining = false;
        if (!FThread)
            FSocket.reset();
        else if (FSocket)
            FSocket->Close(); // closed from its own thread: freed once the thread is joined
    }
    Q_UNUSED(kind);
    ClearRxBuffer();
}

// ---------------------------------------------------------------- receive framing

void TAlCommPort::AppendRxBytes(const TBytes& AData)
{
    if (AData.isEmpty())
        return;
    bool complete = false;
    {
        std::lock_guard<std::mutex> g(FBufferLock);
        // With a limit of 100 and 90 bytes held, 30 new ones find room for 10, and 20 are counted
        // as dropped. The max covers a limit lowered below what is already held.
        const qsizetype room = std::max<qsizetype>(0, FRxBufferLimit - FRxBuffer.size());
        const qsizetype kept = std::min(room, AData.size());
        FRxDropped += std::uint64_t(AData.size() - kept);
        FRxBuffer.append(AData.constData(), kept);
        switch (FRxBlockMode) {
        case rbBlockSize:
            // Complete by size, or earlier by count: with size 50, terminator ; and end count 2,
            // the six bytes AB;CD; are enough.
            complete =
                FRxBuffer.size() >= FRxBlockSize || (FRxBlockEndCount > 0 && FRxBlockTerminator.size() == 1 &&
                                                     FRxBuffer.count(FRxBlockTerminator.at(0)) >= FRxBlockEndCount);
            break;
        case rbTerminator: {
            // Only the new bytes, and the end of the old ones a terminator may start in.
            const qsizetype len = FRxBlockTerminator.size();
            if (len > 0 && FRxBuffer.size() >= len) {
                // For a two-byte terminator and 10 bytes scanned the search starts at 9, so a
                // terminator split over two deliveries is found without rescanning everything.
                const qsizetype from = std::max<qsizetype>(0, FRxScannedUpTo - (len - 1));
                complete = FRxBuffer.indexOf(FRxBlockTerminator, from) >= 0;
            }
            FRxScannedUpTo = FRxBuffer.size();
            break;
        }
        case rbChar:
            complete = true;
            break;
        }
    }
    if (!complete)
        return;
    // Raised without FBufferLock, so the handler can call RxBuffer or TakeRxBuffer. What it leaves
    // behind is discarded by the clear that follows, including bytes after a terminator.
    RaiseReceived();
    ClearRxBuffer();
}

void TAlCommPort::SimulateReceive(const TBytes& AData)
{
    if (ActiveTransport() == ctkSimulated && !AData.isEmpty())
        AppendRxBytes(AData);
}

TBytes TAlCommPort::RxBuffer() const
{
    std::lock_guard<std::mutex> g(FBufferLock);
    return FRxBuffer;
}

// Moves the buffer out and resets the counters in one hold of the lock, so the count in ADropped
// belongs to the bytes returned. ADropped may be null.
TBytes TAlCommPort::TakeRxBuffer(std::uint64_t* ADropped)
{
    std::lock_guard<std::mutex> g(FBufferLock);
    TBytes out;
    out.swap(FRxBuffer);
    if (ADropped)
        *ADropped = FRxDropped;
    FRxScannedUpTo = 0;
    FRxDropped = 0;
    return out;
}

// Drops the input the serial driver holds, then what has been collected. On a TCP link only the
// collected bytes go; data still in the socket arrives later.
void TAlCommPort::PurgeRx()
{
    if (ActiveTransport() == ctkWinSerial) {
        std::lock_guard<std::mutex> g(FIoLock);
        if (FFd >= 0)
            Serial::Flush(FFd, true, false);
    }
    ClearRxBuffer();
}

void TAlCommPort::PurgeTx()
{
    if (ActiveTransport() != ctkWinSerial)
        return;
    std::lock_guard<std::mutex> g(FIoLock);
    if (FFd >= 0)
        Serial::Flush(FFd, false, true);
    FTxRemainder.clear();
    // With the flag cleared too, the discarded message raises no sent event.
    FTxDraining = false;
}

bool TAlCommPort::DrainTx(int ATimeoutMs)
{
    switch (ActiveTransport()) {
    case ctkSimulated:
    case ctkTcpSocket:
        return true;
    case ctkWinSerial:
        return DrainSerial(Now() + std::uint64_t(std::max(ATimeoutMs, 0)));
    default:
        return false;
    }
}

// Writes FTxRemainder out itself rather than rely on the I/O thread, which CloseLocked has already
// stopped when it calls this. False means there is no device or ADeadline, a tick of Now(), has
// passed.
bool TAlCommPort::DrainSerial(std::uint64_t ADeadline)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> g(FIoLock);
            if (FFd < 0)
                return false;
            if (!FTxRemainder.isEmpty()) {
                // The driver may take only part; the rest, or all of it after a failed write, is
                // tried again until the deadline.
                const ssize_t n = ::write(FFd, FTxRemainder.constData(), std::size_t(FTxRemainder.size()));
                if (n > 0)
                    FTxRemainder.remove(0, qsizetype(n));
            }
            if (FTxRemainder.isEmpty() && DriverEmptyLocked()) {
                // Only the UART's FIFO is left: a few character times.
                if (!FFdIsPty)
                    Serial::DrainOutput(FFd);
                return true;
            }
        }
        if (Now() >= ADeadline)
            return false;
        // Slept without FIoLock, so the I/O thread and senders can work in between.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The caller holds FIoLock, since FFd is used here. A pty counts as empty whatever its far end has
// yet to read.
bool TAlCommPort::DriverEmptyLocked() const
{
    return FFdIsPty || Serial::OutputQueue(FFd) == 0;
}

int TAlCommPort::TxQueue() const
{
    if (ActiveTransport() != ctkWinSerial)
        return 0;
    std::lock_guard<std::mutex> g(FIoLock);
    if (FFd < 0)
        return 0;
    return (FFdIsPty ? 0 : Serial::OutputQueue(FFd)) + int(FTxRemainder.size());
}

// ---------------------------------------------------------------- sending

void TAlCommPort::Send(const QString& AMsgAscii)
{
    SendBytes(ByteFuns::StrToBytes(AMsgAscii));
}

// Hands AData to the current link without waiting for a serial line to finish. The sent or error
// event may come inside this call, on the caller's thread, or later from the I/O thread, so the
// caller must be ready for it beforehand. Without an open link nothing is raised.
void TAlCommPort::SendBytes(const TBytes& AData)
{
    if (AData.isEmpty())
        return;
    switch (ActiveTransport()) {
    case ctkSimulated: {
        {
            std::lock_guard<std::mutex> g(FIoLock);
            FTxBuffer = AData;
        }
        FOnSimulateSend.Raise(this, TBytes(AData));
        RaiseSent();
        return;
    }
    case ctkWinSerial: {
        bool sentNow = false;
        bool failed = false;
        {
            std::lock_guard<std::mutex> g(FIoLock);
            if (FFd < 0)
                return;
            FTxBuffer = AData;
            // Earlier bytes still wait, so the new ones queue behind them; writing now would break
            // the order.
            if (!FTxRemainder.isEmpty()) {
                FTxRemainder.append(AData);
            } else {
                ssize_t n;
                do {
                    n = ::write(FFd, AData.constData(), std::size_t(AData.size()));
                } while (n < 0 && errno == EINTR);
                // A full driver (EAGAIN) is no failure: n is -1 and the whole message becomes the
                // remainder.
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                    failed = true;
                } else if (n == AData.size() && DriverEmptyLocked()) {
                    sentNow = true;
                } else {
                    // If 6 of 10 bytes were taken, 4 remain. If all 10 were taken but the driver
                    // is still busy, the remainder is empty and FTxDraining alone keeps the I/O
                    // thread waiting for the end.
                    FTxRemainder = AData.mid(n > 0 ? qsizetype(n) : 0);
                }
            }
            if (!sentNow && !failed) {
                // The I/O thread writes the rest and reports when the driver is empty.
                FTxDraining = true;
                FWake->Signal();
            }
        }
        // Raised after FIoLock is released, since a handler may send the next command from here.
        if (sentNow)
            RaiseSent();
        else if (failed)
            RaiseError();
        return;
    }
    case ctkTcpSocket: {
        bool ok = false;
        int err = 0;
        {
            std::lock_guard<std::mutex> g(FIoLock);
            FTxBuffer = AData;
            if (!FSocket || !FSocket->IsOpen())
                return;
            // Sent with the lock held, so the socket cannot be closed or freed midway; others that
            // need FIoLock wait.
            ok = FSocket->SendAll(AData);
            err = FSocket->LastSendError();
        }
        if (ok) {
            RaiseSent();
        } else {
            // The link stays open; a dead link is noticed by the receive loop.
            SetLastError(QStringLiteral("TCP send failed: ") + Platform::Socket::ErrorMessage(err));
            RaiseError();
        }
        return;
    }
    default:
        return;
    }
}

// ---------------------------------------------------------------- control lines

void TAlCommPort::SetLine(bool AIsDtr, bool AValue)
{
    const TFlowControl mode = AIsDtr ? DtrMode() : RtsMode();
    if (mode == fcHandShake)
        return; // the driver owns the line
    std::atomic<bool>& last = AIsDtr ? FLastDtrBit : FLastRtsBit;
    switch (ActiveTransport()) {
    case ctkWinSerial: {
        std::lock_guard<std::mutex> g(FIoLock);
        if (FFd >= 0) {
            Serial::SetModemLine(FFd, AIsDtr ? Serial::mlDtr : Serial::mlRts, AValue);
            last.store(AValue);
        }
        return;
    }
    case ctkSimulated:
    case ctkTcpSocket:
        // No lines on these links; the level is remembered for display.
        last.store(AValue);
        return;
    default:
        return;
    }
}

void TAlCommPort::SetDtrBit(bool AValue)
{
    SetLine(true, AValue);
}

void TAlCommPort::SetRtsBit(bool AValue)
{
    SetLine(false, AValue);
}

// False also stands for no serial link, no descriptor or a failed query, so it does not prove the
// line is low.
bool TAlCommPort::ModemBit(int ALine) const
{
    if (ActiveTransport() != ctkWinSerial)
        return false;
    std::lock_guard<std::mutex> g(FIoLock);
    int bits = 0;
    return FFd >= 0 && Serial::GetModemLines(FFd, bits) && (bits & ALine) != 0;
}

bool TAlCommPort::CtsBit() const
{
    return ModemBit(Serial::mlCts);
}

bool TAlCommPort::DsrBit() const
{
    return ModemBit(Serial::mlDsr);
}

bool TAlCommPort::RlsdBit() const
{
    return ModemBit(Serial::mlCd);
}

// ---------------------------------------------------------------- I/O threads

namespace {

// Waits on the wake event only (a short back-off that a stop request cuts short).
void WaitWake(const TWakeEvent& AWake, int AMs)
{
    // The event is left signalled, so the caller's next poll sees it again.
    pollfd p{AWake.Fd(), POLLIN, 0};
    ::poll(&p, 1, AMs);
}

} // namespace

// Body of the serial I/O thread. Each pass waits for input, room to write, a wake-up or a timeout,
// then sends, reads and checks the modem lines in that order. A handler may close the port from
// this very thread, hence the stop checks after the events, before fd is used again.
void TAlCommPort::SerialLoop(TPortThread& AThread)
{
    int fd;
    int baud;
    bool pty;
    {
        std::lock_guard<std::mutex> g(FIoLock);
        fd = FFd;
        pty = FFdIsPty;
    }
    baud = LineConfig().BaudRate;
    const int lineMask = Serial::mlCts | Serial::mlDsr | Serial::mlCd;
    int lines = 0;
    // Ptys and some adapters have no modem lines; then nothing is watched.
    const bool linesKnown = Serial::GetModemLines(fd, lines);
    // The output lines are masked off, so that setting DTR or RTS does not count as a change.
    lines &= lineMask;
    char buf[1024];

    while (!AThread.StopRequested()) {
        bool wantOut, draining;
        {
            std::lock_guard<std::mutex> g(FIoLock);
            wantOut = !FTxRemainder.isEmpty();
            draining = FTxDraining;
        }
        // poll does not report modem line changes, so they are sampled at least every 50 ms; with
        // no lines to watch the wait has no limit.
        int timeout = linesKnown ? 50 : -1;
        if (draining && !wantOut) {
            // Until the driver has sent the last byte: a few character times at a time.
            const int q = pty ? 0 : Serial::OutputQueue(fd);
            // Reckons ten bits per character: 24 bytes at 9600 baud give 240000 / 9600 + 1 = 26
            // ms. The upper bound keeps the line sampling going.
            timeout = std::clamp(q * 10000 / std::max(baud, 110) + 1, 1, 50);
        }
        // POLLOUT is asked for only with bytes to write; otherwise an idle, writable port would
        // end the poll at once.
        pollfd fds[2] = {{fd, short(POLLIN | (wantOut ? POLLOUT : 0)), 0}, {FWake->Fd(), POLLIN, 0}};
        const int rc = ::poll(fds, 2, timeout);
        if (AThread.StopRequested())
            break;
        if (rc < 0) {
            // An interrupted poll is simply repeated; after another error the short wait keeps the
            // loop from spinning.
            if (errno != EINTR)
                WaitWake(*FWake, 50);
            continue;
        }
        // A wake-up makes the loop read the transmit state afresh. Left signalled, it would end
        // the next poll at once.
        if (fds[1].revents & POLLIN)
            FWake->Reset();
        const short re = fds[0].revents;

        // The device went away (adapter unplugged, pty closed): the link is dropped and
        // the engine's tick opens the path again until a device is back.
        if ((re & (POLLERR | POLLHUP | POLLNVAL)) && !(re & POLLIN)) {
            // While input is flagged this branch is skipped, so the last bytes are read before the
            // link is dropped.
            DropSerial(AThread, EIO);
            return;
        }

        bool sent = false;
        {
            std::lock_guard<std::mutex> g(FIoLock);
            // Tested again under the lock, because PurgeTx or DrainTx may have emptied the
            // remainder since the poll began.
            if ((re & POLLOUT) && !FTxRemainder.isEmpty()) {
                const ssize_t n = ::write(fd, FTxRemainder.constData(), std::size_t(FTxRemainder.size()));
                if (n > 0)
                    FTxRemainder.remove(0, qsizetype(n));
            }
            // Messages that were queued behind one another share this one sent event, raised once
            // the driver has emptied.
            if (FTxDraining && FTxRemainder.isEmpty() && DriverEmptyLocked()) {
                FTxDraining = false;
                sent = true;
            }
        }
        if (sent) {
            RaiseSent();
            if (AThread.StopRequested())
                break;
        }

        if (re & POLLIN) {
            TBytes got;
            bool gone = false;
            int n0Errno = 0;
            for (;;) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) {
                    // A short read means the device is dry for now. A full 1024 bytes suggests
                    // more, so reading goes on until 16 full reads reach KMaxReadChunk.
                    got.append(buf, qsizetype(n));
                    // A device that never runs dry is handed over in bounded pieces.
                    if (std::size_t(n) < sizeof buf || got.size() >= KMaxReadChunk)
                        break;
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                // A result of 0 is the end of the device and has no errno; EAGAIN only means
                // nothing is left to read.
                gone = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                if (gone && n < 0)
                    n0Errno = errno;
                break;
            }
            // Bytes read before a loss are delivered first; the loss itself is left for a later
            // pass to find.
            if (!got.isEmpty()) {
                AppendRxBytes(got);
                if (AThread.StopRequested())
                    break;
            } else if (gone) {
                DropSerial(AThread, n0Errno ? n0Errno : EIO);
                return;
            }
        }

        if (linesKnown) {
            int now = 0;
            if (Serial::GetModemLines(fd, now) && (now & lineMask) != lines) {
                lines = now & lineMask;
                RaiseCtsDsr();
            }
        }
    }
}

// Ends a lost serial link from its own thread. Unlike the TCP drop it sets no retry wait, so the
// next SetOpen(true) may try the path at once.
void TAlCommPort::DropSerial(TPortThread& AThread, int AErrno)
{
    if (AThread.StopRequested())
        return; // being closed: not an error of the link
    {
        std::lock_guard<std::mutex> g(FIoLock);
        if (FFd >= 0) {
            Serial::CloseDevice(FFd);
            FFd = -1;
            FFdIsPty = false;
        }
        FTxRemainder.clear();
        FTxDraining = false;
    }
    SetLastError(Platform::Socket::ErrorMessage(AErrno));
    // Cleared before the event, so the error handler already finds no active transport.
    FActiveTransport.store(ctkNone);
    RaiseError();
    // Marked last: from here ReleaseEndedThread may join, which must not wait on the handler
    // raised above.
    AThread.MarkQuiet();
}

// Body of the TCP I/O thread: connects, publishes the socket, then stays in TcpLoop. A failed
// connect raises no error event; it leaves the text and a retry wait.
void TAlCommPort::TcpThread(TPortThread& AThread, const QString& AHost, int APort)
{
    auto sock = std::make_unique<TTcpSocket>();
    sock->SetSendTimeout(TMs(KTcpSendTimeoutMs));
    const bool ok = sock->Connect(AHost, std::uint16_t(APort), TMs(KTcpConnectTimeoutMs), FWake.get());
    if (AThread.StopRequested())
        return; // closed meanwhile: not an error of the link
    if (!ok) {
        // One-pass arg: a "%2" inside the host text must stay as it was typed.
        SetLastError(
            QStringLiteral("TCP connect failed (%1:%2): %3").arg(AHost, QString::number(APort), sock->LastErrorText()));
        FNextOpenRetryTick.store(Now() + KOpenRetryMs);
        // FConnecting falls after the wait is set and the thread is quiet, so an open that gets
        // past it finds both in place.
        AThread.MarkQuiet();
        FConnecting.store(false);
        return;
    }
    // Taken before the move; the object stays alive in FSocket until this thread is joined.
    TTcpSocket* s = sock.get();
    {
        std::lock_guard<std::mutex> g(FIoLock);
        FSocket = std::move(sock);
    }
    TFlowControl dtrMode, rtsMode;
    {
        std::lock_guard<std::mutex> g(FSettingsLock);
        dtrMode = FDtrMode;
        rtsMode = FRtsMode;
    }
    FLastDtrBit.store(dtrMode == fcHigh);
    FLastRtsBit.store(rtsMode == fcHigh);
    SetLastError(QString());
    ClearRxBuffer();
    // Stored before FConnecting falls, so at no moment does a live link look neither open nor
    // connecting.
    FActiveTransport.store(ctkTcpSocket);
    FConnecting.store(false);
    TcpLoop(AThread, *s);
}

// Reads until the peer closes, an error occurs or a stop is requested. The stop flag is checked
// right after each wait and each receive, so that a close asked for meanwhile is not reported as a
// link error.
void TAlCommPort::TcpLoop(TPortThread& AThread, TTcpSocket& ASocket)
{
    // Keeps the order of DropSerial: text, transport, event, quiet mark. The retry wait is set
    // before the handler runs, and the socket is left for ReleaseEndedThread to free.
    auto drop = [this, &AThread](const QString& AText) {
        SetLastError(AText);
        FNextOpenRetryTick.store(Now() + KReconnectRetryMs);
        FActiveTransport.store(ctkNone);
        RaiseError();
        AThread.MarkQuiet();
    };
    char buf[1024];
    while (!AThread.StopRequested()) {
        if (ActiveTransport() != ctkTcpSocket)
            return;
        // No timeout is needed: CloseLocked signals FWake, which ends the wait.
        const TWaitResult w = ASocket.WaitReadable(TMs(-1), FWake.get());
        if (AThread.StopRequested())
            return;
        if (w == TWaitResult::wrWoken) {
            FWake->Reset();
            continue;
        }
        if (w == TWaitResult::wrTimeout)
            continue;
        if (w == TWaitResult::wrError) {
            drop(QStringLiteral("TCP select error: ") + Platform::Socket::ErrorMessage(ASocket.LastRecvError()));
            return;
        }
        const std::ptrdiff_t n = ASocket.Receive(buf, sizeof buf);
        if (AThread.StopRequested())
            return;
        if (n < 0 && (ASocket.LastRecvError() == EAGAIN || ASocket.LastRecvError() == EWOULDBLOCK))
            continue;
        // Zero bytes is the peer's orderly close, not an empty message.
        if (n == 0) {
            drop(QStringLiteral("TCP remote host closed connection"));
            return;
        }
        if (n < 0) {
            const int e = ASocket.LastRecvError();
            drop(QStringLiteral("TCP recv error - ") + Platform::Socket::ErrorName(e) + QStringLiteral(": ") +
                 Platform::Socket::ErrorMessage(e));
            return;
        }
        // A handler raised from here may close the port; the loop condition sees the stop request
        // next.
        AppendRxBytes(TBytes(buf, qsizetype(n)));
    }
}

} // namespace OmniRig
