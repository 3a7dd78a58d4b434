// The audio bridge service on the fake sound system: start and stop rules, the
// digital-modem pause, PTT by CAT, serial line and shared line, the transmit time-out
// and VOX hang on the watchdog's clock, and the rules that never leave the
// transmitter keyed (stop, modem start, a microphone that fails or vanishes).
#include "Service.QuillAudioBridge.h"
#include "Support.AudioMeasure.h"
#include "Support.FakeAudio.h"
#include "Support.Pump.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace Service::QuillAudioBridge;
using namespace Model::QuillAudio;
using Platform::Audio::TAudioSystem;
using Support::TFakeAudioDevice;
using Support::TFakeAudioWorld;

namespace {

const QString kRadio = QStringLiteral("USB Radio Codec (hw:3,0)");
const QString kPc = QStringLiteral("PC Headset Analog Stereo");
const QString kBusy = QStringLiteral("Busy Card");
const QString kVanish = QStringLiteral("Vanishing Mic");

// Calls and StreamsOpenAtCall run in step: entry i of one belongs to entry i of the other, since
// the callback set in SetUp pushes to both under one hold of Lock. The lock is needed because a
// PTT command can come from the watchdog thread as well as from the test's own thread.
struct TPttLog
{
    std::mutex Lock;
    std::vector<std::pair<bool, bool>> Calls; // (transmit, data TX1)
    std::vector<int> StreamsOpenAtCall;

