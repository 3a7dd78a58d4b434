/*
 * Runs a FreeDV voice modem on four threads around one shared signal path. Radio input (or a
 * simulated over) is demodulated and its events are delivered, while the speaker thread empties
 * the speaker FIFO. Microphone or voice keyer blocks are modulated into the radio transmit FIFO,
 * which the radio output thread plays. FLock guards the signal path, settings and telemetry;
 * FPttLock guards the PTT line and is taken before FLock wherever both are held. A normal end of
 * transmission only queues the tail, and the radio output thread unkeys once that has played; an
 * abort unkeys at once.
 */
#include "Service.FreeDVModem.h"

#include "Model.FreeDVClips.h"

#include <algorithm>
#include <chrono>

namespace Service::FreeDVModem {

using namespace Model::FreeDV;
using Model::CwSignal::cslDtr;
using Model::CwSignal::cslRts;
using Service::FreeDVSignalPath::CloseModeEngine;
using Service::FreeDVSignalPath::IsEngineOpen;
using Service::FreeDVSignalPath::TFreeDvRxEvents;

namespace {

const QString KDefaultInputName = QStringLiteral("Default System Input");
const QString KDefaultOutputName = QStringLiteral("Default System Output");
const QString KEooSourceTag = QStringLiteral("RADE EOO");

// Six blocks of 512 queued each way (192 ms), as the threads' buffers.
constexpr Service::ModemAudio::TModemStreamShape KFreeDvStreamShape{16000, KFreeDvBlockSamples, 6, 0};

bool IsSimulatorName(const QString& AName)
{
    const QString n = AName.trimmed();
    return n.compare(KFreeDvSimulatorDeviceName, Qt::CaseInsensitive) == 0 ||
           n.compare(QStringLiteral("SIM_FREEDV_DEMO"), Qt::CaseInsensitive) == 0;
}

QString StdToQ(const std::string& AText)
{
    return QString::fromStdString(AText);
}

} // namespace

// ---------------------------------------------------------------- devices

std::vector<TAudioDeviceItem> TFreeDVModemService::EnumerateAudioInputDevices(IModemAudioBackend* ABackend,
                                                                              bool AIncludeSimulator)
{
    // The list starts with entry -1, the same index the Resolve methods return without a backend,
    // so it is never empty. Devices whose name is blank after trimming are left out, as they could
    // not be picked by name.
    std::vector<TAudioDeviceItem> out{{-1, KDefaultInputName}};
    if (ABackend)
        for (const auto& d : ABackend->InputDevices())
            if (!d.DisplayName.trimmed().isEmpty())
                out.push_back(d);
    if (AIncludeSimulator)
        out.push_back({KFreeDvSimulatorDeviceId, KFreeDvSimulatorDeviceName});
    return out;
}

std::vector<TAudioDeviceItem> TFreeDVModemService::EnumerateAudioOutputDevices(IModemAudioBackend* ABackend)
{
    std::vector<TAudioDeviceItem> out{{-1, KDefaultOutputName}};
    if (ABackend)
        for (const auto& d : ABackend->OutputDevices())
            if (!d.DisplayName.trimmed().isEmpty())
                out.push_back(d);
    return out;
}

int TFreeDVModemService::ResolveWaveInDevice(IModemAudioBackend* ABackend, const QString& AName)
{
    if (!ABackend)
        return -1;
    // The last alias is the label the enumeration gives entry -1, so a name picked from that list
    // and stored in the settings is among the texts handed to the lookup.
    return Service::ModemAudio::LookupDeviceIndex(
        ABackend->InputDeviceNames(), AName,
        {QStringLiteral("System Default Input"), QStringLiteral("DEFAULT"), KDefaultInputName});
}

int TFreeDVModemService::ResolveWaveOutDevice(IModemAudioBackend* ABackend, const QString& AName)
{
    if (!ABackend)
        return -1;
    return Service::ModemAudio::LookupDeviceIndex(
        ABackend->OutputDeviceNames(), AName,
        {QStringLiteral("System Default Output"), QStringLiteral("DEFAULT"), KDefaultOutputName});
}

bool TFreeDVModemService::LoadWavFileMono16k(const QString& AFilePath, std::vector<std::int16_t>& ASamples16k,
                                             QString& AError)
{
    return Model::FreeDVClips::LoadWavFileMono16k(AFilePath, ASamples16k, AError);
}

// ---------------------------------------------------------------- life

TFreeDVModemService::TFreeDVModemService(const QString& ACustomDllDir, TFreeDvModemEnvironment AEnvironment)
    : FEnv(std::move(AEnvironment)),
      FLinesFactory(FEnv.SerialLines ? FEnv.SerialLines : Service::CWModem::CreatePlatformSerialKeyLines),
      FCodec2Api(ACustomDllDir.toStdString(), FEnv.ProgramDir), FRadeApi(ACustomDllDir.toStdString(), FEnv.ProgramDir),
      FPath(FCodec2Api, FRadeApi), FLifeToken(std::make_unique<QObject>())
{
    // The initialisers above read FEnv and not AEnvironment, which has been moved from by then.
    // FEnv must therefore stay declared ahead of the members built from it, because members are
    // initialised in declaration order.
    FCodec2Api.SetSystemSearch(FEnv.SystemCodec2);
    FPath.FSettings = TFreeDvSettings::CreateDefault();
    FPath.FTelemetry = TFreeDvTelemetry();
    FPath.FTelemetry.Mode = FPath.FSettings.Mode;
    FPath.FTelemetry.AudioPath = FPath.FSettings.AudioPath;
    // Gives the signal path its way back into this object for the text channel. The destructor
    // takes the pointer out again after closing the engine.
    FPath.FTextChannel = &FTextLink;
}

TFreeDVModemService::~TFreeDVModemService()
{
    // Set first so that Deliver posts nothing more: the stop calls below still emit telemetry and
    // log lines, which are dropped here. The PTT handlers do not go through Deliver and keep
    // working for the final unkey.
    FClosing = true;
    try {
        // The transmitter first, with the handlers still set: a service freed
        // while keyed must still send the unkey.
        StopTransmit(true);
        {
            std::lock_guard ptt(FPttLock);
            ChangePttHeld(false);
            CloseSerialPttHeld();
        }
        // Joins the audio threads before the handlers are cleared below. Those threads test and
        // copy the handler members without a lock, so clearing them earlier would race.
        StopModem();
        OnSpectrumRow = nullptr;
        OnTelemetry = nullptr;
        OnDecodedCallsign = nullptr;
        OnLogLine = nullptr;
        OnSetRigPtt = nullptr;
        OnSetSharedSerialLine = nullptr;
        std::lock_guard guard(FLock);
        CloseModeEngine(FPath);
        FPath.FTextChannel = nullptr;
    } catch (...) {
    }
}

// ---------------------------------------------------------------- configuration

bool TFreeDVModemService::CheckNativeLibraries(bool& ACodec2Loaded, bool& ARadeLoaded, QString& ASummary)
{
    std::string codecMsg, radeMsg;
    {
        // Loading changes the same library objects the running engine uses, so it happens under
        // the service lock. The summary is built afterwards from local strings only.
        std::lock_guard guard(FLock);
        ACodec2Loaded = FCodec2Api.TryLoad(codecMsg);
        ARadeLoaded = FRadeApi.TryLoad(radeMsg);
    }
    if (ACodec2Loaded && ARadeLoaded)
        ASummary = QStringLiteral("Codec2 + RADE V1 Native DSP Ready");
    else if (ACodec2Loaded)
        ASummary = QStringLiteral("Codec2 Ready (RADE unavailable: ") + StdToQ(radeMsg) + QStringLiteral(")");
    else if (ARadeLoaded)
        ASummary = QStringLiteral("RADE Ready (Codec2 unavailable: ") + StdToQ(codecMsg) + QStringLiteral(")");
    else
        ASummary = StdToQ(codecMsg) + QStringLiteral(" | ") + StdToQ(radeMsg);
    // One loaded library is enough for success; the two output flags tell the caller which modes
    // can be used.
    return ACodec2Loaded || ARadeLoaded;
}

void TFreeDVModemService::SetStationIdentity(const QString& ACallsign, const QString& AGridSquare)
{
    std::lock_guard guard(FLock);
    const QString call = ACallsign.trimmed().toUpper();
    FPath.FStationCallsign = call.isEmpty() ? QStringLiteral("N0CALL") : call;
    FStationGrid = AGridSquare.trimmed().toUpper();
    // Must follow both assignments above, since the text is built from the stored callsign and
    // grid.
    RebuildVaricodeTxString();
    // An open RADE session was given its callsign earlier, so a change has to be passed on to it.
    // Without a session nothing is needed here, and StartTransmit passes the callsign again for
    // each over.
    if (FPath.FRadeSession)
        Api::FreeDV::TRadeCallGuard(FRadeApi).SetTxCallsign(
            FPath.FRadeSession, NormalizeTxCallsign(FPath.FStationCallsign).toLatin1().toStdString());
}

QString TFreeDVModemService::StationCallsign() const
{
    std::lock_guard guard(FLock);
    return FPath.FStationCallsign;
}

QString TFreeDVModemService::StationGrid() const
{
    std::lock_guard guard(FLock);
    return FStationGrid;
}

TFreeDvSettings TFreeDVModemService::GetSettings() const
{
    std::lock_guard guard(FLock);
    return FPath.FSettings;
}

void TFreeDVModemService::ApplySettings(const TFreeDvSettings& ASettings)
{
    TFreeDvSettings s = ASettings;
    // Validation works on a local copy before the lock is taken, so no other thread ever sees
    // unclamped values.
    s.ClampAndValidate();
    std::lock_guard guard(FLock);
    const TFreeDvMode previous = FPath.FSettings.Mode;
    FPath.FSettings = s;
    FPath.FTelemetry.Mode = s.Mode;
    FPath.FTelemetry.AudioPath = s.AudioPath;
    RebuildVaricodeTxString();
    // The engine is reopened only for a real mode change while it is in use. With the modem
    // stopped and no engine open the new mode is just stored, and StartModem opens it later. An
    // unchanged mode keeps the open engine and refreshes its squelch only.
    if (s.Mode != previous && (FPath.FTelemetry.ModemRunning || IsEngineOpen(FPath))) {
        QString error;
        OpenEngineLocked(s.Mode, error); // a failure stays in NativeEngineStatus
    } else {
        Service::FreeDVSignalPath::ApplyEngineSquelch(FPath);
    }
}

TFreeDvTelemetry TFreeDVModemService::GetTelemetry() const
{
    std::lock_guard guard(FLock);
    return FPath.FTelemetry;
}

bool TFreeDVModemService::OpenEngineLocked(TFreeDvMode AMode, QString& AError)
{
    return Service::FreeDVSignalPath::OpenModeEngine(FPath, AMode, AError);
}

// ---------------------------------------------------------------- modem

bool TFreeDVModemService::StartModem(QString& AError)
{
    // A start while running is a full restart. The old threads are joined and FThreads is left
    // empty, so the four threads created below get the indices 0 to 3 that StopModem counts on.
    StopModem();
    TFreeDvTelemetry copy;
    QString modeName;
    int rxDevice, spkDevice, micDevice, txDevice;
    bool simulator;
    {
        std::lock_guard guard(FLock);
        // Opened before any state changes: on failure no flag is set and no thread starts, so the
        // modem simply stays stopped.
        if (!OpenEngineLocked(FPath.FSettings.Mode, AError))
            return false;
        FPttRequested = false;
        FPath.FPttHardwareAsserted = false;
        FEooDrainPending = false;
        FVoxTriggered = false;
        FPath.FSpeakerFifo.Clear();
        FPath.FRadioTxFifo.Clear();
        auto& t = FPath.FTelemetry;
        t.ModemRunning = true;
        t.Transmitting = false;
        t.VoiceKeyerActive = false;
        FPath.FVoiceKeyerInPause = false;
        t.SyncLocked = false;
        t.Mode = FPath.FSettings.Mode;
        t.AudioPath = FPath.FSettings.AudioPath;
        t.SnrDb = 0;
        t.FreqOffsetHz = 0;
        copy = t;
        modeName = FreeDvModeDisplayName(FPath.FSettings.Mode);
        // Each thread's device is read once, when it starts.
        simulator = IsSimulatorName(FPath.FSettings.RadioRxInputDevice);
        rxDevice = ResolveWaveInDevice(FEnv.Audio, FPath.FSettings.RadioRxInputDevice);
        spkDevice = ResolveWaveOutDevice(FEnv.Audio, FPath.FSettings.SpeakerOutputDevice);
        micDevice = ResolveWaveInDevice(FEnv.Audio, FPath.FSettings.MicInputDevice);
        txDevice = ResolveWaveOutDevice(FEnv.Audio, FPath.FSettings.RadioTxOutputDevice);
        // Must be cleared before the threads exist, because each of their loops ends as soon as it
        // reads true.
        FModemStop = false;
        // Counted before the threads are created, so one that ends at once cannot take the live
        // count below its starting value.
        FLiveThreads += 4;
        FStartedThreads += 4;
        // The creation order fixes each thread's index, and KJoinOrder in StopModem refers to
        // those indices; change both together. The threads start while FLock is held, so the first
        // of them to need it waits until this block is done.
        FThreads.emplace_back([this, spkDevice] { RunThread(&TFreeDVModemService::SpeakerOutThreadProc, spkDevice); });
        FThreads.emplace_back([this, txDevice] { RunThread(&TFreeDVModemService::RadioTxOutThreadProc, txDevice); });
        // The receive thread takes two arguments and so cannot use RunThread; its wrapper repeats
        // the same catch and count.
        FThreads.emplace_back([this, rxDevice, simulator] {
            try {
                RadioRxThreadProc(rxDevice, simulator);
            } catch (...) {
            }
            --FLiveThreads;
        });
        FThreads.emplace_back([this, micDevice] { RunThread(&TFreeDVModemService::MicInThreadProc, micDevice); });
    }
    EmitTelemetry(copy);
    EmitLog(QStringLiteral("FreeDV Modem started (") + modeName + QStringLiteral(")."));
    return true;
}

// Wraps a thread body: an exception leaving a std::thread function would end the whole process, so
// it is swallowed here, and the live count drops on either way out.
void TFreeDVModemService::RunThread(void (TFreeDVModemService::*AProc)(int), int ADevice)
{
    try {
        (this->*AProc)(ADevice);
    } catch (...) {
    }
    --FLiveThreads;
}

// Aborts any transmission, tells the threads to stop, joins them and then clears what they may
// have left behind. Calling it on a stopped modem does the same work but emits no stop message or
// stopped telemetry, which lets StartModem and the destructor call it freely.
void TFreeDVModemService::StopModem()
{
    StopTransmit(true);
    bool wasRunning;
    TFreeDvTelemetry copy;
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(FLock);
        auto& t = FPath.FTelemetry;
        wasRunning = t.ModemRunning;
        FModemStop = true;
        t.ModemRunning = false;
        t.Transmitting = false;
        t.VoiceKeyerActive = false;
        FPath.FVoiceKeyerInPause = false;
        t.SyncLocked = false;
        t.SquelchOpen = false;
        // The threads are moved out so that the joins below run without FLock. They need that lock
        // to finish their current pass, so joining while holding it would deadlock.
        threads.swap(FThreads);
        copy = t;
    }
    {
        // Taking and releasing the lock after setting FModemStop closes a gap in IdleWait: a
        // thread that has tested the flag but not yet gone to sleep would miss the notification.
        // After this point each waiter is either asleep and gets woken, or sees the flag.
        std::lock_guard wake(FWakeLock);
    }
    FWake.notify_all();
    // Started speaker, radio transmit, radio receive, microphone; joined radio
    // receive, microphone, speaker, radio transmit.
    static constexpr int KJoinOrder[] = {2, 3, 0, 1};
    for (int i : KJoinOrder)
        if (std::size_t(i) < threads.size() && threads[std::size_t(i)].joinable()) {
            try {
                threads[std::size_t(i)].join();
            } catch (...) {
            }
        }
    {
        // Released a second time because an audio thread may have keyed the line, through VOX or
        // the voice keyer, between the abort at the top and its join.
        std::lock_guard ptt(FPttLock);
        ChangePttHeld(false);
        CloseSerialPttHeld();
    }
    {
        std::lock_guard guard(FLock);
        // Cleared again, since a thread could still write a block after StopTransmit emptied the
        // transmit FIFO.
        FPath.FSpeakerFifo.Clear();
        FPath.FRadioTxFifo.Clear();
    }
    if (wasRunning) {
        EmitTelemetry(copy);
        EmitLog(QStringLiteral("FreeDV Modem stopped."));
    }
}

