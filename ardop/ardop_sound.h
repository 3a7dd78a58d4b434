#pragma once
// The TNC's sound card: one capture and one playback stream of the ground floor's
// sound layer at 12000 samples per second, mono, 16-bit, polled from the main loop
// and never waited on: capture in 240-sample blocks read with a zero time-out,
// playback in blocks of up to 1200 samples with at most two queued. Where a device
// refuses 12 kHz the layer converts the rate. Also the millisecond clock and the
// sleeps the whole TNC runs on.
//
// Device numbers are positions in the lists as logged at start ("0" is the sound
// system's first device of the direction, which under ALSA is the first card's
// device, not the "default" PCM); names match by the first upper-cased full name
// that contains the text.
//
// Every wait serves captured audio and the host, and ends at once on a stop signal
// or when the device fails; either releases PTT.
#include "Base.Audio.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ardop {

struct TArdopContext;

inline constexpr int KSoundRate = 12000;
inline constexpr int KCaptureBlock = 240;
inline constexpr int KPlaybackBlock = 1200;

struct TSoundState
{
    // The sound system (empty: PortAudio, made by GetSoundDevices).
    std::shared_ptr<Base::Audio::TAudioSystem> System;
    std::unique_ptr<Base::Audio::TAudioStream> In, Out;
    bool NoSound = false;

    // The upper-cased names for matching and the sound system's ids, in list order.
    std::vector<std::string> CaptureNames, PlaybackNames;
    std::vector<std::int32_t> CaptureIds, PlaybackIds;
    bool Listed = false;
    int CaptureIndex = -1, PlayBackIndex = -1;

    std::array<std::int16_t, KCaptureBlock> inbuffer{};
    std::array<std::array<std::int16_t, KPlaybackBlock>, 2> buffer{};
    int Index = 0;
    // Samples the modulator put into the current block (SoundFlush plays them).
    int Number = 0;
    bool Capturing = true;
    // A stop signal or a failed device ended the transmission: no more waits.
    bool Aborted = false;
    bool DeviceLost = false;

    std::int32_t min = 0, max = 0;
    std::uint8_t CurrentLevel = 0;
    std::uint64_t lastlevelGUI = 0, lastlevelreport = 0;
    std::uint64_t lastprinttick = 0;
    std::uint64_t PKTLEDTimer = 0;

    // Every sleep of the TNC (empty: the system's). The lockstep test clock puts its
    // own here.
    std::function<void(int AMs)> Sleep;
    // A tap that sees every block the receive pipeline is given (tests record with it).
    std::function<void(const std::int16_t* ASamples, int ACount)> Receive;
};

// Lists and logs the devices; true when the sound system is there.
bool GetSoundDevices(TArdopContext& ACtx);
// Chooses and opens the devices and starts capture; false when one is not found.
bool InitSound(TArdopContext& ACtx, bool AReport);
// Collects at most one captured block; true when one was handled.
bool PollReceivedSamples(TArdopContext& ACtx);
std::int16_t* SoundInit(TArdopContext& ACtx);
std::int16_t* SendtoCard(TArdopContext& ACtx, int ACount);
void SoundFlush(TArdopContext& ACtx);
void StopCapture(TArdopContext& ACtx);
// Closes the streams.
void CloseSound(TArdopContext& ACtx);

std::uint64_t getTicks(TArdopContext& ACtx);
void txSleep(TArdopContext& ACtx, int AMs);
void PlatformSleep(TArdopContext& ACtx, int AMs);
void printtick(TArdopContext& ACtx, const char* AText);
// Puts the received-frame LED out once its time has come.
void UpdateRxLed(TArdopContext& ACtx);

// The receive pipeline's entry (ardop_receive).
void ProcessNewSamples(TArdopContext& ACtx, const std::int16_t* ASamples, int ACount);

} // namespace Ardop
