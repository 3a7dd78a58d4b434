/*
 * Opens sound streams on a backend and carries 16-bit samples between its audio thread and the
 * caller. Captured frames pass from the callback through a ring into a pending buffer, where Read
 * takes them; written frames pass through the ring to the callback. The ring holds the device's
 * rate in both directions, so conversion happens on the caller's side of it. Each callback signals
 * an eventfd on which a waiting caller sleeps. The system and its streams share one core, and the
 * backend is restarted to refresh its device list only while no stream is counted open.
 */
#include "Base.Audio.h"

#include "Base.Audio.PortAudio.h"
#include "Base.AudioRing.h"
#include "Dsp.RateConverter.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace Base::Audio {

// Held by shared pointer from the system and from each stream, so the backend stays initialized
// until the last of them is gone, even when a stream outlives its TAudioSystem.
struct TAudioSystem::TCore
{
    std::mutex Lock;
    std::unique_ptr<IAudioBackend> Backend;
    bool Initialized = false;
    std::string InitError;
    // Changed under Lock, but atomic so that OpenStreamCount can read it without waiting for a
    // slow open or device scan.
    std::atomic<int> OpenStreams{0};

    ~TCore()
    {
        if (Initialized)
            Backend->Terminate();
    }

    // The caller holds Lock and has made sure that no stream is open, because terminating the
    // backend would pull it from under a running stream. A failed start leaves Initialized false,
    // so the next call skips Terminate and simply tries again.
    void InitializeLocked()
    {
        if (Initialized)
            Backend->Terminate();
        std::string error;
        Initialized = Backend->Initialize(error);
        InitError = Initialized ? std::string() : error;
    }
};

namespace {

int ChannelsOf(const TBackendDeviceInfo& AInfo, TAudioDirection ADirection)
{
    return ADirection == TAudioDirection::adCapture ? AInfo.MaxInputChannels : AInfo.MaxOutputChannels;
}

// The range covers tab, line feed, vertical tab, form feed and carriage return. Plain comparisons
// keep the result independent of the locale and leave the bytes of multi-byte UTF-8 characters
// alone, whether char is signed or not.
bool IsSpace(char AChar)
{
    return AChar == ' ' || (AChar >= '\t' && AChar <= '\r');
}

std::string Trimmed(std::string_view AText)
{
    while (!AText.empty() && IsSpace(AText.front()))
        AText.remove_prefix(1);
    while (!AText.empty() && IsSpace(AText.back()))
        AText.remove_suffix(1);
    return std::string(AText);
}

// Bytes outside A to Z must match exactly, so accented letters in UTF-8 names are compared with
// their case.
bool EqualsIgnoringAsciiCase(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (std::size_t i = 0; i < A.size(); ++i) {
        auto lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
        if (lower(A[i]) != lower(B[i]))
            return false;
    }
    return true;
}

// Deadlines are counted on the steady clock, so setting the system time neither shortens nor
// stretches a wait.
std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// One stream's state, split between two threads. The audio thread touches the ring, the atomics,
// Channels and WakeFd; the remaining fields belong to the caller's thread and have no lock.
struct TAudioStream::TImpl final : IAudioStreamSink
{
    TImpl(std::shared_ptr<TAudioSystem::TCore> ACore, std::size_t ARingSamples, int AChannels)
        : Core(std::move(ACore)), Ring(ARingSamples), Channels(AChannels)
    {
        // Non-blocking, so that neither the audio thread's write nor the caller's read can hang on
        // the descriptor.
        WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }

    ~TImpl() override
    {
        if (WakeFd >= 0)
            ::close(WakeFd);
    }

