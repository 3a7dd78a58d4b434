// Two voice modems on real sound devices: a private PulseAudio daemon with a
// null sink for the air. A speaks espeak-ng's CQ call (its microphone a paced
// input beside the sound system's devices) into the sink, keyed through the rig
// service and the fake transceiver on a pseudo-terminal; B receives the sink's
// monitor. B reaches sync and fills its speaker FIFO, in RADE it names A from the
// end-of-over frame, and A's PTT is on before A's first modem sample reaches the
// sink and off after its last. Skips with the reason when the daemon cannot start.
#include "Platform.Audio.h"
#include "Service.FreeDVModem.h"
#include "Support.FreeDvModemRig.h"
#include "Support.FreeDvSignalTools.h"
#include "Support.PtyRig.h"
#include "Support.PulseAudio.h"
#include "Support.TempDataDir.h"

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
using Support::FreeDvModemRig::TAirHeard;
using Support::FreeDvModemRig::TStationBackend;
using TPulseClock = std::chrono::steady_clock;

namespace {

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
    Support::TPtyRig ptyRig(data.DataDir());
    ASSERT_TRUE(ptyRig.Connect(why)) << why.toStdString();
    TRigControlService& rig = *ptyRig.Rig;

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
    sa.MicInputDevice = station.MicName;
    sa.RadioTxOutputDevice = air;
    sa.RadioRxInputDevice = QStringLiteral("no such card"); // the default: not the air
    sa.SpeakerOutputDevice = spk;
    a.ApplySettings(sa);
    auto sb = b.GetSettings();
    sb.Mode = GetParam();
    sb.RadioRxInputDevice = monitor;
    sb.SpeakerOutputDevice = spk;
    sb.MicInputDevice = station.MicName;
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
    heard.Clear();
    ASSERT_TRUE(a.StartTransmit(error)) << error.toStdString();
    const auto end = TPulseClock::now() + std::chrono::milliseconds(4200);
    PumpUntil([&] {
        speakerMax = std::max(speakerMax.load(), b.SpeakerFifoCount());
        return TPulseClock::now() >= end;
    });
    a.StopTransmit(false);
    ASSERT_TRUE(PumpUntil([&] {
        speakerMax = std::max(speakerMax.load(), b.SpeakerFifoCount());
        const auto k = ptyRig.Keyings();
        return !k.empty() && k[0].Off;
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
    const auto loud = heard.LoudSpan(300);
    ASSERT_TRUE(loud);
    const auto first = loud->first, lastLoud = loud->second;
    const auto keyings = ptyRig.Keyings();
    ASSERT_EQ(keyings.size(), 1u);
    const Support::TPtyRig::TKeying ptt = keyings[0];
    ASSERT_TRUE(ptt.Off);
    // The sink and the monitor's own buffering, both ways.
    const auto tolerance = std::chrono::milliseconds(60);
    EXPECT_LT(ptt.On, first + tolerance) << "keyed "
        << std::chrono::duration_cast<std::chrono::milliseconds>(ptt.On - first).count() << " ms after the first sample";
    EXPECT_GT(*ptt.Off + tolerance, lastLoud)
        << "unkeyed " << std::chrono::duration_cast<std::chrono::milliseconds>(lastLoud - *ptt.Off).count()
        << " ms before the last sample";
    std::printf("%s: keyed %lld ms before the first sample, unkeyed %lld ms after the last\n",
                FreeDvModeCode(GetParam()).toUtf8().constData(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(first - ptt.On).count()),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(*ptt.Off - lastLoud).count()));
}

INSTANTIATE_TEST_SUITE_P(, FreeDvPulse,
                         ::testing::Values(fdvModeRadeV1, fdvMode700D, fdvMode700E, fdvMode1600),
                         [](const ::testing::TestParamInfo<TFreeDvMode>& AInfo) {
                             return FreeDvModeCode(AInfo.param).toStdString();
                         });
