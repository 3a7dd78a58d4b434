// The TNC's sound layer: device lists and choice, NOSOUND, the input level and its
// notices, transmissions in blocks, and how a transmission ends when the device
// vanishes or a stop signal comes (PTT released either way).
#include "ArdopStationSupport.h"
#include "Support.ArdopChannel.h"
#include "ardop_program.h"
#include "ardop_ptt.h"
#include "ardop_sound.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ArdopTest;
using Support::TChannelPath;
using Support::TLockstepClock;
using Support::TTwoStationChannel;

namespace {

// A device table with streams that never run (for listing and choosing).
class TListBackend final : public Base::Audio::IAudioBackend
{
public:
    // In and Out are channel counts, and 0 means the device has nothing in that direction. Rates
    // must not be empty, because its last entry is reported as the default rate.
    struct TDev
    {
        std::string Name;
        int In = 0, Out = 0;
        std::vector<int> Rates{12000, 48000};
    };
    explicit TListBackend(std::vector<TDev> ADevs) : FDevs(std::move(ADevs)) {}
    bool Initialize(std::string&) override { return true; }
    void Terminate() noexcept override {}
    int DeviceCount() const override { return int(FDevs.size()); }
    // The index goes straight into the table, so it must lie between 0 and DeviceCount() - 1.
    std::optional<Base::Audio::TBackendDeviceInfo> DeviceInfo(int AIndex) const override
    {
        const TDev& d = FDevs[std::size_t(AIndex)];
        Base::Audio::TBackendDeviceInfo i;
        i.Name = d.Name;
        i.MaxInputChannels = d.In;
        i.MaxOutputChannels = d.Out;
        i.DefaultSampleRate = d.Rates.back();
        return i;
    }
    int DefaultDevice(Base::Audio::TAudioDirection) const override { return 0; }
    // The sample rate alone decides: channel count and direction are not looked at. A device whose
    // Rates is {48000} therefore refuses 12000 Hz, which the conversion test relies on.
    bool IsFormatSupported(const Base::Audio::TBackendStreamRequest& ARequest) const override
    {
        const auto& r = FDevs[std::size_t(ARequest.DeviceIndex)].Rates;
        return std::find(r.begin(), r.end(), ARequest.SampleRate) != r.end();
    }
    // Starts and stays alive but never calls the sink it was opened with, so no samples flow in
    // either direction.
    struct TIdle final : Base::Audio::IAudioBackendStream
    {
        bool Start(std::string&) override { return true; }
        void Stop() noexcept override {}
        bool IsAlive() const noexcept override { return true; }
    };
    std::unique_ptr<Base::Audio::IAudioBackendStream> OpenStream(const Base::Audio::TBackendStreamRequest&,
                                                                 Base::Audio::IAudioStreamSink*,
                                                                 std::string&) override
    {
        return std::make_unique<TIdle>();
    }

private:
    std::vector<TDev> FDevs;
};

const std::string KLongUsbName = "USB Audio CODEC: USB Audio (hw:2,0) on the radio's data port, the long name";

// Each direction has its own numbering. "Speakers only" has no inputs and drops out of the capture
// list, so the loopback device is capture 2 but playback 3. The rows of the choosing test depend
// on this order.
void UseList(Ardop::TArdopContext& ACtx)
{
    ACtx.Sound.System = std::make_shared<Base::Audio::TAudioSystem>(std::make_unique<TListBackend>(
        std::vector<TListBackend::TDev>{{"HDA Intel PCH: ALC892 Analog (hw:0,0)", 2, 2},
                                        {"Speakers only", 0, 2},
                                        {KLongUsbName, 1, 1, {48000}},
                                        {"Loopback: PCM (hw:3,0)", 2, 2}}));
    Ardop::GetSoundDevices(ACtx);
}

} // namespace

