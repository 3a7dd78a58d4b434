#pragma once
// The voice modem's receive and transmit signal paths over one record: what
// happens to one block of receive audio (IngestRxPcm16kSamples) and to one block
// of microphone audio (ModulateSpeech16kChunk) in each audio path and mode, and
// the opening and closing of the mode engine they run on (RADE V1 through our
// own library, 700D, 700E and 1600 through codec2).
//
// The functions take no lock and start no thread. The modem service holds its
// one lock around each call, library calls included, so the engine, the rings
// and the resampler states are never used by two threads at once; what a
// receive block raises (the end-of-over callsign, a spectrum row) comes back in
// TFreeDvRxEvents for the service to deliver after it has left the lock. The
// codec2 text callbacks run inside the library's calls, that is inside these
// functions, under that same lock.
//
// Once an engine is open a block of up to 512 samples allocates nothing: the
// rings are sized to 32 frames when the mode opens and the work buffers when
// the record is made (a longer block grows them once).
//
// Samples and counts from the libraries are never trusted as lengths: RADE's go
// through the binding's call guard (a negative or oversized count is counted as
// nothing), codec2's are cut to the buffer they were written into.
#include "Api.FreeDV.h"
#include "Model.FreeDV.h"
#include "Model.FreeDVSignal.h"
#include "Model.PcmRingFifo.h"

#include <QString>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace Service::FreeDVSignalPath {

using Model::FreeDV::TFreeDvMode;
using Model::FreeDV::TFreeDvSettings;
using Model::FreeDV::TFreeDvTelemetry;
using Model::FreeDVSignal::TFreeDvDecimator;
using Model::FreeDVSignal::TFreeDvSpectrum;
using Model::PcmRingFifo::TPcmRingFifo;

inline constexpr std::int32_t KCodec2RingFrames = 32;
inline constexpr std::int32_t KSpeakerFifoSamples = 64000; // 4 s
inline constexpr std::int32_t KRadioTxFifoSamples = 96000; // 6 s
inline constexpr std::int32_t KRadeFinishSamples = 16384;
inline constexpr std::int32_t KRadeCallsignBytes = 32;
inline constexpr std::int32_t KBlockSamples = 512;

// The codec2 text channel the paths hand to the library when a codec2 mode
// opens. The modem service implements it (the station's beacon text, received
// characters and the callsigns found in them); it is called under the service's
// lock from inside the library's transmit and receive calls.
class IFreeDvTextChannel
{
public:
    virtual ~IFreeDvTextChannel() = default;
    // A codec2 mode opened: rebuild the text to send and start at its beginning.
    virtual void RestartTx() = 0;
    // The engine closed: forget received characters not yet complete.
    virtual void ClearRx() = 0;
    virtual char NextTxChar() = 0;
    virtual void HandleRxChar(char AChar) = 0;
};

// What a receive block raised, for delivery outside the lock.
struct TFreeDvRxEvents
{
    bool HasEooCallsign = false;
    QString EooCallsign;
    const char* ModeCode = ""; // of the active mode
    bool SpectrumRowReady = false;
    std::array<float, TFreeDvSpectrum::KBins> SpectrumDb{};
    TFreeDvTelemetry Telemetry; // at the end of the block
};

// The state both paths work on: the fields of the modem service that belong to
// its signal processing. Made once; neither copied nor moved (the codec2 text callbacks hold its
// address while a codec2 mode is open).
struct TFreeDvSignalPath
{
    // The bindings stay the service's; they must outlive the record.
    TFreeDvSignalPath(Api::FreeDV::TCodec2ApiLibrary& ACodec2Api, Api::FreeDV::TRadeApiLibrary& ARadeApi);
    ~TFreeDvSignalPath();
    TFreeDvSignalPath(const TFreeDvSignalPath&) = delete;
    TFreeDvSignalPath& operator=(const TFreeDvSignalPath&) = delete;

    Api::FreeDV::TCodec2ApiLibrary& FCodec2Api;
    Api::FreeDV::TRadeApiLibrary& FRadeApi;

