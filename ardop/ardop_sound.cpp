#include "ardop_sound.h"

#include "Base.Audio.h"
#include "ardop_context.h"
#include "ardop_host_commands.h"
#include "ardop_host_link.h"
#include "ardop_ptt.h"
#include "ardop_program.h"
#include "ardop_text.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace Ardop {

namespace {

using Base::Audio::TAudioDirection;
using Base::Audio::TAudioIoResult;

std::string Upper(std::string AText)
{
    for (char& ch : AText)
        if (ch >= 'a' && ch <= 'z')
            ch = char(ch - 'a' + 'A');
    return AText;
}

void Sleep(TArdopContext& ACtx, int AMs)
{
    TSoundState& s = ACtx.Sound;
    if (s.NoSound || AMs <= 0)
        return;
    if (s.Sleep) {
        s.Sleep(AMs);
        return;
    }
    timespec ts{AMs / 1000, long(AMs % 1000) * 1000000L};
    ::nanosleep(&ts, nullptr);
}


// What every wait pass serves: captured audio, the host sockets, rigctld's answers.
void ServeWhileWaiting(TArdopContext& ACtx)
{
    PollReceivedSamples(ACtx);
    if (ACtx.Host.ProtocolMode != RXO)
        TCPHostPoll(ACtx);
    PollHamlib(ACtx);
    WebguiPoll(ACtx);
}

// A stop signal or a failed device ends the transmission here: playback stops at once
// and the transmitter is released.
bool WaitMustEnd(TArdopContext& ACtx)
{
    TSoundState& s = ACtx.Sound;
    if (s.Aborted || s.DeviceLost)
        return true;
    if (!s.Out || s.Out->HasFailed()) {
        s.DeviceLost = true;
        if (s.Out)
            ACtx.Log.Write(LOGERROR, "", "Playback device failed: %s", s.Out->ErrorText().c_str());
        ReleasePTT(ACtx);
        return true;
    }
    if (ShouldStop(ACtx)) {
        s.Aborted = true;
        s.Out->Close();
        ReleasePTT(ACtx);
        return true;
    }
    return false;
}

// The device number for a configured text: a text of 3 or more characters matches
// the first name containing it (AIndex unchanged when none does), a shorter one is a
// number.
void ChooseDevice(const std::string& AText, const std::vector<std::string>& ANames, int& AIndex)
{
    if (AText.size() >= 3) {
        for (std::size_t i = 0; i < ANames.size(); ++i)
            if (ANames[i].find(AText) != std::string::npos) {
                AIndex = int(i);
                return;
            }
        return;
    }
    AIndex = int(LeadingNumber(AText));
}

std::unique_ptr<Base::Audio::TAudioStream> OpenDevice(TArdopContext& ACtx, TAudioDirection ADirection, int AIndex,
                                                      std::string& AError)
{
    TSoundState& s = ACtx.Sound;
    const auto& ids = ADirection == TAudioDirection::adCapture ? s.CaptureIds : s.PlaybackIds;
    if (AIndex < 0 || std::size_t(AIndex) >= ids.size()) {
        AError = "no such device";
        return nullptr;
    }
    Base::Audio::TAudioStreamRequest r;
    r.DeviceId = ids[std::size_t(AIndex)];
    r.Direction = ADirection;
    r.SampleRate = KSoundRate;
    r.Channels = 1;
    // Some device buffering keeps a busy machine from breaking a transmission into
    // pieces; the end of a transmission counts it (the stream's delay), so PTT still
    // drops only after the last sample.
    if (ADirection == TAudioDirection::adCapture) {
        // Blocks are read four at most behind; the ring holds a second, since a sound
        // server that stalls a moment delivers what it held in one burst.
        r.FramesPerBlock = KCaptureBlock;
        r.BlockCount = KSoundRate / KCaptureBlock;
        r.LatencyMs = 40;
    } else {
        r.FramesPerBlock = KPlaybackBlock;
        r.BlockCount = 3;
        r.LatencyMs = 60;
        // Short device callbacks keep the end of a transmission close to the last
        // sample: the layer's delay counts the silence of the last callback too.
        r.DeviceFramesPerBuffer = 120;
    }
    return s.System->OpenStream(r, AError);
}

void MeasureLevel(TArdopContext& ACtx, bool AClipped)
{
    TSoundState& s = ACtx.Sound;
    int level;
    if (AClipped) {
        s.max = 32767;
        s.min = -32768;
        level = 149;
    } else {
        for (const std::int16_t v : s.inbuffer) {
            s.min = std::min<std::int32_t>(s.min, v);
            s.max = std::max<std::int32_t>(s.max, v);
        }
        level = int((std::int64_t(s.max) - s.min) * 75 / 32768);
    }
    s.CurrentLevel = std::uint8_t(std::clamp(level, 0, 149));
    const std::uint64_t now = getTicks(ACtx);
    if (now - s.lastlevelGUI < 2001)
        return;
    if (!ACtx.Link.WaterfallActive && !ACtx.Link.SpectrumActive)
        SendtoGUI(ACtx, 'L', &s.CurrentLevel, 1);
    wg_send_currentlevel(ACtx, 0, s.CurrentLevel);
    s.lastlevelGUI = now;
    if (now - s.lastlevelreport >= 10001) {
        s.lastlevelreport = now;
        if (s.max > 31999 || ACtx.Log.LevelConsole() <= LOGDEBUG) {
            char line[64];
            std::snprintf(line, sizeof line, "INPUTPEAKS %d %d", int(s.min), int(s.max));
            SendCommandToHost(ACtx, line);
            ACtx.Log.Write(LOGDEBUG, "", "Input peaks = %d, %d", int(s.min), int(s.max));
            if (ACtx.Log.LevelConsole() >= LOGINFO)
                ACtx.Log.Write(LOGINFO, "",
                               "Your input signal is probably clipping.  If you see this message repeated in the next "
                               "20-30 seconds, Turn down your RX input until this message stops repeating.");
        }
    }
    s.min = 0;
    s.max = 0;
}

} // namespace

