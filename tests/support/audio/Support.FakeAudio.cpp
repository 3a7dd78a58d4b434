/*
 * Stands in for a sound system whose devices, input signals and failures are set by the test. The
 * world holds the shared state; a backend takes a snapshot of its devices in Initialize and opens
 * streams, which join the world's list on Start. Audio flows when the world is pumped, by hand or
 * by the realtime thread: capture sinks receive the device's signal, and what playback sinks
 * deliver is recorded under the device name. A device that vanishes stays missing from later
 * Initialize calls until SetDevices is called again.
 */
#include "Support.FakeAudio.h"

#include <algorithm>
#include <chrono>

namespace Support {

using namespace Platform::Audio;

// An opened stream with its own copy of the device description, so a later SetDevices does not
// change it. Frame, Carry and Dead survive Stop and Start: a restarted stream goes on where it
// was, and a dead one stays dead.
struct TFakeAudioWorld::TStream final : IAudioBackendStream
{
    TStream(std::shared_ptr<TFakeAudioWorld> AWorld, TFakeAudioDevice ADevice, TBackendStreamRequest ARequest,
            IAudioStreamSink* ASink)
        : World(std::move(AWorld)), Device(std::move(ADevice)), Request(ARequest), Sink(ASink)
    {
    }

    ~TStream() override { Stop(); }

    bool Start(QString&) override
    {
        std::lock_guard lock(World->FLock);
        // A second Start must not list the stream twice, or each pump would run it twice.
        if (!Running)
        {
            Running = true;
            World->FStreams.push_back(this);
        }
        return true;
    }

    void Stop() noexcept override
    {
        std::lock_guard lock(World->FLock);
        Running = false;
        auto& list = World->FStreams;
        // Does nothing when the stream is not listed, so the destructor can call Stop again.
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }

    bool IsAlive() const noexcept override
    {
        std::lock_guard lock(World->FLock);
        return Running && !Dead;
    }

    // Under the world's lock.
    void Run(std::int64_t AFrames, int AChunk)
    {
        const int ch = Request.Channels;
        std::vector<std::int16_t> buf;
        while (AFrames > 0 && !Dead)
        {
            std::int64_t n = std::min<std::int64_t>(AFrames, AChunk);
            // Shortens the last piece to end exactly at the limit; a negative limit means the
            // device stays.
            if (Device.VanishAfterFrames >= 0)
                n = std::min<std::int64_t>(n, Device.VanishAfterFrames - Frame);
            // With a limit of 48000, pumping 48100 frames in chunks of 480 delivers 100 chunks,
            // then finds 0 left and fails. Pumping exactly 48000 ends the loop first, so the
            // failure comes with the next pump.
            if (n <= 0)
            {
                Dead = true;
                World->FGone.push_back(Device.Name);
                Sink->StreamFailed();
                return;
            }
            // Silence by default: for a capture device without a signal, and for whatever a
            // playback sink leaves unwritten.
            buf.assign(std::size_t(n) * std::size_t(ch), 0);
            if (Request.Direction == TAudioDirection::adCapture)
            {
                // Looked up for each chunk, so a new signal takes effect on a running stream. The
                // signal gets the frame number since the stream's beginning, which keeps a tone's
                // phase continuous across chunks.
                auto it = World->FSignals.find(Device.Name);
                if (it != World->FSignals.end())
                    for (std::int64_t i = 0; i < n; ++i)
                        for (int c = 0; c < ch; ++c)
                            buf[std::size_t(i) * std::size_t(ch) + std::size_t(c)] =
                                it->second(Frame + i, c, Request.SampleRate);
                Sink->CaptureFrames(buf.data(), static_cast<unsigned long>(n));
            }
            else
            {
                Sink->PlaybackFrames(buf.data(), static_cast<unsigned long>(n));
                auto& played = World->FPlayed[Device.Name];
                // Interleaved samples of all channels, appended across streams that use the same
                // device name.
                played.insert(played.end(), buf.begin(), buf.end());
                World->FPlayedRate[Device.Name] = Request.SampleRate;
            }
            Frame += n;
            AFrames -= n;
        }
    }

    std::shared_ptr<TFakeAudioWorld> World;
    TFakeAudioDevice Device;
    TBackendStreamRequest Request;
    IAudioStreamSink* Sink;
    bool Running = false;
    bool Dead = false;
    std::int64_t Frame = 0;
    double Carry = 0; // fractional frames of PumpMs
};

// The device list as one Initialize call saw it. Changes to the world show up after the next
// Initialize, as with a real system that must be rescanned.
class TFakeAudioBackend final : public IAudioBackend
{
public:
    explicit TFakeAudioBackend(std::shared_ptr<TFakeAudioWorld> AWorld) : FWorld(std::move(AWorld)) {}

