/*
 * Wraps the platform's audio streams as the mono 16-bit inputs and outputs the modems use, and
 * carries calls from worker threads to the main thread. The backend remembers the ids of each
 * device list it hands out, so that a later open can turn a list position back into an id; the
 * stream it opens is then owned by the input or output returned. The lazy backend stands in front
 * of it and answers with empty lists and null streams until it has been activated. Deliveries to
 * the main thread can go through a bounded counter, which refuses calls while too many are still
 * waiting.
 */
#include "Service.ModemAudio.h"

#include "Platform.Audio.h"
#include "Platform.ThreadCheck.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

namespace Service::ModemAudio {

namespace {

using Platform::Audio::TAudioDirection;
using Platform::Audio::TAudioIoResult;
using Platform::Audio::TAudioStream;
using Platform::Audio::TAudioSystem;

// The CW modem's streams. The devices' own buffering: CW gains nothing from a
// shorter one, and a stream served late by a busy machine keeps running instead
// of breaking up. The tone is keyed against what has been played, so its delay
// costs no timing. Capture keeps 0.64 s of slack for a decoder thread a busy
// machine runs late; playback queues little, so an abort silences it at once.
constexpr TModemStreamShape KCwCaptureShape{16000, 320, 32, 100};
// Eight blocks of 320 frames at 16 kHz queue at most 160 ms of sound.
constexpr TModemStreamShape KCwPlaybackShape{16000, 320, 8, 250};

class TInput : public IModemAudioInput
{
public:
    TInput(std::unique_ptr<TAudioStream> AStream, int ABlock) : FStream(std::move(AStream)), FBlock(ABlock) {}
    // Returns the number of samples read, 0 when the time ran out and -1 for any other result, so
    // a caller can tell a quiet wait from a lost device. With blocks of 320, an AMax of 1000 asks
    // for 320 and an AMax of 100 asks for 100.
    int Read(std::int16_t* ABuffer, int AMax, int ATimeoutMs) override
    {
        // Whole blocks while the caller has room for one, else what it asks.
        const int want = std::max(1, std::min(AMax, FBlock));
        switch (FStream->Read(ABuffer, want, ATimeoutMs)) {
        case TAudioIoResult::airOk:
            return want;
        case TAudioIoResult::airTimeout:
            return 0;
        default:
            return -1;
        }
    }
    double DelayNowMs() const override { return FStream->DelayNowMs(); }

private:
    std::unique_ptr<TAudioStream> FStream;
    int FBlock;
};

class TOutput : public IModemAudioOutput
{
public:
    explicit TOutput(std::unique_ptr<TAudioStream> AStream) : FStream(std::move(AStream)) {}
    int Write(const std::int16_t* ASamples, int ACount, int ATimeoutMs) override
    {
        int written = 0;
        // A timeout is not an error: the count taken so far is returned, possibly less than
        // ACount, and the caller has to offer the rest again.
        const TAudioIoResult r = FStream->Write(ASamples, ACount, ATimeoutMs, &written);
        return r == TAudioIoResult::airError ? -1 : written;
    }
    // Played out: the queue empty and the device's own buffer run through since,
    // by its reported latency or, where the callbacks' times say it holds more
    // (a sound server's queue), by that.
    bool Drained() override
    {
        const auto now = std::chrono::steady_clock::now();
        if (FStream->QueuedFrames() > 0) {
            FEmptyUntil.reset();
            return false;
        }
        // The deadline is set once, by the first poll that finds the queue empty, and later polls
        // only compare against it; setting it anew each time would push it ahead for ever. With a
        // reported latency of 100 ms and a measured delay of 180 ms, Drained turns true 180 ms
        // after that poll. Frames seen in the queue again clear it.
        if (!FEmptyUntil) {
            const double ms = std::max<double>(FStream->DeviceLatencyMs(), FStream->DelayNowMs());
            FEmptyUntil = now + std::chrono::microseconds(std::int64_t(ms * 1000));
        }
        return now >= *FEmptyUntil;
    }
    bool Failed() override { return FStream->HasFailed(); }

private:
    std::unique_ptr<TAudioStream> FStream;
    std::optional<std::chrono::steady_clock::time_point> FEmptyUntil;
};

class TBackend : public IModemAudioBackend
{
public:
    explicit TBackend(TAudioSystem& ASystem) : FSystem(ASystem) {}

