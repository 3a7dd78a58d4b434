#pragma once
// Sound cards for every part that records or plays audio: device lists in the
// system's order with full names (UTF-8), and blocking-style capture and playback
// streams at the rate the caller needs.
//
// A sound system (PortAudio, or a fake for tests) sits behind IAudioBackend. Its
// callback only moves samples through a preallocated lock-free ring; the caller's
// thread waits on that ring with its own block size and time-out, and converts the
// rate there (libsoxr) when the device refuses the caller's rate. A stream that fails
// or whose device vanishes ends the caller's wait with an error at once.
//
// Device ids: 0 and above are the sound system's own device indexes; -1 is its default
// device of the direction (by id, never by a name: ALSA has a device named "default");
// any other negative id belongs to a caller's built-in simulator and never reaches the
// sound system.
//
// Threads: TAudioSystem's operations may be called from any thread; they take the
// system lock (the backend is not thread-safe) and never hold it across a wait. A
// TAudioStream is used by one thread at a time; its Read/Write wait without any lock.
// Lock order: system lock only; the callback takes none.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Base::Audio {

// One entry of a device list, copied by value.
struct TAudioDeviceItem
{
    std::int32_t DeviceId = -1;
    std::string DisplayName;

    bool operator==(const TAudioDeviceItem&) const = default;
};

enum class TAudioDirection
{
    adCapture,
    adPlayback
};

// What a backend reports of one device.
struct TBackendDeviceInfo
{
    std::string Name;
    int MaxInputChannels = 0;
    int MaxOutputChannels = 0;
    double DefaultSampleRate = 48000;
};

// Called by a backend stream on its audio thread: no lock, allocation or logging.
class IAudioStreamSink
{
public:
    virtual ~IAudioStreamSink() = default;
    // Interleaved 16-bit frames captured from the device.
    virtual void CaptureFrames(const std::int16_t* AFrames, unsigned long AFrameCount) noexcept = 0;
    // Fills interleaved 16-bit frames to be played.
    virtual void PlaybackFrames(std::int16_t* AFrames, unsigned long AFrameCount) noexcept = 0;
    // The stream stopped by itself (device lost, sound system error).
    virtual void StreamFailed() noexcept = 0;
};

class IAudioBackendStream
{
public:
    virtual ~IAudioBackendStream() = default; // stops the stream if running
    virtual bool Start(std::string& AError) = 0;
    virtual void Stop() noexcept = 0;
    // False once the stream stopped by itself.
    virtual bool IsAlive() const noexcept = 0;
    // The device's own buffering in seconds, as the stream was opened with it.
    virtual double LatencySeconds() const noexcept { return 0; }
    // Where the device's side stood at the last callback, in seconds of the steady
    // clock: playback, when the last frame handed over will be heard; capture, when the
    // newest frame handed over came in. Negative before a callback measured it, or for
    // a host that gives no times.
    virtual double DeviceEdgeSeconds() const noexcept { return -1; }
};

struct TBackendStreamRequest
{
    int DeviceIndex = 0; // the backend's own index, never negative
    TAudioDirection Direction = TAudioDirection::adCapture;
    int Channels = 1;
    int SampleRate = 48000;
    int FramesPerBuffer = 0; // 0: the backend chooses
    int LatencyMs = 0;       // the device's buffering: 0 its lowest
};

class IAudioBackend
{
public:
    virtual ~IAudioBackend() = default;
    // Reads the device list; the list stays as read until the next Initialize.
    virtual bool Initialize(std::string& AError) = 0;
    virtual void Terminate() noexcept = 0;
    virtual int DeviceCount() const = 0;
    // Nothing when the device's capabilities cannot be read.
    virtual std::optional<TBackendDeviceInfo> DeviceInfo(int AIndex) const = 0;
    // The default device of a direction; -1 when there is none.
    virtual int DefaultDevice(TAudioDirection ADirection) const = 0;
    virtual bool IsFormatSupported(const TBackendStreamRequest& ARequest) const = 0;
    virtual std::unique_ptr<IAudioBackendStream> OpenStream(const TBackendStreamRequest& ARequest,
                                                            IAudioStreamSink* ASink, std::string& AError) = 0;
};

struct TAudioStreamRequest
{
    std::int32_t DeviceId = -1;
    TAudioDirection Direction = TAudioDirection::adCapture;
    int SampleRate = 48000; // the caller's rate
    int Channels = 1;       // 1, or 2 (interleaved)
    // The caller's block and how many blocks the ring holds (the callers' "six buffers").
    int FramesPerBlock = 960;
    int BlockCount = 6;
    // The device's own buffering: 0 its lowest; more trades delay for a stream that
    // keeps running when a busy machine serves it late.
    int LatencyMs = 0;
    // Frames per device callback (at the caller's rate): 0 one caller's block. Shorter
    // callbacks let the sound system keep a shorter queue before the device.
    int DeviceFramesPerBuffer = 0;
};

