// The voice modem service on a fake sound system running in real time: device
// lists and names, starting and stopping with and without the libraries, the
// end of an over and an abort, PTT by CAT and by the own port's lines, devices
// that refuse, run only at 48 kHz or vanish mid-over, event delivery after the
// service is gone, and the unkey a service destroyed while keyed still sends
// (through the real rig service to the fake transceiver).
#include "Service.FreeDVModem.h"
#include "Support.FreeDvModemRig.h"
#include "../../rig/service/RigServiceTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

using namespace Service::FreeDVModem;
using namespace Model::FreeDV;
using namespace Support::FreeDvModemRig;
using Support::PumpUntil;

namespace {

// Runs the modem service against a simulated sound world and checks it from outside, by telemetry,
// thread counts, recorded PTT changes and the samples the fake cards played. The fixture owns the
// bench and the recorders, and Make builds a service whose callbacks write into them. The audio
// threads work in real time, so tests wait with PumpUntil, which also lets queued deliveries reach
// the test thread. The callbacks hold the fixture's address, so each service is a local of the
// test body and is gone before the fixture's members are.
class FreeDvModemService : public ::testing::Test
{
protected:
    // A skip raised here also keeps the test body from running. The tests that use plain TEST or
    // the rig fixture do not pass through this method, so those that need the libraries repeat the
    // check.
    void SetUp() override
    {
        if (!TModemBench::HaveLibraries())
            GTEST_SKIP() << "the build has no codec2 1.2 or no RADE library (run scripts/setup)";
    }
    std::unique_ptr<TFreeDVModemService> Make(TFreeDvModemEnvironment AEnv)
    {
        auto s = Bench.MakeService(std::move(AEnv));
        Wire(*s);
        return s;
    }
    std::unique_ptr<TFreeDVModemService> Make() { return Make(Bench.Environment()); }
    // The lambdas capture the fixture, so a service wired here must not outlive it. A test that
    // later assigns its own OnLogLine or OnTelemetry replaces the handler set here, and Log or
    // TelemetryEvents then stops recording for that service.
    void Wire(TFreeDVModemService& AService)
    {
        AService.OnSetRigPtt = [this](bool AOn) { Ptt.Add(AOn); };
        AService.OnLogLine = [this](const QString& AText) { Log << AText; };
        AService.OnTelemetry = [this](const TFreeDvTelemetry&) { ++TelemetryEvents; };
    }
    // Settings are applied as a whole structure, so the current ones are read first and only the
    // mode is changed. Starting from a fresh structure would reset the other settings a test had
    // chosen.
    static void SetMode(TFreeDVModemService& AService, TFreeDvMode AMode)
    {
        auto s = AService.GetSettings();
        s.Mode = AMode;
        AService.ApplySettings(s);
    }

    TModemBench Bench;
    TPttRecorder Ptt;
    QStringList Log;
    int TelemetryEvents = 0;
};

} // namespace

// ---------------------------------------------------------------- devices