bool TFreeDVModemService::IsModemRunning() const
{
    std::lock_guard guard(FLock);
    return FPath.FTelemetry.ModemRunning && !FModemStop.load();
}

bool TFreeDVModemService::StartTransmit(QString& AError)
{
    // Transmitting starts a stopped modem by itself; the call fails only if that start fails.
    if (!IsModemRunning() && !StartModem(AError))
        return false;
    std::uint64_t stops;
    {
        std::lock_guard ptt(FPttLock);
        // Each StopTransmit raises this counter. If it reads 7 here and 8 when the PTT lock is
        // taken again below, a stop came in between and the line must not be keyed.
        stops = FPttStops;
    }
    // The over is prepared (RADE's reset and callsign calls included) without the
    // PTT lock, so an unkey arriving meanwhile does not wait for it.
    TFreeDvTelemetry copy;
    TFreeDvPttMethod method;
    QString port;
    {
        std::lock_guard guard(FLock);
        FPttRequested = true;
        // Cancels the wait for the previous over's tail, so the radio thread will not unkey under
        // the new one. A line that is still keyed stays on, as KeyPttLineHeld does nothing in that
        // case.
        FEooDrainPending = false;
        FPath.FTelemetry.Transmitting = true;
        FPath.FTelemetry.SyncLocked = false;
        // Received speech still queued is discarded, so it does not play on into the over.
        FPath.FSpeakerFifo.Clear();
        if (FPath.FRadeSession) {
            Api::FreeDV::TRadeCallGuard guardRade(FRadeApi);
            guardRade.TxReset(FPath.FRadeSession);
            guardRade.SetTxCallsign(FPath.FRadeSession,
                                    NormalizeTxCallsign(FPath.FStationCallsign).toLatin1().toStdString());
        }
        FPath.FC2TxSpeechLen = 0;
        FVaricode.RestartTx();
        copy = FPath.FTelemetry;
        // PTT method and port are copied together with the state of the over, so the keying below
        // needs no further look at the settings.
        method = FPath.FSettings.PttMethod;
        port = FPath.FSettings.PttSerialPort.trimmed();
    }
    {
        std::lock_guard ptt(FPttLock);
        // A stop came in while the over was prepared: it has ended it already.
        if (FPttStops != stops)
            return true;
        // Reached with FLock released, because keying takes it again and may call out to a handler
        // or a serial port.
        KeyPttLineHeld(method, port);
    }
    EmitTelemetry(copy);
    return true;
}

