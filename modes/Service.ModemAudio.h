#pragma once
// The modems' sound cards (CW, FreeDV, ARQ): one seam over the program's audio
// layer. Streams are mono 16-bit at the modem's rate (16 kHz unless asked
// otherwise); the layer converts for devices that run only at their own rate.
// Device lists come in the system's order with full names; a modem's device
// number is a position in its list, and -1 is the system default of the
// direction, opened by id and never looked up by name (ALSA has a device that is
// literally called "default").
//
// Threads: a backend may be asked for lists and streams from any thread; a
// stream is used by one thread at a time and waits without any lock of ours.
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace Platform::Audio {
class TAudioSystem;
}

namespace Service::ModemAudio {

// One entry of a device list: -1 the system default, 0 or more the sound
// system's device id, other negative ids a modem's built-in simulator.
struct TAudioDeviceItem
{
    int DeviceId = -1;
    QString DisplayName;
};

// How a stream moves its samples: the caller's block, how many blocks its ring
// holds and the device's own buffering (0: its lowest).
struct TModemStreamShape
{
    int SampleRate = 16000;
    int FramesPerBlock = 320;
    int BlockCount = 8;
    int LatencyMs = 0;
};

class IModemAudioInput
{
public:
    virtual ~IModemAudioInput() = default;
    // Up to AMax samples, waiting at most ATimeoutMs; 0 when none came, -1 when
    // the stream failed (a vanished device ends the wait at once).
    virtual int Read(std::int16_t* ABuffer, int AMax, int ATimeoutMs) = 0;
    // How long ago (ms) the oldest sample not read yet came in at the device; 0
    // when the input cannot tell. Same thread as Read.
    virtual double DelayNowMs() const { return 0; }
};

class IModemAudioOutput
{
public:
    virtual ~IModemAudioOutput() = default;
    // Takes what fits of the samples within ATimeoutMs: the count taken (0 when
    // the device is full), -1 when the stream failed.
    virtual int Write(const std::int16_t* ASamples, int ACount, int ATimeoutMs) = 0;
    // True once everything written has been played; false again while playing.
    virtual bool Drained() = 0;
    // A stream error seen since the last write.
    virtual bool Failed() = 0;
};

class IModemAudioBackend
{
public:
    virtual ~IModemAudioBackend() = default;
    virtual QStringList InputDeviceNames() = 0;
    virtual QStringList OutputDeviceNames() = 0;
    // The lists with the sound system's ids; by default the positions stand in.
    virtual std::vector<TAudioDeviceItem> InputDevices();
    virtual std::vector<TAudioDeviceItem> OutputDevices();
    // ADevice: a position in the list, -1 the system default. Null when the
    // device cannot be opened. These open with the CW modem's shape.
    virtual std::unique_ptr<IModemAudioInput> OpenInput(int ADevice) = 0;
    virtual std::unique_ptr<IModemAudioOutput> OpenOutput(int ADevice) = 0;
    // With the caller's shape; a backend that has only one shape opens that.
    virtual std::unique_ptr<IModemAudioInput> OpenShapedInput(int ADevice, const TModemStreamShape& AShape);
    virtual std::unique_ptr<IModemAudioOutput> OpenShapedOutput(int ADevice, const TModemStreamShape& AShape);
};

// First device whose trimmed name equals AName ignoring case, else the first
// whose name contains it ignoring case; -1 (the default) for none, for a blank
// name and for any of ADefaultNames.
int LookupDeviceIndex(const QStringList& ANames, const QString& AName, const QStringList& ADefaultNames);

// ASystem is not owned and must outlive the backend.
std::unique_ptr<IModemAudioBackend> CreateModemAudioBackend(Platform::Audio::TAudioSystem& ASystem);

// A backend that starts the sound system only when first activated: until then it
// lists no devices and opens none. The program activates it when the operator first
// needs a sound card, so a start-up that never uses a modem never starts a sound server.
class TLazyModemAudioBackend : public IModemAudioBackend
{
public:
    using TMakeSystem = std::function<std::unique_ptr<Platform::Audio::TAudioSystem>()>;
    explicit TLazyModemAudioBackend(TMakeSystem AMakeSystem);
    ~TLazyModemAudioBackend() override;
    // Main thread; later calls do nothing.
    void Activate();
    bool IsActive() const { return FActive.load(); }

    QStringList InputDeviceNames() override;
    QStringList OutputDeviceNames() override;
    std::vector<TAudioDeviceItem> InputDevices() override;
    std::vector<TAudioDeviceItem> OutputDevices() override;
    std::unique_ptr<IModemAudioInput> OpenInput(int ADevice) override;
    std::unique_ptr<IModemAudioOutput> OpenOutput(int ADevice) override;
    std::unique_ptr<IModemAudioInput> OpenShapedInput(int ADevice, const TModemStreamShape& AShape) override;
    std::unique_ptr<IModemAudioOutput> OpenShapedOutput(int ADevice, const TModemStreamShape& AShape) override;

private:
    TMakeSystem FMakeSystem;
    std::unique_ptr<Platform::Audio::TAudioSystem> FSystem;
    std::unique_ptr<IModemAudioBackend> FInner;
    std::atomic<bool> FActive{false};
};

// A modem's callback to the program: made at once on the main thread, with
// ASynchronous set or without an application; from other threads queued on
// AContext, so one still queued when AContext is freed is dropped. What ACall
// throws stops there.
void DeliverOnMainThread(QObject* AContext, bool ASynchronous, std::function<void()> ACall);

// The same delivery with a bound on the calls waiting for the main thread: a
// decoder that keeps producing while the main thread is held up drops what is
// past the bound (and counts it) instead of growing the event queue without end.
class TMainThreadDelivery
{
public:
    static constexpr std::size_t KDefaultCapacity = 1024;
    explicit TMainThreadDelivery(std::size_t ACapacity = KDefaultCapacity);

    // False when the bound is reached: ACall is dropped.
    bool Post(QObject* AContext, bool ASynchronous, std::function<void()> ACall);
    std::size_t Pending() const;
    std::uint64_t Dropped() const;

private:
    std::size_t FCapacity;
    // Shared with the queued calls, which give their place back when they run or
    // are freed unrun, possibly after this object is gone.
    std::shared_ptr<std::atomic<std::size_t>> FPending;
    std::atomic<std::uint64_t> FDropped{0};
};

} // namespace Service::ModemAudio
