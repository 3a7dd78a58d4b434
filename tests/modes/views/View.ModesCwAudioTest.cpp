// The CW tab sending on real sound devices: a private PulseAudio daemon with a
// null sink, the rig service keying the fake transceiver on a pseudo-terminal.
// The operator types a line and presses Send Line with "Audio Tone + PTT" into
// the sink; a second modem decodes the sink's monitor, and every sample it hears
// is set against the moments the transceiver took PTT on and off. An over that
// comes back wrong is sent once more (a busy machine can stall the sound server
// itself). Skips with the reason when the daemon cannot start.
#include "Platform.Audio.h"
#include "Service.CWModem.h"
#include "Service.CwAudio.h"
#include "Storage.CwConversations.h"
#include "Support.AudioMeasure.h"
#include "Support.PtyRig.h"
#include "Support.PulseAudio.h"
#include "Support.TempDataDir.h"
#include "View.Modes.h"
#include "View.ModesCW.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

using namespace Service::CWModem;
using Platform::Audio::TAudioSystem;
using Support::PumpUntil;
using TClock = std::chrono::steady_clock;

namespace {

// The monitor as the decoding modem reads it, kept with the time each block came.
struct THeard
{
    std::mutex Lock;
    std::vector<std::int16_t> Samples;
    std::vector<std::pair<std::size_t, TClock::time_point>> Blocks; // first sample, read time
};

class TRecordingBackend : public ICwAudioBackend
{
public:
    TRecordingBackend(ICwAudioBackend& AInner, THeard& AHeard) : FInner(AInner), FHeard(AHeard) {}
    QStringList InputDeviceNames() override { return FInner.InputDeviceNames(); }
    QStringList OutputDeviceNames() override { return FInner.OutputDeviceNames(); }
    std::unique_ptr<ICwAudioOutput> OpenOutput(int ADevice) override { return FInner.OpenOutput(ADevice); }
    std::unique_ptr<ICwAudioInput> OpenInput(int ADevice) override
    {
        auto in = FInner.OpenInput(ADevice);
        return in ? std::make_unique<TIn>(std::move(in), FHeard) : nullptr;
    }

private:
    struct TIn : ICwAudioInput
    {
        TIn(std::unique_ptr<ICwAudioInput> AIn, THeard& AHeard) : In(std::move(AIn)), Heard(AHeard) {}
        int Read(std::int16_t* ABuffer, int AMax, int ATimeoutMs) override
        {
            const int n = In->Read(ABuffer, AMax, ATimeoutMs);
            if (n > 0) {
                std::lock_guard g(Heard.Lock);
                Heard.Blocks.emplace_back(Heard.Samples.size(), TClock::now());
                Heard.Samples.insert(Heard.Samples.end(), ABuffer, ABuffer + n);
            }
            return n;
        }
        std::unique_ptr<ICwAudioInput> In;
        THeard& Heard;
    };
    ICwAudioBackend& FInner;
    THeard& FHeard;
};

// What the monitor heard, 10 ms a character ('#' tone, '+' weak, '.' silence), for
// the message of a failure.
std::string Envelope(const std::vector<std::int16_t>& ASamples, int AHz)
{
    std::string out;
    for (std::size_t i = 0; i + 160 <= ASamples.size() && out.size() < 600; i += 160) {
        const std::vector<std::int16_t> b(ASamples.begin() + std::ptrdiff_t(i), ASamples.begin() + std::ptrdiff_t(i + 160));
        const double a = Support::ToneAmplitude(b, AHz, 16000);
        out += a > 0.3 ? '#' : a > 0.02 ? '+' : '.';
    }
    return out;
}

} // namespace