    QStringList InputDeviceNames() override { return Names(InputDevices()); }
    QStringList OutputDeviceNames() override { return Names(OutputDevices()); }
    std::vector<TAudioDeviceItem> InputDevices() override { return Items(TAudioDirection::adCapture); }
    std::vector<TAudioDeviceItem> OutputDevices() override { return Items(TAudioDirection::adPlayback); }
    std::unique_ptr<IModemAudioInput> OpenInput(int ADevice) override { return OpenShapedInput(ADevice, KCwCaptureShape); }
    std::unique_ptr<IModemAudioOutput> OpenOutput(int ADevice) override
    {
        return OpenShapedOutput(ADevice, KCwPlaybackShape);
    }
    std::unique_ptr<IModemAudioInput> OpenShapedInput(int ADevice, const TModemStreamShape& AShape) override
    {
        auto s = Open(TAudioDirection::adCapture, ADevice, AShape);
        return s ? std::make_unique<TInput>(std::move(s), AShape.FramesPerBlock) : nullptr;
    }
    std::unique_ptr<IModemAudioOutput> OpenShapedOutput(int ADevice, const TModemStreamShape& AShape) override
    {
        auto s = Open(TAudioDirection::adPlayback, ADevice, AShape);
        return s ? std::make_unique<TOutput>(std::move(s)) : nullptr;
    }

private:
    static QStringList Names(const std::vector<TAudioDeviceItem>& AItems)
    {
        QStringList out;
        for (const auto& d : AItems)
            out << d.DisplayName;
        return out;
    }
    // Lists the devices of one direction and replaces the remembered ids with those of this list,
    // in the same order. The items carry the platform's ids, whereas the open methods take
    // positions, so the two must not be mixed up.
    std::vector<TAudioDeviceItem> Items(TAudioDirection ADirection)
    {
        std::vector<TAudioDeviceItem> out;
        std::vector<std::int32_t> ids;
        for (const auto& d : FSystem.EnumerateDevices(ADirection)) {
            out.push_back({d.DeviceId, d.DisplayName});
            ids.push_back(d.DeviceId);
        }
        // Taken only after the enumeration, so a slow device scan does not hold up a thread that
        // is looking up an id.
        std::lock_guard guard(FIdsLock);
        (ADirection == TAudioDirection::adCapture ? FInputIds : FOutputIds) = std::move(ids);
        return out;
    }
    // The id at a position of the list as last read (read now when it never was),
    // so a position means the device the caller saw in its list.
    std::optional<std::int32_t> IdAt(TAudioDirection ADirection, int ADevice)
    {
        bool empty;
        {
            std::lock_guard guard(FIdsLock);
            empty = (ADirection == TAudioDirection::adCapture ? FInputIds : FOutputIds).empty();
        }
        // Called with the lock released, because Items takes the same non-recursive mutex. A
        // machine without devices leaves the list empty, so each lookup there scans again and then
        // finds nothing.
        if (empty)
            Items(ADirection);
        std::lock_guard guard(FIdsLock);
        const auto& ids = ADirection == TAudioDirection::adCapture ? FInputIds : FOutputIds;
        // With three ids remembered, positions 0 to 2 are valid and 3 gives no device. Negative
        // positions must be handled before the call, as Open does.
        if (ADevice >= int(ids.size()))
            return std::nullopt;
        return ids[std::size_t(ADevice)];
    }
    std::unique_ptr<TAudioStream> Open(TAudioDirection ADirection, int ADevice, const TModemStreamShape& AShape)
    {
        // Any negative ADevice keeps -1, the system default, and needs no list. A position beyond
        // the list fails with null instead of falling back to the default, so sound never goes to
        // a device the caller did not choose.
        std::int32_t id = -1;
        if (ADevice >= 0) {
            const auto found = IdAt(ADirection, ADevice);
            if (!found)
                return nullptr;
            id = *found;
        }
        Platform::Audio::TAudioStreamRequest r;
        r.DeviceId = id;
        r.Direction = ADirection;
        r.SampleRate = AShape.SampleRate;
        r.Channels = 1;
        r.FramesPerBlock = AShape.FramesPerBlock;
        r.BlockCount = AShape.BlockCount;
        r.LatencyMs = AShape.LatencyMs;
        // The error text stays here; callers learn of a failure only by the null stream.
        QString error;
        return FSystem.OpenStream(r, error);
    }

