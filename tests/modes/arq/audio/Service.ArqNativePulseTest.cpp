// A native burst over real audio: one modem's transmit thread plays a DATAC3 burst
// into a private PulseAudio null sink, a second modem's receive thread records the
// sink's monitor and decodes it.
#include "Service.ArqModem.h"
#include "Platform.Audio.h"
#include "Support.PulseAudio.h"
#include "Support.Pump.h"
#include "Support.TempDataDir.h"
#include "../../freedv/Support.FreeDvSignalTools.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace Service::ArqModem;
using namespace Model::ArqData;

namespace {

// Builds two modem services on one audio backend, each tied to a named input and output device,
// and sends one raw burst between them in real time. The sender plays into the "radio" sink and
// the receiver records that sink's monitor, while "spare" takes the opposite direction. The burst
// is queued once the receiver is known to be reading audio, and decoded frames are polled until
// the first arrives or the wait runs out.
std::unique_ptr<TArqModemService> PulseStation(IModemAudioBackend& ABackend, const QString& ARx, const QString& ATx)
{
    TArqModemEnvironment e;
    e.Audio = &ABackend;
    e.ProgramDir = Support::FreeDvSignal::Codec2Dir();
    e.SystemCodec2 = false;
    auto m = std::make_unique<TArqModemService>(std::move(e));
    auto s = m->GetSettings();
    s.Engine = aekCodec2Ofdm;
    s.TncServerMode = atsmOff;
    s.RxInputDevice = ARx;
    s.TxOutputDevice = ATx;
    m->ApplySettings(s);
    return m;
}

TEST(ArqNativePulse, Datac3BurstPlayedIntoTheSinkDecodesFromItsMonitor)
{
    if (Support::FreeDvSignal::Codec2Dir().empty())
        GTEST_SKIP() << "the build has no codec2 1.2 (run scripts/setup)";
    Support::TTempDataDir data;
    QString why;
    // Declared before the audio system, backend and modems, so it is destroyed after them and the
    // daemon outlives whatever plays or records through it.
    Support::TPrivatePulseAudio pulse;
    if (!pulse.Start({QStringLiteral("radio"), QStringLiteral("spare")}, why))
        GTEST_SKIP() << "no private PulseAudio daemon: " << why.toStdString();
    std::unique_ptr<Platform::Audio::TAudioSystem> system = Platform::Audio::TAudioSystem::CreateDefault();
    ASSERT_TRUE(system->IsAvailable()) << system->InitError().toStdString();
    auto devices = Service::ModemAudio::CreateModemAudioBackend(*system);
    using P = Support::TPrivatePulseAudio;
    const QString radio = QStringLiteral("radio"), spare = QStringLiteral("spare");
    // The crossed wiring keeps the sender's own burst out of its input: it listens to "spare", not
    // to the sink it plays into.
    auto sender = PulseStation(*devices, P::MonitorPcm(spare), P::PlaybackPcm(radio));
    auto receiver = PulseStation(*devices, P::MonitorPcm(radio), P::PlaybackPcm(spare));
    QString status;
    ASSERT_TRUE(receiver->StartModem(status)) << status.toStdString();
    ASSERT_TRUE(sender->StartModem(status)) << status.toStdString();
    // Four blocks fed prove that capture is running. A burst queued earlier could lose its start.
    ASSERT_TRUE(Support::PumpUntil([&] { return receiver->RxSamplesFed() >= 4 * KArqBlockSamples; },
                                   std::chrono::seconds(10)))
        << "the monitor is read";

    const QByteArray payload = QByteArrayLiteral("Q9ZZZ native burst through the sound server");
    const auto burst = sender->EncodeRawDataBurst8k(12, payload);
    ASSERT_FALSE(burst.empty());
    sender->QueueTxBurst(burst);
    std::vector<TArqDecodedFrame> frames;
    const bool decoded = Support::PumpUntil(
        [&] {
            for (auto& f : receiver->TakeDecodedFramesForTest())
                frames.push_back(std::move(f));
            return !frames.empty();
        },
        std::chrono::seconds(20));
    // Both modems stop before the assertions, since a failed ASSERT leaves the test at once.
    sender->StopModem();
    receiver->StopModem();
    ASSERT_TRUE(decoded) << "the burst lasts " << burst.size() / KArqSampleRate << " s";
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Slot, 2);
    // Only the first 43 bytes, the payload's length, are compared, so a longer frame still
    // matches.
    EXPECT_EQ(frames[0].Bytes.left(payload.size()), payload);
    EXPECT_GT(frames[0].SnrDb, 3.0f);
}

} // namespace
