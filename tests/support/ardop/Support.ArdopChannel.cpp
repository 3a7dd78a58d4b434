/*
 * Simulates the sound cards of two linked stations and the path between them, pulled along by
 * virtual time. A backend opens streams that register themselves in the channel on Start. Advance
 * then runs one path per direction: it pulls frames from the sender's playback sink, resamples,
 * shifts, delays and adds noise, and pushes the result into the other station's capture sink. The
 * clock makes its joined threads take turns. The last one to fall asleep moves time on and runs
 * the hook, so audio is in place before the sleepers wake. SetPath belongs before the first
 * Advance, and Join before the threads start sleeping.
 */
#include "Support.ArdopChannel.h"

#include "ardop_context.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>

namespace Support {

namespace {

constexpr double KPi = 3.14159265358979323846;

// Gaussian samples from a fixed generator, so one seed gives the same noise on every
// library (std::normal_distribution's algorithm is the library's choice).
class TGauss
{
public:
    explicit TGauss(std::uint64_t ASeed) : FGen(ASeed) {}
    double Next()
    {
        if (FHave) {
            FHave = false;
            return FSpare;
        }
        // Uniform can return 0, whose logarithm is minus infinity, so such draws are repeated.
        double u1;
        do
            u1 = Uniform();
        while (u1 <= 0.0);
        const double u2 = Uniform();
        const double r = std::sqrt(-2.0 * std::log(u1));
        FSpare = r * std::sin(2.0 * KPi * u2);
        FHave = true;
        return r * std::cos(2.0 * KPi * u2);
    }

private:
    // The top 53 bits of the generator divided by 2^53 fill a double's mantissa exactly, giving
    // values from 0 up to but excluding 1.
    double Uniform() { return double(FGen() >> 11) * (1.0 / 9007199254740992.0); }
    std::mt19937_64 FGen;
    bool FHave = false;
    double FSpare = 0;
};

} // namespace

// Everything one direction remembers between calls. HistoryBase plus the size of History equals
// InCount after each RunPath, so audio continues without a seam however the test slices its
// Advance calls.
struct TTwoStationChannel::TPathState
{
    explicit TPathState(const TChannelPath& APath) : Path(APath), Noise(APath.Seed)
    {
        // Input frames consumed per output frame: at 100 ppm it is 1.0001, so output frame 10000
        // reads input position 10001.
        Ratio = 1.0 + APath.DriftPpm * 1e-6;
        // White noise at 12000 samples per second spreads over 6000 Hz, twice the 3 kHz the ratio
        // refers to, hence the factor 2. At 10 dB the variance is 0.2 times the signal power.
        if (APath.SnrDb)
            Sigma = std::sqrt(2.0 * APath.SignalRms * APath.SignalRms / std::pow(10.0, *APath.SnrDb / 10.0));
        Shift = APath.OffsetHz != 0;
        if (Shift) {
            // A windowed Hilbert transformer of 2M+1 taps (odd taps only).
            constexpr int m = KShifterDelay;
            Hilbert.assign(2 * m + 1, 0.0);
            for (int k = -m; k <= m; ++k) {
                // Even taps of an ideal Hilbert transformer are zero. As m is even, odd k land on
                // odd indexes, which is why RunPath steps through j = 1, 3, 5 and so on.
                if (k % 2 == 0)
                    continue;
                const double w = 0.42 + 0.5 * std::cos(KPi * k / (m + 1)) + 0.08 * std::cos(2 * KPi * k / (m + 1));
                Hilbert[std::size_t(k + m)] = 2.0 / (KPi * k) * w;
            }
            ShiftLine.assign(2 * m + 1, 0.0);
        }
        // The queue starts with as many zeros as it must delay. With an offset, 100 samples asked
        // for become 36 here plus 64 in the shifter; anything below 64 leaves the queue empty and
        // the total at 64.
        const int delay = std::max(0, APath.DelaySamples - (Shift ? KShifterDelay : 0));
        Delay.assign(std::size_t(delay), 0.0);
    }