TEST(ArdopSound, DeviceListsAreLoggedInOrderWithFullNames)
{
    TConsoleContext c;
    UseList(c.Ctx);
    const std::string t = c.Text();
    const std::string expected = "Capture Devices\n0 HDA Intel PCH: ALC892 Analog (hw:0,0)\n1 " + KLongUsbName +
                                 "\n2 Loopback: PCM (hw:3,0)\nPlayback Devices\n0 HDA Intel PCH: ALC892 Analog "
                                 "(hw:0,0)\n1 Speakers only\n2 " + KLongUsbName + "\n3 Loopback: PCM (hw:3,0)\n";
    EXPECT_NE(t.find(expected), std::string::npos) << t;
    EXPECT_EQ(c.Ctx.CaptureDevices.size(), 3u);
    EXPECT_EQ(c.Ctx.PlaybackDevices.size(), 4u);
}

TEST(ArdopSound, DevicesAreChosenByNumberOrByTheFirstNameContainingTheText)
{
    // CaptureIndex and PlaybackIndex are the expected positions in the separate capture and
    // playback lists, -1 where none was found. Line is a piece of text the log must contain.
    struct Row
    {
        std::string Capture, Playback;
        int CaptureIndex, PlaybackIndex;
        bool Ok;
        std::string Line;
    };
    // Upper case throughout, while the device's own name is mixed case, so a match shows that case
    // is ignored.
    const std::string fullUpper = "USB AUDIO CODEC: USB AUDIO (HW:2,0) ON THE RADIO'S DATA PORT, THE LONG NAME";
    // "(HW:" occurs in several names and must give the first, index 0. A name that is not found
    // makes InitSound fail, but a number beyond the list, such as 7, is kept as the index and only
    // its failed opening is logged. With an unknown playback name the capture index stays -1 too,
    // although capture "0" exists.
    for (const Row& r : std::vector<Row>{
             {"0", "0", 0, 0, true, "Opened WaveIn Device HDA Intel PCH: ALC892 Analog (hw:0,0)"},
             {"2", "1", 2, 1, true, "Opened WaveOut Device Speakers only"},
             {"USB", "SPEAKERS", 1, 1, true, "Opened WaveIn Device " + KLongUsbName},
             // The full name the main program passes matches, however long.
             {fullUpper, fullUpper, 1, 2, true, "Opened WaveOut Device " + KLongUsbName},
             {"(HW:", "(HW:", 0, 0, true, "Opened WaveIn Device HDA"},
             {"NOPE", "0", -1, 0, false,
              "ERROR: capturedevice = 'NOPE' not found.  Try using one of the names or numbers (0-2) listed above."},
             {"0", "NOPE", -1, -1, false,
              "ERROR: playbackdevice = 'NOPE' not found.  Try using one of the names or numbers (0-3) listed above."},
             {"7", "0", 7, 0, true, "Failed to open WaveIn Device 7 Error -1"},
         }) {
        SCOPED_TRACE(r.Capture + " / " + r.Playback);
        // A fresh context for each row, so neither the log text nor the indices of an earlier row
        // can satisfy this one.
        TConsoleContext c;
        UseList(c.Ctx);
        c.Ctx.Cmd.CaptureDevice = r.Capture;
        c.Ctx.Cmd.PlaybackDevice = r.Playback;
        EXPECT_EQ(Ardop::InitSound(c.Ctx, true), r.Ok);
        EXPECT_EQ(c.Ctx.Sound.CaptureIndex, r.CaptureIndex);
        EXPECT_EQ(c.Ctx.Sound.PlayBackIndex, r.PlaybackIndex);
        EXPECT_NE(c.Text().find(r.Line), std::string::npos) << c.Text();
    }
}