enum class TAudioIoResult
{
    airOk,
    airTimeout, // nothing lost: a later call continues where this one stopped
    airError    // the stream failed or its device vanished; ErrorText says why
};

class TAudioStream;

class TAudioSystem
{
public:
    explicit TAudioSystem(std::unique_ptr<IAudioBackend> ABackend);
    ~TAudioSystem();
    TAudioSystem(const TAudioSystem&) = delete;
    TAudioSystem& operator=(const TAudioSystem&) = delete;

    // PortAudio (the program's sound system).
    static std::unique_ptr<TAudioSystem> CreateDefault();

    // False when the sound system could not start; InitError says why. Lists are then
    // empty and every open fails with that text.
    bool IsAvailable() const;
    std::string InitError() const;

    // Every device of the direction in the system's order, names trimmed (of ASCII
    // white space) and whole,
    // blank names and unreadable devices left out, ids kept (no renumbering). Reads
    // the list anew when no stream is open (the sound system reads it only when it
    // starts), otherwise gives the list as last read.
    std::vector<TAudioDeviceItem> EnumerateDevices(TAudioDirection ADirection);
    // The id of the first device whose trimmed name equals the trimmed name ignoring
    // ASCII case; nothing when none does.
    std::optional<std::int32_t> FindDeviceIdByName(TAudioDirection ADirection, const std::string& AName);

    // Re-reads the device list; refused (false, AError says why) while a stream is open.
    bool Rescan(std::string& AError);
    int OpenStreamCount() const;

    // Opens and starts a stream. The caller's rate is asked of the device first; a
    // device that refuses it runs at its own rate, converted in the stream.
    std::unique_ptr<TAudioStream> OpenStream(const TAudioStreamRequest& ARequest, std::string& AError);

    struct TCore;

private:
    std::shared_ptr<TCore> FCore;
};

class TAudioStream
{
public:
    ~TAudioStream(); // stops and closes
    TAudioStream(const TAudioStream&) = delete;
    TAudioStream& operator=(const TAudioStream&) = delete;

    // Capture: waits up to ATimeoutMs until AFrames frames (at the caller's rate) are
    // there and copies them to ADest. On a time-out nothing is copied or lost.
    TAudioIoResult Read(std::int16_t* ADest, int AFrames, int ATimeoutMs);
    // Playback: queues AFrames frames, waiting up to ATimeoutMs for room. On a
    // time-out the frames that did not fit are dropped (AWritten says how many went).
    TAudioIoResult Write(const std::int16_t* ASrc, int AFrames, int ATimeoutMs, int* AWritten = nullptr);

    // Playback: waits up to ATimeoutMs until at most AFrames frames are queued, so a
    // caller keeps the device's queue as short as its own buffers (its latency).
    TAudioIoResult WaitForQueuedAtMost(int AFrames, int ATimeoutMs);
    // Playback: frames (caller's rate) still queued before the device.
    int QueuedFrames() const;
    // The device's own buffering beyond the queue (milliseconds, as it reports it).
    int DeviceLatencyMs() const;
    // Capture: frames (caller's rate) captured and not read yet, those in the rate
    // converter included. Same thread as Read.
    int BufferedFrames() const;
    // The stream's delay now, in milliseconds. Playback: how long a frame written now
    // waits before it is heard (the ring and the device's own queue). Capture: how long
    // ago the oldest frame not read yet came in at the device (the device's delay and
    // what waits in the stream). The device's part comes from its callbacks' times
    // brought forward to now; a host without times counts its opened latency instead.
    // Capture: same thread as Read.
    double DelayNowMs() const;
    // Capture frames dropped because the ring was full; playback frames of silence
    // played because it was empty.
    std::uint64_t OverrunFrames() const;
    std::uint64_t UnderrunFrames() const;

    int SampleRate() const { return FRate; }
    int DeviceSampleRate() const { return FDeviceRate; }
    int Channels() const { return FChannels; }
    bool IsConverting() const { return FRate != FDeviceRate; }
    TAudioDirection Direction() const { return FDirection; }
    bool HasFailed() const;
    std::string ErrorText() const;

    // Stops the device; later reads and writes give airError.
    void Close();

    struct TImpl;

private:
    friend class TAudioSystem;
    explicit TAudioStream(std::unique_ptr<TImpl> AImpl, TAudioDirection ADirection, int ARate, int ADeviceRate,
                          int AChannels);

    std::unique_ptr<TImpl> FImpl;
    TAudioDirection FDirection;
    int FRate;
    int FDeviceRate;
    int FChannels;
};

} // namespace Base::Audio