TEST(FreeDvModemDevices, ListsAndNames)
{
    TModemBench bench;
    const auto inputs = TFreeDVModemService::EnumerateAudioInputDevices(bench.Audio.get(), true);
    // Three is the least that makes sense here: the default entry first, at least one real card,
    // and the simulator last.
    ASSERT_GE(inputs.size(), 3u);
    EXPECT_EQ(inputs.front().DeviceId, -1);
    EXPECT_EQ(inputs.front().DisplayName, QStringLiteral("Default System Input"));
    EXPECT_EQ(inputs[1].DisplayName, KRadioRxCard);
    EXPECT_EQ(inputs[1].DeviceId, 0); // the sound system's id
    EXPECT_EQ(inputs.back().DeviceId, -2);
    EXPECT_EQ(inputs.back().DisplayName, QStringLiteral("FreeDV Signal Sim (Demo QSO)"));
    const auto noSim = TFreeDVModemService::EnumerateAudioInputDevices(bench.Audio.get(), false);
    EXPECT_EQ(noSim.size(), inputs.size() - 1);

    const auto outputs = TFreeDVModemService::EnumerateAudioOutputDevices(bench.Audio.get());
    ASSERT_GE(outputs.size(), 2u);
    EXPECT_EQ(outputs.front().DisplayName, QStringLiteral("Default System Output"));
    EXPECT_EQ(outputs[1].DisplayName, KSpeakers);
    // The id is not the place in the list: the speakers stand at index 1 but carry id 2. The name
    // lookups below are checked against another numbering, the index in the sound system's own
    // name list.
    EXPECT_EQ(outputs[1].DeviceId, 2);

    const QStringList outNames = bench.Audio->OutputDeviceNames();
    const int speakers = int(outNames.indexOf(KSpeakers));
    const int txCard = int(outNames.indexOf(KRadioTxCard));
    struct TNameCase
    {
        const char* Name;
        int Expected; // -1: the default device
    };
    // The result -1 has two meanings, the default device and a name that matched nothing, so an
    // unknown card falls back to the default instead of failing. Case and outer spaces do not
    // count: "radio tx card" and "  Radio Tx Card " give the same index.
    const TNameCase outCases[] = {
        {"", -1},
        {"   ", -1},
        {"System Default Output", -1},
        {"default", -1},
        {"Default System Output", -1},
        {"usb audio", speakers},
        {"radio tx card", txCard},
        {"  Radio Tx Card ", txCard},
        {"no such card", -1},
    };
    for (const auto& c : outCases)
        EXPECT_EQ(TFreeDVModemService::ResolveWaveOutDevice(bench.Audio.get(), QString::fromUtf8(c.Name)), c.Expected)
            << c.Name;
    EXPECT_EQ(TFreeDVModemService::ResolveWaveInDevice(bench.Audio.get(), QStringLiteral("Default System Input")), -1);
    EXPECT_EQ(TFreeDVModemService::ResolveWaveInDevice(bench.Audio.get(), QStringLiteral("System Default Input")), -1);
    EXPECT_EQ(TFreeDVModemService::ResolveWaveInDevice(bench.Audio.get(), QStringLiteral("operator")),
              int(bench.Audio->InputDeviceNames().indexOf(KOperatorMic)));
}

// ---------------------------------------------------------------- libraries

TEST(FreeDvModemLibraries, SummaryTexts)
{
    QTemporaryDir empty;
    const std::string codec2 = Support::FreeDvSignal::Codec2Dir();
    const QString rade = TModemBench::RadeDir();
    if (codec2.empty() || rade.isEmpty())
        GTEST_SKIP() << "the build has no codec2 1.2 or no RADE library (run scripts/setup)";
    struct TLibCase
    {
        QString Custom;
        std::string Program;
        bool Codec2, Rade;
        QString Summary;
    };
    // The four combinations of present and missing libraries. An empty RADE path or an empty
    // program directory makes one of them missing. With one missing the summary names the usable
    // engine and puts the reason in brackets; with both missing the two reasons are joined by " |
    // ".
    const TLibCase cases[] = {
        {rade, codec2, true, true, QStringLiteral("Codec2 + RADE V1 Native DSP Ready")},
        {QString(), codec2, true, false,
         QStringLiteral("Codec2 Ready (RADE unavailable: libquillhaven_rade.so not found.)")},
        {rade, empty.path().toStdString(), false, true,
         QStringLiteral("RADE Ready (Codec2 unavailable: libcodec2.so.1.2 not found.)")},
        {QString(), empty.path().toStdString(), false, false,
         QStringLiteral("libcodec2.so.1.2 not found. | libquillhaven_rade.so not found.")},
    };
    for (const auto& c : cases) {
        TFreeDvModemEnvironment env;
        env.ProgramDir = c.Program;
        // Without this, a codec2 installed on the build machine could be found and the cases that
        // expect it to be missing would fail there.
        env.SystemCodec2 = false;
        TFreeDVModemService service(c.Custom, env);
        bool codecLoaded = false, radeLoaded = false;
        QString summary;
        // The check succeeds when at least one library loads, so callers have to read the two
        // flags to learn which modes they can use.
        EXPECT_EQ(service.CheckNativeLibraries(codecLoaded, radeLoaded, summary), c.Codec2 || c.Rade);
        EXPECT_EQ(codecLoaded, c.Codec2);
        EXPECT_EQ(radeLoaded, c.Rade);
        EXPECT_EQ(summary, c.Summary);
    }
}

// ---------------------------------------------------------------- start and stop