// The USB device offers only 48000 Hz and is used for capture, while device 0 takes 12000 Hz
// directly for playback. One run thus covers both cases, and the notice must appear for the
// capture side alone.
TEST(ArdopSound, ADeviceRefusingTwelveKilohertzIsConvertedAndSaysSo)
{
    TConsoleContext c;
    UseList(c.Ctx);
    c.Ctx.Cmd.CaptureDevice = "USB";
    c.Ctx.Cmd.PlaybackDevice = "0";
    ASSERT_TRUE(Ardop::InitSound(c.Ctx, false));
    ASSERT_TRUE(c.Ctx.Sound.In);
    EXPECT_TRUE(c.Ctx.Sound.In->IsConverting());
    EXPECT_FALSE(c.Ctx.Sound.Out->IsConverting());
    EXPECT_EQ(c.Count("Capture device refused 12000 Hz: it runs at 48000 Hz, converted"), 1u);
    EXPECT_EQ(c.Count("Playback device refused"), 0u);
}

// NOSOUND as the playback device is enough: the capture name matches nothing and still InitSound
// succeeds. The whole transmit sequence then runs without a single call of Sleep, and PTT must be
// off again after the flush.
TEST(ArdopSound, NoSoundOpensNothingAndNeverSleeps)
{
    TConsoleContext c;
    int sleeps = 0;
    c.Ctx.Sound.Sleep = [&](int) { ++sleeps; };
    c.Ctx.Cmd.PlaybackDevice = "NOSOUND";
    c.Ctx.Cmd.CaptureDevice = "WHATEVER";
    ASSERT_TRUE(Ardop::InitSound(c.Ctx, true));
    EXPECT_FALSE(c.Ctx.Sound.System);
    EXPECT_FALSE(Ardop::PollReceivedSamples(c.Ctx));
    Ardop::PlatformSleep(c.Ctx, 1000);
    Ardop::txSleep(c.Ctx, 1000);
    Ardop::KeyPTT(c.Ctx, true);
    Ardop::SoundInit(c.Ctx);
    Ardop::SendtoCard(c.Ctx, 1200);
    // Leaves ten samples in the unfinished block, so the flush has a remainder to deal with as in
    // a real transmission.
    c.Ctx.Sound.Number = 10;
    Ardop::SoundFlush(c.Ctx);
    EXPECT_EQ(sleeps, 0);
    EXPECT_FALSE(c.Ctx.Ptt.blnLastPTT);
}

namespace {

// One TNC on station A, a host on its command port, and the channel's clock; B's
// playback is the signal source when the test plays into it directly.
struct TSolo
{
    std::shared_ptr<TTwoStationChannel> Ch = TTwoStationChannel::Create();
    // One millisecond is 12 samples at 12000 Hz, so a 10 ms step moves the channel by 120. Feed
    // must run before Advance, so that B's samples are already queued when the channel moves over
    // that stretch.
    TLockstepClock Clock{[this](int AMs) {
        if (Feed)
            Feed(AMs * 12);
        Ch->Advance(AMs * 12);
    }};
    TConsoleContext A;
    int Id = -1;
    std::function<void(int)> Feed; // runs before each advance (B's side)
    // Declared before BOut because members are destroyed in reverse order: the stream goes before
    // the audio system that opened it.
    std::unique_ptr<Base::Audio::TAudioSystem> BSys;
    std::unique_ptr<Base::Audio::TAudioStream> BOut;
    THostClient Host;

