#pragma once
// TCwModemService: the CW tab's modem. The receive side decodes CW from a sound
// card input (through the audio seam below) or from the built-in demo-QSO
// simulator; the keyer sends queued texts by sidetone, audio tone with PTT, the
// rig's CAT keyer or a serial keying line. The rig is reached only through the
// four rig callbacks, which the tab wires to the rig control service.
//
// Threads: the caller's (main) thread for every public operation, a receive
// thread while decoding, a keyer thread for the object's whole life and a short
// sidetone monitor during serial keying. One lock, FLock, guards settings,
// telemetry, the decoder and the send queue; no callback is ever called with it
// held. Text, spectrum and telemetry deliveries from the worker threads are
// queued to the main thread through a life token (a delivery still queued when
// the object is freed is dropped), or made at once with SynchronousCallbacks.
// The rig callbacks are called directly on the sending thread.
//
// The transmitter is always left released: every path out of a sending step
// (end, abort, a device that fails or vanishes, destruction) ends with PTT and
// the key line low. Every keying wait runs on CLOCK_MONOTONIC towards absolute
// deadlines, so element times add up without drift.
#include "Model.CwDsp.h"
#include "Model.ModesCW.h"
#include "Service.ModemAudio.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Service::CWModem {

using Model::ModesCW::TCwKeyTimingElement;
using Model::ModesCW::TCwSerialLine;
using Model::ModesCW::TCwSettings;
using Model::ModesCW::TCwSignalTelemetry;

// One entry of a device list: -1 the system default, 0 or more a device number,
// -99 the simulator.
using TAudioDeviceItem = Service::ModemAudio::TAudioDeviceItem;

inline constexpr int KSimulatorDeviceId = -99;
inline const QString KSimulatorDeviceName = QStringLiteral("CW Signal Sim (Demo QSO)");

// ---- the sound-card seam (16 kHz mono 16-bit), shared with the other modems

using ICwAudioInput = Service::ModemAudio::IModemAudioInput;
using ICwAudioOutput = Service::ModemAudio::IModemAudioOutput;
using ICwAudioBackend = Service::ModemAudio::IModemAudioBackend;

// ---- the serial keying seam

// DTR/RTS of a port opened only to key a transmitter. The real one opens the
// device path as given, clears both lines at once and keeps HUPCL set, so the
// kernel drops the lines if the program dies.
class ISerialKeyLines
{
public:
    virtual ~ISerialKeyLines() = default;
    virtual bool Open(const QString& APath) = 0;
    virtual void SetLine(TCwSerialLine ALine, bool AHigh) = 0;
    virtual void Close() = 0;
};
std::unique_ptr<ISerialKeyLines> CreatePlatformSerialKeyLines();

// First device whose trimmed name equals AName ignoring case, else the first
// whose name contains it; -1 (the default) for none, an empty name or ADefaultName.
int LookupDeviceIndex(const QStringList& ANames, const QString& AName, const QString& ADefaultName);

// The CAT keyer's chunks of a text: at most 22 characters; a chunk with more text
// after it ends at its last blank (7 characters or longer), else after 6.
QStringList SplitCatChunks(const QString& ACatText);

class TCwModemService
{
public:
    // ABackend may be null: every sound device then fails to open. ALines makes
    // the own-port lines (default: the platform's serial port).
    explicit TCwModemService(ICwAudioBackend* ABackend = nullptr,
                             std::function<std::unique_ptr<ISerialKeyLines>()> ALines = {});
    ~TCwModemService();
    TCwModemService(const TCwModemService&) = delete;
    TCwModemService& operator=(const TCwModemService&) = delete;

    std::vector<TAudioDeviceItem> EnumerateAudioInputDevices() const;
    std::vector<TAudioDeviceItem> EnumerateAudioOutputDevices() const;