TEST_F(FreeDvModemService, StartFailsWithoutCodec2AndStartsNoThreadWhileRadeStarts)
{
    QTemporaryDir empty;
    TFreeDvModemEnvironment env = Bench.Environment();
    env.ProgramDir = empty.path().toStdString();
    auto service = Make(env);
    // 700D needs codec2, which the empty program directory hides, while RADE stays available. The
    // failure must therefore depend on the chosen mode and not on the libraries as a whole.
    SetMode(*service, fdvMode700D);
    QString error;
    EXPECT_FALSE(service->StartModem(error));
    EXPECT_EQ(error, QStringLiteral("libcodec2.so.1.2 not found."));
    EXPECT_EQ(service->GetTelemetry().NativeEngineStatus, error);
    EXPECT_EQ(service->LiveAudioThreads(), 0);
    EXPECT_TRUE(service->AudioThreadIds().empty());
    EXPECT_FALSE(service->IsModemRunning());
    // StartTransmit starts a stopped modem itself, so it meets the same failure. The empty PTT
    // record shows that the radio is not keyed when no engine could be opened.
    EXPECT_FALSE(service->StartTransmit(error));
    EXPECT_TRUE(Ptt.Seen().empty());

    // The same service object is used again, which shows that a failed start leaves nothing behind
    // that blocks a later one in another mode.
    SetMode(*service, fdvModeRadeV1);
    ASSERT_TRUE(service->StartModem(error)) << error.toStdString();
    EXPECT_TRUE(service->IsModemRunning());
    EXPECT_EQ(service->LiveAudioThreads(), 4);
    EXPECT_EQ(service->GetTelemetry().NativeEngineStatus, QStringLiteral("RADE V1 Neural OFDM + FARGAN Active"));
    EXPECT_TRUE(Log.contains(QStringLiteral("FreeDV Modem started (RADE V1).")));
}

TEST_F(FreeDvModemService, RestartReplacesTheFourThreadsAndStopJoinsThemKeepingTheEngine)
{
    auto service = Make();
    QString error;
    ASSERT_TRUE(service->StartModem(error)) << error.toStdString();
    EXPECT_EQ(service->AudioThreadIds().size(), 4u);
    EXPECT_EQ(service->AudioThreadsStarted(), 4);
    // Starting a running modem stops it first. The started count is a running total, so it goes
    // from 4 to 8, while the live count stays at 4 and the log gains one stop line.
    ASSERT_TRUE(service->StartModem(error));
    EXPECT_EQ(service->AudioThreadIds().size(), 4u);
    EXPECT_EQ(service->AudioThreadsStarted(), 8);
    EXPECT_EQ(service->LiveAudioThreads(), 4);
    EXPECT_EQ(Log.count(QStringLiteral("FreeDV Modem stopped.")), 1);

    service->StopModem();
    EXPECT_FALSE(service->IsModemRunning());
    EXPECT_EQ(service->LiveAudioThreads(), 0);
    EXPECT_TRUE(service->AudioThreadIds().empty());
    EXPECT_EQ(Log.count(QStringLiteral("FreeDV Modem stopped.")), 2);
    EXPECT_FALSE(service->GetTelemetry().ModemRunning);
    // The engine stays open.
    EXPECT_EQ(service->GetTelemetry().NativeEngineStatus, QStringLiteral("RADE V1 Neural OFDM + FARGAN Active"));
    // A stop of a stopped modem says nothing.
    service->StopModem();
    EXPECT_EQ(Log.count(QStringLiteral("FreeDV Modem stopped.")), 2);
}