    // The clock id comes first, since Bind needs it. The host port is set up before the client
    // connects; otherwise Connect would keep retrying for up to 10 s. Without a host the port
    // stays 0 and HostLines has nothing to read.
    explicit TSolo(bool AHost = true)
    {
        Id = Clock.Join();
        Clock.Bind(A.Ctx, Id, *Ch, TTwoStationChannel::stA);
        A.Ctx.Cmd.port = AHost ? FreePortPair() : 0;
        if (AHost) {
            Ardop::TCPHostInit(A.Ctx);
            EXPECT_TRUE(Host.Connect(A.Ctx.Cmd.port, false));
        }
        BSys = std::make_unique<Base::Audio::TAudioSystem>(Ch->MakeBackend(TTwoStationChannel::stB));
        std::string err;
        BOut = BSys->OpenStream({1, Base::Audio::TAudioDirection::adPlayback, 12000, 1, 1200, 20, 0, 0}, err);
    }
    ~TSolo() { Ardop::TCPHostClose(A.Ctx); }
    // A's main loop (sound and host) until its clock reaches AUntilMs.
    void Loop(std::uint64_t AUntilMs)
    {
        // The loop also ends early on a stop request, so a caller cannot assume that the clock has
        // reached AUntilMs.
        while (A.Ctx.NowMs() < AUntilMs && !Ardop::ShouldStop(A.Ctx)) {
            Ardop::MainLoopPass(A.Ctx);
            Ardop::PlatformSleep(A.Ctx, 10);
        }
    }
    // B plays a constant-amplitude square wave into the air.
    void PlaySquare(std::int16_t AAmplitude)
    {
        // The sign flips every 6 samples, a period of 12 or 1000 Hz. AFrames is a multiple of 12,
        // so each call ends on a whole period and the next continues without a jump. The amplitude
        // is captured by value because Feed outlives this call.
        Feed = [this, AAmplitude](int AFrames) {
            std::vector<std::int16_t> x(static_cast<std::size_t>(AFrames));
            for (std::size_t i = 0; i < x.size(); ++i)
                x[i] = (i / 6) % 2 ? AAmplitude : std::int16_t(-AAmplitude);
            BOut->Write(x.data(), AFrames, 0);
        };
    }
    // The 300 ms are real time, not the channel's clock, and start anew for each line. The call
    // therefore ends only after that long without a line, or when the connection closes.
    std::vector<std::string> HostLines()
    {
        std::vector<std::string> lines;
        while (auto l = Host.ReadLine(300ms))
            lines.push_back(*l);
        return lines;
    }
};

std::size_t CountPrefix(const std::vector<std::string>& ALines, const std::string& APrefix)
{
    // rfind with position 0 can match only at the start of the line, so the prefix further inside
    // a line does not count.
    return std::size_t(std::count_if(ALines.begin(), ALines.end(),
                                     [&](const std::string& l) { return l.rfind(APrefix, 0) == 0; }));
}

} // namespace

TEST(ArdopSound, AClippingInputGivesInputPeaksEveryTenSecondsAndAQuietOneNothing)
{
    for (const bool loud : {true, false}) {
        SCOPED_TRACE(loud ? "loud" : "quiet");
        TSolo s;
        ASSERT_TRUE(Ardop::InitSound(s.A.Ctx, false));
        s.PlaySquare(loud ? 32767 : 3000);
        // 25 s takes in the reports due at 10 s and 20 s and stops short of one at 30 s, hence
        // exactly two.
        s.Loop(25000);
        s.Clock.Leave(s.Id);
        const auto lines = s.HostLines();
        // Reports fall due at 10 s and 20 s of the clock.
        EXPECT_EQ(CountPrefix(lines, "INPUTPEAKS"), loud ? 2u : 0u);
        if (loud) {
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "INPUTPEAKS -32767 32767"), 2);
        }
        EXPECT_EQ(s.A.Count("Your input signal is probably clipping."), loud ? 2u : 0u);
        // The level of the last block: peak to peak over 32768, times 75.
        EXPECT_EQ(int(s.A.Ctx.Sound.CurrentLevel), loud ? 149 : 13);
    }
}

