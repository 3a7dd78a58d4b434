// Two voice modems on real sound devices: a private PulseAudio daemon with a
// null sink for the air. A speaks espeak-ng's CQ call (its microphone a paced
// input beside the sound system's devices) into the sink, keyed through the rig
// service and the fake transceiver on a pseudo-terminal; B receives the sink's
// monitor. B reaches sync and fills its speaker FIFO, in RADE it names A from the
// end-of-over frame, and A's PTT is on before A's first modem sample reaches the
// sink and off after its last. Skips with the reason when the daemon cannot start.
#include "../../rig/service/RigServiceTestSupport.h"

#include "Platform.Audio.h"
#include "Service.FreeDVModem.h"
#include "Support.FreeDvSignalTools.h"
#include "Support.PulseAudio.h"

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

using namespace Service::FreeDVModem;
using namespace Model::FreeDV;
using Platform::Audio::TAudioSystem;
using Service::RigControl::TRigControlService;
using Support::PumpUntil;
using Support::TFakeCatStyle;
using Support::TFakeTrx;
using TPulseClock = std::chrono::steady_clock;

namespace {

const QString KSpeechMicName = QStringLiteral("Speech Mic");

// The monitor as B reads it, with the time each block came in at the device.
struct TAirHeard
{
    std::mutex Lock;
    std::vector<std::pair<TPulseClock::time_point, int>> Blocks; // arrival at the device, peak
};

// The sound system's devices, with a microphone that plays one recording at
// the pace of real time (silence after it) added at the end of the input list,
// and B's captures timestamped.
class TStationBackend : public Service::ModemAudio::IModemAudioBackend
{
public:
    TStationBackend(IModemAudioBackend& AInner, std::vector<std::int16_t> ASpeech, TAirHeard& AHeard)
        : FInner(AInner), FSpeech(std::move(ASpeech)), FHeard(AHeard)
    {
    }
    QStringList InputDeviceNames() override { return FInner.InputDeviceNames() << KSpeechMicName; }
    QStringList OutputDeviceNames() override { return FInner.OutputDeviceNames(); }
    std::unique_ptr<Service::ModemAudio::IModemAudioInput> OpenInput(int ADevice) override
    {
        return OpenShapedInput(ADevice, {});
    }
    std::unique_ptr<Service::ModemAudio::IModemAudioOutput> OpenOutput(int ADevice) override
    {
        return FInner.OpenOutput(ADevice);
    }
    std::unique_ptr<Service::ModemAudio::IModemAudioInput>
    OpenShapedInput(int ADevice, const Service::ModemAudio::TModemStreamShape& AShape) override
    {
        if (ADevice == int(FInner.InputDeviceNames().size()))
            return std::make_unique<TSpeech>(FSpeech);
        auto in = FInner.OpenShapedInput(ADevice, AShape);
        return in ? std::make_unique<TTimed>(std::move(in), FHeard) : nullptr;
    }
    std::unique_ptr<Service::ModemAudio::IModemAudioOutput>
    OpenShapedOutput(int ADevice, const Service::ModemAudio::TModemStreamShape& AShape) override
    {
        return FInner.OpenShapedOutput(ADevice, AShape);
    }

private:
    struct TSpeech : Service::ModemAudio::IModemAudioInput
    {
        explicit TSpeech(const std::vector<std::int16_t>& ASpeech) : Speech(ASpeech), Next(TPulseClock::now()) {}
        int Read(std::int16_t* ABuffer, int AMax, int ATimeoutMs) override
        {
            const int n = std::min(AMax, 512);
            const auto due = Next + std::chrono::microseconds(std::int64_t(n) * 1000000 / 16000);
            if (due > TPulseClock::now() + std::chrono::milliseconds(ATimeoutMs)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ATimeoutMs));
                return 0;
            }
            std::this_thread::sleep_until(due);
            Next = due;
            for (int i = 0; i < n; ++i, ++Pos)
                ABuffer[i] = Pos < Speech.size() ? Speech[Pos] : 0;
            return n;
        }
        const std::vector<std::int16_t>& Speech;
        std::size_t Pos = 0;
        TPulseClock::time_point Next;
    };
    struct TTimed : Service::ModemAudio::IModemAudioInput
    {
        TTimed(std::unique_ptr<IModemAudioInput> AIn, TAirHeard& AHeard) : In(std::move(AIn)), Heard(AHeard) {}
        int Read(std::int16_t* ABuffer, int AMax, int ATimeoutMs) override
        {
            const int n = In->Read(ABuffer, AMax, ATimeoutMs);
            if (n > 0) {
                int peak = 0;
                for (int i = 0; i < n; ++i)
                    peak = std::max(peak, std::abs(int(ABuffer[i])));
                // The block's first sample came in at the device a block's time
                // before the oldest sample still waiting in the stream.
                const auto at = TPulseClock::now() - std::chrono::microseconds(std::int64_t(n) * 1000000 / 16000) -
                                std::chrono::microseconds(std::int64_t(In->DelayNowMs() * 1000));
                std::lock_guard g(Heard.Lock);
                Heard.Blocks.emplace_back(at, peak);
            }
            return n;
        }
        std::unique_ptr<IModemAudioInput> In;
        TAirHeard& Heard;
    };

    IModemAudioBackend& FInner;
    std::vector<std::int16_t> FSpeech;
    TAirHeard& FHeard;
};

