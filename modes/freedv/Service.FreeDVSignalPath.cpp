/*
 * Turns blocks of 16 kHz receiver audio into speaker audio and microphone speech into transmit
 * audio, either straight through or by an 8 kHz RADE or codec2 modem. All state sits in one
 * TFreeDvSignalPath record: settings, telemetry, engine handles, sample rings and reusable work
 * buffers. OpenModeEngine fills the engine part and CloseModeEngine empties it; both block
 * functions open the engine themselves when none is open. Receiving and transmitting share FWork8k
 * and the telemetry, and nothing here locks the record, so the two must not run at the same time
 * on one path.
 */
#include "Service.FreeDVSignalPath.h"

#include <algorithm>
#include <cstring>

namespace Service::FreeDVSignalPath {

using namespace Model::FreeDV;
using namespace Model::FreeDVSignal;
using Api::FreeDV::TRadeCallGuard;

namespace {

// Grows only, so a work buffer can be longer than the data in it and hold samples of an earlier
// block past the end. Users must therefore carry the valid count separately. Growing may
// reallocate, which invalidates any span taken from that vector before.
void EnsureSize(std::vector<std::int16_t>& AVector, std::size_t ASize)
{
    if (AVector.size() < ASize)
        AVector.resize(ASize);
}

// Drops the first ACount samples of a ring that holds ALen.
void DropFront(std::vector<std::int16_t>& ARing, std::int32_t& ALen, std::int32_t ACount)
{
    // Capped at what the ring holds, so ALen cannot go negative. The kept samples move to the
    // start because the codec calls read from data(); source and target can overlap, hence
    // memmove. With 600 held and 320 dropped, the last 280 move to index 0.
    const std::int32_t n = std::min(ACount, ALen);
    std::memmove(ARing.data(), ARing.data() + n, sizeof(std::int16_t) * std::size_t(ALen - n));
    ALen -= n;
}

// Appends all of ASamples, or nothing when they do not all fit: a block cut in
// two would splice unrelated audio into the modem's stream.
void AppendWhole(std::vector<std::int16_t>& ARing, std::int32_t& ALen, std::span<const std::int16_t> ASamples)
{
    // ARing.size() is the fixed capacity and ALen the filled part. The subtraction is unsigned, so
    // ALen must never exceed the capacity.
    if (ASamples.size() > ARing.size() - std::size_t(ALen))
        return;
    std::copy(ASamples.begin(), ASamples.end(), ARing.begin() + ALen);
    ALen += std::int32_t(ASamples.size());
}

bool IsDigital(const TFreeDvSignalPath& APath)
{
    return APath.FSettings.AudioPath == fdvPathDigital;
}

// The mode is checked along with the session, so a RADE session is used only while RADE V1 is the
// active mode. The receive and transmit functions test this before Codec2Active.
bool RadeActive(const TFreeDvSignalPath& APath)
{
    return APath.FActiveMode == fdvModeRadeV1 && APath.FRadeSession && APath.FRadeApi.IsLoaded();
}

bool Codec2Active(const TFreeDvSignalPath& APath)
{
    return APath.FCodec2Handle && APath.FCodec2Api.IsLoaded();
}

// The codec2 text channel's callbacks; the state is the record.
void TextRxTrampoline(void* AState, char AChar)
{
    auto* path = static_cast<TFreeDvSignalPath*>(AState);
    if (path && path->FTextChannel)
        path->FTextChannel->HandleRxChar(AChar);
}

char TextTxTrampoline(void* AState)
{
    auto* path = static_cast<TFreeDvSignalPath*>(AState);
    return path && path->FTextChannel ? path->FTextChannel->NextTxChar() : char(0);
}

// Puts the same text in the caller's error and in the telemetry, so a failure stays visible even
// where the caller discards its error string, as IngestRxPcm16kSamples does. The constant false
// lets an opening function return the call directly.
bool Fail(TFreeDvSignalPath& APath, const QString& AText, QString& AError)
{
    AError = AText;
    APath.FTelemetry.NativeEngineStatus = AText;
    return false;
}

bool OpenRade(TFreeDvSignalPath& APath, QString& AError)
{
    std::string message;
    if (!APath.FRadeApi.TryLoad(message))
        return Fail(APath, QString::fromStdString(message), AError);
    const TRadeCallGuard guard(APath.FRadeApi);
    APath.FRadeSession = guard.Create(0);
    if (!APath.FRadeSession)
        return Fail(APath, QStringLiteral("Failed to initialize RADE V1 session."), AError);
    // The sizes are read once per session and handed to every later push and finish call, so this
    // has to come before any audio. CloseModeEngine resets them with the session.
    guard.ReadStatus(APath.FRadeSession, APath.FRadeSizes);
    guard.SetTxCallsign(APath.FRadeSession, NormalizeTxCallsign(APath.FStationCallsign).toLatin1().toStdString());
    APath.FTelemetry.NativeEngineStatus = QStringLiteral("RADE V1 Neural OFDM + FARGAN Active");
    return true;
}

bool OpenCodec2(TFreeDvSignalPath& APath, const TFreeDvModeInfo& AInfo, QString& AError)
{
    auto& api = APath.FCodec2Api;
    std::string message;
    if (!api.TryLoad(message))
        return Fail(APath, QString::fromStdString(message), AError);
    Api::FreeDV::TFreeDvHandle h = api.Open(AInfo.Codec2ModeNumber);
    if (!h)
        return Fail(APath, QStringLiteral("freedv_open failed for mode ") + QLatin1String(AInfo.DisplayName), AError);
    Api::FreeDV::TFreeDvVoiceSizes sizes;
    std::string why;
    // The handle is still local here and must be closed on failure. It is stored in the path only
    // once its sizes are known, so Codec2Active never reports an engine whose rings have not been
    // laid out.
    if (!api.ReadVoiceSizes(h, sizes, why)) {
        api.Close(h);
        return Fail(APath, QString::fromStdString(why), AError);
    }
    APath.FCodec2Handle = h;
    // The floors of 160 keep a zero or tiny size from the library from giving empty rings or a
    // division by zero in the transmit code. Each maximum is also raised to at least its nominal
    // value: a nominal modem size of 320 with a reported maximum of 0 gives 320.
    APath.FC2SpeechFrameSamples = std::max(sizes.SpeechSamples, 160);
    APath.FC2NomModemSamples = std::max(sizes.NomModemSamples, 160);
    APath.FC2MaxModemSamples = std::max(sizes.MaxModemSamples, APath.FC2NomModemSamples);
    APath.FC2MaxSpeechSamples = std::max(sizes.MaxSpeechSamples, APath.FC2SpeechFrameSamples);
    APath.FC2RxModemRing.assign(std::size_t(KCodec2RingFrames * APath.FC2MaxModemSamples), 0);
    APath.FC2TxSpeechRing.assign(std::size_t(KCodec2RingFrames * APath.FC2SpeechFrameSamples), 0);
    APath.FC2RxModemLen = 0;
    APath.FC2TxSpeechLen = 0;
    // What a full ring gives at most, so that no block of the mode allocates.
    EnsureSize(APath.FWorkSpeech, std::size_t(APath.FC2MaxSpeechSamples));
    EnsureSize(APath.FWorkModem, std::size_t((KCodec2RingFrames + 2) * APath.FC2NomModemSamples));

    if (APath.FTextChannel)
        APath.FTextChannel->RestartTx();
    // codec2 keeps the address of the path as callback state, so the record must stay in place for
    // as long as this handle is open. Each optional entry point here is tested first because the
    // loaded library may not provide it.
    if (api.SetCallbackTxt)
        api.SetCallbackTxt(h, &TextRxTrampoline, &TextTxTrampoline, &APath);
    if (api.SetSquelchEn)
        api.SetSquelchEn(h, APath.FSettings.SquelchEnabled);
    if (api.SetSnrSquelchThresh)
        api.SetSnrSquelchThresh(h, APath.FSettings.SquelchThresholdDb);
    if (api.SetClip)
        api.SetClip(h, true);
    if (api.SetTxBpf)
        api.SetTxBpf(h, 1);
    // The binding keeps its statistics record from the first reading on: take
    // it here rather than in the first receive block.
    Api::FreeDV::TFreeDvStatsReading unused;
    api.ReadExtendedStats(h, unused);
    APath.FTelemetry.NativeEngineStatus =
        QStringLiteral("Codec2 FreeDV ") + QLatin1String(AInfo.DisplayName) + QStringLiteral(" Active");
    return true;
}

// The modem input is 8 kHz, but the speech RADE returns is already at 16 kHz and goes to the
// speaker without interpolation. AOut arrives empty from the caller and stays so when the squelch
// is closed or no speech came out.
void ReceiveRade(TFreeDvSignalPath& APath, std::span<const std::int16_t> AModem8k, int ABlock, double AGain,
                 TFreeDvRxEvents& AEvents, std::vector<std::int16_t>& AOut)
{
    TFreeDvTelemetry& t = APath.FTelemetry;
    const TRadeCallGuard guard(APath.FRadeApi);
    const int capacity = std::max(4 * ABlock, 4096);
    EnsureSize(APath.FWorkSpeech, std::size_t(capacity));
    // Cleared for every block, so a non-zero first byte after the push means that a callsign
    // arrived in this very block. Without it the previous one would be reported again each time.
    APath.FWorkCallsign.fill(0);
    int k = 0;
    guard.RxPushModem(APath.FRadeSession, APath.FRadeSizes, AModem8k, int(AModem8k.size()), APath.FWorkSpeech,
                      capacity, APath.FWorkCallsign, KRadeCallsignBytes, k);
    Api::FreeDV::TQmRadeStatus st;
    guard.ReadStatus(APath.FRadeSession, st);
    t.SyncLocked = st.sync != 0;
    // Signal-to-noise ratio and offset are updated only under sync; after a loss the telemetry
    // keeps the last locked values.
    if (t.SyncLocked) {
        t.SnrDb = st.snr_db;
        t.FreqOffsetHz = st.freq_offset_hz;
    }
    if (APath.FWorkCallsign[0] != 0) {
        const char* text = APath.FWorkCallsign.data();
        // strnlen stops at the end of the buffer, so a callsign that fills it without a
        // terminating zero is not read beyond it.
        const QString call = QString::fromLatin1(text, qsizetype(strnlen(text, APath.FWorkCallsign.size())));
        t.LastDecodedCallsign = call;
        t.LastDecodedText = QStringLiteral("EOO DE ") + call;
        AEvents.HasEooCallsign = true;
        AEvents.EooCallsign = call;
    }
    ApplySquelchDecision(t, APath.FSettings);
    if (t.SquelchOpen && k > 0) {
        AOut.resize(std::size_t(k));
        ApplyGain(std::span<const std::int16_t>(APath.FWorkSpeech).first(std::size_t(k)), AGain, AOut);
        if (t.ModemRunning)
            APath.FSpeakerFifo.WriteSamples(AOut.data(), std::int32_t(AOut.size()));
    }
}

// Input is collected in a ring because codec2 decides for each call how many samples it wants,
// independent of the block size. With 600 samples held and 320 wanted, one frame is demodulated
// and 280 wait for the next block. One block can thus yield no speech or several frames.
void ReceiveCodec2(TFreeDvSignalPath& APath, std::span<const std::int16_t> AModem8k, int ABlock, double AGain,
                   std::vector<std::int16_t>& AOut)
{
    TFreeDvTelemetry& t = APath.FTelemetry;
    const auto& api = APath.FCodec2Api;
    const Api::FreeDV::TFreeDvHandle h = APath.FCodec2Handle;
    AppendWhole(APath.FC2RxModemRing, APath.FC2RxModemLen, AModem8k);
    AOut.resize(std::size_t(std::max(4 * ABlock, 4096)));
    std::size_t written = 0;
    bool lastWasEmpty = false;
    while (true) {
        const int m = api.Nin(h);
        // codec2 asks for no new samples (0) when its timing adjustment left a
        // whole frame buffered inside: that frame is demodulated by one more call
        // without input. Stopping there instead would stall the receiver for good,
        // since it keeps asking for 0. Twice in a row waits for the next block.
        if (m < 0 || APath.FC2RxModemLen < m || (m == 0 && lastWasEmpty))
            break;
        lastWasEmpty = m == 0;
        // Rx reads from the front of the ring and is not told its length, so the check against m
        // above must come first. The clamp keeps s within FWorkSpeech, and a negative result
        // counts as no speech. The drop afterwards uses the m read before the call, since Rx can
        // change what Nin returns.
        const int s = std::clamp(api.Rx(h, APath.FWorkSpeech.data(), APath.FC2RxModemRing.data()), 0,
                                 APath.FC2MaxSpeechSamples);
        DropFront(APath.FC2RxModemRing, APath.FC2RxModemLen, m);
        int sync = 0;
        float snr = 0.0f;
        api.GetModemStats(h, &sync, &snr);
        t.SyncLocked = sync != 0;
        if (t.SyncLocked)
            t.SnrDb = snr;
        Api::FreeDV::TFreeDvStatsReading stats;
        if (api.GetExtendedStats && api.ReadExtendedStats(h, stats) && t.SyncLocked)
            t.FreqOffsetHz = stats.Foff;
        // Decided for each demodulated frame, so a block in which sync is lost still delivers the
        // frames decoded before the loss.
        ApplySquelchDecision(t, APath.FSettings);
        if (t.SquelchOpen && s > 0) {
            // Each 8 kHz sample becomes two at 16 kHz. For a block of 512, AOut starts at 4096;
            // frames of 320 need 640 each, so six fit (3840) and a seventh grows it to 4480 + 1024
            // = 5504. The resize has to precede the span, which it could invalidate.
            const std::size_t need = 2 * std::size_t(s);
            if (written + need > AOut.size())
                AOut.resize(written + need + 1024);
            const std::span<std::int16_t> dest = std::span<std::int16_t>(AOut).subspan(written, need);
            Interpolate8kTo16k(APath.FWorkSpeech, s, APath.FSpkPrev8k, dest);
            ApplyGain(dest, AGain, dest);
            written += need;
        }
    }
    // Cuts the scratch length back to the samples really produced, so the caller gets an empty
    // vector when nothing was heard.
    AOut.resize(written);
    if (!AOut.empty() && t.ModemRunning)
        APath.FSpeakerFifo.WriteSamples(AOut.data(), std::int32_t(AOut.size()));
}

void FinishTxBlock(TFreeDvSignalPath& APath, double ADrive, std::vector<std::int16_t>& AResult)
{
    // The drive gain is applied in place before measuring, so TxLevelDbFs describes the samples
    // handed to the transmitter.
    ApplyGain(AResult, ADrive, AResult);
    APath.FTelemetry.TxLevelDbFs = BlockLevelDbFs(AResult);
}

} // namespace

TFreeDvSignalPath::TFreeDvSignalPath(Api::FreeDV::TCodec2ApiLibrary& ACodec2Api,
                                     Api::FreeDV::TRadeApiLibrary& ARadeApi)
    : FCodec2Api(ACodec2Api), FRadeApi(ARadeApi)
{
    // Sized for blocks of 512 samples in every mode.
    FWork8k.resize(KBlockSamples);
    FWorkSpeech.resize(4096);
    FWorkMic.resize(KBlockSamples);
    FWorkModem.resize(4096);
    FWorkFinish.resize(KRadeFinishSamples);
}

TFreeDvSignalPath::~TFreeDvSignalPath()
{
    CloseModeEngine(*this);
}

// Any open engine is closed first, so at most one handle exists. The filters and the last
// interpolated samples are reset so that audio of the previous mode does not run into the new one.
// FActiveMode is set even if opening fails; both handles then stay null and the next block that
// needs an engine tries again.
bool OpenModeEngine(TFreeDvSignalPath& APath, TFreeDvMode AMode, QString& AError)
{
    CloseModeEngine(APath);
    APath.FActiveMode = AMode;
    APath.FRxDecim.Reset();
    APath.FMicDecim.Reset();
    APath.FSpkPrev8k = 0;
    APath.FTxPrev8k = 0;
    AError.clear();
    const TFreeDvModeInfo& info = FreeDvModeInfo(AMode);
    return info.Engine == fdvEngineRade ? OpenRade(APath, AError) : OpenCodec2(APath, info, AError);
}

// Can be called repeatedly, and with nothing open. Exceptions are swallowed because the destructor
// calls it, and the handles are nulled even then, so a failed close is never repeated. The rings
// are emptied by their lengths alone and keep their memory.
void CloseModeEngine(TFreeDvSignalPath& APath)
{
    if (APath.FCodec2Handle) {
        try {
            if (APath.FCodec2Api.IsLoaded())
                APath.FCodec2Api.Close(APath.FCodec2Handle);
        } catch (...) {
        }
        APath.FCodec2Handle = nullptr;
    }
    if (APath.FRadeSession) {
        try {
            TRadeCallGuard(APath.FRadeApi).Destroy(APath.FRadeSession);
        } catch (...) {
        }
        APath.FRadeSession = nullptr;
    }
    APath.FRadeSizes = {};
    APath.FC2RxModemLen = 0;
    APath.FC2TxSpeechLen = 0;
    if (APath.FTextChannel)
        APath.FTextChannel->ClearRx();
}

bool IsEngineOpen(const TFreeDvSignalPath& APath)
{
    return APath.FCodec2Handle != nullptr || APath.FRadeSession != nullptr;
}

// Passes changed squelch settings to a running codec2 engine. Without one there is nothing to do:
// OpenCodec2 applies the settings itself, and RADE is squelched through ApplySquelchDecision,
// which reads them on every call.
void ApplyEngineSquelch(TFreeDvSignalPath& APath)
{
    if (!Codec2Active(APath))
        return;
    auto& api = APath.FCodec2Api;
    if (api.SetSquelchEn)
        api.SetSquelchEn(APath.FCodec2Handle, APath.FSettings.SquelchEnabled);
    if (api.SetSnrSquelchThresh)
        api.SetSnrSquelchThresh(APath.FCodec2Handle, APath.FSettings.SquelchThresholdDb);
}

void ApplySquelchDecision(TFreeDvTelemetry& ATelemetry, const TFreeDvSettings& ASettings)
{
    // Sync is required even with the squelch disabled, so an unlocked modem is always silent. The
    // threshold itself opens: with 2 dB set, a locked signal at exactly 2 dB is heard.
    ATelemetry.SquelchOpen =
        ATelemetry.SyncLocked && (!ASettings.SquelchEnabled || ATelemetry.SnrDb >= ASettings.SquelchThresholdDb);
}

TFreeDvRxEvents IngestRxPcm16kSamples(TFreeDvSignalPath& APath, std::span<const std::int16_t> ASamples, int ACount,
                                      std::vector<std::int16_t>& ADecodedSpeaker16k)
{
    TFreeDvRxEvents events;
    ADecodedSpeaker16k.clear();
    // ACount is limited to the span, so 600 announced with 512 present processes 512. Zero or a
    // negative count returns default events, without telemetry or mode code.
    const int n = ACount < 1 ? 0 : int(std::min<std::size_t>(std::size_t(ACount), ASamples.size()));
    if (n <= 0)
        return events;
    const std::span<const std::int16_t> block = ASamples.first(std::size_t(n));
    TFreeDvTelemetry& t = APath.FTelemetry;

    if (IsDigital(APath) && !IsEngineOpen(APath)) {
        QString error;
        OpenModeEngine(APath, APath.FSettings.Mode, error);
    }
    // Read after the opening above, which may have changed FActiveMode.
    events.ModeCode = FreeDvModeInfo(APath.FActiveMode).ModeCode;
    // Our own transmission would come back through the receiver: nothing of it
    // may reach the level, the spectrum or the speaker.
    if (APath.FPttHardwareAsserted || t.Transmitting) {
        t.RxLevelDbFs = -90.0f;
        events.Telemetry = t;
        return events;
    }
    t.RxLevelDbFs = BlockLevelDbFs(block);
    events.SpectrumRowReady = APath.FSpectrum.Feed(block);
    const double gain = DbToGain(APath.FSettings.RxMonitorGainDb);

    if (!IsDigital(APath)) {
        // Analog has no modem to lock, so sync is reported as false and the squelch as open, and
        // the block passes through at its own rate with only the gain applied.
        t.SyncLocked = false;
        t.SquelchOpen = true;
        ADecodedSpeaker16k.resize(std::size_t(n));
        ApplyGain(block, gain, ADecodedSpeaker16k);
        if (t.ModemRunning)
            APath.FSpeakerFifo.WriteSamples(ADecodedSpeaker16k.data(), n);
    } else {
        // Half the block plus one leaves room for an odd count: 512 samples get 257 places, 513
        // also 257.
        EnsureSize(APath.FWork8k, std::size_t(n / 2 + 1));
        const int m8 = Decimate16kTo8k(block, n, APath.FRxDecim, APath.FWork8k);
        const std::span<const std::int16_t> modem8k = std::span<const std::int16_t>(APath.FWork8k).first(std::size_t(m8));
        if (RadeActive(APath))
            ReceiveRade(APath, modem8k, n, gain, events, ADecodedSpeaker16k);
        else if (Codec2Active(APath))
            ReceiveCodec2(APath, modem8k, n, gain, ADecodedSpeaker16k);
        // A station answered the voice keyer during its pause.
        if (t.VoiceKeyerActive && APath.FVoiceKeyerInPause && t.SyncLocked) {
            t.VoiceKeyerActive = false;
            APath.FVoiceKeyerInPause = false;
        }
    }
    if (events.SpectrumRowReady)
        events.SpectrumDb = APath.FSpectrum.Bins();
    events.Telemetry = t;
    return events;
}

// AResult is often empty and callers must accept that: opening can fail, or the modem may still be
// collecting speech. An empty ASpeech16k is valid too and, with AFinishOver, asks RADE for its
// closing samples alone; the microphone level then keeps its last value.
void ModulateSpeech16kChunk(TFreeDvSignalPath& APath, std::span<const std::int16_t> ASpeech16k, bool AFinishOver,
                            std::vector<std::int16_t>& AResult)
{
    AResult.clear();
    const std::size_t n = ASpeech16k.size();
    if (!IsEngineOpen(APath)) {
        QString error;
        if (!OpenModeEngine(APath, APath.FSettings.Mode, error))
            return;
    }
    TFreeDvTelemetry& t = APath.FTelemetry;
    const double micGain = DbToGain(APath.FSettings.MicGainDb);
    const double drive = DbToGain(APath.FSettings.TxDriveDb);

    EnsureSize(APath.FWorkMic, n);
    // This span stays valid to the end because the later EnsureSize calls grow other buffers,
    // never FWorkMic.
    const std::span<std::int16_t> mic = std::span<std::int16_t>(APath.FWorkMic).first(n);
    if (n > 0) {
        bool clipping = false;
        for (std::size_t i = 0; i < n; ++i)
            mic[i] = ConditionMicSample(ASpeech16k[i], micGain, clipping);
        t.MicLevelDbFs = BlockLevelDbFs(mic);
        t.MicClipping = clipping;
    }

    if (!IsDigital(APath)) {
        if (n < 1)
            return;
        AResult.resize(n);
        std::copy(mic.begin(), mic.end(), AResult.begin());
        FinishTxBlock(APath, drive, AResult);
        return;
    }

    if (RadeActive(APath)) {
        const TRadeCallGuard guard(APath.FRadeApi);
        int c = 0;
        if (n > 0) {
            const int capacity = 2 * n < 4095 ? 4096 : int(2 * n);
            EnsureSize(APath.FWorkModem, std::size_t(capacity));
            guard.TxPushSpeech(APath.FRadeSession, APath.FRadeSizes, mic, int(n), APath.FWorkModem, capacity, c);
        }
        int e = 0;
        if (AFinishOver)
            guard.TxFinishOver(APath.FRadeSession, APath.FRadeSizes, APath.FWorkFinish, KRadeFinishSamples, e);
        if (c + e > 0) {
            AResult.resize(2 * std::size_t(c + e));
            // Speech comes first and the closing samples follow at offset w, both through the same
            // FTxPrev8k so that the join is interpolated like any other pair of samples. With no
            // speech c and w are 0 and the closing part starts the result.
            const int w = Interpolate8kTo16k(APath.FWorkModem, c, APath.FTxPrev8k, AResult);
            Interpolate8kTo16k(APath.FWorkFinish, e, APath.FTxPrev8k, std::span<std::int16_t>(AResult).subspan(std::size_t(w)));
            FinishTxBlock(APath, drive, AResult);
        }
        return;
    }

    if (!Codec2Active(APath))
        return;
    const auto& api = APath.FCodec2Api;
    if (n > 0) {
        EnsureSize(APath.FWork8k, n / 2 + 1);
        const int m8 = Decimate16kTo8k(mic, int(n), APath.FMicDecim, APath.FWork8k);
        AppendWhole(APath.FC2TxSpeechRing, APath.FC2TxSpeechLen,
                    std::span<const std::int16_t>(APath.FWork8k).first(std::size_t(m8)));
    }
    const std::int32_t frame = APath.FC2SpeechFrameSamples;
    if (AFinishOver && APath.FC2TxSpeechLen > 0 && APath.FC2TxSpeechLen < frame) {
        std::fill(APath.FC2TxSpeechRing.begin() + APath.FC2TxSpeechLen, APath.FC2TxSpeechRing.begin() + frame, 0);
        APath.FC2TxSpeechLen = frame;
    }
    // Room for every whole frame in the ring plus two, because Tx gets only a pointer and cannot
    // check the space. With a frame and a nominal modem size of 320 and 700 samples held, that is
    // (2 + 2) * 320 = 1280, raised to 4096.
    const std::size_t capacity =
        std::size_t(std::max((APath.FC2TxSpeechLen / frame + 2) * APath.FC2NomModemSamples, 4096));
    EnsureSize(APath.FWorkModem, capacity);
    std::size_t pos = 0;
    // Only whole frames are modulated; the rest stays in the ring. With a frame of 320 and blocks
    // giving 256 samples at 8 kHz, the first block sends nothing, the second makes 512, sends one
    // frame and leaves 192.
    while (APath.FC2TxSpeechLen >= frame) {
        api.Tx(APath.FCodec2Handle, APath.FWorkModem.data() + pos, APath.FC2TxSpeechRing.data());
        pos += std::size_t(APath.FC2NomModemSamples);
        DropFront(APath.FC2TxSpeechRing, APath.FC2TxSpeechLen, frame);
    }
    if (pos > 0) {
        AResult.resize(2 * pos);
        Interpolate8kTo16k(APath.FWorkModem, int(pos), APath.FTxPrev8k, AResult);
        FinishTxBlock(APath, drive, AResult);
    }
}

} // namespace Service::FreeDVSignalPath