TEST(ArdopSound, ATransmissionOf1300SamplesPlaysAFullBlockThenTheRest)
{
    TSolo s;
    ASSERT_TRUE(Ardop::InitSound(s.A.Ctx, false));
    Base::Audio::TAudioSystem bsys(s.Ch->MakeBackend(TTwoStationChannel::stB));
    std::string err;
    // Opened before the transmission starts and read only after the thread has ended, so it must
    // buffer the whole run: about 420 ms, or some 5000 samples.
    auto bIn = bsys.OpenStream({0, Base::Audio::TAudioDirection::adCapture, 12000, 1, 240, 200, 0, 0}, err);
    ASSERT_TRUE(bIn) << err;
    Ardop::TArdopContext& x = s.A.Ctx;
    std::uint64_t t0 = 0, t1 = 0;
    std::thread tnc([&] {
        s.Loop(100);
        t0 = x.NowMs();
        Ardop::KeyPTT(x, true);
        std::int16_t* b = Ardop::SoundInit(x);
        std::fill(b, b + 1200, std::int16_t(1000));
        // SendtoCard returns the buffer to fill next, so the pointer must be taken anew after each
        // block.
        b = Ardop::SendtoCard(x, 1200);
        std::fill(b, b + 100, std::int16_t(-2000));
        // Tells the flush how many samples of the last block count; the remaining 1100 must not be
        // played.
        x.Sound.Number = 100;
        Ardop::SoundFlush(x);
        t1 = x.NowMs();
        // Keeps the clock going for 200 ms after the end, so that B also captures the silence
        // behind the last sample.
        s.Loop(t1 + 200);
        s.Clock.Leave(s.Id);
    });
    tnc.join();
    std::vector<std::int16_t> heard(std::size_t(bIn->BufferedFrames()));
    ASSERT_EQ(bIn->Read(heard.data(), int(heard.size()), 0), Base::Audio::TAudioIoResult::airOk);
    // If no sample is 1000, this equals heard.size() and the assertion below stops the test before
    // the ranges run past the end.
    const auto first = std::find(heard.begin(), heard.end(), 1000) - heard.begin();
    ASSERT_LT(std::size_t(first), heard.size());
    EXPECT_TRUE(std::all_of(heard.begin() + first, heard.begin() + first + 1200, [](auto v) { return v == 1000; }));
    // The remainder must follow the full block directly: a gap between the two blocks would show
    // here as zeros.
    EXPECT_TRUE(std::all_of(heard.begin() + first + 1200, heard.begin() + first + 1300,
                            [](auto v) { return v == -2000; }));
    EXPECT_EQ(heard[std::size_t(first) + 1300], 0);
    // 1300 samples are 108.3 ms; the end is seen at the next 10 ms pass.
    EXPECT_GE(t1 - t0, 108u);
    EXPECT_LE(t1 - t0, 120u);
    const auto lines = s.HostLines();
    EXPECT_EQ(CountPrefix(lines, "PTT TRUE"), 1u);
    EXPECT_EQ(CountPrefix(lines, "PTT FALSE"), 1u);
}

namespace {

// Keys by CAT bytes on a socat pty, plays a long transmission and lets AInterrupt
// act on the channel's clock at 500 ms; returns when the transmission ended (ms of
// the clock) and what the radio's port got.
struct TInterrupted
{
    // EndedAt is read once SoundFlush has returned. BlocksPlayed counts completed SendtoCard
    // calls, including one that was cut short by the interruption.
    std::uint64_t EndedAt = 0;
    std::string RadioBytes;
    std::size_t BlocksPlayed = 0;
};

// The port and both commands must be set before SetupPTT runs. Keying on is the only explicit PTT
// call here, so the off bytes in RadioBytes can only come from the way the transmission ends.
TInterrupted LongTransmission(TSolo& S, TPtyPair& APty, const std::function<void()>& AInterrupt)
{
    Ardop::TArdopContext& x = S.A.Ctx;
    x.Cmd.CATPort = APty.Radio;
    x.Cmd.PTTOnCmdLen = 2;
    x.Cmd.PTTOnCmd[0] = 0x11, x.Cmd.PTTOnCmd[1] = 0x01;
    x.Cmd.PTTOffCmdLen = 2;
    x.Cmd.PTTOffCmd[0] = 0x11, x.Cmd.PTTOffCmd[1] = 0x00;
    x.Cmd.PTTMode = Ardop::PTTCAT;
    Ardop::SetupPTT(x);
    EXPECT_TRUE(x.Cmd.RadioControl);
    TInterrupted r;
    // Joined before either thread starts: the clock moves only when all its members wait, so the
    // transmission cannot run past 500 ms before the side thread is waiting.
    const int other = S.Clock.Join();
    std::thread side([&] {
        S.Clock.Sleep(other, 500);
        AInterrupt();
        // A member that no longer sleeps would hold the clock still and leave the TNC thread
        // waiting forever.
        S.Clock.Leave(other);
    });
    std::thread tnc([&] {
        Ardop::KeyPTT(x, true);
        std::int16_t* b = Ardop::SoundInit(x);
        // 60 s of tone, far longer than the test lets it run.
        for (int blk = 0; blk < 600 && !x.Sound.Aborted && !x.Sound.DeviceLost; ++blk, ++r.BlocksPlayed) {
            std::fill(b, b + 1200, std::int16_t(blk % 2 ? 5000 : -5000));
            b = Ardop::SendtoCard(x, 1200);
        }
        Ardop::SoundFlush(x);
        r.EndedAt = x.NowMs();
        S.Clock.Leave(S.Id);
    });
    // Both threads must have ended before the port is read and r is returned, as the TNC thread
    // writes into r.
    tnc.join();
    side.join();
    r.RadioBytes = APty.ReadPeer();
    return r;
}

} // namespace