    TAudioSystem& FSystem;
    std::mutex FIdsLock;
    std::vector<std::int32_t> FInputIds;
    std::vector<std::int32_t> FOutputIds;
};

} // namespace

// For backends that supply names only: the position in the name list serves as the device number.
std::vector<TAudioDeviceItem> IModemAudioBackend::InputDevices()
{
    std::vector<TAudioDeviceItem> out;
    const QStringList names = InputDeviceNames();
    for (int i = 0; i < names.size(); ++i)
        out.push_back({i, names[i]});
    return out;
}

std::vector<TAudioDeviceItem> IModemAudioBackend::OutputDevices()
{
    std::vector<TAudioDeviceItem> out;
    const QStringList names = OutputDeviceNames();
    for (int i = 0; i < names.size(); ++i)
        out.push_back({i, names[i]});
    return out;
}

// A backend that does not override this ignores the requested shape, and the caller gets the
// stream OpenInput would give.
std::unique_ptr<IModemAudioInput> IModemAudioBackend::OpenShapedInput(int ADevice, const TModemStreamShape&)
{
    return OpenInput(ADevice);
}

std::unique_ptr<IModemAudioOutput> IModemAudioBackend::OpenShapedOutput(int ADevice, const TModemStreamShape&)
{
    return OpenOutput(ADevice);
}

// The result -1 stands for the default device as well as for a name that was not found, so a
// device that has been unplugged falls back to the default.
int LookupDeviceIndex(const QStringList& ANames, const QString& AName, const QStringList& ADefaultNames)
{
    const QString want = AName.trimmed();
    if (want.isEmpty())
        return -1;
    for (const QString& d : ADefaultNames)
        if (want.compare(d, Qt::CaseInsensitive) == 0)
            return -1;
    // Exact matches are tried over the whole list before partial ones. With "USB Audio 2" ahead of
    // "USB Audio", the name "usb audio" gives 1; a single pass looking for contained text would
    // have stopped at 0.
    for (int i = 0; i < ANames.size(); ++i)
        if (ANames[i].trimmed().compare(want, Qt::CaseInsensitive) == 0)
            return i;
    for (int i = 0; i < ANames.size(); ++i)
        if (ANames[i].contains(want, Qt::CaseInsensitive))
            return i;
    return -1;
}

std::unique_ptr<IModemAudioBackend> CreateModemAudioBackend(TAudioSystem& ASystem)
{
    return std::make_unique<TBackend>(ASystem);
}

TLazyModemAudioBackend::TLazyModemAudioBackend(TMakeSystem AMakeSystem) : FMakeSystem(std::move(AMakeSystem)) {}

TLazyModemAudioBackend::~TLazyModemAudioBackend() = default;

// Makes the audio system on the first call; later calls do nothing. It takes no lock, so calls
// must not overlap.
void TLazyModemAudioBackend::Activate()
{
    if (FActive.load() || !FMakeSystem)
        return;
    FSystem = FMakeSystem();
    if (FSystem)
        FInner = CreateModemAudioBackend(*FSystem);
    // Set last, because the other methods test this flag before they touch FInner from whatever
    // thread they run on. It is also set when no system could be made, so a failed attempt is not
    // repeated and the lists stay empty.
    FActive = true;
}

QStringList TLazyModemAudioBackend::InputDeviceNames()
{
    return FActive.load() && FInner ? FInner->InputDeviceNames() : QStringList();
}

QStringList TLazyModemAudioBackend::OutputDeviceNames()
{
    return FActive.load() && FInner ? FInner->OutputDeviceNames() : QStringList();
}

// Forwarded rather than inherited: the base version would number the devices by position and lose
// the platform's ids.
std::vector<TAudioDeviceItem> TLazyModemAudioBackend::InputDevices()
{
    return FActive.load() && FInner ? FInner->InputDevices() : std::vector<TAudioDeviceItem>();
}

std::vector<TAudioDeviceItem> TLazyModemAudioBackend::OutputDevices()
{
    return FActive.load() && FInner ? FInner->OutputDevices() : std::vector<TAudioDeviceItem>();
}

std::unique_ptr<IModemAudioInput> TLazyModemAudioBackend::OpenInput(int ADevice)
{
    return FActive.load() && FInner ? FInner->OpenInput(ADevice) : nullptr;
}

std::unique_ptr<IModemAudioOutput> TLazyModemAudioBackend::OpenOutput(int ADevice)
{
    return FActive.load() && FInner ? FInner->OpenOutput(ADevice) : nullptr;
}

// The inherited version would drop AShape and open the stream in the CW shape.
std::unique_ptr<IModemAudioInput> TLazyModemAudioBackend::OpenShapedInput(int ADevice, const TModemStreamShape& AShape)
{
    return FActive.load() && FInner ? FInner->OpenShapedInput(ADevice, AShape) : nullptr;
}

std::unique_ptr<IModemAudioOutput> TLazyModemAudioBackend::OpenShapedOutput(int ADevice,
                                                                           const TModemStreamShape& AShape)
{
    return FActive.load() && FInner ? FInner->OpenShapedOutput(ADevice, AShape) : nullptr;
}

void DeliverOnMainThread(QObject* AContext, bool ASynchronous, std::function<void()> ACall)
{
    // An exception is swallowed here, since it would otherwise escape into the event loop or end
    // the worker thread that made the call.
    const auto guarded = [call = std::move(ACall)] {
        try {
            call();
        } catch (...) {
        }
    };
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no event loop to queue to, so the call runs at once
    // on the calling thread. AContext plays no part in a call made at once.
    if (ASynchronous || !app || QThread::currentThread() == app->thread()) {
        guarded();
        return;
    }
    Platform::QueueCall(AContext, guarded);
}

namespace {
// Holds one place in a delivery's bound until the queued call is run or freed.
class TDeliverySlot
{
public:
    explicit TDeliverySlot(std::shared_ptr<std::atomic<std::size_t>> APending) : FPending(std::move(APending)) {}
    TDeliverySlot(TDeliverySlot&& AOther) noexcept = default;
    TDeliverySlot& operator=(TDeliverySlot&&) = delete;
    TDeliverySlot(const TDeliverySlot&) = delete;
    TDeliverySlot& operator=(const TDeliverySlot&) = delete;
    ~TDeliverySlot()
    {
        if (FPending)
            FPending->fetch_sub(1);
    }

private:
    std::shared_ptr<std::atomic<std::size_t>> FPending;
};
} // namespace

// The capacity is at least 1, as 0 would refuse every queued call. The counter is shared with the
// slots, so a call freed after this object is gone still has a valid counter to decrease.
TMainThreadDelivery::TMainThreadDelivery(std::size_t ACapacity)
    : FCapacity(std::max<std::size_t>(1, ACapacity)), FPending(std::make_shared<std::atomic<std::size_t>>(0))
{
}

// Returns false only when the bound was reached, and then ACall is discarded without being run.
// Calls made at once take no place and are never refused.
bool TMainThreadDelivery::Post(QObject* AContext, bool ASynchronous, std::function<void()> ACall)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (ASynchronous || !app || QThread::currentThread() == app->thread()) {
        DeliverOnMainThread(AContext, ASynchronous, std::move(ACall));
        return true;
    }
    std::size_t pending = FPending->load();
    do {
        if (pending >= FCapacity) {
            FDropped.fetch_add(1);
            // A failed exchange reloads pending, so the bound is tested again before each attempt.
            // With a capacity of 8 and 7 waiting, two threads may both read 7; one makes it 8, the
            // other then sees 8 and is refused.
            return false;
        }
    } while (!FPending->compare_exchange_weak(pending, pending + 1));
    // std::function needs a copyable target and a slot can only be moved, so copies of the call
    // share one slot. If the call is dropped unrun, freeing the last copy returns the place.
    auto slot = std::make_shared<TDeliverySlot>(FPending);
    DeliverOnMainThread(AContext, false, [slot = std::move(slot), call = std::move(ACall)]() mutable {
        // The place is given back before the call runs, so a call may post again.
        slot.reset();
        call();
    });
    return true;
}

std::size_t TMainThreadDelivery::Pending() const
{
    return FPending->load();
}

std::uint64_t TMainThreadDelivery::Dropped() const
{
    return FDropped.load();
}

} // namespace Service::ModemAudio