    TChannelPath Path;
    TGauss Noise;
    double Ratio = 1.0;
    double Sigma = 0;
    bool Shift = false;
    std::vector<double> Hilbert, ShiftLine;
    std::size_t ShiftPos = 0;
    double Phase = 0;
    std::deque<double> Delay;
    // Input history for the drift's interpolation: History[0] is input frame HistoryBase.
    std::vector<double> History;
    std::uint64_t HistoryBase = 0;
    std::uint64_t InCount = 0;  // input frames taken from the sender
    std::uint64_t OutCount = 0; // output frames given to the receiver
};

// One opened device of one station. It shares ownership of the channel, while the channel holds a
// plain pointer that Stop, also run by the destructor, takes back.
struct TTwoStationChannel::TStream final : Base::Audio::IAudioBackendStream
{
    TStream(std::shared_ptr<TTwoStationChannel> AChannel, int AStation, int ADir, Base::Audio::IAudioStreamSink* ASink)
        : Channel(std::move(AChannel)), Station(AStation), Dir(ADir), Sink(ASink)
    {
    }
    ~TStream() override { Stop(); }
    bool Start(std::string&) override
    {
        // Audio reaches the sink from here on. A stream started later for the same station and
        // direction takes over the slot.
        std::lock_guard lock(Channel->FLock);
        Channel->FStreams[Station][Dir] = this;
        return true;
    }
    void Stop() noexcept override
    {
        // Advance holds this lock while it calls sinks, so once Stop returns no callback is
        // running or will follow. For the same reason a sink must not stop its stream from inside
        // a callback.
        std::lock_guard lock(Channel->FLock);
        // A stream that has been replaced must not clear its successor's entry.
        if (Channel->FStreams[Station][Dir] == this)
            Channel->FStreams[Station][Dir] = nullptr;
    }
    bool IsAlive() const noexcept override { return Alive.load(); }