TEST(ArdopSound, AStopSignalDuringATransmissionReleasesPttAtOnce)
{
    // Declared before the station, hence destroyed after it: the TNC closes its port while socat
    // still runs.
    TPtyPair pty;
    std::string why;
    if (!pty.Start(why))
        GTEST_SKIP() << why;
    TSolo s;
    ASSERT_TRUE(Ardop::InitSound(s.A.Ctx, false));
    // Must come before the kill below, since by default SIGTERM would end the test process itself.
    Ardop::InstallStopSignals();
    const TInterrupted r = LongTransmission(s, pty, [] {
        ::kill(::getpid(), SIGTERM);
        // The clock stands still until the signal has come.
        while (Ardop::StopSignal() == 0)
            std::this_thread::sleep_for(1ms);
    });
    // The signal is state of the whole process, so it is cleared here or later tests would see a
    // stop request.
    Ardop::ResetStopSignal();
    // The wait that saw the signal was at most one 10 ms pass away.
    EXPECT_LE(r.EndedAt, 1 + 500 + 10u);
    // By 500 ms five blocks of 100 ms have sounded; the limit of ten leaves room for blocks queued
    // ahead.
    EXPECT_LT(r.BlocksPlayed, 10u);
    // The explicit length is needed because the last byte is zero: without it the string would end
    // after three bytes.
    EXPECT_EQ(r.RadioBytes, std::string("\x11\x01\x11\x00", 4));
    EXPECT_FALSE(s.A.Ctx.Ptt.blnLastPTT);
    EXPECT_TRUE(s.A.Ctx.Run.blnClosing);
}

TEST(ArdopSound, APlaybackDeviceVanishingEndsTheTransmissionAndReleasesPtt)
{
    TPtyPair pty;
    std::string why;
    if (!pty.Start(why))
        GTEST_SKIP() << why;
    TSolo s;
    ASSERT_TRUE(Ardop::InitSound(s.A.Ctx, false));
    // The failure strikes at 500 ms of the channel's clock, while the side thread holds that clock
    // still.
    const TInterrupted r = LongTransmission(s, pty, [&] { s.Ch->FailPlayback(TTwoStationChannel::stA); });
    EXPECT_LE(r.EndedAt, 1 + 500 + 10u);
    EXPECT_EQ(r.RadioBytes, std::string("\x11\x01\x11\x00", 4));
    EXPECT_TRUE(s.A.Ctx.Sound.DeviceLost);
    EXPECT_EQ(s.A.Count("Playback device failed"), 1u);
    // A lost device ends only this transmission; unlike a stop signal, it must not put the program
    // into closing.
    EXPECT_FALSE(s.A.Ctx.Run.blnClosing);
}