TEST_F(FreeDvModemService, IsModemRunningIsFalseOnceTheStopFlagIsSet)
{
    Bench.World->SetSignal(KRadioRxCard, SpeechLikeSample);
    auto service = Make();
    // The callback has to run on the receive thread itself. If it were queued to the test thread,
    // it could not run while that thread is inside StopModem, and the test would observe nothing.
    service->SynchronousCallbacks = true;
    // The radio receive thread, inside a delivery, watches the stop from the
    // inside: the modem reads as stopped while that thread still runs.
    std::atomic<bool> armed{false}, inside{false};
    std::atomic<int> verdict{0}; // 1: stopped seen while running, -1: not seen
    service->OnSpectrumRow = [&](const std::vector<float>&, const TFreeDvTelemetry&) {
        // Rows pass freely until the test arms the callback, and the exchange lets one delivery
        // alone stay and watch. Later rows return at once, so they cannot overwrite the verdict.
        if (!armed.load() || inside.exchange(true))
            return;
        // StopModem waits for this thread to finish, so the stop flag must be set before the join.
        // If it were set afterwards, the two would wait for each other; the five second limit
        // turns that into a verdict of -1 instead of a hang.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (service->IsModemRunning() && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        verdict = service->IsModemRunning() ? -1 : 1;
    };
    QString error;
    ASSERT_TRUE(service->StartModem(error));
    ASSERT_TRUE(PumpUntil([&] { return service->GetTelemetry().RxLevelDbFs > -60; }));
    armed = true;
    // The stop may come only once the callback is waiting inside. Stopping earlier could end the
    // thread before it had looked at the flag, and the verdict would stay 0.
    ASSERT_TRUE(PumpUntil([&] { return inside.load(); }));
    service->StopModem();
    EXPECT_EQ(verdict.load(), 1);
    EXPECT_EQ(service->LiveAudioThreads(), 0);
}

TEST_F(FreeDvModemService, ANewModeWhileStoppedOpensNothingUntilTheNextStart)
{
    auto service = Make();
    SetMode(*service, fdvMode700D);
    // Changing the mode of a stopped modem leaves the engine status empty, although the telemetry
    // already shows the new mode. The engine is opened by the next start.
    EXPECT_EQ(service->GetTelemetry().NativeEngineStatus, QString());
    EXPECT_EQ(service->GetTelemetry().Mode, fdvMode700D);
    QString error;
    ASSERT_TRUE(service->StartModem(error)) << error.toStdString();
    EXPECT_EQ(service->GetTelemetry().NativeEngineStatus, QStringLiteral("Codec2 FreeDV 700D Active"));
    EXPECT_TRUE(Log.contains(QStringLiteral("FreeDV Modem started (700D).")));
    // While running a mode change reopens at once.
    SetMode(*service, fdvMode1600);
    EXPECT_EQ(service->GetTelemetry().NativeEngineStatus, QStringLiteral("Codec2 FreeDV 1600 Active"));
}

TEST_F(FreeDvModemService, StationIdentityAndResync)
{
    auto service = Make();
    // A blank callsign is replaced by N0CALL, and the grid is trimmed and put in upper case. Both
    // happen when the identity is set, so the getters return the cleaned text.
    service->SetStationIdentity(QStringLiteral("  "), QStringLiteral(" fn31pr "));
    EXPECT_EQ(service->StationCallsign(), QStringLiteral("N0CALL"));
    EXPECT_EQ(service->StationGrid(), QStringLiteral("FN31PR"));
    service->SetStationIdentity(QStringLiteral(" q9zzz/p "), QString());
    EXPECT_EQ(service->StationCallsign(), QStringLiteral("Q9ZZZ/P"));
    QString error;
    ASSERT_TRUE(service->StartModem(error));
    service->ForceReSync();
    EXPECT_TRUE(Log.contains(QStringLiteral("Manual OFDM Re-Sync triggered.")));
    EXPECT_FALSE(service->GetTelemetry().SyncLocked);
}

// ---------------------------------------------------------------- transmit