    // --- audio thread side: only the ring, atomics and one write() to the eventfd.
    void CaptureFrames(const std::int16_t* AFrames, unsigned long AFrameCount) noexcept override
    {
        const std::size_t want = std::size_t(AFrameCount) * std::size_t(Channels);
        std::size_t room = Ring.Room();
        // Room is cut to whole frames: with two channels and room for 5 samples, 4 are pushed. An
        // odd sample would swap left and right for everything after it.
        room -= room % std::size_t(Channels);
        const std::size_t pushed = Ring.Push(AFrames, std::min(want, room));
        // A full ring drops the newest frames and keeps the older ones, since the audio thread
        // cannot wait for the reader.
        if (pushed < want)
            Overruns.fetch_add((want - pushed) / std::size_t(Channels), std::memory_order_relaxed);
        Wake();
    }

    void PlaybackFrames(std::int16_t* AFrames, unsigned long AFrameCount) noexcept override
    {
        const std::size_t want = std::size_t(AFrameCount) * std::size_t(Channels);
        std::size_t have = Ring.Available();
        have -= have % std::size_t(Channels);
        const std::size_t got = Ring.Pop(AFrames, std::min(want, have));
        if (got < want)
        {
            // The device plays whatever is in the buffer, so the part the ring could not fill is
            // set to silence. With 480 mono frames wanted and 300 queued, 180 zeros follow and
            // Underruns grows by 180.
            std::memset(AFrames + got, 0, (want - got) * sizeof(std::int16_t));
            Underruns.fetch_add((want - got) / std::size_t(Channels), std::memory_order_relaxed);
        }
        Wake();
    }

    void StreamFailed() noexcept override
    {
        // The callback sets just the flag; the text is composed later in CheckAlive, because
        // building a string may allocate.
        Failed.store(true, std::memory_order_release);
        Wake();
    }

    void Wake() noexcept
    {
        const std::uint64_t one = 1;
        // The eventfd adds up the writes until they are read, so a signal sent before the caller
        // starts to poll is not lost. A write refused because the counter is full does no harm:
        // the descriptor is readable already.
        [[maybe_unused]] const ssize_t n = ::write(WakeFd, &one, sizeof(one));
    }

    // --- caller's side.
    bool CheckAlive()
    {
        if (Closed)
        {
            Error = "The sound stream is closed.";
            return false;
        }
        // The stream is asked as well as the flag, so a device that ended without calling
        // StreamFailed is noticed too. The finding is stored in Failed, which makes it permanent
        // and visible to HasFailed.
        if (Failed.load(std::memory_order_acquire) || !Stream || !Stream->IsAlive())
        {
            Failed.store(true, std::memory_order_release);
            // Later checks keep the text of the first failure.
            if (Error.empty())
                Error = "The sound device \"" + DeviceName + "\" stopped or was removed.";
            return false;
        }
        return true;
    }

    // Waits for the audio thread's next wake-up, at most AMs.
    void WaitMs(std::int64_t AMs)
    {
        pollfd p{WakeFd, POLLIN, 0};
        // Callers pass a positive time, as poll takes a negative one for an endless wait. The cap
        // keeps the value within int; a wait cut short by it is harmless, because each caller
        // loops until its own deadline.
        if (::poll(&p, 1, int(std::min<std::int64_t>(AMs, 60000))) > 0)
        {
            std::uint64_t value = 0;
            // One read sets the counter back to zero, merging several callbacks into one wake-up.
            // Callers therefore look at the ring again instead of counting signals.
            [[maybe_unused]] const ssize_t n = ::read(WakeFd, &value, sizeof(value));
        }
    }

    // Samples before PendingHead were already read; advancing the head spares Read from moving the
    // rest on each call.
    std::size_t PendingSamples() const { return Pending.size() - PendingHead; }

    // Moves what the ring holds into Pending, converting the rate on the way.
    bool PullFromRing()
    {
        std::size_t got = Ring.Available();
        got -= got % std::size_t(Channels);
        got = std::min(got, DeviceBuf.size());
        if (got == 0)
            return false;
        Ring.Pop(DeviceBuf.data(), got);
        // The read part is erased once it makes up at least half of the buffer: with 1000 samples
        // it goes at a head of 500, not at 400. No more samples are moved than were read, and the
        // buffer does not grow without end.
        if (PendingHead > 0 && PendingHead * 2 >= Pending.size())
        {
            Pending.erase(Pending.begin(), Pending.begin() + std::ptrdiff_t(PendingHead));
            PendingHead = 0;
        }
        if (!Converter)
        {
            Pending.insert(Pending.end(), DeviceBuf.begin(), DeviceBuf.begin() + std::ptrdiff_t(got));
            return true;
        }
        Convert(DeviceBuf.data(), got / std::size_t(Channels), Pending);
        return true;
    }