    // Read by the paths, as they run: a change takes effect with the next block.
    TFreeDvSettings FSettings = TFreeDvSettings::CreateDefault();
    QString FStationCallsign = QStringLiteral("N0CALL");
    bool FPttHardwareAsserted = false;
    bool FVoiceKeyerInPause = false;
    IFreeDvTextChannel* FTextChannel = nullptr; // null: no text is sent or taken

    // Written by the paths (levels, sync, SNR, squelch, decoded callsign, engine
    // status); ModemRunning is the service's and says whether the FIFOs are fed.
    TFreeDvTelemetry FTelemetry;

    // The open engine.
    TFreeDvMode FActiveMode = Model::FreeDV::fdvModeRadeV1;
    Api::FreeDV::TFreeDvHandle FCodec2Handle = nullptr;
    Api::FreeDV::TQmRadeSession* FRadeSession = nullptr;
    Api::FreeDV::TQmRadeStatus FRadeSizes{}; // the session's sizes, read when it opened
    std::int32_t FC2SpeechFrameSamples = 0;
    std::int32_t FC2NomModemSamples = 0;
    std::int32_t FC2MaxModemSamples = 0;
    std::int32_t FC2MaxSpeechSamples = 0;
    std::vector<std::int16_t> FC2RxModemRing; // 8 kHz modem samples waiting for the receiver
    std::int32_t FC2RxModemLen = 0;
    std::vector<std::int16_t> FC2TxSpeechRing; // 8 kHz speech waiting for the transmitter
    std::int32_t FC2TxSpeechLen = 0;

    // Rate conversion.
    TFreeDvDecimator FRxDecim;
    TFreeDvDecimator FMicDecim;
    std::int16_t FSpkPrev8k = 0;
    std::int16_t FTxPrev8k = 0;

    TFreeDvSpectrum FSpectrum;

    TPcmRingFifo FSpeakerFifo{KSpeakerFifoSamples};
    TPcmRingFifo FRadioTxFifo{KRadioTxFifoSamples};

    // Work buffers of the paths.
    std::vector<std::int16_t> FWork8k;      // decimated block
    std::vector<std::int16_t> FWorkSpeech;  // one decoded frame (codec2) or the block's speech (RADE)
    std::vector<std::int16_t> FWorkMic;     // the conditioned microphone block
    std::vector<std::int16_t> FWorkModem;   // modem samples of a transmit block
    std::vector<std::int16_t> FWorkFinish;  // RADE's rest of the over
    std::array<char, KRadeCallsignBytes> FWorkCallsign{};
};

// Opens the engine of AMode, closing the open one first; resets both decimators
// and interpolators. False with the reason in AError (and in NativeEngineStatus).
bool OpenModeEngine(TFreeDvSignalPath& APath, TFreeDvMode AMode, QString& AError);
// Closes the codec2 object and the RADE session when open; empties the rings.
void CloseModeEngine(TFreeDvSignalPath& APath);
// True when a codec2 object or a RADE session is open.
bool IsEngineOpen(const TFreeDvSignalPath& APath);
// Hands the settings' squelch to an open codec2 object.
void ApplyEngineSquelch(TFreeDvSignalPath& APath);

// SquelchOpen = SyncLocked and (squelch off or SNR at or above the threshold).
void ApplySquelchDecision(TFreeDvTelemetry& ATelemetry, const TFreeDvSettings& ASettings);

// One block of receive audio: the first ACount samples of ASamples (cut to the
// array; nothing for a count below 1). ADecodedSpeaker16k gets the speech (or
// analog audio) produced, gain applied; while ModemRunning it has also gone to
// the speaker FIFO. Opens the settings' engine when the digital path has none.
TFreeDvRxEvents IngestRxPcm16kSamples(TFreeDvSignalPath& APath, std::span<const std::int16_t> ASamples, int ACount,
                                      std::vector<std::int16_t>& ADecodedSpeaker16k);

// One block of microphone audio (may be empty); AFinishOver ends the over (RADE
// sends its end-of-over frame, codec2 its last partial frame). AResult gets the
// 16 kHz samples to send, drive applied; empty when nothing was produced.
void ModulateSpeech16kChunk(TFreeDvSignalPath& APath, std::span<const std::int16_t> ASpeech16k, bool AFinishOver,
                            std::vector<std::int16_t>& AResult);

} // namespace Service::FreeDVSignalPath
