#pragma once
// Sound cards for the program: the ground floor's sound layer (Base.Audio.h says how
// devices are listed and named, how streams wait, convert and fail, the device ids and
// the threads) with device names and error texts as QString. IAudioBackend here is the
// same sound-system seam in QString terms, for the fakes and simulators that stand in
// for PortAudio; TAudioSystem puts it under the ground floor's system unchanged.
//
// Threads: as Base.Audio.h; the adapters add no lock and no thread.
#include "Base.Audio.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Platform::Audio {

using Base::Audio::IAudioStreamSink;
using Base::Audio::TAudioDirection;
using Base::Audio::TAudioIoResult;
using Base::Audio::TAudioStreamRequest;
using Base::Audio::TBackendStreamRequest;

// One entry of a device list, copied by value.
struct TAudioDeviceItem
{
    std::int32_t DeviceId = -1;
    QString DisplayName;

    bool operator==(const TAudioDeviceItem&) const = default;
};

// What a backend reports of one device.
struct TBackendDeviceInfo
{
    QString Name;
    int MaxInputChannels = 0;
    int MaxOutputChannels = 0;
    double DefaultSampleRate = 48000;
};

class IAudioBackendStream
{
public:
    virtual ~IAudioBackendStream() = default; // stops the stream if running
    virtual bool Start(QString& AError) = 0;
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

class IAudioBackend
{
public:
    virtual ~IAudioBackend() = default;
    // Reads the device list; the list stays as read until the next Initialize.
    virtual bool Initialize(QString& AError) = 0;
    virtual void Terminate() noexcept = 0;
    virtual int DeviceCount() const = 0;
    // Nothing when the device's capabilities cannot be read.
    virtual std::optional<TBackendDeviceInfo> DeviceInfo(int AIndex) const = 0;
    // The default device of a direction; -1 when there is none.
    virtual int DefaultDevice(TAudioDirection ADirection) const = 0;
    virtual bool IsFormatSupported(const TBackendStreamRequest& ARequest) const = 0;
    virtual std::unique_ptr<IAudioBackendStream> OpenStream(const TBackendStreamRequest& ARequest,
                                                            IAudioStreamSink* ASink, QString& AError) = 0;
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
    QString InitError() const;

    // Every device of the direction in the system's order, names trimmed and whole,
    // blank names and unreadable devices left out, ids kept (no renumbering). Reads
    // the list anew when no stream is open (the sound system reads it only when it
    // starts), otherwise gives the list as last read.
    std::vector<TAudioDeviceItem> EnumerateDevices(TAudioDirection ADirection);
    // The id of the first device whose trimmed name equals the trimmed name ignoring
    // case; nothing when none does.
    std::optional<std::int32_t> FindDeviceIdByName(TAudioDirection ADirection, const QString& AName);

    // Re-reads the device list; refused (false, AError says why) while a stream is open.
    bool Rescan(QString& AError);
    int OpenStreamCount() const;

    // Opens and starts a stream. The caller's rate is asked of the device first; a
    // device that refuses it runs at its own rate, converted in the stream.
    std::unique_ptr<TAudioStream> OpenStream(const TAudioStreamRequest& ARequest, QString& AError);

private:
    std::unique_ptr<Base::Audio::TAudioSystem> FBase;
};

// A stream of the ground floor; each call as Base::Audio::TAudioStream's.
class TAudioStream
{
public:
    ~TAudioStream(); // stops and closes
    TAudioStream(const TAudioStream&) = delete;
    TAudioStream& operator=(const TAudioStream&) = delete;

    TAudioIoResult Read(std::int16_t* ADest, int AFrames, int ATimeoutMs) { return FBase->Read(ADest, AFrames, ATimeoutMs); }
    TAudioIoResult Write(const std::int16_t* ASrc, int AFrames, int ATimeoutMs, int* AWritten = nullptr)
    {
        return FBase->Write(ASrc, AFrames, ATimeoutMs, AWritten);
    }
    TAudioIoResult WaitForQueuedAtMost(int AFrames, int ATimeoutMs) { return FBase->WaitForQueuedAtMost(AFrames, ATimeoutMs); }
    int QueuedFrames() const { return FBase->QueuedFrames(); }
    int DeviceLatencyMs() const { return FBase->DeviceLatencyMs(); }
    int BufferedFrames() const { return FBase->BufferedFrames(); }
    double DelayNowMs() const { return FBase->DelayNowMs(); }
    std::uint64_t OverrunFrames() const { return FBase->OverrunFrames(); }
    std::uint64_t UnderrunFrames() const { return FBase->UnderrunFrames(); }

    int SampleRate() const { return FBase->SampleRate(); }
    int DeviceSampleRate() const { return FBase->DeviceSampleRate(); }
    int Channels() const { return FBase->Channels(); }
    bool IsConverting() const { return FBase->IsConverting(); }
    TAudioDirection Direction() const { return FBase->Direction(); }
    bool HasFailed() const { return FBase->HasFailed(); }
    QString ErrorText() const;

    // Stops the device; later reads and writes give airError.
    void Close() { FBase->Close(); }

private:
    friend class TAudioSystem;
    explicit TAudioStream(std::unique_ptr<Base::Audio::TAudioStream> ABase) : FBase(std::move(ABase)) {}

    std::unique_ptr<Base::Audio::TAudioStream> FBase;
};

} // namespace Platform::Audio