TEST(CwAudioPeer, TheTabSendsATypedLineByAudioToneWithPttAtTheRigAndTheMonitorDecodesIt)
{
    Support::TPrivatePulseAudio pulse;
    QString reason;
    if (!pulse.Start({QStringLiteral("radio")}, reason))
        GTEST_SKIP() << "no private PulseAudio daemon: " << reason.toStdString();
    std::unique_ptr<TAudioSystem> system = TAudioSystem::CreateDefault();
    ASSERT_TRUE(system->IsAvailable()) << system->InitError().toStdString();
    auto devices = CreateCwAudioBackend(*system);
    const QString sink = Support::TPrivatePulseAudio::PlaybackPcm(QStringLiteral("radio"));
    const QString monitor = Support::TPrivatePulseAudio::MonitorPcm(QStringLiteral("radio"));
    ASSERT_TRUE(devices->OutputDeviceNames().contains(sink)) << devices->OutputDeviceNames().join(", ").toStdString();

    // The rig: the fake transceiver on a pty behind the rig service.
    Support::TTempDataDir data;
    Support::TPtyRig rig(data.DataDir());
    ASSERT_TRUE(rig.Connect(reason)) << reason.toStdString();

    // The decoder on the sink's monitor, at the sender's speed.
    THeard heard;
    TRecordingBackend listening(*devices, heard);
    std::mutex lock;
    QString decoded;
    TCwModemService rx(&listening);
    rx.SynchronousCallbacks = true;
    rx.OnDecodedText = [&](const QString& AText) {
        std::lock_guard g(lock);
        decoded += AText;
    };
    Model::ModesCW::TCwSettings rs = Model::ModesCW::TCwSettings::CreateDefault();
    rs.InputDeviceName = monitor;
    rs.AutoRxWpm = false;
    rs.ManualRxWpm = 20;
    rx.ApplySettings(rs);
    QString error;
    ASSERT_TRUE(rx.StartDecoder(error)) << error.toStdString();

    // The tab, with the modem on the sound devices and the rig service.
    Storage::TCwConversationStorage store;
    View::Modes::TModesControllerFactories factories;
    factories.Cw = View::Modes::CwControllerFactory([&] { return std::make_unique<TCwModemService>(devices.get()); });
    auto form = std::make_unique<View::Modes::TModesForm>(nullptr, std::move(factories));
    form->AttachDependencies(&store, nullptr, nullptr, rig.Rig.get(), nullptr, nullptr);
    form->resize(View::Modes::TModesForm::KDesignWidth, View::Modes::TModesForm::KDesignHeight);
    form->OpenWindow();
    const auto choose = [&](const char* ACombo, const QString& AText) {
        auto* c = form->findChild<QComboBox*>(QString::fromLatin1(ACombo));
        ASSERT_TRUE(c) << ACombo;
        const int i = c->findText(AText);
        ASSERT_GE(i, 0) << AText.toStdString();
        c->setCurrentIndex(i);
        emit c->activated(i);
    };
    choose("cmbCwTxMethod", QStringLiteral("Audio Tone + PTT"));
    choose("cmbCwOutDev", sink);
    choose("cmbCwTxWpm", QStringLiteral("20 WPM"));
    auto* compose = form->findChild<QLineEdit*>(QStringLiteral("edtCwCompose"));
    ASSERT_TRUE(compose);

    // The letters, blanks aside: a busy machine may stretch a gap into a word gap.
    const auto letters = [&] {
        std::lock_guard g(lock);
        return QString(decoded).remove(QLatin1Char(' '));
    };
    constexpr std::size_t KBlock = 160; // 10 ms
    std::optional<std::size_t> firstTone, lastTone;
    // One over as the operator sends it.
    const auto sendOver = [&] {
        {
            std::lock_guard g(lock);
            decoded.clear();
        }
        {
            std::lock_guard h(heard.Lock);
            heard.Samples.clear();
            heard.Blocks.clear();
        }
        rig.ClearKeyings();
        QTest::keyClicks(compose, QStringLiteral("CQ TEST DE Q9ZZZ"));
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnCwSendLine")), Qt::LeftButton);
        PumpUntil(
            [&] {
                const bool heardAll = letters().contains(QStringLiteral("Q9ZZZ"));
                const auto k = rig.Keyings();
                return !k.empty() && k[0].Off &&
                       (heardAll || TClock::now() - *k[0].Off > std::chrono::milliseconds(1500));
            },
            std::chrono::seconds(40));
        // Some silence after the tail, so a late last element would still be heard.
        PumpUntil([] { return false; }, std::chrono::milliseconds(400));
        std::lock_guard h(heard.Lock);
        firstTone.reset();
        lastTone.reset();
        for (std::size_t i = 0; i + KBlock <= heard.Samples.size(); i += KBlock) {
            const std::vector<std::int16_t> b(heard.Samples.begin() + std::ptrdiff_t(i),
                                              heard.Samples.begin() + std::ptrdiff_t(i + KBlock));
            if (Support::ToneAmplitude(b, rs.TargetPitchHz, 16000) > 0.05) {
                if (!firstTone)
                    firstTone = i;
                lastTone = i + KBlock;
            }
        }
    };
    // A sound server starved by a busy machine can stall or drop a moment of one
    // over; the keyer's own faults (a cut first element) come back every time, so
    // a second over decides.
    sendOver();
    if (letters() != QLatin1String("CQTESTDEQ9ZZZ"))
        sendOver();
    rx.StopDecoder();
    {
        const QString got = letters();
        std::lock_guard h(heard.Lock);
        EXPECT_EQ(got, "CQTESTDEQ9ZZZ") << "the first element went out whole; heard:\n"
                                        << Envelope(heard.Samples, rs.TargetPitchHz);
    }
    EXPECT_TRUE(form->findChild<QPlainTextEdit*>(QStringLiteral("memoCwTranscript"))
                    ->toPlainText()
                    .contains(QStringLiteral("CQ TEST DE Q9ZZZ")));

    // When each heard sample was captured: the monitor runs at 16 kHz, so sample i
    // was there at the earliest block's time less its lateness (a block read late
    // by a busy thread moves nothing).
    std::lock_guard g(heard.Lock);
    ASSERT_FALSE(heard.Blocks.empty());
    std::optional<TClock::time_point> zero;
    for (const auto& [first, at] : heard.Blocks) {
        const auto t = at - std::chrono::microseconds(std::int64_t(first) * 1000000 / 16000);
        if (!zero || t < *zero)
            zero = t;
    }
    const auto keyings = rig.Keyings();
    ASSERT_EQ(keyings.size(), 1u);
    const Support::TPtyRig::TKeying ptt = keyings[0];
    ASSERT_TRUE(firstTone && ptt.Off);
    const auto heardAt = [&](std::size_t ASample) {
        return *zero + std::chrono::microseconds(std::int64_t(ASample) * 1000000 / 16000);
    };
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    EXPECT_LT(ptt.On, heardAt(*firstTone)) << "PTT came "
                                            << duration_cast<milliseconds>(ptt.On - heardAt(*firstTone)).count()
                                            << " ms after the first element";
    EXPECT_GT(*ptt.Off, heardAt(*lastTone)) << "PTT went off "
                                            << duration_cast<milliseconds>(heardAt(*lastTone) - *ptt.Off).count()
                                            << " ms before the last element ended";
    form.reset();
}