// When the transceiver saw PTT on and off.
struct TPulsePttLog
{
    std::mutex Lock;
    std::string Bytes;
    std::optional<TPulseClock::time_point> On, Off;
    void Take(const std::uint8_t* AData, std::size_t ASize)
    {
        std::lock_guard g(Lock);
        Bytes.append(reinterpret_cast<const char*>(AData), ASize);
        const std::size_t tx = Bytes.find("TX;");
        if (tx == std::string::npos)
            return;
        if (!On)
            On = TPulseClock::now();
        if (!Off && Bytes.find("RX;", tx) != std::string::npos)
            Off = TPulseClock::now();
    }
    void Clear()
    {
        std::lock_guard g(Lock);
        Bytes.clear();
        On.reset();
        Off.reset();
    }
};

class FreeDvPulse : public ::testing::TestWithParam<TFreeDvMode>
{
};

} // namespace

TEST_P(FreeDvPulse, AOverFromOneModemIsDecodedByTheOtherWithPttAroundIt)
{
    const QString rade =
#ifdef QH_RADE_LIBRARY_DIR
        QStringLiteral(QH_RADE_LIBRARY_DIR);
#else
        QString();
#endif
    const std::string codec2 = Support::FreeDvSignal::Codec2Dir();
    if (rade.isEmpty() || codec2.empty())
        GTEST_SKIP() << "the build has no codec2 1.2 or no RADE library (run scripts/setup)";
    QTemporaryDir work;
    QString why;
    std::vector<std::int16_t> speech = Support::FreeDvSignal::CqSpeech16k(work.path(), why);
    if (speech.empty())
        GTEST_SKIP() << why.toStdString();
    speech.resize(std::min<std::size_t>(speech.size(), 16000 * 4)); // a four-second over
    Support::TPrivatePulseAudio pulse;
    if (!pulse.Start({QStringLiteral("air"), QStringLiteral("spk")}, why))
        GTEST_SKIP() << "no private PulseAudio daemon: " << why.toStdString();
    std::unique_ptr<TAudioSystem> system = TAudioSystem::CreateDefault();
    ASSERT_TRUE(system->IsAvailable()) << system->InitError().toStdString();
    auto devices = Service::ModemAudio::CreateModemAudioBackend(*system);
    TAirHeard heard;
    TStationBackend station(*devices, speech, heard);
    const QString air = Support::TPrivatePulseAudio::PlaybackPcm(QStringLiteral("air"));
    const QString monitor = Support::TPrivatePulseAudio::MonitorPcm(QStringLiteral("air"));
    const QString spk = Support::TPrivatePulseAudio::PlaybackPcm(QStringLiteral("spk"));
    ASSERT_TRUE(devices->OutputDeviceNames().contains(air)) << devices->OutputDeviceNames().join(", ").toStdString();

    // The rig: the fake transceiver on a pty behind the rig service.
    Support::TTempDataDir data;
    const QString rigs = data.DataDir() + QStringLiteral("/MyRigs");
    ASSERT_TRUE(QDir().mkpath(rigs));
    {
        QFile f(rigs + u'/' + RigServiceTest::kModel + QStringLiteral(".ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(RigServiceTest::KenwoodDefinition()));
    }
    TPulsePttLog ptt;
    Model::RigControl::TRigSnapshot last;
    TFakeTrx fake(TFakeCatStyle::fcsKenwood);
    fake.SetOnReceived([&](const std::uint8_t* AData, std::size_t ASize) { ptt.Take(AData, ASize); });
    const std::string port = fake.StartPty();
    ASSERT_FALSE(port.empty());
    TRigControlService rig(rigs);
    rig.SetOnSnapshot([&](const Model::RigControl::TRigSnapshot& S) { last = S; });
    Model::RigControl::TCorrixSlotConfig config = Model::RigControl::TCorrixSlotConfig::CreateDefault();
    config.RigType = RigServiceTest::kModel;
    config.CustomPortName = QString::fromStdString(port);
    config.BaudRate = 9600;
    config.PollMs = 50;
    config.TimeoutMs = 1000;
    rig.Connect(Model::RigControl::crxRig1, config, 100, true);
    ASSERT_TRUE(PumpUntil([&] { return last.State == Model::RigControl::rcsConnected; }))
        << last.StatusText.toStdString();

    TFreeDvModemEnvironment env;
    env.Audio = &station;
    env.ProgramDir = codec2;
    env.SystemCodec2 = false;
    TFreeDVModemService a(rade, env), b(rade, env);
    a.OnSetRigPtt = [&rig](bool AOn) {
        if (rig.IsConnectedOrConnecting())
            rig.SetPtt(AOn);
    };
    a.SetStationIdentity(QStringLiteral("Q9ZZZ"), QStringLiteral("FN31"));
    auto sa = a.GetSettings();
    sa.Mode = GetParam();
    sa.MicInputDevice = KSpeechMicName;
    sa.RadioTxOutputDevice = air;
    sa.RadioRxInputDevice = QStringLiteral("no such card"); // the default: not the air
    sa.SpeakerOutputDevice = spk;
    a.ApplySettings(sa);
    auto sb = b.GetSettings();
    sb.Mode = GetParam();
    sb.RadioRxInputDevice = monitor;
    sb.SpeakerOutputDevice = spk;
    sb.MicInputDevice = KSpeechMicName;
    sb.RadioTxOutputDevice = spk;
    b.ApplySettings(sb);
    std::mutex callLock;
    QStringList calls;
    b.OnDecodedCallsign = [&](const QString& ACall, const QString&, float, const QString&) {
        std::lock_guard g(callLock);
        calls << ACall;
    };
    std::atomic<bool> synced{false};
    std::atomic<int> speakerMax{0};
    b.SynchronousCallbacks = true;
    b.OnSpectrumRow = [&](const std::vector<float>&, const TFreeDvTelemetry& T) {
        if (T.SyncLocked)
            synced = true;
    };

    QString error;
    ASSERT_TRUE(b.StartModem(error)) << error.toStdString();
    ASSERT_TRUE(a.StartModem(error)) << error.toStdString();
    // The air quiet before the over.
    PumpUntil([] { return false; }, std::chrono::milliseconds(500));
    {
        std::lock_guard g(heard.Lock);
        heard.Blocks.clear();
    }
    ASSERT_TRUE(a.StartTransmit(error)) << error.toStdString();
    const auto end = TPulseClock::now() + std::chrono::milliseconds(4200);
    PumpUntil([&] {
        speakerMax = std::max(speakerMax.load(), b.SpeakerFifoCount());
        return TPulseClock::now() >= end;
    });
    a.StopTransmit(false);
    ASSERT_TRUE(PumpUntil([&] {
        speakerMax = std::max(speakerMax.load(), b.SpeakerFifoCount());
        std::lock_guard p(ptt.Lock);
        return ptt.Off.has_value();
    }));
    PumpUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_TRUE(synced.load());
    EXPECT_GT(speakerMax.load() + int(b.GetTelemetry().SquelchOpen), 0);
    if (GetParam() == fdvModeRadeV1) {
        std::lock_guard g(callLock);
        EXPECT_TRUE(calls.contains(QStringLiteral("Q9ZZZ"))) << calls.join(u',').toStdString();
    }
    b.StopModem();
    a.StopModem();

    // The first and last blocks of the monitor with A's signal in them, against
    // the moments the transceiver was keyed and unkeyed.
    std::optional<TPulseClock::time_point> first, lastLoud;
    {
        std::lock_guard g(heard.Lock);
        for (const auto& [at, peak] : heard.Blocks)
            if (peak > 300) {
                if (!first)
                    first = at;
                lastLoud = at + std::chrono::milliseconds(32);
            }
    }
    ASSERT_TRUE(first && lastLoud);
    std::lock_guard p(ptt.Lock);
    ASSERT_TRUE(ptt.On && ptt.Off);
    // The sink and the monitor's own buffering, both ways.
    const auto tolerance = std::chrono::milliseconds(60);
    EXPECT_LT(*ptt.On, *first + tolerance) << "keyed "
        << std::chrono::duration_cast<std::chrono::milliseconds>(*ptt.On - *first).count() << " ms after the first sample";
    EXPECT_GT(*ptt.Off + tolerance, *lastLoud)
        << "unkeyed " << std::chrono::duration_cast<std::chrono::milliseconds>(*lastLoud - *ptt.Off).count()
        << " ms before the last sample";
    std::printf("%s: keyed %lld ms before the first sample, unkeyed %lld ms after the last\n",
                FreeDvModeCode(GetParam()).toUtf8().constData(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(*first - *ptt.On).count()),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(*ptt.Off - *lastLoud).count()));
}

INSTANTIATE_TEST_SUITE_P(, FreeDvPulse,
                         ::testing::Values(fdvModeRadeV1, fdvMode700D, fdvMode700E, fdvMode1600),
                         [](const ::testing::TestParamInfo<TFreeDvMode>& AInfo) {
                             return FreeDvModeCode(AInfo.param).toStdString();
                         });
