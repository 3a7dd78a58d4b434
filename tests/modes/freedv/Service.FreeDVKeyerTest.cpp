// The voice keyer and VOX of the modem service on a stepped clock: the
// microphone thread's passes are made by the test (the service's microphone
// thread idles), the sound cards are the fake sound system's in real time. What
// went to the radio's card is decoded by a second service, so an over that
// ended "with its end-of-over signal" is one whose frame names the sender.
#include "Service.FreeDVModem.h"
#include "Support.FreeDvModemRig.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <cmath>

using namespace Service::FreeDVModem;
using namespace Model::FreeDV;
using namespace Support::FreeDvModemRig;
using Support::PumpUntil;

namespace {

constexpr std::size_t KClipBlocks = 69; // 35200 samples: 68 whole blocks and one of 384

// The fake sound system's devices, with what the service wrote to the radio's
// card kept as written: the card itself plays silence where a loaded machine let
// it run dry, which is the device's timing, not what the modem sent.
class TWrittenBackend : public Service::ModemAudio::IModemAudioBackend
{
public:
    explicit TWrittenBackend(IModemAudioBackend& AInner) : FInner(AInner) {}
    QStringList InputDeviceNames() override { return FInner.InputDeviceNames(); }
    QStringList OutputDeviceNames() override { return FInner.OutputDeviceNames(); }
    std::unique_ptr<Service::ModemAudio::IModemAudioInput> OpenInput(int ADevice) override { return FInner.OpenInput(ADevice); }
    std::unique_ptr<Service::ModemAudio::IModemAudioOutput> OpenOutput(int ADevice) override
    {
        return OpenShapedOutput(ADevice, {});
    }
    std::unique_ptr<Service::ModemAudio::IModemAudioInput>
    OpenShapedInput(int ADevice, const Service::ModemAudio::TModemStreamShape& AShape) override
    {
        return FInner.OpenShapedInput(ADevice, AShape);
    }
    std::unique_ptr<Service::ModemAudio::IModemAudioOutput>
    OpenShapedOutput(int ADevice, const Service::ModemAudio::TModemStreamShape& AShape) override
    {
        auto out = FInner.OpenShapedOutput(ADevice, AShape);
        if (!out || ADevice != int(FInner.OutputDeviceNames().indexOf(KRadioTxCard)))
            return out;
        return std::make_unique<TKept>(std::move(out), *this);
    }
    std::vector<std::int16_t> Written()
    {
        std::lock_guard g(FLock);
        return FWritten;
    }

private:
    struct TKept : Service::ModemAudio::IModemAudioOutput
    {
        TKept(std::unique_ptr<IModemAudioOutput> AOut, TWrittenBackend& AOwner) : Out(std::move(AOut)), Owner(AOwner) {}
        int Write(const std::int16_t* ASamples, int ACount, int ATimeoutMs) override
        {
            const int w = Out->Write(ASamples, ACount, ATimeoutMs);
            if (w > 0) {
                std::lock_guard g(Owner.FLock);
                Owner.FWritten.insert(Owner.FWritten.end(), ASamples, ASamples + w);
            }
            return w;
        }
        bool Drained() override { return Out->Drained(); }
        bool Failed() override { return Out->Failed(); }
        std::unique_ptr<IModemAudioOutput> Out;
        TWrittenBackend& Owner;
    };
    IModemAudioBackend& FInner;
    std::mutex FLock;
    std::vector<std::int16_t> FWritten;
};

// A 700 Hz block at ADbFs (RMS).
std::vector<std::int16_t> Tone(double ADbFs)
{
    std::vector<std::int16_t> b(512);
    const double amp = std::pow(10.0, ADbFs / 20.0) * std::sqrt(2.0) * 32768.0;
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = std::int16_t(std::lround(amp * std::sin(2 * M_PI * 700.0 * double(i) / 16000.0)));
    return b;
}

class FreeDvKeyer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!TModemBench::HaveLibraries())
            GTEST_SKIP() << "the build has no codec2 1.2 or no RADE library (run scripts/setup)";
    }
    TFreeDvModemEnvironment Env()
    {
        TFreeDvModemEnvironment e = Bench.Environment();
        e.Audio = &Written;
        e.ManualMicrophone = true;
        e.Clock = [this] { return Clock.load(); };
        return e;
    }
    std::unique_ptr<TFreeDVModemService> Make(const QString& ATxCard, TFreeDvModemEnvironment AEnv)
    {
        auto s = Bench.MakeService(std::move(AEnv));
        auto settings = s->GetSettings();
        settings.RadioTxOutputDevice = ATxCard;
        settings.RadioRxInputDevice = KBusyCard; // the receiver hears only what a test feeds it
        s->ApplySettings(settings);
        s->SetStationIdentity(QStringLiteral("Q9ZZZ"), QStringLiteral("FN31"));
        s->OnSetRigPtt = [this](bool AOn) { Ptt.Add(AOn); };
        s->OnLogLine = [this](const QString& AText) { Log << AText; };
        // Delivered at once only from this (the main) thread: counts what a pass did.
        s->OnTelemetry = [this](const TFreeDvTelemetry&) { ++TelemetryEvents; };
        return s;
    }
    std::unique_ptr<TFreeDVModemService> Make(const QString& ATxCard) { return Make(ATxCard, Env()); }
    void Pass(TFreeDVModemService& AService, std::uint64_t AStepMs, std::span<const std::int16_t> ABlock = {})
    {
        Clock += AStepMs;
        AService.MicrophonePass(ABlock);
    }
    // The end-of-over callsigns in what was written to the radio's card.
    QStringList DecodedFromAir()
    {
        auto b = Bench.MakeService();
        b->SynchronousCallbacks = true;
        QStringList calls;
        b->OnDecodedCallsign = [&](const QString& ACall, const QString& ACode, float, const QString& ATag) {
            calls << ACall + u'|' + ACode + u'|' + ATag;
        };
        auto air = Written.Written();
        air.resize(air.size() + 16000, 0);
        for (std::size_t i = 0; i + 512 <= air.size(); i += 512)
            b->IngestRxPcm16kSamples(std::span(air).subspan(i, 512), 512);
        return calls;
    }

    TModemBench Bench;
    TWrittenBackend Written{*Bench.Audio};
    std::atomic<std::uint64_t> Clock{100000};
    TPttRecorder Ptt;
    QStringList Log;
    int TelemetryEvents = 0;
};

} // namespace

