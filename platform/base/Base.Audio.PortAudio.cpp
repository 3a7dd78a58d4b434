/*
 * Plays and captures 16-bit audio through PortAudio behind the IAudioBackend interface. The
 * backend starts and ends the library, looks up devices and opens one-directional streams; a
 * stream then passes buffers between PortAudio's callback and its sink. A stream object is made,
 * opened, attached to its PaStream and only then started. The control methods and the callbacks
 * share its state through atomics and through fields set before the start.
 */
#include "Base.Audio.PortAudio.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

namespace Base::Audio {

namespace {

std::string PaErrorText(PaError AError)
{
    const char* text = Pa_GetErrorText(AError);
    return text ? text : "";
}

double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

PaStreamParameters ParametersOf(const TBackendStreamRequest& ARequest)
{
    PaStreamParameters p{};
    p.device = ARequest.DeviceIndex;
    p.channelCount = ARequest.Channels;
    p.sampleFormat = paInt16;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(ARequest.DeviceIndex);
    if (info)
        p.suggestedLatency = ARequest.Direction == TAudioDirection::adCapture ? info->defaultLowInputLatency
                                                                              : info->defaultLowOutputLatency;
    // The larger of the device's low default and the request wins: with a default of 0.010 s,
    // LatencyMs 40 gives 0.040 s and LatencyMs 5 stays at 0.010 s. Without device info the default
    // counts as 0.
    p.suggestedLatency = std::max(p.suggestedLatency, ARequest.LatencyMs / 1000.0);
    p.hostApiSpecificStreamInfo = nullptr;
    return p;
}

class TPortAudioStream final : public IAudioBackendStream
{
public:
    // FBufferSeconds is the length of one buffer, 480 frames at 48000 Hz being 0.01 s; it is 0
    // when PortAudio chooses the size.
    TPortAudioStream(IAudioStreamSink* ASink, TAudioDirection ADirection, double ARate, unsigned long AFramesPerBuffer)
        : FSink(ASink), FDirection(ADirection), FRate(ARate), FBufferSeconds(double(AFramesPerBuffer) / ARate)
    {
    }

    ~TPortAudioStream() override
    {
        // No PaStream was attached when opening failed, so there is nothing to close.
        if (!FStream)
            return;
        Stop();
        Pa_CloseStream(FStream);
    }

    void Attach(PaStream* AStream) { FStream = AStream; }

    bool Start(std::string& AError) override
    {
        // All the device's buffer can hold of capture: what it was opened with and one
        // callback's buffer more.
        FMaxCaptureDelay = LatencySeconds() + FBufferSeconds;
        // Set while the stream is still stopped, as PortAudio requires, so that even an end right
        // after the start is noticed.
        Pa_SetStreamFinishedCallback(FStream, &TPortAudioStream::Finished);
        const PaError err = Pa_StartStream(FStream);
        if (err != paNoError)
        {
            AError = PaErrorText(err);
            return false;
        }
        FRunning = true;
        return true;
    }

    void Stop() noexcept override
    {
        if (!FRunning)
            return;
        // Must come before the abort: ending the stream runs Finished, which would otherwise
        // report a failure to the sink.
        FStopping.store(true);
        FRunning = false;
        // A stream that went inactive by itself still counts as not stopped and is aborted too.
        // Aborting drops pending buffers instead of waiting for them to play.
        if (Pa_IsStreamStopped(FStream) == 0)
            Pa_AbortStream(FStream);
    }

    bool IsAlive() const noexcept override
    {
        // Pa_IsStreamActive gives a negative code on error, so comparing with 1 counts an error as
        // not alive.
        return FRunning && !FEnded.load() && Pa_IsStreamActive(FStream) == 1;
    }

    double LatencySeconds() const noexcept override
    {
        const PaStreamInfo* i = FStream ? Pa_GetStreamInfo(FStream) : nullptr;
        if (!i)
            return 0;
        return FDirection == TAudioDirection::adCapture ? i->inputLatency : i->outputLatency;
    }

    double DeviceEdgeSeconds() const noexcept override { return FEdge.load(std::memory_order_relaxed); }

    static int Callback(const void* AInput, void* AOutput, unsigned long AFrames, const PaStreamCallbackTimeInfo* ATime,
                        PaStreamCallbackFlags, void* AUser)
    {
        auto* self = static_cast<TPortAudioStream*>(AUser);
        const bool capture = self->FDirection == TAudioDirection::adCapture;
        // Hosts without timing give zeros: the stream then counts its opened latency.
        if (ATime && ATime->currentTime > 0 && (capture ? ATime->inputBufferAdcTime : ATime->outputBufferDacTime) > 0)
        {
            const double buffer = double(AFrames) / self->FRate;
            // For capture this is the age of the buffer's last frame: a current time of 10.030, a
            // first frame at 10.000 and a 0.010 s buffer give 0.020. For playback it is the wait
            // until the buffer's first frame is heard.
            const double d = capture ? ATime->currentTime - ATime->inputBufferAdcTime - buffer
                                     : ATime->outputBufferDacTime - ATime->currentTime;
            // An implausible delay is dropped and the last good edge stays. Small negative values
            // pass, because DeviceEdgeSeconds raises them to 0.
            if (d > -1 && d < 5)
                self->FEdge.store(Base::Audio::DeviceEdgeSeconds(self->FDirection, SteadySeconds(), d, buffer,
                                                    self->FMaxCaptureDelay),
                                  std::memory_order_relaxed);
        }
        if (self->FDirection == TAudioDirection::adCapture)
        {
            if (AInput)
                self->FSink->CaptureFrames(static_cast<const std::int16_t*>(AInput), AFrames);
        }
        else if (AOutput)
        {
            self->FSink->PlaybackFrames(static_cast<std::int16_t*>(AOutput), AFrames);
        }
        // The callback never ends the stream itself, so Finished can take an end without FStopping
        // as a failure.
        return paContinue;
    }