    std::shared_ptr<TTwoStationChannel> Channel;
    int Station, Dir;
    Base::Audio::IAudioStreamSink* Sink;
    // Cleared under the channel's lock, read by the stream's user without it.
    std::atomic<bool> Alive{true};
};

class TChannelBackend final : public Base::Audio::IAudioBackend
{
public:
    TChannelBackend(std::shared_ptr<TTwoStationChannel> AChannel, int AStation)
        : FChannel(std::move(AChannel)), FStation(AStation)
    {
    }
    bool Initialize(std::string&) override { return true; }
    void Terminate() noexcept override {}
    int DeviceCount() const override { return 2; }
    std::optional<Base::Audio::TBackendDeviceInfo> DeviceInfo(int AIndex) const override
    {
        if (AIndex < 0 || AIndex > 1)
            return std::nullopt;
        const std::string who = FStation == 0 ? "Station A " : "Station B ";
        Base::Audio::TBackendDeviceInfo i;
        i.Name = who + (AIndex == 0 ? "capture" : "playback");
        i.MaxInputChannels = AIndex == 0 ? 1 : 0;
        i.MaxOutputChannels = AIndex == 1 ? 1 : 0;
        i.DefaultSampleRate = KChannelRate;
        return i;
    }
    int DefaultDevice(Base::Audio::TAudioDirection ADirection) const override
    {
        return ADirection == Base::Audio::TAudioDirection::adCapture ? 0 : 1;
    }
    bool IsFormatSupported(const Base::Audio::TBackendStreamRequest& ARequest) const override
    {
        return ARequest.SampleRate == KChannelRate && ARequest.Channels == 1;
    }
    std::unique_ptr<Base::Audio::IAudioBackendStream> OpenStream(const Base::Audio::TBackendStreamRequest& ARequest,
                                                                 Base::Audio::IAudioStreamSink* ASink,
                                                                 std::string& AError) override
    {
        // The direction's number doubles as the device index and as the second index of FStreams,
        // so device 0 opens for capture and device 1 for playback.
        const int dir = ARequest.Direction == Base::Audio::TAudioDirection::adCapture ? 0 : 1;
        if (ARequest.DeviceIndex != dir) {
            AError = "wrong direction";
            return nullptr;
        }
        return std::make_unique<TTwoStationChannel::TStream>(FChannel, FStation, dir, ASink);
    }

private:
    std::shared_ptr<TTwoStationChannel> FChannel;
    int FStation;
};

std::shared_ptr<TTwoStationChannel> TTwoStationChannel::Create()
{
    // The constructor is private, which rules out make_shared. Shared ownership is required
    // because MakeBackend calls shared_from_this.
    return std::shared_ptr<TTwoStationChannel>(new TTwoStationChannel());
}

TTwoStationChannel::TTwoStationChannel()
{
    FPaths[0] = std::make_unique<TPathState>(TChannelPath{});
    FPaths[1] = std::make_unique<TPathState>(TChannelPath{});
}

TTwoStationChannel::~TTwoStationChannel() = default;

void TTwoStationChannel::SetPath(TStation AFrom, const TChannelPath& APath)
{
    std::lock_guard lock(FLock);
    // Replaces the whole state, so frame counters, filter memory and the noise sequence start
    // over.
    FPaths[AFrom] = std::make_unique<TPathState>(APath);
}

std::unique_ptr<Base::Audio::IAudioBackend> TTwoStationChannel::MakeBackend(TStation AStation)
{
    return std::make_unique<TChannelBackend>(shared_from_this(), int(AStation));
}

void TTwoStationChannel::FailPlayback(TStation AStation)
{
    std::lock_guard lock(FLock);
    if (TStream* s = FStreams[AStation][1]) {
        // Marked dead before the sink hears of it, so a sink that asks IsAlive gets the new
        // answer. With the slot emptied, RunPath sends silence for this station.
        s->Alive = false;
        s->Sink->StreamFailed();
        FStreams[AStation][1] = nullptr;
    }
}

std::uint64_t TTwoStationChannel::FramesMoved() const
{
    std::lock_guard lock(FLock);
    return FMoved;
}

void TTwoStationChannel::Advance(int AFrames)
{
    // RunPath computes the last output frame as an unsigned count minus one, so a block must hold
    // at least one frame.
    if (AFrames <= 0)
        return;
    std::lock_guard lock(FLock);
    RunPath(0, AFrames);
    RunPath(1, AFrames);
    FMoved += std::uint64_t(AFrames);
}

// Produces AFrames output frames of one direction. The caller holds the lock, which also guards
// the FIn and FOut buffers both directions share.
void TTwoStationChannel::RunPath(int AFrom, int AFrames)
{
    TPathState& p = *FPaths[AFrom];
    // The sender's sound card plays at its own clock: the frames the receiver's AFrames
    // span, and for the drift's cubic interpolation two more ahead.
    const bool drift = p.Ratio != 1.0;
    const std::uint64_t lastOut = p.OutCount + std::uint64_t(AFrames) - 1;
    const std::uint64_t needUpTo =
        drift ? std::uint64_t(std::floor(double(lastOut) * p.Ratio)) + 2 : lastOut; // inclusive
    // At 100 ppm a first block of 12000 frames needs input up to 12000 + 2, so 12003 frames are
    // taken; the next block takes 12001. A slow sender and a short block can make this 0.
    const std::uint64_t take = needUpTo + 1 > p.InCount ? needUpTo + 1 - p.InCount : 0;
    // Zeroed first, so a station without a playback stream is heard as silence while the counters
    // still move on.
    FIn.assign(take, 0);
    if (TStream* s = FStreams[AFrom][1]; s && take > 0)
        s->Sink->PlaybackFrames(FIn.data(), static_cast<unsigned long>(take));
    for (const std::int16_t v : FIn)
        p.History.push_back(double(v));
    p.InCount += take;

    FOut.resize(std::size_t(AFrames));
    for (int k = 0; k < AFrames; ++k) {
        const std::uint64_t n = p.OutCount + std::uint64_t(k);
        double x;
        if (!drift) {
            x = p.History[std::size_t(n - p.HistoryBase)];
        } else {
            const double pos = double(n) * p.Ratio;
            const auto i = std::int64_t(std::floor(pos));
            const double t = pos - double(i);
            // Positions outside the history read as 0, which covers the neighbour before the very
            // first frame.
            auto at = [&](std::int64_t AIdx) {
                const std::int64_t rel = AIdx - std::int64_t(p.HistoryBase);
                return rel < 0 || rel >= std::int64_t(p.History.size()) ? 0.0 : p.History[std::size_t(rel)];
            };
            const double xm = at(i - 1), x0 = at(i), x1 = at(i + 1), x2 = at(i + 2);
            // Catmull-Rom through the four neighbours.
            x = x0 + 0.5 * t * (x1 - xm + t * (2 * xm - 5 * x0 + 4 * x1 - x2 + t * (3 * (x0 - x1) + x2 - xm)));
        }
        if (p.Shift) {
            const std::size_t len = p.ShiftLine.size();
            p.ShiftLine[p.ShiftPos] = x;
            double im = 0;
            // ShiftLine holds the last 2M+1 inputs, newest at ShiftPos.
            for (std::size_t j = 1; j < len; j += 2)
                im += p.Hilbert[j] * p.ShiftLine[(p.ShiftPos + len - j) % len];
            // The real part is delayed by the filter's 64 samples to line up with the imaginary
            // part. Multiplying the pair by a rotating phase then moves all frequencies by
            // OffsetHz without a mirror image; 30 Hz is one turn in 400 samples.
            const double re = p.ShiftLine[(p.ShiftPos + len - KShifterDelay) % len];
            p.ShiftPos = (p.ShiftPos + 1) % len;
            x = re * std::cos(p.Phase) - im * std::sin(p.Phase);
            p.Phase += 2 * KPi * p.Path.OffsetHz / KChannelRate;
            if (p.Phase > 2 * KPi)
                p.Phase -= 2 * KPi;
        }
        // Pushing before popping makes an empty queue pass the sample straight through.
        p.Delay.push_back(x);
        x = p.Delay.front();
        p.Delay.pop_front();
        if (p.Sigma > 0)
            x += p.Sigma * p.Noise.Next();
        // Signal plus noise can exceed 16 bits, so it saturates like a sound card instead of
        // wrapping round.
        FOut[std::size_t(k)] = std::int16_t(std::clamp(std::nearbyint(x), -32768.0, 32767.0));
    }
    p.OutCount += std::uint64_t(AFrames);
    // Keep a few frames of history before the next output position.
    const double nextIn = std::floor(double(p.OutCount) * p.Ratio);
    // With drift the next output needs the frame before its position, so two are kept. Without
    // drift the history empties completely.
    const std::uint64_t keepFrom = !drift ? p.OutCount : nextIn > 2 ? std::uint64_t(nextIn) - 2 : 0;
    if (keepFrom > p.HistoryBase) {
        const std::uint64_t drop = std::min<std::uint64_t>(keepFrom - p.HistoryBase, p.History.size());
        p.History.erase(p.History.begin(), p.History.begin() + std::ptrdiff_t(drop));
        p.HistoryBase += drop;
    }
    if (TStream* s = FStreams[1 - AFrom][0])
        s->Sink->CaptureFrames(FOut.data(), static_cast<unsigned long>(AFrames));
}

// ---------------------------------------------------------------- TLockstepClock

TLockstepClock::TLockstepClock(std::function<void(int)> AOnAdvance) : FOnAdvance(std::move(AOnAdvance)) {}

int TLockstepClock::Join()
{
    std::lock_guard lock(FLock);
    // A new participant counts as running, so time stands still until it sleeps or leaves. The
    // returned id is an index, and slots are not removed, so it stays valid.
    FSlots.push_back({true, false, 0});
    return int(FSlots.size()) - 1;
}

void TLockstepClock::Leave(int AId)
{
    std::lock_guard lock(FLock);
    FSlots[std::size_t(AId)].Active = false;
    FSlots[std::size_t(AId)].Waiting = false;
    // The one leaving may be the last the others were waiting for.
    AdvanceLocked();
}

void TLockstepClock::Sleep(int AId, int AMs)
{
    std::unique_lock lock(FLock);
    TSlot& me = FSlots[std::size_t(AId)];
    // At least 1 ms, so a thread polling with 0 still lets time pass.
    me.WakeAt = FNow + std::uint64_t(std::max(1, AMs));
    me.Waiting = true;
    AdvanceLocked();
    // The slot is looked up again by index because a Join during the wait may move the vector.
    FCv.wait(lock, [&] { return !FSlots[std::size_t(AId)].Waiting; });
}

// Runs with FLock held. With the clock at 1, sleeps of 10 and 25 ms end at 11 and 26: time jumps
// to 11, the hook gets 10, and the second sleeper stays until 26.
void TLockstepClock::AdvanceLocked()
{
    bool any = false;
    std::uint64_t next = 0;
    for (const TSlot& s : FSlots) {
        if (!s.Active)
            continue;
        if (!s.Waiting)
            return; // someone still runs
        next = any ? std::min(next, s.WakeAt) : s.WakeAt;
        any = true;
    }
    if (!any)
        return;
    const int passed = int(next - FNow);
    FNow = next;
    // The hook runs under the clock's lock, so neither it nor a sink it reaches may call NowMs or
    // Sleep.
    if (FOnAdvance && passed > 0)
        FOnAdvance(passed);
    for (TSlot& s : FSlots)
        if (s.Active && s.Waiting && s.WakeAt <= FNow)
            s.Waiting = false;
    FCv.notify_all();
}

std::uint64_t TLockstepClock::NowMs() const
{
    std::lock_guard lock(FLock);
    return FNow;
}

void TLockstepClock::Bind(Ardop::TArdopContext& ACtx, int AId, TTwoStationChannel& AChannel,
                          TTwoStationChannel::TStation AStation)
{
    // The functions keep a plain pointer to this clock, so it must outlive their use by the
    // context.
    ACtx.Clock = [this] { return NowMs(); };
    ACtx.Sound.Sleep = [this, AId](int AMs) { Sleep(AId, AMs); };
    ACtx.Sound.System = std::make_shared<Base::Audio::TAudioSystem>(AChannel.MakeBackend(AStation));
}

} // namespace Support