TEST_F(FreeDvKeyer, TheCallRepeatsAfterThePauseAndOnlyOnceThePreviousOverHasPlayed)
{
    auto s = Make(KRadioTxCard);
    auto settings = s->GetSettings();
    settings.VoiceKeyerRepeatSec = 5;
    s->ApplySettings(settings);
    QString error;
    ASSERT_TRUE(s->StartVoiceKeyer(error)) << error.toStdString();
    EXPECT_TRUE(s->IsModemRunning());
    EXPECT_TRUE(s->IsVoiceKeyerActive());
    EXPECT_TRUE(Log.contains(QStringLiteral("Voice Keyer started.")));
    EXPECT_EQ(Ptt.Seen(), std::vector<bool>{true});

    // The built-in call: 69 passes; the last one ends the over.
    for (std::size_t i = 0; i + 1 < KClipBlocks; ++i)
        Pass(*s, 32);
    int before = TelemetryEvents;
    Pass(*s, 32);
    EXPECT_EQ(TelemetryEvents, before + 1) << "the over ends with the clip";
    const std::uint64_t clipEnd = Clock.load();
    EXPECT_TRUE(s->IsTransmitting()); // its end still playing
    // The pause is over but the over has not played out: no new one.
    Clock = clipEnd + 5000;
    s->MicrophonePass({});
    EXPECT_EQ(Ptt.Seen(), std::vector<bool>{true});
    ASSERT_TRUE(PumpUntil([&] { return !s->IsTransmitting(); }, std::chrono::seconds(10)));
    EXPECT_EQ(Ptt.Seen(), (std::vector<bool>{true, false}));
    s->MicrophonePass({});
    EXPECT_EQ(Ptt.Seen(), (std::vector<bool>{true, false, true}));

    // The second over, played out within the pause: the third starts 5 s after its clip ended.
    for (std::size_t i = 0; i < KClipBlocks; ++i)
        Pass(*s, 32);
    const std::uint64_t secondEnd = Clock.load();
    ASSERT_TRUE(PumpUntil([&] { return !s->IsTransmitting(); }, std::chrono::seconds(10)));
    Clock = secondEnd + 4999;
    s->MicrophonePass({});
    EXPECT_FALSE(s->IsTransmitting());
    Clock = secondEnd + 5000;
    s->MicrophonePass({});
    EXPECT_TRUE(s->IsTransmitting());
    EXPECT_EQ(Ptt.Seen(), (std::vector<bool>{true, false, true, false, true}));

    // Stopped mid-over: that over, too, ends with its end-of-over frame.
    for (int i = 0; i < 20; ++i)
        Pass(*s, 32);
    s->StopVoiceKeyer();
    EXPECT_FALSE(s->IsVoiceKeyerActive());
    EXPECT_TRUE(Log.contains(QStringLiteral("Voice Keyer stopped.")));
    ASSERT_TRUE(PumpUntil([&] { return !s->IsTransmitting(); }, std::chrono::seconds(10)));
    EXPECT_EQ(Ptt.Last(), false);
    Pass(*s, 60000);
    EXPECT_FALSE(s->IsTransmitting());
    s->StopModem();
    const QString eoo = QStringLiteral("Q9ZZZ|RADEV1|RADE EOO");
    EXPECT_EQ(DecodedFromAir(), (QStringList{eoo, eoo, eoo}));
}