// Ends a transmission in one of two ways. An abort unkeys, empties the transmit FIFO and stops the
// keyer at once. A normal stop queues the engine's last samples and leaves the line on until
// RadioTxOutThreadProc has played them.
void TFreeDVModemService::StopTransmit(bool AImmediateAbort)
{
    TFreeDvTelemetry copy;
    {
        std::lock_guard ptt(FPttLock);
        // Raised under the PTT lock and before any early return, so a StartTransmit that is still
        // preparing its over sees the stop even when there is nothing else to end.
        ++FPttStops;
        // An abort drops the line first, before it waits for the service lock.
        if (AImmediateAbort)
            ReleasePttLineHeld();
        bool unkey = false;
        {
            std::lock_guard guard(FLock);
            auto& t = FPath.FTelemetry;
            const bool ending = (FPttRequested || t.Transmitting) && !AImmediateAbort;
            // Cleared under the same hold of FLock that queues the tail below. The radio thread
            // can therefore not see the request gone while the last samples are still missing from
            // the FIFO.
            FPttRequested = false;
            FVoxTriggered = false;
            if (AImmediateAbort) {
                FEooDrainPending = false;
                t.Transmitting = false;
                t.VoiceKeyerActive = false;
                FPath.FVoiceKeyerInPause = false;
                t.TxLevelDbFs = -90;
                FPath.FRadioTxFifo.Clear();
                unkey = true;
            } else if (ending) {
                // The rest of the over: RADE's end-of-over frame, codec2's last frame.
                Service::FreeDVSignalPath::ModulateSpeech16kChunk(FPath, {}, true, FMicScratch);
                // Not each flush yields samples; an empty result leaves the FIFO as it is.
                if (!FMicScratch.empty())
                    FPath.FRadioTxFifo.WriteSamples(FMicScratch.data(), int(FMicScratch.size()));
                // Even with nothing more from the engine, what is queued for the
                // radio (FIFO and device) is the over's tail: PTT stays on until it
                // has played. Only a modem without threads unkeys at once.
                if (FPath.FTelemetry.ModemRunning && !FModemStop.load()) {
                    // Hands the unkeying over to the radio output thread. Transmitting stays true
                    // meanwhile, so unkey below comes out false.
                    FEooDrainPending = true;
                } else {
                    FEooDrainPending = false;
                    t.Transmitting = false;
                    t.TxLevelDbFs = -90;
                    FPath.FRadioTxFifo.Clear();
                }
                unkey = !t.Transmitting;
            } else {
                // No over was running: the PTT line, the FIFO and the listeners are left alone.
                return;
            }
            copy = t;
        }
        // FLock is released by now, as the release takes it itself. After an abort the line is
        // already down and this call returns at once.
        if (unkey)
            ChangePttHeld(false);
    }
    EmitTelemetry(copy);
}