    bool Initialize(QString&) override
    {
        std::lock_guard lock(FWorld->FLock);
        ++FWorld->FInitCount;
        FDevices.clear();
        FDefaultIn = FDefaultOut = -1;
        for (std::size_t i = 0; i < FWorld->FDevices.size(); ++i)
        {
            const TFakeAudioDevice& d = FWorld->FDevices[i];
            const auto& gone = FWorld->FGone;
            // Matched by name, so devices sharing a vanished one's name disappear with it.
            if (std::find(gone.begin(), gone.end(), d.Name) != gone.end())
                continue;
            // Skipped devices shift the indexes, so the defaults are translated: if world device 4
            // is gone, world device 5 becomes 4 here. A default that is gone itself stays at -1.
            if (int(i) == FWorld->FDefaultInput)
                FDefaultIn = int(FDevices.size());
            if (int(i) == FWorld->FDefaultOutput)
                FDefaultOut = int(FDevices.size());
            FDevices.push_back(d);
        }
        return true;
    }

    void Terminate() noexcept override {}

    int DeviceCount() const override { return int(FDevices.size()); }

    std::optional<TBackendDeviceInfo> DeviceInfo(int AIndex) const override
    {
        // An unreadable device still counts in DeviceCount and keeps its index, so callers have to
        // cope with a gap in the middle of the list.
        if (AIndex < 0 || AIndex >= int(FDevices.size()) || FDevices[std::size_t(AIndex)].UnreadableCaps)
            return std::nullopt;
        const TFakeAudioDevice& d = FDevices[std::size_t(AIndex)];
        return TBackendDeviceInfo{d.Name, d.InputChannels, d.OutputChannels, d.DefaultRate};
    }

    int DefaultDevice(TAudioDirection ADirection) const override
    {
        return ADirection == TAudioDirection::adCapture ? FDefaultIn : FDefaultOut;
    }

    bool IsFormatSupported(const TBackendStreamRequest& ARequest) const override
    {
        if (ARequest.DeviceIndex < 0 || ARequest.DeviceIndex >= int(FDevices.size()))
            return false;
        const TFakeAudioDevice& d = FDevices[std::size_t(ARequest.DeviceIndex)];
        const int maxCh = ARequest.Direction == TAudioDirection::adCapture ? d.InputChannels : d.OutputChannels;
        // A device with 0 channels in a direction thereby refuses each request for one or more.
        return ARequest.Channels <= maxCh &&
               std::find(d.Rates.begin(), d.Rates.end(), ARequest.SampleRate) != d.Rates.end();
    }