    TCwSettings GetSettings() const;
    TCwSignalTelemetry GetTelemetry() const;
    bool IsDecoderActive() const;
    void ApplySettings(const TCwSettings& ASettings);
    bool StartDecoder(QString& AError);
    void StopDecoder();
    void ResetDecoderAdaptation();
    void FlushPendingCharacter();
    void SetSimulatorStationCall(const QString& ACallsign);
    void NudgeSimulatorOffsetHz(double ADeltaHz);
    double SimulatorOffsetHz() const;
    void IngestRxPcmSamples(const std::int16_t* ASamples, int ACount);

    void EnqueueTxText(const QString& AText);
    void AbortTx();
    bool IsTransmitting() const;

    // Set before starting anything; read without the lock afterwards.
    std::atomic<bool> SynchronousCallbacks{false};
    std::atomic<bool> MuteRxDuringTx{true};

    std::function<void(const QString& AText)> OnDecodedText;
    std::function<void(const QString& AText)> OnTxTokenSent;
    std::function<void(const std::vector<float>& ASpectrumDb, const TCwSignalTelemetry& ATelemetry)> OnSpectrumRow;
    std::function<void(const TCwSignalTelemetry& ATelemetry)> OnTelemetry;
    std::function<void(bool ATransmit)> OnSetRigPtt;
    std::function<bool(const QString& AChunk, int AWpm)> OnSendCatCwChunk;
    std::function<void()> OnAbortCatCw;
    std::function<bool(bool AUseDtr, bool ALevelHigh)> OnSetSharedSerialLine;

private:
    class TSink;
    void RxThreadProc();
    void TxThreadProc();
    void SendText(const QString& AText, const TCwSettings& S);
    void PlayToneSchedule(const std::vector<TCwKeyTimingElement>& AElements, bool AKeyPtt, int APitchHz, int AVolPct,
                          int ALeadInMs, int ATailMs, const QString& AOutDeviceName, bool AReportTokens);
    // Silence into a freshly opened output until the device plays it (at most
    // KPrimeTimeoutMs); false when the device failed.
    bool PrimeOutput(ICwAudioOutput& AOut) const;
    static constexpr int KPrimeMs = 150;
    static constexpr int KPrimeTimeoutMs = 1500;
    void PlaySerialSchedule(const std::vector<TCwKeyTimingElement>& AElements, const TCwSettings& S);
    void SendCatChunks(const QString& AText, const TCwSettings& S);
    // Waits on CLOCK_MONOTONIC until ADeadlineNs; false when an abort came first.
    bool WaitUntil(std::int64_t ADeadlineNs) const;
    bool Aborted() const { return FTxAbort.load() || FTxStop.load(); }
    void SetPtt(bool AOn);

    void EmitDecoded(const QString& AText);
    void EmitTxToken(const std::string& AText);
    void EmitTelemetry(const TCwSignalTelemetry& ATelemetry);
    void EmitSpectrum(const std::vector<float>& ARow, const TCwSignalTelemetry& ATelemetry);
    void Deliver(std::function<void()> ACall);
    QString IdleStatusLocked() const;

    ICwAudioBackend* FBackend;
    std::function<std::unique_ptr<ISerialKeyLines>()> FLinesFactory;

    mutable std::mutex FLock;
    // The modem's settings (clamped as the kernel takes them) and its telemetry,
    // which the kernel writes its levels into.
    TCwSettings FSettings;
    TCwSignalTelemetry FTelemetry;
    Model::CwDsp::TCwDecoderKernel FKernel;
    double FSimOffsetHz = 35;
    QString FSimCall = QStringLiteral("Q9ZZZ");

    std::thread FRxThread;
    std::atomic<bool> FRxStop{false};

    std::thread FTxThread;
    std::condition_variable FTxWake;
    bool FTxWakePending = false;
    std::atomic<bool> FTxStop{false};
    std::atomic<bool> FTxAbort{false};
    std::deque<QString> FTxQueue;
    int FTxSentChars = 0;
    int FTxTotalChars = 0;

    // Set first by the destructor: nothing more is delivered.
    std::atomic<bool> FClosing{false};
    // Queued deliveries run in this object's context; freeing it drops them.
    std::unique_ptr<QObject> FLifeToken;
    Service::ModemAudio::TMainThreadDelivery FDelivery;
};

} // namespace Service::CWModem