bool TFreeDVModemService::IsTransmitting() const
{
    std::lock_guard guard(FLock);
    return FPath.FTelemetry.Transmitting;
}

bool TFreeDVModemService::IsHardwarePttAsserted() const
{
    std::lock_guard guard(FLock);
    return FPath.FPttHardwareAsserted;
}

void TFreeDVModemService::SetHardwarePtt(bool AOn)
{
    std::lock_guard ptt(FPttLock);
    ChangePttHeld(AOn);
}

// The methods ending in Held need FPttLock held by the caller, and FLock not held, because they
// lock it themselves for short moments.
void TFreeDVModemService::ChangePttHeld(bool AOn)
{
    if (!AOn) {
        ReleasePttLineHeld();
        return;
    }
    TFreeDvPttMethod method;
    QString port;
    {
        std::lock_guard guard(FLock);
        method = FPath.FSettings.PttMethod;
        port = FPath.FSettings.PttSerialPort.trimmed();
    }
    KeyPttLineHeld(method, port);
}

void TFreeDVModemService::KeyPttLineHeld(TFreeDvPttMethod AMethod, const QString& APort)
{
    // Keying twice is harmless: the first method and port stay in force until the release.
    if (FPttLine.Keyed)
        return;
    // Remembers what was keyed. If the settings change from serial DTR to CAT during an over, the
    // release still drops DTR and no line stays on.
    FPttLine = {true, AMethod, APort};
    {
        std::lock_guard guard(FLock);
        // Set before the line is driven, and cleared only after it has dropped, so
        // IsHardwarePttAsserted covers the whole time the line can be on. It is set for VOX too,
        // although no line is driven then.
        FPath.FPttHardwareAsserted = true;
    }
    DrivePttLine(true, AMethod, APort);
}

void TFreeDVModemService::ReleasePttLineHeld()
{
    if (!FPttLine.Keyed)
        return;
    // Cleared before the line is driven, so a second release finds nothing to do.
    FPttLine.Keyed = false;
    DrivePttLine(false, FPttLine.Method, FPttLine.Port);
    std::lock_guard guard(FLock);
    FPath.FPttHardwareAsserted = false;
}

// The handlers run on the calling thread with FPttLock held, so a slow one delays other PTT
// changes. Exceptions stop here, which lets the callers finish their state changes, such as
// clearing the asserted flag after a release.
void TFreeDVModemService::DrivePttLine(bool AOn, TFreeDvPttMethod AMethod, const QString& APort)
{
    try {
        switch (AMethod) {
        case fdvPttCat:
            if (OnSetRigPtt)
                OnSetRigPtt(AOn);
            break;
        case fdvPttSerialDtr:
        case fdvPttSerialRts:
            SetSerialPttHeld(AOn, AMethod, APort);
            break;
        default: // VOX: the radio keys itself from the transmit audio
            break;
        }
    } catch (...) {
    }
}

void TFreeDVModemService::SetSerialPttHeld(bool AOn, TFreeDvPttMethod AMethod, const QString& APort)
{
    const bool rts = AMethod == fdvPttSerialRts;
    // The shared line handler is asked first; when it returns true it has dealt with the change
    // and the own port is not touched.
    if (OnSetSharedSerialLine && OnSetSharedSerialLine(rts, AOn))
        return;
    // The port is a device path opened as given. A name such as "COM7" from an
    // older settings file is not guessed into a path, and a relative path is
    // refused, so nothing in the working folder is ever opened.
    if (!APort.startsWith(u'/')) {
        CloseSerialPttHeld();
        return;
    }
    // The port is opened on demand. The factory runs once and its object is kept, while a failed
    // open leaves FSerialOpen false, so the next change tries again.
    if (!FSerialOpen) {
        if (!FSerialLines)
            FSerialLines = FLinesFactory();
        FSerialOpen = FSerialLines && FSerialLines->Open(APort);
    }
    if (FSerialOpen)
        FSerialLines->SetLine(rts ? cslRts : cslDtr, AOn);
    // The port is held only while keyed: it opens for an over and closes after the unkey, leaving
    // it free in between.
    if (!AOn)
        CloseSerialPttHeld();
}

void TFreeDVModemService::CloseSerialPttHeld()
{
    if (!FSerialOpen || !FSerialLines)
        return;
    // Both lines are dropped before closing, whichever one the PTT method used.
    FSerialLines->SetLine(cslDtr, false);
    FSerialLines->SetLine(cslRts, false);
    FSerialLines->Close();
    FSerialOpen = false;
}

void TFreeDVModemService::ForceReSync()
{
    {
        std::lock_guard guard(FLock);
        // An open RADE session is served first, otherwise an open codec2 handle. SetSync is a
        // function pointer that can be null, hence the test before the call.
        if (FPath.FRadeSession)
            Api::FreeDV::TRadeCallGuard(FRadeApi).RxReset(FPath.FRadeSession);
        else if (FPath.FCodec2Handle && FCodec2Api.SetSync)
            FCodec2Api.SetSync(FPath.FCodec2Handle, 0);
        FPath.FTelemetry.SyncLocked = false;
    }
    EmitLog(QStringLiteral("Manual OFDM Re-Sync triggered."));
}

// ---------------------------------------------------------------- signal paths

std::vector<std::int16_t> TFreeDVModemService::IngestRxPcm16kSamples(std::span<const std::int16_t> ASamples,
                                                                     int ACount)
{
    std::vector<std::int16_t> speaker;
    IngestAndDeliver(ASamples, ACount, speaker);
    return speaker;
}

// Runs one received block through the signal path and collects its events under a single hold of
// FLock, then delivers them after the release. A handler that runs synchronously can therefore ask
// for telemetry or settings. ASpeaker belongs to the caller, and the receive thread passes the
// same buffer for each block.
void TFreeDVModemService::IngestAndDeliver(std::span<const std::int16_t> ASamples, int ACount,
                                           std::vector<std::int16_t>& ASpeaker)
{
    TFreeDvRxEvents events;
    std::vector<Model::FreeDVText::TFreeDvTextEvent> texts;
    {
        std::lock_guard guard(FLock);
        events = Service::FreeDVSignalPath::IngestRxPcm16kSamples(FPath, ASamples, ACount, ASpeaker);
        if (FVaricode.HasEvents())
            FVaricode.TakeEvents(texts);
    }
    DeliverRxEvents(events, texts);
}

