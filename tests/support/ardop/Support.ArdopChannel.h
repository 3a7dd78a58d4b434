#pragma once
// Two radios and the air between them, for tests that link two TNCs: a sound system
// (IAudioBackend) per station whose playback device feeds the other station's
// capture device, each direction with its own additive Gaussian noise (S:N in 3 kHz
// against a stated signal level), frequency offset (a shift of the analytic signal),
// delay (whole samples) and sample-clock drift (ppm), all at 12000 samples per second.
//
// Audio moves only when the test advances the channel, which the lockstep clock does:
// each TNC runs on its own thread, every sleep of its sound layer waits until every
// TNC is waiting, then virtual time advances by the shortest wait and the channel
// moves that much audio. Each TNC stays single-threaded.
//
// Threads: one lock guards the channel; Advance holds it while it calls the streams'
// sinks. The clock has its own lock and calls the channel's advance under it, never
// the other way round.
#include "Base.Audio.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

namespace Ardop {
struct TArdopContext;
}

namespace Support {

inline constexpr int KChannelRate = 12000;

struct TChannelPath
{
    // S:N in a 3 kHz bandwidth of a signal of SignalRms (nothing: no noise).
    std::optional<double> SnrDb;
    double SignalRms = 28600.0 / 1.4142135623730951; // the modulator's 4FSK tone
    double OffsetHz = 0;
    // Whole samples; with an offset at least the shifter's own delay (KShifterDelay).
    int DelaySamples = 0;
    // The receiving sound card's clock against the sending one's.
    double DriftPpm = 0;
    std::uint64_t Seed = 1;
};

class TTwoStationChannel : public std::enable_shared_from_this<TTwoStationChannel>
{
public:
    // The shifter's own group delay in samples, taken out of DelaySamples.
    static constexpr int KShifterDelay = 64;
    enum TStation : int { stA = 0, stB = 1 };

    static std::shared_ptr<TTwoStationChannel> Create();
    ~TTwoStationChannel();

    // The path from AFrom's playback to the other station's capture. Set before audio moves.
    void SetPath(TStation AFrom, const TChannelPath& APath);
    // A sound system of one station: device 0 "Station A capture" (or B), device 1
    // "Station A playback"; 12000 Hz mono only.
    std::unique_ptr<Base::Audio::IAudioBackend> MakeBackend(TStation AStation);
    // Moves AFrames frames each way.
    void Advance(int AFrames);
    std::uint64_t FramesMoved() const;
    // The station's playback device vanishes (its stream fails).
    void FailPlayback(TStation AStation);

    struct TStream;
    struct TPathState;

private:
    friend class TChannelBackend;
    friend struct TStream;
    TTwoStationChannel();
    void RunPath(int AFrom, int AFrames);

    mutable std::mutex FLock;
    // [station][0 capture, 1 playback]
    TStream* FStreams[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
    std::unique_ptr<TPathState> FPaths[2];
    std::uint64_t FMoved = 0;
    std::vector<std::int16_t> FIn, FOut;
};

// Virtual milliseconds shared by the threads that join it. Sleep blocks until every
// joined thread sleeps; then the clock jumps to the earliest wake-up, calls the
// advance hook with the milliseconds passed and wakes the sleepers due.
class TLockstepClock
{
public:
    explicit TLockstepClock(std::function<void(int AMs)> AOnAdvance);

    int Join();
    // A thread that stops taking part (its TNC ended); the others go on without it.
    void Leave(int AId);
    void Sleep(int AId, int AMs);
    // Virtual milliseconds since start, never 0.
    std::uint64_t NowMs() const;

    // Puts the channel's sound system of AStation, this clock and this participant
    // into the TNC context.
    void Bind(Ardop::TArdopContext& ACtx, int AId, TTwoStationChannel& AChannel,
              TTwoStationChannel::TStation AStation);

private:
    void AdvanceLocked();

    mutable std::mutex FLock;
    std::condition_variable FCv;
    std::function<void(int)> FOnAdvance;
    struct TSlot
    {
        bool Active = false;
        bool Waiting = false;
        std::uint64_t WakeAt = 0;
    };
    std::vector<TSlot> FSlots;
    std::uint64_t FNow = 1;
};

} // namespace Support