bool GetSoundDevices(TArdopContext& ACtx)
{
    TSoundState& s = ACtx.Sound;
    if (!s.System)
        s.System = Base::Audio::TAudioSystem::CreateDefault();
    if (!s.System->IsAvailable())
        ACtx.Log.Write(LOGERROR, "", "The sound system is not available: %s", s.System->InitError().c_str());
    s.Listed = true;
    ACtx.CaptureDevices.clear();
    ACtx.PlaybackDevices.clear();
    s.CaptureNames.clear();
    s.PlaybackNames.clear();
    s.CaptureIds.clear();
    s.PlaybackIds.clear();
    ACtx.Log.Write(LOGINFO, "", "Capture Devices");
    int n = 0;
    for (const auto& d : s.System->EnumerateDevices(TAudioDirection::adCapture)) {
        ACtx.CaptureDevices.push_back(d.DisplayName);
        s.CaptureNames.push_back(Upper(d.DisplayName));
        s.CaptureIds.push_back(d.DeviceId);
        ACtx.Log.Write(LOGINFO, "", "%d %s", n++, d.DisplayName.c_str());
    }
    ACtx.Log.Write(LOGINFO, "", "Playback Devices");
    n = 0;
    for (const auto& d : s.System->EnumerateDevices(TAudioDirection::adPlayback)) {
        ACtx.PlaybackDevices.push_back(d.DisplayName);
        s.PlaybackNames.push_back(Upper(d.DisplayName));
        s.PlaybackIds.push_back(d.DeviceId);
        ACtx.Log.Write(LOGINFO, "", "%i %s", n++, d.DisplayName.c_str());
    }
    return s.System->IsAvailable();
}