std::size_t TFreeDVModemService::TextEventsRaised() const
{
    std::lock_guard guard(FLock);
    return FVaricode.EventsRaised();
}

// ---------------------------------------------------------------- text channel

void TFreeDVModemService::RebuildVaricodeTxString()
{
    FVaricode.SetTxText(
        Model::FreeDVText::BuildVaricodeTxText(FPath.FSettings.TxBeaconText, FPath.FStationCallsign, FStationGrid));
}

char TFreeDVModemService::NextVaricodeTxChar()
{
    // An empty text is built from the current beacon text, callsign and grid before the first
    // character is taken.
    if (FVaricode.TxTextEmpty())
        RebuildVaricodeTxString();
    return FVaricode.NextTxChar();
}

void TFreeDVModemService::HandleVaricodeRxChar(char AChar)
{
    // Uses the mode the engine is running, not the one in the settings, for the code attached to
    // decoded text.
    FVaricode.HandleRxChar(AChar, FreeDvModeInfo(FPath.FActiveMode).ModeCode, FPath.FTelemetry.SnrDb,
                           FPath.FTelemetry.LastDecodedText, FPath.FTelemetry.LastDecodedCallsign);
}

void TFreeDVModemService::TTextLink::RestartTx()
{
    // Rebuilt before the restart, so the over begins with the current beacon text and station
    // data.
    FService.RebuildVaricodeTxString();
    FService.FVaricode.RestartTx();
}

void TFreeDVModemService::TTextLink::ClearRx()
{
    FService.FVaricode.ClearRx();
}

std::vector<std::int16_t> TFreeDVModemService::ModulateSpeech16kChunk(std::span<const std::int16_t> ASpeech16k,
                                                                      bool AFinishOver)
{
    std::vector<std::int16_t> out;
    std::lock_guard guard(FLock);
    // The modem samples go back to the caller and not into the transmit FIFO, and a local buffer
    // leaves the scratch buffer of the microphone path untouched.
    Service::FreeDVSignalPath::ModulateSpeech16kChunk(FPath, ASpeech16k, AFinishOver, out);
    return out;
}

int TFreeDVModemService::SpeakerFifoCount() const
{
    std::lock_guard guard(FLock);
    return FPath.FSpeakerFifo.Count();
}

int TFreeDVModemService::RadioTxFifoCount() const
{
    std::lock_guard guard(FLock);
    return FPath.FRadioTxFifo.Count();
}

std::vector<std::thread::id> TFreeDVModemService::AudioThreadIds() const
{
    std::lock_guard guard(FLock);
    // Empty while the modem is stopped, because StopModem moves the threads out of the list.
    std::vector<std::thread::id> out;
    for (const auto& t : FThreads)
        out.push_back(t.get_id());
    return out;
}

// ---------------------------------------------------------------- threads

void TFreeDVModemService::IdleWait(int AMs)
{
    std::unique_lock wake(FWakeLock);
    // Sleeps for at most AMs but returns at once when the modem stops, so joins do not wait out
    // the interval. The predicate also covers spurious wake-ups.
    FWake.wait_for(wake, std::chrono::milliseconds(AMs), [this] { return FModemStop.load(); });
}

void TFreeDVModemService::RadioRxThreadProc(int ADevice, bool ASimulator)
{
    if (ASimulator) {
        SimulatorThreadProc();
        return;
    }
    std::unique_ptr<Service::ModemAudio::IModemAudioInput> in;
    if (FEnv.Audio)
        in = FEnv.Audio->OpenShapedInput(ADevice, KFreeDvStreamShape);
    std::vector<std::int16_t> block(KFreeDvBlockSamples);
    while (!FModemStop.load()) {
        // Without a backend, or after the device is lost, the thread stays alive and idles until
        // the stop, so the modem keeps its four threads.
        if (!in) {
            IdleWait(50);
            continue;
        }
        const int n = in->Read(block.data(), KFreeDvBlockSamples, KRadioRxWaitMs);
        if (n < 0) {
            in.reset(); // gone: idle from here on
            continue;
        }
        // Nothing arrived in time, or the stop came during the read; such a late block is dropped.
        if (n == 0 || FModemStop.load())
            continue;
        IngestAndDeliver(std::span<const std::int16_t>(block).first(std::size_t(n)), n, FRxScratch);
    }
}

// ---------------------------------------------------------------- simulator

void TFreeDVModemService::SimulatorThreadProc()
{
    Model::FreeDVClips::TFreeDvDemoBlocks demo;
    bool built = false;
    TFreeDvMode builtFor = fdvModeRadeV1;
    std::vector<std::int16_t> block(KFreeDvBlockSamples);
    // Paced on absolute deadlines of one block each, so the receive path (and the
    // speaker FIFO behind it) gets audio at the rate a sound card would give it.
    using TSteady = std::chrono::steady_clock;
    // With 512 samples at 16 kHz this is 32000 microseconds, or 32 ms a block.
    constexpr auto KBlockTime = std::chrono::microseconds(1000000LL * KFreeDvBlockSamples / 16000);
    auto due = TSteady::now();
    while (!FModemStop.load()) {
        TFreeDvMode mode;
        {
            std::lock_guard guard(FLock);
            mode = FPath.FSettings.Mode;
            // The over is built on the first pass and again when the mode in the settings changes.
            // The lock is held throughout, because building uses the same library objects as the
            // live engine.
            if (!built || mode != builtFor) {
                demo.SetOver(BuildDemoOverLocked(mode));
                builtFor = mode;
                built = true;
            }
        }
        demo.NextBlock(block);
        IngestAndDeliver(block, KFreeDvBlockSamples, FRxScratch);
        // Without real-time pacing the blocks follow each other as fast as the receive path takes
        // them.
        if (!FEnv.SimulatorRealTime)
            continue;
        // Adding to the previous deadline, rather than to the current time, keeps small delays
        // from adding up.
        due += KBlockTime;
        const auto now = TSteady::now();
        // The limit is 256 ms. At 100 ms late the deadline stands and the next blocks run without
        // a pause until the lag is gone; at 300 ms late the schedule starts afresh from now.
        if (due < now - 8 * KBlockTime)
            due = now; // far behind (a stalled machine): no burst to catch up
        // Rounded up, so 31.2 ms waits 32 ms and a block never goes out early. The excess is made
        // good by the next deadline.
        if (due > now)
            IdleWait(int(std::chrono::ceil<std::chrono::milliseconds>(due - now).count()));
    }
}

std::vector<std::int16_t> TFreeDVModemService::BuildDemoOver(TFreeDvMode AMode)
{
    std::lock_guard guard(FLock);
    return BuildDemoOverLocked(AMode);
}