    // Hands out a copy, so a test can compare the calls at leisure without holding the lock that
    // the bridge's next PTT command needs.
    std::vector<std::pair<bool, bool>> Snapshot()
    {
        std::lock_guard g(Lock);
        return Calls;
    }
};

// A port opened only to key: records what the bridge does to it.
struct TLinesLog
{
    std::mutex Lock;
    std::vector<QString> Opens;
    std::vector<std::pair<IPttSerialLines::TLine, bool>> Sets;
    // Counts the Close calls of all line objects together, because each one the factory makes
    // writes to this same log.
    int Closes = 0;
    bool FailOpen = false;
};

// The bridge owns and destroys these objects, so what they saw is kept in the fixture's TLinesLog
// and can still be read after the bridge has stopped. Only the open flag belongs to the single
// object.
class TRecordingLines final : public IPttSerialLines
{
public:
    explicit TRecordingLines(TLinesLog& ALog) : FLog(ALog) {}
    bool Open(const QString& APath) override
    {
        std::lock_guard g(FLog.Lock);
        FLog.Opens.push_back(APath);
        // FailOpen is read at each call, so a test can make the port fail between two starts. The
        // path is logged before this, which means failed tries count in Opens too.
        FOpen = !FLog.FailOpen;
        return FOpen;
    }
    bool IsOpen() const override { return FOpen; }
    void SetLine(TLine ALine, bool AHigh) override
    {
        std::lock_guard g(FLog.Lock);
        FLog.Sets.emplace_back(ALine, AHigh);
    }
    void Close() override
    {
        std::lock_guard g(FLog.Lock);
        ++FLog.Closes;
        FOpen = false;
    }

private:
    TLinesLog& FLog;
    bool FOpen = false;
};

// Holds one bridge with everything it touches replaced: sound devices, serial lines, rig PTT and
// clock. Audio moves when a test pumps the world and the bridge's time moves when a test changes
// FNow, so limits can be checked to the millisecond. The bridge's own threads still run in real
// time, which is why results are awaited with PumpUntil.
class Bridge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FWorld = TFakeAudioWorld::Create();
        std::vector<TFakeAudioDevice> d(4);
        d[0].Name = kRadio;
        d[1].Name = kPc;
        d[2].Name = kBusy;
        // This card is listed like the others but refuses to open, so the error appears on the
        // audio thread and not as a missing device.
        d[2].RefuseOpen = true;
        d[3].Name = kVanish;
        d[3].OutputChannels = 0;
        // 9600 frames at 48000 per second are 200 ms: the microphone opens, works for that long
        // and is then gone.
        d[3].VanishAfterFrames = 9600;
        FWorld->SetDevices(d, 1, 1);
        FSystem = std::make_unique<TAudioSystem>(FWorld->MakeBackend());
        // The bridge gets a raw pointer to the sound system and two lambdas that reach into the
        // fixture, so all of these must outlive it. The first lambda makes a fresh line object on
        // request, the second is the bridge's clock.
        FBridge = std::make_unique<TQuillAudioBridgeService>(
            FSystem.get(), [this] { return std::make_unique<TRecordingLines>(FLines); },
            [this] { return FNow.load(); });
        // These tests pump the devices by hand, a receive device may wait for them.
        FBridge->SetFirstFrameTimeoutMs(600000);
        // The number of open streams is taken inside the command itself. Read later, it could not
        // tell whether the audio was still running when the transmitter was unkeyed.
        FBridge->SetOnSetRigPtt([this](bool ATx, bool ATx1) {
            std::lock_guard g(FPtt.Lock);
            FPtt.Calls.emplace_back(ATx, ATx1);
            FPtt.StreamsOpenAtCall.push_back(FWorld->OpenStreamCount());
        });
    }
    // Ends the bridge's threads while the world, the logs and the clock they use still exist.
    void TearDown() override { FBridge.reset(); }

    // A complete setup that starts as it is: the radio codec on both radio sides and the headset
    // on both PC sides. Tests change single fields of it, so a refusal can be traced to the one
    // field they changed.
    TQuillAudioSettings FullTransceive(TQuillAudioPttMethod AMethod = qapttCatStandard)
    {
        TQuillAudioSettings s = TQuillAudioSettings::CreateDefault();
        s.BridgeMode = qabmFullTransceive;
        s.RadioRxInDevice = kRadio;
        s.RadioTxOutDevice = kRadio;
        s.PcMicInDevice = kPc;
        s.PcSpeakerOutDevice = kPc;
        s.PttMethod = AMethod;
        return s;
    }
    // Starts and waits until every audio thread has its device (or has failed to).
    void Start(const TQuillAudioSettings& S, int AStreams = -1)
    {
        FBridge->ApplySettings(S);
        QString error;
        ASSERT_TRUE(FBridge->StartBridge(error)) << error.toStdString();
        // Full transceive has four streams: radio in, speaker out, microphone in and radio out.
        // Receive only has the first two. Callers give their own number when a device cannot open
        // or the demo input takes the place of one.
        if (AStreams < 0)
            AStreams = S.BridgeMode == qabmFullTransceive ? 4 : 2;
        ASSERT_TRUE(Support::PumpUntil([&] { return FWorld->OpenStreamCount() == AStreams; }));
    }
    // The last command decides, and a log without commands counts as not keyed. Taking two
    // snapshots is fine because only the test's thread ever empties the log, so the second cannot
    // be shorter than the first.
    bool Keyed() { return !FPtt.Snapshot().empty() && FPtt.Snapshot().back().first; }

    std::shared_ptr<TFakeAudioWorld> FWorld;
    std::unique_ptr<TAudioSystem> FSystem;
    // Milliseconds, unsigned, and atomic because the bridge's threads read it while a test changes
    // it. It starts well above zero so that a test can step it back by 1 without wrapping below
    // zero.
    std::atomic<std::uint64_t> FNow{100000};
    TPttLog FPtt;
    TLinesLog FLines;
    // Declared last and so destroyed first, should TearDown not have freed it: the bridge uses the
    // members above.
    std::unique_ptr<TQuillAudioBridgeService> FBridge;
};

} // namespace