    // The stream went inactive; unless we stopped it, the device failed.
    static void Finished(void* AUser)
    {
        auto* self = static_cast<TPortAudioStream*>(AUser);
        // Set before the sink is told, so IsAlive is already false inside StreamFailed.
        self->FEnded.store(true);
        if (!self->FStopping.load())
            self->FSink->StreamFailed();
    }

private:
    // Null until Attach; from then on the destructor closes it.
    PaStream* FStream = nullptr;
    // Not owned; it must outlive the stream, whose callbacks use it without a check.
    IAudioStreamSink* FSink;
    TAudioDirection FDirection;
    // Not atomic: Start, Stop and IsAlive use it, the PortAudio callbacks do not.
    bool FRunning = false;
    std::atomic<bool> FStopping{false};
    std::atomic<bool> FEnded{false};
    double FRate;
    double FBufferSeconds;
    double FMaxCaptureDelay = 0;  // seconds, set before the first callback
    std::atomic<double> FEdge{-1}; // steady-clock seconds; -1 until a callback measured it
};

class TPortAudioBackend final : public IAudioBackend
{
public:
    ~TPortAudioBackend() override { Terminate(); }

    bool Initialize(std::string& AError) override
    {
        const PaError err = Pa_Initialize();
        if (err != paNoError)
        {
            AError = PaErrorText(err);
            return false;
        }
        FInitialized = true;
        return true;
    }

    void Terminate() noexcept override
    {
        // Balances a successful Pa_Initialize; the flag makes a second call harmless, such as the
        // destructor's after an explicit Terminate.
        if (FInitialized)
            Pa_Terminate();
        FInitialized = false;
    }

    int DeviceCount() const override
    {
        const PaDeviceIndex n = Pa_GetDeviceCount();
        // A negative count is a PortAudio error code and reads as no devices.
        return n < 0 ? 0 : int(n);
    }

    std::optional<TBackendDeviceInfo> DeviceInfo(int AIndex) const override
    {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(AIndex);
        if (!info)
            return std::nullopt;
        return TBackendDeviceInfo{std::string(info->name ? info->name : ""), info->maxInputChannels,
                                  info->maxOutputChannels, info->defaultSampleRate};
    }

    int DefaultDevice(TAudioDirection ADirection) const override
    {
        const PaDeviceIndex d =
            ADirection == TAudioDirection::adCapture ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
        return d == paNoDevice ? -1 : int(d);
    }

    bool IsFormatSupported(const TBackendStreamRequest& ARequest) const override
    {
        const PaStreamParameters p = ParametersOf(ARequest);
        const bool capture = ARequest.Direction == TAudioDirection::adCapture;
        // The unused direction is passed as null, which asks PortAudio about a one-way stream.
        return Pa_IsFormatSupported(capture ? &p : nullptr, capture ? nullptr : &p, ARequest.SampleRate) ==
               paFormatIsSupported;
    }

    std::unique_ptr<IAudioBackendStream> OpenStream(const TBackendStreamRequest& ARequest, IAudioStreamSink* ASink,
                                                    std::string& AError) override
    {
        const PaStreamParameters p = ParametersOf(ARequest);
        const bool capture = ARequest.Direction == TAudioDirection::adCapture;
        // The stream object is made first so the callback has its receiver; PortAudio
        // calls it only after Pa_StartStream.
        auto stream = std::make_unique<TPortAudioStream>(ASink, ARequest.Direction, double(ARequest.SampleRate),
                                                         unsigned(std::max(0, ARequest.FramesPerBuffer)));
        PaStream* pa = nullptr;
        // A FramesPerBuffer of zero or less leaves the buffer size to PortAudio. On failure the
        // stream object is freed here, still without a PaStream.
        const PaError err =
            Pa_OpenStream(&pa, capture ? &p : nullptr, capture ? nullptr : &p, ARequest.SampleRate,
                          ARequest.FramesPerBuffer > 0 ? unsigned(ARequest.FramesPerBuffer) : paFramesPerBufferUnspecified,
                          paClipOff | paDitherOff, &TPortAudioStream::Callback, stream.get());
        if (err != paNoError)
        {
            AError = PaErrorText(err);
            return nullptr;
        }
        stream->Attach(pa);
        return stream;
    }

private:
    bool FInitialized = false;
};

} // namespace

// Gives the steady-clock time at which the buffer's last frame passes the device. Playback at
// 100.0 with a delay of 0.03 and a buffer of 0.01 gives 100.04. Capture at 100.0 with a delay of
// 0.02 gives 99.98; with a maximum of 0.05, a delay of 0.3 is cut to 0.05 and gives 99.95.
double DeviceEdgeSeconds(TAudioDirection ADirection, double ASteadyNowSeconds, double ADelaySeconds,
                         double ABufferSeconds, double AMaxCaptureDelaySeconds)
{
    if (ADirection == TAudioDirection::adPlayback)
        return ASteadyNowSeconds + std::max(0.0, ADelaySeconds) + ABufferSeconds;
    return ASteadyNowSeconds - std::clamp(ADelaySeconds, 0.0, std::max(0.0, AMaxCaptureDelaySeconds));
}

std::unique_ptr<IAudioBackend> CreatePortAudioBackend()
{
    return std::make_unique<TPortAudioBackend>();
}

} // namespace Base::Audio