TEST_F(FreeDvKeyer, AStationAnsweringInThePauseEndsTheKeyer)
{
    // What the other station sends: an over of its own.
    auto other = Bench.MakeService();
    other->SetStationIdentity(QStringLiteral("Q9YYY"), {});
    std::vector<std::int16_t> answer;
    const auto speech = Support::FreeDvSignal::TestSignal16k(32000);
    for (std::size_t i = 0; i < speech.size(); i += 512) {
        const auto out = other->ModulateSpeech16kChunk(std::span(speech).subspan(i, std::min<std::size_t>(512, speech.size() - i)),
                                                       i + 512 >= speech.size());
        answer.insert(answer.end(), out.begin(), out.end());
    }

    auto s = Make(KBusyCard); // the radio's card takes nothing: an over plays out at once
    QString error;
    ASSERT_TRUE(s->StartVoiceKeyer(error)) << error.toStdString();
    for (std::size_t i = 0; i < KClipBlocks; ++i)
        Pass(*s, 32);
    ASSERT_TRUE(PumpUntil([&] { return !s->IsTransmitting(); }));
    EXPECT_TRUE(s->IsVoiceKeyerActive());
    for (std::size_t i = 0; i + 512 <= answer.size() && s->IsVoiceKeyerActive(); i += 512)
        s->IngestRxPcm16kSamples(std::span(answer).subspan(i, 512), 512);
    EXPECT_FALSE(s->IsVoiceKeyerActive());
    Pass(*s, 60000);
    EXPECT_FALSE(s->IsTransmitting());
    EXPECT_EQ(Ptt.Seen(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(Log.contains(QStringLiteral("Voice Keyer stopped.")));
}

TEST_F(FreeDvKeyer, StartFailuresLeaveTheKeyerOff)
{
    QTemporaryDir dir;
    const QString bad = dir.path() + QStringLiteral("/short.wav");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(43, 'R'));
    }
    QTemporaryDir noCodec2;
    struct TFailCase
    {
        QString WavPath;
        TFreeDvMode Mode;
        bool WithCodec2;
        QString Error;
    };
    const TFailCase cases[] = {
        {dir.path() + QStringLiteral("/none.wav"), fdvModeRadeV1, true,
         QStringLiteral("WAV file does not exist: ") + dir.path() + QStringLiteral("/none.wav")},
        {bad, fdvModeRadeV1, true, QStringLiteral("Selected file is not a valid RIFF WAVE audio file.")},
        {QString(), fdvMode700D, false, QStringLiteral("libcodec2.so.1.2 not found.")},
    };
    for (const auto& c : cases) {
        TFreeDvModemEnvironment env = Env();
        if (!c.WithCodec2)
            env.ProgramDir = noCodec2.path().toStdString();
        auto s = Make(KBusyCard, env);
        auto settings = s->GetSettings();
        settings.VoiceKeyerWavPath = c.WavPath;
        settings.Mode = c.Mode;
        s->ApplySettings(settings);
        QString error;
        EXPECT_FALSE(s->StartVoiceKeyer(error));
        EXPECT_EQ(error, c.Error);
        EXPECT_FALSE(s->IsVoiceKeyerActive());
        EXPECT_FALSE(s->IsModemRunning());
        EXPECT_TRUE(Ptt.Seen().empty());
    }
    EXPECT_FALSE(Log.contains(QStringLiteral("Voice Keyer started.")));
}