TEST_F(Bridge, StartsOnceStopsToSilentMetersAndRefusesWhilePausedOrLooped)
{
    TQuillAudioSettings s = FullTransceive();
    s.BridgeMode = qabmRxOnlyMonitor;
    s.RxAnfEnabled = true;
    Start(s);
    QString error;
    // A second start on a running bridge succeeds and opens nothing. That something does not
    // happen cannot be awaited, so the short sleep gives an extra thread the time to show itself
    // in the stream count.
    ASSERT_TRUE(FBridge->StartBridge(error));
    EXPECT_TRUE(error.isEmpty());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(FWorld->OpenStreamCount(), 2); // radio in, speaker out: once
    EXPECT_EQ(FBridge->GetTelemetry().State, qabsRunningRx);
    EXPECT_EQ(FBridge->GetTelemetry().StatusText.toStdString(),
              "RX LIVE | SSB Hiss & Rumble Cut | HPF 160 Hz - LPF 2800 Hz | Low (-5 dB) + ANF");

    FWorld->SetSignal(kRadio, [](std::int64_t F, int, int R) {
        // A peak of 12000 out of 32768 is an RMS level of about -12 dBFS, far above the -30
        // awaited below, so the wait cannot pass on noise or on a meter still at rest.
        return std::int16_t(12000 * std::sin(2 * 3.141592653589793 * 1000.0 * double(F) / R));
    });
    FWorld->PumpMs(200);
    ASSERT_TRUE(Support::PumpUntil([&] { return FBridge->GetTelemetry().RxPreRmsDbFs > -30; }));

    std::vector<TQuillAudioTelemetry> seen;
    // Collects what the stop reports. The last entry is checked directly after StopBridge, with no
    // event pumping between, so the final telemetry has to be delivered before StopBridge returns.
    FBridge->SetOnTelemetry([&](const TQuillAudioTelemetry& T) { seen.push_back(T); });
    FBridge->StopBridge();
    // `seen` ends with this test; the bridge (and its last stop) outlives it.
    FBridge->SetOnTelemetry({});
    EXPECT_EQ(FWorld->OpenStreamCount(), 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().State, qabsStopped);
    // The tone had lifted this meter above -30; the stop has to put it back to -96 and not leave
    // the last reading standing.
    EXPECT_EQ(seen.back().RxPreRmsDbFs, -96);
    EXPECT_EQ(seen.back().RxPeakDbFs, -96);
    EXPECT_EQ(seen.back().StatusText, QStringLiteral("Audio Bridge stopped"));
    // Stopping twice is allowed. With receive only and no keying so far, the PTT log must still be
    // empty after both stops.
    FBridge->StopBridge();
    EXPECT_TRUE(FPtt.Snapshot().empty()); // a stopped bridge sends no PTT command

    // Full transceive with the speaker and the radio's transmit input on one device.
    TQuillAudioSettings loop = FullTransceive();
    // The speaker is on kPc already, so this single change puts both outputs on one device. The
    // start is refused before any stream is opened.
    loop.RadioTxOutDevice = kPc;
    FBridge->ApplySettings(loop);
    EXPECT_FALSE(FBridge->StartBridge(error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Loopback hazard: PC Speaker Out and Radio TX Out")));
    EXPECT_EQ(FWorld->OpenStreamCount(), 0);
}

// Both cases run on the same bridge, one after the other: one where it was running when the modem
// came and one where it was stopped. Only the first may be running once the modem has gone.
TEST_F(Bridge, DigitalModemPausesAndResumesOnlyABridgeThatRan)
{
    struct TCase
    {
        bool RunningBefore;
        bool RunningAfter;
    } cases[] = {{true, true}, {false, false}};
    for (const TCase& c : cases)
    {
        // The stopped case gets valid settings too. A wrong resume would then really start the
        // bridge and be noticed, instead of failing for want of a device.
        FBridge->ApplySettings(FullTransceive());
        QString error;
        if (c.RunningBefore)
            Start(FullTransceive());
        FBridge->NotifyDigitalModemActive(true);
        // The pause is reported in both cases, even when there was nothing to stop, and it blocks
        // a start by hand until the modem ends.
        EXPECT_FALSE(FBridge->IsRunning());
        EXPECT_TRUE(FBridge->IsPausedForDigitalModem());
        EXPECT_EQ(FBridge->GetTelemetry().StatusText,
                  QStringLiteral("PAUSED FOR DIGITAL MODEM (CW / FreeDV / ARQ active)"));
        EXPECT_FALSE(FBridge->StartBridge(error));
        EXPECT_EQ(error, QStringLiteral("Stop the active CW / FreeDV / ARQ Digital Modem before starting the Quill "
                                        "Voice Audio Bridge."));
        // By now the bridge is stopped by the pause itself. If this call noted "was not running"
        // anew, the first case would no longer resume. The single false that follows ends the
        // pause, so it is a state and not a count of modems.
        FBridge->NotifyDigitalModemActive(true); // a second modem: still resumes afterwards
        FBridge->NotifyDigitalModemActive(false);
        EXPECT_EQ(FBridge->IsRunning(), c.RunningAfter) << c.RunningBefore;
        FBridge->StopBridge();
    }
}

TEST_F(Bridge, ManualPttActsOnChangesOnlyAndNeedsFullTransceive)
{
    QString error;
    // The running state is checked before the mode: a stopped bridge asks to be started, a running
    // receive-only one asks for the other mode.
    EXPECT_FALSE(FBridge->SetManualPtt(true, error));
    EXPECT_EQ(error, QStringLiteral("Start the Audio Bridge before engaging PC Microphone PTT."));

    TQuillAudioSettings rx = FullTransceive(qapttCatDataTx1);
    rx.BridgeMode = qabmRxOnlyMonitor;
    Start(rx);
    EXPECT_FALSE(FBridge->SetManualPtt(true, error));
    EXPECT_EQ(error, QStringLiteral("Switch Bridge Mode to \"Full Transceive (PC Mic + Speaker)\" to transmit from "
                                    "your PC Microphone."));
    FBridge->StopBridge();

    Start(FullTransceive(qapttCatDataTx1));
    EXPECT_TRUE(FBridge->SetManualPtt(true, error));
    // Asking for the state that already holds succeeds without a command, so the four calls here
    // give just two entries in the PTT log.
    EXPECT_TRUE(FBridge->SetManualPtt(true, error));
    EXPECT_TRUE(FBridge->IsTransmitting());
    EXPECT_EQ(FBridge->GetTelemetry().StatusText, QStringLiteral("ON AIR TX: PC Mic -> Radio Sound Card"));
    EXPECT_TRUE(FBridge->SetManualPtt(false, error));
    EXPECT_TRUE(FBridge->SetManualPtt(false, error));
    // The second value stays true on the unkey as well: the data TX1 choice goes with both
    // commands, not only with the key-down.
    const std::vector<std::pair<bool, bool>> want{{true, true}, {false, true}};
    EXPECT_EQ(FPtt.Snapshot(), want);

    // The rig's own transmitting mutes the speaker and opens the microphone path, but keys nothing.
    FBridge->NotifyExternalRigState(true, true);
    // The rig's report alone makes IsTransmitting true and false again, while the log compared
    // below stays as the operator left it. Sending a command here would key a rig that is already
    // being keyed by other means.
    EXPECT_TRUE(FBridge->IsTransmitting());
    FBridge->NotifyExternalRigState(false, true);
    EXPECT_FALSE(FBridge->IsTransmitting());
    EXPECT_EQ(FPtt.Snapshot(), want);
}

// Order is the point here: the unkey must go out first and the audio threads end after it. Joining
// a thread can take time, and the transmitter would stay on the air for all of it.
TEST_F(Bridge, StoppingOrAModemStartUnkeysBeforeTheThreadsAreJoined)
{
    for (bool byModem : {false, true})
    {
        Start(FullTransceive());
        QString error;
        ASSERT_TRUE(FBridge->SetManualPtt(true, error));
        if (byModem)
            FBridge->NotifyDigitalModemActive(true);
        else
            FBridge->StopBridge();
        {
            // Not held across the bridge's calls: its PTT callback takes this lock.
            std::lock_guard g(FPtt.Lock);
            // Entry 0 is the key-down and entry 1 the unkey. More than two would mean that the
            // unkey was sent again.
            ASSERT_EQ(FPtt.Calls.size(), 2u) << byModem;
            EXPECT_FALSE(FPtt.Calls[1].first);
            // Had the threads been joined first, the streams would have been closed and the count
            // here would be below 4.
            EXPECT_EQ(FPtt.StreamsOpenAtCall[1], 4) << "unkeyed while the audio threads still ran";
            // The second round looks at index 1 again, so both lists are emptied together to stay
            // in step.
            FPtt.Calls.clear();
            FPtt.StreamsOpenAtCall.clear();
        }
        // In the modem round this resumes the bridge, because it ran before, so it needs the stop
        // that follows. In the other round both calls find nothing to do.
        FBridge->NotifyDigitalModemActive(false);
        FBridge->StopBridge();
    }
}

// The time-out must not depend on microphone blocks, since a dead microphone is just when it is
// needed most.
TEST_F(Bridge, TimeOutDropsPttEvenWhenNoMicrophoneBufferArrives)
{
    TQuillAudioSettings s = FullTransceive();
    s.TotTimeoutSec = 15;
    Start(s); // nothing is pumped: the microphone delivers no buffer at all
    QString error;
    ASSERT_TRUE(FBridge->SetManualPtt(true, error));
    FNow += 14999;
    // Called by hand so the limit is surely judged at 14999 ms, one short of 15 s. Waiting for the
    // watchdog's round would not prove that it had looked yet.
    FBridge->CheckTransmitTimers();
    EXPECT_TRUE(Keyed());
    FNow += 1;
    // The watchdog thread drops it on its own within its round.
    ASSERT_TRUE(Support::PumpUntil([&] { return !Keyed(); }, std::chrono::milliseconds(5000)));
    // The drop is the watchdog's own here, as the test made no further call. The 5000 ms above are
    // real time for its round, while the bridge's clock stands at exactly 15000 ms after the
    // key-down.
    EXPECT_FALSE(FBridge->IsTransmitting());
    EXPECT_EQ(FBridge->GetTelemetry().StatusText, QStringLiteral("TOT Watchdog (15s) dropped PTT automatically"));
    // The operator's next PTT clears the reason.
    ASSERT_TRUE(FBridge->SetManualPtt(false, error));
    // The reason stays on display after the drop until the operator acts, and even a release of
    // the already dropped PTT counts as that.
    EXPECT_EQ(FBridge->GetTelemetry().State, qabsRunningRx);
    EXPECT_TRUE(FBridge->GetTelemetry().StatusText.startsWith(QStringLiteral("RX LIVE | ")));
}

// The watchdog and the microphone thread read the clock while the operator keys, or a
// voiced block is stamped, on another thread: a reading older than that stamp is no
// time gone (it once wrapped round to an age past every limit and unkeyed at once).
TEST_F(Bridge, AClockReadingOlderThanTheKeyOrTheVoiceIsNoTimeGone)
{
    TQuillAudioSettings s = FullTransceive();
    s.TotTimeoutSec = 15;
    Start(s);
    QString error;
    ASSERT_TRUE(FBridge->SetManualPtt(true, error));
    // The key-down was stamped at 100000 and the clock now says 99999. As an unsigned difference
    // that would be a huge age, so the bridge has to take it as zero.
    FNow -= 1;
    FBridge->CheckTransmitTimers();
    EXPECT_TRUE(Keyed());
    EXPECT_TRUE(FBridge->IsTransmitting());
    // 99999 + 1 + 15000 is 115000, exactly 15 s after the stamp. The step back has not moved the
    // start of the count.
    FNow += 1 + 15000; // the time-out still counts from the key-down
    FBridge->CheckTransmitTimers();
    EXPECT_FALSE(Keyed());
    FBridge->StopBridge();

    // Switches the microphone between a 700 Hz tone and digital silence. The signal function keeps
    // a reference to it, and it is atomic because the two sides may be on different threads.
    std::atomic<bool> loud{true};
    FWorld->SetSignal(kPc, [&](std::int64_t F, int, int R) {
        return loud ? std::int16_t(8000 * std::sin(2 * 3.141592653589793 * 700.0 * double(F) / R)) : std::int16_t(0);
    });
    s = FullTransceive(qapttVox);
    s.VoxHangMs = 200;
    // The time-out is set to 0 so that the VOX hang is the limit under test.
    s.TotTimeoutSec = 0;
    Start(s);
    FWorld->PumpMs(100);
    ASSERT_TRUE(Support::PumpUntil([&] { return FBridge->IsTransmitting(); }));
    loud = false;
    FWorld->PumpMs(100);
    // A meter at the floor shows that a silent block has been handled after the voiced ones. The
    // clock has not moved since the start, so the last voice stamp is known to be 115000.
    ASSERT_TRUE(Support::PumpUntil([&] { return FBridge->GetTelemetry().TxMicRmsDbFs <= -95; }));
    // Now 114999, one before the voice stamp: the hang must not count as over. The next step goes
    // to 115200, exactly the 200 ms after it.
    FNow -= 1;
    FBridge->CheckTransmitTimers();
    EXPECT_TRUE(FBridge->IsTransmitting());
    FNow += 1 + 200;
    FBridge->CheckTransmitTimers();
    EXPECT_FALSE(FBridge->IsTransmitting());
    FBridge->StopBridge();
}

TEST_F(Bridge, VoxHoldsUntilItsHangAndNeverReleasesTheOperatorsPtt)
{
    std::atomic<bool> loud{true};
    FWorld->SetSignal(kPc, [&](std::int64_t F, int, int R) {
        return loud ? std::int16_t(8000 * std::sin(2 * 3.141592653589793 * 700.0 * double(F) / R)) : std::int16_t(0);
    });
    // The first round has the voice alone holding the transmitter, the second has the operator's
    // PTT as well. The two holds are separate, so the end of the hang may take away only the
    // first.
    for (bool operatorHolds : {false, true})
    {
        TQuillAudioSettings s = FullTransceive(qapttVox);
        s.VoxHangMs = 100; // the hang is never shorter than 120 ms
        s.TotTimeoutSec = 0;
        Start(s);
        QString error;
        if (operatorHolds)
        {
            ASSERT_TRUE(FBridge->SetManualPtt(true, error));
        }
        // Needed in the second round, as the first leaves the microphone silent.
        loud = true;
        FWorld->PumpMs(100);
        ASSERT_TRUE(Support::PumpUntil([&] { return FBridge->IsTransmitting(); }));
        // A silent block processed after the voiced ones: every voiced block has been seen.
        loud = false;
        FWorld->PumpMs(100);
        ASSERT_TRUE(Support::PumpUntil([&] { return FBridge->GetTelemetry().TxMicRmsDbFs <= -95; }));
        // The settings ask for 100 ms, so still transmitting at 119 shows that the longer minimum
        // is in force. One more millisecond reaches 120 and ends the hang.
        FNow += 119;
        FBridge->CheckTransmitTimers();
        EXPECT_TRUE(FBridge->IsTransmitting());
        FNow += 1;
        FBridge->CheckTransmitTimers();
        // With the operator's PTT held, the hang has run out just the same, but the bridge goes on
        // transmitting.
        EXPECT_EQ(FBridge->IsTransmitting(), operatorHolds);
        FBridge->StopBridge();
    }
    EXPECT_TRUE(FPtt.Snapshot().empty()); // the radio's own VOX keys: no CAT command
}

TEST_F(Bridge, AMicrophoneThatFailsOrVanishesReleasesThePtt)
{
    // The two ways to lose a microphone: it never opens, or it opens and then disappears while in
    // use. Each has its own status text, of which only the start is compared.
    struct TCase
    {
        QString Mic;
        const char* StatusStart;
    } cases[] = {{kBusy, "Mic Audio Error: Unable to open PC Mic In"}, {kVanish, "Mic Audio Error: PC Mic In audio"}};
    for (const TCase& c : cases)
    {
        TQuillAudioSettings s = FullTransceive();
        s.PcMicInDevice = c.Mic;
        // With the busy microphone only the other three streams can ever open, and waiting for
        // four would not end well.
        Start(s, c.Mic == kBusy ? 3 : 4);
        QString error;
        // Kept and not asserted: for the busy microphone the error may or may not have been noted
        // when the PTT is pressed. Refused or keyed are both right, as long as nothing stays
        // keyed.
        const bool keyed = FBridge->SetManualPtt(true, error);
        FWorld->PumpMs(400); // past the vanishing device's 200 ms
        ASSERT_TRUE(Support::PumpUntil(
            [&] { return FBridge->GetTelemetry().StatusText.startsWith(QLatin1String(c.StatusStart)); }))
            << FBridge->GetTelemetry().StatusText.toStdString();
        EXPECT_FALSE(FBridge->IsTransmitting());
        EXPECT_FALSE(Keyed());
        if (keyed)
        {
            // Exactly one key-down and one unkey; a refused PTT has sent neither.
            EXPECT_EQ(FPtt.Snapshot().size(), 2u);
        }
        // Keying again is refused with the device's error.
        EXPECT_FALSE(FBridge->SetManualPtt(true, error));
        EXPECT_TRUE(error.startsWith(QLatin1String("Mic Audio Error")));
        FBridge->StopBridge();
        // Taken only after the stop, because the bridge's PTT callback needs the same lock.
        std::lock_guard g(FPtt.Lock);
        FPtt.Calls.clear();
    }
}

// The port text chooses between two ways. Empty or "(Shared CAT)", whatever its case and blanks,
// asks the owner of the CAT port to move the line; other text is a port which the bridge opens for
// itself.
TEST_F(Bridge, SerialPttKeysADedicatedPortOpenedOnceOrAsksForTheSharedLine)
{
    std::vector<std::pair<bool, bool>> shared;
    FBridge->SetOnSetSharedSerialLine([&](bool ARts, bool ALevel) {
        shared.emplace_back(ARts, ALevel);
        return true;
    });
    struct TCase
    {
        TQuillAudioPttMethod Method;
        const char* Port;
        bool SharedRts; // the shared line asked for
    } cases[] = {{qapttSerialRts, "(Shared CAT)", true}, {qapttSerialDtr, "", false}, {qapttSerialRts, " (shared cat) ", true}};
    QString error;
    for (const TCase& c : cases)
    {
        TQuillAudioSettings s = FullTransceive(c.Method);
        s.SerialPttPort = QString::fromUtf8(c.Port);
        Start(s);
        ASSERT_TRUE(FBridge->SetManualPtt(true, error));
        ASSERT_TRUE(FBridge->SetManualPtt(false, error));
        // The first value names the line, true for RTS and false for DTR, and the second its
        // level: high to key, low to release.
        const std::vector<std::pair<bool, bool>> want{{c.SharedRts, true}, {c.SharedRts, false}};
        EXPECT_EQ(shared, want) << c.Port;
        // Emptied before the stop, so a needless command sent by the stop would be left over and
        // spoil the next comparison or the final check for an empty list.
        shared.clear();
        FBridge->StopBridge();
    }
    EXPECT_TRUE(FLines.Opens.empty());

    TQuillAudioSettings s = FullTransceive(qapttSerialDtr);
    s.SerialPttPort = QStringLiteral(" /dev/serial/by-id/usb-ptt-if00 ");
    Start(s);
    // Three full keyings and one more key-down are seven line changes, and the unkey made by the
    // stop is the eighth. The port stays open in between, so there is one open and one close for
    // all of them.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(FBridge->SetManualPtt(true, error));
        ASSERT_TRUE(FBridge->SetManualPtt(false, error));
    }
    ASSERT_TRUE(FBridge->SetManualPtt(true, error));
    FBridge->StopBridge(); // unkeys, then closes the port
    EXPECT_EQ(FLines.Opens, std::vector<QString>{QStringLiteral("/dev/serial/by-id/usb-ptt-if00")});
    ASSERT_EQ(FLines.Sets.size(), 8u);
    for (std::size_t i = 0; i < FLines.Sets.size(); ++i)
    {
        EXPECT_EQ(FLines.Sets[i].first, IPttSerialLines::plDtr);
        // Key-down and release take turns: even entries are high and odd ones low, and the last,
        // index 7, leaves the line low before the port is closed.
        EXPECT_EQ(FLines.Sets[i].second, i % 2 == 0);
    }
    EXPECT_EQ(FLines.Closes, 1);
    EXPECT_TRUE(shared.empty());

    // A port that cannot open keys nothing, and every keying tries again.
    FLines.FailOpen = true;
    FLines.Opens.clear();
    FLines.Sets.clear();
    Start(s);
    ASSERT_TRUE(FBridge->SetManualPtt(true, error));
    ASSERT_TRUE(FBridge->SetManualPtt(false, error));
    // The PTT calls still succeed here. The key-down and the release each try the port once, which
    // makes two, and no line is set on a port that is not open.
    EXPECT_EQ(FLines.Opens.size(), 2u);
    EXPECT_TRUE(FLines.Sets.empty());
}

// With HUPCL set, the system lowers the modem lines at the last close of the port. A transmitter
// keyed by RTS or DTR is thus released even if the program dies without unkeying.
TEST(BridgeSerialPort, AKeyingOnlyPortKeepsHangupOnClose)
{
    int master = -1;
    int slave = -1;
    // A pseudo-terminal takes the place of a serial port. The test keeps its own descriptor on the
    // slave side, through which it can read the settings the bridge's code made on the same
    // terminal.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const QString path = QString::fromLocal8Bit(ttyname(slave));
    auto lines = CreatePlatformPttSerialLines();
    ASSERT_TRUE(lines->Open(path));
    termios tio{};
    ASSERT_EQ(tcgetattr(slave, &tio), 0);
    EXPECT_TRUE(tio.c_cflag & HUPCL);
    lines->SetLine(IPttSerialLines::plRts, true); // a pty has no lines: nothing breaks
    lines->Close();
    EXPECT_FALSE(lines->IsOpen());
    EXPECT_FALSE(lines->Open(path + QStringLiteral("-missing")));
    close(slave);
    close(master);
}

TEST_F(Bridge, DemoInputRunsOnTheClockAndFeedsTheRecorderOnlyWhenAsked)
{
    std::atomic<std::int64_t> tapped{0};
    std::atomic<int> badTaps{0};
    FBridge->SetOnRecorderTap([&](const std::vector<std::int16_t>& ARx, const std::vector<std::int16_t>& AMic,
                                  int AFrames, int ARate, bool) {
        // Counted here and checked at the end, since the tap may run on an audio thread. Each
        // buffer must hold at least AFrames samples, the microphone's too, although this setup has
        // no microphone.
        if (ARate != 48000 || int(ARx.size()) < AFrames || int(AMic.size()) < AFrames)
            ++badTaps;
        tapped += AFrames;
    });
    TQuillAudioSettings s = TQuillAudioSettings::CreateDefault();
    s.RadioRxInDevice = QStringLiteral(" hf ssb band noise sim (demo) ");
    s.PcSpeakerOutDevice = kPc;
    Start(s, 1); // the demo opens no capture device
    // One block of lead at once, then 48 samples per millisecond of the clock.
    ASSERT_TRUE(Support::PumpUntil([&] { return tapped.load() == 960; }));
    // 100 ms at 48 samples each are 4800, or five blocks of 960. With the first block that makes
    // 5760, and the exact comparison below shows that the demo does not run ahead of the clock.
    FNow += 100;
    ASSERT_TRUE(Support::PumpUntil([&] { return tapped.load() >= 960 + 4800; }));
    EXPECT_EQ(tapped.load(), 960 * 6);
    EXPECT_EQ(badTaps.load(), 0);
    FBridge->StopBridge();

    s.FeedAudioRecorder = false;
    // Reset while the bridge is stopped, so no block of the first run can still be added.
    tapped = 0;
    Start(s, 1);
    FNow += 100;
    // Waits until demo audio has really been measured. Without it, a count of zero could just mean
    // that no block had come through yet.
    ASSERT_TRUE(Support::PumpUntil([&] { return FBridge->GetTelemetry().RxPreRmsDbFs > -60; }));
    EXPECT_EQ(tapped.load(), 0);
}

TEST_F(Bridge, ReceiveAudioReachesTheSpeakerAndSpectraArriveOnTheMainThread)
{
    std::vector<QThread*> spectrumThreads;
    // The list is filled without a lock, which holds only as long as this is called on the main
    // thread; the loop below checks that very point.
    FBridge->SetOnSpectrum([&](const auto&, const auto& APost, const auto& ACurve, const TQuillAudioTelemetry& T) {
        spectrumThreads.push_back(QThread::currentThread());
        EXPECT_EQ(APost.size(), 200u);
        EXPECT_EQ(ACurve.size(), 200u);
        EXPECT_GE(T.LatencyEstMs, 20);
    });
    TQuillAudioSettings s = TQuillAudioSettings::CreateDefault();
    s.RadioRxInDevice = kRadio;
    s.PcSpeakerOutDevice = kPc;
    s.RxDnrLevel = qadnrOff;
    Start(s);
    FWorld->SetSignal(kRadio, [](std::int64_t F, int, int R) {
        return std::int16_t(8000 * std::sin(2 * 3.141592653589793 * 1200.0 * double(F) / R));
    });
    // 100 steps of 20 ms give two seconds of audio. The events are processed in between to deliver
    // the spectra, and the short sleep lets the audio threads keep up with the pumping.
    for (int i = 0; i < 100; ++i)
    {
        FWorld->PumpMs(20);
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(Support::PumpUntil([&] { return spectrumThreads.size() >= 5; }));
    for (QThread* t : spectrumThreads)
        EXPECT_EQ(t, QCoreApplication::instance()->thread());
    const std::vector<std::int16_t> played = FWorld->Played(kPc);
    // Half of the 96000 frames pumped is enough, because starved blocks are allowed for.
    ASSERT_GT(played.size(), 48000u);
    // The tone comes out (the test's pumping may starve a block now and then: best 100 ms).
    double best = 0;
    // A window of 4800 frames holds exactly 120 cycles of 1200 Hz, so its edges do not distort the
    // measured level. The input peak is 8000 of 32768, about 0.24, against the 0.15 asked for.
    for (std::size_t at = 0; at + 4800 <= played.size(); at += 4800)
        best = std::max(best, Support::ToneAmplitude({played.begin() + long(at), played.begin() + long(at + 4800)},
                                                     1200, 48000));
    EXPECT_GT(best, 0.15);

    // Queued events of a freed service are dropped.
    FWorld->PumpMs(200);
    FBridge.reset();
    // Counted after the bridge is gone but before the event loop runs, so a spectrum still in the
    // queue and delivered late would raise the number.
    const std::size_t n = spectrumThreads.size();
    QCoreApplication::processEvents();
    EXPECT_EQ(spectrumThreads.size(), n);
}