bool InitSound(TArdopContext& ACtx, bool AReport)
{
    TSoundState& s = ACtx.Sound;
    const TCommandLineSettings& c = ACtx.Cmd;
    if (c.PlaybackDevice == "NOSOUND") {
        s.NoSound = true;
        return true;
    }
    if (!s.Listed)
        GetSoundDevices(ACtx);
    ChooseDevice(c.PlaybackDevice, s.PlaybackNames, s.PlayBackIndex);
    if (s.PlayBackIndex == -1) {
        ACtx.Log.Write(LOGERROR, "",
                       "ERROR: playbackdevice = '%s' not found.  Try using one of the names or numbers (0-%d) "
                       "listed above.",
                       c.PlaybackDevice.c_str(), int(s.PlaybackNames.size()) - 1);
        return false;
    }
    std::string error;
    s.Out = OpenDevice(ACtx, TAudioDirection::adPlayback, s.PlayBackIndex, error);
    if (!s.Out) {
        ACtx.Log.Write(LOGFATAL, "", "Failed to open WaveOut Device %s Error %d", c.PlaybackDevice.c_str(), -1);
        ACtx.Log.Write(LOGFATAL, "", "%s", error.c_str());
    } else {
        if (AReport)
            ACtx.Log.Write(LOGINFO, "", "Opened WaveOut Device %s",
                           ACtx.PlaybackDevices[std::size_t(s.PlayBackIndex)].c_str());
        if (s.Out->IsConverting())
            ACtx.Log.Write(LOGINFO, "", "Playback device refused %d Hz: it runs at %d Hz, converted", KSoundRate,
                           s.Out->DeviceSampleRate());
    }

    ChooseDevice(c.CaptureDevice, s.CaptureNames, s.CaptureIndex);
    if (s.CaptureIndex == -1) {
        ACtx.Log.Write(LOGERROR, "",
                       "ERROR: capturedevice = '%s' not found.  Try using one of the names or numbers (0-%d) "
                       "listed above.",
                       c.CaptureDevice.c_str(), int(s.CaptureNames.size()) - 1);
        return false;
    }
    s.In = OpenDevice(ACtx, TAudioDirection::adCapture, s.CaptureIndex, error);
    if (!s.In) {
        ACtx.Log.Write(LOGFATAL, "", "Failed to open WaveIn Device %s Error %d", c.CaptureDevice.c_str(), -1);
        ACtx.Log.Write(LOGFATAL, "", "%s", error.c_str());
    } else {
        if (AReport)
            ACtx.Log.Write(LOGINFO, "", "Opened WaveIn Device %s",
                           ACtx.CaptureDevices[std::size_t(s.CaptureIndex)].c_str());
        ClearAllMixedSamples(ACtx);
        ACtx.Rx.State = SearchingForLeader;
        if (s.In->IsConverting())
            ACtx.Log.Write(LOGINFO, "", "Capture device refused %d Hz: it runs at %d Hz, converted", KSoundRate,
                           s.In->DeviceSampleRate());
    }
    return true;
}

void CloseSound(TArdopContext& ACtx)
{
    ACtx.Sound.In.reset();
    ACtx.Sound.Out.reset();
}

bool PollReceivedSamples(TArdopContext& ACtx)
{
    TSoundState& s = ACtx.Sound;
    if (s.NoSound || !s.In)
        return false;
    if (s.In->Read(s.inbuffer.data(), KCaptureBlock, 0) != TAudioIoResult::airOk)
        return false;
    const bool clipped = add_noise(ACtx, s.inbuffer.data(), KCaptureBlock, ACtx.Host.InputNoiseStdDev) > 0;
    MeasureLevel(ACtx, clipped);
    RecordRxBlock(ACtx, s.inbuffer.data(), KCaptureBlock);
    if (s.Capturing)
        ProcessNewSamples(ACtx, s.inbuffer.data(), KCaptureBlock);
    return true;
}

std::int16_t* SoundInit(TArdopContext& ACtx)
{
    TSoundState& s = ACtx.Sound;
    s.Index = 0;
    s.Number = 0;
    s.Aborted = false;
    return s.buffer[0].data();
}

void StopCapture(TArdopContext& ACtx)
{
    ACtx.Sound.Capturing = false;
}

