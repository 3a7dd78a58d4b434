#pragma once
// A sound system for tests behind the audio layer's backend interface: devices as a
// table (long names, blank names, unreadable ones, a device that refuses to open, one
// that runs only at 48 kHz, one that vanishes mid-stream), capture from a signal the
// test chooses, playback collected for the test to measure.
//
// The streams run when the test pumps them (Pump, deterministic) or, with
// SetRealtime, from a thread of the fake that pumps 10 ms every 10 ms.
//
// Threads: one lock (FLock) guards the devices, the open streams and what was played;
// Pump holds it while it calls the streams' sinks, so no callback runs after a
// stream's Stop returns. FClockLock guards the real-time flag only and is never held
// with FLock (the clock thread lets it go before it pumps).
#include "Platform.Audio.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Support {

// The two cards most audio tests set up.
inline const QString kHeadset = QStringLiteral("PC Headset");
inline const QString kCard = QStringLiteral("USB Audio CODEC (hw:2,0)");

struct TFakeAudioDevice
{
    QString Name;
    int InputChannels = 2;
    int OutputChannels = 2;
    std::vector<int> Rates{8000, 16000, 44100, 48000}; // the rates the device accepts
    double DefaultRate = 48000;
    bool UnreadableCaps = false;
    bool RefuseOpen = false;
    // The stream fails (and the device leaves the list) after this many frames; -1 never.
    std::int64_t VanishAfterFrames = -1;
};

// Sample of a capture device: frame index from the stream's start, channel, device rate.
using TFakeSignal = std::function<std::int16_t(std::int64_t AFrame, int AChannel, int ARate)>;

class TFakeAudioWorld : public std::enable_shared_from_this<TFakeAudioWorld>
{
public:
    static std::shared_ptr<TFakeAudioWorld> Create();
    ~TFakeAudioWorld();

    // The device table; read by the backend at each Initialize.
    void SetDevices(std::vector<TFakeAudioDevice> ADevices, int ADefaultInput = 0, int ADefaultOutput = 0);
    // A standard table: "Fake Mic", a long-named USB card, one at 48 kHz only, one that
    // refuses to open, one that vanishes after a second, a blank name and an unreadable one.
    static std::vector<TFakeAudioDevice> StandardDevices();

    std::unique_ptr<Platform::Audio::IAudioBackend> MakeBackend();

    void SetSignal(const QString& ADevice, TFakeSignal ASignal);
    // Runs every open stream for AFrames frames of its own rate (capture produces,
    // playback consumes), in chunks of at most AChunk frames.
    void PumpFrames(std::int64_t AFrames, int AChunk = 480);
    // Runs every open stream for AMs milliseconds of its own rate.
    void PumpMs(int AMs);
    // A thread of the fake pumps 10 ms every 10 ms until switched off.
    void SetRealtime(bool AOn);

    // What playback streams of the device played, interleaved at the device's stream rate.
    std::vector<std::int16_t> Played(const QString& ADevice) const;
    int PlayedRate(const QString& ADevice) const;
    void ClearPlayed();
    int OpenStreamCount() const;
    int InitializeCount() const;
    // The rate the last stream of the device was opened at (0: none).
    int LastOpenedRate(const QString& ADevice) const;

    struct TStream;

private:
    friend class TFakeAudioBackend;
    friend struct TStream;
    TFakeAudioWorld() = default;

    mutable std::mutex FLock;
    std::vector<TFakeAudioDevice> FDevices;
    int FDefaultInput = 0;
    int FDefaultOutput = 0;
    std::map<QString, TFakeSignal> FSignals;
    std::vector<TStream*> FStreams;
    std::map<QString, std::vector<std::int16_t>> FPlayed;
    std::map<QString, int> FPlayedRate;
    std::map<QString, int> FLastRate;
    int FInitCount = 0;
    std::vector<QString> FGone; // vanished devices, left out of later lists

    std::mutex FClockLock;
    std::condition_variable FClockCv;
    bool FRealtime = false;
    std::thread FClock;
};

} // namespace Support
