// Station identity across real sound devices: a private PulseAudio daemon with a
// null sink for the air. A's voice keyer sends overs into the sink (700D with a
// recording written by sox, long enough for the beacon line; RADE V1 with the
// built-in call, repeated); B receives the sink's monitor and names A from the
// text channel or from each over's end-of-over frame. Skips with the reason
// when the daemon cannot start.
#include "Platform.Audio.h"
#include "Service.FreeDVModem.h"
#include "Support.FreeDvModemRig.h"
#include "Support.PulseAudio.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <mutex>

using namespace Service::FreeDVModem;
using namespace Model::FreeDV;
using Support::PumpUntil;

namespace {

struct TAirCase
{
    TFreeDvMode Mode;
    double WavSeconds; // 0: the built-in call
    const char* Expected;
    int Times;
};

class FreeDvTextPulse : public ::testing::TestWithParam<TAirCase>
{
};

} // namespace

TEST_P(FreeDvTextPulse, TheOtherStationIsNamedFromTheAir)
{
    const QString rade = Support::FreeDvModemRig::TModemBench::RadeDir();
    const std::string codec2 = Support::FreeDvSignal::Codec2Dir();
    if (rade.isEmpty() || codec2.empty())
        GTEST_SKIP() << "the build has no codec2 1.2 or no RADE library (run scripts/setup)";
    QTemporaryDir work;
    QString wav;
    if (GetParam().WavSeconds > 0) {
        if (!Support::FreeDvSignal::ToolExists(QStringLiteral("sox")))
            GTEST_SKIP() << "sox is not installed";
        wav = work.path() + QStringLiteral("/call.wav");
        // A voice-like recording at 48 kHz stereo, as a sound recorder would keep it.
        ASSERT_TRUE(Support::PeerTools::RunTool(
            QStringLiteral("sox"),
            {QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
             QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wav, QStringLiteral("synth"),
             QString::number(GetParam().WavSeconds), QStringLiteral("sine"), QStringLiteral("300"), QStringLiteral("sine"),
             QStringLiteral("1100"), QStringLiteral("tremolo"), QStringLiteral("3"), QStringLiteral("60"), QStringLiteral("vol"),
             QStringLiteral("0.4")},
            work.path()));
    }
    Support::TPrivatePulseAudio pulse;
    QString why;
    if (!pulse.Start({QStringLiteral("air"), QStringLiteral("spk"), QStringLiteral("quiet")}, why))
        GTEST_SKIP() << "no private PulseAudio daemon: " << why.toStdString();
    std::unique_ptr<Platform::Audio::TAudioSystem> system = Platform::Audio::TAudioSystem::CreateDefault();
    ASSERT_TRUE(system->IsAvailable()) << system->InitError().toStdString();
    auto devices = Service::ModemAudio::CreateModemAudioBackend(*system);
    using P = Support::TPrivatePulseAudio;

    TFreeDvModemEnvironment env;
    env.Audio = devices.get();
    env.ProgramDir = codec2;
    env.SystemCodec2 = false;
    TFreeDVModemService a(rade, env), b(rade, env);
    a.SetStationIdentity(QStringLiteral("Q9ZZZ"), QStringLiteral("FN31"));
    auto sa = a.GetSettings();
    sa.Mode = GetParam().Mode;
    sa.TxBeaconText.clear();
    sa.VoiceKeyerWavPath = wav;
    sa.VoiceKeyerRepeatSec = 2;
    // A's microphone and receiver hear a quiet sink: its passes run at the sound
    // card's pace and nothing answers its keyer.
    sa.MicInputDevice = P::MonitorPcm(QStringLiteral("quiet"));
    sa.RadioRxInputDevice = P::MonitorPcm(QStringLiteral("quiet"));
    sa.RadioTxOutputDevice = P::PlaybackPcm(QStringLiteral("air"));
    sa.SpeakerOutputDevice = P::PlaybackPcm(QStringLiteral("spk"));
    a.ApplySettings(sa);
    auto sb = b.GetSettings();
    sb.Mode = GetParam().Mode;
    sb.RadioRxInputDevice = P::MonitorPcm(QStringLiteral("air"));
    sb.MicInputDevice = P::MonitorPcm(QStringLiteral("quiet"));
    sb.SpeakerOutputDevice = P::PlaybackPcm(QStringLiteral("spk"));
    sb.RadioTxOutputDevice = P::PlaybackPcm(QStringLiteral("spk"));
    b.ApplySettings(sb);
    std::mutex lock;
    QStringList calls;
    b.SynchronousCallbacks = true;
    b.OnDecodedCallsign = [&](const QString& ACall, const QString& ACode, float ASnr, const QString& ATag) {
        std::lock_guard g(lock);
        calls << ACall + u'|' + ACode + u'|' + ATag;
        EXPECT_GT(ASnr, -5.0f);
    };
    auto heard = [&] {
        std::lock_guard g(lock);
        return int(calls.count(QLatin1String(GetParam().Expected)));
    };

    QString error;
    ASSERT_TRUE(b.StartModem(error)) << error.toStdString();
    ASSERT_TRUE(a.StartVoiceKeyer(error)) << error.toStdString();
    const bool got = PumpUntil([&] { return heard() >= GetParam().Times; }, std::chrono::seconds(45));
    a.StopVoiceKeyer();
    PumpUntil([&] { return !a.IsTransmitting(); }, std::chrono::seconds(10));
    a.StopModem();
    b.StopModem();
    std::lock_guard g(lock);
    EXPECT_TRUE(got) << calls.join(u',').toStdString();
    for (const QString& c : calls)
        EXPECT_TRUE(c.startsWith(QStringLiteral("Q9ZZZ|"))) << c.toStdString();
}

INSTANTIATE_TEST_SUITE_P(, FreeDvTextPulse,
                         ::testing::Values(TAirCase{fdvMode700D, 20.0, "Q9ZZZ|700D|Varicode: DE Q9ZZZ FN31", 1},
                                           TAirCase{fdvModeRadeV1, 0.0, "Q9ZZZ|RADEV1|RADE EOO", 2}),
                         [](const ::testing::TestParamInfo<TAirCase>& AInfo) {
                             return FreeDvModeCode(AInfo.param.Mode).toStdString();
                         });