std::int16_t* SendtoCard(TArdopContext& ACtx, int ACount)
{
    TSoundState& s = ACtx.Sound;
    const int n = std::clamp(ACount, 0, KPlaybackBlock);
    if (ACtx.Wav.txwff)
        WriteWav(s.buffer[std::size_t(s.Index)].data(), n, *ACtx.Wav.txwff);
    if (!s.NoSound && !WaitMustEnd(ACtx)) {
        int written = 0;
        if (s.Out->Write(s.buffer[std::size_t(s.Index)].data(), n, 0, &written) == TAudioIoResult::airError) {
            WaitMustEnd(ACtx);
        } else {
            // The block before this one has played once no more than this one is queued.
            while (s.Out->QueuedFrames() > n && !WaitMustEnd(ACtx)) {
                ServeWhileWaiting(ACtx);
                Sleep(ACtx, 10);
                UpdateRxLed(ACtx);
            }
        }
    }
    s.Index ^= 1;
    s.Number = 0;
    return s.buffer[std::size_t(s.Index)].data();
}

void SoundFlush(TArdopContext& ACtx)
{
    TSoundState& s = ACtx.Sound;
    if (ACtx.Mod.Active)
        AddTrailer(ACtx);
    SendtoCard(ACtx, s.Number);
    if (!s.NoSound) {
        // The ring empties first; then the device's own queue plays out. Its delay is
        // read once the ring is empty, so the wait ends when the last sample has left
        // the device, not when the ring took it.
        std::uint64_t until = 0;
        while (!WaitMustEnd(ACtx)) {
            // A host's callback times jitter by a fraction of a millisecond: a device
            // that still plays gets 1 ms more, so PTT never drops on the last sample.
            if (until == 0 && s.Out->QueuedFrames() == 0) {
                const double d = s.Out->DelayNowMs();
                until = getTicks(ACtx) + (d > 0 ? std::uint64_t(std::ceil(d)) + 1 : 0);
            }
            std::int64_t left = 10;
            if (until != 0) {
                left = std::int64_t(until - getTicks(ACtx));
                if (left <= 0)
                    break;
            }
            ServeWhileWaiting(ACtx);
            Sleep(ACtx, int(std::min<std::int64_t>(left, 10)));
            UpdateRxLed(ACtx);
        }
    }
    ACtx.Run.SoundIsPlaying = 0;
    if (ACtx.Run.blnEnbARQRpt > 0 || ACtx.Run.blnDISCRepeating)
        ACtx.Run.dttNextPlay = getTicks(ACtx) + std::uint64_t(ACtx.Run.intFrameRepeatInterval);
    if (s.Aborted || s.DeviceLost)
        ReleasePTT(ACtx);
    else
        KeyPTT(ACtx, false);
    s.Capturing = true;
    // What was captured before and during the transmission is not searched.
    ClearAllMixedSamples(ACtx);
    DiscardOldSamples(ACtx);
    ACtx.Rx.State = SearchingForLeader;
    ACtx.Mod.Active = false;
    CloseWav(ACtx, ACtx.Wav.txwff);
    if (ACtx.Cmd.WriteRxWav)
        StartRxWav(ACtx);
}

void UpdateRxLed(TArdopContext& ACtx)
{
    TSoundState& s = ACtx.Sound;
    if (s.PKTLEDTimer != 0 && std::int64_t(ACtx.NowMs() - s.PKTLEDTimer) >= 0) {
        s.PKTLEDTimer = 0;
        SetLED(ACtx, 4, 0);
    }
}

std::uint64_t getTicks(TArdopContext& ACtx)
{
    // While WAV files are decoded every timer runs on audio time.
    if (ACtx.Wav.Decoding)
        return ACtx.Wav.WavNow;
    return ACtx.NowMs();
}

void txSleep(TArdopContext& ACtx, int AMs)
{
    ServeWhileWaiting(ACtx);
    Sleep(ACtx, AMs);
    UpdateRxLed(ACtx);
}

void PlatformSleep(TArdopContext& ACtx, int AMs)
{
    Sleep(ACtx, AMs);
    UpdateRxLed(ACtx);
}

void printtick(TArdopContext& ACtx, const char* AText)
{
    const std::uint64_t now = getTicks(ACtx);
    ACtx.Log.Write(LOGDEBUG, "", "%s %i\r", AText, int(now - ACtx.Sound.lastprinttick));
    ACtx.Sound.lastprinttick = now;
}

} // namespace Ardop