// Turns the demo speech into a modem signal for one mode, using a session or handle of its own so
// the live engine keeps its state. Whenever the library or the engine is not available, the plain
// source speech is returned, so the simulator still has audio. The caller holds FLock.
std::vector<std::int16_t> TFreeDVModemService::BuildDemoOverLocked(TFreeDvMode AMode)
{
    using Model::FreeDVSignal::Interpolate8kTo16k;
    const std::vector<std::int16_t> source = Model::FreeDVClips::DemoSourceSignal();
    const TFreeDvModeInfo& info = FreeDvModeInfo(AMode);
    auto to16k = [](const std::vector<std::int16_t>& A8k) {
        // Twice the input length, as each 8 kHz sample becomes two at 16 kHz.
        std::vector<std::int16_t> out(2 * A8k.size());
        std::int16_t prev = 0; // its own start state
        Interpolate8kTo16k(A8k, int(A8k.size()), prev, out);
        return out;
    };
    std::string ignored;
    if (info.Engine == fdvEngineRade) {
        if (!FRadeApi.IsLoaded() && !FRadeApi.TryLoad(ignored))
            return source;
        const Api::FreeDV::TRadeCallGuard rade(FRadeApi);
        Api::FreeDV::TQmRadeSession* session = rade.Create(0);
        if (!session)
            return source;
        Api::FreeDV::TQmRadeStatus sizes{};
        rade.ReadStatus(session, sizes);
        rade.SetTxCallsign(session, "W1AW");
        std::vector<std::int16_t> modem(65536), finish(16384);
        int c = 0, e = 0;
        rade.TxPushSpeech(session, sizes, source, int(source.size()), modem, int(modem.size()), c);
        rade.TxFinishOver(session, sizes, finish, int(finish.size()), e);
        rade.Destroy(session);
        // The buffer is cut to the number of samples reported; a negative count is taken as none.
        modem.resize(std::size_t(std::max(c, 0)));
        modem.insert(modem.end(), finish.begin(), finish.begin() + std::max(e, 0));
        // Adds 6400 zero samples of silence, 0.8 s at 8 kHz, which the conversion below doubles to
        // 12800 at 16 kHz.
        modem.resize(modem.size() + 6400, 0);
        return to16k(modem);
    }
    if (!FCodec2Api.IsLoaded() && !FCodec2Api.TryLoad(ignored))
        return source;
    Api::FreeDV::TFreeDvHandle h = FCodec2Api.Open(info.Codec2ModeNumber);
    if (!h)
        return source;
    Api::FreeDV::TFreeDvVoiceSizes sizes;
    if (!FCodec2Api.ReadVoiceSizes(h, sizes, ignored)) {
        FCodec2Api.Close(h);
        return source;
    }
    // The lower bound of 160 keeps the frame count below from dividing by zero and makes sure each
    // frame advances.
    const std::size_t frame = std::size_t(std::max(sizes.SpeechSamples, 160));
    const std::size_t step = std::size_t(std::max(sizes.NomModemSamples, 160));
    std::vector<std::int16_t> speech8k;
    speech8k.reserve(source.size() / 2);
    // Takes every second sample to get from 16 kHz to 8 kHz speech.
    for (std::size_t i = 0; i < source.size(); i += 2)
        speech8k.push_back(source[i]);
    // Only whole frames are sent; a shorter rest at the end of the speech is dropped.
    const std::size_t frames = speech8k.size() / frame;
    // Room for the largest frame codec2 may write after the last slot.
    std::vector<std::int16_t> modem(frames * step + 5600 + std::size_t(std::max(sizes.MaxModemSamples, 0)), 0);
    // Frames are placed at a fixed stride of one nominal frame. Should a frame come out longer
    // than that, the next one overwrites the excess, and the last one runs into the spare room.
    for (std::size_t f = 0; f < frames; ++f)
        FCodec2Api.Tx(h, modem.data() + f * step, speech8k.data() + f * frame);
    FCodec2Api.Close(h);
    // Cuts off the spare room and keeps 5600 samples, 0.7 s at 8 kHz, after the last frame.
    modem.resize(frames * step + 5600);
    return to16k(modem);
}

void TFreeDVModemService::MicInThreadProc(int ADevice)
{
    std::unique_ptr<Service::ModemAudio::IModemAudioInput> in;
    if (FEnv.Audio && !FEnv.ManualMicrophone)
        in = FEnv.Audio->OpenShapedInput(ADevice, KFreeDvStreamShape);
    std::vector<std::int16_t> block(KFreeDvBlockSamples);
    while (!FModemStop.load()) {
        // With a manual microphone the thread only idles, and blocks come in through
        // MicrophonePass instead.
        if (FEnv.ManualMicrophone) {
            IdleWait(KMicWaitMs);
            continue;
        }
        // The keyer needs no microphone: without one the idle wait paces it.
        VoiceKeyerStep();
        if (!in) {
            IdleWait(KMicWaitMs);
            continue;
        }
        // The read also paces the keyer above: one block of the clip goes out for each pass of the
        // loop.
        const int n = in->Read(block.data(), KFreeDvBlockSamples, KMicWaitMs);
        if (n < 0) {
            in.reset();
            continue;
        }
        if (n == 0 || FModemStop.load())
            continue;
        MicBlock(std::span<const std::int16_t>(block.data(), std::size_t(n)));
    }
}

// Does one pass of the microphone loop on the caller's thread, in the same order: keyer first,
// then the block. An empty block advances the keyer alone.
void TFreeDVModemService::MicrophonePass(std::span<const std::int16_t> ABlock)
{
    VoiceKeyerStep();
    if (!ABlock.empty())
        MicBlock(ABlock);
}

// Moves the voice keyer on by one block, or checks whether its pause is over. Starting and
// stopping are only noted under FLock and carried out after it is released, because StartTransmit
// and StopTransmit take FPttLock, which must come before FLock.
void TFreeDVModemService::VoiceKeyerStep()
{
    bool startNext = false, endOver = false;
    {
        std::lock_guard guard(FLock);
        auto& t = FPath.FTelemetry;
        if (!t.VoiceKeyerActive)
            return;
        if (FPath.FVoiceKeyerInPause) {
            // A negative repeat time counts as 0. The value is widened before the multiplication,
            // so long pauses do not overflow.
            const std::uint64_t waitMs = std::uint64_t(std::max(FPath.FSettings.VoiceKeyerRepeatSec, 0)) * 1000;
            // The pause is counted from the moment the last block was queued, but the next round
            // also waits for Transmitting to fall, so a short repeat time cannot cut off the tail
            // still playing.
            if (!t.Transmitting && NowMs() - FVoiceKeyerPauseStartTick >= waitMs) {
                FPath.FVoiceKeyerInPause = false;
                FVoiceKeyerReadPos = 0;
                startNext = true;
            }
        } else if (FPttRequested && !FVoiceKeyerSamples16k.empty()) {
            // A clip of 1200 samples goes out as 512, 512 and 176. The third step reaches the end,
            // starts the pause and asks for the end of the over.
            const std::size_t n =
                std::min<std::size_t>(KFreeDvBlockSamples, FVoiceKeyerSamples16k.size() - FVoiceKeyerReadPos);
            FKeyerBlock.assign(FVoiceKeyerSamples16k.begin() + std::ptrdiff_t(FVoiceKeyerReadPos),
                               FVoiceKeyerSamples16k.begin() + std::ptrdiff_t(FVoiceKeyerReadPos + n));
            FVoiceKeyerReadPos += n;
            if (FVoiceKeyerReadPos >= FVoiceKeyerSamples16k.size()) {
                FPath.FVoiceKeyerInPause = true;
                FVoiceKeyerPauseStartTick = NowMs();
                endOver = true;
            }
            if (n > 0) {
                // Modulated before the stop below, so the final flush comes after the clip's last
                // samples.
                Service::FreeDVSignalPath::ModulateSpeech16kChunk(FPath, FKeyerBlock, false, FMicScratch);
                if (!FMicScratch.empty())
                    FPath.FRadioTxFifo.WriteSamples(FMicScratch.data(), int(FMicScratch.size()));
            }
        }
    }
    if (startNext) {
        QString error;
        StartTransmit(error); // a failure leaves the keyer waiting for a transmission
    }
    if (endOver)
        StopTransmit(false);
}