TEST_F(FreeDvKeyer, VoxKeysOnLevelAndEndsOnlyItsOwnOversAfterTheHang)
{
    auto s = Make(KRadioTxCard);
    auto settings = s->GetSettings();
    settings.VoxEnabled = true;
    settings.VoxThresholdDb = -28;
    settings.VoxHangMs = 550;
    // The level is taken before the gain: -38 dBFS stays below the threshold though it is sent at -26.
    settings.MicGainDb = 12;
    s->ApplySettings(settings);
    QString error;
    ASSERT_TRUE(s->StartModem(error)) << error.toStdString();
    const auto loud = Tone(-20), quiet = Tone(-38);

    Pass(*s, 32, quiet);
    EXPECT_FALSE(s->IsTransmitting());
    EXPECT_NEAR(s->GetTelemetry().MicLevelDbFs, -38.0f, 0.1f);
    Pass(*s, 32, loud);
    EXPECT_TRUE(s->IsTransmitting());
    EXPECT_EQ(Ptt.Seen(), std::vector<bool>{true});
    const std::uint64_t lastVoice = Clock.load();
    // Below the threshold for 549 ms: still keyed, nothing ended.
    const int before = TelemetryEvents;
    while (Clock.load() + 32 < lastVoice + 549)
        Pass(*s, 32, quiet);
    Clock = lastVoice + 549;
    s->MicrophonePass(quiet);
    EXPECT_EQ(TelemetryEvents, before);
    // 550 ms: the over ends, with its end-of-over frame.
    Clock = lastVoice + 550;
    s->MicrophonePass(quiet);
    EXPECT_EQ(TelemetryEvents, before + 1);
    ASSERT_TRUE(PumpUntil([&] { return !s->IsTransmitting(); }, std::chrono::seconds(10)));
    EXPECT_EQ(Ptt.Seen(), (std::vector<bool>{true, false}));

    // An over begun with the PTT button is not VOX's to end.
    ASSERT_TRUE(s->StartTransmit(error));
    const int manual = TelemetryEvents;
    for (int i = 0; i < 100; ++i)
        Pass(*s, 100, quiet);
    EXPECT_EQ(TelemetryEvents, manual);
    EXPECT_TRUE(s->IsTransmitting());
    s->StopTransmit(false);
    ASSERT_TRUE(PumpUntil([&] { return !s->IsTransmitting(); }, std::chrono::seconds(10)));
    s->StopModem();
    const QString eoo = QStringLiteral("Q9ZZZ|RADEV1|RADE EOO");
    EXPECT_EQ(DecodedFromAir(), (QStringList{eoo, eoo}));
}

TEST_F(FreeDvKeyer, VoxWithTheRadiosOwnVoxKeysNoLine)
{
    auto s = Make(KBusyCard);
    auto settings = s->GetSettings();
    settings.VoxEnabled = true;
    settings.PttMethod = fdvPttVoxAudio;
    s->ApplySettings(settings);
    QString error;
    ASSERT_TRUE(s->StartModem(error));
    const auto loud = Tone(-20);
    Pass(*s, 32, loud);
    EXPECT_TRUE(s->IsTransmitting());
    EXPECT_TRUE(s->IsHardwarePttAsserted());
    EXPECT_TRUE(Ptt.Seen().empty());
    for (int i = 0; i < 30; ++i)
        Pass(*s, 32, Tone(-60));
    ASSERT_TRUE(PumpUntil([&] { return !s->IsTransmitting(); }));
    EXPECT_TRUE(Ptt.Seen().empty());
}