TEST_F(FreeDvModemService, EndOfOverHoldsPttUntilTheEndOfOverAudioHasPlayed)
{
    Bench.World->SetSignal(KOperatorMic, SpeechLikeSample);
    auto service = Make();
    QString error;
    ASSERT_TRUE(service->StartTransmit(error)) << error.toStdString();
    EXPECT_EQ(Ptt.Seen(), std::vector<bool>{true});
    EXPECT_TRUE(service->GetTelemetry().Transmitting);
    ASSERT_TRUE(PumpUntil([&] { return !Bench.World->Played(KRadioTxCard).empty(); }));
    // Waiting for the transmit level as well shows that microphone speech, and not just silence,
    // has gone through before the over is ended.
    ASSERT_TRUE(PumpUntil([&] { return service->GetTelemetry().TxLevelDbFs > -60; }));

    service->StopTransmit(false);
    // The end-of-over audio is queued and PTT still held.
    EXPECT_TRUE(service->IsTransmitting());
    EXPECT_TRUE(service->IsHardwarePttAsserted());
    EXPECT_EQ(Ptt.Last(), true);
    // Taken after StopTransmit has returned, so every sample from this index on was played after
    // the stop request. A count taken earlier could let speech from before the stop pass as the
    // end of the over.
    const std::size_t playedAtStop = Bench.World->Played(KRadioTxCard).size();
    ASSERT_TRUE(PumpUntil([&] { return !service->IsTransmitting(); }));
    EXPECT_EQ(Ptt.Seen(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(service->IsHardwarePttAsserted());
    EXPECT_EQ(service->RadioTxFifoCount(), 0);
    EXPECT_EQ(service->GetTelemetry().TxLevelDbFs, -90.0f);
    // What played after the stop holds the end of the over: not silence.
    const auto played = Bench.World->Played(KRadioTxCard);
    ASSERT_GT(played.size(), playedAtStop);
    int loud = 0;
    // 1000 is about 3 percent of the 16-bit full scale, roughly -30 dBFS. More than 100 such
    // samples are needed, so a few stray peaks in a silent tail would not pass the test.
    for (std::size_t i = playedAtStop; i < played.size(); ++i)
        loud += std::abs(played[i]) > 1000;
    EXPECT_GT(loud, 100);
    EXPECT_TRUE(service->IsModemRunning());
}

TEST_F(FreeDvModemService, AbortUnkeysAtOnceAndEmptiesTheTransmitFifo)
{
    Bench.World->SetSignal(KOperatorMic, SpeechLikeSample);
    auto service = Make();
    QString error;
    ASSERT_TRUE(service->StartTransmit(error));
    // Either sign is enough, because the playing thread may empty the FIFO between two looks and a
    // check of its count alone could miss the audio.
    ASSERT_TRUE(PumpUntil([&] { return service->RadioTxFifoCount() > 0 || !Bench.World->Played(KRadioTxCard).empty(); }));
    // The over is first ended normally so that the abort arrives while the drain is going on. The
    // PTT record must then hold a single release, not one from the abort and another from the
    // drain.
    service->StopTransmit(false);
    ASSERT_TRUE(service->IsTransmitting());
    service->StopTransmit(true);
    EXPECT_EQ(Ptt.Seen(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(service->IsTransmitting());
    EXPECT_EQ(service->RadioTxFifoCount(), 0);
    // A later drain check finds nothing to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Ptt.Seen().size(), 2u);
}

TEST_F(FreeDvModemService, EndingWithNoOverOnlyClearsTheFlags)
{
    auto service = Make();
    QString error;
    ASSERT_TRUE(service->StartModem(error));
    // The count is taken after the start, which may report telemetry of its own, so the comparison
    // covers StopTransmit alone.
    const int before = TelemetryEvents;
    service->StopTransmit(false);
    EXPECT_EQ(TelemetryEvents, before);
    EXPECT_TRUE(Ptt.Seen().empty());
    EXPECT_FALSE(service->IsTransmitting());
}

TEST_F(FreeDvModemService, OneRequestPerPttChange)
{
    auto service = Make();
    service->SetHardwarePtt(true);
    service->SetHardwarePtt(true);
    // PTT requests are sent on a change of state and not on each call, so two calls with true give
    // one entry.
    EXPECT_EQ(Ptt.Seen(), std::vector<bool>{true});
    service->SetHardwarePtt(false);
    service->SetHardwarePtt(false);
    EXPECT_EQ(Ptt.Seen(), (std::vector<bool>{true, false}));

    auto s = service->GetSettings();
    s.PttMethod = fdvPttVoxAudio;
    service->ApplySettings(s);
    service->SetHardwarePtt(true);
    service->SetHardwarePtt(false);
    EXPECT_EQ(Ptt.Seen().size(), 2u); // VOX keys nothing
}

// The shared line is asked first, for keying and for release. If it returns false and the port is
// a usable path, the own port is opened to key and closed on release. On the way out both lines
// are lowered whichever one keyed, so the RTS case records rts 1, rts 0, then dtr 0, rts 0 and
// close. The port name is trimmed before it is opened.
TEST_F(FreeDvModemService, SerialPttOnTheOwnPortOrTheSharedLine)
{
    struct TSerialCase
    {
        TFreeDvPttMethod Method;
        const char* Port;
        bool SharedAnswers;
        std::vector<std::string> Lines;
        std::vector<std::string> Shared;
    };
    const TSerialCase cases[] = {
        {fdvPttSerialRts, "/dev/ttyUSB7", false, {"open /dev/ttyUSB7", "rts 1", "rts 0", "dtr 0", "rts 0", "close"},
         {"rts 1", "rts 0"}},
        {fdvPttSerialDtr, " /dev/serial/by-id/usb-ptt ", false,
         {"open /dev/serial/by-id/usb-ptt", "dtr 1", "dtr 0", "dtr 0", "rts 0", "close"}, {"dtr 1", "dtr 0"}},
        // The shared CAT port took it: the own port stays closed.
        {fdvPttSerialRts, "/dev/ttyUSB7", true, {}, {"rts 1", "rts 0"}},
        // A Windows port name is shown but never guessed into a path.
        {fdvPttSerialRts, "COM7", false, {}, {"rts 1", "rts 0"}},
        {fdvPttSerialRts, "", false, {}, {"rts 1", "rts 0"}},
    };
    for (const auto& c : cases) {
        // The record is shared because the service owns the key line object made by the factory
        // and may destroy it on release. The test still has to read the list afterwards.
        auto lines = std::make_shared<std::vector<std::string>>();
        TFreeDvModemEnvironment env = Bench.Environment();
        env.SerialLines = [lines] { return std::make_unique<TRecordingKeyLines>(lines); };
        auto service = Make(env);
        std::vector<std::string> shared;
        service->OnSetSharedSerialLine = [&](bool ARts, bool AOn) {
            shared.push_back(std::string(ARts ? "rts " : "dtr ") + (AOn ? "1" : "0"));
            return c.SharedAnswers;
        };
        auto s = service->GetSettings();
        s.PttMethod = c.Method;
        s.PttSerialPort = QString::fromUtf8(c.Port);
        service->ApplySettings(s);
        service->SetHardwarePtt(true);
        service->SetHardwarePtt(false);
        EXPECT_EQ(*lines, c.Lines) << c.Port;
        EXPECT_EQ(shared, c.Shared) << c.Port;
        EXPECT_TRUE(Ptt.Seen().empty()) << "serial PTT sends no CAT request";
    }
}

// ---------------------------------------------------------------- awkward devices

TEST_F(FreeDvModemService, AnOverDrainsOnDevicesThatRefuseRunAt48kOrVanish)
{
    struct TDeviceCase
    {
        QString TxDevice;
        int OverMs; // how long the over runs before its end
    };
    // The vanishing card gets 1500 ms instead of 300, which leaves it time to disappear while the
    // over is still running.
    const TDeviceCase cases[] = {{KBusyCard, 300}, {KOnly48kCard, 300}, {KVanishingCard, 1500}};
    Bench.World->SetSignal(KOperatorMic, SpeechLikeSample);
    for (const auto& c : cases) {
        // All cases share the fixture, so the PTT record and the played audio are cleared first.
        // Otherwise the second case would see the first one's key and release as well.
        Ptt.Clear();
        Bench.World->ClearPlayed();
        auto service = Make();
        auto s = service->GetSettings();
        s.RadioTxOutputDevice = c.TxDevice;
        service->ApplySettings(s);
        QString error;
        ASSERT_TRUE(service->StartTransmit(error)) << error.toStdString();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.OverMs);
        // The condition is just the clock, which makes this a timed wait that keeps handling
        // events, unlike a plain sleep.
        PumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
        service->StopTransmit(false);
        // The over must end even when no card takes the samples. A drain that relied on the card
        // alone to empty the FIFO would keep the transmitter keyed for good.
        ASSERT_TRUE(PumpUntil([&] { return !service->IsTransmitting(); }, std::chrono::milliseconds(10000)))
            << c.TxDevice.toStdString();
        EXPECT_EQ(Ptt.Seen(), (std::vector<bool>{true, false})) << c.TxDevice.toStdString();
        EXPECT_TRUE(service->IsModemRunning());
        if (c.TxDevice == KOnly48kCard) {
            EXPECT_EQ(Bench.World->LastOpenedRate(KOnly48kCard), 48000);
            EXPECT_FALSE(Bench.World->Played(KOnly48kCard).empty());
        }
        if (c.TxDevice == KBusyCard) {
            EXPECT_TRUE(Bench.World->Played(KBusyCard).empty());
        }
        service->StopModem();
        EXPECT_EQ(service->LiveAudioThreads(), 0);
    }
}

TEST_F(FreeDvModemService, ReceiveFeedsTheSpeakerFifoAndSpectrumRows)
{
    Bench.World->SetSignal(KRadioRxCard, SpeechLikeSample);
    auto service = Make();
    auto s = service->GetSettings();
    // The signal is plain speech with no modem carrier in it, so the analogue path is what gives
    // the speakers something to play in the second half of the test.
    s.AudioPath = fdvPathAnalogSsb;
    s.SpeakerOutputDevice = KBusyCard; // nothing drains the speaker FIFO: it is discarded
    service->ApplySettings(s);
    std::atomic<int> rows{0};
    service->OnSpectrumRow = [&](const std::vector<float>& ARow, const TFreeDvTelemetry&) {
        EXPECT_EQ(ARow.size(), 196u);
        ++rows;
    };
    QString error;
    ASSERT_TRUE(service->StartModem(error));
    ASSERT_TRUE(PumpUntil([&] { return rows.load() > 3; }));
    // The FIFO limit is 4 * 512, or 2048 samples. Without the discard the count would grow as long
    // as the receiver runs, since the busy card plays nothing.
    EXPECT_GT(service->GetTelemetry().RxLevelDbFs, -30.0f);
    // Discarded as it comes: at most what one wait of the idle thread gathers.
    EXPECT_LE(service->SpeakerFifoCount(), 4 * 512);
    service->StopModem();

    s.SpeakerOutputDevice = KSpeakers;
    service->ApplySettings(s);
    ASSERT_TRUE(service->StartModem(error));
    ASSERT_TRUE(PumpUntil([&] { return Bench.World->Played(KSpeakers).size() > 16000; }));
}

// ---------------------------------------------------------------- delivery

TEST_F(FreeDvModemService, DeliveriesQueuedBeforeDestructionNeverRun)
{
    auto service = Make();
    std::atomic<int> calls{0};
    service->OnLogLine = [&](const QString&) { ++calls; };
    service->OnTelemetry = [&](const TFreeDvTelemetry&) { ++calls; };
    // From another thread the deliveries are queued to this one.
    std::thread other([&] {
        for (int i = 0; i < 20; ++i)
            service->ForceReSync();
    });
    // The thread must be finished before the service is destroyed, because it calls into the
    // service directly. Joining handles no events, so the count is still 0 on the next line
    // although the deliveries are waiting.
    other.join();
    EXPECT_EQ(calls.load(), 0);
    service.reset();
    // The counter outlives the service, so a delivery that wrongly survived would be counted here
    // and show up as a number above 0.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.load(), 0);

    // And while it lives they arrive on this thread.
    auto living = Make();
    std::atomic<int> arrived{0};
    living->OnLogLine = [&](const QString&) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        ++arrived;
    };
    std::thread([&] { living->ForceReSync(); }).join();
    ASSERT_TRUE(PumpUntil([&] { return arrived.load() == 1; }));
}

// ---------------------------------------------------------------- the rig

namespace {

class FreeDvModemRig : public RigServiceTest::TServiceFixture
{
};

} // namespace

TEST_F(FreeDvModemRig, DestroyedWhileKeyedTheRigHearsTheUnkey)
{
    if (!TModemBench::HaveLibraries())
        GTEST_SKIP() << "the build has no codec2 1.2 or no RADE library (run scripts/setup)";
    const std::string port = Fake.StartPty();
    ASSERT_FALSE(port.empty());
    ConnectOnline(QString::fromStdString(port));
    TModemBench bench;
    auto modem = bench.MakeService();
    // The fixture owns the rig service and the modem is a local of this test, so the pointer stays
    // valid even for the unkey sent from the modem's destructor.
    Service::RigControl::TRigControlService* rig = Service.get();
    modem->OnSetRigPtt = [rig](bool AOn) {
        if (rig->IsConnectedOrConnecting())
            rig->SetPtt(AOn);
    };
    QString error;
    ASSERT_TRUE(modem->StartTransmit(error)) << error.toStdString();
    // The request reaches the transceiver with a delay. Without this wait the modem could be
    // destroyed before the radio was keyed, and the last check would pass without having proved
    // anything.
    ASSERT_TRUE(PumpUntil([&] { return Fake.State().Ptt; }));
    // The unkey has to be issued during destruction itself, since deliveries still queued when a
    // service goes away are dropped. The rig service lives on and carries it to the radio.
    modem.reset();
    ASSERT_TRUE(PumpUntil([&] { return !Fake.State().Ptt; }));
}

// ---------------------------------------------------------------- over the air

namespace {

struct TOverCase
{
    TFreeDvMode Mode;
    int OverMs;
};

class FreeDvModemOver : public FreeDvModemService, public ::testing::WithParamInterface<TOverCase>
{
};

// The test framework accepts only letters, digits and underscores in these names and needs each to
// be unique, so the mode code must keep to that and no mode may be listed twice.
std::string OverCaseName(const ::testing::TestParamInfo<TOverCase>& AInfo)
{
    return FreeDvModeCode(AInfo.param.Mode).toStdString();
}

} // namespace

// A sends an over from its microphone into its radio's card; what that card
// played, fed to B's receiver, brings B into sync, and in RADE B names A from
// the end-of-over frame.
TEST_P(FreeDvModemOver, WhatASendsBDecodes)
{
    Bench.World->SetSignal(KOperatorMic, SpeechLikeSample);
    auto a = Make();
    SetMode(*a, GetParam().Mode);
    a->SetStationIdentity(QStringLiteral("q9zzz"), QStringLiteral("FN31"));
    QString error;
    ASSERT_TRUE(a->StartTransmit(error)) << error.toStdString();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(GetParam().OverMs);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
    a->StopTransmit(false);
    ASSERT_TRUE(PumpUntil([&] { return !a->IsTransmitting(); }));
    // Stopping first ends the playing threads, so the recording is complete and cannot change
    // while it is copied.
    a->StopModem();
    const std::vector<std::int16_t> air = Bench.World->Played(KRadioTxCard);
    // The receiver is fed below through a call that expects 16 kHz samples. Audio recorded at
    // another rate would reach it at the wrong pitch and speed.
    ASSERT_EQ(Bench.World->PlayedRate(KRadioTxCard), 16000);
    // Half of the nominal length is asked for, which allows for the delay before audio starts. For
    // 2000 ms that is 16000 * 2000 / 1000 / 2, or 16000 samples.
    ASSERT_GT(air.size(), std::size_t(16000 * GetParam().OverMs / 1000 / 2));

    auto b = Make();
    SetMode(*b, GetParam().Mode);
    // The receiver is not started; samples are handed to it on this thread and no events are
    // handled in the loop. Direct callbacks fill the list of calls before it is checked.
    b->SynchronousCallbacks = true;
    QStringList calls;
    b->OnDecodedCallsign = [&](const QString& ACall, const QString& ACode, float, const QString& ATag) {
        calls << ACall + u' ' + ACode + u' ' + ATag;
    };
    bool synced = false;
    // Blocks of 512 samples are 32 ms each. A last piece shorter than that is left out.
    for (std::size_t i = 0; i + 512 <= air.size(); i += 512) {
        b->IngestRxPcm16kSamples(std::span<const std::int16_t>(air).subspan(i, 512), 512);
        // Sync is remembered once seen, because it may be lost again when the over ends and the
        // state after the last block would not tell.
        synced = synced || b->GetTelemetry().SyncLocked;
    }
    EXPECT_TRUE(synced);
    if (GetParam().Mode == fdvModeRadeV1) {
        // The whole list is compared, so the callsign must be reported exactly once, in upper case
        // although it was set in lower case.
        EXPECT_EQ(calls, QStringList{QStringLiteral("Q9ZZZ RADEV1 RADE EOO")});
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, FreeDvModemOver,
                         ::testing::Values(TOverCase{fdvModeRadeV1, 2000}, TOverCase{fdvMode700D, 3000},
                                           TOverCase{fdvMode700E, 3000}, TOverCase{fdvMode1600, 2000}),
                         OverCaseName);