// Measures the block, lets VOX start or end an over and then modulates the block if an over is on.
// The state is copied under FLock and judged after the release, since starting and stopping take
// the locks themselves.
void TFreeDVModemService::MicBlock(std::span<const std::int16_t> ABlock)
{
    bool voxEnabled, requested, triggered;
    float threshold, level;
    std::uint64_t hangMs, lastVoice;
    {
        std::lock_guard guard(FLock);
        // The keyer has the transmitter: the microphone is not heard.
        if (FPath.FTelemetry.VoiceKeyerActive)
            return;
        level = Model::FreeDVSignal::BlockLevelDbFs(ABlock); // as captured, before the mic gain
        FPath.FTelemetry.MicLevelDbFs = level;
        voxEnabled = FPath.FSettings.VoxEnabled;
        threshold = FPath.FSettings.VoxThresholdDb;
        hangMs = std::uint64_t(std::max(FPath.FSettings.VoxHangMs, 0));
        requested = FPttRequested;
        triggered = FVoxTriggered;
        lastVoice = FVoxLastVoiceTick;
    }
    if (voxEnabled) {
        const std::uint64_t now = NowMs();
        if (level >= threshold) {
            {
                std::lock_guard guard(FLock);
                // Renewed by each loud block, so the hang time runs from the last voice and not
                // from the start of the over.
                FVoxLastVoiceTick = now;
                // Set only when VOX itself begins the over. One started by hand leaves this false,
                // so silence does not end it.
                if (!requested)
                    FVoxTriggered = true;
            }
            if (!requested) {
                QString error;
                // On success the block that opened VOX goes on to be modulated below, so the first
                // syllable is not lost.
                requested = StartTransmit(error);
                if (!requested) {
                    std::lock_guard guard(FLock);
                    // Nothing was started, so a later quiet block must not try to end it.
                    FVoxTriggered = false;
                }
            }
        } else if (triggered && requested && now - lastVoice >= hangMs) {
            // With a hang time of 500 ms and the last voice at 10000, a quiet block at 10480 is
            // still sent and one at 10512 ends the over.
            StopTransmit(false); // the over ends with its end-of-over signal
            requested = false;
        }
    }
    if (!requested)
        return;
    std::lock_guard guard(FLock);
    // Checked again, as another thread may have ended the over since the copy was made. Without
    // this the block would land in the FIFO behind the over's tail.
    if (FPttRequested && !FPath.FTelemetry.VoiceKeyerActive) {
        Service::FreeDVSignalPath::ModulateSpeech16kChunk(FPath, ABlock, false, FMicScratch);
        if (!FMicScratch.empty())
            FPath.FRadioTxFifo.WriteSamples(FMicScratch.data(), int(FMicScratch.size()));
    }
}

// ---------------------------------------------------------------- voice keyer

bool TFreeDVModemService::StartVoiceKeyer(QString& AError)
{
    QString path;
    {
        std::lock_guard guard(FLock);
        path = FPath.FSettings.VoiceKeyerWavPath.trimmed();
    }
    std::vector<std::int16_t> clip;
    if (!path.isEmpty()) {
        // The clip is loaded before anything is changed and without the lock, so a bad file leaves
        // the modem and a running keyer as they were.
        if (!LoadWavFileMono16k(path, clip, AError))
            return false;
    } else {
        clip = Model::FreeDVClips::VoiceKeyerTestSignal();
    }
    // Has to come before the keyer is marked active, because starting the modem clears that flag.
    if (!IsModemRunning() && !StartModem(AError))
        return false;
    TFreeDvTelemetry copy;
    {
        std::lock_guard guard(FLock);
        // Replaced under FLock, since the microphone thread reads the clip and its position there.
        FVoiceKeyerSamples16k = std::move(clip);
        FVoiceKeyerReadPos = 0;
        FPath.FVoiceKeyerInPause = false;
        // From here on MicBlock ignores the microphone, so no live audio mixes into the keyed
        // over.
        FPath.FTelemetry.VoiceKeyerActive = true;
        copy = FPath.FTelemetry;
    }
    EmitTelemetry(copy);
    if (!StartTransmit(AError))
        return false;
    EmitLog(QStringLiteral("Voice Keyer started."));
    return true;
}

void TFreeDVModemService::StopVoiceKeyer()
{
    bool wasActive;
    {
        std::lock_guard guard(FLock);
        wasActive = FPath.FTelemetry.VoiceKeyerActive;
        // Cleared before the stop, so the keyer can neither queue another block nor begin its next
        // round.
        FPath.FTelemetry.VoiceKeyerActive = false;
        FPath.FVoiceKeyerInPause = false;
        FVoiceKeyerReadPos = 0;
    }
    if (!wasActive)
        return;
    // Lets the over end with its tail. During the pause between rounds, once the last tail has
    // played, there is no over and this changes nothing.
    StopTransmit(false);
    EmitLog(QStringLiteral("Voice Keyer stopped."));
}

bool TFreeDVModemService::IsVoiceKeyerActive() const
{
    std::lock_guard guard(FLock);
    return FPath.FTelemetry.VoiceKeyerActive;
}

void TFreeDVModemService::SpeakerOutThreadProc(int ADevice)
{
    std::unique_ptr<Service::ModemAudio::IModemAudioOutput> out;
    if (FEnv.Audio)
        out = FEnv.Audio->OpenShapedOutput(ADevice, KFreeDvStreamShape);
    std::vector<std::int16_t> block(KFreeDvBlockSamples);
    int pending = 0, pendingPos = 0;
    while (!FModemStop.load()) {
        if (!out) {
            {
                std::lock_guard guard(FLock);
                // With no output device the FIFO is emptied on each pass, so old speech does not
                // pile up.
                FPath.FSpeakerFifo.Clear();
            }
            IdleWait(40);
            continue;
        }
        if (pending == 0) {
            // Whole blocks only: a block padded with silence would cut a gap into
            // speech that arrives a modem frame at a time.
            std::lock_guard guard(FLock);
            if (FPath.FSpeakerFifo.Count() >= KFreeDvBlockSamples)
                pending = FPath.FSpeakerFifo.ReadSamples(block.data(), KFreeDvBlockSamples);
            pendingPos = 0;
        }
        if (pending == 0) {
            IdleWait(KSpeakerWaitMs);
            continue;
        }
        // Written without FLock, as it may wait for the device. A write may take only part: of 512
        // pending with 200 taken, 312 remain from position 200, and the next pass goes on there
        // before reading a new block.
        const int w = out->Write(block.data() + pendingPos, pending, KSpeakerWaitMs);
        if (w < 0) {
            out.reset();
            pending = 0;
            continue;
        }
        pending -= w;
        pendingPos += w;
    }
}