    // Runs AFrames frames through the rate converter and appends its output to AOut.
    void Convert(const std::int16_t* AIn, std::size_t AFrames, std::vector<std::int16_t>& AOut)
    {
        const std::size_t channels = std::size_t(Channels);
        std::size_t consumed = 0;
        while (consumed < AFrames)
        {
            // One step may take just part of the input when ConvBuf fills up, so the rest is
            // offered again from where the step stopped.
            const auto step = Converter->Process(
                std::span<const std::int16_t>(AIn + consumed * channels, (AFrames - consumed) * channels), ConvBuf);
            AOut.insert(AOut.end(), ConvBuf.begin(), ConvBuf.begin() + std::ptrdiff_t(step.OutFrames * channels));
            consumed += step.InFrames;
            // A step that neither takes nor gives anything would repeat forever.
            if (step.InFrames == 0 && step.OutFrames == 0)
                break;
        }
    }

    // Declared first and so destroyed last: the backend must still exist while Stream is being
    // destroyed.
    std::shared_ptr<TAudioSystem::TCore> Core;
    TSampleRing Ring;
    const int Channels;
    int WakeFd = -1;
    std::atomic<bool> Failed{false};
    std::atomic<std::uint64_t> Overruns{0};
    std::atomic<std::uint64_t> Underruns{0};
    std::unique_ptr<IAudioBackendStream> Stream;
    std::unique_ptr<Dsp::TRateConverter<std::int16_t>> Converter; // null: the device runs the caller's rate
    bool Closed = false;
    std::string Error;
    std::string DeviceName;
    std::vector<std::int16_t> DeviceBuf; // one ring's worth, device rate
    std::vector<std::int16_t> ConvBuf;   // converter output, caller's rate
    std::vector<std::int16_t> Pending;   // capture: converted frames not yet read
    std::size_t PendingHead = 0;
    std::vector<std::int16_t> WriteBuf;  // playback: converted frames to push
};

// ---------------------------------------------------------------- TAudioSystem

TAudioSystem::TAudioSystem(std::unique_ptr<IAudioBackend> ABackend) : FCore(std::make_shared<TCore>())
{
    FCore->Backend = std::move(ABackend);
    std::lock_guard lock(FCore->Lock);
    FCore->InitializeLocked();
}

TAudioSystem::~TAudioSystem() = default;

std::unique_ptr<TAudioSystem> TAudioSystem::CreateDefault()
{
    return std::make_unique<TAudioSystem>(CreatePortAudioBackend());
}

bool TAudioSystem::IsAvailable() const
{
    std::lock_guard lock(FCore->Lock);
    return FCore->Initialized;
}

std::string TAudioSystem::InitError() const
{
    std::lock_guard lock(FCore->Lock);
    return FCore->InitError;
}

std::vector<TAudioDeviceItem> TAudioSystem::EnumerateDevices(TAudioDirection ADirection)
{
    std::lock_guard lock(FCore->Lock);
    // The backend's list is fixed at its start, so a restart is what makes newly plugged devices
    // appear. It also gives a backend that failed earlier another chance.
    if (FCore->OpenStreams.load() == 0)
        FCore->InitializeLocked();
    std::vector<TAudioDeviceItem> list;
    if (!FCore->Initialized)
        return list;
    const int count = FCore->Backend->DeviceCount();
    for (int i = 0; i < count; ++i)
    {
        const std::optional<TBackendDeviceInfo> info = FCore->Backend->DeviceInfo(i);
        if (!info || ChannelsOf(*info, ADirection) <= 0)
            continue;
        std::string name = Trimmed(info->Name);
        if (name.empty())
            continue;
        // The id is the backend's index, gaps included, because OpenStream hands it straight back
        // to the backend. It refers to the list as read now and may mean another device after a
        // restart.
        list.push_back({i, std::move(name)});
    }
    return list;
}

std::optional<std::int32_t> TAudioSystem::FindDeviceIdByName(TAudioDirection ADirection, const std::string& AName)
{
    const std::string wanted = Trimmed(AName);
    if (wanted.empty())
        return std::nullopt;
    // EnumerateDevices takes the lock itself; holding it here would deadlock, as the mutex is not
    // recursive. The search can also restart the backend when no stream is open.
    for (const TAudioDeviceItem& item : EnumerateDevices(ADirection))
        if (EqualsIgnoringAsciiCase(item.DisplayName, wanted))
            return item.DeviceId;
    return std::nullopt;
}

bool TAudioSystem::Rescan(std::string& AError)
{
    std::lock_guard lock(FCore->Lock);
    if (FCore->OpenStreams.load() > 0)
    {
        AError = "The sound device list cannot be read again while a sound stream is open.";
        return false;
    }
    FCore->InitializeLocked();
    AError = FCore->InitError;
    return FCore->Initialized;
}

int TAudioSystem::OpenStreamCount() const
{
    return FCore->OpenStreams.load();
}

std::unique_ptr<TAudioStream> TAudioSystem::OpenStream(const TAudioStreamRequest& ARequest, std::string& AError)
{
    if (ARequest.DeviceId < -1)
    {
        AError = "Device id " + std::to_string(ARequest.DeviceId) + " is a built-in simulator, not a sound device.";
        return nullptr;
    }
    if (ARequest.Channels < 1 || ARequest.Channels > 2 || ARequest.SampleRate < 1000 || ARequest.SampleRate > 384000)
    {
        AError = "Unsupported sound format: " + std::to_string(ARequest.SampleRate) + " Hz, " +
                 std::to_string(ARequest.Channels) + " channels.";
        return nullptr;
    }

    std::lock_guard lock(FCore->Lock);
    if (!FCore->Initialized)
    {
        AError = "The sound system is not available: " + FCore->InitError;
        return nullptr;
    }
    IAudioBackend& backend = *FCore->Backend;
    const int index = ARequest.DeviceId == -1 ? backend.DefaultDevice(ARequest.Direction) : ARequest.DeviceId;
    const std::string kind = ARequest.Direction == TAudioDirection::adCapture ? "input" : "output";
    if (index < 0)
    {
        AError = "There is no default sound " + kind + " device.";
        return nullptr;
    }
    // The index may come from an older, longer list, so it is checked against the present count
    // before the backend is asked about it.
    const std::optional<TBackendDeviceInfo> info = index < backend.DeviceCount() ? backend.DeviceInfo(index)
                                                                                 : std::nullopt;
    if (!info || ChannelsOf(*info, ARequest.Direction) <= 0)
    {
        AError = "Sound " + kind + " device " + std::to_string(index) + " does not exist.";
        return nullptr;
    }
    const std::string name = Trimmed(info->Name);

    // The buffer size stays 0 while formats are tried, since it depends on the rate that is
    // finally chosen.
    TBackendStreamRequest request{index, ARequest.Direction, ARequest.Channels, ARequest.SampleRate, 0,
                                  std::max(0, ARequest.LatencyMs)};
    if (!backend.IsFormatSupported(request))
    {
        // The device's own rate, then the two rates every card offers.
        bool found = false;
        for (const int rate : {int(info->DefaultSampleRate), 48000, 44100})
        {
            // The caller's rate was just refused, and a default rate below 1 Hz is no candidate.
            if (rate <= 0 || rate == ARequest.SampleRate)
                continue;
            request.SampleRate = rate;
            if (backend.IsFormatSupported(request))
            {
                found = true;
                break;
            }
        }
        if (!found)
        {
            AError = "The sound device \"" + name + "\" cannot run 16-bit audio with " +
                     std::to_string(ARequest.Channels) + " channel(s).";
            return nullptr;
        }
    }
    const int deviceRate = request.SampleRate;
    // Device frames per caller's frame: a caller at 16000 Hz on a device at 48000 Hz gives 3, so a
    // block of 320 frames becomes a device buffer of 960.
    const double ratio = double(deviceRate) / double(ARequest.SampleRate);
    const int block = std::max(1, ARequest.FramesPerBlock);
    const int deviceBlock = ARequest.DeviceFramesPerBuffer > 0 ? ARequest.DeviceFramesPerBuffer : block;
    request.FramesPerBuffer = int(double(deviceBlock) * ratio + 0.5);

    // Sized in device frames: 320 frames, 6 blocks and a ratio of 3 give 5761. At least two blocks
    // and 4096 frames are kept, so tiny requests still leave slack for a late caller.
    const std::size_t ringFrames =
        std::max<std::size_t>(4096, std::size_t(double(block) * double(std::max(2, ARequest.BlockCount)) * ratio) + 1);
    auto impl = std::make_unique<TAudioStream::TImpl>(FCore, ringFrames * std::size_t(ARequest.Channels),
                                                      ARequest.Channels);
    if (impl->WakeFd < 0)
    {
        AError = "Cannot create the wake-up of a sound stream.";
        return nullptr;
    }
    impl->DeviceName = name;
    impl->DeviceBuf.assign(impl->Ring.Capacity(), 0);
    if (deviceRate != ARequest.SampleRate)
    {
        const bool capture = ARequest.Direction == TAudioDirection::adCapture;
        // Capture converts from the device's rate to the caller's, playback the other way round.
        impl->Converter = std::make_unique<Dsp::TRateConverter<std::int16_t>>(
            capture ? deviceRate : ARequest.SampleRate, capture ? ARequest.SampleRate : deviceRate,
            unsigned(ARequest.Channels));
        if (!impl->Converter->IsValid())
        {
            AError = "Cannot convert the sound rate: " + impl->Converter->ErrorText();
            return nullptr;
        }
        // Room for the converter's output of one ring's worth of input, and more.
        const double outRatio = capture ? 1.0 / ratio : ratio;
        impl->ConvBuf.assign(std::size_t(double(impl->Ring.Capacity()) * outRatio) + 1024u * 2u, 0);
    }

    std::string error;
    // The backend keeps a plain pointer to the sink. It stays valid when the unique_ptr moves into
    // the TAudioStream, because the object itself does not move.
    impl->Stream = backend.OpenStream(request, impl.get(), error);
    if (!impl->Stream)
    {
        AError = "Cannot open the sound device \"" + name + "\": " + error;
        return nullptr;
    }
    // Callbacks may arrive before Start returns, so the ring, the wake-up and the buffers are all
    // ready by now.
    if (!impl->Stream->Start(error))
    {
        // The stream goes first, because the destructor of TImpl closes WakeFd before its members
        // are destroyed, and a callback still running would write to a closed descriptor.
        impl->Stream.reset();
        AError = "Cannot start the sound device \"" + name + "\": " + error;
        return nullptr;
    }
    // Counted while the lock is still held, so no rescan can restart the backend between the start
    // and the count.
    FCore->OpenStreams.fetch_add(1);
    return std::unique_ptr<TAudioStream>(
        new TAudioStream(std::move(impl), ARequest.Direction, ARequest.SampleRate, deviceRate, ARequest.Channels));
}

// ---------------------------------------------------------------- TAudioStream

TAudioStream::TAudioStream(std::unique_ptr<TImpl> AImpl, TAudioDirection ADirection, int ARate, int ADeviceRate,
                           int AChannels)
    : FImpl(std::move(AImpl)), FDirection(ADirection), FRate(ARate), FDeviceRate(ADeviceRate), FChannels(AChannels)
{
}

TAudioStream::~TAudioStream()
{
    Close();
}

// May be called repeatedly, and the destructor calls it too; Closed makes sure that the count
// drops once per stream.
void TAudioStream::Close()
{
    if (FImpl->Closed)
        return;
    FImpl->Closed = true;
    std::lock_guard lock(FImpl->Core->Lock);
    if (FImpl->Stream)
    {
        FImpl->Stream->Stop();
        FImpl->Stream.reset();
    }
    // Lowered after the stream is destroyed and under the same lock, so a rescan that sees zero
    // finds nothing left running.
    FImpl->Core->OpenStreams.fetch_sub(1);
}

// Buffered frames are served before the stream's state is checked, so what a device delivered
// before it failed can still be read. A request larger than the ring works as well, because
// Pending collects the samples while waiting.
TAudioIoResult TAudioStream::Read(std::int16_t* ADest, int AFrames, int ATimeoutMs)
{
    if (FDirection != TAudioDirection::adCapture || AFrames < 0)
        return TAudioIoResult::airError;
    TImpl& s = *FImpl;
    const std::size_t need = std::size_t(AFrames) * std::size_t(FChannels);
    // Fixed once, so wake-ups that bring too few frames do not prolong the wait. A time-out of 0
    // takes what is there and returns without sleeping.
    const std::int64_t deadline = NowMs() + std::max(0, ATimeoutMs);
    for (;;)
    {
        if (s.PendingSamples() >= need)
        {
            std::memcpy(ADest, s.Pending.data() + s.PendingHead, need * sizeof(std::int16_t));
            s.PendingHead += need;
            return TAudioIoResult::airOk;
        }
        if (s.PullFromRing())
            continue;
        if (!s.CheckAlive())
            return TAudioIoResult::airError;
        const std::int64_t left = deadline - NowMs();
        // Samples gathered so far stay in Pending: if 200 of 320 mono frames had come, the next
        // call needs 120 more.
        if (left <= 0)
            return TAudioIoResult::airTimeout;
        s.WaitMs(left);
    }
}

TAudioIoResult TAudioStream::Write(const std::int16_t* ASrc, int AFrames, int ATimeoutMs, int* AWritten)
{
    if (AWritten)
        *AWritten = 0;
    if (FDirection != TAudioDirection::adPlayback || AFrames < 0)
        return TAudioIoResult::airError;
    TImpl& s = *FImpl;
    if (!s.CheckAlive())
        return TAudioIoResult::airError;
    const std::int16_t* data = ASrc;
    std::size_t total = std::size_t(AFrames) * std::size_t(FChannels);
    // The whole block is converted once, before any waiting, because the converter carries state
    // from block to block. It may hold everything back at first; total is then 0 and the call
    // succeeds at once.
    if (s.Converter)
    {
        s.WriteBuf.clear();
        s.Convert(ASrc, std::size_t(AFrames), s.WriteBuf);
        data = s.WriteBuf.data();
        total = s.WriteBuf.size();
    }
    const std::int64_t deadline = NowMs() + std::max(0, ATimeoutMs);
    std::size_t pushed = 0;
    for (;;)
    {
        std::size_t room = s.Ring.Room();
        room -= room % std::size_t(FChannels);
        // Blocks larger than the free room go in piece by piece as callbacks empty the ring, each
        // piece in whole frames.
        pushed += s.Ring.Push(data + pushed, std::min(total - pushed, room));
        if (pushed >= total)
        {
            if (AWritten)
                *AWritten = AFrames;
            return TAudioIoResult::airOk;
        }
        if (!s.CheckAlive())
            return TAudioIoResult::airError;
        const std::int64_t left = deadline - NowMs();
        if (left <= 0)
        {
            // Samples pushed are scaled back to the caller's frames: 480 of 960 converted mono
            // samples from a block of 320 count as 160 written.
            if (AWritten)
                *AWritten = total ? int(double(AFrames) * double(pushed) / double(total)) : 0;
            return TAudioIoResult::airTimeout;
        }
        s.WaitMs(left);
    }
}

TAudioIoResult TAudioStream::WaitForQueuedAtMost(int AFrames, int ATimeoutMs)
{
    if (FDirection != TAudioDirection::adPlayback)
        return TAudioIoResult::airError;
    const std::int64_t deadline = NowMs() + std::max(0, ATimeoutMs);
    for (;;)
    {
        // Each playback callback wakes this loop to count again. A negative AFrames can't be
        // reached, so it ends in a time-out or an error.
        if (QueuedFrames() <= AFrames)
            return TAudioIoResult::airOk;
        if (!FImpl->CheckAlive())
            return TAudioIoResult::airError;
        const std::int64_t left = deadline - NowMs();
        if (left <= 0)
            return TAudioIoResult::airTimeout;
        FImpl->WaitMs(left);
    }
}

int TAudioStream::QueuedFrames() const
{
    const double frames = double(FImpl->Ring.Available()) / double(FChannels);
    // The ring counts device frames: 2880 at 48000 Hz are 960 for a caller at 16000 Hz. Fractions
    // are cut off.
    return int(frames * double(FRate) / double(FDeviceRate));
}

int TAudioStream::DeviceLatencyMs() const
{
    return FImpl->Stream ? int(std::lround(FImpl->Stream->LatencySeconds() * 1000)) : 0;
}

double TAudioStream::DelayNowMs() const
{
    const bool capture = FDirection == TAudioDirection::adCapture;
    // Playback reads the ring directly at the device's rate, which avoids the rounding to whole
    // frames in QueuedFrames.
    const double streamMs = capture ? double(BufferedFrames()) * 1000.0 / double(FRate)
                                    : double(FImpl->Ring.Available()) / double(FChannels) * 1000.0 / double(FDeviceRate);
    if (FImpl->Closed || !FImpl->Stream)
        return streamMs;
    const double edge = FImpl->Stream->DeviceEdgeSeconds();
    if (edge < 0)
        return streamMs + FImpl->Stream->LatencySeconds() * 1000.0;
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // Playback: what the ring holds follows the device's queue, which ends at the edge
    // (or now, when the device ran dry). Capture: the newest frame is as old as the
    // time since the edge, and the unread ones before it are older still.
    const double deviceMs = (capture ? now - edge : edge - now) * 1000.0;
    // With 100 ms in the ring and an edge 30 ms ahead, playback gives 130 ms. An edge already
    // passed would count negative and is taken as 0.
    return streamMs + std::max(0.0, deviceMs);
}

int TAudioStream::BufferedFrames() const
{
    if (FDirection != TAudioDirection::adCapture)
        return 0;
    const double pending = double(FImpl->PendingSamples()) / double(FChannels);
    const double ring = double(FImpl->Ring.Available()) / double(FChannels) * double(FRate) / double(FDeviceRate);
    // What the rate converter holds back is captured too.
    const double converting = FImpl->Converter ? FImpl->Converter->Delay() : 0.0;
    // All three parts are in the caller's frames: 160 pending, 960 in the ring at three times the
    // rate and 10.4 in the converter give 490.
    return int(pending + ring + converting + 0.5);
}

std::uint64_t TAudioStream::OverrunFrames() const
{
    return FImpl->Overruns.load(std::memory_order_relaxed);
}

std::uint64_t TAudioStream::UnderrunFrames() const
{
    return FImpl->Underruns.load(std::memory_order_relaxed);
}

bool TAudioStream::HasFailed() const
{
    // Set by the audio thread or by a check during a read, write or wait; closing a healthy stream
    // does not set it.
    return FImpl->Failed.load(std::memory_order_acquire);
}

std::string TAudioStream::ErrorText() const
{
    // Filled on the caller's thread when an operation notices the failure, so it can still be
    // empty just after HasFailed turns true. Calls in the wrong direction leave it unchanged.
    return FImpl->Error;
}

} // namespace Base::Audio