    std::unique_ptr<IAudioBackendStream> OpenStream(const TBackendStreamRequest& ARequest, IAudioStreamSink* ASink,
                                                    QString& AError) override
    {
        // Also checks the index before it is used below. A bad index or too many channels gives
        // the same error text as a bad rate.
        if (!IsFormatSupported(ARequest))
        {
            AError = QStringLiteral("Invalid sample rate");
            return nullptr;
        }
        const TFakeAudioDevice& d = FDevices[std::size_t(ARequest.DeviceIndex)];
        // The format check has passed by now, so this is a device that claims support and still
        // fails to open.
        if (d.RefuseOpen)
        {
            AError = QStringLiteral("Device unavailable");
            return nullptr;
        }
        {
            std::lock_guard lock(FWorld->FLock);
            // Recorded after both refusals, so LastOpenedRate reports rates that were really
            // opened.
            FWorld->FLastRate[d.Name] = ARequest.SampleRate;
        }
        return std::make_unique<TFakeAudioWorld::TStream>(FWorld, d, ARequest, ASink);
    }

private:
    std::shared_ptr<TFakeAudioWorld> FWorld;
    std::vector<TFakeAudioDevice> FDevices;
    int FDefaultIn = -1;
    int FDefaultOut = -1;
};

std::shared_ptr<TFakeAudioWorld> TFakeAudioWorld::Create()
{
    return std::shared_ptr<TFakeAudioWorld>(new TFakeAudioWorld());
}

TFakeAudioWorld::~TFakeAudioWorld()
{
    // Joins the clock thread while the members it uses still exist; destroying a joinable
    // std::thread would end the program.
    SetRealtime(false);
}

void TFakeAudioWorld::SetDevices(std::vector<TFakeAudioDevice> ADevices, int ADefaultInput, int ADefaultOutput)
{
    std::lock_guard lock(FLock);
    FDevices = std::move(ADevices);
    FDefaultInput = ADefaultInput;
    FDefaultOutput = ADefaultOutput;
    // Vanished devices come back with a new list, even under their old names.
    FGone.clear();
}

std::vector<TFakeAudioDevice> TFakeAudioWorld::StandardDevices()
{
    std::vector<TFakeAudioDevice> d(7);
    d[0].Name = QStringLiteral("Fake Mic");
    d[0].OutputChannels = 0;
    d[1].Name = QStringLiteral("  USB Audio CODEC: Line In and Speaker Out (hw:2,0)  "); // over 31 characters
    d[2].Name = QStringLiteral("Only 48k Card");
    d[2].Rates = {48000};
    d[3].Name = QStringLiteral("Busy Card");
    d[3].RefuseOpen = true;
    d[4].Name = QStringLiteral("Vanishing Headset");
    // One second of audio at the device's single rate.
    d[4].VanishAfterFrames = 48000;
    d[4].Rates = {48000};
    d[5].Name = QStringLiteral("   ");
    d[6].Name = QStringLiteral("Unreadable");
    d[6].UnreadableCaps = true;
    return d;
}

std::unique_ptr<IAudioBackend> TFakeAudioWorld::MakeBackend()
{
    // The new backend lists no devices until its Initialize runs. The world must be owned by a
    // shared_ptr, as Create provides.
    return std::make_unique<TFakeAudioBackend>(shared_from_this());
}

void TFakeAudioWorld::SetSignal(const QString& ADevice, TFakeSignal ASignal)
{
    std::lock_guard lock(FLock);
    FSignals[ADevice] = std::move(ASignal);
}

void TFakeAudioWorld::PumpFrames(std::int64_t AFrames, int AChunk)
{
    std::lock_guard lock(FLock);
    // The loop walks a copy, so it does not depend on the list staying the same while sinks are
    // called.
    const std::vector<TStream*> streams = FStreams;
    // A chunk of 0 would look like a vanished device in Run, so it is raised to 1.
    for (TStream* s : streams)
        s->Run(AFrames, std::max(1, AChunk));
}

void TFakeAudioWorld::PumpMs(int AMs)
{
    std::lock_guard lock(FLock);
    const std::vector<TStream*> streams = FStreams;
    for (TStream* s : streams)
    {
        // The fraction left over is carried to the next call, so rates stay exact over time: at
        // 11025 Hz, 10 ms is 110.25 frames, giving 110 three times and then 111.
        const double exact = double(s->Request.SampleRate) * AMs / 1000.0 + s->Carry;
        const auto frames = std::int64_t(exact);
        s->Carry = exact - double(frames);
        s->Run(frames, 480);
    }
}

void TFakeAudioWorld::SetRealtime(bool AOn)
{
    {
        std::lock_guard lock(FClockLock);
        // A repeated call changes nothing, so a second clock thread is not started over a running
        // one.
        if (FRealtime == AOn)
            return;
        FRealtime = AOn;
    }
    FClockCv.notify_all();
    if (!AOn)
    {
        // Joined after the lock is released, since the thread needs it to leave its wait. A sink
        // called from the clock thread must not switch realtime off, as the thread would wait for
        // itself.
        if (FClock.joinable())
            FClock.join();
        return;
    }
    FClock = std::thread([this] {
        auto next = std::chrono::steady_clock::now();
        std::unique_lock lock(FClockLock);
        while (FRealtime)
        {
            // Deadlines step from the start time and not from the end of the last pump, so delays
            // do not add up; after a slow pump the missed ticks follow at once.
            next += std::chrono::milliseconds(10);
            if (FClockCv.wait_until(lock, next, [this] { return !FRealtime; }))
                break;
            // Released while pumping, so SetRealtime can clear the flag meanwhile and this lock is
            // not held together with the world's.
            lock.unlock();
            PumpMs(10);
            lock.lock();
        }
    });
}

std::vector<std::int16_t> TFakeAudioWorld::Played(const QString& ADevice) const
{
    std::lock_guard lock(FLock);
    auto it = FPlayed.find(ADevice);
    return it == FPlayed.end() ? std::vector<std::int16_t>{} : it->second;
}

int TFakeAudioWorld::PlayedRate(const QString& ADevice) const
{
    std::lock_guard lock(FLock);
    auto it = FPlayedRate.find(ADevice);
    return it == FPlayedRate.end() ? 0 : it->second;
}

void TFakeAudioWorld::ClearPlayed()
{
    std::lock_guard lock(FLock);
    // The recorded rates are kept, so PlayedRate still answers after this.
    FPlayed.clear();
}

int TFakeAudioWorld::OpenStreamCount() const
{
    std::lock_guard lock(FLock);
    // Counts streams started and not yet stopped, including one whose device has vanished.
    return int(FStreams.size());
}

int TFakeAudioWorld::InitializeCount() const
{
    std::lock_guard lock(FLock);
    return FInitCount;
}

int TFakeAudioWorld::LastOpenedRate(const QString& ADevice) const
{
    std::lock_guard lock(FLock);
    auto it = FLastRate.find(ADevice);
    return it == FLastRate.end() ? 0 : it->second;
}

} // namespace Support