// Plays the transmit FIFO and, after a normal stop, decides when the over has really ended and
// drops PTT. It does this with or without a working output device, so a lost device cannot leave
// the radio keyed.
void TFreeDVModemService::RadioTxOutThreadProc(int ADevice)
{
    std::unique_ptr<Service::ModemAudio::IModemAudioOutput> out;
    if (FEnv.Audio)
        out = FEnv.Audio->OpenShapedOutput(ADevice, KFreeDvStreamShape);
    std::vector<std::int16_t> block(KFreeDvBlockSamples);
    int pending = 0, pendingPos = 0;
    // The modem signal must reach the radio without a gap: the engines hand over
    // a modem frame at a time (up to 160 ms), so an over starts playing once a
    // reserve is queued, blocks go out whole, and only the end of the over (no
    // more to come) goes out short.
    bool playing = false;
    while (!FModemStop.load()) {
        if (out && pending == 0) {
            std::lock_guard guard(FLock);
            const int queued = FPath.FRadioTxFifo.Count();
            // Once the request is gone no more samples are coming, so neither the reserve nor a
            // full block is waited for; otherwise a short tail would stay in the FIFO.
            const bool ending = !FPttRequested;
            // An emptied FIFO ends the playing state, so audio that follows has to build up the
            // reserve again before it starts.
            if (queued == 0)
                playing = false;
            else if (!playing && (queued >= KTxPrerollSamples || ending))
                playing = true;
            if (playing && (queued >= KFreeDvBlockSamples || ending))
                pending = FPath.FRadioTxFifo.ReadSamples(block.data(), KFreeDvBlockSamples);
            pendingPos = 0;
        }
        if (out && pending > 0) {
            // Only the unsent rest is offered, and a new block is read only after pending reaches
            // 0, which keeps the samples in order.
            const int w = out->Write(block.data() + pendingPos, pending, KRadioTxWaitMs);
            if (w < 0) {
                out.reset(); // gone mid-over: the drain below completes without it
                pending = 0;
            } else {
                pending -= w;
                pendingPos += w;
            }
        }
        if (!out) {
            std::lock_guard guard(FLock);
            // Nothing can be played without a device, so the queue is dropped. That also brings
            // the count to 0, which the end-of-over test below needs.
            FPath.FRadioTxFifo.Clear();
        }
        // The end of an over: everything queued has been played.
        bool drained = false;
        {
            std::lock_guard guard(FLock);
            drained = FEooDrainPending && !FPttRequested && FPath.FRadioTxFifo.Count() == 0;
        }
        // Three places can still hold audio: the FIFO, the block in hand and the device's own
        // queue. PTT may drop only when all three are empty, or the end of the over would be cut
        // off.
        if (drained && pending == 0 && (!out || out->Drained())) {
            TFreeDvTelemetry copy;
            bool ended = false;
            {
                // Taken before FLock, the same order as in StopTransmit. It is held until the line
                // has dropped, so a StartTransmit arriving now keys after the release and not
                // before it.
                std::lock_guard ptt(FPttLock);
                {
                    std::lock_guard guard(FLock);
                    // Checked again under the PTT lock: a new over may have begun.
                    if (FEooDrainPending && !FPttRequested && FPath.FRadioTxFifo.Count() == 0) {
                        FEooDrainPending = false;
                        FPath.FTelemetry.Transmitting = false;
                        FPath.FTelemetry.TxLevelDbFs = -90;
                        copy = FPath.FTelemetry;
                        ended = true;
                    }
                }
                if (ended)
                    ChangePttHeld(false);
            }
            if (ended)
                EmitTelemetry(copy);
        }
        // Sets the pace only when no write does: with samples still pending the loop goes straight
        // back to the device.
        if (!out)
            IdleWait(30);
        else if (pending == 0)
            IdleWait(KRadioTxWaitMs);
    }
}

// ---------------------------------------------------------------- delivery

void TFreeDVModemService::DeliverRxEvents(const TFreeDvRxEvents& AEvents,
                                          const std::vector<Model::FreeDVText::TFreeDvTextEvent>& ATexts)
{
    // The handler is tested before the row is copied, to spare the work when nobody listens, and
    // again inside the call, because it may have been cleared by the time a queued call runs.
    if (AEvents.SpectrumRowReady && OnSpectrumRow) {
        // The row is copied into the call, since the events belong to the caller and may be gone
        // when it runs.
        std::vector<float> row(AEvents.SpectrumDb.begin(), AEvents.SpectrumDb.end());
        TFreeDvTelemetry t = AEvents.Telemetry;
        Deliver([this, row = std::move(row), t] {
            if (OnSpectrumRow)
                OnSpectrumRow(row, t);
        });
    }
    if (AEvents.HasEooCallsign && OnDecodedCallsign) {
        const QString call = AEvents.EooCallsign;
        const QString code = QString::fromLatin1(AEvents.ModeCode);
        const float snr = AEvents.Telemetry.SnrDb;
        Deliver([this, call, code, snr] {
            if (OnDecodedCallsign)
                OnDecodedCallsign(call, code, snr, KEooSourceTag);
        });
    }
    for (const auto& e : ATexts) {
        // Plain text goes to the log; only entries marked as callsigns reach the callsign handler.
        if (!e.IsCallsign) {
            EmitLog(e.Text);
        } else if (OnDecodedCallsign) {
            Deliver([this, e] {
                if (OnDecodedCallsign)
                    OnDecodedCallsign(e.Callsign, e.ModeCode, e.SnrDb, e.Text);
            });
        }
    }
}

void TFreeDVModemService::EmitTelemetry(const TFreeDvTelemetry& ATelemetry)
{
    if (!OnTelemetry)
        return;
    Deliver([this, t = ATelemetry] {
        if (OnTelemetry)
            OnTelemetry(t);
    });
}

void TFreeDVModemService::EmitLog(const QString& AText)
{
    if (!OnLogLine)
        return;
    Deliver([this, text = AText] {
        if (OnLogLine)
            OnLogLine(text);
    });
}

void TFreeDVModemService::Deliver(std::function<void()> ACall)
{
    // Once the destructor has begun nothing more is posted. The calls capture this object, so each
    // goes out with the life token, which the service owns. The synchronous setting is read for
    // each call, so a change applies from the next one.
    if (!FClosing.load())
        FDelivery.Post(FLifeToken.get(), SynchronousCallbacks.load(), std::move(ACall));
}

} // namespace Service::FreeDVModem
